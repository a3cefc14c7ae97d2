// Placing a partner's file in the outbound folder without replacing any.
#include "generate/OutboundFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kestrane {

namespace {

// The text from strerror is in the locale's encoding, and the QString returned holds its own copy
// of it.
QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes the descriptor and removes the temporary file unless released.
class Temporary {
public:
    // Takes over an open descriptor and its file: from here on, leaving the scope early closes the
    // one and removes the other.
    Temporary(QByteArray name, int fd)
        : name_(std::move(name))
        , fd_(fd)
    {
    }
    ~Temporary()
    {
        Close();
        if (!released_)
            ::unlink(name_.constData());
    }
    // A copy would close the same descriptor and remove the same name a second time.
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    // Forgets the descriptor even when close fails, since Linux has released the number by then; a
    // second call, as from the destructor, does nothing and returns 0.
    int Close()
    {
        const int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }
    void Release() { released_ = true; }
    int fd() const { return fd_; }
    const QByteArray& name() const { return name_; }

private:
    QByteArray name_;
    int fd_;
    bool released_ = false;
};

// Removes the temporary files in folder that no live write holds locked.
void RemoveAbandonedTemporaries(const QString& folder)
{
    // The names begin with a dot, so without QDir::Hidden the list would leave them out.
    const QStringList names
        = QDir(folder).entryList({QStringLiteral(".810-*.x12.part-*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // The kernel drops a flock when its process ends, so a killed writer's file can be locked
        // here, while a live writer's refuses at once and stays.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(fd);
    }
}

} // namespace

void WriteNewOutboundFile(const QString& path, const QByteArray& bytes)
{
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    // Throws every time, so the code after a call to it runs only when the step succeeded;
    // exists() is false for these failures.
    const auto fail = [&](const QString& what, int error) {
        throw OutboundFileError(QCoreApplication::translate("OutboundFile", "Kestrane could not write %1: %2 (%3).")
                                    .arg(QDir::toNativeSeparators(path), what, SystemError(error)),
                                false);
    };
    if (!QDir().mkpath(folder))
        throw OutboundFileError(QCoreApplication::translate("OutboundFile",
                                                            "Kestrane cannot create the outbound folder %1. Check "
                                                            "that it can be created there, or name another one in "
                                                            "the partner's profile (Ctrl+T, Edit).")
                                    .arg(QDir::toNativeSeparators(folder)),
                                false);
    RemoveAbandonedTemporaries(folder);
    const QByteArray finalName = QFile::encodeName(target.absoluteFilePath());
    // For 810-000000042.x12 and process 4711 this is .810-000000042.x12.part-4711, in the target's
    // own folder because neither a rename nor a hard link can cross file systems.
    const QByteArray tempName = QFile::encodeName(
        QDir(folder).filePath(QStringLiteral(".%1.part-%2").arg(target.fileName()).arg(::getpid())));

    // O_EXCL refuses a name already there, even a symbolic link, so no other file is ever written
    // through.
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        fail(QCoreApplication::translate("OutboundFile", "the folder takes no new file"), errno);
    Temporary temp(tempName, fd);
    // Held until the file has its name, so that no other start takes it for abandoned.
    ::flock(temp.fd(), LOCK_EX);
    // One write may take only part: of 10000 bytes, if 4096 go first, the next call starts at 4096
    // with 5904 left. Empty bytes skip the loop and give an empty file.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(temp.fd(), bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(QCoreApplication::translate("OutboundFile", "writing failed"), errno);
        done += n;
    }
    // The contents must reach the disk before the final name exists, or a power loss could leave
    // that name on an incomplete file.
    if (::fsync(temp.fd()) != 0)
        fail(QCoreApplication::translate("OutboundFile", "the disk did not take the file"), errno);
    // Some file systems report a failed write only at close, so the result is checked while the
    // final name is still unused.
    if (temp.Close() != 0)
        fail(QCoreApplication::translate("OutboundFile", "writing failed"), errno);

    // The kernel tests for the name and renames in one step, leaving no gap in which another
    // program's file could be overwritten.
    int result = ::renameat2(AT_FDCWD, tempName.constData(), AT_FDCWD, finalName.constData(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
        // A file system without the exclusive rename: a hard link refuses an existing name too.
        result = ::link(tempName.constData(), finalName.constData());
    }
    if (result != 0) {
        // Kept at once, because the calls that build the message may change errno.
        const int error = errno;
        if (error == EEXIST)
            throw OutboundFileError(
                QCoreApplication::translate("OutboundFile",
                                            "%1 already exists, and Kestrane never replaces a file in the outbound "
                                            "folder: a transfer program may be about to send it. Nothing was "
                                            "written. Find out where that file came from, move it away if it is "
                                            "not to be sent, then press Generate again.")
                    .arg(QDir::toNativeSeparators(path)),
                true);
        fail(QCoreApplication::translate("OutboundFile", "the file could not be given its name"), error);
    }
    // The link left the temporary name too; renamed, it is gone already.
    ::unlink(tempName.constData());
    temp.Release();
    // Flushes the folder's entry, so that the new name too survives a power loss. The results are
    // not checked, since the file already stands under its name.
    if (const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace kestrane
