// Where the Generate command puts 810OUTPUT.x12. An unpacked program writes
// beside itself, as it always has; a folder that takes no new file may hold a
// file an administrator prepared, which is written in place; an installed copy
// (its guideline in the installed share folder), and a program whose folder
// can be written in neither way, write into the clerk's documents folder.
#pragma once

#include <QString>

#include <string>

namespace kestrane {

// The folder in the clerk's documents that takes the file when the program's
// folder cannot, <documents>/Kestrane. Empty when the desktop names no
// documents folder, and when the home is unknown (HOME unset, empty or "/")
// and the documents folder would be taken under it, at the file system's
// root; a documents folder the desktop names elsewhere is used as it is.
QString DocumentsOutputFolder();

// Whether HOME names a home folder: set, and neither empty nor "/".
bool HomeIsKnown();

// The home folder of the effective user's password entry; empty when there
// is no entry or it names none.
std::string PasswordEntryHome();

// Sets HOME to home when HOME is unset or empty (as for root started by a
// service manager or `env -i`), so that the documents folder and every other
// folder found under the home are the user's own; a home that is empty or
// "/" is no home and leaves HOME as it was. Call at start-up, before the
// application object and any thread exist.
void UseHomeWhenUnset(const std::string& home);

} // namespace kestrane
