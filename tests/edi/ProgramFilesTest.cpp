// Where the programs find the shipped guideline: beside them in an unpacked
// build, in ../share/kestrane in an installed tree.
#include "edi/ProgramFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each row builds a throwaway prefix directory, runs the lookup from its bin folder, and checks
// both the returned path and the installed flag.
TEST(ShippedGuideline, BesideTheProgramFirstThenInShareKestrane)
{
    struct Case {
        const char* name;
        std::vector<std::string> present; // guideline files, relative to the prefix
        // Relative to the prefix too, and expected even where no such file exists, as in the
        // "neither" row.
        std::string found;
        bool installed;
    };
    const Case cases[] = {
        {"unpacked build", {"bin/810_X12-4010.sef"}, "bin/810_X12-4010.sef", false},
        {"installed tree", {"share/kestrane/810_X12-4010.sef"}, "share/kestrane/810_X12-4010.sef", true},
        {"both: the program's own copy wins",
         {"bin/810_X12-4010.sef", "share/kestrane/810_X12-4010.sef"},
         "bin/810_X12-4010.sef",
         false},
        {"neither: the usual place, so the failure names it", {}, "bin/810_X12-4010.sef", false},
        {"another program's share folder does not count",
         {"share/other/810_X12-4010.sef"},
         "bin/810_X12-4010.sef",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path prefix = fs::path(testing::TempDir()) / "kestrane-prefix";
        // Leftovers from an interrupted run would skew a row: a stale bin copy would win over the
        // share one.
        fs::remove_all(prefix);
        fs::create_directories(prefix / "bin");
        for (const std::string& file : c.present) {
            // An ofstream creates no directories, so without this the share files would silently
            // not be written.
            fs::create_directories((prefix / file).parent_path());
            std::ofstream(prefix / file) << ".VER 1.6\n";
        }

        const edi::ShippedGuideline guideline = edi::FindShippedGuideline(prefix / "bin");

        // Paths compare element by element, so an installed result spelled bin/../share/kestrane
        // would fail here.
        EXPECT_EQ(guideline.path, prefix / c.found);
        EXPECT_EQ(guideline.installed, c.installed);
        fs::remove_all(prefix);
    }
}

} // namespace
