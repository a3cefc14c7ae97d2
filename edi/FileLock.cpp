// Taking flock locks, at once or with a bounded wait.
#include "FileLock.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <sys/file.h>

namespace edi::detail {

namespace {

int Operation(LockKind kind)
{
    return (kind == LockKind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
}

} // namespace

bool LockWithin(int fd, LockKind kind, std::chrono::milliseconds patience)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + patience;
    // flock cannot wait with a limit, so a held lock is tried again, at
    // growing intervals: a rewrite holds it for milliseconds.
    int interval = 1; // milliseconds
    for (;;) {
        if (::flock(fd, Operation(kind)) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return true; // no locks here (ENOLCK, EINVAL, ...)
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        ::poll(nullptr, 0, static_cast<int>(std::min<long long>(interval, left)));
        interval = std::min(interval * 2, 50);
    }
}

bool LockNow(int fd, LockKind kind)
{
    for (;;) {
        if (::flock(fd, Operation(kind)) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

} // namespace edi::detail
