// Reading and checking an interchange a window at a time: the same segments,
// places and findings as the whole text gives, wherever the reads cut it;
// and clear errors when the stream fails, is not X12 or has a runaway
// segment.
#include "cli/FindingOutput.h"
#include "edi/EdiError.h"
#include "edi/FileRead.h"
#include "edi/Guideline.h"
#include "edi/Validator.h"
#include "edi/X12Reader.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using kestrane::testing::ReadText;

const std::string kData = KESTRANE_SOURCE_DIR "/tests/data/";

const std::string& DefaultFile()
{
    static const std::string text = ReadText(kData + "default-810.x12");
    return text;
}

const edi::Guideline& Own()
{
    static const auto g = edi::ReadGuideline(KESTRANE_SOURCE_DIR "/data/810_X12-4010.sef");
    return *g;
}

const edi::Guideline& Partner()
{
    static const auto g = edi::ReadGuideline(kData + "partner-810.sef");
    return *g;
}

// text with the first occurrence of from replaced by to.
std::string Edited(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// A stream over text that hands out at most `piece` bytes a read, and
// throws once failAt bytes are read when failAt is given.
edi::ReadSome Pieces(const std::string& text, std::size_t piece, std::size_t failAt = std::string::npos)
{
    auto at = std::make_shared<std::size_t>(0);
    return [&text, piece, failAt, at](char* into, std::size_t size) -> std::size_t {
        if (*at >= failAt)
            throw edi::EdiError("in: cannot read the interchange: Input/output error.");
        const std::size_t n = std::min({size, piece, text.size() - *at, failAt - *at});
        text.copy(into, n, *at);
        *at += n;
        return n;
    };
}

// Every segment as the tests compare them: id, places, delimiters, and
// each element with its place.
std::string DescribeSegment(const edi::X12File& file, const edi::X12Segment& s)
{
    std::string d = std::string(s.id) + " " + std::to_string(s.line) + ":" + std::to_string(s.column) + "-"
                    + std::to_string(s.endLine) + ":" + std::to_string(s.endColumn) + (s.terminated ? "" : " cut") + " "
                    + s.delimiters.element + s.delimiters.composite + s.delimiters.segment;
    for (const edi::X12Element& e : file.ElementsOf(s)) {
        const edi::X12Position at = edi::X12File::PositionOf(s, e.value.data());
        d += " [" + std::string(e.value) + " " + std::to_string(at.line) + ":" + std::to_string(at.column) + "]";
    }
    return d + "\n";
}

std::string WholeSegments(const std::string& text)
{
    const edi::X12File file = edi::ParseX12(text, "in");
    std::string d;
    for (const edi::X12Segment& s : file.segments)
        d += DescribeSegment(file, s);
    return d;
}

std::string StreamedSegments(const std::string& text, std::size_t piece, std::size_t chunk)
{
    edi::X12Stream stream(Pieces(text, piece), "in", chunk);
    std::string d;
    while (stream.Next())
        for (const edi::X12Segment& s : stream.Window().segments)
            d += DescribeSegment(stream.Window(), s);
    return d;
}

// The findings as text, with each one's byte offset and column in code
// points when places is set.
struct Collect final : edi::FindingSink {
    explicit Collect(bool places = false)
        : places_(places)
    {
    }
    std::string lines;
    void Take(std::span<edi::Finding> findings) override
    {
        for (const edi::Finding& f : findings) {
            lines += kestrane::check::FormatFinding(f, "in");
            if (places_)
                lines += " @" + std::to_string(f.offset) + " code point " + std::to_string(f.codePointColumn);
            lines += "\n";
        }
    }

private:
    bool places_;
};

std::string WholeFindings(const std::string& text, const edi::Guideline& g, bool places = false)
{
    Collect sink(places);
    edi::Validate(edi::ParseX12(text, "in"), g, sink);
    return sink.lines;
}

std::string StreamedFindings(const std::string& text, const edi::Guideline& g, std::size_t piece, std::size_t chunk)
{
    edi::X12Stream stream(Pieces(text, piece), "in", chunk);
    Collect sink(true);
    edi::ValidateStream(stream, g, sink);
    return sink.lines;
}

struct Text {
    const char* name;
    std::string text;
};

// Files of every shape the reader knows: delimiters of their own, more than
// one interchange, blanks and a byte-order mark, blanks between segments
// (and blanks that are delimiters), a last segment cut short,
// and findings in the envelope and across sets and groups.
const std::vector<Text>& Texts()
{
    static const std::vector<Text> texts = [] {
        const std::string d = DefaultFile();
        const std::string set2 = d.substr(d.find("ST*810*000000002"), d.find("GE*2*") - d.find("ST*810*000000002"));
        std::string lineFeeds = d; // the segment terminator a line feed
        for (std::size_t at; (at = lineFeeds.find("~\r\n")) != std::string::npos;)
            lineFeeds.replace(at, 3, "\n");
        lineFeeds[lineFeeds.find(">\n") + 1] = '\n';
        // text with every from replaced by to.
        const auto everywhere = [](std::string text, const std::string& from, const std::string& to) {
            for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
                text.replace(at, from.size(), to);
            return text;
        };
        const std::string otherInterchange
            = "ISA|00|          |00|          |ZZ|SENDERISA      |ZZ|RECEIVERISA    |960807|1548|U|00401|"
              "000000021|0|T|^!GS|IN|SENDERDEPT|007326879|19960807|1548|000009|X|004010!GE|0|000009!IEA|1|"
              "000000021!";
        std::vector<Text> t = {
            {"the default file", d},
            {"other delimiters", ReadText(kData + "po-other-delimiters.x12")},
            {"a purchase order", ReadText(kData + "po-plain.x12")},
            {"two purchase orders", ReadText(kData + "po-two.x12")},
            {"many lines", ReadText(kData + "po-many-lines.x12")},
            {"not X12", ReadText(kData + "not-x12.txt")},
            {"all on one line", Edited(Edited(d, "~\r\n", "~"), "~\r\n", "~")},
            {"segments on one line",
             [&] {
                 std::string s = d;
                 for (std::size_t at; (at = s.find("~\r\n")) != std::string::npos;)
                     s.replace(at, 3, "~");
                 return s;
             }()},
            {"line feeds as terminators", lineFeeds},
            {"a byte-order mark and blanks first", "\xEF\xBB\xBF \t\r\n" + d},
            {"blanks at the end", d + "  \r\n\r\n \t "},
            {"the last segment cut short", d.substr(0, d.size() - 3)},
            {"a set cut by the next", Edited(d, "SE*32*000000001~\r\n", "")},
            {"a group and an interchange without their trailers", d.substr(0, d.find("GE*2*"))},
            {"a second group",
             Edited(d, "IEA*1*",
                    "GS*IN*SENDERDEPT*007326879*19960807*1548*000002*X*004010~\r\n" + set2 + "GE*1*000003~\r\nIEA*1*")},
            {"a second interchange with other delimiters", d + otherInterchange},
            {"empty segments and stray ones", Edited(Edited(d, "FOB*PP~", "FOB*PP~~ZZZ*1~"), "GE*2*", "TA1*1~GE*2*")},
            {"codes and counts wrong", Edited(Edited(Edited(d, "N1*ST", "N1*QQ"), "CTT*7", "CTT*8"), "SE*32", "SE*31")},
            {"a composite with too many parts", Edited(d, "ISS*207*CA~", "ISS*207*CA>B>C>D~")},
            {"blanks and tabs between segments", everywhere(d, "~\r\n", "~ \t\r\n\t  ")},
            {"blanks and tabs between segments on one line", everywhere(d, "~\r\n", "~ \t ")},
            {"a second interchange indented, with other delimiters",
             d + " \t\r\n  " + everywhere(otherInterchange, "!", "!\r\n\t ")},
            {"a tab as element separator, and tabs after terminators",
             everywhere(everywhere(d, "*", "\t"), "~\r\n", "~\t\r\n \t")},
            {"a blank as composite separator, and blanks after terminators",
             everywhere(Edited(d, "*T*>~", "*T* ~"), "~\r\n", "~ \r\n ")},
            {"a tab as segment terminator, and blanks after it",
             everywhere(everywhere(d, "~", "\t"), "\t\r\n", "\t \r\n  \t")},
            {"UTF-8, stray bytes and a byte-order mark before findings on one line",
             "\xEF\xBB\xBF"
                 + everywhere(
                     Edited(Edited(d, "N1*ST*BUYSNACKS PORT*9*", "N1*ST*B\xC3\x9CYSN\xE2\x82\xAC\xFF\xE2\x82*Q9*"),
                            "N1*BT*BUYSNACKS*9*", "N1*BT*\xF0\x9F\x99\x82*Q9*"),
                     "~\r\n", "~")},
            {"line feeds inside segments, before findings",
             Edited(Edited(d, "N1*ST*BUYSNACKS PORT*9*", "N1*\nQQ*BUYSNACKS PORT*\r\n9*"), "ISS*207*CA~",
                    "ISS*207\n*CA>B>C>D~")},
        };
        return t;
    }();
    return texts;
}

const std::size_t kPieces[] = {1, 2, 3, 7, 64, 1000, 1u << 20};

// Whatever the reads hand out and however small the chunks, the stream
// gives the segments the whole text gives: ids, places, delimiters and
// elements, across an ISA that changes the delimiters.
TEST(StreamTest, SegmentsAsTheWholeTextGivesThem)
{
    for (const Text& t : Texts()) {
        SCOPED_TRACE(t.name);
        std::string whole;
        try {
            whole = WholeSegments(t.text);
        } catch (const edi::EdiError& e) {
            whole = e.what();
        }
        for (std::size_t piece : kPieces) {
            for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{64}, edi::X12Stream::kChunk}) {
                SCOPED_TRACE("reads of " + std::to_string(piece) + ", chunks of " + std::to_string(chunk));
                std::string streamed;
                try {
                    streamed = StreamedSegments(t.text, piece, chunk);
                } catch (const edi::EdiError& e) {
                    streamed = e.what();
                }
                ASSERT_EQ(streamed, whole);
            }
        }
    }
}

// The same findings, in the same order, with the same places and words.
TEST(StreamTest, FindingsAsTheWholeTextGivesThem)
{
    for (const Text& t : Texts()) {
        SCOPED_TRACE(t.name);
        for (const auto* g : {&Own(), &Partner()}) {
            SCOPED_TRACE(g == &Own() ? "own guideline" : "partner guideline");
            std::string whole;
            try {
                whole = WholeFindings(t.text, *g, true);
            } catch (const edi::EdiError& e) {
                whole = e.what();
            }
            for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
                for (std::size_t chunk : {std::size_t{3}, std::size_t{100}, edi::X12Stream::kChunk}) {
                    SCOPED_TRACE("reads of " + std::to_string(piece) + ", chunks of " + std::to_string(chunk));
                    std::string streamed;
                    try {
                        streamed = StreamedFindings(t.text, *g, piece, chunk);
                    } catch (const edi::EdiError& e) {
                        streamed = e.what();
                    }
                    ASSERT_EQ(streamed, whole);
                }
            }
        }
    }
}

// A finding's byte offset and its column in code points, beside its line
// and column in bytes: the column counts each UTF-8 character once (from the
// line's start, across segments before it on the line) and each byte that is
// not UTF-8 once; on an ASCII line it is the byte column.
TEST(StreamTest, PlacesInBytesAndCodePoints)
{
    const std::string d = DefaultFile();
    std::string oneLine = d;
    for (std::size_t at; (at = oneLine.find("~\r\n")) != std::string::npos;)
        oneLine.replace(at, 3, "~");
    const struct {
        const char* name;
        std::string text;
        std::int64_t fewerCodePoints; // than bytes before the finding on its line
    } cases[] = {
        {"ASCII", Edited(d, "N1*ST*BUYSNACKS PORT*9*", "N1*ST*BUYSNACKS PORT*Q9*"), 0},
        {"two-byte letters in the segment",
         Edited(d, "N1*ST*BUYSNACKS PORT*9*",
                "N1*ST*B\xC3\x9CYSN\xC3\x84"
                "CKS*Q9*"),
         2},
        {"a three- and a four-byte character",
         Edited(d, "N1*ST*BUYSNACKS PORT*9*", "N1*ST*\xE2\x82\xAC \xF0\x9F\x99\x82*Q9*"), 5},
        {"bytes that are not UTF-8 count one each",
         Edited(d, "N1*ST*BUYSNACKS PORT*9*", "N1*ST*\xFF\xE2\x82 \xC3 \xED\xA0\x80 \xF4\x90\x80\x80*Q9*"), 0},
        {"a character in a segment before, on the same line",
         Edited(Edited(oneLine, "BUYSNACKS PORT",
                       "BUYSN\xC3\x84"
                       "CKS PORT"),
                "N1*BT*BUYSNACKS*9*", "N1*BT*BUYSNACKS*Q9*"),
         1},
        {"a byte-order mark", "\xEF\xBB\xBF" + Edited(oneLine, "N1*ST*BUYSNACKS PORT*9*", "N1*ST*BUYSNACKS PORT*Q9*"),
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t chunk : {std::size_t{3}, edi::X12Stream::kChunk}) {
            edi::X12Stream stream(Pieces(c.text, 5), "in", chunk);
            std::vector<edi::Finding> found;
            struct Keep final : edi::FindingSink {
                std::vector<edi::Finding>& into;
                explicit Keep(std::vector<edi::Finding>& i)
                    : into(i)
                {
                }
                void Take(std::span<edi::Finding> findings) override
                {
                    into.insert(into.end(), findings.begin(), findings.end());
                }
            } keep(found);
            edi::ValidateStream(stream, Own(), keep);
            const auto n103
                = std::find_if(found.begin(), found.end(), [](const edi::Finding& f) { return f.element == "N103"; });
            ASSERT_NE(n103, found.end());
            EXPECT_EQ(c.text.compare(n103->offset, 3, "Q9*"), 0) << n103->offset;
            const std::size_t lineStart = c.text.rfind('\n', n103->offset) + 1; // 0 on the first line
            EXPECT_EQ(n103->column, static_cast<std::int64_t>(n103->offset - lineStart) + 1);
            EXPECT_EQ(n103->codePointColumn, n103->column - c.fewerCodePoints);
        }
    }
}

// A set with more findings than are kept before handing them on comes out
// whole and in order all the same.
TEST(StreamTest, AHugeSetWithManyFindings)
{
    const std::string d = DefaultFile();
    std::string lines;
    for (int n = 0; n < 3000; ++n)
        lines += "IT1**1*QQ*12.34**QQ*002840022222~\r\nPID*F****CHIPS~\r\n";
    const std::string text = Edited(d, "TDS*255438~", lines + "TDS*255438~");
    const std::string whole = WholeFindings(text, Partner(), true);
    ASSERT_GT(std::count(whole.begin(), whole.end(), '\n'), 6000);
    EXPECT_EQ(StreamedFindings(text, Partner(), 4096, 4096), whole);
}

// A read that fails mid-stream: what was found before it is handed on, then
// the reader's error.
TEST(StreamTest, AReadErrorMidStream)
{
    const std::string text = Edited(DefaultFile(), "TDS*255438", "TDS*255439");
    const std::size_t failAt = text.find("ST*810*000000002") + 10;
    edi::X12Stream stream(Pieces(text, 100, failAt), "in", 64);
    Collect sink;
    try {
        edi::ValidateStream(stream, Own(), sink);
        ADD_FAILURE() << "no error";
    } catch (const edi::EdiError& e) {
        EXPECT_STREQ(e.what(), "in: cannot read the interchange: Input/output error.");
    }
    EXPECT_EQ(sink.lines.rfind("in:30:5: warning: TDS01 is 255439 cents", 0), 0u) << sink.lines;
}

// A segment without end, or with an endless run of elements, stops the
// check with a message instead of filling memory.
TEST(StreamTest, ARunawaySegment)
{
    const std::string d = DefaultFile();
    const std::string head = d.substr(0, d.find("ST*810*000000001"));
    const struct {
        const char* name;
        std::string text;
        edi::X12Limits limits;
        const char* message;
    } cases[] = {
        {"no terminator",
         head + "ST*810*" + std::string(5000, 'A'),
         {4096, 100},
         "in:3: segment \"ST\" is longer than 4096 bytes, far more than any X12 segment; the segment terminator may be "
         "missing or wrong."},
        {"no terminator and no separator",
         head + std::string(5000, 'A'),
         {4096, 100},
         "in:3: segment \"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA...\" is longer than 4096 "
         "bytes, far "
         "more than any X12 segment; the segment terminator may be missing or wrong."},
        {"too many elements",
         head + "ST" + std::string(500, '*') + "~",
         {1u << 20, 100},
         "in:3: segment \"ST\" has more than 100 elements, far more than any X12 segment; the segment terminator may "
         "be missing or wrong."},
        {"an ISA without its sixteen separators",
         "ISA*00" + std::string(5000, ' '),
         {4096, 100},
         "in:1: segment \"ISA\" is longer than 4096 bytes, far more than any X12 segment; the segment terminator may "
         "be "
         "missing or wrong."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        edi::X12Stream stream(Pieces(c.text, 1000), "in", 512, c.limits);
        Collect sink;
        try {
            edi::ValidateStream(stream, Own(), sink);
            ADD_FAILURE() << "no error";
        } catch (const edi::EdiError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// A named file is read no further than its size when opened; one that
// becomes shorter while it is read says so.
TEST(StreamTest, AFileThatChangesWhileItIsRead)
{
    const fs::path folder = fs::temp_directory_path() / ("stream-test-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "in.x12").string();
    std::ofstream(path, std::ios::binary) << DefaultFile();

    char buffer[100];
    {
        edi::InputFile grows(path, "the interchange");
        std::ofstream(path, std::ios::binary | std::ios::app) << "ZZZ*1~\r\n";
        std::size_t read = 0;
        while (std::size_t n = grows.Read(buffer, sizeof buffer))
            read += n;
        EXPECT_EQ(read, DefaultFile().size()) << "what was added after opening is not read";
    }
    {
        edi::InputFile shrinks(path, "the interchange");
        ASSERT_EQ(shrinks.Read(buffer, sizeof buffer), sizeof buffer);
        fs::resize_file(path, 500);
        try {
            while (shrinks.Read(buffer, sizeof buffer) != 0) {
            }
            ADD_FAILURE() << "no error";
        } catch (const edi::EdiError& e) {
            EXPECT_EQ(std::string(e.what()),
                      path + ": cannot read the interchange: it became shorter while it was read ("
                          + std::to_string(DefaultFile().size() + 8) + " bytes when opened, 500 read); check it again "
                          + "once it is written whole.");
        }
    }
    fs::remove_all(folder);
}

// The file check remembers the last value judged at each place; an
// interchange with another composite separator judges it afresh, as the
// value may hold the separator of one and not of the other.
TEST(StreamTest, AValueJudgedAgainUnderAnotherSeparator)
{
    const std::string wrong = Edited(DefaultFile(), "N1*ST*BUYSNACKS PORT", "N1*ST*BUYSNACKS>PORT");
    const std::string fine = Edited(wrong, "*T*>~", "*T*^~");
    const struct {
        const char* name;
        std::string text;
        int line; // of the one finding
    } cases[] = {
        {"fine, then wrong", fine + wrong, 68 + 5},
        {"wrong, then fine", wrong + fine, 5},
        {"wrong twice", wrong + wrong, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string findings = WholeFindings(c.text, Own());
        std::string expected = "in:" + std::to_string(c.line)
                               + ":7: error: N102 contains the composite separator \">\", which a value cannot hold; "
                                 "remove it. [set 000000001 N1\\N1 N102]\n";
        if (std::string(c.name) == "wrong twice")
            expected += "in:73:7: error: N102 contains the composite separator \">\", which a value cannot hold; "
                        "remove it. [set 000000001 N1\\N1 N102]\n";
        EXPECT_EQ(findings, expected);
    }
}

} // namespace
