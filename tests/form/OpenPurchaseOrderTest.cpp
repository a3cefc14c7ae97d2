// Opening a buyer's 850 in the real window: by OpenPurchaseOrder (the
// command line's way), Ctrl+O with the file dialog, and a file dropped on
// the window or any box; the pick list for a file of several orders; and
// every refusal leaving the window as it was.
#include "form/PurchaseOrder.h"
#include "form/frmKestrane.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/WindowDriving.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrane {
namespace {

using testing::AllTexts;
using testing::Box;
using testing::DropFile;
using testing::ModalAnswers;
using testing::OpenWindow;
using testing::SeenMessage;

QString Fixture(const char* name)
{
    // The macro is joined to the path by literal concatenation, so it must expand to a string
    // literal.
    return QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/") + name;
}

// The ASSERT macros return from the function they stand in, which is why this returns void. A
// failure here ends only this helper, not the test that called it. The file is closed, and so
// flushed, on return, and an earlier file at the same path is replaced.
void WriteFile(const QString& path, const std::string& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
}

// One whole 850 of count lines "PO1*n*1*EA*1**VP*ITEM-n", each with a PID;
// the lines for which withoutId is true carry no product id, and number(n),
// when given, is line n's PO101.
std::string OrderOfLines(int count, const std::function<bool(int)>& withoutId = {},
                         const std::function<std::string(int)>& number = {})
{
    // `segments` starts at 2 for ST and BEG, because SE01 counts the segments of the set from ST
    // to SE, both included.
    std::string set = "ST*850*0001~\nBEG*00*SA*PO-LINES**19971207~\n";
    int segments = 2;
    for (int n = 1; n <= count; ++n) {
        const std::string line = std::to_string(n);
        // A line without a product id simply ends after its price. `number` changes only PO101;
        // the item name keeps the plain counter, so a test can still tell the lines apart.
        set += "PO1*" + (number ? number(n) : line) + "*1*EA*1" + (withoutId && withoutId(n) ? "" : "**VP*ITEM-" + line)
               + "~\n";
        set += "PID*F****ITEM " + line + "~\n";
        segments += 2;
    }
    set += "CTT*" + std::to_string(count) + "~\n";
    segments += 2; // CTT and SE
    // For 30 lines this gives 2 + 60 + 2 = 64. The counts have to be right, since an order whose
    // counts disagree with its content opens with an extra warning, and the tests that use this
    // builder compare the message text.
    set += "SE*" + std::to_string(segments) + "*0001~\n";
    // The blanks in ISA are part of its fixed-width elements and must not be trimmed. The numbers
    // 101 in GS and GE, and 000000101 in ISA and IEA, must agree in pairs, as each trailer repeats
    // the control number of its header.
    return "ISA*00*          *00*          *ZZ*BUYERISA       *ZZ*SELLERISA      "
           "*971207*1200*U*00401*000000101*0*T*>~\n"
           "GS*PO*BUYERDEPT*SELLERDEPT*19971207*1200*101*X*004010~\n"
           + set + "GE*1*101~\nIEA*1*000000101~\n";
}

// What a label of a dialog showed, and how it was to be read.
struct ShownLabel {
    QString text;
    Qt::TextFormat format;
};

// Keeps the texts of every label of the modal (the message box's main and
// informative text, a pick list's heading) and its details, then closes it.
ModalAnswers::Answer KeepLabels(std::vector<ShownLabel>* labels, QString* details = nullptr)
{
    // The lambda keeps the raw pointers, so the caller's vector and string must live until the
    // modal has been answered.
    return [labels, details](QWidget* modal) {
        // The search goes through all levels below the modal. Labels without text, such as one
        // that holds only an icon, are left out so that their format is not judged.
        for (const QLabel* label : modal->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                labels->push_back({label->text(), label->textFormat()});
        // QMessageBox is itself a QDialog, so it has to be tested first; otherwise a message would
        // be rejected instead of answered with its OK button.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (details)
                for (const QTextEdit* edit : box->findChildren<QTextEdit*>())
                    *details += edit->toPlainText();
            box->button(QMessageBox::Ok)->click();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        }
    };
}

bool GenerateEnabled(QWidget* window)
{
    // The button is looked up by object name and must exist, since the result of the search is
    // used directly.
    return window->findChild<QPushButton*>("cmdGenerate")->isEnabled();
}

ModalAnswers::Answer PickRow(int row, QStringList* shown = nullptr)
{
    // Each row is recorded as its three columns joined by "|", before anything is chosen, so a
    // test can check the whole list as well as the pick.
    return [row, shown](QWidget* modal) {
        auto* list = modal->findChild<QTreeView*>("lstPurchaseOrders");
        ASSERT_NE(list, nullptr) << "no pick list";
        const QAbstractItemModel* rows = list->model();
        if (shown)
            for (int i = 0; i < rows->rowCount(); ++i)
                *shown << rows->index(i, 0).data().toString() + "|" + rows->index(i, 1).data().toString() + "|"
                              + rows->index(i, 2).data().toString();
        // The row must be current before the dialog is accepted, since the current row is what
        // tells the window which order to open.
        list->setCurrentIndex(rows->index(row, 0));
        static_cast<QDialog*>(modal)->accept();
    };
}

ModalAnswers::Answer Cancel()
{
    // The cast is unchecked, so this answer fits only modals that derive from QDialog.
    return [](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); };
}

// A box of the window by its object name, and the exact text it must hold. Grid boxes carry their
// row in the name, counted from 0.
struct Expect {
    const char* field;
    const char* text;
};

// What every flip empties: the invoice number and the shipment details.
const std::vector<Expect> kShipmentEmptied = {
    {"txtInvoiceNo", ""}, {"txtShipmentNo", ""},   {"txtRoutingCode", ""},     {"txtRoutingDesc", ""},
    {"txtEquipCode", ""}, {"txtEquipInitial", ""}, {"txtEquipNo", ""},         {"txtReleaseNo", ""},
    {"txtBOLNo", ""},     {"txtShippedDate", ""},  {"txtEstDeliveryDate", ""},
};

TEST(OpenPurchaseOrder, EachFixtureFillsTheWindow)
{
    struct Case {
        const char* fixture;
        // Answers are used for the modals in the order they appear. A case may leave this empty
        // and still expect a message, as the one with eleven lines does, because Run records each
        // message it meets.
        std::deque<ModalAnswers::Answer> answers;
        std::vector<Expect> fields;
        std::vector<QString> messages; // a part of each message shown, in order
    };
    const std::vector<Case> cases = {
        {"po-plain.x12",
         {},
         {{"txtPONumber", "4500012345"},
          {"txtPODate", "12/07/1997"},
          {"txtVendorIDNo", "54321"},
          {"txtDeliveryDate", "12/19/1997"},
          {"txtBillToName", "BUYSNACKS"},
          {"txtBillToDUNS", "122333444"},
          {"txtBillToAddress", "P.O. BOX 0000"},
          {"txtBillToCity", "TEMPLE"},
          {"txtBillToState", "TX"},
          {"txtBillToZip", "76503"},
          {"txtShipToName", "BUYSNACKS PORT"},
          {"txtShipToDUNS", "1223334445"},
          {"txtShipToAddress", "1000 N. SAMPLE HIGHWAY"},
          {"txtShipToCity", "ATHENS"},
          {"txtShipToState", "GA"},
          {"txtShipToZip", "30603"},
          // The supplier's own party stays when the PO has no N1*RE.
          {"txtRemitToName", "FOODSELLER"},
          {"txtRemitToID", "12345QQQQ"},
          {"txtRemitToZip", "723224444"},
          {"txtDiscountPerc", "1"},
          {"txtDiscountDaysDue", "15"},
          {"txtNetDays", "30"},
          {"txtTermsDesc", "1/15 NET 30"},
          {"txtCatalogNo(0)", "000111111"},
          {"txtEAN(0)", "002840022222"},
          {"txtDescription(0)", "CRUNCHY CHIPS LSS"},
          {"txtPackage(0)", "48"},
          {"txtWeights(0)", "7.89"},
          {"txtQty(0)", "16"},
          {"txtUnit(0)", "CA"},
          {"txtUnitPrice(0)", "12.34"},
          {"txtExtPrice(0)", "197.44"},
          {"txtQtyShipped(0)", "16"},
          {"txtStatusCode(0)", "AC"},
          {"txtCatalogNo(1)", "B-7781"},
          {"txtEAN(1)", "5012345678900"},
          {"txtExtPrice(1)", "162.5"},
          {"txtCatalogNo(2)", "000666666"},
          {"txtUnit(2)", "EA"},
          {"txtExtPrice(2)", "6"},
          // Rows the PO does not fill are emptied; the arithmetic writes "0"
          // where a quantity was.
          {"txtCatalogNo(3)", ""},
          {"txtDescription(3)", ""},
          {"txtQty(3)", ""},
          {"txtExtPrice(3)", "0"},
          {"txtStatusCode(3)", ""},
          {"txtCatalogNo(7)", ""},
          {"txtQtyShipped(7)", ""},
          {"txtExtPrice(7)", ""},
          {"txtTotal", "365.94"},
          {"txtTotalShipped", "31"}},
         {}},
        {"po-many-lines.x12",
         {},
         {{"txtPONumber", "PO-LONG-01"},
          {"txtPODate", "12/07/1997"},
          {"txtVendorIDNo", "V-777"},
          {"txtDeliveryDate", "12/31/2049"},
          {"txtShipToName", ""},
          {"txtShipToDUNS", ""},
          {"txtShipToZip", ""},
          {"txtBillToName", "BUYSNACKS HQ"},
          {"txtBillToDUNS", "BUYER-OWN-ID"},
          {"txtRemitToName", "FOODSELLER EAST"},
          {"txtRemitToID", "987654321"},
          {"txtRemitToAddress", ""},
          {"txtRemitToCity", "ATLANTA"},
          {"txtRemitToState", "GA"},
          {"txtRemitToZip", "30301"},
          {"txtDiscountPerc", ""},
          {"txtTermsDesc", ""},
          {"txtCatalogNo(2)", "ITEM-04"},
          {"txtCatalogNo(7)", "ITEM-09"},
          {"txtQty(7)", "9"},
          {"txtEAN(7)", ""},
          {"txtDescription(7)", "ITEM 9"},
          {"txtTotal", "63"},
          {"txtTotalShipped", "42"}},
         {"The invoice holds eight lines, so these lines of the purchase order were not taken: "
          "the line at position 10, line 11.\n\nThese lines have no product id and were not taken: line 3."}},
        {"po-two.x12",
         {PickRow(1)},
         {{"txtPONumber", "PO-B-200"},
          {"txtPODate", "02/03/1998"},
          {"txtShipToName", "SOUTH STORE"},
          {"txtCatalogNo(0)", "B-1"},
          {"txtCatalogNo(1)", "B-2"},
          {"txtCatalogNo(2)", ""},
          {"txtTotal", "25"},
          {"txtTotalShipped", "8"}},
         {}},
        {"po-other-delimiters.x12",
         {},
         {{"txtPONumber", "PO-PIPE-9"},
          {"txtShipToCity", "AUSTIN"},
          {"txtCatalogNo(0)", "P-1"},
          {"txtEAN(0)", "002840099999"},
          {"txtDescription(0)", "PIPE CHIPS"},
          {"txtTotal", "9"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Each case gets a new window, so a value left by one order cannot satisfy the checks of
        // the next.
        auto window = OpenWindow();
        const std::vector<SeenMessage> seen
            = ModalAnswers().Run([&] { window->OpenPurchaseOrder(Fixture(c.fixture)); }, c.answers);
        for (const Expect& e : c.fields)
            EXPECT_EQ(Box(window.get(), e.field)->text().toStdString(), e.text) << "in " << e.field;
        // These boxes are checked apart from the case's own list, because they must be empty after
        // any order that opens.
        for (const Expect& e : kShipmentEmptied)
            EXPECT_EQ(Box(window.get(), e.field)->text().toStdString(), e.text) << "in " << e.field;
        // The loop below indexes both lists by the same counter, so a difference in length has to
        // stop the test here.
        ASSERT_EQ(seen.size(), c.messages.size());
        for (std::size_t i = 0; i < seen.size(); ++i)
            EXPECT_TRUE(seen[i].text.contains(c.messages[i])) << seen[i].text.toStdString();
        // The focus is compared as the window's own focus widget, which holds whether or not the
        // window is active at this moment.
        EXPECT_EQ(window->focusWidget(), Box(window.get(), "txtInvoiceNo"))
            << "the clerk types the invoice number next";
    }
}

// An order laid out with blanks and tabs between its segments fills the
// window as the same order without them, without a message.
TEST(OpenPurchaseOrder, AnIndentedOrderFillsTheWindowAsThePlainOne)
{
    QFile plain(Fixture("po-plain.x12"));
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    const std::string text = plain.readAll().toStdString();
    auto reference = OpenWindow();
    // The plain order must open without any message, or the reference itself would be in doubt.
    ASSERT_TRUE(ModalAnswers().Run([&] { reference->OpenPurchaseOrder(Fixture("po-plain.x12")); }).empty());
    // Row 2 is the last line of the order. Without this check, two windows that had both stayed at
    // their defaults would compare equal and the test would prove nothing.
    ASSERT_EQ(Box(reference.get(), "txtCatalogNo(2)")->text(), "000666666");

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Each layout begins with the segment terminator and replaces the three characters "~\r\n" of
    // the fixture, so the segments themselves are untouched and only the space between them
    // changes.
    for (const char* layout : {"~\r\n\t  ", "~ \t\r\n", "~\t "}) {
        // PrintToString escapes the tabs and line ends, which would otherwise be invisible in the
        // failure message.
        SCOPED_TRACE(::testing::PrintToString(std::string(layout)));
        std::string laidOut = text;
        // The search goes on behind the text just inserted. The first layout itself begins with
        // "~\r\n", so looking again from the same place would find it for ever.
        for (std::size_t at = 0; (at = laidOut.find("~\r\n", at)) != std::string::npos; at += std::strlen(layout))
            laidOut.replace(at, 3, layout);
        const QString path = folder.filePath("indented.x12");
        WriteFile(path, laidOut);
        auto window = OpenWindow();
        const std::vector<SeenMessage> seen = ModalAnswers().Run([&] { window->OpenPurchaseOrder(path); });
        // The text after the stream operator is evaluated only when the check fails, and then
        // `seen` has a first element.
        EXPECT_TRUE(seen.empty()) << seen.front().text.toStdString();
        // Comparing the whole window also catches a box that the layout changed but that no list
        // of expected fields names.
        EXPECT_EQ(AllTexts(window.get()), AllTexts(reference.get()));
    }
}

// However many lines an order holds, the message names them by ranges with
// their count, lists them all in its details only when it cannot name them
// all, and fits a 1024x768 screen.
TEST(OpenPurchaseOrder, LinesNotTakenAreNamedByRangesAndTheMessageFitsTheScreen)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        const char* what;
        int lines;
        // Tells which line numbers, counted from 1, get no product id. Such lines take no grid row
        // and are reported in a sentence of their own.
        std::function<bool(int)> withoutId;
        QString text; // empty: not compared
        QString details;
        // This member and the next have default values so that the cases that do not need them can
        // leave them out.
        std::function<std::string(int)> number = {};
        QString says = {}; // a part of the text, when it is not compared whole
    };
    const std::vector<Case> cases = {
        {"1,000 lines",
         1000,
         {},
         "The invoice holds eight lines, so these lines of the purchase order were not taken: lines 9 to 1000 "
         "(992 lines).",
         ""},
        {"100,000 lines",
         100000,
         {},
         "The invoice holds eight lines, so these lines of the purchase order were not taken: lines 9 to 100000 "
         "(99,992 lines).",
         ""},
        {"runs broken by lines without a product id", 30,
         [](int n) { return n == 3 || (n >= 12 && n <= 14) || n == 20; },
         "The invoice holds eight lines, so these lines of the purchase order were not taken: line 10, line 11, "
         "lines 15 to 19, lines 21 to 30 (17 lines).\n\nThese lines have no product id and were not taken: line 3, "
         "lines 12 to 14, line 20 (5 lines).",
         ""},
        {"more runs than a message names", 40, [](int n) { return n % 3 == 0; },
         "The invoice holds eight lines, so these lines of the purchase order were not taken: line 13, line 14, "
         "line 16, line 17, line 19, line 20, line 22, line 23, line 25, line 26 and 9 more (19 lines).\n\nThese "
         "lines have no product id and were not taken: line 3, line 6, line 9, line 12, line 15, line 18, line 21, "
         "line 24, line 27, line 30 and 3 more (13 lines).\n\nThe details list every line not taken.",
         "Not taken, since the invoice holds eight lines:\nline 13\nline 14\nline 16\nline 17\nline 19\nline 20\n"
         "line 22\nline 23\nline 25\nline 26\nline 28\nline 29\nline 31\nline 32\nline 34\nline 35\nline 37\n"
         "line 38\nline 40\n\nNot taken, since they have no product id:\nline 3\nline 6\nline 9\nline 12\nline 15\n"
         "line 18\nline 21\nline 24\nline 27\nline 30\nline 33\nline 36\nline 39"},
        {"long line numbers without a blank", 2000, [](int n) { return n % 2 == 0; }, "", "",
         [](int n) { return std::string(500, 'W') + std::to_string(n); }},
        // Beyond what an invoice lists, lines are counted only.
        {"more lines not taken than are listed",
         static_cast<int>(kMaxLinesListed) + 8 + 7,
         [](int n) { return n > 8 && n % 2 == 0; },
         "",
         "",
         {},
         "After these, 7 more lines were not taken either: the order holds too many to name them all. The details "
         "list the first 100,000."},
    };
    const QSize screen(1024, 768);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The line count is part of the file name, and it differs between the cases, so each case
        // reads a file of its own.
        const QString path = folder.filePath(QStringLiteral("po-%1.x12").arg(c.lines));
        WriteFile(path, OrderOfLines(c.lines, c.withoutId, c.number));
        auto window = OpenWindow();
        // These are filled while the box is open and checked afterwards, so the checks do not
        // depend on the box still existing once Run has returned.
        QString text;
        QString details;
        QSize size;
        QSize sizeWithDetails;
        ModalAnswers().Run([&] { window->OpenPurchaseOrder(path); }, {[&](QWidget* modal) {
                               // A failed ASSERT here leaves only the lambda, not the test.
                               auto* box = qobject_cast<QMessageBox*>(modal);
                               ASSERT_NE(box, nullptr);
                               text = box->text();
                               details = box->detailedText();
                               // The frame geometry includes the title bar and borders, which take
                               // up room on the screen too.
                               size = box->frameGeometry().size();
                               // The button that unfolds the details has the action role. A box
                               // without details has no such button, and then both sizes come out
                               // the same.
                               for (QAbstractButton* button : box->buttons())
                                   if (box->buttonRole(button) == QMessageBox::ActionRole)
                                       button->click(); // Show Details...
                               sizeWithDetails = box->frameGeometry().size();
                               // The box must be closed in the end, since OpenPurchaseOrder does
                               // not return while it is showing.
                               box->button(QMessageBox::Ok)->click();
                           }});
        // An empty `text` marks a case whose message is too long or too variable to compare whole;
        // only its size, and perhaps a part of it, is checked.
        if (!c.text.isEmpty()) {
            EXPECT_EQ(text, c.text);
            EXPECT_EQ(details, c.details);
        }
        // A string contains the empty string, so this check passes by itself for the cases that
        // leave `says` empty.
        EXPECT_TRUE(text.contains(c.says)) << text.toStdString();
        EXPECT_TRUE(size.width() <= screen.width() && size.height() <= screen.height())
            << size.width() << "x" << size.height();
        EXPECT_TRUE(sizeWithDetails.width() <= screen.width() && sizeWithDetails.height() <= screen.height())
            << "with its details " << sizeWithDetails.width() << "x" << sizeWithDetails.height();
        // Row 7 is the eighth and last row, so text in it means that the leftover lines did not
        // keep the first eight from being taken.
        EXPECT_EQ(Box(window.get(), "txtCatalogNo(7)")->text().isEmpty(), false) << "the first eight lines are taken";
    }
}

// A file name holding markup is shown as it stands, in the message box's
// labels and in the pick list's heading, never read as rich text that could
// show a headline and hide the message.
TEST(OpenPurchaseOrder, AFileNameIsShownAsItStandsInEveryLabel)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The tags are left unclosed because a closing tag needs a slash, which a file name cannot
    // hold. Qt would still take such text for rich text if a label were left to guess its format.
    const QString name = QStringLiteral("<h1>Invoice sent<font color=\"#efefef\">po.x12");
    const QString path = folder.filePath(name);
    struct Case {
        const char* what;
        QString content; // the fixture copied to the file
    };
    const std::vector<Case> cases = {
        {"not X12", Fixture("not-x12.txt")},
        {"an 810 only", Fixture("default-810.x12")},
        {"two orders to pick from", Fixture("po-two.x12")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // QFile::copy does not overwrite an existing file, so the copy of the previous case has to
        // go first.
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(c.content, path));
        auto window = OpenWindow();
        std::vector<ShownLabel> labels;
        ModalAnswers().Run([&] { window->OpenPurchaseOrder(path); }, {KeepLabels(&labels)});
        ASSERT_FALSE(labels.empty()) << "no dialog";
        bool named = false;
        for (const ShownLabel& label : labels) {
            // The format is checked on each label, even one without the file name. A label left on
            // automatic would show harmless text correctly and switch to rich text only when
            // markup turned up.
            EXPECT_EQ(label.format, Qt::PlainText) << label.text.toStdString();
            // The name must appear letter for letter in at least one label, so showing it escaped
            // or shortened would fail as well.
            named = named || label.text.contains(name);
        }
        EXPECT_TRUE(named) << labels.front().text.toStdString();
    }
}

TEST(OpenPurchaseOrder, PickListShowsNumberDateAndShipTo)
{
    auto window = OpenWindow();
    QStringList shown;
    // Row 0 is picked here and row 1 in the fixture test above, so together they show that the
    // choice decides which order opens and not the position in the file.
    ModalAnswers().Run([&] { window->OpenPurchaseOrder(Fixture("po-two.x12")); }, {PickRow(0, &shown)});
    EXPECT_EQ(shown, QStringList({"PO-A-100|01/02/1998|NORTH STORE", "PO-B-200|02/03/1998|SOUTH STORE"}));
    EXPECT_EQ(Box(window.get(), "txtPONumber")->text(), "PO-A-100");
}

TEST(OpenPurchaseOrder, RefusalsAndCancelLeaveTheWindowAsItWas)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        const char* what;
        QString path;
        std::deque<ModalAnswers::Answer> answers;
        QString says; // empty: no message
    };
    // The file that is not there and the folder fail before any content is read, the first two
    // cases fail on the content, and the last one has a good file but no choice made.
    const std::vector<Case> cases = {
        {"not X12 at all", Fixture("not-x12.txt"), {}, "does not begin with an ISA segment"},
        {"an 810 only",
         Fixture("default-810.x12"),
         {},
         "holds no purchase order (an X12 850). It holds transaction "
         "sets 810 only."},
        {"a file that is not there", folder.filePath("gone.x12"), {}, "cannot open the purchase order: No such file"},
        {"a folder", folder.path(), {}, "a folder, not a regular file"},
        {"the pick list cancelled", Fixture("po-two.x12"), {Cancel()}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto window = OpenWindow();
        Box(window.get(), "txtQty(2)")->setText("33"); // an edit, so "as it was" is not only the defaults
        // Taken after the edit, so the comparison below would also notice a refusal that put the
        // defaults back.
        const auto before = AllTexts(window.get());
        const std::vector<SeenMessage> seen = ModalAnswers().Run([&] { window->OpenPurchaseOrder(c.path); }, c.answers);
        EXPECT_EQ(AllTexts(window.get()), before);
        EXPECT_TRUE(GenerateEnabled(window.get()));
        // Cancelling is the clerk's own decision, so it must pass without a message, while each
        // refusal shows exactly one.
        if (c.says.isEmpty()) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].text.contains(c.says)) << seen[0].text.toStdString();
        EXPECT_TRUE(seen[0].text.contains("The invoice on the window is unchanged.")) << seen[0].text.toStdString();
        EXPECT_EQ(seen[0].icon, QMessageBox::Warning);
    }
}

// An interchange that is not whole (cut short, or still being written) is
// refused before any pick list, the window unchanged; a whole one whose
// counts disagree with what it holds opens, saying which count and that
// lines may be missing.
TEST(OpenPurchaseOrder, AnOrderCutShortIsRefusedAndOneMiscountedOpensWithAWarning)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile plainFile(Fixture("po-plain.x12"));
    ASSERT_TRUE(plainFile.open(QIODevice::ReadOnly));
    const QByteArray plain = plainFile.readAll();
    // Gives the position of the first match. It uses EXPECT because ASSERT returns without a value
    // and cannot stand in a lambda that returns one.
    const auto at = [&](const char* text) {
        const qsizetype i = plain.indexOf(text);
        EXPECT_GE(i, 0) << text;
        return i;
    };
    // QByteArray::replace changes the array it is called on, so each case works on a copy and
    // `plain` stays whole for the others.
    const auto replaced = [&](const char* from, const char* to) { return QByteArray(plain).replace(from, to); };
    // The bytes run from 0x80 to 0xFE, all above ASCII, so none of them is a "*" or "~" that would
    // split the junk into segments of its own.
    QByteArray junk;
    for (int i = 0; i < 512; ++i)
        junk += static_cast<char>(0x80 + i % 0x7f);

    struct Case {
        const char* what;
        QByteArray bytes;
        // True when the order must fill the window in spite of the warning, false when the window
        // must stay untouched.
        bool opens;
        std::vector<QString> says; // parts of the one warning shown
    };
    const QString cut = "may still be being written or was cut; open it again once it is complete";
    const QString missing = "lines of the order may be missing";
    const std::vector<Case> cases = {
        {"cut before its second line", plain.left(at("PO1*2")), false, {"ends inside line 1", "without its SE", cut}},
        {"cut inside a description", plain.left(at("CRUNCHY") + 7), false, {"ends inside line 1", "cut off", cut}},
        {"cut inside a catalogue number", plain.left(at("000111111") + 4), false, {"ends inside line 1", cut}},
        {"cut inside the third line", plain.left(at("PO1*3") + 6), false, {"ends inside line 3", cut}},
        {"cut in its header", plain.left(at("N1*BT")), false, {"ends inside its header", cut}},
        {"cut before GE", plain.left(at("GE*")), false, {"without the GE and IEA segments", cut}},
        {"cut before IEA", plain.left(at("IEA*")), false, {"without the IEA segment", cut}},
        {"512 junk bytes before line 2",
         plain.left(at("PO1*2")) + junk + plain.mid(at("PO1*2")),
         true,
         {"CTT01 says 3 lines but 2 were read", missing}},
        {"SE01 too high", replaced("SE*32*", "SE*33*"), true, {"SE01 says 33 segments but 32 were read", missing}},
        {"CTT01 too high", replaced("CTT*3~", "CTT*4~"), true, {"CTT01 says 4 lines but 3 were read", missing}},
        {"GE01 too high", replaced("GE*1*", "GE*2*"), true, {"GE01 says 2 transaction sets but 1 was read", missing}},
        {"IEA01 too high",
         replaced("IEA*1*", "IEA*3*"),
         true,
         {"IEA01 says 3 functional groups but 1 was read", missing}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder.filePath("order.x12");
        {
            // The block closes the file, and so flushes it, before the window reads it. Without it
            // the window might find a shorter file than the case describes.
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(out.write(c.bytes), c.bytes.size());
        }
        auto window = OpenWindow();
        const auto before = AllTexts(window.get());
        const std::vector<SeenMessage> seen = ModalAnswers().Run([&] { window->OpenPurchaseOrder(path); });
        // A wrong number of messages is reported without ending the loop. The `continue` below
        // then guards the access to `seen[0]`, so the remaining cases still run.
        EXPECT_EQ(seen.size(), 1u);
        if (seen.size() != 1)
            continue;
        EXPECT_EQ(seen[0].icon, QMessageBox::Warning);
        for (const QString& part : c.says)
            EXPECT_TRUE(seen[0].text.contains(part)) << seen[0].text.toStdString();
        if (c.opens) {
            // The header is read from the same order in each of these cases, so its number shows
            // that the order opened despite the warning.
            EXPECT_EQ(Box(window.get(), "txtPONumber")->text(), "4500012345");
        } else {
            EXPECT_EQ(AllTexts(window.get()), before);
            EXPECT_TRUE(seen[0].text.contains("The invoice on the window is unchanged.")) << seen[0].text.toStdString();
        }
    }
}

// A name whose bytes are not UTF-8 reaches the window from Qt (a drop, the
// file dialog) with replacement characters in it: no file has that name, and
// the clerk is told the name cannot be read, not that the file is missing. A
// name that truly holds the replacement character opens.
TEST(OpenPurchaseOrder, ANameQtCannotDecodeIsSaidToBeUnreadable)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The names are built as bytes and the files copied with std::filesystem, because a QString
    // cannot carry bytes that are not valid UTF-8.
    const std::string dir = QFile::encodeName(folder.path()).toStdString();
    std::filesystem::copy_file(KESTRANE_SOURCE_DIR "/tests/data/po-plain.x12", dir + "/po-\xff\xfe.x12");
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character itself. This name is valid
    // and its file exists, so the character alone must not lead to a refusal.
    std::filesystem::copy_file(KESTRANE_SOURCE_DIR "/tests/data/po-plain.x12", dir + "/po-\xef\xbf\xbd.x12");
    const QString undecodable = QFile::decodeName(QByteArray::fromStdString(dir + "/po-\xff\xfe.x12"));
    // If Qt had decoded the bytes in some other way, the cases below would no longer test a
    // damaged name.
    ASSERT_TRUE(undecodable.contains(QChar::ReplacementCharacter));
    const QString holdsReplacement = folder.filePath(QString::fromUtf8("po-\xef\xbf\xbd.x12"));

    struct Case {
        const char* how;
        QString path;
        bool drop;
        bool opens;
    };
    const Case cases[] = {
        {"opened", undecodable, false, false},
        {"dropped", undecodable, true, false},
        {"a real replacement character", holdsReplacement, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        auto window = OpenWindow();
        const auto before = AllTexts(window.get());
        // Both ways in must behave the same: the drop passes through the window's event handling,
        // the other calls the method directly.
        const std::vector<SeenMessage> seen = ModalAnswers().Run([&] {
            if (c.drop)
                DropFile(window.get(), c.path);
            else
                window->OpenPurchaseOrder(c.path);
        });
        if (c.opens) {
            EXPECT_TRUE(seen.empty());
            EXPECT_EQ(Box(window.get(), "txtPONumber")->text(), "4500012345");
            continue;
        }
        EXPECT_EQ(AllTexts(window.get()), before);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].text.contains("The name of the file cannot be read")) << seen[0].text.toStdString();
        // Looking up the damaged name would truly find nothing, but that message would send the
        // clerk after a missing file that is in fact there.
        EXPECT_FALSE(seen[0].text.contains("No such file")) << seen[0].text.toStdString();
        EXPECT_TRUE(seen[0].text.contains("The invoice on the window is unchanged.")) << seen[0].text.toStdString();
    }
}

TEST(OpenPurchaseOrder, CtrlOChoosesTheFileInADialog)
{
    auto window = OpenWindow();
    const auto before = AllTexts(window.get());
    const auto pressCtrlO = [&] {
        // A shortcut fires only in an active window, so the key would be lost if it were sent
        // earlier.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(Box(window.get(), "txtPONumber"), Qt::Key_O, Qt::ControlModifier);
    };

    bool asked = false;
    // The first round cancels the dialog and records that it was a file dialog. The flag starts as
    // false, so a key press that opened nothing fails as well.
    ModalAnswers().Run(pressCtrlO, {[&](QWidget* modal) {
                           asked = qobject_cast<QFileDialog*>(modal) != nullptr;
                           static_cast<QDialog*>(modal)->reject();
                       }});
    EXPECT_TRUE(asked);
    EXPECT_EQ(AllTexts(window.get()), before) << "a cancelled dialog opens nothing";

    QString title;
    ModalAnswers().Run(pressCtrlO, {[&](QWidget* modal) {
                           auto* dialog = qobject_cast<QFileDialog*>(modal);
                           ASSERT_NE(dialog, nullptr);
                           title = dialog->windowTitle();
                           dialog->selectFile(Fixture("po-plain.x12"));
                           // QFileDialog declares its own accept as protected. Through the QDialog
                           // pointer the public one can be called, and being virtual it still runs
                           // the file dialog's version.
                           static_cast<QDialog*>(dialog)->accept(); // as its Open button does
                       }});
    EXPECT_EQ(title, "Open the buyer's purchase order");
    EXPECT_EQ(Box(window.get(), "txtPONumber")->text(), "4500012345");
}

TEST(OpenPurchaseOrder, AFileDroppedAnywhereOpensAndNoBoxTakesItsUrl)
{
    // A grid box (its arithmetic would run on an inserted URL), a header
    // box, a disabled box, a label and the window itself.
    for (const char* target : {"txtQty(3)", "txtPONumber", "txtExtPrice(2)", "Label12", ""}) {
        SCOPED_TRACE(target);
        auto window = OpenWindow();
        // The empty name in the list stands for the window itself, which findChild would not
        // return.
        QWidget* on = *target ? window->findChild<QWidget*>(target) : window.get();
        ASSERT_NE(on, nullptr);
        ModalAnswers().Run([&] { DropFile(on, Fixture("po-plain.x12")); });
        EXPECT_EQ(Box(window.get(), "txtPONumber")->text(), "4500012345");
        // The order has three lines, so opening it empties the fourth row. Any text here would be
        // an inserted URL or a leftover default.
        EXPECT_EQ(Box(window.get(), "txtQty(3)")->text(), "");
        // The total would differ if the drop had also set off the arithmetic of a grid box with
        // text that is not a quantity.
        EXPECT_EQ(Box(window.get(), "txtTotal")->text(), "365.94");
    }
}

TEST(OpenPurchaseOrder, TextDroppedOnABoxStillLandsInIt)
{
    auto window = OpenWindow();
    QLineEdit* box = Box(window.get(), "txtDescription(0)");
    // Cleared first, so the text found afterwards can only come from the drop.
    box->clear();
    // Only text is set, no URLs. That is what separates this drop from a dropped file, which the
    // window takes for itself.
    QMimeData mime;
    mime.setText("DROPPED TEXT");
    // A real drag enters a widget before it drops there, so both events are sent in that order to
    // the box itself.
    QDragEnterEvent enter(box->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
    QDropEvent drop(QPointF(box->rect().center()), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &drop);
    EXPECT_EQ(box->text(), "DROPPED TEXT");
    // The purchase order number is still the window's default, so the dropped text was not taken
    // for a file to open.
    EXPECT_EQ(Box(window.get(), "txtPONumber")->text(), "A99999-01");
}

} // namespace
} // namespace kestrane
