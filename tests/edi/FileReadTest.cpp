// ReadWholeFile and the guideline reading built on it: regular files are read
// whole; anything else in a file's place is refused at once, never waited on.
#include "edi/FileRead.h"
#include "edi/EdiError.h"
#include "edi/Guideline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using edi::EdiError;

// Checks that a file is handed back byte for byte, and that a path which is no readable regular
// file within the cap ends in an EdiError whose text says what was found there. Each test gets a
// folder under the temporary directory, named by the process id: SetUp clears what an earlier run
// left and creates it, the helpers fill it, and TearDown removes it. The members are public
// because the lambdas in the case table reach them through a FileRead reference.
class FileRead : public ::testing::Test {
public:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("kestrane-read-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    std::string Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(Path(name), std::ios::binary) << bytes;
        return Path(name);
    }

    // A file of that size that takes no room on the disk.
    std::string Sparse(const std::string& name, std::uint64_t size) const
    {
        // resize_file needs a file that exists, so an empty one is made first; the stream closes
        // at the end of the statement, before the size is set.
        std::ofstream(Path(name), std::ios::binary).flush();
        fs::resize_file(Path(name), size);
        return Path(name);
    }

    fs::path folder_;
};

TEST_F(FileRead, RegularFilesAreReadWhole)
{
    // The length 11 is given because the text holds a zero byte, at which a plain conversion would
    // stop after seven; with the x's this makes 100011 bytes.
    const std::string bytes = std::string("ISA*00*\0*\r\n", 11) + std::string(100000, 'x');
    EXPECT_EQ(edi::ReadWholeFile(Write("a.x12", bytes), "the interchange"), bytes);
    EXPECT_EQ(edi::ReadWholeFile(Write("b.x12", bytes), "the interchange", bytes.size()), bytes)
        << "a file of exactly the cap is read";
    EXPECT_EQ(edi::ReadWholeFile(Write("empty.sef", ""), "the guideline", 0), "");
}

TEST_F(FileRead, WhatCannotBeReadIsRefusedNamingTheFileAndWhy)
{
    struct Case {
        const char* name;
        std::function<std::string(FileRead&)> arrange; // gives the path to read
        std::optional<std::uint64_t> cap;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", [](FileRead& t) { return t.Path("missing.sef"); }, {}, "No such file or directory"},
        {"a folder", [](FileRead& t) { return t.folder_.string(); }, {}, "it is a folder, not a regular file"},
        {"a named pipe no one writes to",
         [](FileRead& t) {
             // Opening a pipe for reading normally waits until someone opens it for writing, so a
             // plain open here would hang the test instead of failing it.
             EXPECT_EQ(::mkfifo(t.Path("pipe.sef").c_str(), 0600), 0);
             return t.Path("pipe.sef");
         },
         {},
         "it is a named pipe, not a regular file"},
        {"a link to an endless device",
         [](FileRead& t) {
             // The link is followed: the reason expected names the device behind it, whose zeros
             // have no end.
             fs::create_symlink("/dev/zero", t.Path("zero.sef"));
             return t.Path("zero.sef");
         },
         {},
         "it is a character device, not a regular file"},
        {"an empty device",
         [](FileRead&) { return std::string("/dev/null"); },
         {},
         "it is a character device, not a regular file"},
        {"one byte over the cap", [](FileRead& t) { return t.Sparse("big.sef", (64u << 20) + 1); },
         std::uint64_t{64} << 20, "it holds 67108865 bytes, more than the 64 MiB that the guideline may have"},
        {"over a cap of odd size", [](FileRead& t) { return t.Write("small.sef", "12345"); }, 4,
         "more than the 4 bytes that the guideline may have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.arrange(*this);
        try {
            edi::ReadWholeFile(path, "the guideline", c.cap);
            ADD_FAILURE() << "not refused";
        } catch (const EdiError& e) {
            const std::string message = e.what();
            // rfind from position 0 can match only at the start, so the path must open the
            // message.
            EXPECT_EQ(message.rfind(path + ": cannot ", 0), 0u) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
}

// Every guideline reading goes through the guarded read with its cap.
TEST_F(FileRead, GuidelinesArePassedThroughTheGuardedReadWithTheirCap)
{
    ASSERT_EQ(::mkfifo(Path("pipe.sef").c_str(), 0600), 0);
    EXPECT_THROW(edi::ReadGuideline(Path("pipe.sef")), EdiError);

    const std::string big = Sparse("big.sef", edi::kGuidelineSizeLimit + 1);
    try {
        edi::ReadGuideline(big);
        ADD_FAILURE() << "not refused";
    } catch (const EdiError& e) {
        EXPECT_NE(std::string(e.what()).find("64 MiB"), std::string::npos) << e.what();
    }
}

} // namespace
