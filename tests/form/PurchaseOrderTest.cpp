// The 850-to-fields mapping on the fixtures in tests/data: which field text
// each purchase order gives, the pick list data, and what is refused.
#include "form/PurchaseOrder.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {
namespace {

// The macro has to expand to a string literal, since it is joined to "/tests/data/" by
// adjacent-literal concatenation before the std::string is built. Nothing here checks that the
// file exists; a misspelt name shows up in whatever the caller does with the path.
std::string Fixture(const char* name)
{
    return std::string(KESTRANE_SOURCE_DIR "/tests/data/") + name;
}

// Takes a fixture the whole way: read the file, find its orders, map the one at the zero-based
// index order. A missing order is recorded as a failure and answered with empty fields. It cannot
// be an ASSERT, because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns one.
InvoiceFields Flip(const char* fixture, std::size_t order = 0)
{
    // The file has to outlive the mapping: an order gives its place in it as segment indices
    // (firstSegment, endSegment), so InvoiceFromPurchaseOrder needs both.
    const edi::X12File file = ReadPurchaseOrderFile(Fixture(fixture));
    const std::vector<PurchaseOrder> orders = FindPurchaseOrders(file);
    EXPECT_GT(orders.size(), order) << fixture;
    // The size is tested again because EXPECT_GT records a failure and carries on; without this,
    // orders[order] would index past the end.
    return orders.size() > order ? InvoiceFromPurchaseOrder(file, orders[order]) : InvoiceFields{};
}

// Compares by label and as text, so one table serves fixtures that check different fields. To add
// a field, give it a label in fieldsOf and then name it in the cases that care about it.
TEST(PurchaseOrderTest, HeaderPartiesAndTermsPerFixture)
{
    // fields may be a part of what fieldsOf gives: a label left out is not compared. The
    // po-two.x12 case, for example, lists 6 of the 21 labels, so a change in its billTo.city would
    // pass here.
    struct Case {
        const char* fixture;
        std::size_t order;
        std::vector<std::pair<std::string, std::string>> fields; // label, expected
    };
    // Flattens the fields into label and text pairs. An absent remitTo becomes "<stays>", which
    // keeps it apart from a remit-to that is present with all its parts empty; that one would read
    // "|||||".
    const auto fieldsOf = [](const InvoiceFields& f) {
        std::vector<std::pair<std::string, std::string>> fields{
            {"poNumber", f.poNumber},
            {"poDate", f.poDate},
            {"vendorIdNo", f.vendorIdNo},
            {"deliveryDate", f.deliveryDate},
            {"remitTo", f.remitTo ? f.remitTo->name + "|" + f.remitTo->id + "|" + f.remitTo->address + "|"
                                        + f.remitTo->city + "|" + f.remitTo->state + "|" + f.remitTo->zip
                                  : "<stays>"},
            {"discountPerc", f.discountPerc},
            {"discountDaysDue", f.discountDaysDue},
            {"netDays", f.netDays},
            {"termsDesc", f.termsDesc},
        };
        // Both parties go through the same six labels, told apart by prefix: "shipTo." and "zip"
        // give "shipTo.zip". The pairs hold pointers into f, so the parties are not copied.
        for (const auto& [prefix, party] : {std::pair{"shipTo.", &f.shipTo}, std::pair{"billTo.", &f.billTo}}) {
            // prefix is a const char*, and two of those cannot be added with +, so it is made a
            // std::string before the labels are built.
            const std::string p = prefix;
            fields.insert(fields.end(), {{p + "name", party->name},
                                         {p + "id", party->id},
                                         {p + "address", party->address},
                                         {p + "city", party->city},
                                         {p + "state", party->state},
                                         {p + "zip", party->zip}});
        }
        return fields;
    };
    // The second member is the order's index in its file: 0 is the first order, and the 1 of
    // po-two.x12 picks the second one, PO-B-200.
    const std::vector<Case> cases = {
        // IA wins over the VR before it; the REF*IA of the N1 loop and the
        // line-level N1*ST are not the header's.
        {"po-plain.x12",
         0,
         {{"poNumber", "4500012345"},
          {"poDate", "12/07/1997"},
          {"vendorIdNo", "54321"},
          {"deliveryDate", "12/19/1997"},
          {"shipTo.name", "BUYSNACKS PORT"},
          {"shipTo.id", "1223334445"},
          {"shipTo.address", "1000 N. SAMPLE HIGHWAY"},
          {"shipTo.city", "ATHENS"},
          {"shipTo.state", "GA"},
          {"shipTo.zip", "30603"},
          {"billTo.name", "BUYSNACKS"},
          {"billTo.id", "122333444"},
          {"billTo.address", "P.O. BOX 0000"},
          {"billTo.city", "TEMPLE"},
          {"billTo.state", "TX"},
          {"billTo.zip", "76503"},
          {"remitTo", "<stays>"},
          {"discountPerc", "1"},
          {"discountDaysDue", "15"},
          {"netDays", "30"},
          {"termsDesc", "1/15 NET 30"}}},
        // YYMMDD dates; only VR; the bill-to's own id (92) is taken with
        // its qualifier; no ship-to, no terms; a remit-to without N3.
        {"po-many-lines.x12",
         0,
         {{"poNumber", "PO-LONG-01"},
          {"poDate", "12/07/1997"},
          {"vendorIdNo", "V-777"},
          {"deliveryDate", "12/31/2049"},
          {"shipTo.name", ""},
          {"shipTo.id", ""},
          {"shipTo.address", ""},
          {"shipTo.city", ""},
          {"shipTo.state", ""},
          {"shipTo.zip", ""},
          {"billTo.name", "BUYSNACKS HQ"},
          {"billTo.id", "BUYER-OWN-ID"},
          {"billTo.address", "1 MAIN STREET"},
          {"billTo.city", "TEMPLE"},
          {"billTo.state", "TX"},
          {"billTo.zip", "76503"},
          {"remitTo", "FOODSELLER EAST|987654321||ATLANTA|GA|30301"},
          {"discountPerc", ""},
          {"discountDaysDue", ""},
          {"netDays", ""},
          {"termsDesc", ""}}},
        {"po-two.x12",
         1,
         {{"poNumber", "PO-B-200"},
          {"poDate", "02/03/1998"},
          {"vendorIdNo", ""},
          {"shipTo.name", "SOUTH STORE"},
          {"shipTo.id", "222222222"},
          {"billTo.name", ""}}},
        {"po-other-delimiters.x12",
         0,
         {{"poNumber", "PO-PIPE-9"},
          {"poDate", "03/15/1999"},
          {"shipTo.name", "PIPE STORE"},
          {"shipTo.address", "9 PIPE ROAD"},
          {"shipTo.city", "AUSTIN"},
          {"shipTo.zip", "73301"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Mapped once per case, after which each expected pair is looked up in the result.
        const auto actual = fieldsOf(Flip(c.fixture, c.order));
        for (const auto& [label, expected] : c.fields) {
            const auto found
                = std::find_if(actual.begin(), actual.end(), [&](const auto& a) { return a.first == label; });
            // Stops on a label that fieldsOf does not know, so a typing error in the table fails
            // rather than being skipped. It also keeps the next line from dereferencing end().
            ASSERT_NE(found, actual.end()) << label;
            EXPECT_EQ(found->second, expected) << label;
        }
    }
}

// Checks which of several product ids on a line becomes the catalogue number and which the EAN,
// and that segments belonging to a subline or to a second description do not leak into the line.
TEST(PurchaseOrderTest, LinesTakeTheVendorsNumberAndTheUpcFamilyInOrder)
{
    const InvoiceFields f = Flip("po-plain.x12");
    // Columns hold the exact text of the boxes, so "12.5" and "12.50" are different here. The
    // shipped quantity and the status code have no column, as they are checked against qty and a
    // constant below.
    struct Row {
        const char* catalogNo;
        const char* ean;
        const char* description;
        const char* package;
        const char* weights;
        const char* qty;
        const char* unit;
        const char* unitPrice;
    };
    const Row expected[] = {
        // VN after UA: still the vendor's number.
        {"000111111", "002840022222", "CRUNCHY CHIPS LSS", "48", "7.89", "16", "CA", "12.34"},
        // Only a buyer's part number: the first id; EN for the EAN box; the
        // first PID*F, not the structured PID nor the second line.
        {"B-7781", "5012345678900", "NACHO CHIPS LSS", "24", "8.9", "13", "CA", "12.5"},
        // VC; UA wins over the UP before it; the SLN's PID and PO4 are the
        // subline's.
        {"000666666", "002840044444", "POTATO CHIPS", "", "", "2", "EA", "3"},
    };
    // Has to be an ASSERT: the loop runs to f.lines.size() and indexes expected with it, so a
    // fourth line would read past the three rows.
    ASSERT_EQ(f.lines.size(), std::size(expected));
    for (std::size_t i = 0; i < f.lines.size(); ++i) {
        SCOPED_TRACE(i);
        const LineFields& line = f.lines[i];
        EXPECT_EQ(line.catalogNo, expected[i].catalogNo);
        EXPECT_EQ(line.ean, expected[i].ean);
        EXPECT_EQ(line.description, expected[i].description);
        EXPECT_EQ(line.package, expected[i].package);
        EXPECT_EQ(line.weights, expected[i].weights);
        EXPECT_EQ(line.qty, expected[i].qty);
        // Compared with the ordered quantity on purpose: the mapping fills the shipped box with
        // what was ordered, 16 in both for the first line.
        EXPECT_EQ(line.qtyShipped, expected[i].qty);
        EXPECT_EQ(line.unit, expected[i].unit);
        EXPECT_EQ(line.unitPrice, expected[i].unitPrice);
        // The same code is expected on all three lines, whatever the order says of them.
        EXPECT_EQ(line.statusCode, "AC");
    }
    // With three lines found and none refused, the lines of the order are all accounted for.
    EXPECT_TRUE(f.notTaken.empty());
}

TEST(PurchaseOrderTest, LinesBeyondTheGridAndWithoutProductIdAreNamed)
{
    const InvoiceFields f = Flip("po-many-lines.x12");
    // Eight is the grid's row count as this test sees it; the ASSERT also covers the f.lines[0]
    // below.
    ASSERT_EQ(f.lines.size(), 8u);
    std::vector<std::string> catalog;
    for (const LineFields& line : f.lines)
        catalog.push_back(line.catalogNo);
    // Compared as a whole list, so an order changed by the skipped line fails as well as a wrong
    // item.
    EXPECT_EQ(catalog, (std::vector<std::string>{"ITEM-01", "ITEM-02", "ITEM-04", "ITEM-05", "ITEM-06", "ITEM-07",
                                                 "ITEM-08", "ITEM-09"}));
    EXPECT_EQ(f.lines[0].ean, "") << "a line without UA, EN or UP has no EAN";

    using Reason = LineNotTaken::Reason;
    // Listed in the order of the file, with both reasons mixed: the line without an id first, then
    // the two beyond the grid.
    ASSERT_EQ(f.notTaken.size(), 3u);
    EXPECT_EQ(f.notTaken[0].lineNumber, "3");
    EXPECT_EQ(f.notTaken[0].reason, Reason::NoProductId);
    // This line carries no number of its own, so its position has to name it. Positions count from
    // 1 over all lines of the order, refused ones too: eight taken and one without an id come
    // before it, which makes it 10.
    EXPECT_EQ(f.notTaken[1].lineNumber, "");
    EXPECT_EQ(f.notTaken[1].position, 10u);
    EXPECT_EQ(f.notTaken[1].reason, Reason::GridFull);
    EXPECT_EQ(f.notTaken[2].lineNumber, "11");
    EXPECT_EQ(f.notTaken[2].reason, Reason::GridFull);
}

// Reads the list data straight from FindPurchaseOrders, without mapping an order. The texts are
// those a user sees when choosing, so the dates are already in the form's MM/DD/YYYY.
TEST(PurchaseOrderTest, PickListShowsEachOrdersNumberDateAndShipTo)
{
    // Each row joins four members with "|", so a shift of a value from one member to its neighbour
    // still shows as a difference.
    struct Case {
        const char* fixture;
        std::vector<std::string> rows; // control number | PO number | date | ship-to
    };
    // The last fixture can be read as X12 but holds no purchase order. The result is an empty
    // list, not an exception, so a caller has to handle an empty list itself.
    const std::vector<Case> cases = {
        {"po-plain.x12", {"0001|4500012345|12/07/1997|BUYSNACKS PORT"}},
        {"po-two.x12", {"1001|PO-A-100|01/02/1998|NORTH STORE", "1002|PO-B-200|02/03/1998|SOUTH STORE"}},
        {"po-other-delimiters.x12", {"0042|PO-PIPE-9|03/15/1999|PIPE STORE"}},
        {"default-810.x12", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const edi::X12File file = ReadPurchaseOrderFile(Fixture(c.fixture));
        std::vector<std::string> rows;
        for (const PurchaseOrder& o : FindPurchaseOrders(file))
            rows.push_back(o.controlNumber + "|" + o.poNumber + "|" + o.poDate + "|" + o.shipToName);
        EXPECT_EQ(rows, c.rows);
    }
}

// Guards the segment range of an order at both ends. The first order must stop at its single line
// A-1, and the second must start after it and reach its own second line, B-2.
TEST(PurchaseOrderTest, EachOrderOfAFileReadsOnlyItsOwnSegments)
{
    const InvoiceFields first = Flip("po-two.x12", 0);
    const InvoiceFields second = Flip("po-two.x12", 1);
    ASSERT_EQ(first.lines.size(), 1u);
    EXPECT_EQ(first.lines[0].catalogNo, "A-1");
    // Needed before lines[1] is read; one line here would mean that the range ended too early or
    // the second line was refused.
    ASSERT_EQ(second.lines.size(), 2u);
    EXPECT_EQ(second.lines[1].catalogNo, "B-2");
}

// The window's way (the list streamed, the order picked read again) gives
// what the file held whole gives, for every order of every fixture.
TEST(PurchaseOrderTest, TheStreamedListAndOrderMatchTheWholeFile)
{
    // Turns a set of fields into one string so that two mappings compare with a single EXPECT_EQ.
    // It covers a selection, not all fields: a difference in shipTo.zip, say, would not show. A
    // line not taken is written with number and position, so the unnumbered tenth line of
    // po-many-lines.x12 reads "not @10;".
    const auto shown = [](const InvoiceFields& f) {
        std::string text = f.poNumber + "|" + f.poDate + "|" + f.vendorIdNo + "|" + f.shipTo.name + "|" + f.billTo.zip
                           + "|" + f.termsDesc + "|";
        for (const LineFields& line : f.lines)
            text += line.catalogNo + "," + line.description + "," + line.qty + ";";
        for (const LineNotTaken& line : f.notTaken)
            text += "not " + line.lineNumber + "@" + std::to_string(line.position) + ";";
        return text;
    };
    for (const char* fixture : {"po-plain.x12", "po-many-lines.x12", "po-two.x12", "po-other-delimiters.x12"}) {
        SCOPED_TRACE(fixture);
        // The reference side: the file is parsed whole and kept, because its orders are mapped
        // from it inside the loop.
        const edi::X12File whole = ReadPurchaseOrderFile(Fixture(fixture));
        const std::vector<PurchaseOrder> expected = FindPurchaseOrders(whole);
        const PurchaseOrderFile list = ListPurchaseOrders(Fixture(fixture));
        EXPECT_FALSE(list.cut);
        // The loop indexes both lists with the same i, so unequal sizes have to stop the test
        // here.
        ASSERT_EQ(list.orders.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(list.orders[i].poNumber, expected[i].poNumber);
            EXPECT_EQ(list.orders[i].shipToName, expected[i].shipToName);
            // Both ways must number the segments alike. A streamed reader that counted one segment
            // more or less would make the second reading start or end inside a neighbouring order.
            EXPECT_EQ(list.orders[i].firstSegment, expected[i].firstSegment);
            EXPECT_EQ(list.orders[i].endSegment, expected[i].endSegment);
            // An order whose CTT01 agrees with its lines leaves counts empty, as
            // CountsAreReadAsNumbers shows, so these fixtures must go on stating counts that
            // agree.
            EXPECT_TRUE(list.orders[i].counts.empty());
            // The left side gets the path, the list and an index, and reads the file again; the
            // right side maps from the file already in memory.
            EXPECT_EQ(shown(ReadPurchaseOrder(Fixture(fixture), list, i)),
                      shown(InvoiceFromPurchaseOrder(whole, expected[i])));
        }
    }
}

// CTT01 is a number: leading zeros say the same count.
TEST(PurchaseOrderTest, CountsAreReadAsNumbers)
{
    // The fixture has three lines and says so in CTT*3. The cases change this one segment and
    // leave the lines alone, so a disagreement can come from nothing but the stated count.
    const std::string plain = testing::ReadText(Fixture("po-plain.x12"));
    struct Case {
        const char* ctt;
        bool disagrees;
    };
    // The third case is a number that is wrong and the fourth is no number at all. CTT*3X has to
    // count as a disagreement, not be read as 3 up to the X.
    const Case cases[] = {{"CTT*3~", false}, {"CTT*03~", false}, {"CTT*4~", true}, {"CTT*3X~", true}};
    // One path serves all four cases, since opening with "wb" truncates the file. A failed ASSERT
    // leaves it behind for the same reason without harm to the next run.
    const std::string path = ::testing::TempDir() + "/po-ctt.x12";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ctt);
        std::string text = plain;
        // The 6 is the length of "CTT*3~". Should the fixture lose that segment, find gives npos
        // and replace throws std::out_of_range, which fails the test rather than testing unchanged
        // text.
        text.replace(text.find("CTT*3~"), 6, c.ctt);
        {
            // Binary mode keeps the CR LF ends as they are. The file is closed before the list is
            // read, because ListPurchaseOrders opens it by path and buffered bytes would otherwise
            // be missing.
            std::FILE* out = std::fopen(path.c_str(), "wb");
            ASSERT_NE(out, nullptr);
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
        }
        const PurchaseOrderFile list = ListPurchaseOrders(path);
        ASSERT_EQ(list.orders.size(), 1u);
        const auto& counts = list.orders[0].counts;
        // EXPECT, not ASSERT, so the remaining cases still run; this is why the next condition
        // asks again whether counts is empty.
        EXPECT_EQ(counts.size(), c.disagrees ? 1u : 0u);
        if (c.disagrees && !counts.empty()) {
            EXPECT_EQ(counts[0].element, "CTT01");
            // counted is what was found in the order, not what it claims: for CTT*4 it is still 3.
            EXPECT_EQ(counts[0].counted, 3u);
        }
    }
    std::filesystem::remove(path);
}

// An order picked from a list is read again from the file: a file that no
// longer holds it there is refused rather than read as another order.
TEST(PurchaseOrderTest, AnOrderPickedFromAFileThatChangedIsRefused)
{
    // Works on a copy in the temporary folder, as the test replaces the file and must not touch
    // the fixtures.
    const std::string path = ::testing::TempDir() + "/po-changed.x12";
    // Without overwrite_existing, a copy left by an aborted run would make copy_file throw.
    std::filesystem::copy_file(Fixture("po-two.x12"), path, std::filesystem::copy_options::overwrite_existing);
    const PurchaseOrderFile list = ListPurchaseOrders(path);
    ASSERT_EQ(list.orders.size(), 2u);
    // Swaps the content under a list already made. The path stays valid and the new file is a good
    // purchase order file, but it has one order, so index 1 of the list points at nothing it
    // holds.
    std::filesystem::copy_file(Fixture("po-plain.x12"), path, std::filesystem::copy_options::overwrite_existing);
    try {
        (void)ReadPurchaseOrder(path, list, 1);
        // Reached when no exception came. An exception of another type is not caught here, and
        // gtest reports it as a failure by itself.
        ADD_FAILURE() << "no refusal";
    } catch (const edi::EdiError& e) {
        // Checks the reason too, since an EdiError about something else, such as a parse error,
        // would not show that the change was noticed.
        EXPECT_NE(std::string(e.what()).find("the file changed while it was read"), std::string::npos) << e.what();
    }
    std::filesystem::remove(path);
}

// However many lines an order holds that are not taken, memory stays
// bounded: the first kMaxLinesListed are listed, the rest counted.
TEST(PurchaseOrderTest, LinesNotTakenBeyondTheListedAreCounted)
{
    // The ISA segment has a fixed width in X12, so the blanks that pad its elements are part of
    // the data and must survive any edit of this string.
    const std::string head = "ISA*00*          *00*          *ZZ*BUYERISA       *ZZ*SELLERISA      *971207*1200*U*"
                             "00401*000000101*0*T*>~GS*PO*B*S*19971207*1200*101*X*004010~ST*850*0001~BEG*00*SA*PO-9**"
                             "19971207~";
    std::string body;
    // Seven more than are listed, which is the number expected in notTakenUnlisted below whatever
    // value the constant has.
    const std::size_t bare = kMaxLinesListed + 7;
    for (std::size_t i = 0; i < bare; ++i)
        body += "PO1~";
    // The SE count is the bare lines plus four: ST, BEG, the line LATE and SE itself. It has to
    // follow any segment added to the text.
    const std::string text
        = head + body + "PO1*X*1*EA*1**VN*LATE~SE*" + std::to_string(bare + 4) + "*0001~GE*1*101~IEA*1*000000101~";
    const edi::X12File file = edi::ParseX12(text, "bare.x12");
    const std::vector<PurchaseOrder> orders = FindPurchaseOrders(file);
    ASSERT_EQ(orders.size(), 1u);
    const InvoiceFields fields = InvoiceFromPurchaseOrder(file, orders[0]);
    // Also makes sure that back() is not called on an empty list.
    ASSERT_EQ(fields.notTaken.size(), kMaxLinesListed);
    // Positions start at 1, so the last one listed has the limit itself as its position. This
    // shows that the first lines are kept and not the latest ones.
    EXPECT_EQ(fields.notTaken.back().position, kMaxLinesListed);
    EXPECT_EQ(fields.notTakenUnlisted, 7u);
    // The bare lines take no grid rows and reaching the limit does not end the reading, or LATE
    // would be missing.
    ASSERT_EQ(fields.lines.size(), 1u) << "a line taken after them still is";
    EXPECT_EQ(fields.lines[0].catalogNo, "LATE");
}

TEST(PurchaseOrderTest, LineEndsDoNotChangeWhatIsRead)
{
    // The same order with CR LF, LF and no line ends after the terminators.
    std::string crlf;
    {
        // Opened in binary because text mode may drop the CR on some platforms, and the variants
        // below are made from the exact bytes.
        std::FILE* in = std::fopen(Fixture("po-plain.x12").c_str(), "rb");
        ASSERT_NE(in, nullptr);
        // c is an int so that EOF stays distinct from a byte 0xFF.
        for (int c; (c = std::fgetc(in)) != EOF;)
            crlf += static_cast<char>(c);
        std::fclose(in);
    }
    // Both variants are cut from the one text. The fixture must keep its CR LF ends: stored with
    // LF alone, it would equal lf and the CR case would no longer be tested.
    std::string lf, none;
    for (char c : crlf) {
        if (c != '\r')
            lf += c;
        if (c != '\r' && c != '\n')
            none += c;
    }
    // A text in which no order is found gives empty fields, which would compare equal to another
    // empty result. The check for three lines on the reference rules that out.
    const auto flip = [](std::string text) {
        const edi::X12File file = edi::ParseX12(std::move(text), "po");
        const auto orders = FindPurchaseOrders(file);
        return orders.empty() ? InvoiceFields{} : InvoiceFromPurchaseOrder(file, orders[0]);
    };
    const InvoiceFields reference = flip(crlf);
    ASSERT_EQ(reference.lines.size(), 3u);
    for (const std::string* text : {&lf, &none}) {
        const InvoiceFields f = flip(*text);
        EXPECT_EQ(f.poNumber, reference.poNumber);
        EXPECT_EQ(f.shipTo.zip, reference.shipTo.zip);
        // Guards lines[2] below as well as comparing the counts.
        ASSERT_EQ(f.lines.size(), reference.lines.size());
        EXPECT_EQ(f.lines[2].unitPrice, reference.lines[2].unitPrice);
        EXPECT_EQ(f.termsDesc, reference.termsDesc);
    }
}

// Blanks and tabs between segments are layout: an order laid out with them
// gives every field and line the order without them gives.
TEST(PurchaseOrderTest, BlanksBetweenSegmentsDoNotChangeWhatIsRead)
{
    // Gives empty fields when no order is found, so the reference has to be checked for its three
    // lines before anything is compared with it.
    const auto flip = [](std::string text) {
        const edi::X12File file = edi::ParseX12(std::move(text), "po");
        const auto orders = FindPurchaseOrders(file);
        return orders.empty() ? InvoiceFields{} : InvoiceFromPurchaseOrder(file, orders[0]);
    };
    std::string plain;
    {
        std::FILE* in = std::fopen(Fixture("po-plain.x12").c_str(), "rb");
        ASSERT_NE(in, nullptr);
        for (int c; (c = std::fgetc(in)) != EOF;)
            plain += static_cast<char>(c);
        std::fclose(in);
    }
    // plain with every line end after a terminator replaced by to.
    const auto laidOut = [&plain](const std::string& to) {
        std::string text = plain;
        // The search resumes after the inserted text. That matters because "~\r\n    " begins with
        // the very pattern being looked for: starting again at the same place would find it for
        // ever. The 3 is the length of "~\r\n". A fixture with LF ends would have no match, and
        // each case would then be the plain text.
        for (std::size_t at = 0; (at = text.find("~\r\n", at)) != std::string::npos; at += to.size())
            text.replace(at, 3, to);
        return text;
    };
    const InvoiceFields reference = flip(plain);
    ASSERT_EQ(reference.lines.size(), 3u);
    // The cases place the blanks after the line end, before it, and with no line end at all. A
    // reader that skips CR and LF but not blanks would see a segment name such as "    GS".
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"indented with blanks", laidOut("~\r\n    ")},
        {"indented with tabs", laidOut("~\r\n\t\t")},
        {"a space and a tab after each terminator", laidOut("~ \t\r\n")},
        {"blanks on one line", laidOut("~ \t ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const InvoiceFields f = flip(c.text);
        EXPECT_EQ(f.poNumber, reference.poNumber);
        EXPECT_EQ(f.poDate, reference.poDate);
        EXPECT_EQ(f.vendorIdNo, reference.vendorIdNo);
        EXPECT_EQ(f.shipTo.name, reference.shipTo.name);
        EXPECT_EQ(f.shipTo.zip, reference.shipTo.zip);
        EXPECT_EQ(f.billTo.city, reference.billTo.city);
        EXPECT_EQ(f.termsDesc, reference.termsDesc);
        ASSERT_EQ(f.lines.size(), reference.lines.size());
        // The sizes were asserted equal, so n is valid in both. All lines are compared, since
        // blanks before any PO1 or PID could affect that line alone.
        for (std::size_t n = 0; n < f.lines.size(); ++n) {
            EXPECT_EQ(f.lines[n].catalogNo, reference.lines[n].catalogNo);
            EXPECT_EQ(f.lines[n].description, reference.lines[n].description);
            EXPECT_EQ(f.lines[n].qty, reference.lines[n].qty);
            EXPECT_EQ(f.lines[n].unitPrice, reference.lines[n].unitPrice);
        }
    }
}

TEST(PurchaseOrderTest, PartiesOfLaterHeaderLoopsAreNotTheOrders)
{
    // An N1 loop inside the SPI loop names a party of the SPI document, not the ship-to.
    const std::string text
        = "ISA*00*          *00*          *ZZ*BUYERISA       *ZZ*SELLERISA      *971207*1200*U*00401*000000001*0*T*>~"
          "GS*PO*B*S*19971207*1200*1*X*004010~ST*850*0001~BEG*00*SA*PO-SPI**19971207~"
          "SPI*00~N1*ST*NOT THE SHIP-TO*9*999999999~PO1*1*1*EA*1**VN*X~CTT*1~SE*7*0001~GE*1*1~IEA*1*000000001~";
    // The text gives SE*7 for ST, BEG, SPI, N1, PO1, CTT and SE. There is no N1*ST outside the SPI
    // loop, so a name or id that turns up can have come from that loop alone.
    const edi::X12File file = edi::ParseX12(text, "spi");
    const auto orders = FindPurchaseOrders(file);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].shipToName, "");
    // The list and the mapping are checked separately: the name shown when choosing must be empty,
    // and so must the id that would reach the form.
    EXPECT_EQ(InvoiceFromPurchaseOrder(file, orders[0]).shipTo.id, "");
}

// What the invoice needs later beside the texts: the qualifiers the order
// gave the ids, the lines' PO101, and what did not fit its box.
TEST(PurchaseOrderTest, TheOrdersQualifiersLineNumbersAndWhatDidNotFitAreKept)
{
    // Three parties with three different qualifiers, so one taken from the wrong party cannot pass
    // by chance.
    const InvoiceFields ids = Flip("po-party-ids.x12");
    EXPECT_EQ(ids.shipTo.idQualifier, "92");
    EXPECT_EQ(ids.billTo.idQualifier, "UL");
    // remitTo may be absent, and has to be known to be there before it is dereferenced.
    ASSERT_TRUE(ids.remitTo);
    EXPECT_EQ(ids.remitTo->idQualifier, "91");

    const InvoiceFields items = Flip("po-item-ids.x12");
    // The qualifiers array has five entries and is indexed by line, so a sixth line must stop the
    // test here.
    ASSERT_EQ(items.lines.size(), 5u);
    const char* qualifiers[] = {"UK", "EN", "UP", "UI", "UA"};
    for (std::size_t i = 0; i < items.lines.size(); ++i) {
        EXPECT_EQ(items.lines[i].eanQualifier, qualifiers[i]) << "line " << i + 1;
        // In this fixture the lines are numbered 1 to 5, so the line at index 0 is expected to
        // carry "1".
        EXPECT_EQ(items.lines[i].lineNumber, std::to_string(i + 1));
    }

    const InvoiceFields joined = Flip("po-n2-n302.x12");
    // Text that found no box is kept with its party and element instead of being lost. Both
    // entries are expected in this order, N2 before N302.
    ASSERT_EQ(joined.leftOut.size(), 2u);
    EXPECT_EQ(joined.leftOut[0].party, LeftOut::Party::BillTo);
    EXPECT_EQ(joined.leftOut[0].element, "N2");
    EXPECT_EQ(joined.leftOut[0].text, "ACCOUNTS PAYABLE");
    EXPECT_EQ(joined.leftOut[1].element, "N302");
    EXPECT_EQ(joined.leftOut[1].text, "BUILDING 7 LOADING AREA");
    // The counterpart: an order whose texts fit reports nothing.
    EXPECT_TRUE(Flip("po-plain.x12").leftOut.empty());
}

// Eight digits are read as CCYYMMDD and six as YYMMDD, where years 50 to 99 fall in the 1900s and
// 00 to 49 in the 2000s: 491231 is 2049 and 500101 is 1950. The day is checked against the
// calendar, so 29 February passes in 2024 and not in 2023. Text that fails comes back unchanged
// rather than empty.
TEST(PurchaseOrderTest, DatesAreShownAsTheFormWritesThem)
{
    struct Case {
        const char* x12;
        const char* shown;
    };
    const Case cases[] = {
        {"19971207", "12/07/1997"},
        {"20240229", "02/29/2024"},
        {"971207", "12/07/1997"},
        {"491231", "12/31/2049"},
        {"500101", "01/01/1950"},
        {"000101", "01/01/2000"},
        // A year below 1000 keeps its four digits, not read as a two-digit one.
        {"01230123", "01/23/0123"},
        {"00010101", "01/01/0001"},
        // Not a date of either form: as it stands.
        {"", ""},
        {"19971307", "19971307"},
        {"20230229", "20230229"},
        {"00000101", "00000101"},
        {"1997-12-07", "1997-12-07"},
        {"1997120", "1997120"},
        {" 971207", " 971207"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x12);
        EXPECT_EQ(ShownDate(c.x12), c.shown);
    }
}

TEST(PurchaseOrderTest, FilesThatAreNoPurchaseOrderFileAreRefusedWithTheirReason)
{
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    const std::filesystem::path dir
        = std::filesystem::temp_directory_path() / ("kestrane-po-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string fifo = (dir / "pipe.x12").string();
    // The pipe is created without a writer and has to exist for its case to mean anything, so a
    // failure to make it ends the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // maxBytes is the limit passed to the reader. The last case gives 100, less than a single ISA
    // segment, so a good file is refused for its size alone.
    struct Case {
        std::string path;
        std::size_t maxBytes;
        const char* says;
    };
    // A pipe or a device would block the read or feed it without end.
    const Case cases[] = {
        {Fixture("not-x12.txt"), kMaxPurchaseOrderFileBytes, "does not begin with an ISA segment"},
        {fifo, kMaxPurchaseOrderFileBytes, "a named pipe, not a regular file"},
        {"/dev/zero", kMaxPurchaseOrderFileBytes, "a character device, not a regular file"},
        {Fixture("po-plain.x12"), 100, "more than the 100 bytes that the purchase order may have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            ReadPurchaseOrderFile(c.path, c.maxBytes);
            ADD_FAILURE() << "read";
        } catch (const edi::EdiError& e) {
            // The message has to give the reason and, in the next check, the path, so a user can
            // tell which file was refused and why.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
        }
    }
    // Removes the pipe along with the folder.
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kestrane
