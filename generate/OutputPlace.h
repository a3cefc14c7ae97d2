// Where the Generate command puts 810OUTPUT.x12. An unpacked program writes
// beside itself, as it always has; a folder that takes no new file may hold a
// file an administrator prepared, which is written in place; an installed copy
// (its guideline in the installed share folder), and a program whose folder
// can be written in neither way, write into the clerk's documents folder.
#pragma once

#include <QString>

namespace kestrane {

// The folder in the clerk's documents that takes the file when the program's
// folder cannot, <documents>/Kestrane; empty when the desktop names no
// documents folder.
QString DocumentsOutputFolder();

} // namespace kestrane
