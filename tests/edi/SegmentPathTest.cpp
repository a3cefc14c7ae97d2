// Tests of segment path parsing and canonical text.
#include "edi/SegmentPath.h"
#include "edi/EdiError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using edi::SegmentPath;

// Paths to one place read the same: a first occurrence loses its "(1)".
TEST(SegmentPathTest, ParsedPathsPrintCanonically)
{
    // Only an occurrence of 1 is dropped, at whatever depth it stands; IT1(12)\IT1(3) keeps both
    // numbers, the second on the segment itself.
    const struct {
        const char* text;
        const char* canonical;
    } cases[] = {
        {"BIG", "BIG"},
        {"N1(2)\\N3", "N1(2)\\N3"},
        {"N1(1)\\N3", "N1\\N3"},
        {"IT1(1)\\PID(1)\\PID", "IT1\\PID\\PID"},
        {"IT1(12)\\IT1(3)", "IT1(12)\\IT1(3)"},
        {"ISS\\ISS", "ISS\\ISS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SegmentPath::Parse(c.text).Text(), c.canonical);
    }
    // Equality has to agree with the text: a parsed "(1)" and an Add without an occurrence give
    // equal paths.
    EXPECT_EQ(SegmentPath::Parse("N1(1)\\N3"), SegmentPath().Add("N1").Add("N3"));
    EXPECT_EQ(SegmentPath().Add("IT1", 8).Add("IT1").Text(), "IT1(8)\\IT1");
}

TEST(SegmentPathTest, MalformedPathsSayWhatIsWrong)
{
    // 99999999999 is all digits but exceeds 4294967295, the most a 32-bit occurrence holds, so it
    // must be refused rather than wrap. The last case has seventeen components, A to Q.
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {"", "it is empty"},
        {"N1\\\\N3", "it has an empty component"},
        {"N1\\", "it ends with \"\\\"; the last component must be a segment id"},
        {"N1(0)\\N3", "the occurrence after N1 must be a whole number from 1, closed by \")\""},
        {"N1(2\\N3", "the occurrence after N1 must be a whole number from 1, closed by \")\""},
        {"N1(99999999999)\\N3", "the occurrence after N1 must be a whole number from 1, closed by \")\""},
        {"N1 \\N3", "unexpected \" \" after N1"},
        {"\tN1", "unexpected \"\\t\" where an id should start"},
        {"A\\B\\C\\D\\E\\F\\G\\H\\I\\J\\K\\L\\M\\N\\O\\P\\Q", "it nests deeper than 16 loops"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            SegmentPath::Parse(c.text);
            ADD_FAILURE() << "no error";
        } catch (const edi::EdiError& e) {
            const std::string message = e.what();
            // rfind from position 0 makes this a prefix test, so the wording after the semicolon
            // is free to change. The path is quoted raw: for the tab case the message holds a real
            // tab there, and the escaped form only in the reason.
            EXPECT_EQ(message.rfind("segment path \"" + c.text + "\" is malformed: " + c.why + ";", 0), 0u) << message;
        }
    }
}

TEST(SegmentPathTest, LoopOccurrenceOfAPath)
{
    // The last component is the segment, so only those before it count as loops: IT1\IT1 gives 1,
    // while IT1 alone gives 0, which no real occurrence can be.
    const struct {
        const char* path;
        const char* loop;
        std::uint32_t occurrence;
    } cases[] = {
        {"IT1(8)\\IT1", "IT1", 8},      {"IT1\\IT1", "IT1", 1},
        {"IT1(3)\\PID\\PID", "PID", 1}, {"IT1(3)\\PID(2)\\PID", "IT1", 3},
        {"N1(2)\\N3", "IT1", 0},        {"IT1", "IT1", 0}, // a segment, not a loop
        {"ISS\\ISS", "ISS", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(SegmentPath::Parse(c.path).LoopOccurrence(c.loop), c.occurrence);
    }
}

} // namespace
