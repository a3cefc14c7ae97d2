// Placing the written bytes on disk: a whole replace or nothing.
#include "AtomicSave.h"

#include "EdiError.h"
#include "FileLock.h"
#include "FileRead.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include <dirent.h>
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

// How long a rewrite in place waits for a reader or another writer of its
// file to finish; each holds it for milliseconds.
constexpr std::chrono::seconds kRewriteWait{3};

// The temporary files of the saves in progress, for the handler of the
// signals that end a program, which may only read what is already in place:
// a slot's name is complete before it is marked named, and marked unnamed
// before it changes.
struct PendingFile {
    std::atomic<bool> claimed{false}; // by a save in progress
    std::atomic<bool> named{false};   // name holds a file to remove
    char name[PATH_MAX] = {};
};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");
constexpr int kPendingFiles = 16; // saves at once; beyond, a clean-up catches what a signal leaves
PendingFile pendingFiles[kPendingFiles];

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Removes the temporary files of the saves in progress, then ends the program
// as the signal would have: the default action once the handler returns.
extern "C" void RemovePendingFilesAndEnd(int signal)
{
    for (PendingFile& file : pendingFiles)
        if (file.named.load(std::memory_order_acquire))
            ::unlink(file.name);
    struct sigaction byDefault { };
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    ::raise(signal); // blocked until the handler returns
}

// Answers the signals that end a program where the program leaves them at
// their default: one it handles or ignores (nohup's SIGHUP) is its own.
void HandleEndingSignals()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (const int signal : kEndingSignals) {
            struct sigaction current { };
            if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0
                || current.sa_handler != SIG_DFL)
                continue;
            struct sigaction handler { };
            handler.sa_handler = RemovePendingFilesAndEnd;
            sigemptyset(&handler.sa_mask);
            for (const int other : kEndingSignals)
                sigaddset(&handler.sa_mask, other);
            ::sigaction(signal, &handler, nullptr);
        }
    });
}

// A save's claim on a slot of pendingFiles, for its lifetime; a save that
// finds none free goes without.
class PendingTemporary {
public:
    PendingTemporary()
    {
        HandleEndingSignals();
        for (PendingFile& file : pendingFiles) {
            bool free = false;
            if (file.claimed.compare_exchange_strong(free, true)) {
                file_ = &file;
                break;
            }
        }
    }
    ~PendingTemporary()
    {
        if (file_) {
            Forget();
            file_->claimed.store(false, std::memory_order_release);
        }
    }
    PendingTemporary(const PendingTemporary&) = delete;
    PendingTemporary& operator=(const PendingTemporary&) = delete;
    // The file a signal removes from now on, before it is created.
    void Name(const std::string& path)
    {
        Forget();
        if (file_ && path.size() < sizeof file_->name) {
            std::memcpy(file_->name, path.c_str(), path.size() + 1);
            file_->named.store(true, std::memory_order_release);
        }
    }
    void Forget()
    {
        if (file_)
            file_->named.store(false, std::memory_order_release);
    }

private:
    PendingFile* file_ = nullptr;
};

// Whether name is one of the temporary files that saves of target make:
// ".<target>.tmp-<process>-<number>".
bool IsTemporaryOf(std::string_view name, std::string_view target)
{
    const auto digits = [](std::string_view text) {
        return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!name.starts_with('.') || !name.substr(1).starts_with(target))
        return false;
    name.remove_prefix(1 + target.size());
    if (!name.starts_with(".tmp-"))
        return false;
    name.remove_prefix(5);
    const auto dash = name.find('-');
    return dash != std::string_view::npos && digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

// Removes, in the folder, the temporary files of saves of target whose
// program is gone: a live save holds a lock on its file, so a file that can
// be locked exclusively is abandoned. One that cannot be opened or locked at
// all is left, since nothing can be told about it. Never throws.
void RemoveAbandonedIn(const std::string& folder, const std::string& target)
{
    DIR* entries = ::opendir(folder.c_str());
    if (!entries)
        return;
    const int dir = ::dirfd(entries);
    while (const dirent* entry = ::readdir(entries)) {
        const char* name = entry->d_name;
        if (!IsTemporaryOf(name, target))
            continue;
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = ::openat(dir, name, O_RDONLY | flags);
        if (fd < 0 && errno == EACCES)
            fd = ::openat(dir, name, O_WRONLY | flags);
        if (fd < 0)
            continue;
        struct stat held { };
        struct stat named { };
        // Removed only while locked, and only if the name still leads to the file locked.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && LockNow(fd, LockKind::Exclusive)
            && ::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev
            && named.st_ino == held.st_ino)
            (void)::unlinkat(dir, name, 0);
        ::close(fd);
    }
    ::closedir(entries);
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

void RemoveAbandonedTemporaries(const std::string& path)
{
    try {
        const SaveTarget target = ResolveTarget(path, [](const std::string& why) { throw EdiError(why); });
        RemoveAbandonedIn(FolderOf(target.real), std::filesystem::path(target.real).filename().string());
    } catch (const std::exception&) {
        // Nothing to clean where the path leads nowhere a save could write.
    }
}

constexpr int kDeclined = -2;

// A new temporary file named prefix and a number, created and held shared,
// for SaveBytes; temp is its name, pending cleans it up if the save stops.
// kDeclined when the folder refuses new files and refusal declines them;
// -1 when no free name was found.
template <typename Fail>
int CreateTemporary(const std::string& prefix, const std::string& folder, FolderRefusal refusal,
                    PendingTemporary& pending, std::string& temp, const Fail& fail)
{
    int fd = -1;
    // Shared by documents saved from different threads.
    static std::atomic<unsigned> counter = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = prefix + std::to_string(++counter);
        pending.Name(temp);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && IsRefusal(errno) && refusal == FolderRefusal::Decline)
            return kDeclined;
        if (fd < 0 && errno != EEXIST)
            fail("cannot create a file in folder \"" + folder + "\": " + SystemReason(errno));
        if (fd < 0)
            continue;
        // Held shared until the file is renamed, so that a clean-up sees it
        // is alive and a reader of it, once renamed, is not held up. A
        // clean-up that locked the file first is removing it: a new one.
        struct stat held { };
        struct stat named { };
        if (!LockNow(fd, LockKind::Shared) && errno == EWOULDBLOCK) {
            ::close(fd);
            fd = -1;
        } else if (::fstat(fd, &held) != 0 || ::stat(temp.c_str(), &named) != 0 || held.st_ino != named.st_ino
                   || held.st_dev != named.st_dev) {
            ::close(fd);
            fd = -1;
        }
    }
    return fd;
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

    // What a killed save left beside the target goes first.
    RemoveAbandonedIn(folder, file.filename().string());

    PendingTemporary pending;
    std::string temp;
    const int fd = CreateTemporary(prefix, folder, refusal, pending, temp, fail);
    if (fd == kDeclined)
        return false;
    if (fd < 0)
        fail("cannot create a temporary file in folder \"" + folder + "\"");

    auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        pending.Forget();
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
        pending.Forget();
        throw;
    }
    if (const int error = sink.Error())
        abandon(error);
    if (::fsync(fd) != 0)
        abandon(errno);
    // A second descriptor keeps the lock to the rename, while closing the
    // first still reports what the file system could not write.
    const int keep = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    auto release = [keep] {
        if (keep >= 0)
            ::close(keep);
    };
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        pending.Forget();
        release();
        fail(SystemReason(error));
    }
    if (::rename(temp.c_str(), real.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        pending.Forget();
        release();
        fail(SystemReason(error));
    }
    pending.Forget();
    release();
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
    // Held until the new contents are in, so that no reader sees them half
    // written and no other writer writes into them.
    if (!LockWithin(fd, LockKind::Exclusive, kRewriteWait)) {
        ::close(fd);
        fail("another program is writing or checking it; the file is unchanged, so try again in a moment");
    }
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
