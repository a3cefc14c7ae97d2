// Tests of the SEF guideline reader on our guidelines, the industry one and broken input.
#include "edi/EdiError.h"
#include "edi/Guideline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

using edi::CodeList;
using edi::EdiError;
using edi::Guideline;
using edi::kUnbounded;
using edi::Requirement;
using edi::SetNode;
using edi::Usage;

// Feeds the reader guidelines from disk and small ones put together in memory, then checks the
// definitions that come out or the EdiError that comes instead. Sef wraps a test's lines in a
// complete guideline, Parse hands it over under the name test.sef, and the tests look up sets,
// segments, elements and code lists in the result. Outline flattens a set into one line so that
// structure, repeats and positions compare as text, while Find and ForEachNode reach the marks,
// masks and sequence numbers it leaves out. The tests share only these constant paths and run in
// any order.
const std::string kShippedPath = KESTRANE_SOURCE_DIR "/data/810_X12-4010.sef";
const std::string kPartnerPath = KESTRANE_SOURCE_DIR "/tests/data/partner-810.sef";
// This one lies in a shared folder that may be missing, so the tests that read it skip themselves
// when it is absent. The directory macros must expand to string literals, as they are joined to
// the text after them.
const std::string kEidxPath = KESTRANE_SHARED_DIR "/guidelines/eidx-810-4010.sef";

// Binary mode keeps CR LF pairs and byte offsets as they are on disk, which the tests that cut or
// rewrite the text rely on. A file that cannot be opened gives an empty string and no error, so
// callers have to check what they got.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One line per table, "^ST@10M BIG@20 {N1x200 N1@70 N2@80x2}": id@position,
// M when mandatory, xN for a maximum use other than 1 ("x>1" unbounded).
void Outline(const std::vector<SetNode>& nodes, std::string& out)
{
    for (const SetNode& node : nodes) {
        std::string max;
        // Unbounded is asked for first, or its constant would be printed as a plain number. A
        // maximum of 1 prints nothing: [CCC,M,1] comes out as CCC@40M.
        if (node.maxUse == kUnbounded)
            max = "x>1";
        else if (node.maxUse != 1)
            max.append("x").append(std::to_string(node.maxUse));
        const std::string req = node.requirement == Requirement::Mandatory ? "M" : "";
        // A loop prints its id, requirement and repeat but not its position, then its children
        // inside the braces: {:200+10[AAA]+5[BBB]} becomes {AAAx200 AAA@10 BBB@15}. Usage marks
        // and masks are left out for both kinds, so a partner's marked-up set can equal the plain
        // standard's.
        if (node.kind == SetNode::Kind::Loop) {
            out += " {" + node.id + req + max;
            Outline(node.children, out);
            out += "}";
        } else {
            out += " " + node.id + "@" + std::to_string(node.position) + req + max;
        }
    }
}

// The caret opens each table and each node brings its own leading space, so two tables read "^
// ST@10M AAA@20^ CCC@10" and an empty table would leave a bare caret.
std::string Outline(const edi::SetDef& set)
{
    std::string out;
    for (const auto& table : set.tables) {
        out += "^";
        Outline(table, out);
    }
    return out;
}

// The first node with this id in a table, depth first; nullptr when none.
const SetNode* Find(const std::vector<SetNode>& nodes, const std::string& id, SetNode::Kind kind)
{
    for (const SetNode& node : nodes) {
        // The kind is part of the match because an unnamed loop takes the id of its first segment:
        // N1 is both a loop and the segment inside it. A node is tried before its children, so a
        // loop is found before what it holds.
        if (node.kind == kind && node.id == id)
            return &node;
        if (const SetNode* inner = Find(node.children, id, kind))
            return inner;
    }
    return nullptr;
}

template <typename F> void ForEachNode(const std::vector<SetNode>& nodes, const F& f)
{
    for (const SetNode& node : nodes) {
        f(node);
        ForEachNode(node.children, f);
    }
}

// A small guideline around the given .SETS body and extra lines for the
// other sections. Segments: ST, SE, AAA (elements 1, 2), BBB (composite
// C01 then element 1), CCC (element 2), all with one mask.
std::string Sef(const std::string& sets, const std::string& segs = "", const std::string& elms = "",
                const std::string& codes = "")
{
    return ".VER 1.6\n"
           ".INI\n"
           "TEST,,004 010,X,X12-4010,test\n"
           ".SETS\n"
           "810="
           + sets
           + "\n"
             ".SEGS\n"
             "ST=[143,M][329,M]\n"
             "SE=[96,M][329,M]\n"
             "AAA=[1,M][2],.#\n"
             "BBB=[C01][1]\n"
             "CCC=[2]\n"
           + segs
           + ".COMS\n"
             "C01=[1,M][2],.#\n"
             ".ELMS\n"
             "1=AN,1,10\n"
             "2=ID,2,2\n"
             "96=N0,1,10\n"
             "143=ID,3,3\n"
             "329=AN,4,9\n"
           + elms + ".CODES\n2=AA,BB\n" + codes;
}

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    while (n-- > 0)
        out += s;
    return out;
}

// The name given here stands at the head of the error messages, as in "test.sef:5: ", and the
// error tests look for that prefix.
std::shared_ptr<const Guideline> Parse(const std::string& text)
{
    return edi::ParseGuideline(text, "test.sef");
}

// ---- The real guidelines -------------------------------------------------

// The 810 of a guideline for X12 004010 in this SEF version; nullptr when it has none.
const edi::SetDef* Read810(const Guideline& g, const std::string& sefVersion)
{
    // EXPECT is used because ASSERT returns without a value, which a function with a result cannot
    // do; the caller has to check the pointer for null itself.
    EXPECT_EQ(g.sefVersion, sefVersion);
    EXPECT_EQ(g.agency, "X");
    EXPECT_EQ(g.standardVersion, "004010");
    return g.FindSet("810");
}

TEST(ShippedGuideline, IsThePlainStandard810)
{
    const auto g = edi::ReadGuideline(kShippedPath);
    const edi::SetDef* set = Read810(*g, "1.6");
    ASSERT_NE(set, nullptr);
    // The tables are the heading, the detail and the summary, and the code below indexes all
    // three, so the count is asserted before any of them is touched.
    ASSERT_EQ(set->tables.size(), 3u);

    // The heading's standard positions, including the irregular ones.
    const auto& heading = set->tables[0];
    struct Expected {
        const char* id;
        int position;
    };
    // Only the first entry names its type; that settles what the bare braces after it are. The
    // positions are looked up in the heading alone, where they do not all fall on tens: YNQ sits
    // at 55 and BAL at 212.
    for (const Expected& e :
         {Expected{"ST", 10}, {"BIG", 20}, {"YNQ", 55}, {"PER", 60}, {"ITD", 130}, {"BAL", 212}, {"PAM", 214}}) {
        SCOPED_TRACE(e.id);
        const SetNode* node = Find(heading, e.id, SetNode::Kind::Segment);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->position, e.position);
    }
    EXPECT_EQ(Find(heading, "DMG", SetNode::Kind::Segment)->position, 125);

    // Asking for the loop, not the segment, matters here: the repeat of 200000 belongs to the loop
    // IT1, and the PID loop is searched among its children so that a PID elsewhere in the set
    // cannot answer.
    const SetNode* it1 = Find(set->tables[1], "IT1", SetNode::Kind::Loop);
    ASSERT_NE(it1, nullptr);
    EXPECT_EQ(it1->maxUse, 200000);
    const SetNode* pid = Find(it1->children, "PID", SetNode::Kind::Loop);
    ASSERT_NE(pid, nullptr);
    EXPECT_EQ(pid->maxUse, 1000);
    EXPECT_EQ(pid->position, 60);

    const SetNode* iss = Find(set->tables[2], "ISS", SetNode::Kind::Loop);
    ASSERT_NE(iss, nullptr);
    EXPECT_EQ(iss->usage, Usage::Unmarked);
    EXPECT_EQ(iss->maxUse, kUnbounded);
    EXPECT_EQ(iss->position, 60);
    EXPECT_EQ(Find(set->tables[2], "SE", SetNode::Kind::Segment)->requirement, Requirement::Mandatory);

    // The standard carries no partner marks anywhere.
    for (const auto& table : set->tables)
        ForEachNode(table, [](const SetNode& node) {
            EXPECT_EQ(node.usage, Usage::Unmarked) << node.id;
            EXPECT_EQ(node.mask, 0) << node.id;
            EXPECT_EQ(node.ordinal, 0) << node.id;
        });
    // Both dictionaries must have one type to stand in this list, so segments and composites are
    // checked by the same loop. The marks can sit in two places, in a mask or on the element
    // reference itself, and both have to be bare.
    for (const auto* defs : {&g->segments, &g->composites})
        for (const auto& [id, def] : *defs) {
            EXPECT_TRUE(def.masks.empty()) << id;
            for (const auto& ref : def.elements)
                EXPECT_EQ(ref.usage, Usage::Unmarked) << id;
        }
    for (const auto& [id, list] : g->codes)
        EXPECT_TRUE(list.restrictions.empty()) << id;
}

TEST(ShippedGuideline, HasTheEnvelopeAndWhatTheProgramPuts)
{
    const auto g = edi::ReadGuideline(kShippedPath);
    for (const char* id : {"ISA", "GS", "GE", "IEA", "TA1", "ST", "SE", "BIG", "N1", "N3", "N4", "ITD", "FOB", "IT1",
                           "PID", "TDS", "CAD", "ISS", "CTT"})
        EXPECT_NE(g->FindSegment(id), nullptr) << id;

    // ISA's fixed widths come from the dictionary.
    const edi::SegmentDef* isa = g->FindSegment("ISA");
    ASSERT_NE(isa, nullptr);
    ASSERT_EQ(isa->elements.size(), 16u);
    struct Width {
        int position;
        const char* type;
        int length;
    };
    for (const Width& w :
         {Width{2, "AN", 10}, {6, "AN", 15}, {7, "ID", 2}, {9, "DT", 6}, {12, "ID", 5}, {13, "N0", 9}, {16, "AN", 1}}) {
        SCOPED_TRACE("ISA" + std::to_string(w.position));
        // Positions count from 1 as in the names ISA02 or ISA16, the vector from 0, so ISA02 is
        // elements[1]. A fixed width shows as equal minimum and maximum lengths: 10 and 10 for
        // ISA02.
        const edi::ElementRef& ref = isa->elements[static_cast<std::size_t>(w.position - 1)];
        EXPECT_FALSE(ref.isComposite);
        const edi::ElementDef* def = g->FindElement(ref.id);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->type, w.type);
        EXPECT_EQ(def->minLength, w.length);
        EXPECT_EQ(def->maxLength, w.length);
    }

    const edi::SegmentDef* it1 = g->FindSegment("IT1");
    ASSERT_NE(it1, nullptr);
    EXPECT_EQ(it1->elements.size(), 25u);
    ASSERT_EQ(it1->notes.size(), 11u);
    EXPECT_EQ(it1->notes[0].kind, 'P');
    // Notes hold one-based element positions and keep the order of the file: the first ties IT102,
    // IT103 and IT104 together, the eleventh IT124 and IT125.
    EXPECT_EQ(it1->notes[0].positions, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(it1->notes[10].positions, (std::vector<int>{24, 25}));
    EXPECT_TRUE(g->FindSegment("REF")->elements[3].isComposite);

    for (const char* id : {"98", "66", "336", "333", "146", "355", "235", "349", "I01", "I03", "I05", "I10", "I11",
                           "I13", "I14", "479", "455", "480", "143"})
        EXPECT_NE(g->FindCodes(id), nullptr) << id;
    struct Code {
        const char* element;
        const char* code;
        bool listed;
    };
    for (const Code& c : {Code{"355", "CA", true},
                          {"355", "EA", true},
                          {"355", "ZZZ", false},
                          {"98", "ST", true},
                          {"98", "RE", true},
                          {"143", "810", true},
                          {"480", "004010", true},
                          {"I11", "00401", true},
                          {"I14", "P", true},
                          {"I14", "X", false},
                          {"336", "05", true}}) {
        SCOPED_TRACE(std::string(c.element) + " " + c.code);
        EXPECT_EQ(g->FindCodes(c.element)->Contains(c.code), c.listed);
    }
}

// Every element of type ID has the standard's code list, except those whose
// codes come from outside the standard (country, currency, state, ...).
TEST(ShippedGuideline, ListsTheCodesOfEveryCodedElement)
{
    const auto g = edi::ReadGuideline(kShippedPath);
    const std::set<std::string> outside = {"26", "100", "116", "140", "156", "168", "597", "819"};
    for (const auto& [id, def] : g->elements) {
        if (def.type == "ID") {
            // Comparing the two truth values checks both directions: a coded element not named
            // above must have a list, and one of the eight named there must have none.
            EXPECT_EQ(g->FindCodes(id) != nullptr, !outside.contains(id)) << id;
        }
    }

    // Codes senders use, and codes the standard does not have.
    struct Code {
        const char* element;
        const char* code;
        bool listed;
    };
    const Code cases[] = {
        {"128", "PO", true},    {"128", "IA", true},     {"128", "VN", true},   {"128", "DP", true},
        {"128", "QQQ", false},  {"374", "003", true},    {"374", "011", true},  {"374", "017", true},
        {"374", "QQQ", false},  {"640", "DI", true},     {"640", "CR", true},   {"640", "PR", true},
        {"640", "QQ", false},   {"353", "00", true},     {"353", "05", true},   {"353", "Q9", false},
        {"366", "IC", true},    {"366", "BD", true},     {"365", "TE", true},   {"365", "EM", true},
        {"365", "FX", true},    {"639", "PE", true},     {"639", "CT", true},   {"963", "ST", true},
        {"963", "LS", true},    {"963", "GS", true},     {"963", "Q9", false},  {"248", "A", true},
        {"248", "C", true},     {"248", "N", true},      {"248", "Z", false},   {"1300", "D240", true},
        {"1300", "C310", true}, {"1300", "Q999", false}, {"662", "I", true},    {"662", "O", true},
        {"91", "M", true},      {"91", "U", true},       {"363", "GEN", true},  {"363", "ADD", true},
        {"309", "OR", true},    {"309", "DE", true},     {"673", "39", true},   {"1073", "Y", true},
        {"1073", "N", true},    {"1250", "D8", true},    {"1250", "RD8", true},
    };
    for (const Code& c : cases) {
        SCOPED_TRACE(std::string(c.element) + " " + c.code);
        const CodeList* list = g->FindCodes(c.element);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->Contains(c.code), c.listed);
    }
}

// A range counts like an odometer: each position runs through the digits or
// the letters, as its two ends show, so "01:19" holds 09 and 10 but not 0A,
// and "IZ:JD" holds JA but not J0.
TEST(ShippedGuideline, CodeRangesCountDigitsAndLettersApart)
{
    const auto g = edi::ReadGuideline(kShippedPath);
    struct Code {
        const char* element;
        const char* range; // the range the code is read against
        const char* code;
        bool listed;
    };
    // With IZ:JD the last position runs from Z back to A and carries into the first: IZ, JA, JB,
    // JC, JD. J0 and JE lie outside. With 01:19 both positions are digits, so 09 is followed by
    // 10.
    const Code cases[] = {
        {"355", "01:19", "01", true},
        {"355", "01:19", "09", true},
        {"355", "01:19", "10", true},
        {"355", "01:19", "19", true},
        {"355", "01:19", "00", false},
        {"355", "01:19", "0A", false},
        {"355", "01:19", "0Z", false},
        {"355", "60:74", "69", true},
        {"355", "60:74", "70", true},
        {"355", "60:74", "6A", false},
        {"355", "60:74", "75", false},
        {"355", "HY:IC", "HZ", true},
        {"355", "HY:IC", "IA", true},
        {"355", "HY:IC", "IC", true},
        {"355", "HY:IC", "HX", false},
        {"355", "HY:IC", "I0", false},
        {"66", "10:50", "10", true},
        {"66", "10:50", "50", true},
        {"66", "10:50", "1A", false},
        {"66", "10:50", "4Z", false},
        {"66", "10:50", "51", false},
        {"336", "01:50", "01", true},
        {"336", "01:50", "50", true},
        {"336", "01:50", "0A", false},
        {"336", "01:50", "3C", false},
        {"336", "01:50", "51", false},
        {"333", "09:16", "09", true},
        {"333", "09:16", "10", true},
        {"333", "09:16", "16", true},
        {"333", "09:16", "0A", false},
        {"333", "09:16", "1A", false},
        {"333", "09:16", "17", false},
        {"333", "1:8", "9", false},
        {"235", "IZ:JD", "IZ", true},
        {"235", "IZ:JD", "JA", true},
        {"235", "IZ:JD", "JD", true},
        {"235", "IZ:JD", "J0", false},
        {"235", "IZ:JD", "J9", false},
        {"235", "IZ:JD", "JE", false},
        {"235", "NZ:OI", "OA", true},
        {"235", "NZ:OI", "O0", false},
        {"98", "10:19,1A:1Z,20:29", "19", true},
        {"98", "10:19,1A:1Z,20:29", "1A", true},
        {"98", "10:19,1A:1Z,20:29", "1Z", true},
        {"98", "10:19,1A:1Z,20:29", "20", true},
        {"143", "104:110", "109", true},
        {"143", "104:110", "10A", false},
    };
    for (const Code& c : cases) {
        SCOPED_TRACE(std::string(c.element) + " " + c.range + " " + c.code);
        // The whole code list of the element answers, not just the range in the row, which only
        // labels the trace. A code expected to be refused must therefore be missing from each
        // other entry of that list too.
        EXPECT_EQ(g->FindCodes(c.element)->Contains(c.code), c.listed);
    }
}

// Our partner's guideline takes only what the program sends, keeps the
// standard's positions and marks the rest.
TEST(PartnerGuideline, KeepsTheMarksMasksAndNarrowedCodes)
{
    const auto g = edi::ReadGuideline(kPartnerPath);
    const edi::SetDef* set = Read810(*g, "1.6");
    ASSERT_NE(set, nullptr);
    // The partner drops segments but keeps the standard's numbers, so a gap such as CUR@40 before
    // N1@70 is right and must not be closed up.
    EXPECT_EQ(Outline(*set),
              "^ ST@10M BIG@20M NTE@30x100 CUR@40 {N1x200 N1@70 N2@80x2 N3@90x2 N4@100} ITD@130x>1 FOB@150"
              "^ {IT1x200000 IT1@10 {PIDx1000 PID@60} {SLNx1000 SLN@200}}"
              "^ TDS@10M CAD@30 {ISSx>1 ISS@60 PID@65} CTT@70 SE@80M");

    // Marks and masks on the segment references; sequences count them in file order.
    struct Reference {
        int table;
        const char* id;
        SetNode::Kind kind;
        Usage usage;
        int mask;
        int sequence;
    };
    const auto S = SetNode::Kind::Segment;
    const auto L = SetNode::Kind::Loop;
    // Sequence counts segment references through all three tables without starting again: ST is 1,
    // FOB 10, IT1 11 and SE 19. Loops take no number, so the segment ISS at 16 follows CAD at 15
    // directly.
    for (const Reference& r : {Reference{0, "BIG", S, Usage::Unmarked, 1, 2},
                               {0, "NTE", S, Usage::NotUsed, 0, 3},
                               {0, "N1", S, Usage::Unmarked, 1, 5},
                               {0, "N2", S, Usage::NotUsed, 0, 6},
                               {0, "ITD", S, Usage::Unmarked, 1, 9},
                               {1, "PID", S, Usage::Unmarked, 1, 12},
                               {1, "SLN", S, Usage::Unmarked, 1, 13},
                               {2, "CAD", S, Usage::Recommended, 0, 15},
                               {2, "ISS", L, Usage::NotUsed, 0, 0},
                               {2, "CTT", S, Usage::MustUse, 0, 18},
                               {2, "SE", S, Usage::Unmarked, 0, 19}}) {
        SCOPED_TRACE(r.id);
        const SetNode* node = Find(set->tables[static_cast<std::size_t>(r.table)], r.id, r.kind);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->usage, r.usage);
        EXPECT_EQ(node->mask, r.mask);
        if (r.kind == S) {
            EXPECT_EQ(node->sequence, r.sequence);
        }
    }
    // The loop's own segment carries the loop's mark.
    EXPECT_EQ(Find(set->tables[2], "ISS", S)->usage, Usage::NotUsed);

    const Usage U = Usage::Unmarked;
    // Entry i of a mask speaks for element i + 1, and a mask may stop early: BIG's covers three
    // elements and demands the third, and any later element simply has no entry.
    EXPECT_EQ(g->FindSegment("BIG")->masks.at(0).usage, (std::vector<Usage>{U, U, Usage::MustUse}));
    EXPECT_EQ(g->FindSegment("N1")->masks.at(0).usage, (std::vector<Usage>{U, U, Usage::MustUse, Usage::MustUse}));
    EXPECT_EQ(g->FindSegment("ITD")->masks.at(0).usage.at(11), Usage::NotUsed);
    // Here the mark is on the second element reference of N3 itself and not in a mask, which is
    // why elements is asked instead of masks.
    EXPECT_EQ(g->FindSegment("N3")->elements.at(1).usage, Usage::NotUsed);
    // SLN's mask picks the composite's own mask at SLN05, which leaves C001-02 out.
    const edi::SegmentDef* sln = g->FindSegment("SLN");
    ASSERT_EQ(sln->masks.size(), 1u);
    // Mask numbers count from 1 and 0 means that none is picked, so the 1 at index 4 selects
    // masks.at(0) of C001 for SLN05.
    EXPECT_EQ(sln->masks[0].compositeMask.at(4), 1);
    EXPECT_EQ(sln->masks[0].usage.at(6), Usage::NotUsed);
    EXPECT_EQ(g->FindComposite("C001")->masks.at(0).usage, (std::vector<Usage>{U, Usage::NotUsed}));

    // Code lists stay the standard's; the partner narrows them at one place each.
    struct Narrowed {
        const char* element;
        int sequence;
        int position;
        // Zero when the place is the element itself, else the one-based part of the composite
        // there: 355 at sequence 13, position 5, sub 1 is the first part of C001 in SLN05.
        int subPosition;
        std::vector<std::string> codes;
    };
    const Narrowed narrowed[] = {
        {"98", 5, 1, 0, {"BT", "RE", "ST"}}, {"336", 9, 1, 0, {"05", "14"}},  {"355", 11, 3, 0, {"CA", "EA"}},
        {"355", 13, 5, 1, {"CA", "EA"}},     {"235", 11, 6, 0, {"UA", "UP"}},
    };
    std::map<std::string, std::size_t> seen;
    for (const Narrowed& n : narrowed) {
        SCOPED_TRACE(std::string(n.element) + " at " + std::to_string(n.sequence));
        const CodeList* list = g->FindCodes(n.element);
        ASSERT_NE(list, nullptr);
        // Counts the rows of one element as they come, so the table must list them in the order of
        // the guideline: the first 355 row is checked against restriction 0, the second against
        // restriction 1.
        const std::size_t k = seen[n.element]++;
        ASSERT_LT(k, list->restrictions.size());
        const auto& r = list->restrictions[k];
        EXPECT_EQ(r.setId, "810");
        EXPECT_EQ(r.segmentSequence, n.sequence);
        EXPECT_EQ(r.position, n.position);
        EXPECT_EQ(r.subPosition, n.subPosition);
        EXPECT_EQ(r.codes, n.codes);
    }
    // By now each count is the number of rows for its element, so a restriction the table does not
    // name makes the sizes differ.
    for (const auto& [element, count] : seen)
        EXPECT_EQ(g->FindCodes(element)->restrictions.size(), count) << element; // "[]" at IT108 narrows nothing
    // A restriction holds only at its place: PK is in no partner list above, yet the base list
    // still has it.
    EXPECT_TRUE(g->FindCodes("355")->Contains("PK"));
    EXPECT_EQ(g->FindElement("785")->maxLength, 0);
}

TEST(EidxGuideline, KeepsThePartnersMarksMasksAndCodes)
{
    if (!std::filesystem::exists(kEidxPath))
        GTEST_SKIP() << kEidxPath << " is absent; the cases against the industry guideline need it";
    const auto g = edi::ReadGuideline(kEidxPath);
    const edi::SetDef* set = Read810(*g, "1.5");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->tables.size(), 3u);

    // Once marks and masks are set aside, the structure is the standard's.
    EXPECT_EQ(Outline(*set), Outline(*edi::ReadGuideline(kShippedPath)->FindSet("810")));

    const SetNode* big = Find(set->tables[0], "BIG", SetNode::Kind::Segment);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->mask, 1);
    EXPECT_EQ(big->sequence, 2);
    EXPECT_EQ(Find(set->tables[0], "NTE", SetNode::Kind::Segment)->usage, Usage::NotUsed);
    EXPECT_EQ(Find(set->tables[0], "ITD", SetNode::Kind::Segment)->sequence, 15);
    EXPECT_EQ(Find(set->tables[1], "IT1", SetNode::Kind::Segment)->sequence, 35);
    EXPECT_EQ(Find(set->tables[2], "SE", SetNode::Kind::Segment)->sequence, 90);
    EXPECT_EQ(Find(set->tables[2], "ISS", SetNode::Kind::Loop)->usage, Usage::NotUsed);

    const edi::SegmentDef* bigDef = g->FindSegment("BIG");
    ASSERT_EQ(bigDef->masks.size(), 1u);
    EXPECT_EQ(bigDef->masks[0].usage,
              (std::vector<Usage>{Usage::Unmarked, Usage::Unmarked, Usage::Unmarked, Usage::Unmarked, Usage::Unmarked,
                                  Usage::NotUsed, Usage::Unmarked}));

    // SLN's first mask picks the first mask of composite C001 at SLN05.
    const edi::SegmentDef* sln = g->FindSegment("SLN");
    ASSERT_EQ(sln->masks.size(), 2u);
    EXPECT_EQ(sln->masks[0].compositeMask[4], 1);
    EXPECT_EQ(sln->masks[0].usage[6], Usage::NotUsed);

    const CodeList* units = g->FindCodes("355");
    ASSERT_NE(units, nullptr);
    EXPECT_TRUE(units->Contains("CA"));
    ASSERT_EQ(units->restrictions.size(), 2u);
    const auto& atIt1 = units->restrictions[0];
    EXPECT_EQ(atIt1.setId, "810");
    EXPECT_EQ(atIt1.segmentSequence, 35);
    EXPECT_EQ(atIt1.position, 3);
    EXPECT_EQ(atIt1.subPosition, 0);
    EXPECT_EQ(atIt1.codes, std::vector<std::string>{"EA"});
    EXPECT_EQ(units->restrictions[1].segmentSequence, 60);
    EXPECT_EQ(units->restrictions[1].position, 5);
    EXPECT_EQ(units->restrictions[1].subPosition, 1);

    // "[]" places narrow nothing, so IT1's other 235s are not restricted.
    EXPECT_EQ(g->FindCodes("235")->restrictions.size(), 1u);
    EXPECT_TRUE(g->FindCodes("1250")->restrictions.empty());
    // Binary data has no stated maximum.
    EXPECT_EQ(g->FindElement("785")->maxLength, 0);
}

// Our code lists are the standard's, as the industry guideline gives them
// before its own narrowing at places.
TEST(EidxGuideline, HoldsOurCodeListsAsItsBaseLists)
{
    if (!std::filesystem::exists(kEidxPath))
        GTEST_SKIP() << kEidxPath << " is absent; the cases against the industry guideline need it";
    const auto industry = edi::ReadGuideline(kEidxPath);
    const auto own = edi::ReadGuideline(kShippedPath);
    // The walk goes over our lists alone, so the industry guideline may hold lists for more
    // elements than ours, but not for fewer. Its partner restrictions are not compared; they are
    // kept apart from codes and ranges.
    for (const auto& [id, list] : own->codes) {
        SCOPED_TRACE(id);
        const CodeList* base = industry->FindCodes(id);
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(list.codes, base->codes);
        ASSERT_EQ(list.ranges.size(), base->ranges.size());
        for (std::size_t i = 0; i < list.ranges.size(); ++i) {
            EXPECT_EQ(list.ranges[i].first, base->ranges[i].first);
            EXPECT_EQ(list.ranges[i].last, base->ranges[i].last);
        }
    }
}

// The dictionaries index their entries by place, not by address: a copy
// finds its own entries, whole, after the original is gone, and walks each
// entry once.
TEST(ShippedGuideline, ACopyFindsItsOwnDefinitions)
{
    auto original = edi::ReadGuideline(kShippedPath);
    const Guideline copy = *original;
    const std::size_t segments = original->segments.size();
    const std::size_t codeCount = original->FindCodes("355")->codes.size();
    original.reset();
    ASSERT_NE(copy.FindSegment("IT1"), nullptr);
    EXPECT_EQ(copy.FindSegment("IT1")->id, "IT1");
    EXPECT_EQ(copy.FindElement("355")->id, "355");
    EXPECT_EQ(copy.FindCodes("355")->codes.size(), codeCount);
    EXPECT_TRUE(copy.FindCodes("355")->Contains("EA"));
    EXPECT_EQ(copy.FindSegment("ZZZ"), nullptr);
    std::set<std::string> seen;
    for (const auto& [id, def] : copy.segments) {
        EXPECT_EQ(id, def.id);
        // insert reports false for an id already in the set, so an entry met twice fails here; the
        // size check after the loop catches one left out.
        EXPECT_TRUE(seen.insert(id).second) << id;
    }
    EXPECT_EQ(seen.size(), segments);
    EXPECT_EQ(copy.segments.size(), segments);
}

TEST(GuidelineFile, MissingOrUnreadableNamesThePath)
{
    for (const std::string& path :
         {std::string("/nonexistent/810_X12-4010.sef"), std::filesystem::temp_directory_path().string()}) {
        SCOPED_TRACE(path);
        try {
            edi::ReadGuideline(path);
            ADD_FAILURE() << "no error";
        } catch (const EdiError& e) {
            EXPECT_NE(std::string(e.what()).find(path + ":"), std::string::npos) << e.what();
        }
    }
}

// ---- Reader cases -------------------------------------------------------

TEST(ReadSets, PositionsLoopsAndRepeats)
{
    struct Case {
        const char* name;
        const char* sets;
        const char* outline;
    };
    // A table starts at 10 with a step of 10, and a signed number replaces the step until the next
    // one or the next table. So ^[ST]+5[AAA][BBB]+12[CCC][SE] gives 10, 15, 20, 32, 44. Opening or
    // closing a loop changes neither position nor step: in the nested case +1 gives BBB 11, CCC
    // 12, and SE after both inner loops 13. A loop also takes the requirement of its first
    // segment, even when it has a name of its own: LXMx5 has its M from [AAA,M].
    const Case cases[] = {
        {"positions count by 10 from 10", "^[ST,M][AAA][SE,M]", "^ ST@10M AAA@20 SE@30M"},
        {"no leading caret is one table", "[ST,M][AAA]", "^ ST@10M AAA@20"},
        {"each table restarts", "^[ST,M][AAA]+5[BBB]^[CCC]^[AAA][SE,M]",
         "^ ST@10M AAA@20 BBB@25^ CCC@10^ AAA@10 SE@20M"},
        {"+N is sticky", "^[ST]+5[AAA][BBB]+12[CCC][SE]", "^ ST@10 AAA@15 BBB@20 CCC@32 SE@44"},
        {"-N counts down", "^[ST][AAA][BBB]-5[CCC][SE]", "^ ST@10 AAA@20 BBB@30 CCC@25 SE@20"},
        {"maximum use", "^[ST][AAA,,12][BBB,,>1][CCC,M,1]", "^ ST@10 AAA@20x12 BBB@30x>1 CCC@40M"},
        {"named loop", "^[ST]{LX:5[AAA,M][BBB]}[SE]", "^ ST@10 {LXMx5 AAA@20M BBB@30} SE@40"},
        {"unnamed loop takes its first segment's id", "^{:>1[AAA][BBB]}", "^ {AAAx>1 AAA@10 BBB@20}"},
        {"increments inside and after loops", "^{:200+10[AAA]+5[BBB]}[CCC]", "^ {AAAx200 AAA@10 BBB@15} CCC@20"},
        {"nested loops", "^{:10[AAA]{:2+1[BBB]{:3[CCC]}}[SE]}",
         "^ {AAAx10 AAA@10 {BBBx2 BBB@11 {CCCx3 CCC@12}} SE@13}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The guideline from Parse is held until the end of this statement, long enough for
        // Outline to return a string of its own; a pointer from FindSet must not be kept beyond
        // it.
        EXPECT_EQ(Outline(*Parse(Sef(c.sets))->FindSet("810")), c.outline);
    }
}

TEST(ReadSets, MarksMasksAndOrdinalsOnSegmentReferences)
{
    // A reference is a mark, the id, *mask and @ordinal, then requirement and maximum use:
    // .AAA*1@2,,3 is not used, has mask 1 and ordinal 2, states no requirement and may come 3
    // times.
    const auto g = Parse(Sef("^[ST,M][.AAA*1@2,,3][!BBB,M][$CCC]{:2[-AAA]}{:2[&CCC]}[SE,M]"));
    const auto& table = g->FindSet("810")->tables.at(0);
    // Seven nodes: four segments, two loops and SE. The sequence numbers also reach 7, since each
    // loop holds just one segment.
    ASSERT_EQ(table.size(), 7u);
    EXPECT_EQ(table[1].usage, Usage::NotUsed);
    EXPECT_EQ(table[1].mask, 1);
    EXPECT_EQ(table[1].ordinal, 2);
    EXPECT_EQ(table[1].maxUse, 3);
    EXPECT_EQ(table[2].usage, Usage::MustUse);
    EXPECT_EQ(table[2].requirement, Requirement::Mandatory);
    EXPECT_EQ(table[3].usage, Usage::Recommended);
    // An unnamed loop has no mark of its own in the text; it takes the one on its first segment.
    EXPECT_EQ(table[4].usage, Usage::NotRecommended);
    EXPECT_EQ(table[4].children[0].usage, Usage::NotRecommended);
    EXPECT_EQ(table[5].usage, Usage::Dependent);
    // Sequence numbers count segment references in file order, loops aside.
    EXPECT_EQ(table[4].children[0].sequence, 5);
    EXPECT_EQ(table[6].sequence, 7);
}

TEST(ReadSegments, ElementReferencesRepeatGroupsNotesAndMasks)
{
    // The line packs together references, a group {2...} that is written out twice, three notes
    // after + and two masks after commas. The group turns [2][C01] into 2 C01 2 C01, so the
    // segment has six elements and I01 is the last.
    const auto g = Parse(
        Sef("^[ST][DDD][SE]", "DDD=[!1@3,M,2,5]{2[2][C01]}[.I01,X]+P0203C0405L0102,..!*1#,$-&\n", "I01=ID,2,2\n"));
    const edi::SegmentDef* d = g->FindSegment("DDD");
    ASSERT_NE(d, nullptr);
    std::string ids;
    for (const auto& ref : d->elements)
        ids += ref.id + (ref.isComposite ? "(c) " : " ");
    EXPECT_EQ(ids, "1 2 C01(c) 2 C01(c) I01 ");
    const edi::ElementRef& first = d->elements[0];
    EXPECT_EQ(first.usage, Usage::MustUse);
    EXPECT_EQ(first.ordinal, 3);
    EXPECT_EQ(first.requirement, Requirement::Mandatory);
    EXPECT_EQ(first.minLength, 2);
    EXPECT_EQ(first.maxLength, 5);
    EXPECT_EQ(d->elements[1].requirement, Requirement::Optional);
    EXPECT_EQ(d->elements[1].maxLength, 0);
    EXPECT_EQ(d->elements[5].usage, Usage::NotUsed);
    EXPECT_EQ(d->elements[5].requirement, Requirement::Conditional);

    ASSERT_EQ(d->notes.size(), 3u);
    EXPECT_EQ(d->notes[0].kind, 'P');
    EXPECT_EQ(d->notes[0].positions, (std::vector<int>{2, 3}));
    EXPECT_EQ(d->notes[2].kind, 'L');

    ASSERT_EQ(d->masks.size(), 2u);
    // In a mask the dot leaves an element unmarked and # shuts it out, while on a reference the
    // dot itself means not used, as in [.I01,X]. In ..!*1# the third position is C01; only a
    // composite may take *1, so the position is marked must-use and picks that composite's mask 1.
    EXPECT_EQ(d->masks[0].usage,
              (std::vector<Usage>{Usage::Unmarked, Usage::Unmarked, Usage::MustUse, Usage::NotUsed}));
    EXPECT_EQ(d->masks[0].compositeMask, (std::vector<int>{0, 0, 1, 0}));
    EXPECT_EQ(d->masks[1].usage, (std::vector<Usage>{Usage::Recommended, Usage::NotRecommended, Usage::Dependent}));

    const edi::CompositeDef* c = g->FindComposite("C01");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->elements.size(), 2u);
    EXPECT_FALSE(c->elements[0].isComposite);
}

// A note keeps a few positions in itself and the rest on the heap: notes of
// every length up to and past that keep all their positions, in order, and
// copies of them too.
TEST(ReadSegments, SyntaxNotesOfAnyLengthKeepTheirPositions)
{
    // Twelve elements are there because a note may not name a position beyond the segment's last.
    const std::string refs = Repeat("[1]", 12);
    for (int count = 2; count <= 12; ++count) {
        SCOPED_TRACE(count);
        std::string note = "L";
        std::vector<int> positions;
        // Positions go in falling order so that a reader which sorted them would fail; for a count
        // of 3 the note is L030201. Each takes exactly two digits, hence the leading zero below
        // 10.
        for (int p = count; p >= 1; --p) {
            if (p < 10)
                note += '0';
            note += std::to_string(p);
            positions.push_back(p);
        }
        // P0102 follows directly, so the end of the long note is tested too: a digit pair read too
        // many or too few would spoil notes[1].
        const auto g = Parse(Sef("^[ST][DDD][SE]", "DDD=" + refs + "+" + note + "P0102\n"));
        const edi::SegmentDef* d = g->FindSegment("DDD");
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->notes.size(), 2u);
        EXPECT_EQ(d->notes[0].positions, positions);
        EXPECT_EQ(d->notes[0].positions.size(), positions.size());
        EXPECT_EQ(d->notes[0].positions.front(), count);
        EXPECT_EQ(d->notes[1].positions, (std::vector<int>{1, 2}));
        const edi::SegmentDef copy = *d;
        EXPECT_EQ(copy.notes[0].positions, positions);
    }
}

// A reference keeps a short id in itself and a longer one on the heap: ids
// of every length up to and past that, repeated by a group, keep their text,
// in the segment and in copies of it (copied, moved and assigned).
TEST(ReadSegments, ElementIdsOfAnyLengthKeepTheirText)
{
    for (std::size_t length = 1; length <= edi::ElementId::kInline + 3; ++length) {
        SCOPED_TRACE(length);
        const std::string id = "E" + std::string(length - 1, '7');
        // The group writes [1][id] out twice after the first reference, which puts the id under
        // test at 0, 2 and 4 and the plain 1 at 1 and 3.
        const auto g = Parse(Sef("^[ST][DDD][SE]", "DDD=[" + id + ",M]{2[1][" + id + "]}\n", id + "=AN,1,5\n"));
        const edi::SegmentDef* d = g->FindSegment("DDD");
        ASSERT_NE(d, nullptr);
        std::string ids;
        for (const auto& ref : d->elements)
            ids += ref.id + " ";
        EXPECT_EQ(ids, id + " 1 " + id + " 1 " + id + " ");
        EXPECT_EQ(d->elements[0].id, id);
        EXPECT_EQ(d->elements[0].id.size(), length);
        EXPECT_NE(g->FindElement(d->elements[4].id), nullptr);

        edi::SegmentDef copy = *d;
        EXPECT_EQ(copy.elements[2].id, id);
        edi::SegmentDef moved = std::move(copy);
        EXPECT_EQ(moved.elements[4].id, id);
        // The assignments change sizes both ways: the id under test goes over "1", an empty
        // reference goes over the id, then the id comes back into the emptied place and "1" goes
        // over the id. Each has to give up or take on storage without touching its neighbour.
        moved.elements[1] = d->elements[0];
        moved.elements[0] = edi::ElementRef{};
        EXPECT_EQ(moved.elements[1].id, id);
        EXPECT_TRUE(moved.elements[0].id.empty());
        moved.elements[0].id = moved.elements[1].id;
        moved.elements[1].id = std::string_view("1");
        EXPECT_EQ(moved.elements[0].id, id);
        EXPECT_EQ(moved.elements[1].id, "1");
    }
}

TEST(ReadCodes, ListsRangesAndPartnerRestrictions)
{
    // The 1= line mixes codes and ranges; 3= has a range that carries through three positions and
    // one with a fixed character; the other lines have places after %. In +810/2///1 the 2 is the
    // segment's sequence and the last 1 the element position, with -2 after it for a part of a
    // composite.
    const auto g = Parse(Sef("^[ST][AAA][BBB][SE]", "", "3=AN,1,3\n",
                             "1=ZZ,A,1:9,10:99,A1:A6,HY:IC\n"
                             "3=A9Y:B0B,A-1:A-9\n"
                             "143=810%[810{}]+810/1///1\n"
                             "329=X%[EA{CA,PC}]+810/2///1[X,Y]+810/3///1-2+810/4///1[]+810/2///2\n"
                             "96=X%[]+810/2///1+810/3///1[A]\n"));
    struct Case {
        const char* code;
        bool listed;
    };
    const CodeList* list = g->FindCodes("1");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->codes, (std::vector<std::string>{"A", "ZZ"}));
    // A range only holds codes as long as its ends, so 100 and the empty text fit none here, and
    // 1A fails because 10:99 wants a digit in the second position.
    for (const Case& c : {Case{"A", true},
                          {"ZZ", true},
                          {"B", false},
                          {"1", true},
                          {"5", true},
                          {"99", true},
                          {"100", false},
                          {"", false},
                          {"A3", true},
                          {"A7", false},
                          {"HZ", true},
                          {"IA", true},
                          {"ID", false},
                          {"1A", false},
                          {"I0", false},
                          {"A0", false}}) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(list->Contains(c.code), c.listed);
    }
    // Carries run through every position; a character that is neither digit
    // nor letter stands fixed.
    for (const Case& c : {Case{"A9Y", true},
                          {"A9Z", true},
                          {"B0A", true},
                          {"B0B", true},
                          {"A9X", false},
                          {"B0C", false},
                          {"AAA", false},
                          {"B00", false},
                          {"A:A", false},
                          {"A-5", true},
                          {"A+5", false},
                          {"A-A", false}}) {
        SCOPED_TRACE(c.code);
        // A9Y:B0B holds just four codes: A9Y, A9Z, B0A and B0B. The last letter wraps from Z to A,
        // that carry takes the digit from 9 to 0, and its carry takes A to B.
        EXPECT_EQ(g->FindCodes("3")->Contains(c.code), c.listed);
    }

    ASSERT_EQ(g->FindCodes("143")->restrictions.size(), 1u);
    EXPECT_EQ(g->FindCodes("143")->restrictions[0].codes, std::vector<std::string>{"810"});

    // A place right after another shares its codes; "[]" narrows nothing.
    const auto& r = g->FindCodes("329")->restrictions;
    // Three remain of the four places: +810/4///1 comes right after +810/3///1-2 with no block
    // between and shares [X,Y], and the empty block before +810/2///2 drops that place.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].codes, (std::vector<std::string>{"EA", "CA", "PC"}));
    EXPECT_EQ(r[0].segmentSequence, 2);
    EXPECT_EQ(r[1].codes, (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(r[1].segmentSequence, 3);
    EXPECT_EQ(r[1].subPosition, 2);
    EXPECT_EQ(r[2].codes, (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(r[2].segmentSequence, 4);
    // The odd form with a trailing block and no place after it.
    EXPECT_TRUE(g->FindCodes("96")->restrictions.empty());
}

// The list is scanned eight bytes at a time and its codes ordered as
// numbers when they are eight characters or fewer: codes on either side of
// that length, of one character, repeated or out of order, and lists longer
// than one word keep std::string's order, once each.
// A list is read in words that reach past its end, into the next lines or
// to the end of the text: what follows it, of any length, adds no code, range
// or partner place, wherever the list ends in its word.
TEST(ReadCodes, WhatFollowsAListIsNoPartOfIt)
{
    // The lists end in a short code, a range, a code of seven, eight or eleven characters, or a
    // partner place, so the end falls at different points of an eight-byte word.
    const char* const lists[]
        = {"A", "AB,C", "1:9", "ABCDEFG", "ABCDEFGH", "A,B,C,DD", "X,Y%[X]+810/1///1", "A,1:3,ABCDEFGHIJK"};
    const char* const afters[]
        = {"", "\n", "\r\n", " \t\r\n", "\n143=Q:R,S\n", " \t\n96=1:2,3\n", "\n329=ABCD,EFGH:EFGZ%[EFGH]+810/1///1\n"};
    for (const char* list : lists) {
        const auto alone = Parse(Sef("^[ST][AAA][SE]", "", "", std::string("1=") + list + "\n"));
        const CodeList* expected = alone->FindCodes("1");
        ASSERT_NE(expected, nullptr);
        for (const char* after : afters) {
            SCOPED_TRACE(std::string(list) + " then '" + after + "'");
            // No line break is added here: with an empty after, the text ends on the list's own
            // last byte.
            const auto g = Parse(Sef("^[ST][AAA][SE]", "", "", std::string("1=") + list + after));
            const CodeList* got = g->FindCodes("1");
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->codes, expected->codes);
            ASSERT_EQ(got->ranges.size(), expected->ranges.size());
            for (std::size_t i = 0; i < got->ranges.size(); ++i) {
                EXPECT_EQ(got->ranges[i].first, expected->ranges[i].first);
                EXPECT_EQ(got->ranges[i].last, expected->ranges[i].last);
            }
            EXPECT_EQ(got->restrictions.size(), expected->restrictions.size());
        }
    }
}

TEST(ReadCodes, SortsCodesOfAnyLengthOnceEach)
{
    std::string numbers;
    std::vector<std::string> sortedNumbers;
    for (int n = 299; n >= 0; --n) {
        // 7 and 300 share no factor, so n * 7 % 300 meets each number from 0 to 299 once and out
        // of order: 293, 286, 279 and so on. The comma left at the end makes an empty field, which
        // adds no code.
        numbers += std::to_string(n * 7 % 300) + ",";
        sortedNumbers.push_back(std::to_string(n));
    }
    std::sort(sortedNumbers.begin(), sortedNumbers.end());
    struct Case {
        std::string list;
        std::vector<std::string> codes;
    };
    // Lengths of 7, 8, 9 and more sit side by side, with codes that begin alike, so that a
    // comparison stopping after eight characters would merge or misplace them. Ranges and partner
    // blocks in a row must leave the single codes as they are: Z,1:5,B,7:9,A gives A, B, Z.
    const Case cases[] = {
        {"B,A,C", {"A", "B", "C"}},
        {"9,10,1,100", {"1", "10", "100", "9"}},
        {"A,A,B,B,A", {"A", "B"}},
        {",,A,,B,", {"A", "B"}},
        {"ABCDEFGHIJ,ABCDEFGH,ABCDEFGHI,ABCDEFG", {"ABCDEFG", "ABCDEFGH", "ABCDEFGHI", "ABCDEFGHIJ"}},
        {"ABCDEFGH,ABCDEFGH0,ABCDEFGH,ABCDEFGH0", {"ABCDEFGH", "ABCDEFGH0"}},
        {"ABCDEFGHIJKL,ABCDEFGHIJK,ABCDEFGHIJKL", {"ABCDEFGHIJK", "ABCDEFGHIJKL"}},
        {"b,a,B,A", {"A", "B", "a", "b"}},
        {"Z,1:5,B,7:9,A", {"A", "B", "Z"}},
        {"Z,Y%[Z]+810/2///1", {"Y", "Z"}},
        {"Z,1:5%[Z]+810/2///1", {"Z"}},
        {"1234567,12345678,123456789,1234567", {"1234567", "12345678", "123456789"}},
        {numbers, sortedNumbers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list.substr(0, 60));
        const auto g = Parse(Sef("^[ST][AAA][BBB][SE]", "", "", "1=" + c.list + "\n"));
        const CodeList* list = g->FindCodes("1");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->codes, c.codes);
        EXPECT_EQ(list->codes.size(), c.codes.size());
        for (const std::string& code : c.codes)
            EXPECT_TRUE(list->codes.Contains(code)) << code;
        EXPECT_FALSE(list->codes.Contains(""));
        EXPECT_FALSE(list->codes.Contains("QQ"));
        // Shares its first eight characters with listed codes in some rows, so a lookup that
        // looked no further would wrongly find it.
        EXPECT_FALSE(list->codes.Contains("ABCDEFGH1"));
    }
}

TEST(ReadSections, LineEndsAndSkippedSectionsChangeNothing)
{
    const std::string lf = ReadFile(kShippedPath);
    // ReadFile gives an empty string when the file is missing; find would then return npos and the
    // insert below would throw instead of reporting the cause.
    ASSERT_FALSE(lf.empty());
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Sections the reader does not use, filled with what would be faults.
    const std::string skipped
        = ".PRIVATE VENDOR\n.SETS\n999=[[[\n.CTL\n.PUBLIC\n.TEXT,SETS\n810~1,4,text {[\n.SEMREFS\n1=[\n.STD ,LS\n"
          ".VALREFS\n.VALLISTS\n.OBJVARS\n.DATE 1/1/2000\n.TDVER X\n.FUTURE\nanything at all\n";
    std::string withSkipped = lf;
    // Goes in right before .SEGS, so the foreign sections stand between the sets and the segments.
    // The block from .PRIVATE to .PUBLIC even has a .SETS of its own with 999=[[[, which would be
    // an error or a second set if it were read.
    withSkipped.insert(lf.find(".SEGS"), skipped);

    const auto plain = edi::ParseGuideline(lf, "lf.sef");
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"CR LF", crlf},
                                     {"skipped sections", withSkipped},
                                     {"byte order mark", "\xEF\xBB\xBF" + lf}}) {
        SCOPED_TRACE(name);
        const auto g = edi::ParseGuideline(text, "other.sef");
        EXPECT_EQ(g->sefVersion, plain->sefVersion);
        EXPECT_EQ(g->standardVersion, "004010");
        EXPECT_EQ(Outline(*g->FindSet("810")), Outline(*plain->FindSet("810")));
        // One set means that neither the 999 in the private block nor the 810~ line under
        // .TEXT,SETS was taken for a set.
        EXPECT_EQ(g->sets.size(), 1u);
        EXPECT_EQ(g->segments.size(), plain->segments.size());
        EXPECT_EQ(g->elements.size(), plain->elements.size());
        EXPECT_EQ(g->codes.size(), plain->codes.size());
        EXPECT_EQ(g->FindSegment("IT1")->notes.size(), plain->FindSegment("IT1")->notes.size());
        EXPECT_EQ(g->FindCodes("I14")->codes, plain->FindCodes("I14")->codes);
    }
}

TEST(ReadErrors, MalformedGuidelinesNameFileLineAndFault)
{
    struct Case {
        const char* name;
        std::string text;
        const char* at; // the start of the faulty line
        const char* fault;
    };
    const Case cases[] = {
        {"unbalanced '['", Sef("^[ST,M][AAA,M"), "810=", "unbalanced '[' in segment reference '[AAA,M'"},
        {"'[' closed by another", Sef("^[ST[AAA]"), "810=", "unbalanced '['"},
        {"unterminated loop", Sef("^[ST]{:2[AAA][BBB]"), "810=", "unterminated loop '{:2'"},
        {"'}' without '{'", Sef("^[ST]}[AAA]"), "810=", "'}' without a matching '{'"},
        {"loop without ':'", Sef("^{AAA[AAA]}"), "810=", "expected ':'"},
        {"loop without a repeat", Sef("^{:[AAA]}"), "810=", "missing repeat count"},
        {"loop starting with a loop", Sef("^{:2{:3[AAA]}}"), "810=", "loop must begin with a segment"},
        {"table break inside a loop", Sef("^{:2[AAA]^[BBB]}"), "810=", "inside loop"},
        {"bad maximum use", Sef("^[ST][AAA,,x]"), "810=", "bad maximum use 'x'"},
        {"zero maximum use", Sef("^[ST][AAA,,0]"), "810=", "bad maximum use '0'"},
        {"more than >1", Sef("^[ST][AAA,,>2]"), "810=", "bad maximum use '>2'"},
        {"bad loop repeat", Sef("^{:>9[AAA]}"), "810=", "bad loop repeat '>9'"},
        {"huge number", Sef("^[ST][AAA,,99999999999]"), "810=", "bad maximum use"},
        {"bad requirement", Sef("^[ST][AAA,Q]"), "810=", "bad requirement 'Q'"},
        {"bad increment", Sef("^[ST]+x[AAA]"), "810=", "bad position increment"},
        {"position below 1", Sef("^[ST]-20[AAA]"), "810=", "falls below 1"},
        {"stray character", Sef("^[ST] [AAA]"), "810=", "unexpected ' ' at column 10"},
        {"set without segments", Sef("^^"), "810=", "has no segments"},
        {"unknown segment", Sef("^[ST][ZZZ][SE]"), "810=", "set 810 uses segment ZZZ, which .SEGS does not define"},
        {"set mask beyond the segment's", Sef("^[ST][AAA*2]"), "810=", "mask 2 of segment AAA, which has 1 masks"},
        {"unknown element", Sef("^[ST]", "DDD=[1][777]\n"), "DDD",
         "segment DDD uses element 777, which .ELMS does not define"},
        {"composite in composite", Sef("^[ST]", "", "") + ".COMS\nC02=[C01]\n", "C02=", "composite C01"},
        {"element ref unbalanced", Sef("^[ST]", "DDD=[1][2\n"), "DDD", "unbalanced '[' in element reference '[2'"},
        {"repeat group unterminated", Sef("^[ST]", "DDD=[1]{2[2]\n"), "DDD", "unterminated repeat group"},
        {"repeat group bad count", Sef("^[ST]", "DDD=[1]{x[2]}\n"), "DDD", "bad repeat count"},
        {"repeat group too large", Sef("^[ST]", "DDD={9999999[1]}\n"), "DDD", "more than 999 positions"},
        {"segment without elements", Sef("^[ST]", "DDD=\n"), "DDD", "segment DDD defines no elements"},
        {"note beyond the elements", Sef("^[ST]", "DDD=[1][2]+P0203\n"), "DDD",
         "names position 3, but it has 2 elements"},
        {"note with odd digits", Sef("^[ST]", "DDD=[1][2]+P012\n"), "DDD", "bad syntax note 'P012'"},
        {"unknown note kind", Sef("^[ST]", "DDD=[1][2]+Q0102\n"), "DDD", "unknown syntax note kind 'Q'"},
        {"unknown mask character", Sef("^[ST]", "DDD=[1][2],.x\n"), "DDD", "unknown mask character 'x'"},
        {"mask longer than the segment", Sef("^[ST]", "DDD=[1][2],...\n"), "DDD",
         "covers 3 positions, but it has 2 elements"},
        {"composite mask on an element", Sef("^[ST]", "DDD=[1][2],..*1\n"), "DDD", "holds element 2, not a composite"},
        {"composite mask beyond", Sef("^[ST]", "DDD=[C01],.*2\n"), "DDD", "composite C01 has 1 masks"},
        {"duplicate segment", Sef("^[ST]", "AAA=[1]\n"), "AAA=[1]\n", "segment AAA is defined twice (first at line 9)"},
        {"element with two fields", Sef("^[ST]", "", "7=AN,1\n"), "7=AN", "wrong number of fields of element 7"},
        {"element bad length", Sef("^[ST]", "", "7=AN,x,2\n"), "7=AN", "bad minimum length of element 7"},
        {"element min above max", Sef("^[ST]", "", "7=AN,5,2\n"), "7=AN", "minimum length above maximum"},
        {"code list of unknown element", Sef("^[ST]", "", "", "7=A\n"), "7=A",
         "code list of element 7, which .ELMS does not define"},
        {"reversed range", Sef("^[ST]", "", "", "1=B:A\n"), "1=B:A", "bad code range 'B:A'"},
        {"range ends of two lengths", Sef("^[ST]", "", "", "1=A,1:10\n"), "1=A,1:10",
         "code range '1:10' in the code list of element 1 has ends of different lengths"},
        {"range of a digit and a letter", Sef("^[ST]", "", "", "1=09:0A\n"), "1=09",
         "code range '09:0A' in the code list of element 1 has a digit at position 2 in one end and a letter in the "
         "other"},
        {"range of a letter and a digit", Sef("^[ST]", "", "", "1=A1:1A\n"), "1=A1",
         "has a letter at position 1 in one end and a digit in the other"},
        {"range of two other characters", Sef("^[ST]", "", "", "1=A+1:A-9\n"), "1=A+1",
         "has '+' at position 2 in one end and '-' in the other"},
        {"bad place", Sef("^[ST]", "", "", "1=A%[A]+810/x///1\n"), "1=A%", "bad place '+810/x///1'"},
        {"place without codes", Sef("^[ST]", "", "", "1=A%+810/1///1\n"), "1=A%", "without its codes"},
        {"unbalanced code block", Sef("^[ST]", "", "", "1=A%[A+810/1///1\n"), "1=A%", "unbalanced '['"},
        {"unknown set in a place", Sef("^[ST]", "", "", "1=A%[A]+850/1///1\n"), "1=A%", "name set 850"},
        {"sequence beyond the set", Sef("^[ST][SE]", "", "", "1=A%[A]+810/3///1\n"), "1=A%", "which has 2 segments"},
        {"definition without '='", Sef("^[ST]", "DDD\n"), "DDD", "expected a segment definition 'ID=...'"},
        {"bad id", Sef("^[ST]", "D D=[1]\n"), "D D", "bad segment id 'D D'"},
        {"no sets section", ".VER 1.6\n.SEGS\nST=[143]\n", "ST=[143]", "no .SETS section"},
        {"empty sets section", ".VER 1.6\n.SETS\n.SEGS\nST=[143]\n", "ST=[143]", ".SETS defines no transaction set"},
        {"not a guideline", "ISA*00*          *00~\r\n", "ISA", "no .SETS section"},
        {"binary", std::string("\0\x01\xff", 3), "", "no .SETS section"},
        {"deep loops", Sef("^" + Repeat("{:1", 40) + "[ST]"), "810=", "nested deeper than 32"},
        {"deep repeat groups", Sef("^[ST]", "DDD=" + Repeat("{2", 40) + "\n"), "DDD", "too deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Parse(c.text);
            ADD_FAILURE() << "no error";
        } catch (const EdiError& e) {
            const std::string message = e.what();
            const auto at = c.text.find(c.at);
            ASSERT_NE(at, std::string::npos);
            const auto line = 1 + std::count(c.text.begin(), c.text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
            // The match is tied to position 0, so file and line must open the message, while the
            // fault may stand anywhere in it.
            EXPECT_EQ(message.rfind("test.sef:" + std::to_string(line) + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.fault), std::string::npos) << message;
        }
    }
}

// A guideline cut short anywhere never crashes the reader; cut before its
// element dictionary is complete, it never loads.
TEST(ReadErrors, TruncatedGuidelinesAreRefused)
{
    const std::string text = ReadFile(kShippedPath);
    // This is the offset of the line break before .CODES, so a text cut there has all of .ELMS.
    const auto codes = text.find("\n.CODES");
    ASSERT_NE(codes, std::string::npos);
    for (std::size_t size = 0; size < text.size(); size += 5) {
        try {
            Parse(text.substr(0, size));
            // Reached only when the cut text loaded. A cut past this point may load or be refused,
            // as both ways out of the try are accepted; a cut before it has to throw.
            EXPECT_GE(size, codes) << "a guideline cut at byte " << size << " loaded";
        } catch (const EdiError& e) {
            // An exception of another type would not be caught here and would fail the test, so
            // each refusal has to be an EdiError that names the file.
            EXPECT_EQ(std::string(e.what()).rfind("test.sef:", 0), 0u) << e.what();
        }
    }
}

} // namespace
