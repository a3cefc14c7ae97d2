// Placing a file's bytes on disk so that a reader sees the old file or the
// new one, never a part: the bytes go to a temporary file beside the target,
// are flushed, and only then renamed over it. Symbolic links are followed to
// the file they lead to. Private to the toolkit; EdiDocument::SaveAs is the
// way in.
#pragma once

#include <string>
#include <string_view>

namespace edi::detail {

// What a save does when the target's folder takes no new file.
enum class FolderRefusal { Throw, Decline };
// Places bytes at path atomically (see EdiDocument::SaveAs). Returns false,
// having changed nothing, when the folder takes no new file and refusal is
// Decline; throws every other failure.
bool SaveBytes(const std::string& path, std::string_view bytes, FolderRefusal refusal = FolderRefusal::Throw);
// Rewrites the existing regular file at path in place (see
// EdiDocument::TrySaveInPlace).
bool WriteBytesInPlace(const std::string& path, std::string_view bytes);

} // namespace edi::detail
