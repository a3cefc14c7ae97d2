// Reading an input file whole: the one way the toolkit takes in a file it is
// given (a guideline, an interchange), so a named pipe, a device or a folder
// in a file's place is refused at once instead of blocking the reader or
// feeding it without end.
//
// Data flow: path -> ReadWholeFile -> the file's bytes, at most as many as
// the file had when it was opened (and at most maxBytes when a cap is given)
// -> the caller's parser. A reader that streams (kestrane-check's) opens an
// InputFile instead, with the same guards, and reads it in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace edi {

// Reads the regular file at path into memory. `what` names the file's role in
// messages ("the guideline"). Opens without blocking and reads no more than
// the file's size when opened. Throws EdiError starting "<path>: " when the
// file cannot be opened or read, is not a regular file (a folder, a named
// pipe, a device, a socket) or is larger than maxBytes.
std::string ReadWholeFile(const std::string& path, std::string_view what,
                          std::optional<std::uint64_t> maxBytes = std::nullopt);

// An input file read in pieces, for a reader that streams: a named file has
// ReadWholeFile's guards (opened without blocking, refused unless it is a
// regular file, read no further than its size when opened) and is held under
// a shared lock while it is read, so that a rewrite in place (which holds it
// exclusively) is never read half done; "-" is standard input, which may be a
// pipe or a terminal and is read to its end.
class InputFile {
public:
    // Opens path for reading. Throws EdiError as ReadWholeFile does, and
    // when a rewrite in place still holds the file after a second.
    InputFile(const std::string& path, std::string_view what);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Reads up to size bytes into `into`; 0 at the end. Throws EdiError
    // "<path>: cannot read <what>: ..." when reading fails or a named file
    // became shorter while it was read.
    std::size_t Read(char* into, std::size_t size);

private:
    std::string path_;
    std::string what_;
    int fd_ = -1;
    bool owned_ = true;      // false for standard input
    std::uint64_t size_ = 0; // a named file's size when opened
    std::uint64_t done_ = 0; // bytes read so far
};

namespace detail {
// What a file of this st_mode is, for a message about a file that is not a
// regular file: "a folder", "a named pipe", "a character device", ...
const char* KindOfFile(unsigned mode);
} // namespace detail

} // namespace edi
