// Advisory whole-file locks between the programs that write an invoice file
// and those that read it: an in-place rewrite holds its file exclusively, a
// reader shares it, and a save shares its temporary file so that a clean-up
// can tell a live save's file (it cannot be locked exclusively) from one
// whose program was killed. The locks are flock(2) locks, which belong to the
// open file description: closing another descriptor of the same file, as a
// library may, does not drop them (an F_SETLK lock would go with it).
// Private to the toolkit.
#pragma once

#include <chrono>

namespace edi::detail {

enum class LockKind { Shared, Exclusive };

// Takes a lock of kind on the open file fd, trying again for up to patience
// while another holds one that conflicts. False when another still holds it
// then; true once taken, and true where the file system takes no locks at
// all (the file is then used unguarded, as it would be without locks).
bool LockWithin(int fd, LockKind kind, std::chrono::milliseconds patience);

// Takes the lock only if no one holds one that conflicts, at once. False when
// someone does or the file system takes no locks (so nothing can be told).
bool LockNow(int fd, LockKind kind);

} // namespace edi::detail
