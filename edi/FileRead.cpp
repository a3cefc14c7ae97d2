// The one guarded whole-file read: regular files only, opened without blocking, bounded by their size.
#include "FileRead.h"

#include "EdiError.h"
#include "FileLock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace edi {

namespace {

// "64 MiB" for whole mebibytes, the bytes otherwise.
std::string SizeText(std::uint64_t bytes)
{
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    if (bytes >= kMiB && bytes % kMiB == 0)
        return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Closes the descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd)
    {
    }
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// How long a reader waits for a rewrite in place to finish, which takes
// milliseconds for an invoice.
constexpr std::chrono::seconds kRewriteWait{1};

} // namespace

namespace detail {
const char* KindOfFile(unsigned mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "no regular file";
}
} // namespace detail

std::string ReadWholeFile(const std::string& path, std::string_view what, std::optional<std::uint64_t> maxBytes)
{
    const auto fail = [&](const std::string& why) -> void {
        throw EdiError(path + ": cannot read " + std::string(what) + ": " + why + ".");
    };
    // O_NONBLOCK: opening a named pipe that no one writes to returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw EdiError(path + ": cannot open " + std::string(what) + ": " + std::strerror(errno) + ".");
    const Descriptor file(fd);

    struct stat st { };
    if (::fstat(fd, &st) != 0)
        fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        fail(std::string("it is ") + detail::KindOfFile(st.st_mode)
             + ", not a regular file; name a file saved on disk");
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (maxBytes && size > *maxBytes)
        fail("it holds " + std::to_string(size) + " bytes, more than the " + SizeText(*maxBytes) + " that "
             + std::string(what) + " may have");

    std::string bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::exception&) { // bad_alloc, or more than a string can hold
        fail("at " + std::to_string(size) + " bytes it is too large to hold in memory");
    }
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(std::strerror(errno));
        }
        if (n == 0)
            break; // the file shrank since it was opened
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

InputFile::InputFile(const std::string& path, std::string_view what)
    : path_(path)
    , what_(what)
{
    if (path == "-") {
        fd_ = STDIN_FILENO;
        owned_ = false;
        return;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0)
        throw EdiError(path + ": cannot open " + what_ + ": " + std::strerror(errno) + ".");
    struct stat st { };
    std::string why;
    if (::fstat(fd_, &st) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = std::string("it is ") + detail::KindOfFile(st.st_mode)
              + ", not a regular file; name a file saved on disk";
    // An in-place rewrite holds its file exclusively while the old contents
    // are cut and the new go in: the file is read once it is whole again.
    else if (!detail::LockWithin(fd_, detail::LockKind::Shared, kRewriteWait))
        why = "it is being rewritten by another program (a save in place holds it); try again in a moment";
    else if (::fstat(fd_, &st) != 0) // its size once the rewrite is done
        why = std::strerror(errno);
    if (!why.empty()) {
        ::close(fd_);
        throw EdiError(path + ": cannot read " + what_ + ": " + why + ".");
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
}

InputFile::~InputFile()
{
    if (owned_)
        ::close(fd_);
}

std::size_t InputFile::Read(char* into, std::size_t size)
{
    const auto fail
        = [&](const std::string& why) -> void { throw EdiError(path_ + ": cannot read " + what_ + ": " + why + "."); };
    if (owned_) {
        // No more than the file held when opened, as ReadWholeFile reads.
        if (done_ >= size_)
            return 0;
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - done_));
    }
    while (true) {
        const ssize_t n = ::read(fd_, into, size);
        if (n > 0) {
            done_ += static_cast<std::uint64_t>(n);
            return static_cast<std::size_t>(n);
        }
        if (n == 0) {
            if (owned_ && done_ < size_)
                fail("it became shorter while it was read (" + std::to_string(size_) + " bytes when opened, "
                     + std::to_string(done_) + " read); check it again once it is written whole");
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Standard input left non-blocking by whoever passed it: wait for it.
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, -1);
            continue;
        }
        fail(std::strerror(errno));
    }
}

} // namespace edi
