// The object model and writer through the public API: what is written, in
// which order, what is refused, how files are replaced, and that handles
// outlive each other in any order.
#include "edi/Edi.h"
#include "tests/support/AsOrdinaryUser.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using edi::EdiDocument;
using edi::EdiError;
using edi::EdiGroup;
using edi::EdiInterchange;
using edi::EdiSegment;
using edi::EdiTransactionSet;

// The guideline the build places next to this test.
const std::string kGuideline = (fs::read_symlink("/proc/self/exe").parent_path() / "810_X12-4010.sef").string();

using kestrane::testing::FolderEntries;
using kestrane::testing::ReadFile;
using kestrane::testing::WriteFile;

// Puts values at positions 1, 2, ... in order.
void Put(EdiSegment segment, std::initializer_list<std::string_view> values)
{
    // The position advances for an empty value too, so "" in a list holds a place: {"", "5", "CA"}
    // puts 5 at position 2 and CA at position 3.
    int position = 1;
    for (std::string_view value : values)
        segment.DataElementValue(position++, value);
}

// A document with the program's delimiters, envelope and one 810 set.
struct Built {
    // The handles below refer into this document's tree. A delimiter changed through doc therefore
    // also governs values put later through set, and the tests rely on that.
    EdiDocument doc;
    EdiInterchange interchange;
    EdiGroup group;
    EdiTransactionSet set;
};

// The order matters. Creating an interchange is refused until a guideline is loaded, and ISA16 is
// accepted only when it equals the composite separator, so the delimiters are set before the
// header is filled. Tests that want another terminator change it afterwards.
Built BuildEnvelope(const std::string& guideline = kGuideline)
{
    Built b;
    b.doc.LoadStandard(guideline, 0);
    b.doc.SegmentTerminator("~\r\n");
    b.doc.ElementSeparator("*");
    b.doc.CompositeSeparator(">");
    b.interchange = b.doc.CreateInterchange("X", "004010");
    Put(b.interchange.HeaderSegment(), {"00", "", "00", "", "ZZ", "SENDERISA", "ZZ", "RECEIVERISA", "960807", "1548",
                                        "U", "00401", "000000020", "0", "T", ">"});
    b.group = b.interchange.CreateGroup("004010");
    Put(b.group.HeaderSegment(), {"IN", "SENDERDEPT", "007326879", "19960807", "1548", "000001", "X", "004010"});
    b.set = b.group.CreateTransactionSet("810");
    // "329" is the reference number of the element at position 2 of ST, so this is the same place
    // that other tests fill by position. SE repeats the value when the set is written.
    b.set.HeaderSegment().DataElementValue("329", "000000001");
    return b;
}

// What the short values of BuildEnvelope become in the fixed-width header: the empty ISA02 and
// ISA04 turn into ten spaces each, and SENDERISA is filled up to fifteen characters.
const std::string kIsa
    = "ISA*00*          *00*          *ZZ*SENDERISA      *ZZ*RECEIVERISA    *960807*1548*U*00401*000000020*0*T*>~\r\n";
const std::string kGs = "GS*IN*SENDERDEPT*007326879*19960807*1548*000001*X*004010~\r\n";

// The segments between ST and SE, one per line, with "~" as the only
// terminator so that expected texts stay readable.
std::string Body(const std::string& x12)
{
    // Works on the first set only, and only with "*" as element separator. The text between the
    // marks must not itself contain "SE*", or the result is cut there. A terminator with line
    // breaks would leave a CR LF at the front, which is why callers first set the terminator to
    // "~" alone.
    const auto st = x12.find("ST*");
    const auto se = x12.find("SE*", st);
    return x12.substr(x12.find('~', st) + 1, se - x12.find('~', st) - 1);
}

TEST(DocumentWriter, WritesASmallInterchangeByteForByte)
{
    Built b = BuildEnvelope();
    // Created out of guideline order on purpose.
    Put(b.set.SegmentAt("CTT"), {"2"});
    // Occurrence 3 is made before occurrence 1, and occurrence 2 never. The two loops are written
    // one after the other in ascending order, so this one comes out as the second IT1.
    Put(b.set.SegmentAt("IT1(3)\\IT1"), {"", "5", "CA", "1.5"});
    Put(b.set.SegmentAt("N1(2)\\N1"), {"BT", "BUYSNACKS"});
    Put(b.set.SegmentAt("BIG"), {"19971211", "00001", "", "A99999-01"});
    Put(b.set.SegmentAt("N1\\N1"), {"ST", "BUYSNACKS PORT", "9", "1223334445"});
    Put(b.set.SegmentAt("N1(2)\\N3"), {"P.O. BOX 0000"});
    Put(b.set.SegmentAt("IT1\\IT1"), {"", "16", "CA", "12.34", "", "UA", "002840022222"});
    Put(b.set.SegmentAt("IT1\\PID\\PID"), {"F", "", "", "", "CRUNCHY CHIPS LSS"});
    Put(b.set.SegmentAt("ISS\\ISS"), {"21", "CA"});
    EdiTransactionSet second = b.group.CreateTransactionSet("810");
    second.HeaderSegment().DataElementValue("329", "000000002");
    Put(second.SegmentAt("BIG"), {"19971211", "00002"});

    // The counts are worked out at writing. SE counts ST and itself, so nine segments between them
    // give 11, and the second set with its one BIG gives 3. GE counts the two sets and IEA the one
    // group, and each trailer repeats the control number of its header.
    EXPECT_EQ(b.doc.ToX12(), kIsa + kGs
                                 + "ST*810*000000001~\r\n"
                                   "BIG*19971211*00001**A99999-01~\r\n"
                                   "N1*ST*BUYSNACKS PORT*9*1223334445~\r\n"
                                   "N1*BT*BUYSNACKS~\r\n"
                                   "N3*P.O. BOX 0000~\r\n"
                                   "IT1**16*CA*12.34**UA*002840022222~\r\n"
                                   "PID*F****CRUNCHY CHIPS LSS~\r\n"
                                   "IT1**5*CA*1.5~\r\n"
                                   "ISS*21*CA~\r\n"
                                   "CTT*2~\r\n"
                                   "SE*11*000000001~\r\n"
                                   "ST*810*000000002~\r\n"
                                   "BIG*19971211*00002~\r\n"
                                   "SE*3*000000002~\r\n"
                                   "GE*2*000001~\r\n"
                                   "IEA*1*000000020~\r\n");
}

// No delimiter here is the one BuildEnvelope uses, so one fixed anywhere in the writer would show
// in the header, the segments or the trailers.
TEST(DocumentWriter, FollowsTheDocumentsDelimitersAndPadsTheFixedWidthHeader)
{
    EdiDocument doc;
    doc.LoadStandard(kGuideline, 0);
    doc.SegmentTerminator("'\n");
    doc.ElementSeparator("+");
    doc.CompositeSeparator(":");
    EdiInterchange interchange = doc.CreateInterchange("X", "004010");
    // Short values are padded: AN and ID with spaces, N0 with leading zeros.
    Put(interchange.HeaderSegment(),
        {"00", "", "00", "", "01", "S", "01", "R", "960807", "1548", "U", "00401", "7", "0", "P", ":"});
    EdiGroup group = interchange.CreateGroup("004010");
    // Only six values are put; positions 7 and 8 keep the X and 004010 that CreateGroup filled in.
    // The control number 42 is written as it is, since the group header has no fixed widths, while
    // the interchange's 7 is widened to 000000007 in ISA13 and again in IEA02.
    Put(group.HeaderSegment(), {"IN", "A", "B", "19960807", "1548", "42"});
    EdiTransactionSet set = group.CreateTransactionSet("810");
    set.HeaderSegment().DataElementValue(2, "0001");

    EXPECT_EQ(
        doc.ToX12(),
        "ISA+00+          +00+          +01+S              +01+R              +960807+1548+U+00401+000000007+0+P+:'\n"
        "GS+IN+A+B+19960807+1548+42+X+004010'\n"
        "ST+810+0001'\n"
        "SE+2+0001'\n"
        "GE+1+42'\n"
        "IEA+1+000000007'\n");
}

TEST(DocumentWriter, CreationFillsTheIdentifiersItWasGiven)
{
    EdiDocument doc;
    doc.LoadStandard(kGuideline, 0);
    EdiInterchange interchange = doc.CreateInterchange("X", "004010");
    EdiGroup group = interchange.CreateGroup("004010");
    EdiTransactionSet set = group.CreateTransactionSet("810");
    // The header takes the five-character form of the version, so 004010 becomes 00401 here, while
    // the group keeps all six characters.
    EXPECT_EQ(interchange.HeaderSegment().DataElementValue(12), "00401");
    EXPECT_EQ(group.HeaderSegment().DataElementValue(7), "X");
    EXPECT_EQ(group.HeaderSegment().DataElementValue(8), "004010");
    EXPECT_EQ(set.HeaderSegment().DataElementValue(1), "810");
    // The control number is not made up on creation: it reads as empty until the caller puts one.
    EXPECT_EQ(set.HeaderSegment().DataElementValue(2), "");
    EXPECT_EQ(set.HeaderSegment().Id(), "ST");
    // The path creates the loops it passes through, and the handle belongs to its last component.
    EXPECT_EQ(set.SegmentAt("IT1(2)\\PID\\PID").Id(), "PID");
}

// Each case touches its paths in the order given, putting the path's
// number at position 1, and expects these segments between ST and SE.
struct OrderCase {
    const char* rule;
    std::vector<std::string> paths;
    std::string body;
};

TEST(DocumentPaths, SegmentsAreWrittenInGuidelineOrderWhateverTheOrderOfCreation)
{
    // The digit in a body tells which touch made the segment. For IT1(6), IT1, IT1(3) the touches
    // are 1, 2 and 3, and ascending occurrences give 2, 3, 1. For BIG twice, the second touch
    // finds the same segment and replaces its value, which leaves BIG*2.
    const OrderCase cases[] = {
        {"heading before detail before summary", {"CTT", "IT1\\IT1", "BIG"}, "BIG*3~IT1*2~CTT*1~"},
        {"the same path twice is one segment", {"BIG", "BIG"}, "BIG*2~"},
        {"a later segment of a loop lands in the loop occurrence made before",
         {"N1(2)\\N1", "N1(2)\\N3", "N1\\N1"},
         "N1*3~N1*1~N3*2~"},
        {"loop occurrences in ascending order", {"IT1(6)\\IT1", "IT1\\IT1", "IT1(3)\\IT1"}, "IT1*2~IT1*3~IT1*1~"},
        {"skipped occurrences leave no gap", {"IT1\\IT1", "IT1(3)\\IT1", "IT1(6)\\IT1"}, "IT1*1~IT1*2~IT1*3~"},
        {"an occurrence asked for first is created alone", {"N1(3)\\N1"}, "N1*1~"},
        {"segment occurrences within a loop", {"N1\\N1", "N1\\N3(2)", "N1\\N3"}, "N1*1~N3*3~N3*2~"},
        {"a nested loop follows its parent segment",
         {"IT1(2)\\PID\\PID", "IT1(2)\\IT1", "IT1\\IT1"},
         "IT1*3~IT1*2~PID*1~"},
        {"the heading PID is not the item's PID", {"IT1\\PID\\PID", "IT1\\IT1", "PID"}, "PID*3~IT1*2~PID*1~"},
        {"a summary loop", {"CTT", "ISS\\ISS", "TDS"}, "TDS*3~ISS*2~CTT*1~"},
        {"positions within the heading", {"FOB", "ITD", "N1\\N4", "N1\\N1", "BIG"}, "BIG*5~N1*4~N4*3~ITD*2~FOB*1~"},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.rule);
        // A fresh document for each case, since segments touched by one case would stay in the
        // tree and appear in the next body.
        Built b = BuildEnvelope();
        b.doc.SegmentTerminator("~");
        for (std::size_t i = 0; i < c.paths.size(); ++i)
            b.set.SegmentAt(c.paths[i]).DataElementValue(1, std::to_string(i + 1));
        EXPECT_EQ(Body(b.doc.ToX12()), c.body);
    }
}

TEST(DocumentPaths, SegmentCountAndTrailersFollowTheBuiltTree)
{
    Built b = BuildEnvelope();
    b.doc.SegmentTerminator("~");
    // Rows count from zero and occurrences from one, so these are occurrences 1, 3 and 6. Each
    // adds an IT1 and a PID: six segments, which with ST and SE make the 8 in the trailer. The
    // gaps do not count.
    for (int row : {0, 2, 5}) {
        const std::string n = std::to_string(row + 1);
        Put(b.set.SegmentAt("IT1(" + n + ")\\IT1"), {n});
        Put(b.set.SegmentAt("IT1(" + n + ")\\PID\\PID"), {"F"});
    }
    const std::string x12 = b.doc.ToX12();
    EXPECT_NE(x12.find("~IT1*1~PID*F~IT1*3~PID*F~IT1*6~PID*F~SE*8*000000001~GE*1*000001~IEA*1*000000020~"),
              std::string::npos)
        << x12;
}

TEST(DocumentPaths, TheSetHeaderIsReachedByPathToo)
{
    Built b = BuildEnvelope();
    // ST can be reached by path because it exists from the creation of the set. SE cannot: asking
    // for it is refused, as it is written with the set.
    EXPECT_EQ(b.set.SegmentAt("ST").DataElementValue(2), "000000001");
}

TEST(DocumentPaths, ValuesCanBeReplacedAndReadBack)
{
    Built b = BuildEnvelope();
    // This handle is kept while the path is looked up again below. Both must lead to one segment,
    // so that "second", put through the other handle, is read back through this one.
    EdiSegment big = b.set.SegmentAt("BIG");
    big.DataElementValue(4, "first");
    // Position 2 is filled after position 4, so the value has to go in before one that is already
    // there without moving it to another position.
    big.DataElementValue(2, "B");
    b.set.SegmentAt("N1\\N1").DataElementValue(1, "ST");
    b.set.SegmentAt("BIG").DataElementValue(4, "second");
    EXPECT_EQ(big.DataElementValue(4), "second");
    EXPECT_EQ(big.DataElementValue(2), "B");
    EXPECT_EQ(big.DataElementValue(1), "");
    // Position 10 is the last that BIG has. A position within the segment that was never given a
    // value reads as empty, while one beyond it is refused.
    EXPECT_EQ(big.DataElementValue(10), "");
    b.doc.SegmentTerminator("~");
    EXPECT_EQ(Body(b.doc.ToX12()), "BIG**B**second~N1*ST~");
}

TEST(DocumentPaths, ValuesOfEveryLengthKeepTheirBytes)
{
    Built b = BuildEnvelope();
    EdiSegment n3 = b.set.SegmentAt("N1\\N3");
    // The lengths sit on both sides of 8 and 16 bytes, where word and block copies change their
    // path, and then go far beyond. One segment serves for all of them, so each value replaces a
    // shorter one and the value behind it has to move without harm.
    for (std::size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 1000, 1025, 5000, 100000, 300000}) {
        SCOPED_TRACE(length);
        std::string value(length, 'x');
        for (std::size_t i = 0; i < length; ++i)
            value[i] = static_cast<char>('A' + i % 26);
        n3.DataElementValue(1, value);
        // Put again in each round, behind a first value that has just changed its length. Reading
        // both back shows that neither ran into the other.
        n3.DataElementValue(2, "after");
        EXPECT_EQ(n3.DataElementValue(1), value);
        EXPECT_EQ(n3.DataElementValue(2), "after");
    }
}

TEST(DocumentPaths, EmptyPositionsAtTheEndAreNotWritten)
{
    Built b = BuildEnvelope();
    b.doc.SegmentTerminator("~");
    EdiSegment big = b.set.SegmentAt("BIG");
    big.DataElementValue(2, "B");
    // An empty value behind the last filled position adds no separators to the output, so the
    // segment ends after B.
    big.DataElementValue(5, "");
    // Only an empty value is put, yet the segment exists because its path was touched, and it is
    // written as a bare "CAD~".
    b.set.SegmentAt("CAD").DataElementValue(3, "");
    EXPECT_EQ(big.DataElementValue(5), "");
    EXPECT_EQ(Body(b.doc.ToX12()), "BIG**B~CAD~");
}

// Values put before the element separator changes were checked against
// the old one; they keep their places, and a value that holds the new one
// is refused when the file is written, named by its element.
struct SeparatorChangeCase {
    const char* what;
    std::function<void(Built&)> build; // with "*" as the separator, ending with "|"
    std::string body;                  // "" when writing is refused
    // Part of the expected message, or empty when writing must succeed. The loop below chooses its
    // branch by this field and not by body.
    std::string refusal;
};

TEST(DocumentPaths, ValuesKeepTheirPlacesWhenTheElementSeparatorChanges)
{
    // Captured by reference in a case below, so it has to outlive the table. Its 300 bytes make
    // the change of separator meet a segment whose values are long.
    const std::string longValue(300, 'L');
    const SeparatorChangeCase cases[] = {
        {"values put before",
         [](Built& b) {
             Put(b.set.SegmentAt("BIG"), {"19971211", "00001", "", "A99999-01"});
             b.doc.ElementSeparator("|");
         },
         "BIG|19971211|00001||A99999-01~", ""},
        {"puts after, appended, inserted and replaced",
         [](Built& b) {
             EdiSegment big = b.set.SegmentAt("BIG");
             Put(big, {"19971211", "00001", "", "A99999-01"});
             b.doc.ElementSeparator("|");
             // Position 7 lies behind the last value, so 5 and 6 become empty places between them.
             // Position 3 held an empty value and gets one with "*" in it, which is an ordinary
             // character once "|" separates. Emptying position 1 keeps its place, which gives the
             // two separators after BIG.
             big.DataElementValue(7, "SEVEN");
             big.DataElementValue(3, "*3*");
             big.DataElementValue(1, "");
             b.set.SegmentAt("N1\\N1").DataElementValue(2, "NEW*NAME");
             EXPECT_EQ(big.DataElementValue(4), "A99999-01");
             EXPECT_EQ(big.DataElementValue(7), "SEVEN");
         },
         "BIG||00001|*3*|A99999-01|||SEVEN~N1||NEW*NAME~", ""},
        {"long values",
         [&longValue](Built& b) {
             b.set.SegmentAt("N1\\N1").DataElementValue(1, "ST");
             EdiSegment n3 = b.set.SegmentAt("N1\\N3");
             n3.DataElementValue(2, longValue);
             b.doc.ElementSeparator("|");
             n3.DataElementValue(1, longValue + "1");
             EXPECT_EQ(n3.DataElementValue(2), longValue);
         },
         "N1|ST~N3|" + longValue + "1|" + longValue + "~", ""},
        {"a value that holds the new separator",
         [](Built& b) {
             // "A|B" is valid while "*" separates. Changing the separator does not refuse it; the
             // conflict comes out when the text is made.
             b.set.SegmentAt("N1\\N1").DataElementValue(2, "A|B");
             b.doc.ElementSeparator("|");
         },
         "", "N102 contains \"|\", the element separator"},
        {"changed and changed back",
         [](Built& b) {
             b.doc.ElementSeparator("|");
             b.set.SegmentAt("N1\\N1").DataElementValue(2, "A*B");
             // For a while the stored "A*B" conflicts with the separator in force, and another
             // value is even put into the same segment. Nothing is written during that time, and
             // the last change makes the value valid again, so the text comes out.
             b.doc.ElementSeparator("*");
             b.set.SegmentAt("N1\\N1").DataElementValue(3, "92");
             b.doc.ElementSeparator("|");
         },
         "N1||A*B|92~", ""},
        {"changed back with a value that holds the old one",
         [](Built& b) {
             b.doc.ElementSeparator("|");
             b.set.SegmentAt("N1\\N1").DataElementValue(2, "A*B");
             b.doc.ElementSeparator("*");
             b.doc.CompositeSeparator(":");
             b.doc.ElementSeparator("|");
             // The separator in force at writing decides, not the one in force when the value was
             // put. After these changes "*" separates again, and "A*B" can no longer be written.
             b.doc.ElementSeparator("*");
         },
         "", "N102 contains \"*\", the element separator"},
    };
    for (const SeparatorChangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Built b = BuildEnvelope();
        b.doc.SegmentTerminator("~");
        c.build(b);
        if (c.refusal.empty()) {
            std::string text;
            ASSERT_NO_THROW(text = b.doc.ToX12());
            // Body() with "|" for "*".
            const auto st = text.find("~ST|") + 1;
            // Steps past the terminator of ST, so that the comparison starts at the first segment
            // of the body.
            const auto from = text.find('~', st) + 1;
            EXPECT_EQ(text.substr(from, text.find("SE|", st) - from), c.body);
            // The interchange header was filled while "*" separated and must follow the change
            // too.
            EXPECT_EQ(text.substr(0, 7), "ISA|00|");
        } else {
            try {
                (void)b.doc.ToX12();
                ADD_FAILURE() << "not refused";
            } catch (const EdiError& e) {
                // Only a part is compared, since the full message also says where in the
                // interchange the value stands.
                EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
            }
        }
    }
}

// What the program puts, at the program's paths, against another guideline
// of the same set: the same bytes as against the shipped one.
void ExpectSameTextAsShipped(const std::string& guideline)
{
    // One text for each guideline, the shipped one first. The whole output is compared, so the
    // envelope and the trailers have to agree as well.
    std::string texts[2];
    int k = 0;
    for (const std::string& g : {kGuideline, guideline}) {
        SCOPED_TRACE(g);
        Built b = BuildEnvelope(g);
        // Each path is also the value put into its segment, so the output shows which path made
        // which segment. The order is mixed on purpose of the check: a guideline that placed a
        // segment elsewhere would change the sequence.
        for (const char* path : {"CTT", "ISS\\ISS", "CAD", "TDS", "IT1(2)\\PID\\PID", "IT1(2)\\IT1", "FOB", "ITD",
                                 "N1(3)\\N4", "N1(3)\\N3", "N1(3)\\N1", "BIG"})
            b.set.SegmentAt(path).DataElementValue(1, path);
        texts[k++] = b.doc.ToX12();
    }
    EXPECT_EQ(texts[0], texts[1]);
    // Equal texts could still be equally wrong, so the sequence itself is pinned too. Twelve paths
    // make twelve segments, and with ST and SE the count is 14.
    EXPECT_NE(texts[0].find("BIG*BIG~\r\nN1*N1(3)\\N1~\r\nN3*N1(3)\\N3~\r\nN4*N1(3)\\N4~\r\nITD*ITD~\r\nFOB*FOB~\r\n"
                            "IT1*IT1(2)\\IT1~\r\nPID*IT1(2)\\PID\\PID~\r\nTDS*TDS~\r\nCAD*CAD~\r\nISS*ISS\\ISS~\r\nCTT*"
                            "CTT~\r\nSE*14*000000001~\r\n"),
              std::string::npos)
        << texts[0];
}

// The partner's loops are unnamed and its positions skip what it does not take.
TEST(DocumentPaths, PartnerGuidelineResolvesTheProgramsPaths)
{
    ExpectSameTextAsShipped(KESTRANE_SOURCE_DIR "/tests/data/partner-810.sef");
}

TEST(DocumentPaths, IndustryGuidelineResolvesTheProgramsPaths)
{
    const std::string industry = KESTRANE_SHARED_DIR "/guidelines/eidx-810-4010.sef";
    // This guideline may be absent on a machine. The test is then skipped with the path in its
    // message, so that a missing file does not look like a failed comparison.
    if (!std::filesystem::exists(industry))
        GTEST_SKIP() << industry << " is absent; the cases against the industry guideline need it";
    ExpectSameTextAsShipped(industry);
}

// An action on a freshly built document that must be refused with a
// message containing `message`.
struct ErrorCase {
    const char* what;
    // The refusal may come from any call in here. Bad paths, positions and delimiters in values
    // are refused at once, but some faults show only in the finished tree, and those actions end
    // with ToX12.
    std::function<void(Built&)> action;
    // Compared as a part of the message, so a case can leave out what surrounds the words it is
    // about.
    std::string message;
};

TEST(DocumentErrors, RefusalsNameWhatIsWrong)
{
    // Every action receives a document with its envelope in place. The cases about a missing
    // guideline, a missing interchange or an empty handle leave it aside and make their own
    // object, since the built one already has what they need to be without.
    const ErrorCase cases[] = {
        {"no guideline loaded", [](Built&) { EdiDocument().CreateInterchange("X", "004010"); },
         "no guideline is loaded; call LoadStandard"},
        {"missing guideline file", [](Built&) { EdiDocument().LoadStandard("no-such-guideline.sef", 0); },
         "no-such-guideline.sef"},
        {"unsupported option", [](Built&) { EdiDocument().LoadStandard(kGuideline, 1); },
         "option 1 is not supported; pass 0"},
        {"second interchange", [](Built& b) { b.doc.CreateInterchange("X", "004010"); }, "already has its interchange"},
        {"other version",
         [](Built&) {
             // A document of its own, because the built one already has its interchange and would
             // have a second reason to refuse.
             EdiDocument doc;
             doc.LoadStandard(kGuideline, 0);
             doc.CreateInterchange("X", "005010");
         },
         "not \"005010\""},
        {"other group version", [](Built& b) { b.interchange.CreateGroup("003040"); },
         "cannot describe a group of version \"003040\""},
        {"unknown set", [](Built& b) { b.group.CreateTransactionSet("850"); },
         "defines no transaction set \"850\"; it has 810"},

        {"segment not in the set", [](Built& b) { b.set.SegmentAt("XYZ"); },
         "segment path \"XYZ\" is not in the guideline: the 810 set has no segment XYZ"},
        {"segment not in the loop", [](Built& b) { b.set.SegmentAt("N1\\IT1"); },
         "segment path \"N1\\IT1\" is not in the guideline: loop N1 of the 810 set has no segment IT1"},
        {"loop not in the set", [](Built& b) { b.set.SegmentAt("LX\\LX"); }, "the 810 set has no loop LX"},
        {"a loop named as the segment", [](Built& b) { b.set.SegmentAt("N1(2)"); },
         "N1 is a loop in the 810 set; end the path with one of its segments, as in \"N1(2)\\N1\""},
        {"a segment named as a loop", [](Built& b) { b.set.SegmentAt("BIG\\N1"); },
         "BIG is a segment in the 810 set, not a loop"},
        {"envelope segment in a set", [](Built& b) { b.set.SegmentAt("GS"); }, "the 810 set has no segment GS"},
        {"the set trailer", [](Built& b) { b.set.SegmentAt("SE"); }, "SE is written with the set"},
        {"segment occurrence beyond max use", [](Built& b) { b.set.SegmentAt("BIG(2)"); },
         "occurrence 2 of segment BIG, which the 810 set uses at most once"},
        {"loop occurrence beyond max repeat", [](Built& b) { b.set.SegmentAt("N1(201)\\N1"); },
         "occurrence 201 of loop N1, which the 810 set repeats at most 200 times"},
        {"nested occurrence beyond max use", [](Built& b) { b.set.SegmentAt("N1\\N3(3)"); },
         "loop N1 of the 810 set uses at most 2 times"},

        {"empty path", [](Built& b) { b.set.SegmentAt(""); }, "segment path \"\" is malformed: it is empty"},
        {"unclosed occurrence", [](Built& b) { b.set.SegmentAt("N1(2\\N3"); },
         "\"N1(2\\N3\" is malformed: the occurrence after N1 must be a whole number from 1"},
        {"empty occurrence", [](Built& b) { b.set.SegmentAt("N1()\\N1"); },
         "the occurrence after N1 must be a whole number from 1"},
        {"occurrence zero", [](Built& b) { b.set.SegmentAt("N1(0)\\N1"); },
         "the occurrence after N1 must be a whole number from 1"},
        {"occurrence not a number", [](Built& b) { b.set.SegmentAt("BIG(x)"); },
         "the occurrence after BIG must be a whole number from 1"},
        {"empty component", [](Built& b) { b.set.SegmentAt("N1\\\\N3"); }, "it has an empty component"},
        {"leading backslash", [](Built& b) { b.set.SegmentAt("\\BIG"); }, "it has an empty component"},
        {"trailing backslash", [](Built& b) { b.set.SegmentAt("N1\\"); }, "it ends with \"\\\""},
        {"slash for backslash", [](Built& b) { b.set.SegmentAt("N1/N3"); }, "unexpected \"/\" after N1"},
        {"space in a path", [](Built& b) { b.set.SegmentAt("N1 (2)\\N1"); }, "unexpected \" \" after N1"},
        {"text after the occurrence", [](Built& b) { b.set.SegmentAt("N1(2)x\\N1"); }, "unexpected \"x\" after N1"},

        {"position 0", [](Built& b) { b.set.SegmentAt("BIG").DataElementValue(0, "x"); },
         "element position 0 is not in segment BIG, which has positions 1 to 10"},
        {"position beyond the segment", [](Built& b) { b.set.SegmentAt("BIG").DataElementValue(11, "x"); },
         "element position 11 is not in segment BIG"},
        {"reading beyond the segment", [](Built& b) { (void)b.set.SegmentAt("CTT").DataElementValue(8); },
         "element position 8 is not in segment CTT, which has positions 1 to 7"},
        {"unknown reference number", [](Built& b) { b.set.HeaderSegment().DataElementValue("96", "x"); },
         "segment ST has no element with reference number \"96\""},

        {"element separator in a value", [](Built& b) { b.set.SegmentAt("N1\\N1").DataElementValue(2, "A*B"); },
         "N102 contains \"*\", the element separator; X12 has no escape for it"},
        {"segment terminator in a value", [](Built& b) { b.set.SegmentAt("ITD").DataElementValue(12, "1~15"); },
         "ITD12 contains \"~\", the segment terminator"},
        {"composite separator in a value", [](Built& b) { b.set.SegmentAt("BIG").DataElementValue(2, "->"); },
         "BIG02 contains \">\", the composite separator"},
        {"carriage return of the terminator", [](Built& b) { b.set.SegmentAt("N1\\N3").DataElementValue(1, "A\rB"); },
         "N301 contains a carriage return, part of the segment terminator"},
        {"line feed of the terminator", [](Built& b) { b.set.SegmentAt("N1\\N3").DataElementValue(1, "A\nB"); },
         "N301 contains a line feed, part of the segment terminator"},
        {"delimiter late in a long value",
         [](Built& b) { b.set.SegmentAt("N1\\N3").DataElementValue(1, "P.O. BOX 12*34"); }, "N301 contains \"*\""},
        {"delimiter as the last of nine", [](Built& b) { b.set.SegmentAt("N1\\N3").DataElementValue(1, "ABCDEFGH~"); },
         "N301 contains \"~\""},
        {"delimiter in the first word of a long value",
         [](Built& b) { b.set.SegmentAt("N1\\N3").DataElementValue(1, "A>CDEFGHIJKLMNOPQRSTU"); },
         "N301 contains \">\""},
        {"delimiter in an envelope value", [](Built& b) { b.group.HeaderSegment().DataElementValue(2, "A~"); },
         "GS02 contains \"~\""},
        {"ISA16 other than the composite separator",
         [](Built& b) { b.interchange.HeaderSegment().DataElementValue(16, "^"); },
         "ISA16 must be the composite separator \">\", not \"^\"; set CompositeSeparator"},

        {"too long fixed-width value",
         [](Built& b) {
             // The put itself is accepted: the width is checked when the header is written, and
             // there a longer value is refused, not cut.
             b.interchange.HeaderSegment().DataElementValue(6, "SENDER-ID-TOO-LONG");
             (void)b.doc.ToX12();
         },
         "ISA06 is \"SENDER-ID-TOO-LONG\", 18 characters, but the interchange header holds exactly 15 there"},
        {"unset control number",
         [](Built& b) {
             // An empty control number is not filled with zeros, although a short one is: 7
             // becomes 000000007, but nothing at all means that the caller forgot it. The empty
             // ISA02, in contrast, may stand as spaces.
             b.interchange.HeaderSegment().DataElementValue(13, "");
             (void)b.doc.ToX12();
         },
         "ISA13 is not set, but it must be exactly 9 characters"},
        {"short date",
         [](Built& b) {
             // Dates are not padded either. Four characters are refused where six are needed,
             // since filling them would make another date.
             b.interchange.HeaderSegment().DataElementValue(9, "9608");
             (void)b.doc.ToX12();
         },
         "ISA09 is \"9608\", 4 characters, but it must be exactly 6 characters"},
        {"loop without its first segment",
         [](Built& b) {
             // Only the N3 of the loop is made. That is allowed while the tree is being built,
             // since the N1 may follow in any order, so the lack is reported at writing.
             b.set.SegmentAt("N1(2)\\N3").DataElementValue(1, "x");
             (void)b.doc.ToX12();
         },
         "loop N1(2) has no N1 segment, and a loop starts with its first segment; put \"N1(2)\\N1\" too (in "
         "transaction set 000000001)"},
        {"nested loop without its first segment",
         [](Built& b) {
             // The outer loop gets its first segment, so the refusal can only concern the nested
             // one. The message names the whole path of the loop with its occurrence.
             b.set.SegmentAt("IT1\\IT1").DataElementValue(1, "x");
             b.set.SegmentAt("IT1\\PID(2)\\MEA").DataElementValue(1, "x");
             (void)b.doc.ToX12();
         },
         "loop IT1\\PID(2) has no PID segment"},
        {"delimiter changed after the put",
         [](Built& b) {
             // The value passed the check of its put, as ":" meant nothing then. At writing it is
             // checked against the delimiters of that moment, and the message adds the control
             // number of the set so that the value can be found.
             b.set.SegmentAt("N1\\N1").DataElementValue(2, "A:B");
             b.doc.CompositeSeparator(":");
             (void)b.doc.ToX12();
         },
         "cannot write the interchange: N102 contains \":\", the composite separator; X12 has no escape for it, so "
         "remove it from the value (in transaction set 000000001)"},

        {"long element separator", [](Built& b) { b.doc.ElementSeparator("**"); },
         "element separator \"**\" must be exactly one character"},
        {"letter as separator", [](Built& b) { b.doc.CompositeSeparator("A"); },
         "composite separator \"A\" cannot be a letter, digit, space or line break"},
        {"coinciding separators", [](Built& b) { b.doc.ElementSeparator(">"); },
         "element separator \">\" is already the composite separator"},
        {"terminator with other trail", [](Built& b) { b.doc.SegmentTerminator("~~"); },
         "segment terminator \"~~\" must be one character, optionally followed by CR LF or LF"},
        {"terminator as line break", [](Built& b) { b.doc.SegmentTerminator("\n"); },
         "segment terminator \"\\n\" cannot be a letter, digit, space or line break"},

        {"empty segment handle", [](Built&) { EdiSegment().DataElementValue(1, "x"); }, "an empty EdiSegment was used"},
        {"empty set handle", [](Built&) { EdiTransactionSet().SegmentAt("BIG"); },
         "an empty EdiTransactionSet was used"},
        {"empty group handle", [](Built&) { EdiGroup().CreateTransactionSet("810"); }, "an empty EdiGroup was used"},
        {"empty interchange handle", [](Built&) { EdiInterchange().CreateGroup("004010"); },
         "an empty EdiInterchange was used"},
        {"no interchange to write", [](Built&) { (void)EdiDocument().ToX12(); },
         "the document has no interchange to write; call CreateInterchange first"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilt for every case: many actions leave changed headers, odd loops or other
        // delimiters behind, and the next case must meet none of them.
        Built b = BuildEnvelope();
        try {
            c.action(b);
            // Reached only when the action returned. It records the failure without throwing, so
            // the remaining cases still run.
            ADD_FAILURE() << "not refused";
        } catch (const EdiError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(DocumentErrors, ARefusedPathOrValueLeavesTheTreeAsItWas)
{
    Built b = BuildEnvelope();
    b.doc.SegmentTerminator("~");
    // The loop N1 is known but its segment XYZ is not. Had the refused path left an N1(2) loop
    // behind, the ToX12 below would refuse it for having no first segment.
    EXPECT_THROW(b.set.SegmentAt("N1(2)\\XYZ"), EdiError);
    EXPECT_THROW(b.set.SegmentAt("IT1\\PID\\N1"), EdiError);
    // Two calls with different ends: SegmentAt succeeds and makes BIG, and then the value is
    // refused. So the segment stays, without a value, and the body is "BIG~".
    EXPECT_THROW(b.set.SegmentAt("BIG").DataElementValue(2, "A*B"), EdiError);
    EXPECT_EQ(Body(b.doc.ToX12()), "BIG~");
}

// A value is checked where it is copied to, sixteen bytes at a time: a
// delimiter at any byte, whatever the length, is refused, both into a
// segment without values and after the last value put; and the refused
// bytes left in the free room do not count against the next value.
TEST(DocumentErrors, ADelimiterAtAnyByteOfAValueIsRefused)
{
    // The lengths stand around 4, 8, 16, 32 and 48, so the last bytes of a value fall into a full
    // block, just past one or into a short rest.
    for (std::size_t length : {1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 48, 100}) {
        SCOPED_TRACE(length);
        Built b = BuildEnvelope();
        b.doc.SegmentTerminator("~");
        EdiSegment itd = b.set.SegmentAt("ITD");
        // Gives this segment a last value, so the refused ones are tried behind existing bytes.
        // CAD covers the other start, a segment with no values at all.
        itd.DataElementValue(1, "01");
        EdiSegment cad = b.set.SegmentAt("CAD"); // never given a value until the end
        std::string good(length, 'x');
        for (std::size_t i = 0; i < length; ++i)
            good[i] = static_cast<char>('A' + i % 26);
        for (const char delimiter : {'*', '~', '>'}) {
            // First, middle and last byte, and both sides of the first sixteen-byte border. Some
            // coincide for short values, and those beyond the end are passed over.
            for (std::size_t at : {std::size_t{0}, length / 2, length - 1, std::size_t{15}, std::size_t{16}}) {
                if (at >= length)
                    continue;
                SCOPED_TRACE(testing::Message() << "\"" << delimiter << "\" at " << at);
                std::string bad = good;
                bad[at] = delimiter;
                EXPECT_THROW(cad.DataElementValue(1, bad), EdiError);
                EXPECT_THROW(itd.DataElementValue(2, bad), EdiError);  // right after the last value
                EXPECT_THROW(itd.DataElementValue(12, bad), EdiError); // after ten empty positions
            }
        }
        // One byte shorter than the values refused before, so that their last byte, which may be a
        // delimiter, lies just behind this one. Neither the check nor the written text may reach
        // it. With length 1 there is nothing shorter that is not empty.
        const std::string shorter = length > 1 ? good.substr(0, length - 1) : good;
        itd.DataElementValue(12, shorter);
        cad.DataElementValue(1, shorter);
        // Position 12 stands eleven separators behind position 1. The refused puts at position 2
        // must leave no trace, so everything between is empty.
        EXPECT_EQ(Body(b.doc.ToX12()), "ITD*01" + std::string(11, '*') + shorter + "~CAD*" + shorter + "~");
    }
}

TEST(DocumentErrors, LineBreaksAreValuesWhenTheTerminatorHasNone)
{
    Built b = BuildEnvelope();
    // This turns CR and LF into ordinary characters. Under the "~\r\n" of BuildEnvelope the same
    // value would be refused as containing part of the terminator.
    b.doc.SegmentTerminator("~");
    b.set.SegmentAt("N1\\N1").DataElementValue(2, "A\r\nB");
    EXPECT_EQ(Body(b.doc.ToX12()), "N1**A\r\nB~");
}

// Gives each test a folder of its own with the target's path in it, and removes both afterwards.
// The file is not created here; a test that needs an old one writes it.
class DocumentSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep tests that run at the same time apart. A folder
        // left by an earlier run with the same id is removed first, so the listings below start
        // from nothing.
        folder_ = fs::temp_directory_path()
                  / ("kestrane-save-" + std::to_string(::getpid()) + "-"
                     + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        target_ = folder_ / "810OUTPUT.x12";
    }
    void TearDown() override
    {
        // Some tests take the write permission from the folder, and entries cannot be removed from
        // it by an ordinary user until it is back.
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder_);
    }
    // Expects SaveAs to throw with a message that quotes the path as the caller gave it and
    // contains the reason. With a link as target, the path to be quoted is that of the link, since
    // this is the name the user knows.
    void ExpectRefused(const Built& b, const std::string& path, const std::string& reason)
    {
        try {
            b.doc.SaveAs(path);
            ADD_FAILURE() << "not refused";
        } catch (const EdiError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("\"" + path + "\""), std::string::npos) << message;
            EXPECT_NE(message.find(reason), std::string::npos) << message;
        }
    }
    fs::path folder_;
    fs::path target_;
};

TEST_F(DocumentSave, WritesExactlyTheTextAndReplacesAnOldFile)
{
    Built b = BuildEnvelope();
    b.set.SegmentAt("BIG").DataElementValue(1, "19971211");
    WriteFile(target_, "old contents, longer than nothing at all and then some more");
    b.doc.SaveAs(target_.string());
    EXPECT_EQ(ReadFile(target_), b.doc.ToX12());
    // The listing shows more than the content can: a temporary file forgotten beside the target
    // would appear here.
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"810OUTPUT.x12"});
}

// The save writes the file a buffer at a time: an interchange of several
// megabytes, with values that straddle the buffers' ends, lands whole.
TEST_F(DocumentSave, ALargeInterchangeLandsByteForByte)
{
    Built b = BuildEnvelope();
    for (int k = 0; k < 4000; ++k) {
        EdiTransactionSet set = b.group.CreateTransactionSet("810");
        set.HeaderSegment().DataElementValue("329", std::to_string(100000000 + k));
        // The length runs through seven values, so the sets differ in size and the ends of the
        // buffers fall at changing places within them. The letter changes from set to set, so a
        // misplaced or repeated piece would not compare equal.
        set.SegmentAt("N1\\N1").DataElementValue(2, std::string(500 + k % 7, static_cast<char>('A' + k % 26)));
    }
    const std::string text = b.doc.ToX12();
    // Guards the test itself: with less than 2 MiB it might no longer need several buffers. The
    // names alone are about 2,012,000 bytes, and the segments around them carry the text past
    // 2,097,152.
    ASSERT_GT(text.size(), 2u << 20);
    b.doc.SaveAs(target_.string());
    EXPECT_EQ(ReadFile(target_), text);
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"810OUTPUT.x12"});
}

TEST_F(DocumentSave, AFolderAsTargetIsRefused)
{
    Built b = BuildEnvelope();
    // The folder is empty, so nothing in it would stand in the way of its replacement. It still
    // has to be a folder after the refusal.
    fs::create_directory(target_);
    ExpectRefused(b, target_.string(), "it is a folder");
    EXPECT_TRUE(fs::is_directory(target_));
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"810OUTPUT.x12"});
}

TEST_F(DocumentSave, AMissingFolderIsRefused)
{
    Built b = BuildEnvelope();
    // The parent folder is not created by the save, so a mistyped path is reported with the
    // system's own reason.
    ExpectRefused(b, (folder_ / "missing" / "810OUTPUT.x12").string(), "No such file or directory");
}

using kestrane::testing::AsOrdinaryUser;

// While it lives, a write past `bytes` fails with EFBIG the way a full disk
// refuses one, and the signal the limit raises is ignored; both are put back
// however the scope ends.
class FileSizeLimit {
public:
    // Check Set() after construction. When the limits cannot be read, nothing is changed and the
    // destructor has nothing to undo.
    explicit FileSizeLimit(rlim_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0)
            return;
        // Ignored before the limit is lowered, because the default action of SIGXFSZ ends the
        // process, and the write would never return its error.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved_;
        // Only the soft limit is lowered. The hard one stays, so a process without privileges can
        // raise the soft one again at the end.
        small.rlim_cur = bytes;
        set_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        // SIG_ERR here means that the constructor stopped before it changed anything. Otherwise
        // the limit is put back first and the signal second, so that no write can meet the small
        // limit with the old handling.
        if (previous_ == SIG_ERR)
            return;
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    // A copy would put the limit and the handler back a second time, at the end of the wrong
    // scope.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Set() const { return set_; }

private:
    struct rlimit saved_ { };
    void (*previous_)(int) = SIG_ERR;
    bool set_ = false;
};

// A folder that takes no new file: readable and searchable by everyone.
void MakeUnwritable(const fs::path& folder)
{
    // Mode bits do not hold back root, so the tests make their attempts within an AsOrdinaryUser
    // scope. Without it, a run as root would save where a refusal is expected.
    fs::permissions(folder, static_cast<fs::perms>(0555));
}

TEST_F(DocumentSave, AnUnwritableFolderKeepsTheOldFile)
{
    Built b = BuildEnvelope();
    // Written before the folder is closed. The file is not what stops the save: replacing it needs
    // a new entry in the folder, and that is what the folder refuses.
    WriteFile(target_, "old");
    MakeUnwritable(folder_);
    {
        AsOrdinaryUser user;
        ExpectRefused(b, target_.string(), "Permission denied");
        // The same obstacle through the other call: SaveAs throws with the reason, while TrySaveAs
        // gives false, so a caller can go on to TrySaveInPlace.
        EXPECT_FALSE(b.doc.TrySaveAs(target_.string())) << "declined, not thrown";
    }
    EXPECT_EQ(ReadFile(target_), "old");
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"810OUTPUT.x12"});
}

// A file an administrator prepared in a folder that takes no new file is
// rewritten where it stands: same file, same owner and permissions.
TEST_F(DocumentSave, InPlaceRewritesAPreparedFile)
{
    const struct {
        const char* name;
        // Its length matters: an old file longer than the invoice must be cut at the new end, or
        // its tail would follow IEA, and a shorter one has to grow.
        std::string old;
        bool throughLink;
    } cases[] = {
        {"an old file longer than the new", std::string(20000, 'o'), false},
        {"an old file shorter than the new", "old", false},
        {"an empty old file", "", false},
        {"through a link into another folder", "old", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left the folder without write permission, so that has to come back
        // before the folder can be emptied.
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "outbound");
        const fs::path prepared = c.throughLink ? folder_ / "outbound" / "invoice.x12" : target_;
        WriteFile(prepared, c.old);
        // Writable for everyone, so the ordinary user may open the file although the folder takes
        // no new one. This is the situation an in-place save is for.
        fs::permissions(prepared, static_cast<fs::perms>(0666));
        if (c.throughLink)
            fs::create_symlink(prepared, target_);
        MakeUnwritable(folder_ / "outbound");
        MakeUnwritable(folder_);
        // Taken after the permissions are set and before the save, so any difference found later
        // comes from the save.
        struct stat before { };
        ASSERT_EQ(::stat(prepared.c_str(), &before), 0);
        Built b = BuildEnvelope();
        {
            AsOrdinaryUser user;
            // Shows first that replacing the file is not possible here. The write that follows can
            // then only have come from the in-place save.
            EXPECT_FALSE(b.doc.TrySaveAs(target_.string()));
            EXPECT_TRUE(b.doc.TrySaveInPlace(target_.string()));
        }
        struct stat after { };
        ASSERT_EQ(::stat(prepared.c_str(), &after), 0);
        EXPECT_EQ(ReadFile(prepared), b.doc.ToX12());
        // A save by rename would give the name a new inode. The same number means the old file
        // itself was rewritten, which is also how it keeps its owner and mode.
        EXPECT_EQ(after.st_ino, before.st_ino) << "the same file";
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_mode & 07777, 0666u);
        EXPECT_EQ(fs::is_symlink(target_), c.throughLink);
    }
}

// From here on the kernel answers fallocate with EOPNOTSUPP, as ext2 and
// ext3 volumes, NFSv3 shares and many FUSE file systems do; the C library then
// reserves the room itself. False when the system takes no such filter.
bool WithoutFallocate()
{
    // A filter run by the kernel at each system call. It loads the architecture and allows the
    // call unless it is x86-64, since call numbers mean something else elsewhere. Then it loads
    // the number: fallocate falls through to the return with EOPNOTSUPP, and any other call skips
    // that line and is allowed. The last two arguments of a jump are the instructions to skip on a
    // match and on none.
    struct sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fallocate, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog filter = {static_cast<unsigned short>(std::size(program)), program};
    // The first call gives up gaining privileges, without which the kernel takes a filter only
    // from a privileged process. An installed filter cannot be removed again, so this belongs in a
    // child process and not in the test program itself.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Runs save in a child process on whose volumes fallocate is not supported;
// gives what it printed of a refusal, "" when it saved, or nullopt when this
// system cannot set that up.
std::optional<std::string> SavedWithoutFallocate(const std::function<void()>& save)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    // The filter would stay for the rest of the process, so the save runs in a copy of it. Only an
    // exit code and the text in the pipe come back: 0 for saved, 1 for refused, 3 when the filter
    // was not accepted.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (!WithoutFallocate())
            ::_exit(3);
        // Both ways out use _exit, which skips the exit handlers and the buffered output that the
        // child copied from its parent. A plain exit would run and print them a second time.
        try {
            save();
            ::_exit(0);
        } catch (const EdiError& e) {
            const std::string message = e.what();
            (void)!::write(pipeFds[1], message.data(), message.size());
            ::_exit(1);
        }
    }
    ::close(pipeFds[1]);
    std::string said;
    char buffer[512];
    // Ends when the last write end of the pipe is closed, which is why the parent has closed its
    // own. Reading comes before waiting, so that a child with a long message is not stuck on a
    // full pipe while the parent waits for it.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    // A failed fork arrives here as well: with no child to hold the pipe open, the reading above
    // ends at once. A child ended by a signal also counts as no result.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 3)
        return std::nullopt;
    // An empty string means saved, so a refusal that came without any text is turned into
    // "refused" to keep the two apart.
    return WEXITSTATUS(status) == 0 ? std::string() : said.empty() ? std::string("refused") : said;
}

// A prepared file on a volume without fallocate: the room is still reserved
// and the file rewritten, never refused for a reason the clerk cannot act on;
// without room the file is left as it was, as the message says.
TEST_F(DocumentSave, InPlaceOnAVolumeWithoutFallocate)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "the fallocate filter is written for x86-64";
#endif
    Built b = BuildEnvelope();
    const std::string bytes = b.doc.ToX12();
    // Three bytes make the file grow, so room has to be reserved. An old file with 20000 bytes
    // more than the invoice has the room already and must be cut to the new length.
    for (const std::size_t oldSize : {std::size_t{3}, bytes.size() + 20000}) {
        SCOPED_TRACE("an old file of " + std::to_string(oldSize) + " bytes");
        WriteFile(target_, std::string(oldSize, 'o'));
        const auto refusal = SavedWithoutFallocate([&] { EXPECT_TRUE(b.doc.TrySaveInPlace(target_.string())); });
        if (!refusal)
            GTEST_SKIP() << "this system takes no seccomp filter, which the case needs to refuse fallocate";
        EXPECT_EQ(*refusal, "");
        // Compared inside EXPECT_TRUE, so that a failure prints this one sentence and not both
        // contents.
        EXPECT_TRUE(ReadFile(target_) == bytes) << "the file holds something else than the invoice";
    }

    // A file size limit, as a full disk, stops the reservation after its first block.
    for (int n = 1; n <= 200; ++n)
        b.set.SegmentAt("N1(" + std::to_string(n) + ")\\N1")
            .DataElementValue(2, "A NAME LONG ENOUGH TO MATTER, AND LONGER STILL, TO FILL THREE BLOCKS");
    // Guards the limit set below: the text has to need more than three blocks of 4096 bytes, or
    // the reservation might end before it meets the limit.
    ASSERT_GT(b.doc.ToX12().size(), std::size_t{3 * 4096});
    WriteFile(target_, "old");
    const auto refusal = SavedWithoutFallocate([&] {
        // Signal and limit are changed in the child only and end with it, so nothing is put back
        // here, unlike with FileSizeLimit.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small { };
        ::getrlimit(RLIMIT_FSIZE, &small);
        // Between one block and two: 4096 bytes fit and 8192 do not. The reservation has then
        // already made the three-byte file longer when it fails, and this growth must be undone
        // for the file to be unchanged.
        small.rlim_cur = 6000;
        ::setrlimit(RLIMIT_FSIZE, &small);
        b.doc.TrySaveInPlace(target_.string());
    });
    if (!refusal)
        GTEST_SKIP() << "this system takes no seccomp filter, which the case needs to refuse fallocate";
    EXPECT_NE(refusal->find("the file is unchanged"), std::string::npos) << *refusal;
    EXPECT_TRUE(ReadFile(target_) == "old") << "the file has " << fs::file_size(target_) << " bytes, not the old 3";
}

TEST_F(DocumentSave, InPlaceDeclinesWhatItCannotOpenAndKeepsTheFileWhenThereIsNoRoom)
{
    Built b = BuildEnvelope();
    MakeUnwritable(folder_);
    {
        AsOrdinaryUser user;
        // An in-place save needs a file to rewrite. It creates none and gives false.
        EXPECT_FALSE(b.doc.TrySaveInPlace(target_.string())) << "no file there";
    }
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    WriteFile(target_, "old");
    // Now the file is there but may only be read. That is declined in the same way, with false and
    // without a message.
    fs::permissions(target_, static_cast<fs::perms>(0444));
    MakeUnwritable(folder_);
    {
        AsOrdinaryUser user;
        EXPECT_FALSE(b.doc.TrySaveInPlace(target_.string())) << "a file that cannot be written";
    }
    EXPECT_EQ(ReadFile(target_), "old");

    // A file size limit refuses the reservation the way a full disk does.
    fs::permissions(target_, static_cast<fs::perms>(0666));
    {
        FileSizeLimit limit(16);
        ASSERT_TRUE(limit.Set());
        try {
            // This time the file can be opened, so the lack of room is a failure and not a reason
            // to decline: it throws. The limit of 16 bytes is more than the old file and far less
            // than the invoice.
            b.doc.TrySaveInPlace(target_.string());
            ADD_FAILURE() << "not refused";
        } catch (const EdiError& e) {
            EXPECT_NE(std::string(e.what()).find("the file is unchanged"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(ReadFile(target_), "old");
}

TEST_F(DocumentSave, AWriteThatFailsHalfwayKeepsTheOldFileAndLeavesNoTemporary)
{
    Built b = BuildEnvelope();
    for (int n = 1; n <= 200; ++n)
        b.set.SegmentAt("N1(" + std::to_string(n) + ")\\N1").DataElementValue(2, "A NAME LONG ENOUGH TO MATTER");
    WriteFile(target_, "old");
    // A file size limit fails the write the way a full disk does.
    {
        // The names alone take more than 5000 bytes, so the limit is reached in the middle of the
        // text and not at its end.
        FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.Set());
        ExpectRefused(b, target_.string(), "File too large");
    }
    EXPECT_EQ(ReadFile(target_), "old");
    // The half-written bytes had gone to another file than the target, and that file has to be
    // gone as well.
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"810OUTPUT.x12"});
}

// A large save writes its buffers from a second thread while the text is
// made: a failure of either, after megabytes went out, ends it the same way.
TEST_F(DocumentSave, AFailureAfterTheFirstMegabytesKeepsTheOldFileAndLeavesNoTemporary)
{
    // Eight thousand names of 500 bytes make more than 4,000,000 bytes, so both failures below
    // come after a good part has been made.
    auto large = [] {
        Built b = BuildEnvelope();
        for (int k = 0; k < 8000; ++k) {
            EdiTransactionSet set = b.group.CreateTransactionSet("810");
            set.HeaderSegment().DataElementValue("329", std::to_string(100000000 + k));
            set.SegmentAt("N1\\N1").DataElementValue(2, std::string(500, static_cast<char>('A' + k % 26)));
        }
        return b;
    };
    {
        SCOPED_TRACE("the text cannot be made at its end");
        Built b = large();
        // The faulty set is the last one created, so it is reached after the eight thousand good
        // ones. Its loop N1(2) has an N3 and no N1, which is not noticed before the text is made.
        EdiTransactionSet last = b.group.CreateTransactionSet("810");
        last.HeaderSegment().DataElementValue("329", "999999999");
        last.SegmentAt("N1(2)\\N3").DataElementValue(1, "NO NAME BEFORE");
        WriteFile(target_, "old");
        ExpectRefused(b, target_.string(), "loop N1(2) has no N1 segment");
        EXPECT_EQ(ReadFile(target_), "old");
        EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"810OUTPUT.x12"});
    }
    {
        SCOPED_TRACE("the disk takes the first megabytes only");
        Built b = large();
        WriteFile(target_, "old");
        {
            // Lies above 2 MiB and well below the size of the text, so the first megabytes are
            // taken and a later write is the one that fails.
            FileSizeLimit limit(2500000);
            ASSERT_TRUE(limit.Set());
            ExpectRefused(b, target_.string(), "File too large");
        }
        EXPECT_EQ(ReadFile(target_), "old");
        EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"810OUTPUT.x12"});
    }
}

TEST_F(DocumentSave, AnInterchangeThatCannotBeWrittenKeepsTheOldFile)
{
    Built b = BuildEnvelope();
    // Twenty characters where the header holds fifteen. The put accepts them, and the save finds
    // the fault in the first segment it makes.
    b.interchange.HeaderSegment().DataElementValue(8, "RECEIVER-ID-TOO-LONG");
    WriteFile(target_, "old");
    ExpectRefused(b, target_.string(), "ISA08");
    EXPECT_EQ(ReadFile(target_), "old");
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"810OUTPUT.x12"});
}

mode_t Mode(const fs::path& path)
{
    struct stat st { };
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // stat follows links, so the mode is that of the file at their end. The mask drops the file
    // type and keeps the setuid, setgid and sticky bits, so one that was wrongly kept would show.
    return st.st_mode & 07777;
}

mode_t DefaultMode()
{
    // The mask can only be read by setting another, so it is set to 0 for a moment and put back.
    // With a mask of 022 the result is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Saving through symbolic links: the link stays and its target gets the new
// invoice, in place of the target, with the target's mode less the setuid,
// setgid and sticky bits; what is no regular file is refused.
TEST_F(DocumentSave, ALinkKeepsItsPlaceAndItsTargetGetsTheInvoice)
{
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& folder)> arrange; // where the invoice should land
        const char* refused;                                     // part of the message, or null when saved
        mode_t mode; // the landed file's mode; 0 for the default under the umask
    };
    // Makes the old file and returns its path, so that a case can give it back as the place where
    // the invoice should land. The links are made before it, which is allowed, as a link may point
    // to what does not exist yet.
    const auto file = [](const fs::path& path, mode_t mode) {
        WriteFile(path, "old");
        fs::permissions(path, static_cast<fs::perms>(mode));
        return path;
    };
    const Case cases[] = {
        {"a link to a file in another folder",
         [&](const fs::path& f) {
             fs::create_symlink(f / "outbound" / "invoice.x12", f / "810OUTPUT.x12");
             return file(f / "outbound" / "invoice.x12", 0640);
         },
         nullptr, 0640},
        {"a relative link",
         [&](const fs::path& f) {
             fs::create_symlink("outbound/invoice.x12", f / "810OUTPUT.x12");
             return file(f / "outbound" / "invoice.x12", 0600);
         },
         nullptr, 0600},
        {"a chain of relative links, each read from its own folder",
         [&](const fs::path& f) {
             fs::create_symlink("outbound/hop", f / "810OUTPUT.x12");
             // This link lies in outbound and starts from there: up to the folder and back into
             // outbound. Read from the folder of the first link, it would lead outside the test
             // folder.
             fs::create_symlink("../outbound/invoice.x12", f / "outbound" / "hop");
             return file(f / "outbound" / "invoice.x12", 0644);
         },
         nullptr, 0644},
        {"a dangling link creates its target",
         [](const fs::path& f) {
             // The target does not exist, so there is no mode to take over. The 0 in this case
             // stands for the default under the umask.
             fs::create_symlink("outbound/new.x12", f / "810OUTPUT.x12");
             return f / "outbound" / "new.x12";
         },
         nullptr, 0},
        {"a link to a setuid file",
         [&](const fs::path& f) {
             fs::create_symlink(f / "outbound" / "tool", f / "810OUTPUT.x12");
             return file(f / "outbound" / "tool", 04755);
         },
         nullptr, 0755},
        {"a file with setgid and sticky bits", [&](const fs::path& f) { return file(f / "810OUTPUT.x12", 03775); },
         nullptr, 0775},
        {"a link loop",
         [](const fs::path& f) {
             fs::create_symlink("loop", f / "810OUTPUT.x12");
             fs::create_symlink("810OUTPUT.x12", f / "loop");
             return fs::path();
         },
         "leads round in a loop", 0},
        {"a link to a folder",
         [](const fs::path& f) {
             fs::create_symlink(f / "outbound", f / "810OUTPUT.x12");
             return fs::path();
         },
         "/outbound\", which is a folder, not a regular file", 0},
        {"a link to /dev/null",
         [](const fs::path& f) {
             fs::create_symlink("/dev/null", f / "810OUTPUT.x12");
             return fs::path();
         },
         "it is a link to \"/dev/null\", which is a character device, not a regular file", 0},
        {"a named pipe",
         [](const fs::path& f) {
             // The pipe has no reader, and a plain open for writing would wait for one, so a save
             // that did not look at the kind of file first would hang here.
             EXPECT_EQ(::mkfifo((f / "810OUTPUT.x12").c_str(), 0600), 0);
             return fs::path();
         },
         "it is a named pipe, not a regular file", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "outbound");
        const fs::path landed = c.arrange(folder_);
        // An empty path stands for no link. The comparison after the save thus finds a link that
        // was replaced or now points elsewhere, and also a plain target that was turned into a
        // link.
        const auto linkBefore = fs::is_symlink(target_) ? fs::read_symlink(target_) : fs::path();
        Built b = BuildEnvelope();

        if (c.refused) {
            ExpectRefused(b, target_.string(), c.refused);
        } else {
            ASSERT_NO_THROW(b.doc.SaveAs(target_.string()));
            EXPECT_EQ(ReadFile(landed), b.doc.ToX12());
            EXPECT_EQ(Mode(landed), c.mode ? c.mode : DefaultMode());
        }
        EXPECT_EQ(fs::is_symlink(target_) ? fs::read_symlink(target_) : fs::path(), linkBefore)
            << "the link is kept as it was";
        // Looked for in both folders, as a temporary file may be made beside the link or beside
        // the file it leads to.
        for (const fs::path& f : {folder_, folder_ / "outbound"})
            for (const std::string& name : FolderEntries(f))
                EXPECT_EQ(name.find(".tmp"), std::string::npos) << "temporary file " << name << " left";
    }
}

// The rename over the target is what makes the save atomic; a hard link to
// the old file keeps the old invoice, as every atomic save leaves it.
TEST_F(DocumentSave, AHardLinkIsSplit)
{
    Built b = BuildEnvelope();
    WriteFile(target_, "old");
    // Two names for one file. A rewrite in place would change what both show, while a rename gives
    // only the target's name the new file.
    fs::create_hard_link(target_, folder_ / "other-name.x12");
    b.doc.SaveAs(target_.string());
    EXPECT_EQ(ReadFile(target_), b.doc.ToX12());
    EXPECT_EQ(ReadFile(folder_ / "other-name.x12"), "old");
}

// The six handles of a generation, released in every order: each release
// leaves the others usable, the document's first included.
TEST(DocumentHandles, CanBeReleasedInAnyOrder)
{
    // Read once outside the loop: there are 720 orders, and every document can use the same
    // guideline.
    const auto guideline = edi::ReadGuideline(kGuideline);
    // Has to start in ascending order, because next_permutation goes on from there and ends after
    // the last arrangement. Any other start would leave orders out.
    std::array<int, 6> order{0, 1, 2, 3, 4, 5};
    do {
        // Held in optionals so that reset can end each handle at the moment the order asks for,
        // and not in the fixed order of the scope's end.
        std::optional<EdiDocument> doc(std::in_place);
        std::optional<edi::EdiStandard> standard = doc->UseStandard(guideline);
        std::optional<EdiInterchange> interchange = doc->CreateInterchange("X", "004010");
        std::optional<EdiGroup> group = interchange->CreateGroup("004010");
        std::optional<EdiTransactionSet> set = group->CreateTransactionSet("810");
        std::optional<EdiSegment> segment = set->SegmentAt("N1(2)\\N1");
        segment->DataElementValue(2, "BUYSNACKS");
        for (int k : order) {
            switch (k) {
            case 0:
                doc.reset();
                break;
            case 1:
                standard.reset();
                break;
            case 2:
                interchange.reset();
                break;
            case 3:
                group.reset();
                break;
            case 4:
                set.reset();
                break;
            case 5:
                segment.reset();
                break;
            }
            // After each release every handle still held is used, so a part of the tree freed too
            // early shows at the step that freed it. Once all six are gone nothing is left to
            // check.
            if (standard) {
                EXPECT_NE(standard->Model().FindSet("810"), nullptr);
            }
            if (interchange) {
                EXPECT_EQ(interchange->HeaderSegment().DataElementValue(12), "00401");
            }
            if (group) {
                EXPECT_EQ(group->HeaderSegment().DataElementValue(8), "004010");
            }
            if (set) {
                EXPECT_EQ(set->SegmentAt("N1(2)\\N1").DataElementValue(2), "BUYSNACKS");
            }
            if (segment) {
                // Writes as well as reads, since putting a value may need storage and delimiters
                // that belong to the document, whose own handle may be gone by now.
                segment->DataElementValue(4, "1223334444");
                EXPECT_EQ(segment->DataElementValue(2), "BUYSNACKS");
            }
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(DocumentHandles, AnEarlierSetStaysUsableAfterLaterOnesAndTheDocumentAreGone)
{
    EdiTransactionSet first;
    EdiSegment big;
    std::string text;
    {
        Built b = BuildEnvelope();
        // Copied out of the scope. After its end this handle and the one to BIG are the only ones
        // left, since the document, the interchange and the group go with b.
        first = b.set;
        // Fifty more sets make the group grow while the first set's handle is held, and this must
        // not make the handle point elsewhere.
        for (int i = 0; i < 50; ++i)
            b.group.CreateTransactionSet("810").SegmentAt("BIG").DataElementValue(1, std::to_string(i));
        big = first.SegmentAt("BIG");
        text = b.doc.ToX12();
    }
    big.DataElementValue(2, "00001");
    EXPECT_EQ(first.SegmentAt("BIG").DataElementValue(2), "00001");
    // The text was taken while the document still existed. The last of the fifty sets put 49, so
    // this shows that the later sets were really there.
    EXPECT_NE(text.find("BIG*49~"), std::string::npos);
}

} // namespace
