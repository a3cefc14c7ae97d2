// Where a Kestrane program finds the files shipped with it.
//
// An unpacked build keeps the guideline beside its executables; an installed
// copy keeps it in share/kestrane next to the bin folder (PREFIX/bin/kestrane,
// PREFIX/share/kestrane/810_X12-4010.sef). Both programs, the window and
// kestrane-check, look in the same two places in the same order.
#pragma once

#include <filesystem>

namespace edi {

// The file name of the guideline shipped with the programs.
inline constexpr const char* kShippedGuidelineFile = "810_X12-4010.sef";
// The shipped guideline of the 997 that answers a buyer's purchase order, in the same places.
inline constexpr const char* kAcknowledgmentGuidelineFile = "997_X12-4010.sef";

// The folder of the running executable, links resolved. Throws EdiError when
// the system cannot say where the executable is.
std::filesystem::path ProgramFolder();

struct ShippedGuideline {
    std::filesystem::path path;
    // True when found in ../share/kestrane, that is for an installed copy.
    bool installed = false;
};

// The shipped guideline (file, the 810's unless named) for a program in
// programFolder: the one beside the program when it exists, else
// ../share/kestrane/ when that exists, else the path beside the program, so
// that reading it fails naming the usual place.
ShippedGuideline FindShippedGuideline(const std::filesystem::path& programFolder,
                                      const char* file = kShippedGuidelineFile);

} // namespace edi
