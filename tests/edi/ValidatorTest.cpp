// Tests of the interchange check: envelope, placement, elements, partner rules and totals.
#include "edi/Validator.h"
#include "cli/FindingOutput.h"
#include "edi/CompiledRules.h"
#include "edi/EdiError.h"
#include "edi/ElementCheck.h"
#include "edi/Guideline.h"
#include "edi/X12Reader.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <latch>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using edi::Finding;
using edi::Severity;

using kestrane::testing::ReadText;

// The paths are built by joining a macro with the literal after it, so KESTRANE_SOURCE_DIR and
// KESTRANE_SHARED_DIR have to be string literals given by the build. The first three files come
// from the source tree and are read without a check that they exist. The industry guideline lives
// under the shared folder and may be absent, so both places that use it test for it first.
const std::string kDefaultFile = KESTRANE_SOURCE_DIR "/tests/data/default-810.x12";
const std::string kOwnGuideline = KESTRANE_SOURCE_DIR "/data/810_X12-4010.sef";
const std::string kPartnerGuideline = KESTRANE_SOURCE_DIR "/tests/data/partner-810.sef";
const std::string kIndustryGuideline = KESTRANE_SHARED_DIR "/guidelines/eidx-810-4010.sef";

// The text is read on the first call and kept for the whole run, so tests can hold references to
// it or cut pieces from it. Tests edit copies, because a change here would shift the expected
// places in nearly every other test.
const std::string& DefaultFile()
{
    static const std::string text = ReadText(kDefaultFile);
    return text;
}

// The parsed guideline is held in a function static, so the reference stays valid until the
// program ends and the parse happens once. Tests that need a changed guideline copy this one or
// parse an edited text of its file; the shared object is const.
const edi::Guideline& Own()
{
    static const auto g = edi::ReadGuideline(kOwnGuideline);
    return *g;
}

const edi::Guideline& Partner()
{
    static const auto g = edi::ReadGuideline(kPartnerGuideline);
    return *g;
}

// Call this only after checking that kIndustryGuideline exists. The read happens on the first
// call, so a test that skips or leaves the guideline out before that point runs without the file.
const edi::Guideline& Industry()
{
    static const auto g = edi::ReadGuideline(kIndustryGuideline);
    return *g;
}

using Edits = std::vector<std::pair<std::string, std::string>>;

// text with the first occurrence of each `from` replaced; each must be there.
std::string Edited(std::string text, const Edits& edits)
{
    // Edits run in order, each on the result of the one before. A later edit can therefore build
    // on an earlier one: "SE*32*" may become "SE*31*" and then "SE*32*" again. Both sets of the
    // default file hold much the same segments, so an edit normally lands in the first set, unless
    // its text names something that stands only in the second set or the envelope.
    for (const auto& [from, to] : edits) {
        const auto at = text.find(from);
        // A fixture text that is not found fails the test but does not stop it, since an ASSERT
        // cannot be used in a function that returns a value. The check below is what keeps replace
        // from being called with npos, which would throw and hide the message.
        EXPECT_NE(at, std::string::npos) << "fixture text not found: " << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
    }
    return text;
}

std::string Describe(const std::vector<Finding>& findings)
{
    // The findings become one indented line each. An empty list becomes a visible "(none)", so
    // comparing Describe(findings) with Describe({}) prints the unexpected findings themselves
    // when a test fails, not just a count.
    std::string s;
    for (const Finding& f : findings)
        s += "  " + kestrane::check::FormatFinding(f, "file") + "\n";
    return s.empty() ? "  (none)\n" : s;
}

// One kind of finding: the default file with a few edits, and the single
// finding it must give.
struct FindingCase {
    // The name is used for the trace of a failing case and is not compared with the finding.
    const char* name;
    edi::FindingKind kind;
    // An edit that adds or removes a segment inside a set needs a second edit for SE01. Without it
    // the count check reports a second finding, and ExpectOnly accepts exactly one.
    Edits edits;
    Severity severity;
    // Lines and columns count from 1, and the column is that of the element's first character. In
    // "SE*31*000000001" the count starts in column 4, after "SE*", and the control number in
    // column 7.
    int line;
    int column;
    // This is ST02 of the set the finding lies in. It is empty for findings in the envelope: ISA,
    // GS, GE, IEA and segments outside a set.
    const char* controlNumber;
    // Loops come before the segment, joined by a backslash. A loop's occurrence is written from
    // the second one on, so "N1\N4" is in the first N1 loop and "N1(2)\N4" in the second. An empty
    // segment has an empty path.
    const char* path;
    // The element is the segment id with a two-digit position, and a component adds its own
    // number, as in "QTY03-02". It is empty when the finding concerns the segment as a whole.
    const char* element;
    const char* message;
};

void ExpectOnly(const std::vector<Finding>& findings, const FindingCase& c)
{
    // The size is asserted because front() on an empty vector is undefined. The ASSERT returns
    // from this helper alone, so a caller's loop goes on with its next case.
    ASSERT_EQ(findings.size(), 1u) << Describe(findings);
    const Finding& f = findings.front();
    EXPECT_EQ(f.message, c.message);
    // Kinds are compared through their ids so that a failure prints a readable rule name and not
    // the number behind the enum.
    EXPECT_EQ(edi::RuleId(f.kind), edi::RuleId(c.kind));
    EXPECT_EQ(f.severity, c.severity);
    EXPECT_EQ(f.line, c.line);
    EXPECT_EQ(f.column, c.column);
    EXPECT_EQ(f.controlNumber, c.controlNumber);
    EXPECT_EQ(f.path.Text(), c.path);
    EXPECT_EQ(f.element, c.element);
}

const Severity E = Severity::Error;

// The default file's lines: 1 ISA, 2 GS, 3 ST, 4 BIG, 5-13 the N1 loops,
// 14 ITD, 15 FOB, 16-29 seven IT1 loops of IT1 and PID, 30 TDS, 31 CAD,
// 32 ISS, 33 CTT, 34 SE, 35-66 the second set, 67 GE, 68 IEA.
TEST(ValidatorTest, DefaultFileIsCleanAgainstOwnGuideline)
{
    // Comparing the two descriptions puts any finding's full text into the failure message. Many
    // later tests rest on this one: they change one thing in the default file and expect nothing
    // beyond what that change brings.
    EXPECT_EQ(Describe(edi::ValidateText(DefaultFile(), Own())), Describe({}));
}

// Codes of the right type and length that the standard's lists do not have:
// each is found at its place. The second set stays as it was.
TEST(ValidatorTest, CodesOutsideTheStandardListsAgainstOwnGuideline)
{
    // Four segments are added to the first set (REF, DTM, TXI and SAC), so SE01 goes from 32 to
    // 36. TDS01 keeps the sum of the lines although the new SAC and TXI carry amounts of 500 cents
    // and 1.25; a total of the lines alone is accepted, so no totals warning joins the list.
    const std::string text
        = Edited(DefaultFile(), {{"BIG*19971211*00001**A99999-01~\r\n",
                                  "BIG*20240115*INV1001*20240110*PO5555***QQ*Q9~\r\nREF*QQQ*VENDOR123~\r\n"},
                                 {"FOB*PP~\r\n", "DTM*QQQ*20240115~\r\nFOB*PP~\r\n"},
                                 {"TDS*255438~\r\n", "TDS*255438~\r\nTXI*Q9*1.25*5~\r\n"},
                                 {"ISS*207*CA~\r\n", "SAC*Z*Q999***500~\r\nISS*207*CA~\r\n"},
                                 {"SE*32*000000001", "SE*36*000000001"}});
    const struct {
        int line;
        int column;
        const char* path;
        const char* element;
        const char* code;
    } expected[] = {
        {4, 40, "BIG", "BIG07", "QQ"},        {4, 43, "BIG", "BIG08", "Q9"}, {5, 5, "REF", "REF01", "QQQ"},
        {16, 5, "DTM", "DTM01", "QQQ"},       {33, 5, "TXI", "TXI01", "Q9"}, {35, 5, "SAC\\SAC", "SAC01", "Z"},
        {35, 7, "SAC\\SAC", "SAC02", "Q999"},
    };
    const auto findings = edi::ValidateText(text, Own());
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(findings.size(), std::size(expected)) << Describe(findings);
    for (std::size_t i = 0; i < findings.size(); ++i) {
        SCOPED_TRACE(expected[i].element);
        const Finding& f = findings[i];
        EXPECT_EQ(f.line, expected[i].line);
        EXPECT_EQ(f.column, expected[i].column);
        EXPECT_EQ(f.controlNumber, "000000001");
        EXPECT_EQ(f.path.Text(), expected[i].path);
        EXPECT_EQ(f.element, expected[i].element);
        // The code is searched for with its quotes, so that "Q9" is not taken as found in a
        // message that quotes "Q999". The rest of the wording is left to other tests.
        EXPECT_NE(f.message.find(std::string("\"").append(expected[i].code).append("\"")), std::string::npos)
            << f.message;
    }
}

TEST(ValidatorTest, EachKindOfFindingAgainstOwnGuideline)
{
    // Each row must give a single finding, so its edits also repair what the change would upset
    // elsewhere. A segment added inside the set raises SE01, while NTE placed after SE leaves it
    // alone, and an empty segment does not count towards it at all. A missing trailer is reported
    // at the segment that follows, or, when the file ends there, at the last segment's terminator:
    // with IEA gone that is column 12 of "GE*2*000001~".
    const FindingCase cases[] = {
        // Envelope.
        {"SE01 count",
         edi::FindingKind::CountMismatch,
         {{"SE*32*000000001", "SE*31*000000001"}},
         E,
         34,
         4,
         "000000001",
         "SE",
         "SE01",
         "SE01 says \"31\" but there are 32 segments; correct the count."},
        {"SE02 differs from ST02",
         edi::FindingKind::ControlNumberMismatch,
         {{"SE*32*000000001", "SE*32*000000009"}},
         E,
         34,
         7,
         "000000001",
         "SE",
         "SE02",
         "SE02 is \"000000009\" but ST02 is \"000000001\"; the two control numbers must match."},
        {"GE01 count",
         edi::FindingKind::CountMismatch,
         {{"GE*2*", "GE*3*"}},
         E,
         67,
         4,
         "",
         "GE",
         "GE01",
         "GE01 says \"3\" but there are 2 transaction sets; correct the count."},
        {"GE02 differs from GS06",
         edi::FindingKind::ControlNumberMismatch,
         {{"GE*2*000001", "GE*2*000002"}},
         E,
         67,
         6,
         "",
         "GE",
         "GE02",
         "GE02 is \"000002\" but GS06 is \"000001\"; the two control numbers must match."},
        {"IEA01 count",
         edi::FindingKind::CountMismatch,
         {{"IEA*1*", "IEA*2*"}},
         E,
         68,
         5,
         "",
         "IEA",
         "IEA01",
         "IEA01 says \"2\" but there is 1 functional group; correct the count."},
        {"IEA02 differs from ISA13",
         edi::FindingKind::ControlNumberMismatch,
         {{"IEA*1*000000020", "IEA*1*000000021"}},
         E,
         68,
         7,
         "",
         "IEA",
         "IEA02",
         "IEA02 is \"000000021\" but ISA13 is \"000000020\"; the two control numbers must match."},
        {"ISA width",
         edi::FindingKind::ElementTooShort,
         {{"SENDERISA      ", "SENDERISA"}},
         E,
         1,
         36,
         "",
         "ISA",
         "ISA06",
         "ISA06 is 9 characters long; it must be exactly 15."},
        {"GS08 version",
         edi::FindingKind::VersionMismatch,
         {{"*X*004010~", "*X*003040~"}},
         E,
         2,
         51,
         "",
         "GS",
         "GS08",
         "GS08 is \"003040\" but the guideline is for version 004010; check with the guideline that belongs to this "
         "file."},
        {"transaction set not in the guideline",
         edi::FindingKind::SetNotInGuideline,
         {{"ST*810*000000002", "ST*850*000000002"}},
         E,
         35,
         1,
         "000000002",
         "ST",
         "",
         "Transaction set \"850\" is not defined in this guideline, so its content is not checked."},
        {"SE missing",
         edi::FindingKind::TrailerMissing,
         {{"SE*32*000000001~\r\n", ""}},
         E,
         34,
         1,
         "000000001",
         "SE",
         "",
         "Transaction set 000000001 ends without an SE segment; add SE before ST."},
        {"GE missing",
         edi::FindingKind::TrailerMissing,
         {{"GE*2*000001~\r\n", ""}},
         E,
         67,
         1,
         "",
         "GE",
         "",
         "The functional group 000001 ends without a GE segment."},
        {"IEA missing",
         edi::FindingKind::TrailerMissing,
         {{"IEA*1*000000020~\r\n", ""}},
         E,
         67,
         12,
         "",
         "IEA",
         "",
         "The interchange 000000020 ends without an IEA segment."},
        {"segment outside a set",
         edi::FindingKind::SegmentOutsideSet,
         {{"SE*32*000000001~\r\n", "SE*32*000000001~\r\nNTE*X~\r\n"}},
         E,
         35,
         1,
         "",
         "NTE",
         "",
         "Segment \"NTE\" stands outside any transaction set; move it between ST and SE or remove it."},
        {"last segment not terminated",
         edi::FindingKind::SegmentNotTerminated,
         {{"IEA*1*000000020~\r\n", "IEA*1*000000020"}},
         E,
         68,
         16,
         "",
         "IEA",
         "",
         "Segment IEA is not closed by the segment terminator; the file may be cut short."},
        {"empty segment",
         edi::FindingKind::EmptySegment,
         {{"FOB*PP~", "FOB*PP~~"}},
         E,
         15,
         8,
         "000000001",
         "",
         "",
         "Empty segment; remove the extra segment terminator."},
        {"a segment without elements",
         edi::FindingKind::SegmentWithoutData,
         {{"N4*ATHENS*GA*30603~", "N4~"}},
         E,
         7,
         3,
         "000000001",
         "N1\\N4",
         "N401",
         "Segment N4 has no data, which X12 does not allow; fill in at least one of its elements or remove it."},
        {"a segment of empty elements",
         edi::FindingKind::SegmentWithoutData,
         {{"N4*TEMPLE*TX*76503~", "N4***~"}},
         E,
         10,
         4,
         "000000001",
         "N1(2)\\N4",
         "N401",
         "Segment N4 has no data, which X12 does not allow; fill in at least one of its elements or remove it."},
        {"a segment of empty elements, one of them mandatory",
         edi::FindingKind::SegmentWithoutData,
         {{"CTT*7~", "CTT*~"}},
         E,
         33,
         5,
         "000000001",
         "CTT",
         "CTT01",
         "Segment CTT has no data, which X12 does not allow; fill in CTT01."},
        // Placement.
        {"segment not in the set",
         edi::FindingKind::SegmentNotInSet,
         {{"FOB*PP~\r\n", "FOB*PP~\r\nZZZ*1~\r\n"}, {"SE*32*000000001", "SE*33*000000001"}},
         E,
         16,
         1,
         "000000001",
         "ZZZ",
         "",
         "Segment \"ZZZ\" is not part of transaction set 810 in this guideline."},
        {"segment out of place",
         edi::FindingKind::SegmentOutOfPlace,
         {{"TDS*255438~", "BIG*19971211*00001**A99999-01~\r\nTDS*255438~"}, {"SE*32*000000001", "SE*33*000000001"}},
         E,
         30,
         1,
         "000000001",
         "BIG",
         "",
         "Segment BIG is out of place here; the guideline puts it elsewhere in transaction set 810."},
        {"mandatory segment missing",
         edi::FindingKind::MandatorySegmentMissing,
         {{"BIG*19971211*00001**A99999-01~\r\n", ""}, {"SE*32*000000001", "SE*31*000000001"}},
         E,
         4,
         1,
         "000000001",
         "BIG",
         "",
         "Mandatory segment BIG is missing; add it before N1."},
        {"maximum use exceeded",
         edi::FindingKind::SegmentRepeatExceeded,
         {{"FOB*PP~", "FOB*PP~\r\nFOB*PP~"}, {"SE*32*000000001", "SE*33*000000001"}},
         E,
         16,
         1,
         "000000001",
         "FOB",
         "",
         "Segment FOB occurs more often than the 1 time the guideline allows here; remove the extra ones."},
        {"loop repeat exceeded",
         edi::FindingKind::LoopRepeatExceeded,
         {{"FOB*PP~\r\n", "FOB*PP~\r\nN9*IA*1~\r\nMSG*TEXT~\r\nN9*IA*2~\r\nMSG*TEXT~\r\n"},
          {"SE*32*000000001", "SE*36*000000001"}},
         E,
         18,
         1,
         "000000001",
         "N9(2)\\N9",
         "",
         "Loop N9 repeats more often than the 1 time the guideline allows; remove the extra ones."},
        // Elements.
        {"too many elements",
         edi::FindingKind::TooManyElements,
         {{"TDS*255438~", "TDS*255438*****1~"}},
         E,
         30,
         15,
         "000000001",
         "TDS",
         "",
         "Segment TDS has 6 elements; the guideline defines 4, so remove the extra ones."},
        {"mandatory element empty",
         edi::FindingKind::MandatoryElementMissing,
         {{"CTT*7~", "CTT**7~"}},
         E,
         33,
         5,
         "000000001",
         "CTT",
         "CTT01",
         "CTT01 is mandatory but empty; fill it in."},
        {"character outside the X12 set",
         edi::FindingKind::CharacterNotAllowed,
         {{"FOODSELLER", "FOODSELL\xC3\x89R"}},
         E,
         11,
         7,
         "000000001",
         "N1(3)\\N1",
         "N102",
         "N102 contains the byte 0xC3, which is outside the X12 character set; replace it."},
        {"control character",
         edi::FindingKind::CharacterNotAllowed,
         {{"FREEFORM", "FREE\tFORM"}},
         E,
         31,
         9,
         "000000001",
         "CAD",
         "CAD05",
         "CAD05 contains a tab (0x09), which is outside the X12 character set; replace it."},
        {"composite separator in a value",
         edi::FindingKind::CompositeSeparatorInValue,
         {{"FREEFORM", "FREE>FORM"}},
         E,
         31,
         9,
         "000000001",
         "CAD",
         "CAD05",
         "CAD05 contains the composite separator \">\", which a value cannot hold; remove it."},
        {"code not in the list",
         edi::FindingKind::CodeNotInList,
         {{"FOB*PP", "FOB*QQ"}},
         E,
         15,
         5,
         "000000001",
         "FOB",
         "FOB01",
         "FOB01 holds the code \"QQ\", which is not in the guideline's code list for element 146."},
        {"N0 not a whole number",
         edi::FindingKind::NotWholeNumber,
         {{"CTT*7~", "CTT*7.5~"}},
         E,
         33,
         5,
         "000000001",
         "CTT",
         "CTT01",
         "CTT01 must be a whole number (digits only), but it holds \"7.5\"."},
        {"N2 not a whole number",
         edi::FindingKind::NotWholeNumber,
         {{"TDS*255438", "TDS*2554.38"}},
         E,
         30,
         5,
         "000000001",
         "TDS",
         "TDS01",
         "TDS01 must be a whole number with 2 implied decimal places (digits only), but it holds \"2554.38\"."},
        {"R not a number",
         edi::FindingKind::NotDecimalNumber,
         {{"IT1**85*", "IT1** *"}},
         E,
         26,
         6,
         "000000001",
         "IT1(6)\\IT1",
         "IT102",
         "IT102 must be a decimal number, but it holds \" \"."},
        {"DT not a date",
         edi::FindingKind::InvalidDate,
         {{"BIG*19971211", "BIG*19971232"}},
         E,
         4,
         5,
         "000000001",
         "BIG",
         "BIG01",
         "BIG01 must be a date written CCYYMMDD, but it holds \"19971232\"."},
        {"TM not a time",
         edi::FindingKind::InvalidTime,
         {{"*19960807*1548*", "*19960807*2460*"}},
         E,
         2,
         37,
         "",
         "GS",
         "GS05",
         "GS05 must be a time written HHMM (or HHMMSS), but it holds \"2460\"."},
        {"longer than the maximum",
         edi::FindingKind::ElementTooLong,
         {{"BUYSNACKS PORT", std::string(61, 'N')}},
         E,
         5,
         7,
         "000000001",
         "N1\\N1",
         "N102",
         "N102 is 61 characters long; the guideline allows at most 60."},
        {"shorter than the minimum",
         edi::FindingKind::ElementTooShort,
         {{"*9*1223334444~", "*9*1~"}},
         E,
         8,
         19,
         "000000001",
         "N1(2)\\N1",
         "N104",
         "N104 is 1 character long; the guideline requires at least 2."},
        {"not the exact length",
         edi::FindingKind::ElementTooLong,
         {{"N4*ATHENS*GA*", "N4*ATHENS*GAX*"}},
         E,
         7,
         11,
         "000000001",
         "N1\\N4",
         "N402",
         "N402 is 3 characters long; it must be exactly 2."},
        {"syntax rule P",
         edi::FindingKind::SyntaxPaired,
         {{"N1*ST*BUYSNACKS PORT*9*1223334445", "N1*ST*BUYSNACKS PORT*9"}},
         E,
         5,
         23,
         "000000001",
         "N1\\N1",
         "N104",
         "N103 and N104 go together: fill all of them or none (syntax rule P0304)."},
        {"syntax rule R",
         edi::FindingKind::SyntaxRequired,
         {{"N1*ST*BUYSNACKS PORT*9*1223334445", "N1*ST"}},
         E,
         5,
         6,
         "000000001",
         "N1\\N1",
         "N102",
         "At least one of N102 and N103 must be filled (syntax rule R0203)."},
        {"syntax rule C",
         edi::FindingKind::SyntaxConditional,
         {{"FOB*PP~", "FOB*PP**PREPAID~"}},
         E,
         15,
         9,
         "000000001",
         "FOB",
         "FOB03",
         "When FOB03 is filled, FOB02 must be filled too (syntax rule C0302)."},
        {"syntax rule E",
         edi::FindingKind::SyntaxExclusion,
         {{"PID*F****CRUNCHY CHIPS LSS~\r\n", "QTY*39*5**FREE~\r\nPID*F****CRUNCHY CHIPS LSS~\r\n"},
          {"SE*32*000000001", "SE*33*000000001"}},
         E,
         17,
         11,
         "000000001",
         "IT1\\QTY",
         "QTY04",
         "Only one of QTY02 and QTY04 may be filled (syntax rule E0204)."},
        {"syntax rule L",
         edi::FindingKind::SyntaxListConditional,
         {{"1.000**15**16", "1.000****16"}},
         E,
         14,
         10,
         "000000001",
         "ITD",
         "ITD03",
         "When ITD03 is filled, at least one of ITD04, ITD05 and ITD13 must be filled too (syntax rule L03040513)."},
        {"composite component",
         edi::FindingKind::NotDecimalNumber,
         {{"PID*F****CRUNCHY CHIPS LSS~\r\n", "QTY*39*5*EA>ABC~\r\nPID*F****CRUNCHY CHIPS LSS~\r\n"},
          {"SE*32*000000001", "SE*33*000000001"}},
         E,
         17,
         13,
         "000000001",
         "IT1\\QTY",
         "QTY03-02",
         "QTY03-02 must be a decimal number, but it holds \"ABC\"."},
        // The invoice's reconciliation.
        {"TDS01 differs from the lines",
         edi::FindingKind::TotalsMismatch,
         {{"TDS*255438", "TDS*255439"}},
         Severity::Warning,
         30,
         5,
         "000000001",
         "TDS",
         "TDS01",
         "TDS01 is 255439 cents but the lines' IT102 times IT104 add up to 255438 cents; check the shipped quantities "
         "against the invoice total."},
    };
    // The case supplies both the edits and the expected finding. A failing row is named by the
    // trace and the rows after it still run, because the assertion that can stop early sits in the
    // helper.
    for (const FindingCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectOnly(edi::ValidateText(Edited(DefaultFile(), c.edits), Own()), c);
    }
}

// One 810 in an interchange: the default file's heading, then detail and
// summary segments (each without its terminator), with CTT and SE counted.
std::string OneInvoice(const std::vector<std::string>& detail, const std::vector<std::string>& summary)
{
    // The heading runs from the ISA up to the first IT1 of the first set. The inner find skips the
    // envelope, so the search for "IT1*" starts inside that set.
    const std::string& d = DefaultFile();
    std::string text = d.substr(0, d.find("IT1*", d.find("ST*810*000000001")));
    // ISA and GS are not counted, since SE01 covers a set from its ST to its SE. The nine N1 loop
    // segments plus ST, BIG, ITD and FOB make 13; a change to the default file's heading has to be
    // carried over here.
    int segments = 13; // ST, BIG, three N1 loops of three, ITD, FOB
    // CTT01 counts IT1 segments and leaves out PID, SAC and the rest of the detail. Two IT1 each
    // with a PID, and a TDS, give CTT01 = 2 and SE01 = 13 + 4 + 1 + 2 = 20.
    int lines = 0;
    for (const std::string& s : detail) {
        text += s + "~\r\n";
        ++segments;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the segment begins with "IT1*".
        lines += s.rfind("IT1*", 0) == 0 ? 1 : 0;
    }
    for (const std::string& s : summary) {
        text += s + "~\r\n";
        ++segments;
    }
    // CTT and SE are added to the count before the number is written, because SE counts itself.
    // The trailers that follow repeat the control numbers of the default file's ISA, GS and ST and
    // say one set and one group, so the envelope gives no finding of its own.
    segments += 2; // CTT, SE
    return text + "CTT*" + std::to_string(lines) + "~\r\nSE*" + std::to_string(segments)
           + "*000000001~\r\nGE*1*000001~\r\nIEA*1*000000020~\r\n";
}

// The warnings among findings, by their kinds and messages.
std::vector<std::string> Warnings(const std::vector<Finding>& findings)
{
    // The strings have the form "rule-id message", so an expected value pins the kind and the
    // wording together. Errors are dropped here, which lets a totals case contain an erroneous
    // amount and still expect an empty list.
    std::vector<std::string> warnings;
    for (const Finding& f : findings)
        if (f.severity == Severity::Warning)
            warnings.push_back(std::string(edi::RuleId(f.kind)) + " " + f.message);
    return warnings;
}

// Detail and summary segments are written without terminators, and without CTT and SE, which
// OneInvoice adds. An empty warnings list means that no totals warning may appear.
struct TotalsCase {
    const char* name;
    std::vector<std::string> detail;
    std::vector<std::string> summary;
    std::vector<std::string> warnings;
};

void ExpectWarnings(const std::vector<TotalsCase>& cases)
{
    for (const TotalsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only warnings are compared, but a failure prints every finding, so an error in a
        // hand-written segment that upsets the totals can be seen.
        const auto findings = edi::ValidateText(OneInvoice(c.detail, c.summary), Own());
        EXPECT_EQ(Warnings(findings), c.warnings) << Describe(findings);
    }
}

// TDS01 is the exact sum of the lines rounded once to whole cents, half away
// from zero, as Kestrane rounds its total: the check adds in decimal, so a
// price of a tenth of a cent and a half is no mismatch.
TEST(ValidatorTest, TotalsAddInExactDecimalAndRoundOnceAsTds01Is)
{
    // The quantity is IT102 and the price IT104, so in "IT1**1*CA*1.005" they are 1 and 1.005.
    const std::string pid = "PID*F****CRUNCHY CHIPS LSS";
    // One at 1.005 is 100.5 cents and rounds to 101, but as a binary double 1.005 lies slightly
    // below its decimal value and would round to 100. The negative case gives -100.5 and so -101,
    // which separates rounding away from zero from rounding up. Two lines of 0.5 cents add to
    // exactly 1; rounding each line first would give 2. The last case's product has about forty
    // digits and must end in "not checked", not in a mismatch made from an overflowed sum.
    ExpectWarnings({
        {"1 at 1.005 is 101 cents", {"IT1**1*CA*1.005**UA*002840022222", pid}, {"TDS*101"}, {}},
        {"10 at 1.0005 is 1001 cents", {"IT1**10*CA*1.0005**UA*002840022222", pid}, {"TDS*1001"}, {}},
        {"-1 at 1.005 is -101 cents", {"IT1**-1*CA*1.005**UA*002840022222", pid}, {"TDS*-101"}, {}},
        {"two lines of half a cent make one cent, not two",
         {"IT1**1*CA*0.005**UA*002840022222", pid, "IT1**1*CA*0.005**UA*002840033333", pid},
         {"TDS*1"},
         {}},
        {"a total off by a cent names the exact sum",
         {"IT1**1*CA*1.005**UA*002840022222", pid},
         {"TDS*100"},
         {"totals-mismatch TDS01 is 100 cents but the lines' IT102 times IT104 add up to 101 cents; check the shipped "
          "quantities against the invoice total."}},
        {"a sum beyond exact range is not checked, not a mismatch",
         {"IT1**9999999999*CA*99999999999999999999999999999.99**UA*002840022222", pid},
         {"TDS*100"},
         {"totals-not-checked TDS01 was not checked: the lines' IT102 times IT104 add up to more digits than can be "
          "added "
          "exactly; check the invoice total by hand."}},
    });
}

// TDS01 may include the charges and allowances (SAC05, in cents) and the
// taxes (TXI02, in currency) of the lines and of the summary; a total of the
// lines alone passes too.
TEST(ValidatorTest, TotalsCountChargesAllowancesAndTaxes)
{
    // The default file with a summary charge of 6.00 that its TDS01 includes.
    const std::string charged
        = Edited(DefaultFile(),
                 {{"TDS*255438~\r\nCAD*****FREEFORM~\r\n", "TDS*256038~\r\nCAD*****FREEFORM~\r\nSAC*C*G830***600~\r\n"},
                  {"SE*32*000000001", "SE*33*000000001"}});
    // The charge's SAC05 is in cents, so 255438 + 600 = 256038 is the total with the charge. The
    // SAC stands after the TDS, so the check has to read on to the end of the set before it can
    // judge TDS01.
    EXPECT_EQ(Describe(edi::ValidateText(charged, Own())), Describe({}));

    // A real invoice's shape: a line allowance, a summary tax and freight.
    // Lines 300.00, allowance 12.50, tax 21.38, freight 15.00: 323.88.
    const std::vector<std::string> detail = {
        "IT1*1*10*EA*25**VN*A100",  "PID*F****WIDGET",  "SAC*A*C310***1250",
        "IT1*2*4*EA*12.5**VN*B200", "PID*F****BRACKET",
    };
    // TDS comes first and its tax and charge after it. The three cases built with this differ in
    // TDS01 alone: the other amounts stay the same, so what passes or fails is the total.
    const auto summary = [](const char* tds) {
        return std::vector<std::string>{std::string("TDS*") + tds, "TXI*ST*21.38", "SAC*C*D240***1500"};
    };
    // In cents the full total is 30000 - 1250 + 2138 + 1500 = 32388. TDS01 may equal that or the
    // lines alone; 32000 equals neither, and its message gives both sums. For the tax in
    // fractions, 100.5 + 12.5 = 113 exactly, while rounding the parts first would give 101 + 13 =
    // 114. A charge with no SAC05 leaves only the lines' sum in the message. An amount of "6.00"
    // is no whole number of cents, so no comparison is made, although 700 differs from the lines'
    // 100.
    ExpectWarnings({
        {"the lines, the allowance, the tax and the freight", detail, summary("32388"), {}},
        {"the lines alone", detail, summary("30000"), {}},
        {"neither names what was counted",
         detail,
         summary("32000"),
         {"totals-mismatch TDS01 is 32000 cents but the lines' IT102 times IT104 add up to 30000 cents, and with 1 "
          "charge, 1 "
          "allowance and 1 tax (SAC05 and TXI02) to 32388 cents; check the shipped quantities, charges, allowances "
          "and taxes against the invoice total."}},
        {"a tax in fractions of a cent is added before the one rounding",
         {"IT1**1*CA*1.005**UA*002840022222", "PID*F****CRUNCHY CHIPS LSS"},
         {"TDS*113", "TXI*ST*0.125"},
         {}},
        {"a charge without an amount counts nothing",
         {"IT1**1*CA*1.00**UA*002840022222", "PID*F****CRUNCHY CHIPS LSS"},
         {"TDS*150", "SAC*C*G830"},
         {"totals-mismatch TDS01 is 150 cents but the lines' IT102 times IT104 add up to 100 cents; check the shipped "
          "quantities against the invoice total."}},
        {"an amount that is no number leaves the charges uncounted, and only its own error is reported",
         {"IT1**1*CA*1.00**UA*002840022222", "PID*F****CRUNCHY CHIPS LSS"},
         {"TDS*700", "SAC*C*G830***6.00"},
         {}},
    });
}

// A TDS01 that waits for the summary's charges cannot wait past the point
// where the report hands on what it holds (thousands of findings after it):
// it is reported then as not checked, in its place, and the batches stay in
// file order.
TEST(ValidatorTest, ATotalThatCannotWaitForItsChargesIsNotChecked)
{
    // These segments go between the TDS and the SAC, so the findings they cause pile up while
    // TDS01 is still waiting for the charge. The number has to stay above what the report is
    // willing to hold; with fewer segments TDS01 would be judged as usual and the test would lose
    // its subject.
    std::string amounts;
    constexpr int kAmounts = 5000; // each with one finding, more than the report holds
    for (int i = 0; i < kAmounts; ++i)
        amounts += "AMT*ZZZ*1~\r\n";
    // TDS01 is right once the charge is counted: 255438 + 600 = 256038. If the check fell back on
    // the lines alone when it could not wait, it would report a mismatch here that does not exist.
    // SE01 is the default 32 plus one SAC plus the AMT segments, 5033 in all.
    const std::string text
        = Edited(DefaultFile(), {{"TDS*255438~\r\nCAD*****FREEFORM~\r\n",
                                  "TDS*256038~\r\nCAD*****FREEFORM~\r\n" + amounts + "SAC*C*G830***600~\r\n"},
                                 {"SE*32*000000001", "SE*" + std::to_string(33 + kAmounts) + "*000000001"}});
    // This sink keeps the findings and notes whether one ever arrived at an earlier place than the
    // one before it. The list lives across calls of Take, so the order is checked between batches
    // as well as inside them.
    struct Batches final : edi::FindingSink {
        std::vector<Finding> all;
        bool ordered = true;
        void Take(std::span<Finding> findings) override
        {
            for (Finding& f : findings) {
                // Line and column are compared as a pair, line first. Two findings at the same
                // place count as ordered. The comparison comes before the push, while back() is
                // still the previous finding.
                if (!all.empty() && std::tie(f.line, f.column) < std::tie(all.back().line, all.back().column))
                    ordered = false;
                // The span holds non-const findings, so the sink may move them out and does not
                // have to copy thousands of strings.
                all.push_back(std::move(f));
            }
        }
    } sink;
    // The test parses and validates in two steps because ValidateText returns one joined list,
    // which would not show how the findings were handed on.
    const edi::X12File file = edi::ParseX12(text, "file");
    edi::Validate(file, Own(), sink);
    EXPECT_TRUE(sink.ordered);
    // One finding for each AMT and one for TDS01: nothing was lost or doubled when the held
    // findings were passed on early.
    EXPECT_EQ(sink.all.size(), kAmounts + 1u);
    EXPECT_EQ(Warnings(sink.all),
              std::vector<std::string>{
                  "totals-not-checked TDS01 was not checked: the set holds too many other findings after it "
                  "to wait for its charges and taxes; correct those and check again."});
}

// A finding's kind is what the outputs report as its rule: a finding made
// without naming one must not compile into one that claims some real rule.
TEST(ValidatorTest, AFindingCannotBeMadeWithoutItsKind)
{
    // Without a default constructor, code that builds a finding has to name a kind. The two checks
    // below together describe an explicit constructor: a Finding can be made from a kind when
    // asked for, but a kind passed where a Finding is expected does not compile.
    EXPECT_FALSE(std::is_default_constructible_v<Finding>);
    EXPECT_FALSE((std::is_convertible_v<edi::FindingKind, Finding>)); // a kind is not a finding by accident
    EXPECT_TRUE((std::is_constructible_v<Finding, edi::FindingKind>));
}

// The rule ids are what scripts and code-scanning services key on: each
// kind has its own, written the same way, and none changes.
TEST(ValidatorTest, EveryKindHasAStableIdAndOneLineSayingWhatItIs)
{
    // The ids are collected while the table is walked, so that the whole set can be compared with
    // the fixed list at the end.
    std::vector<std::string> ids;
    for (const edi::FindingKindInfo& info : edi::kFindingKinds) {
        SCOPED_TRACE(info.id);
        EXPECT_EQ(edi::RuleId(info.kind), info.id);
        // Together with the check before it this proves the round trip: kind to id and id back to
        // the same kind. Two kinds that shared an id would fail here for at least one of them.
        EXPECT_EQ(edi::FindingKindOf(info.id), info.kind);
        // empty() is tested first, so front() and back() are not called on an empty id. With the
        // next two checks this allows lower-case words and digits joined by single hyphens, and no
        // hyphen at either end.
        EXPECT_FALSE(info.id.empty() || info.id.front() == '-' || info.id.back() == '-');
        EXPECT_EQ(info.id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string_view::npos);
        EXPECT_EQ(info.id.find("--"), std::string_view::npos);
        EXPECT_EQ(edi::RuleDescription(info.kind), info.description);
        EXPECT_FALSE(info.description.empty());
        // A description is one sentence on one line, at most 120 bytes long and closed by a full
        // stop.
        EXPECT_TRUE(info.description.ends_with('.'));
        EXPECT_EQ(info.description.find('\n'), std::string_view::npos);
        EXPECT_LE(info.description.size(), 120u);
        ids.emplace_back(info.id);
    }
    // An unknown id gives no value and does not fall back on some kind.
    EXPECT_EQ(edi::FindingKindOf("no-such-rule"), std::nullopt);
    // Sorting makes the comparison independent of the order in kFindingKinds, so entries may be
    // moved there freely.
    std::ranges::sort(ids);
    // This list must itself be in byte order, where a hyphen comes before letters:
    // "segment-out-of-place" stands before "segment-outside-set". A new kind needs its id added
    // here. A renamed or removed id fails the comparison, as does one that occurs twice.
    const std::vector<std::string> stable = {
        "character-not-allowed",
        "code-not-allowed-here",
        "code-not-in-list",
        "composite-separator-in-value",
        "control-number-mismatch",
        "count-mismatch",
        "element-not-used",
        "element-too-long",
        "element-too-short",
        "empty-segment",
        "envelope-out-of-place",
        "invalid-date",
        "invalid-time",
        "loop-not-used",
        "loop-repeat-exceeded",
        "mandatory-element-missing",
        "mandatory-loop-missing",
        "mandatory-segment-missing",
        "not-decimal-number",
        "not-whole-number",
        "partner-reported",
        "segment-not-in-set",
        "segment-not-terminated",
        "segment-not-used",
        "segment-out-of-place",
        "segment-outside-set",
        "segment-repeat-exceeded",
        "segment-without-data",
        "set-not-in-guideline",
        "syntax-conditional",
        "syntax-exclusion",
        "syntax-list-conditional",
        "syntax-paired",
        "syntax-required",
        "too-many-components",
        "too-many-elements",
        "totals-mismatch",
        "totals-not-checked",
        "trailer-missing",
        "version-mismatch",
    };
    EXPECT_EQ(ids, stable);
}

// The kinds the single-finding cases above do not reach: envelope segments
// out of their envelope (with the findings that follow from it), and rules
// only a changed guideline or an odd composite brings.
TEST(ValidatorTest, EachKindOfFindingAmongOthers)
{
    const std::string& d = DefaultFile();
    // This is the GS segment with its terminator and line end, cut out so that it can be put
    // behind the IEA as it stands.
    const std::string gs = d.substr(d.find("GS*"), d.find("ST*") - d.find("GS*"));
    const std::string ta1 = "TA1*000000020*960807*1548*A*000~\r\n";
    const std::string own = ReadText(kOwnGuideline);
    // The mark M on the loop's first segment makes the whole loop mandatory. The result is kept in
    // a local because the table below holds a reference to the guideline, not a copy.
    const auto mandatoryN9 = edi::ParseGuideline(Edited(own, {{"{N9:1[N9]", "{N9:1[N9,M]"}}), "n9.sef");
    // SEF gives a loop its first segment's marks; a model built otherwise may
    // mark the loop alone.
    edi::Guideline unusedN9 = Own();
    // The loop changes a copy, since Own() is shared by the other tests. It walks the top level of
    // each table and does not go into loops, which is enough for N9. Set 810 must exist in the
    // guideline, as the iterator is not checked.
    for (auto& table : unusedN9.sets.find("810")->second.tables)
        for (edi::SetNode& node : table)
            if (node.kind == edi::SetNode::Kind::Loop && node.id == "N9")
                node.usage = edi::Usage::NotUsed;
    // N9 and MSG add two segments, hence 34. Against our own guideline one N9 loop is allowed, so
    // the finding comes from the mark alone.
    const std::string n9
        = Edited(d, {{"FOB*PP~\r\n", "FOB*PP~\r\nN9*IA*1~\r\nMSG*TEXT~\r\n"}, {"SE*32*000000001", "SE*34*000000001"}});
    // "EA" followed by fifteen separators and "X" makes sixteen components, one more than the
    // composite has; the fourteen between them are empty.
    const Edits qty = {{"PID*F****CRUNCHY CHIPS LSS~\r\n",
                        "QTY*39*5*EA" + std::string(15, '>') + "X~\r\nPID*F****CRUNCHY CHIPS LSS~\r\n"},
                       {"SE*32*000000001", "SE*33*000000001"}};
    // The guideline is a reference member, so what it is bound to must outlive the table. Own()
    // lasts for the whole run, and the two changed guidelines are locals declared above.
    const struct {
        const char* name;
        std::string text;
        const edi::Guideline& guideline;
        edi::FindingKind kind;
        const char* message;
    } cases[] = {
        {"GS after the IEA", d + gs, Own(), edi::FindingKind::EnvelopeOutOfPlace,
         "GS stands outside an interchange; add the ISA segment before it."},
        {"ST after the IEA", d + "ST*810*000000003~\r\n", Own(), edi::FindingKind::EnvelopeOutOfPlace,
         "ST stands outside a functional group; add the GS segment before it."},
        {"a second GE", Edited(d, {{"GE*2*000001~\r\n", "GE*2*000001~\r\nGE*2*000001~\r\n"}}), Own(),
         edi::FindingKind::EnvelopeOutOfPlace,
         "GE stands outside a functional group; remove it or add the GS segment before it."},
        {"a second IEA", d + "IEA*1*000000020~\r\n", Own(), edi::FindingKind::EnvelopeOutOfPlace,
         "IEA stands outside an interchange; remove it or add the ISA segment before it."},
        {"TA1 after a group", Edited(d, {{"IEA*", ta1 + "IEA*"}}), Own(), edi::FindingKind::EnvelopeOutOfPlace,
         "Segment TA1 belongs right after the ISA segment, before the first GS; move it there or remove it."},
        {"ST after the IEA, without SE", d + "ST*810*000000003~\r\n", Own(), edi::FindingKind::TrailerMissing,
         "Transaction set 000000003 ends without an SE segment; add SE after ST."},
        {"a mandatory loop missing", d, *mandatoryN9, edi::FindingKind::MandatoryLoopMissing,
         "Mandatory loop N9 is missing; add it before IT1."},
        {"too many components", Edited(d, qty), Own(), edi::FindingKind::TooManyComponents,
         "QTY03 has 16 components; the guideline defines 15, so remove the extra ones."},
        {"a loop marked not used", n9, unusedN9, edi::FindingKind::LoopNotUsed,
         "Loop N9 is marked not used in this guideline; remove it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto findings = edi::ValidateText(c.text, c.guideline);
        // Only the presence of the message is asked for, as these inputs bring further findings.
        // An ST after the IEA, for example, is out of place and also lacks its SE; two rows with
        // the same text look for one of these each.
        const auto found = std::ranges::find(findings, std::string(c.message), &Finding::message);
        // The iterator is asserted before it is dereferenced below. The failure lists what was
        // reported, which shows a changed wording at once.
        ASSERT_NE(found, findings.end()) << Describe(findings);
        EXPECT_EQ(edi::RuleId(found->kind), edi::RuleId(c.kind));
    }
}

// What each kind's message says, so that a kind given at the wrong place
// shows: the kind and the wording come from one decision.
const char* WordingOf(edi::FindingKind kind)
{
    using K = edi::FindingKind;
    // The patterns are used with regex_search, so one without ^ or $ may match in the middle of a
    // message. There is no default label, which lets a compiler warn when a kind is added without
    // a case. The fixed words are chosen to tell kinds apart, and places with varying content are
    // left open.
    switch (kind) {
    case K::CountMismatch:
        // "\w+01" covers SE01, GE01 and IEA01. The alternatives tie the verb to the number, so
        // "there is 1" and "there are 32" pass and "there are" with a noun missing does not.
        return "^\\w+01 says .* but there (is 1|are \\d+) [a-z ]+; correct the count\\.$";
    case K::ControlNumberMismatch:
        return " but (ST02|GS06|ISA13) is .*; the two control numbers must match\\.$";
    case K::VersionMismatch:
        return "^GS08 is .* but the guideline is for version ";
    case K::TrailerMissing:
        return " ends without an? (SE|GE|IEA) segment";
    case K::EnvelopeOutOfPlace:
        return "^((GS|ST|GE|IEA) stands outside an? (interchange|functional group)|Segment TA1 belongs right after)";
    case K::SegmentOutsideSet:
        return "^Segment .* stands outside any transaction set; ";
    case K::SetNotInGuideline:
        return "^Transaction set .* is not defined in this guideline, so its content is not checked\\.$";
    case K::SegmentNotTerminated:
        return "^Segment .* is not closed by the segment terminator; ";
    case K::EmptySegment:
        return "^Empty segment; remove the extra segment terminator\\.$";
    case K::SegmentWithoutData:
        return "^Segment .* has no data, which X12 does not allow; ";
    case K::SegmentNotInSet:
        return "^Segment .* is not part of transaction set .* in this guideline\\.$";
    case K::SegmentOutOfPlace:
        return "^Segment .* is out of place here; ";
    case K::MandatorySegmentMissing:
        return "^Mandatory segment .* is missing; ";
    case K::MandatoryLoopMissing:
        return "^Mandatory loop .* is missing; ";
    case K::SegmentRepeatExceeded:
        return "^Segment .* occurs more often than the ";
    case K::LoopRepeatExceeded:
        return "^Loop .* repeats more often than the ";
    case K::SegmentNotUsed:
        return "^Segment .* is marked not used in this guideline; remove it\\.$";
    case K::LoopNotUsed:
        return "^Loop .* is marked not used in this guideline; remove it\\.$";
    case K::TooManyElements:
        return "^Segment .* has \\d+ elements; the guideline defines \\d+, ";
    case K::TooManyComponents:
        return " has \\d+ components; the guideline defines \\d+, ";
    case K::MandatoryElementMissing:
        return " is mandatory but empty; fill it in\\.$";
    case K::ElementNotUsed:
        return " is marked not used in this guideline; leave it empty\\.$";
    case K::CharacterNotAllowed:
        return ", which is outside the X12 character set; replace it\\.$";
    case K::CompositeSeparatorInValue:
        return " contains the composite separator .*, which a value cannot hold; ";
    case K::NotWholeNumber:
        return " must be a whole number";
    case K::NotDecimalNumber:
        return " must be a decimal number, ";
    case K::InvalidDate:
        return " must be a date written ";
    case K::InvalidTime:
        return " must be a time written ";
    case K::ElementTooShort:
    case K::ElementTooLong:
        // Both length kinds share one pattern, as the sentence "it must be exactly" serves either
        // direction. The groups are used by EveryFindingsWordingFitsItsKind: group 1 is the actual
        // length and group 3 the limit, with the phrase between them as group 2. Adding a group
        // before them would shift those numbers.
        return " is (\\d+) characters? long; (the guideline requires at least|the guideline allows at most|it must be "
               "exactly) (\\d+)\\.$";
    case K::CodeNotAllowedHere:
        return ", which this guideline does not allow here; use ";
    case K::CodeNotInList:
        return ", which is not in the guideline's code list for element ";
    case K::SyntaxPaired:
        return "\\(syntax rule P\\d+\\)\\.$";
    case K::SyntaxRequired:
        return "\\(syntax rule R\\d+\\)\\.$";
    case K::SyntaxExclusion:
        return "\\(syntax rule E\\d+\\)\\.$";
    case K::SyntaxConditional:
        return "\\(syntax rule C\\d+\\)\\.$";
    case K::SyntaxListConditional:
        return "\\(syntax rule L\\d+\\)\\.$";
    case K::TotalsMismatch:
        return "^TDS01 is -?\\d+ cents but ";
    case K::TotalsNotChecked:
        return "^TDS01 was not checked: ";
    case K::PartnerReported:
        return " reports: ";
    }
    // This pattern matches the empty message only, so a kind that reaches this point fails the
    // wording test.
    return "^$";
}

// Every finding of every test and fuzzing file, against the shipped and the
// partner's guideline, says what its kind says; a length finding's kind
// points the way the length is off.
TEST(ValidatorTest, EveryFindingsWordingFitsItsKind)
{
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"/tests/data", "/fuzz/seeds"})
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(KESTRANE_SOURCE_DIR + std::string(folder)))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    // A directory iterator gives files in no fixed order. Sorting makes the first failure the same
    // on each run and machine.
    std::ranges::sort(files);
    std::size_t checked = 0;
    for (const edi::Guideline* g : {&Own(), &Partner()}) {
        for (const auto& file : files) {
            std::vector<Finding> findings;
            // The folders are taken whole, so they also hold files that are not X12, such as the
            // partner's .sef guideline. Those throw EdiError and are passed over; an exception of
            // an unrelated type still fails the test.
            try {
                findings = edi::ValidateFile(file.string(), *g);
            } catch (const edi::EdiError&) {
                continue; // not X12
            }
            for (const Finding& f : findings) {
                SCOPED_TRACE(file.filename().string() + ": " + f.message);
                // The match results point into f.message, which is alive and unchanged for as long
                // as m is used.
                std::smatch m;
                // This is an ASSERT because the groups are read below, and they mean nothing after
                // a failed search.
                ASSERT_TRUE(std::regex_search(f.message, m, std::regex(WordingOf(f.kind))))
                    << "kind " << edi::RuleId(f.kind);
                if (f.kind == edi::FindingKind::ElementTooShort || f.kind == edi::FindingKind::ElementTooLong) {
                    // For "ISA06 is 9 characters long; it must be exactly 15." this reads 9 and
                    // 15, so the kind must be ElementTooShort. For "N402 is 3 characters long; it
                    // must be exactly 2." it reads 3 and 2 and asks for ElementTooLong.
                    const int length = std::stoi(m[1]), limit = std::stoi(m[3]);
                    EXPECT_EQ(f.kind,
                              length < limit ? edi::FindingKind::ElementTooShort : edi::FindingKind::ElementTooLong);
                }
                ++checked;
            }
        }
    }
    // If the folders were empty, or nearly all their files were skipped, the loops would pass
    // without having tested anything. The bound catches that.
    EXPECT_GT(checked, 100u);
}

// A syntax rule's finding points at the first empty position, as the output
// shows it, and carries every position of the rule, so the window can mark
// the one a field feeds.
TEST(ValidatorTest, ASyntaxRulesFindingCarriesAllItsPositions)
{
    // Cutting the PID after its first element leaves PID04 and PID05 empty, which breaks the rule
    // that one of them is filled. The number of segments stays the same, so SE01 needs no edit.
    const auto findings = edi::ValidateText(Edited(DefaultFile(), {{"PID*F****CRUNCHY CHIPS LSS", "PID*F"}}), Own());
    ASSERT_EQ(findings.size(), 1u) << Describe(findings);
    const Finding& f = findings.front();
    EXPECT_EQ(f.element, "PID04");
    EXPECT_EQ(f.position, 4);
    // PID04 is not written in "PID*F~", so the finding points at the place where the segment ends,
    // column 6. The brackets hold the set, the path and the element; the path names the IT1 loop,
    // the PID loop inside it and the segment.
    EXPECT_EQ(kestrane::check::FormatFinding(f, "file"),
              "file:17:6: error: At least one of PID04 and PID05 must be filled (syntax rule R0405). [set 000000001 "
              "IT1\\PID\\PID PID04]");
    // The positions are copied into pairs, which can be compared and printed as they are. A
    // sub-position of 0 means the element itself and not one of its components.
    std::vector<std::pair<int, int>> positions;
    for (const edi::ElementPosition& p : f.rulePositions)
        positions.emplace_back(p.position, p.subPosition);
    EXPECT_EQ(positions, (std::vector<std::pair<int, int>>{{4, 0}, {5, 0}}));
}

// A partner's guideline narrows the standard: our own, with one mark that a
// partner adds written into it. Only the first set is looked at; the second
// repeats what a mark on unchanged content finds there.
struct PartnerCase {
    // This is a plain function pointer, so a lambda used here cannot capture anything. That is why
    // the guideline's text comes in as an argument.
    std::string (*mark)(std::string guideline);
    // Its edits apply to the invoice, while mark applies to the guideline. Empty edits mean that
    // the unchanged default file already breaks the mark.
    FindingCase expected;
};

// Line feeds inside a segment move the line of what follows them; a
// component's place is counted in bytes from its element's first character,
// a line feed in the element's value among them, as it always was.
TEST(ValidatorTest, PlacesAfterLineFeedsInsideASegment)
{
    const std::string text = Edited(
        DefaultFile(), {{"PID*F****CRUNCHY CHIPS LSS~\r\n", "PID*F****CRUNCHY CHIPS LSS~\r\nMEA*\nWT*WT*5*L\nB>Q~\r\n"},
                        {"SE*32*000000001", "SE*33*000000001"}});
    std::vector<std::string> got;
    for (const Finding& f : edi::ValidateText(text, Own()))
        if (f.controlNumber == "000000001")
            got.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) + " " + f.element);
    const std::vector<std::string> expected = {
        "18:5 MEA01",     // the line feed is the value's first byte
        "19:9 MEA04-01",  // on the line after it: the line feed in L\nB
        "19:13 MEA04-02", // four bytes after MEA04's start, the line feed counted as one
    };
    EXPECT_EQ(got, expected) << Describe(edi::ValidateText(text, Own()));
}

// This must equal the definition in our own guideline file character for character, because Edited
// searches for it. The tests append a mask to it: its characters stand for BIG01, BIG02 and so on,
// where "." leaves a position as it is, "#" marks it not used and "!" makes it mandatory. The mask
// ",..#" thus shuts out BIG03, and "[BIG*1,M]" picks the first mask for that place in the set.
const std::string kBig = "BIG=[373,M][76,M][373][324][328][327][640][353][306][76]";

// Appends partner codes ("%[...]+set/seq///pos") to the code list of an element.
std::string WithRestriction(std::string text, const std::string& element, const std::string& restriction)
{
    // The search starts at the ".CODES" section, so a definition of the same element in an earlier
    // section is not hit. The leading line feed ties the number to the start of a line: without it
    // "355=" would also match inside "1355=". If the section is absent, the inner find gives npos
    // and so does the outer one, which the check below reports.
    const auto codes = text.find("\n" + element + "=", text.find(".CODES"));
    EXPECT_NE(codes, std::string::npos);
    // The search for the end of the line starts one past the line feed that was matched, otherwise
    // it would find that one again. The restriction goes right before the closing line feed, so
    // the element's line must have one; insert throws at npos.
    if (codes != std::string::npos)
        text.insert(text.find('\n', codes + 1), restriction);
    return text;
}

// The findings of the first transaction set.
std::vector<Finding> FirstSet(const std::vector<Finding>& findings)
{
    // Findings of the envelope have an empty control number, so they are dropped together with
    // those of the second set.
    std::vector<Finding> first;
    for (const Finding& f : findings)
        if (f.controlNumber == "000000001")
            first.push_back(f);
    return first;
}

TEST(ValidatorTest, PartnerMarksMasksAndCodeRestrictions)
{
    // The guideline is read as text and not taken from Own(), because each case writes its mark
    // into a fresh copy of the text before it is parsed.
    const std::string own = ReadText(kOwnGuideline);
    // In a segment or element reference a leading "." marks it not used and a leading "!" makes it
    // mandatory, as in "[.FOB]" and "[!ITD,,>1]". The replaced texts must occur in our own
    // guideline as written here. In "%[CA]+810/35///3" the list applies to set 810, its 35th
    // segment reference and the third element, so a segment added to the guideline before IT1
    // would move the 35.
    const PartnerCase cases[] = {
        {[](std::string g) {
             return Edited(g, {{"[FOB]", "[.FOB]"}});
         },
         {"segment marked not used",
          edi::FindingKind::SegmentNotUsed,
          {},
          E,
          15,
          1,
          "000000001",
          "FOB",
          "",
          "Segment FOB is marked not used in this guideline; remove it."}},
        {[](std::string g) {
             return Edited(g, {{"[ITD,,>1]", "[!ITD,,>1]"}});
         },
         {"segment marked must use",
          edi::FindingKind::MandatorySegmentMissing,
          {{"ITD*01*3*1.000**15**16*****1/15 NET 30~\r\n", ""}, {"SE*32*000000001", "SE*31*000000001"}},
          E,
          14,
          1,
          "000000001",
          "ITD",
          "",
          "Mandatory segment ITD is missing; add it before FOB."}},
        {[](std::string g) {
             return Edited(g, {{"[BIG,M]", "[BIG*1,M]"}, {kBig, kBig + ",..#"}});
         },
         {"element masked not used",
          edi::FindingKind::ElementNotUsed,
          {{"BIG*19971211*00001**", "BIG*19971211*00001*19971207*"}},
          E,
          4,
          20,
          "000000001",
          "BIG",
          "BIG03",
          "BIG03 is marked not used in this guideline; leave it empty."}},
        {[](std::string g) {
             return Edited(g, {{"[BIG,M]", "[BIG*1,M]"}, {kBig, kBig + ",...!"}});
         },
         {"element masked must use",
          edi::FindingKind::MandatoryElementMissing,
          {{"**A99999-01~", "**~"}},
          E,
          4,
          21,
          "000000001",
          "BIG",
          "BIG04",
          "BIG04 is mandatory but empty; fill it in."}},
        {[](std::string g) {
             return Edited(g, {{"N3=[166,M][166]", "N3=[166,M][.166]"}});
         },
         {"element marked not used",
          edi::FindingKind::ElementNotUsed,
          {{"N3*P.O. BOX 0000~", "N3*P.O. BOX 0000*SUITE 1~"}},
          E,
          9,
          18,
          "000000001",
          "N1(2)\\N3",
          "N302",
          "N302 is marked not used in this guideline; leave it empty."}},
        // IT1 is the 35th segment reference of the set; EA is a standard code
        // that this partner does not take there.
        {[](std::string g) { return WithRestriction(g, "355", "%[CA]+810/35///3"); },
         {"code narrowed at its place",
          edi::FindingKind::CodeNotAllowedHere,
          {{"IT1**13*CA*", "IT1**13*EA*"}},
          E,
          18,
          9,
          "000000001",
          "IT1(2)\\IT1",
          "IT103",
          "IT103 holds the code \"EA\", which this guideline does not allow here; use CA."}},
    };
    for (const PartnerCase& c : cases) {
        SCOPED_TRACE(c.expected.name);
        const auto partner = edi::ParseGuideline(c.mark(own), "partner.sef");
        // A mark holds for both sets, so the second one may break it too; FirstSet keeps
        // ExpectOnly's demand for a single finding meaningful.
        ExpectOnly(FirstSet(edi::ValidateText(Edited(DefaultFile(), c.expected.edits), *partner)), c.expected);
    }
}

// Findings as "line set path element message", in the order reported.
std::vector<std::string> Listed(const std::vector<Finding>& findings)
{
    // An empty element leaves two blanks in a row, which is why the expected strings for whole
    // segments have a double space after the path.
    std::vector<std::string> listed;
    for (const Finding& f : findings) {
        // The severity is not part of the text, so it is checked here. A warning among the
        // findings fails the test even when its text is expected.
        EXPECT_EQ(f.severity, Severity::Error);
        listed.push_back(std::to_string(f.line) + " " + f.controlNumber + " " + f.path.Text() + " " + f.element + " "
                         + f.message);
    }
    return listed;
}

// Our partner wants the PO date, takes no terms description and no ISS, and
// allows only terms types 05 and 14: in each set, what the program sends
// shows exactly that.
TEST(ValidatorTest, DefaultFileAgainstPartnerGuideline)
{
    std::vector<std::string> expected;
    // The number is the line of the set's BIG, and the other places are offsets from it: ITD ten
    // lines further and ISS twenty-eight. For the second set this gives 36, 46 and 64.
    for (const auto& [set, first] : {std::pair{"000000001", 4}, {"000000002", 36}}) {
        const std::string s = std::string(" ") + set + " ";
        expected.push_back(std::to_string(first) + s + "BIG BIG03 BIG03 is mandatory but empty; fill it in.");
        expected.push_back(
            std::to_string(first + 10) + s
            + "ITD ITD01 ITD01 holds the code \"01\", which this guideline does not allow here; use 05 or 14.");
        expected.push_back(std::to_string(first + 10) + s
                           + "ITD ITD12 ITD12 is marked not used in this guideline; leave it empty.");
        expected.push_back(std::to_string(first + 28) + s
                           + "ISS\\ISS  Segment ISS is marked not used in this guideline; remove it.");
    }
    // The lists are compared as a whole, so the order counts as well: by line, and within ITD by
    // element, with ITD01 before ITD12.
    EXPECT_EQ(Listed(edi::ValidateText(DefaultFile(), Partner(), "default-810.x12")), expected);
}

// The first set made acceptable to the partner, then one edit at a time:
// each mark, mask and narrowed list of the partner's file at work.
TEST(ValidatorTest, EachPlaceThePartnerGuidelineNarrows)
{
    // The edits answer the partner's four complaints: BIG03 gets a date, ITD01 an allowed code,
    // ITD12 is cut off and the ISS goes. Removing the ISS lowers SE01 to 31. The second set keeps
    // its findings, so the results have to go through FirstSet.
    const Edits acceptable = {{"BIG*19971211*00001**", "BIG*19971211*00001*19971207*"},
                              {"ITD*01*3*1.000**15**16*****1/15 NET 30~", "ITD*05*3*1.000**15**16~"},
                              {"ISS*207*CA~\r\n", ""},
                              {"SE*32*000000001", "SE*31*000000001"}};
    auto firstSet = [](const std::string& text) { return FirstSet(edi::ValidateText(text, Partner())); };
    const std::string clean = Edited(DefaultFile(), acceptable);
    // If this base had a finding of its own, each row below would fail with two, so the test stops
    // here.
    ASSERT_EQ(Describe(firstSet(clean)), Describe({}));

    // These are SE01 before and after a row adds a segment. The text to replace is the one that
    // the acceptable edits leave behind, not the default file's.
    const std::string one = "SE*31*000000001";
    const std::string oneMore = "SE*32*000000001";
    // Places are those of the acceptable text. The ISS it drops stands behind everything these
    // rows touch, so the lines are still those of the default file. For the composite,
    // "SLN*1**I*16*" is twelve characters, which puts SLN05-01 in column 13 and, after "CA>",
    // SLN05-02 in column 16.
    const FindingCase cases[] = {
        {"segment marked not used",
         edi::FindingKind::SegmentNotUsed,
         {{"~\r\nN1*ST", "~\r\nNTE**A NOTE~\r\nN1*ST"}, {one, oneMore}},
         E,
         5,
         1,
         "000000001",
         "NTE",
         "",
         "Segment NTE is marked not used in this guideline; remove it."},
        {"segment in a loop marked not used",
         edi::FindingKind::SegmentNotUsed,
         {{"PORT*9*1223334445~\r\n", "PORT*9*1223334445~\r\nN2*DOCK 4~\r\n"}, {one, oneMore}},
         E,
         6,
         1,
         "000000001",
         "N1\\N2",
         "",
         "Segment N2 is marked not used in this guideline; remove it."},
        {"element marked not used",
         edi::FindingKind::ElementNotUsed,
         {{"N3*1000 N. SAMPLE HIGHWAY~", "N3*1000 N. SAMPLE HIGHWAY*SUITE 1~"}},
         E,
         6,
         27,
         "000000001",
         "N1\\N3",
         "N302",
         "N302 is marked not used in this guideline; leave it empty."},
        {"code narrowed at N101",
         edi::FindingKind::CodeNotAllowedHere,
         {{"N1*ST*", "N1*SF*"}},
         E,
         5,
         4,
         "000000001",
         "N1\\N1",
         "N101",
         "N101 holds the code \"SF\", which this guideline does not allow here; use BT, RE or ST."},
        {"code narrowed at IT106",
         edi::FindingKind::CodeNotAllowedHere,
         {{"**UA*002840022222", "**VN*002840022222"}},
         E,
         16,
         19,
         "000000001",
         "IT1\\IT1",
         "IT106",
         "IT106 holds the code \"VN\", which this guideline does not allow here; use UA or UP."},
        {"code narrowed in a composite",
         edi::FindingKind::CodeNotAllowedHere,
         {{"CRUNCHY CHIPS LSS~\r\n", "CRUNCHY CHIPS LSS~\r\nSLN*1**I*16*PK~\r\n"}, {one, oneMore}},
         E,
         18,
         13,
         "000000001",
         "IT1\\SLN\\SLN",
         "SLN05-01",
         "SLN05-01 holds the code \"PK\", which this guideline does not allow here; use CA or EA."},
        {"composite element masked not used",
         edi::FindingKind::ElementNotUsed,
         {{"CRUNCHY CHIPS LSS~\r\n", "CRUNCHY CHIPS LSS~\r\nSLN*1**I*16*CA>2~\r\n"}, {one, oneMore}},
         E,
         18,
         16,
         "000000001",
         "IT1\\SLN\\SLN",
         "SLN05-02",
         "SLN05-02 is marked not used in this guideline; leave it empty."},
    };
    for (const FindingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Edits edits = acceptable;
        // The row's edits have to come last, because some of them search for text that the
        // acceptable edits produce.
        edits.insert(edits.end(), c.edits.begin(), c.edits.end());
        ExpectOnly(firstSet(Edited(DefaultFile(), edits)), c);
    }
    // "[]" at IT108 narrows nothing there: any standard qualifier passes.
    EXPECT_EQ(Describe(firstSet(Edited(clean, {{"*002840022222~", "*002840022222*VN*4711~"}}))), Describe({}));
}

// Against the industry guideline the default invoice shows what that
// guideline restricts, and nothing else: in each set, IT103 "CA" where it
// allows only EA, IT106 "UA" which is not in its product ID qualifiers, in
// each of the seven lines, and the ISS segment it marks not used.
TEST(ValidatorTest, DefaultFileAgainstIndustryGuideline)
{
    // The check comes before the first call of Industry(), which would try to read the file. A
    // skipped test is reported as such, so the gap can be seen in the results.
    if (!std::filesystem::exists(kIndustryGuideline))
        GTEST_SKIP() << kIndustryGuideline << " is absent; the cases against the industry guideline need it";
    const auto findings = edi::ValidateText(DefaultFile(), Industry(), "default-810.x12");
    std::vector<std::string> expected;
    for (const char* set : {"000000001", "000000002"}) {
        // These are the lines of the first IT1 in each set; the second set repeats the first one
        // 32 lines later.
        const int first = std::string(set) == "000000001" ? 16 : 48;
        for (int n = 1; n <= 7; ++n) {
            // The first occurrence of a loop is written without a number, so the path goes from
            // "IT1" to "IT1(2)".
            const std::string path = n == 1 ? "IT1\\IT1" : "IT1(" + std::to_string(n) + ")\\IT1";
            const std::string line = std::to_string(first + 2 * (n - 1));
            expected.push_back(
                line + " " + set + " " + path
                + " IT103 IT103 holds the code \"CA\", which this guideline does not allow here; use EA.");
            expected.push_back(line + " " + set + " " + path
                               + " IT106 IT106 holds the code \"UA\", which this guideline does not allow here; use "
                                 "AB, BP, DR, EC, EN, GS, MG, MN, MS, PC, PK, PT, SN, UP or VP.");
        }
        // Fourteen lines of detail, then TDS and CAD, lie between the first IT1 and the ISS: 16 +
        // 16 = 32, and 64 in the second set.
        expected.push_back(std::to_string(first + 16) + " " + set
                           + " ISS\\ISS  Segment ISS is marked not used in this guideline; remove it.");
    }
    EXPECT_EQ(Listed(findings), expected);
}

// text with each segment after the ISA on a line of its own, indented with
// blanks and tabs by its depth, as a person lays a file out to read it.
std::string Indented(const std::string& text)
{
    std::string out;
    // The body moves at past each segment and its three-byte terminator and line end. The text
    // must use "~\r\n" throughout, as the default file does.
    for (std::size_t at = 0; at < text.size();) {
        // When no terminator is left, find gives npos and min turns it into the end of the text.
        // The last piece is then copied without a terminator being added, and at moves past the
        // end, which stops the loop.
        const std::size_t end = std::min(text.find("~\r\n", at), text.size());
        const std::string segment = text.substr(at, end - at);
        const std::string id = segment.substr(0, segment.find('*'));
        // ISA and IEA stay at the margin. The mix of blanks, tabs and both together is deliberate
        // input: the reader has to skip each of them before a segment id.
        const char* indent = id == "ISA" || id == "IEA"                ? ""
                             : id == "GS" || id == "GE"                ? "  "
                             : id == "ST" || id == "SE"                ? "\t"
                             : id == "N3" || id == "N4" || id == "PID" ? "\t\t "
                                                                       : "\t ";
        out += indent + segment + (end < text.size() ? "~\r\n" : "");
        at = end + 3;
    }
    return out;
}

// Blanks and tabs between segments are layout: a file laid out with them
// gives the findings of the file without them, at the places the blanks
// move them to.
TEST(ValidatorTest, BlanksBetweenSegmentsAreLayout)
{
    const std::string d = DefaultFile();
    // What a finding says and where in its set, but not its line and column.
    const auto said = [](const std::vector<Finding>& findings) {
        std::string s;
        for (const Finding& f : findings)
            s += f.controlNumber + " " + f.path.Text() + " " + f.element + " " + f.message + "\n";
        return s;
    };
    // d with every terminator's line end replaced by to.
    const auto everyLineEnd = [&d](const std::string& to) {
        std::string text = d;
        // The search goes on behind the inserted text. One of the replacements begins with "~\r\n"
        // itself, so starting again at the same place would find it for ever.
        for (std::size_t at = 0; (at = text.find("~\r\n", at)) != std::string::npos; at += to.size())
            text.replace(at, 3, to);
        return text;
    };
    const struct {
        const char* name;
        std::string text;
        // When this is true, the whole formatted findings are compared, with line and column.
        // Otherwise the blanks shift the segments, and only what is said and where in the set can
        // be the same.
        bool samePlaces; // the blanks stand at line ends, so no finding moves
    } cases[] = {
        {"a space and a tab after each terminator, before its line end", everyLineEnd("~ \t\r\n"), true},
        {"a space and a tab at the start of each line", everyLineEnd("~\r\n \t"), false},
        {"a space and a tab after each terminator, all on one line", everyLineEnd("~ \t"), false},
        {"each segment indented by its depth", Indented(d), false},
    };
    // Our own guideline finds nothing in this file, so it shows only that the blanks add no
    // finding. The partner's and the industry's do find something, and show that the blanks
    // neither hide nor change it.
    std::vector<std::pair<const char*, const edi::Guideline*>> guidelines = {{"own", &Own()}, {"partner", &Partner()}};
    if (std::filesystem::exists(kIndustryGuideline))
        guidelines.emplace_back("industry", &Industry());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Describe(edi::ValidateText(c.text, Own())), Describe({}));
        for (const auto& [name, g] : guidelines) {
            SCOPED_TRACE(name);
            const auto expected = edi::ValidateText(d, *g);
            const auto got = edi::ValidateText(c.text, *g);
            EXPECT_EQ(said(got), said(expected));
            if (c.samePlaces) {
                EXPECT_EQ(Describe(got), Describe(expected));
            }
        }
    }
}

// Advice on what is missing says where it goes: after the last segment
// when the file ends inside a set, before the segment that cut the set
// short otherwise.
TEST(ValidatorTest, AdviceSaysWhereTheMissingSegmentGoes)
{
    const std::string d = DefaultFile();
    // d up to the end of its nth line.
    const auto lines = [&d](int n) {
        // Each round moves at behind one more line end. n must not be larger than the number of
        // lines, as adding 2 to npos would wrap round to the start of the text.
        std::size_t at = 0;
        for (int i = 0; i < n; ++i)
            at = d.find("\r\n", at) + 2;
        return d.substr(0, at);
    };
    const std::string group = "The functional group 000001 ends without a GE segment.";
    const std::string interchange = "The interchange 000000020 ends without an IEA segment.";
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> findings; // "line:column message"
    } cases[] = {
        {"the file ends after a PID",
         lines(17),
         {"17:1 Transaction set 000000001 ends without an SE segment; add SE after PID.",
          "17:1 Mandatory segment TDS is missing; add it after PID.", "17:27 " + group, "17:27 " + interchange}},
        {"the file ends after BIG",
         lines(4),
         {"4:1 Transaction set 000000001 ends without an SE segment; add SE after BIG.",
          "4:1 Mandatory segment TDS is missing; add it after BIG.", "4:30 " + group, "4:30 " + interchange}},
        {"the file ends after CTT",
         lines(33),
         {"33:1 Transaction set 000000001 ends without an SE segment; add SE after CTT.", "33:6 " + group,
          "33:6 " + interchange}},
        {"the next set's ST follows a PID",
         lines(17) + d.substr(d.find("ST*810*000000002")),
         {"18:1 Transaction set 000000001 ends without an SE segment; add SE before ST.",
          "18:1 Mandatory segment TDS is missing; add it before ST."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got;
        for (const Finding& f : edi::ValidateText(c.text, Own()))
            got.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) + " " + f.message);
        EXPECT_EQ(got, c.findings);
    }
}

// The sink is handed one transaction set at a time, each batch in line and
// column order, and together the batches are what Validate returns.
TEST(ValidatorTest, FindingsReachTheSinkOneSetAtATime)
{
    struct Batches final : edi::FindingSink {
        std::vector<std::vector<Finding>> batches;
        // The findings are copied into a vector for each call, since a span owns nothing. Keeping
        // the calls apart is what lets the test see where one batch ends.
        void Take(std::span<Finding> findings) override { batches.emplace_back(findings.begin(), findings.end()); }
    } sink;
    // Two sets with findings each, and one in the envelope after them.
    const std::string text = Edited(DefaultFile(), {{"GE*2*000001", "GE*3*000001"}});
    const edi::X12File file = edi::ParseX12(text, "file");
    edi::Validate(file, Partner(), sink);

    // The partner's guideline finds something in both sets of the default file, and the raised
    // GE01 adds one finding outside them, so there are three batches. The indexes used further
    // down rely on this number.
    ASSERT_EQ(sink.batches.size(), 3u);
    std::vector<Finding> joined;
    for (const auto& batch : sink.batches) {
        ASSERT_FALSE(batch.empty());
        for (std::size_t i = 0; i < batch.size(); ++i) {
            // The envelope's batch passes too, because its findings share the empty control
            // number.
            EXPECT_EQ(batch[i].controlNumber, batch.front().controlNumber) << "one set a batch";
            if (i > 0) {
                EXPECT_LE(std::tie(batch[i - 1].line, batch[i - 1].column), std::tie(batch[i].line, batch[i].column));
            }
        }
        joined.insert(joined.end(), batch.begin(), batch.end());
    }
    EXPECT_EQ(sink.batches[0].front().controlNumber, "000000001");
    EXPECT_EQ(sink.batches[1].front().controlNumber, "000000002");
    EXPECT_EQ(sink.batches[2].front().element, "GE01");
    // The form of Validate that returns a list must give the same findings in the same order as
    // the batches put end to end.
    EXPECT_EQ(Describe(joined), Describe(edi::Validate(file, Partner())));
}

// The element check needs only a value and the rules of its place, as a
// field check in the window has them.
TEST(ValidatorTest, TheElementCheckTakesAValueAndItsPlace)
{
    // The rules are compiled for the segment alone, without a transaction set around it. The
    // references below point into it1, so it has to stay alive while they are used.
    const edi::SegmentRules it1 = edi::CompileSegmentRules(Own(), "IT1", nullptr, nullptr);
    // The vector counts from 0 and the X12 positions from 1, so index 1 is IT102 and index 2 is
    // IT103. The messages below confirm this by naming the element.
    const edi::ElementRule& shipped = it1.positions.at(1).element;
    const edi::ElementRule& unit = it1.positions.at(2).element;
    // No value means that there is nothing to complain about; otherwise the result is the same
    // sentence that a finding would carry.
    EXPECT_EQ(edi::CheckValue("16", shipped), std::nullopt);
    EXPECT_EQ(edi::CheckValue(" ", shipped), "IT102 must be a decimal number, but it holds \" \".");
    EXPECT_EQ(edi::CheckValue("CA", unit), std::nullopt);
    // The composite separator is passed along because it belongs to an interchange and not to the
    // guideline. "C>A" is reported for the separator it holds, before anything is said about its
    // not being a code.
    EXPECT_EQ(edi::CheckValue("C>A", unit, '>'),
              "IT103 contains the composite separator \">\", which a value cannot hold; remove it.");
    EXPECT_EQ(edi::CheckValue("", it1.positions.at(0).element), std::nullopt) << "IT101 is optional";
}

TEST(ValidatorTest, SeveralGroupsAndSets)
{
    // Two groups, the second with a set of its own; every count matches.
    std::string text = DefaultFile();
    // The new group is a GS and a GE with control number 000002 around a copy of the second set.
    // Its GE01 is 1, and IEA01 is raised to 2 by the edit that puts the group in. ST02 000000002
    // now occurs in both groups, and no finding is expected for that.
    const std::string secondGroup
        = "GS*IN*SENDERDEPT*007326879*19960807*1548*000002*X*004010~\r\n"
          + text.substr(text.find("ST*810*000000002"), text.find("GE*2*") - text.find("ST*810*000000002"))
          + "GE*1*000002~\r\n";
    text = Edited(text, {{"IEA*1*", secondGroup + "IEA*2*"}});
    const edi::X12File file = edi::ParseX12(text, "two groups");
    // The default file's 68 segments, one GS, the 32 of the copied set and one GE make 102. The
    // count shows that the edit went in whole before the findings are looked at.
    EXPECT_EQ(file.segments.size(), 68u + 1 + 32 + 1);
    EXPECT_EQ(Describe(edi::Validate(file, Own())), Describe({}));
}

// TA1 acknowledgments stand after the ISA, before the first GS; an
// interchange may hold nothing else. Their elements follow the envelope's rules.
TEST(ValidatorTest, Ta1AcknowledgmentsInTheEnvelope)
{
    // This is the ISA segment alone with its line end, the start of an interchange that has no
    // group.
    const std::string isa = DefaultFile().substr(0, DefaultFile().find("GS*"));
    const std::string ta1 = "TA1*000000020*960807*1548*A*000~\r\n";
    // The expected text is what Describe gives. TA1 is not counted as a group, so an interchange
    // of TA1s has IEA01 = 0. In the wrong element's row "TA1*000000020*960807*1548*" is 26
    // characters long, which puts TA104 in column 27. The brackets name no set, as a TA1 stands
    // outside them.
    const struct {
        const char* name;
        std::string text;
        std::string findings;
    } cases[] = {
        {"one after the ISA", Edited(DefaultFile(), {{"GS*", ta1 + "GS*"}}), Describe({})},
        {"two after the ISA", Edited(DefaultFile(), {{"GS*", ta1 + ta1 + "GS*"}}), Describe({})},
        {"an interchange of TA1s only", isa + ta1 + ta1 + "IEA*0*000000020~\r\n", Describe({})},
        {"one with a wrong element", Edited(DefaultFile(), {{"GS*", "TA1*000000020*960807*1548*AA*000~\r\nGS*"}}),
         "  file:2:27: error: TA104 is 2 characters long; it must be exactly 1. [TA1 TA104]\n"},
        {"one after a group", Edited(DefaultFile(), {{"IEA*", ta1 + "IEA*"}}),
         "  file:68:1: error: Segment TA1 belongs right after the ISA segment, before the first GS; move it there or "
         "remove it. [TA1]\n"},
        {"ISB is still not taken", Edited(DefaultFile(), {{"GS*", "ISB*1~\r\nGS*"}}),
         "  file:2:1: error: Segment \"ISB\" stands outside any transaction set; move it between ST and SE or remove "
         "it. [ISB]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Describe(edi::ValidateText(c.text, Own())), c.findings);
    }
}

// text with every `from` replaced.
std::string ReplacedAll(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind each replacement, so a replacement that contained the searched
    // text would not be replaced again. Unlike Edited, this accepts a text that does not occur and
    // then changes nothing.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Compiled rules do not change while checking: two checks at once over one
// RuleBook, on two threads, each find what they find alone. The two files
// hold other wrong values at the same places, so that what one check
// remembers at a place would give the other a wrong finding, and start on
// a fresh book, so that both compile its places at once.
TEST(ValidatorTest, TwoChecksAtOnceOverOneRuleBookFindWhatEachFindsAlone)
{
    // Twenty interchanges follow each other in one text, forty sets in all, to give the two
    // threads enough work at the same places.
    std::string many;
    for (int i = 0; i < 20; ++i)
        many += DefaultFile();
    // Both texts have a wrong IT103, XA in one and YB in the other, so a value remembered from the
    // wrong check would show in the message. Each also has errors of its own: an impossible month
    // in BIG01 in the first, and a bare PID and a wrong IT106 in the second.
    const std::string texts[] = {
        ReplacedAll(ReplacedAll(many, "*CA*", "*XA*"), "BIG*19971211", "BIG*19971311"),
        ReplacedAll(ReplacedAll(ReplacedAll(many, "*CA*", "*YB*"), "PID*F****CRUNCHY CHIPS LSS", "PID*F"), "*UA*",
                    "*U?*"),
    };
    std::string alone[2];
    for (int t = 0; t < 2; ++t) {
        alone[t] = Describe(edi::ValidateText(texts[t], Own()));
        // The wrong IT103 alone gives 20 × 2 × 7 = 280 findings.
        EXPECT_GT(std::ranges::count(alone[t], '\n'), 200) << "each file gives many findings";
    }
    // With equal results, findings that strayed from one check into the other could not be
    // noticed.
    ASSERT_NE(alone[0], alone[1]);

    // Parsing is done before the threads start, so the rule book is the one object that both of
    // them work with.
    const edi::X12File files[] = {edi::ParseX12(texts[0], "a"), edi::ParseX12(texts[1], "b")};
    const edi::RuleBook shared(Own());
    // Both threads wait here until the other has arrived. Otherwise the first could have compiled
    // the places before the second began.
    std::latch start(2);
    std::string together[2];
    // The lambda captures by reference, which holds because the threads are joined before these
    // locals go. Each thread writes only its own element of together, so no lock is needed. The
    // assertions stand after the joins, in the test's own thread.
    auto check = [&](int t) {
        start.arrive_and_wait();
        for (int round = 0; round < 50; ++round) {
            struct : edi::FindingSink {
                std::vector<Finding> all;
                void Take(std::span<Finding> findings) override
                {
                    all.insert(all.end(), findings.begin(), findings.end());
                }
            } sink;
            edi::Validate(files[t], shared, sink);
            std::string described = Describe(sink.all);
            // The first round is kept, and a later one is added only if it differs from what is
            // kept. Fifty equal rounds thus leave one description, while a single deviating round
            // makes the string longer and the comparison with alone fail.
            if (round == 0 || described != together[t])
                together[t] += described;
        }
    };
    std::thread a(check, 0);
    std::thread b(check, 1);
    a.join();
    b.join();
    EXPECT_EQ(together[0], alone[0]);
    EXPECT_EQ(together[1], alone[1]);
}

// A message quotes at most 64 characters of what the file holds, so that a
// runaway segment does not flood the screen.
TEST(ValidatorTest, LongExcerptsAreCut)
{
    // The segment id is these 64 characters and two more, so it is just over the limit and must
    // come out as 64 characters and "...".
    const std::string z64(64, 'Z');
    // The case's name and edits stay empty, as ExpectOnly does not read them. The c_str() pointers
    // belong to temporary strings that live until the whole call has ended; the case could not be
    // stored in a variable and used later.
    ExpectOnly(edi::ValidateText(Edited(DefaultFile(), {{"FOB*PP~\r\n", "FOB*PP~\r\n" + z64 + "ZZ*1~\r\n"},
                                                        {"SE*32*000000001", "SE*33*000000001"}}),
                                 Own()),
               {"",
                edi::FindingKind::SegmentNotInSet,
                {},
                E,
                16,
                1,
                "000000001",
                (z64 + "...").c_str(),
                "",
                ("Segment \"" + z64 + "...\" is not part of transaction set 810 in this guideline.").c_str()});

    // An unterminated megabyte at the end: every line stays short.
    const std::string text
        = Edited(DefaultFile(), {{"IEA*1*000000020~\r\n", "IEA*1*000000020~\r\n" + std::string(1 << 20, 'X')}});
    const auto findings = edi::ValidateText(text, Own());
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(findings.empty());
    for (const Finding& f : findings) {
        const std::string line = kestrane::check::FormatFinding(f, "file");
        // The limits leave room for the fixed wording, place and path around an excerpt, and are
        // tiny beside the megabyte in the file. On failure the line is cut to 300 characters, so
        // that the test's own output is not flooded.
        EXPECT_LT(line.size(), 300u) << line.substr(0, 300);
        EXPECT_LT(kestrane::check::FindingToJson(f, "file").size(), 600u);
    }
}

} // namespace
