// Placing a file's bytes on disk so that a reader sees the old file or the
// new one, never a part: the bytes go to a temporary file beside the target,
// are flushed, and only then renamed over it. Symbolic links are followed to
// the file they lead to. Private to the toolkit; EdiDocument::SaveAs is the
// way in.
#pragma once

#include "ByteSink.h"

#include <functional>
#include <string>
#include <string_view>

namespace edi::detail {

// What a save does when the target's folder takes no new file.
enum class FolderRefusal { Throw, Decline };
// Places at path atomically (see EdiDocument::SaveAs) what write puts into
// the sink it is given, the temporary file. Returns false, having changed
// nothing, when the folder takes no new file and refusal is Decline; throws
// every other failure, and what write throws, leaving no temporary file.
bool SaveBytes(const std::string& path, const std::function<void(ByteSink&)>& write,
               FolderRefusal refusal = FolderRefusal::Throw);
// Rewrites the existing regular file at path in place (see
// EdiDocument::TrySaveInPlace).
bool WriteBytesInPlace(const std::string& path, std::string_view bytes);

// Removes the temporary files that saves at path left beside where it leads
// when their program was killed, but none that a live save holds (see
// EdiDocument::RemoveAbandonedSaves). Never throws.
void RemoveAbandonedTemporaries(const std::string& path);

// For tests of a save that is interrupted: called with the file's name once
// the file being written exists (a save's temporary file, or the prepared
// file of an in-place rewrite with its old contents cut), before its bytes go
// in. Null, the default, for none.
using SavePauseHook = void (*)(const std::string& file);
void SetSavePauseHook(SavePauseHook hook);

} // namespace edi::detail
