// A purchase order opened in the window and invoiced: what reaches the 810,
// the check of the written file, and the question before Generate replaces
// the invoice of another order that this run wrote.
#include "form/FieldMarker.h"
#include "form/frmKestrane.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/WindowDriving.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTreeView>

#include <functional>
#include <memory>
#include <string>

namespace kestrane {
namespace {

using kestrane::IsMarked;
using testing::Count;
using testing::ModalAnswers;
using testing::Press;
using testing::ReadFile;
using testing::SeenMessage;
using testing::ShownToolTip;

class FlipGenerateTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        output = folder.filePath("810OUTPUT.x12");
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/810_X12-4010.sef",
                                folder.filePath("810_X12-4010.sef")));
        window = std::make_unique<frmKestrane>(folder.path());
        window->show();
    }

    QLineEdit* Field(const char* name) const { return window->findChild<QLineEdit*>(name); }
    QPushButton* GenerateButton() const { return window->findChild<QPushButton*>("cmdGenerate"); }

    // Opens a fixture and types what the PO cannot know.
    void Flip(const char* fixture, const char* invoiceNo = "INV-1")
    {
        FlipFile(QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/") + fixture, invoiceNo);
    }

    // The same for the file at path, answering its pick list with answers.
    void FlipFile(const QString& path, const char* invoiceNo = "INV-1", std::deque<ModalAnswers::Answer> answers = {})
    {
        ModalAnswers().Run([&] { window->OpenPurchaseOrder(path); }, std::move(answers));
        Field("txtInvoiceNo")->setText(invoiceNo);
        Field("txtShippedDate")->setText("12/11/1997");
        Field("txtRoutingDesc")->setText("OUR TRUCK");
    }

    std::vector<SeenMessage> Generate(std::deque<ModalAnswers::Answer> answers = {})
    {
        return ModalAnswers().Run([&] { GenerateButton()->click(); }, std::move(answers));
    }

    QTemporaryDir folder;
    QString output;
    std::unique_ptr<frmKestrane> window;
};

TEST_F(FlipGenerateTest, TheInvoiceCarriesThePurchaseOrderAndChecksClean)
{
    Flip("po-plain.x12");
    const std::vector<SeenMessage> seen = Generate();

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Done");
    EXPECT_EQ(seen[0].details, "") << "the PO carried everything the invoice needs";
    const std::string file = ReadFile(output);
    EXPECT_EQ(Count(file, "BIG*19971211*INV-1**4500012345~\r\n"), 2u);
    // N103 is the order's qualifier of the id: D-U-N-S with suffix (9), D-U-N-S (1).
    EXPECT_EQ(Count(file, "N1*ST*BUYSNACKS PORT*9*1223334445~\r\nN3*1000 N. SAMPLE HIGHWAY~\r\nN4*ATHENS*GA*30603~"),
              2u);
    EXPECT_EQ(Count(file, "N1*BT*BUYSNACKS*1*122333444~\r\n"), 2u);
    EXPECT_EQ(Count(file, "N1*RE*FOODSELLER*9*12345QQQQ~\r\n"), 2u) << "remit-to stays the supplier's";
    EXPECT_EQ(Count(file, "ITD*01*3*1**15**30*****1/15 NET 30~\r\n"), 2u);
    EXPECT_EQ(Count(file, "IT1**16*CA*12.34**UA*002840022222~\r\nPID*F****CRUNCHY CHIPS LSS~\r\n"), 2u);
    // The EAN goes out under the order's own qualifier.
    EXPECT_EQ(Count(file, "IT1**13*CA*12.5**EN*5012345678900~\r\nPID*F****NACHO CHIPS LSS~\r\n"), 2u);
    EXPECT_EQ(Count(file, "IT1**2*EA*3**UA*002840044444~\r\nPID*F****POTATO CHIPS~\r\n"), 2u);
    EXPECT_EQ(Count(file, "TDS*36594~\r\n"), 2u);
    EXPECT_EQ(Count(file, "ISS"), 0u) << "31 units of cases and eaches are no count of one unit";
    EXPECT_EQ(Count(file, "CAD*****OUR TRUCK~\r\n"), 2u);
    EXPECT_EQ(Count(file, "CTT*3~\r\n"), 2u);
}

TEST_F(FlipGenerateTest, AFlipEnablesGenerateAgainAndReplacingAnotherOrdersInvoiceAsksFirst)
{
    Generate(); // the sample invoice, PO A99999-01
    const std::string sample = ReadFile(output);
    ASSERT_FALSE(sample.empty());
    EXPECT_FALSE(GenerateButton()->isEnabled());

    Flip("po-plain.x12");
    EXPECT_TRUE(GenerateButton()->isEnabled()) << "a flip starts a new invoice";

    std::vector<SeenMessage> seen = Generate({Press("Cancel")});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.startsWith("810OUTPUT.x12 holds the invoice for PO A99999-01, written at "))
        << seen[0].text.toStdString();
    EXPECT_TRUE(seen[0].text.endsWith("Replace it with the invoice for PO 4500012345?")) << seen[0].text.toStdString();
    EXPECT_EQ(seen[0].buttons, QStringList({"Replace", "Cancel"}));
    EXPECT_EQ(ReadFile(output), sample) << "Cancel writes nothing";
    EXPECT_TRUE(GenerateButton()->isEnabled());

    seen = Generate({Press("Replace")});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].text, "Done");
    EXPECT_EQ(Count(ReadFile(output), "BIG*19971211*INV-1**4500012345~"), 2u);

    // The same order again is a corrected invoice for it: no question.
    Flip("po-plain.x12", "INV-2");
    seen = Generate();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Done");
    EXPECT_EQ(Count(ReadFile(output), "BIG*19971211*INV-2**4500012345~"), 2u);
}

// A copy of a fixture in the test's folder, with every BEG03 (the PO number) emptied.
QString WithoutPONumbers(const QTemporaryDir& folder, const char* fixture, const QString& name)
{
    QString text = QString::fromStdString(ReadFile(QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/") + fixture));
    text.replace(QRegularExpression(QStringLiteral("BEG\\*00\\*SA\\*[^*]*\\*")), QStringLiteral("BEG*00*SA**"));
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    return path;
}

ModalAnswers::Answer PickOrder(int row)
{
    return [row](QWidget* modal) {
        auto* list = modal->findChild<QTreeView*>("lstPurchaseOrders");
        ASSERT_NE(list, nullptr) << "no pick list";
        list->setCurrentIndex(list->model()->index(row, 0));
        static_cast<QDialog*>(modal)->accept();
    };
}

// Orders are told apart by where they come from (the file, and the order's
// place in it) as well as by their PO number, so two orders that both lack
// one are two orders; the invoice typed by hand is an order of its own.
TEST_F(FlipGenerateTest, ReplacingTheInvoiceOfAnotherOrderWithoutAPONumberAsksFirst)
{
    struct Case {
        const char* what;
        std::function<void(FlipGenerateTest&)> first;
        std::function<void(FlipGenerateTest&)> second;
        bool asks;
        std::vector<const char*> named = {}; // what the question names, so the clerk can tell them apart
    };
    const QString a = WithoutPONumbers(folder, "po-plain.x12", "a.x12");
    const QString b = WithoutPONumbers(folder, "po-plain.x12", "b.x12");
    const QString two = WithoutPONumbers(folder, "po-two.x12", "two.x12");
    const std::vector<Case> cases = {
        {"two files, neither with a PO number",
         [&](FlipGenerateTest& t) { t.FlipFile(a); },
         [&](FlipGenerateTest& t) { t.FlipFile(b, "INV-2"); },
         true,
         {"from a.x12, written", "from b.x12?"}},
        {"two orders of one file, neither with a PO number",
         [&](FlipGenerateTest& t) { t.FlipFile(two, "INV-1", {PickOrder(0)}); },
         [&](FlipGenerateTest& t) { t.FlipFile(two, "INV-1", {PickOrder(1)}); },
         true,
         {"from two.x12 (order 1 of 2), written", "from two.x12 (order 2 of 2)?"}},
        {"the invoice typed by hand without a PO number, then an order without one",
         [](FlipGenerateTest& t) { t.Field("txtPONumber")->setText(""); },
         [&](FlipGenerateTest& t) { t.FlipFile(a); },
         true,
         {"without a PO number, written", "from a.x12?"}},
        {"an order without a PO number, then the same file rewritten since",
         [&](FlipGenerateTest& t) { t.FlipFile(a); },
         [&](FlipGenerateTest& t) {
             QFile file(a);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(
                 file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
             file.close();
             t.FlipFile(a, "INV-2");
         },
         true,
         {"from a.x12, written", "from a.x12?"}},
        {"the same order without a PO number opened again", [&](FlipGenerateTest& t) { t.FlipFile(a); },
         [&](FlipGenerateTest& t) { t.FlipFile(a, "INV-2"); }, false},
        {"the same order of a file of two opened again",
         [&](FlipGenerateTest& t) { t.FlipFile(two, "INV-1", {PickOrder(1)}); },
         [&](FlipGenerateTest& t) { t.FlipFile(two, "INV-2", {PickOrder(1)}); }, false},
        {"the invoice typed by hand, corrected", [](FlipGenerateTest& t) { t.Field("txtPONumber")->setText(""); },
         [](FlipGenerateTest& t) { t.Field("txtQty(0)")->setText("17"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(output);
        window = std::make_unique<frmKestrane>(folder.path());
        window->show();
        c.first(*this);
        ASSERT_EQ(Generate().size(), 1u);
        const std::string first = ReadFile(output);
        ASSERT_FALSE(first.empty());
        c.second(*this);
        GenerateButton()->setEnabled(true); // a clean file disables it; a correction is pressed again

        std::vector<SeenMessage> seen = Generate({Press("Cancel")});
        ASSERT_FALSE(seen.empty());
        if (!c.asks) {
            EXPECT_EQ(seen[0].text, "Done");
            continue;
        }
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].text.startsWith("810OUTPUT.x12 holds the invoice for an order without a PO number"))
            << seen[0].text.toStdString();
        for (const char* name : c.named)
            EXPECT_TRUE(seen[0].text.contains(QString::fromUtf8(name))) << name << ": " << seen[0].text.toStdString();
        EXPECT_EQ(seen[0].buttons, QStringList({"Replace", "Cancel"}));
        EXPECT_EQ(ReadFile(output), first) << "Cancel writes nothing";

        seen = Generate({Press("Replace")});
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].text, "Done");
        EXPECT_NE(ReadFile(output), first);
    }
}

// Every label of every message box shows its text as it stands: what the
// clerk typed, quoted in the details and the tooltips, is never read as markup.
TEST_F(FlipGenerateTest, TheMessagesShowWhatWasTypedAsPlainText)
{
    // A field takes no ">" (the composite separator), so the markup typed is
    // an entity, which rich text would show as "<"; and two blanks to keep.
    const QString typed = QStringLiteral("&lt;h1&gt;Invoice  sent");
    Flip("po-plain.x12");
    Field("txtQtyShipped(0)")->setText(typed);
    QLineEdit* shipped = Field("txtQtyShipped(0)");
    ASSERT_TRUE(shipped->accessibleDescription().contains(typed)) << shipped->accessibleDescription().toStdString();
    EXPECT_EQ(ShownToolTip(shipped), shipped->accessibleDescription()) << "a field check's tooltip";

    std::vector<std::pair<QString, Qt::TextFormat>> labels;
    QString details;
    QString informative;
    const auto keep = [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        informative += box->informativeText();
        for (const QLabel* label : box->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                labels.emplace_back(label->text(), label->textFormat());
        for (const QTextEdit* edit : box->findChildren<QTextEdit*>())
            details += edit->toPlainText();
        box->button(QMessageBox::Ok)->click();
    };
    ModalAnswers().Run([&] { GenerateButton()->click(); }, {keep});

    EXPECT_FALSE(informative.isEmpty()) << "the count of problems";
    EXPECT_TRUE(details.contains(typed)) << details.toStdString();
    EXPECT_EQ(ShownToolTip(shipped), shipped->accessibleDescription()) << "a finding's tooltip";
    ASSERT_GE(labels.size(), 2u) << "the text and the informative text";
    for (const auto& [text, format] : labels)
        EXPECT_EQ(format, Qt::PlainText) << text.toStdString();

    // The question before replacing another order's invoice quotes its PO number.
    labels.clear();
    shipped->setText("16");
    Field("txtPONumber")->setText(typed);
    ModalAnswers().Run([&] { GenerateButton()->click(); }, {[&](QWidget* modal) {
                           for (const QLabel* label : modal->findChildren<QLabel*>())
                               if (!label->text().isEmpty())
                                   labels.emplace_back(label->text(), label->textFormat());
                           Press("Cancel")(modal);
                       }});
    ASSERT_FALSE(labels.empty());
    EXPECT_TRUE(labels.front().first.contains(typed)) << labels.front().first.toStdString();
    for (const auto& [text, format] : labels)
        EXPECT_EQ(format, Qt::PlainText) << text.toStdString();
}

TEST_F(FlipGenerateTest, AFileThatIsNoLongerThisRunsIsReplacedWithoutAQuestion)
{
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"removed", [&] { ASSERT_TRUE(QFile::remove(output)); }},
        {"written by another program since",
         [&] {
             QFile other(output);
             ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
             other.write("written elsewhere");
             ASSERT_TRUE(
                 other.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
         }},
    };
    for (const auto& [what, disturb] : cases) {
        SCOPED_TRACE(what);
        window = std::make_unique<frmKestrane>(folder.path());
        window->show();
        Generate();
        Flip("po-plain.x12");
        disturb();
        const std::vector<SeenMessage> seen = Generate();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, "Done");
        EXPECT_EQ(Count(ReadFile(output), "4500012345~"), 2u);
    }
}

TEST_F(FlipGenerateTest, WhatThePurchaseOrderLacksShowsAsTheFieldsProblems)
{
    // No ship-to at all, a remit-to without an address, lines without an EAN:
    // what holds nothing is left out, so the invoice checks clean.
    Flip("po-many-lines.x12");
    const std::vector<SeenMessage> seen = Generate();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Done");
    EXPECT_EQ(seen[0].details, "");
    const std::string file = ReadFile(output);
    EXPECT_EQ(Count(file, "N1*ST"), 0u);
    EXPECT_EQ(Count(file, "BIG*19971211*INV-1**PO-LONG-01~\r\nN1*BT*"), 2u) << "the bill-to loop comes first";
    EXPECT_EQ(Count(file, "N1*RE*FOODSELLER EAST*9*987654321~\r\nN4*ATLANTA*GA*30301~"), 2u);
    EXPECT_EQ(Count(file, "IT1**9*EA*1.5~\r\nPID*F****ITEM 9~"), 2u);
    EXPECT_EQ(Count(file, "CTT*8~"), 2u);
}

} // namespace
} // namespace kestrane

namespace kestrane {
namespace {

// The shapes of real orders, each in a fixture of its own: what the flip
// takes into the boxes, what Generate writes of it, and that after the
// invoice number and the ship date are typed the invoice checks clean
// against the shipped guideline.
TEST_F(FlipGenerateTest, RealOrderShapesFlipIntoInvoicesThatCheckClean)
{
    struct Case {
        const char* fixture;
        std::vector<std::pair<const char*, const char*>> boxes; // after the flip
        std::vector<const char*> written;                       // in both invoice sets
        std::vector<const char*> flipSays = {};                 // in the flip's message
        std::vector<const char*> absent = {};                   // in neither set
    };
    const std::vector<Case> cases = {
        // The header's first TD5 gives the routing; the second is another leg.
        {"po-td5.x12",
         {{"txtRoutingCode", "ABCD"}, {"txtRoutingDesc", "OUR TRUCK LINE"}},
         {"CAD*****OUR TRUCK LINE~\r\n"}},
        // Party ids under the buyer's (92), a location code (UL) and the seller's (91) qualifier.
        {"po-party-ids.x12",
         {{"txtShipToDUNS", "ST-0012"}, {"txtBillToDUNS", "0614141000012"}, {"txtRemitToID", "SELLER-77"}},
         {"N1*ST*STORE 12*92*ST-0012~\r\n", "N1*BT*CORNER STORES INC*UL*0614141000012~\r\n",
          "N1*RE*SNACK MAKER*91*SELLER-77~\r\n"}},
        {"po-party-zz.x12", {{"txtShipToDUNS", "MUTUAL-13"}}, {"N1*ST*STORE 13*ZZ*MUTUAL-13~\r\n"}},
        // UA, else UK, EN, UP, UI, each under its own qualifier.
        {"po-item-ids.x12",
         {{"txtEAN(0)", "10028400555558"},
          {"txtEAN(1)", "5012345678900"},
          {"txtEAN(2)", "028400555552"},
          {"txtEAN(3)", "00028400555553"},
          {"txtEAN(4)", "002840044444"},
          {"txtCatalogNo(4)", "555"}},
         {"IT1**10*CA*2.5**UK*10028400555558~\r\n", "IT1**10*CA*2.5**EN*5012345678900~\r\n",
          "IT1**10*CA*2.5**UP*028400555552~\r\n", "IT1**10*CA*2.5**UI*00028400555553~\r\n",
          "IT1**10*CA*2.5**UA*002840044444~\r\n"}},
        // The vendor's style number before the buyer's and the UPC.
        {"po-style.x12",
         {{"txtCatalogNo(0)", "STYLE-9"}, {"txtEAN(0)", "028400555551"}},
         {"IT1**10*CA*2.5**UP*028400555551~\r\n"}},
        // CTP's unit price where PO104 is empty, and only there.
        {"po-ctp.x12",
         {{"txtUnitPrice(0)", "4.25"}, {"txtUnitPrice(1)", "3"}},
         {"IT1**10*CA*4.25**UA*002840022222~\r\n", "IT1**10*CA*3**UA*002840033333~\r\n", "TDS*7250~\r\n"}},
        // N2 and N302 join where they fit N102's 60 and N301's 55 characters.
        {"po-n2-n302.x12",
         {{"txtShipToName", "CORNER STORE RECEIVING DOCK"},
          {"txtShipToAddress", "12 MAIN ST, SUITE 400"},
          {"txtBillToName", "SUPERMARKET WAREHOUSE AND DISTRIBUTION CENTER NUMBER FORTY"},
          {"txtBillToAddress", "1000 INDUSTRIAL PARKWAY NORTH WEST"}},
         {"N1*ST*CORNER STORE RECEIVING DOCK*9*1223334445~\r\nN3*12 MAIN ST, SUITE 400~\r\n",
          "N3*1000 INDUSTRIAL PARKWAY NORTH WEST~\r\n"},
         {"The bill-to's additional name (N2) \"ACCOUNTS PAYABLE\" was left out",
          "The bill-to's second address line (N302) \"BUILDING 7 LOADING AREA\" was left out"}},
        {"po-n9-vr.x12", {{"txtVendorIDNo", "V-1234"}}, {"BIG*19971211*INV-1**PO-N9~\r\n"}},
        {"po-dtm010.x12", {{"txtDeliveryDate", "12/15/1997"}}, {"BIG*19971211*INV-1**PO-DTM~\r\n"}},
        {"po-old-year.x12", {{"txtPODate", "01/23/0123"}}, {"BIG*19971211*INV-1**PO-YEAR~\r\n"}},
        // What the order leaves empty is not written: no ship-to id, no
        // addresses, no terms, no routing, an item without a UPC, lines of
        // two units.
        {"po-bare.x12",
         {{"txtShipToDUNS", ""}, {"txtEAN(0)", ""}, {"txtTermsDesc", ""}, {"txtRoutingDesc", ""}},
         {"N1*ST*CORNER STORE~\r\nN4*ATHENS*GA*30603~\r\nN1*BT*CORNER STORES INC*9*1223334444~\r\nN1*RE*",
          "IT1**10*CA*2.5~\r\nPID*F****CHIPS~\r\n", "IT1**10*EA*2.5**UP*028400555552~\r\n"},
         {},
         {"N3~", "N4~", "ITD*", "CAD*", "ISS*", "*UA~"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        window = std::make_unique<frmKestrane>(folder.path());
        window->show();
        const std::vector<SeenMessage> opened = ModalAnswers().Run(
            [&] { window->OpenPurchaseOrder(QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/") + c.fixture); });
        QString said;
        for (const SeenMessage& m : opened)
            said += m.text;
        for (const char* text : c.flipSays)
            EXPECT_TRUE(said.contains(QString::fromUtf8(text))) << said.toStdString();
        if (c.flipSays.empty()) {
            EXPECT_EQ(said, "") << "the order opens without a word";
        }
        for (const auto& [box, text] : c.boxes)
            EXPECT_EQ(Field(box)->text().toStdString(), text) << box;
        Field("txtInvoiceNo")->setText("INV-1");
        Field("txtShippedDate")->setText("12/11/1997");

        const std::vector<SeenMessage> seen = Generate();

        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, "Done");
        EXPECT_EQ(seen[0].informative, "");
        EXPECT_EQ(seen[0].details, "");
        const std::string file = ReadFile(output);
        for (const char* text : c.written)
            EXPECT_EQ(Count(file, text), 2u) << text;
        for (const char* text : c.absent)
            EXPECT_EQ(Count(file, text), 0u) << text;
    }
}

// An order without a unit price or a description for a line: the invoice
// is written, and exactly those fields are marked.
TEST_F(FlipGenerateTest, WhatTheOrderLacksIsMarkedAtItsFieldsAlone)
{
    ModalAnswers().Run(
        [&] { window->OpenPurchaseOrder(QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/po-no-price.x12")); });
    Field("txtInvoiceNo")->setText("INV-1");
    Field("txtShippedDate")->setText("12/11/1997");

    const std::vector<SeenMessage> seen = Generate();

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Done");
    std::vector<QString> marked;
    for (const QLineEdit* box : window->findChildren<QLineEdit*>())
        if (IsMarked(box))
            marked.push_back(box->objectName());
    std::ranges::sort(marked);
    EXPECT_EQ(marked, (std::vector<QString>{"txtDescription(1)", "txtUnitPrice(0)"})) << seen[0].details.toStdString();
    EXPECT_EQ(seen[0].details.split(QLatin1Char('\n')).size(), 2) << "a problem for each, nothing else";
}

// An id goes out under the order's qualifier while its box holds the
// order's text unchanged; typed or changed, it is the invoice's own
// qualifier again, even when typed back; a new flip starts anew.
TEST_F(FlipGenerateTest, AnIdChangedByTheClerkGoesOutUnderTheInvoicesQualifier)
{
    struct Case {
        const char* what;
        const char* fixture;
        std::vector<std::pair<const char*, const char*>> typed;
        const char* written;
    };
    const std::vector<Case> cases = {
        {"unchanged", "po-party-ids.x12", {}, "N1*ST*STORE 12*92*ST-0012~"},
        {"changed", "po-party-ids.x12", {{"txtShipToDUNS", "1223334445"}}, "N1*ST*STORE 12*9*1223334445~"},
        {"changed and typed back",
         "po-party-ids.x12",
         {{"txtShipToDUNS", "X"}, {"txtShipToDUNS", "ST-0012"}},
         "N1*ST*STORE 12*9*ST-0012~"},
        {"an EAN unchanged", "po-item-ids.x12", {}, "IT1**10*CA*2.5**UK*10028400555558~"},
        {"an EAN changed", "po-item-ids.x12", {{"txtEAN(0)", "002840022222"}}, "IT1**10*CA*2.5**UA*002840022222~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window = std::make_unique<frmKestrane>(folder.path());
        window->show();
        Flip(c.fixture);
        for (const auto& [box, text] : c.typed)
            Field(box)->setText(text);
        Generate();
        EXPECT_EQ(Count(ReadFile(output), c.written), 2u) << c.written;
    }

    // Another order's flip: its ids are its own, nothing of the first stays.
    Flip("po-party-ids.x12");
    Flip("po-plain.x12");
    GenerateButton()->setEnabled(true);
    Generate({Press("Replace")});
    EXPECT_EQ(Count(ReadFile(output), "N1*ST*BUYSNACKS PORT*9*1223334445~"), 2u);
}

// The pick list tells orders apart: the ship-to's name, else its id, else
// its city; orders that still read alike show their place in the file.
TEST_F(FlipGenerateTest, ThePickListTellsOrdersApart)
{
    QStringList shown;
    ModalAnswers().Run(
        [&] { window->OpenPurchaseOrder(QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/po-pick-alike.x12")); },
        {[&](QWidget* modal) {
            auto* list = modal->findChild<QTreeView*>("lstPurchaseOrders");
            ASSERT_NE(list, nullptr) << "no pick list";
            for (int row = 0; row < list->model()->rowCount(); ++row)
                shown << list->model()->index(row, 0).data().toString() + " | "
                             + list->model()->index(row, 2).data().toString();
            static_cast<QDialog*>(modal)->reject();
        }});
    EXPECT_EQ(shown, QStringList({"PO-P1 | 5555550100", "PO-P2 | MACON", "PO-P3 | CORNER STORE (order 3)",
                                  "PO-P3 | CORNER STORE (order 4)"}));

    // The one picked flips and checks clean.
    FlipFile(QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/po-pick-alike.x12"), "INV-1", {PickOrder(3)});
    const std::vector<SeenMessage> seen = Generate();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Done");
    EXPECT_EQ(seen[0].details, "");
    EXPECT_EQ(Count(ReadFile(output), "BIG*19971211*INV-1**PO-P3~"), 2u);
}

} // namespace
} // namespace kestrane
