// Placing the written bytes on disk: a whole replace or nothing.
#include "AtomicSave.h"

#include "EdiError.h"
#include "FileRead.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace edi::detail {

namespace {

std::string SystemReason(int error)
{
    return std::strerror(error);
}

// The folder a path names its file in: "." for a bare name.
std::string FolderOf(const std::string& path)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// The file that saving at path replaces: path itself, or where its symbolic
// links lead, each relative link read from its own link's folder. A name that
// does not exist yet (a dangling link's target included) is where the file is
// created. Returns the empty string for a link loop; fail(reason) throws.
template <class Fail> std::string FollowLinks(const std::string& path, const Fail& fail)
{
    constexpr int kMaxLinks = 40; // as the system follows them
    std::string at = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st { };
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return at;
            fail(at == path ? SystemReason(errno) : "its link leads to \"" + at + "\": " + SystemReason(errno));
        }
        if (!S_ISLNK(st.st_mode))
            return at;
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(at, error).string();
        if (error)
            fail("cannot read the link \"" + at + "\": " + error.message());
        // A relative link is read from its own link's folder.
        const std::filesystem::path link(at);
        at = target.starts_with('/') || !link.has_parent_path() ? target : (link.parent_path() / target).string();
    }
    return {};
}

// The file a save at path replaces, once its links are followed: a regular
// file or a name not taken yet.
struct SaveTarget {
    std::string real;
    bool exists = false;
    struct stat st { };
};

template <class Fail> SaveTarget ResolveTarget(const std::string& path, const Fail& fail)
{
    if (path.empty())
        fail("no file name given");
    if (path.back() == '/')
        fail("it names a folder; give a file name");
    SaveTarget t;
    t.real = FollowLinks(path, fail);
    if (t.real.empty())
        fail("it is a symbolic link that leads round in a loop; make it lead to a file");
    t.exists = ::stat(t.real.c_str(), &t.st) == 0;
    if (t.exists && !S_ISREG(t.st.st_mode)) {
        if (t.real != path)
            fail("it is a link to \"" + t.real + "\", which is " + KindOfFile(t.st.st_mode)
                 + ", not a regular file; make it lead to a file");
        if (S_ISDIR(t.st.st_mode))
            fail("it is a folder; give a file name");
        fail(std::string("it is ") + KindOfFile(t.st.st_mode) + ", not a regular file; give a file name");
    }
    return t;
}

// Writes all of bytes into fd from offset at; 0, or the system's error.
int WriteAll(int fd, std::string_view bytes, off_t at = 0)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n
            = ::pwrite(fd, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 30),
                       at + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// What the system says when a folder, or a file, may not be written by us.
bool IsRefusal(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// The temporary file of a save, written as the writer hands on its buffers:
// a buffer that is not the last goes to a second thread, which writes it
// while the writer fills the next, so a large save costs about the larger of
// making the text and writing it instead of their sum. The first failure is
// kept and ends the save once the writer is done.
class FileSink final : public ByteSink {
public:
    explicit FileSink(int fd)
        : fd_(fd)
    {
    }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    ~FileSink()
    {
        if (worker_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                stop_ = true;
            }
            changed_.notify_all();
            worker_.join();
        }
    }

    void Write(std::string_view bytes, bool last) override
    {
        Wait();
        if (!last && !worker_.joinable()) {
            try {
                worker_ = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                // No thread to be had: the bytes are written here.
            }
        }
        if (!worker_.joinable()) {
            Put(bytes);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            pending_ = bytes;
            busy_ = true;
        }
        changed_.notify_all();
    }
    void Wait() noexcept override
    {
        if (!worker_.joinable())
            return;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
    }
    // After Wait.
    int Error() const { return error_; }

private:
    void Run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return busy_ || stop_; });
            if (!busy_)
                return;
            const std::string_view bytes = pending_;
            lock.unlock();
            Put(bytes);
            lock.lock();
            busy_ = false;
            changed_.notify_all();
        }
    }
    void Put(std::string_view bytes)
    {
        if (error_ == 0)
            error_ = WriteAll(fd_, bytes, at_);
#ifdef __linux__
        // Starts the disk on these bytes while the next are made, so that
        // the fsync at the end waits for less. Only a hint: the fsync is
        // what makes the file durable.
        if (error_ == 0)
            (void)::sync_file_range(fd_, at_, static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
#endif
        at_ += static_cast<off_t>(bytes.size());
    }

    int fd_;
    off_t at_ = 0;  // written by whoever writes, one at a time
    int error_ = 0; // likewise
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string_view pending_;
    bool busy_ = false; // pending_ is being written
    bool stop_ = false;
    std::thread worker_;
};

std::atomic<SavePauseHook> pauseHook = nullptr;

void Pause(const std::string& file)
{
    if (const SavePauseHook hook = pauseHook.load())
        hook(file);
}

} // namespace

void SetSavePauseHook(SavePauseHook hook)
{
    pauseHook = hook;
}

// Replaces path whole or not at all: the bytes go to a new file in the
// target's folder, are flushed to the disk, and only then renamed over the
// target. A symbolic link stays and its target is replaced, so a link that
// routes the file elsewhere keeps doing so; a hard link is split by the rename.
bool SaveBytes(const std::string& path, const std::function<void(ByteSink&)>& write, FolderRefusal refusal)
{
    auto fail = [&](const std::string& why) -> void { throw EdiError("cannot save \"" + path + "\": " + why); };
    const SaveTarget target = ResolveTarget(path, fail);
    const std::string& real = target.real;
    const bool exists = target.exists;

    // The temporary file stands beside the target, so the rename stays in one folder.
    const std::filesystem::path file(real);
    const std::string folder = FolderOf(real);
    std::string temporaryName = ".";
    temporaryName += file.filename().string();
    temporaryName += ".tmp-";
    temporaryName += std::to_string(::getpid());
    temporaryName += '-';
    const std::string prefix = (file.parent_path() / temporaryName).string();

    // Shared by documents saved from different threads.
    static std::atomic<unsigned> counter = 0;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = prefix + std::to_string(++counter);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && IsRefusal(errno) && refusal == FolderRefusal::Decline)
            return false;
        if (fd < 0 && errno != EEXIST)
            fail("cannot create a file in folder \"" + folder + "\": " + SystemReason(errno));
    }
    if (fd < 0)
        fail("cannot create a temporary file in folder \"" + folder + "\"");

    auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        fail(SystemReason(error));
    };
    // The old file's permissions, but never its setuid, setgid or sticky bit;
    // a new file keeps what the umask gave it.
    if (exists)
        (void)::fchmod(fd, target.st.st_mode & 0777);
    Pause(temp);
    FileSink sink(fd);
    try {
        write(sink);
        sink.Wait();
    } catch (...) {
        sink.Wait();
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (const int error = sink.Error())
        abandon(error);
    if (::fsync(fd) != 0)
        abandon(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail(SystemReason(error));
    }
    if (::rename(temp.c_str(), real.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail(SystemReason(error));
    }
    // Make the rename itself durable; the file is already complete either way.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

// For a folder that takes no new file: the old file is cut and rewritten, so
// the room is reserved first, while a failure still leaves it whole.
bool WriteBytesInPlace(const std::string& path, std::string_view bytes)
{
    auto fail = [&](const std::string& why) -> void { throw EdiError("cannot save \"" + path + "\": " + why); };
    const SaveTarget target = ResolveTarget(path, fail);
    if (!target.exists)
        return false;
    // Read access too where the file allows it: on a volume without fallocate
    // (ext2, NFSv3, ...) the C library reserves the room by reading each block.
    const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(target.real.c_str(), O_RDWR | flags);
    if (fd < 0 && IsRefusal(errno))
        fd = ::open(target.real.c_str(), O_WRONLY | flags);
    if (fd < 0) {
        if (IsRefusal(errno))
            return false;
        fail(SystemReason(errno));
    }
    auto unchanged = [&](int error) {
        ::close(fd);
        fail(SystemReason(error) + "; the file is unchanged");
    };
    auto incomplete = [&](int error) {
        ::close(fd);
        fail(SystemReason(error) + "; the file is incomplete: generate it again");
    };
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        unchanged(errno);
    if (!S_ISREG(st.st_mode)) // replaced since it was looked at
        unchanged(EINVAL);
    if (!bytes.empty()) {
        // posix_fallocate returns the error rather than setting errno. A
        // reservation that stops short may have lengthened the file with zeros.
        if (const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes.size()))) {
            (void)::ftruncate(fd, st.st_size);
            unchanged(error);
        }
    }
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
        incomplete(errno);
    Pause(target.real);
    if (const int error = WriteAll(fd, bytes))
        incomplete(error);
    if (::fsync(fd) != 0)
        incomplete(errno);
    if (::close(fd) != 0)
        fail(SystemReason(errno) + "; the file is incomplete: generate it again");
    return true;
}

} // namespace edi::detail
