// The invoice window driven as a clerk drives it: typed into key by key, so
// every intermediate text fires Change, walked with Tab and Shift+Tab, and
// closed. Controls are found by their objectName ("txtQty(3)").
#include "form/frmKestrane.h"
#include "tests/support/CaptionFit.h"
#include "tests/support/WindowDriving.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestrane {
namespace {

using testing::AllTexts;
using testing::Box;
using testing::CaptionCheck;
using testing::CheckCaptions;
using testing::kCaptionsOfTheWindow;
using testing::OpenWindow;

// Builds the objectName of one grid cell, so Grid("txtQty", 3) gives "txtQty(3)". Rows count from
// 0 to 7, while the accessible names count their lines from 1.
QString Grid(const char* column, int row)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(column)).arg(row);
}

// Yields "<missing>" when the box is not found, so a wrong name fails the caller's text comparison
// visibly and does not crash the run.
std::string TextOf(QWidget* window, const QString& name)
{
    const QLineEdit* box = Box(window, name);
    return box ? box->text().toStdString() : std::string("<missing>");
}

// Puts the cursor at the end of the box and types: '\b' is a Backspace,
// every other character a key of its own.
void Type(QWidget* window, const QString& name, const std::string& keys)
{
    // A box that is not found makes Type do nothing. The mistake then shows up in the texts
    // compared afterwards, where TextOf answers "<missing>".
    QLineEdit* box = Box(window, name);
    if (!box)
        return;
    box->setFocus();
    // End drops any selection and puts the cursor behind the last character, so each '\b' takes
    // one character off the end. "\b\b12" therefore turns "16" into "12" by way of "1", an empty
    // box and "1" again.
    QTest::keyClick(box, Qt::Key_End);
    for (char c : keys) {
        if (c == '\b')
            QTest::keyClick(box, Qt::Key_Backspace);
        else
            QTest::keyClick(box, c);
    }
}

// True for a visible message box or for any other active modal widget. Tests use it to show that
// an edit or a close raised no dialog.
bool AnyMessageBoxShown()
{
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && qobject_cast<const QMessageBox*>(w))
            return true;
    return QApplication::activeModalWidget() != nullptr;
}

// One box, by objectName, and the exact text it must show. Texts are compared as strings, so
// "1048.9" and "1048.90" are different results.
struct Expect {
    const char* field;
    const char* text;
};

// The expectations are checked once, after the last key of keys. An empty list marks a step that
// only prepares the next one.
struct Step {
    QString field;
    std::string keys;
    std::vector<Expect> expect;
};

// Steps run in order in one window, so each starts from the texts the previous step left behind.
struct TypingCase {
    const char* what;
    std::vector<Step> steps;
};

// Each case starts from a freshly opened window.
void RunTypingCases(const std::vector<TypingCase>& cases)
{
    // A new window per case restores the sample invoice, which is what lets every case compute its
    // expected totals from 2554.38 and 207.
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto window = OpenWindow();
        for (const Step& step : c.steps) {
            SCOPED_TRACE("typed into " + step.field.toStdString());
            Type(window.get(), step.field, step.keys);
            for (const Expect& e : step.expect)
                EXPECT_EQ(TextOf(window.get(), QString::fromLatin1(e.field)), e.text) << "in " << e.field;
        }
        // Checked once per case, after all its steps: neither unreadable nor overflowing input may
        // stop the clerk with a dialog.
        EXPECT_FALSE(AnyMessageBoxShown());
    }
}

// Pins down the sample data on which the other tests base their numbers. The texts must be exactly
// as laid down, which shows that filling the boxes did not set off the recomputation that typing
// does.
TEST(Startup, OpensWithTheSampleInvoiceAndRunsNoArithmetic)
{
    auto window = OpenWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Generate EDI X12 810"));
    EXPECT_EQ(window->size(), QSize(703, 705));
    EXPECT_EQ(QApplication::focusWidget(), Box(window.get(), "txtPONumber"));

    // A recompute of row 5 would have written "1048.9".
    EXPECT_EQ(TextOf(window.get(), Grid("txtExtPrice", 5)), "1048.90");
    EXPECT_EQ(TextOf(window.get(), "txtTotal"), "2554.38");
    EXPECT_EQ(TextOf(window.get(), "txtTotalShipped"), "207");
    // Row 7 is blank except for this single space. A 5 typed at its end therefore gives " 5",
    // which the shipped total still reads as 5.
    EXPECT_EQ(TextOf(window.get(), Grid("txtQtyShipped", 7)), " ");
    for (const char* column : {"txtCatalogNo", "txtEAN", "txtDescription", "txtPackage", "txtWeights", "txtQty",
                               "txtUnit", "txtUnitPrice", "txtExtPrice", "txtStatusCode"}) {
        SCOPED_TRACE(column);
        EXPECT_EQ(TextOf(window.get(), Grid(column, 7)), "");
    }
    EXPECT_FALSE(AnyMessageBoxShown());
}

// The expected numbers follow from the sample rows. Row 0 is 16 x 12.34 = 197.44, so emptying its
// quantity leaves 2554.38 - 197.44 = 2356.94, and 12 there adds 148.08 to make 2505.02. Text is
// read up to where it stops being a number: "12abc" counts as 12, "abc" and an empty box as 0.
// Only the edited row is rewritten, so row 5 keeps its "1048.90" when row 0 changes.
TEST(Arithmetic, TypingRecomputesTheRowAndTheTotal)
{
    RunTypingCases({
        {"removing and retyping the 5 of txtQty(5)",
         {{Grid("txtQty", 5), "\b", {{"txtQty(5)", "8"}, {"txtExtPrice(5)", "98.72"}, {"txtTotal", "1604.2"}}},
          {Grid("txtQty", 5), "5", {{"txtExtPrice(5)", "1048.9"}, {"txtTotal", "2554.38"}}}}},
        {"emptying txtQty(0)",
         {{Grid("txtQty", 0),
           "\b\b",
           {{"txtExtPrice(0)", "0"}, {"txtTotal", "2356.94"}, {"txtExtPrice(5)", "1048.90"}}}}},
        {"12abc in txtQty(0)",
         {{Grid("txtQty", 0), "\b\b12abc", {{"txtExtPrice(0)", "148.08"}, {"txtTotal", "2505.02"}}}}},
        {"-3 in txtQty(0)", {{Grid("txtQty", 0), "\b\b-3", {{"txtExtPrice(0)", "-37.02"}, {"txtTotal", "2319.92"}}}}},
        {"-3 in txtQty(7), whose unit price is empty, gives 0 and not -0",
         {{Grid("txtQty", 7), "-3", {{"txtExtPrice(7)", "0"}, {"txtTotal", "2554.38"}}}}},
        {"emptying txtUnitPrice(3)",
         {{Grid("txtUnitPrice", 3), "\b\b\b\b\b", {{"txtExtPrice(3)", "0"}, {"txtTotal", "1925.04"}}}}},
        {"abc in txtUnitPrice(3)",
         {{Grid("txtUnitPrice", 3), "\b\b\b\b\babc", {{"txtExtPrice(3)", "0"}, {"txtTotal", "1925.04"}}}}},
        {"160 in txtQty(5)", {{Grid("txtQty", 5), "\b\b160", {{"txtExtPrice(5)", "1974.4"}, {"txtTotal", "3479.88"}}}}},
        {"row 7 filled in from blank",
         {{Grid("txtQty", 7), "2", {{"txtExtPrice(7)", "0"}, {"txtTotal", "2554.38"}}},
          {Grid("txtUnitPrice", 7), "0", {{"txtExtPrice(7)", "0"}}},
          {Grid("txtUnitPrice", 7), ".", {{"txtExtPrice(7)", "0"}}},
          {Grid("txtUnitPrice", 7), "5", {{"txtExtPrice(7)", "1"}, {"txtTotal", "2555.38"}}}}},
        {"every partial sum rounded to 15 digits",
         {{Grid("txtQty", 0), "\b\b1E+13", {{"txtExtPrice(0)", "123400000000000"}, {"txtTotal", "123400000002356"}}}}},
    });
}

// Watches the intermediate texts of txtTotal, not just the last one. The total is set to 0 and
// then rewritten after each row, and the next row is added to the rounded text. That makes the
// result depend on row order and on rounding at each step.
TEST(Arithmetic, TheTotalIsWrittenAndReadBackAfterEveryRow)
{
    auto window = OpenWindow();
    // Stops one key short of 1E+13, so that the spy, attached afterwards, records only the
    // recomputation caused by the final 3.
    Type(window.get(), Grid("txtQty", 0), "\b\b1E+1");
    // textChanged fires only when the text really differs. Row 7 adds 0 and writes the same total
    // again, so the nine writes give eight signals.
    QSignalSpy writes(Box(window.get(), "txtTotal"), &QLineEdit::textChanged);
    Type(window.get(), Grid("txtQty", 0), "3");

    // Nine writes; the last repeats the one before and so changes nothing.
    const QStringList expected{"0",
                               "123400000000000",
                               "123400000000160",
                               "123400000000555",
                               "123400000001184",
                               "123400000001295",
                               "123400000002344",
                               "123400000002356"};
    // Traced with 15 digits: 123400000000000 + 160.42 is kept as ...160, + 394.88 as ...555, +
    // 629.34 as ...1184, + 111.06 as ...1295, + 1048.9 as ...2344 and + 12.34 as ...2356. A single
    // rounding at the end would give ...2357, since the exact sum ends in 2356.94.
    QStringList written;
    for (const QList<QVariant>& call : writes)
        written << call.at(0).toString();
    EXPECT_EQ(written, expected);
}

// The sample quantities 16, 13, 32, 51, 9, 85 and 1 make 207. Emptying row 2 leaves 175, and "3x"
// there counts as 3 and gives 178. A total typed by hand survives an edit of txtQty but not one of
// txtQtyShipped: cutting 13 to 1 replaces 999 with 207 - 12 = 195.
TEST(Arithmetic, ShippedQuantitiesAddUpIntoTheShippedTotal)
{
    RunTypingCases({
        {"5 behind the single space of txtQtyShipped(7)",
         {{Grid("txtQtyShipped", 7), "5", {{"txtQtyShipped(7)", " 5"}, {"txtTotalShipped", "212"}}}}},
        {"emptying txtQtyShipped(2)",
         {{Grid("txtQtyShipped", 2), "\b\b", {{"txtTotalShipped", "175"}, {"txtTotal", "2554.38"}}}}},
        {"3x in txtQtyShipped(2)", {{Grid("txtQtyShipped", 2), "\b\b3x", {{"txtTotalShipped", "178"}}}}},
        {"retyping 16 into txtQtyShipped(0) with the blank row 7",
         {{Grid("txtQtyShipped", 0), "\b\b16", {{"txtTotalShipped", "207"}}}}},
        {"a typed shipped total stays until a shipped quantity changes",
         {{"txtTotalShipped", "\b\b\b999", {{"txtTotalShipped", "999"}}},
          {Grid("txtQty", 1), "0", {{"txtTotalShipped", "999"}, {"txtExtPrice(1)", "1604.2"}}},
          {Grid("txtQtyShipped", 1), "\b", {{"txtTotalShipped", "195"}}}}},
    });
}

// A result beyond the double range, about 1.8E+308, is shown as the word Overflow, and a total
// over such a row shows it too. Correcting the input must bring the numbers back, so the word may
// not stick. Two rows of 1.5E+308 are each finite, yet their sum is not. The nine Backspaces there
// are one more than the eight characters of "1.5E+306"; the last finds the box empty.
TEST(Arithmetic, OverflowShowsWhereItArisesAndInTheTotalsOverIt)
{
    RunTypingCases({
        {"a product beyond the double range, then corrected",
         {{Grid("txtQty", 2), "\b\b1E+200", {{"txtExtPrice(2)", "1.234E+201"}}},
          {Grid("txtUnitPrice", 2), "\b\b\b\b\b1E+200", {{"txtExtPrice(2)", "Overflow"}, {"txtTotal", "Overflow"}}},
          {Grid("txtQty", 2), "\b\b\b\b\b\b32", {{"txtExtPrice(2)", "3.2E+201"}, {"txtTotal", "3.2E+201"}}},
          {Grid("txtUnitPrice", 2), "\b\b\b\b\b\b12.34", {{"txtExtPrice(2)", "394.88"}, {"txtTotal", "2554.38"}}}}},
        {"a quantity that names a number beyond the range",
         {{Grid("txtQty", 0), "\b\b1E+400", {{"txtExtPrice(0)", "Overflow"}, {"txtTotal", "Overflow"}}}}},
        {"finite prices whose partial sum overflows, with rows still to come",
         {{Grid("txtUnitPrice", 0), "\b\b\b\b\b100", {}},
          {Grid("txtQty", 0), "\b\b1.5E+306", {{"txtExtPrice(0)", "1.5E+308"}}},
          {Grid("txtUnitPrice", 1), "\b\b\b\b\b100", {}},
          {Grid("txtQty", 1), "\b\b1.5E+306", {{"txtExtPrice(1)", "1.5E+308"}, {"txtTotal", "Overflow"}}},
          {Grid("txtQty", 1), "\b\b\b\b\b\b\b\b\b", {{"txtTotal", "1.5E+308"}}}}},
        {"a shipped quantity beyond the range",
         {{Grid("txtQtyShipped", 3), "\b\b1E+400", {{"txtTotalShipped", "Overflow"}}},
          {Grid("txtQtyShipped", 3), "\b\b\b\b\b\b51", {{"txtTotalShipped", "207"}}}}},
        {"shipped quantities beyond the range in two rows, one corrected",
         {{Grid("txtQtyShipped", 0), "\b\b1E+400", {{"txtTotalShipped", "Overflow"}}},
          {Grid("txtQtyShipped", 1), "\b\b-1E+400", {{"txtTotalShipped", "Overflow"}}},
          {Grid("txtQtyShipped", 0), "\b\b\b\b\b\b16", {{"txtTotalShipped", "Overflow"}}}}},
        // Shipped quantities are typed, never computed: the word is text that
        // reads as 0, like any other non-numeric quantity.
        {"a shipped quantity typed as the word Overflow adds 0",
         {{Grid("txtQtyShipped", 0), "\b\bOverflow", {{"txtTotalShipped", "191"}}},
          {Grid("txtQtyShipped", 1), "\b\bOverflow", {{"txtTotalShipped", "178"}}}}},
    });
}

// Which fields an edit changes: only the one typed into and what the
// arithmetic derives from it, nothing in another row or the other total.
TEST(Arithmetic, AnEditChangesOnlyWhatDependsOnIt)
{
    // Each case lists the complete set of boxes whose text may differ afterwards, the typed one
    // included. A box missing from the set and one too many both fail.
    const struct {
        QString field;
        std::string keys;
        std::set<QString> changed;
    } cases[] = {
        {"txtPODate", "x", {"txtPODate"}},
        {Grid("txtWeights", 0), "\b", {Grid("txtWeights", 0)}},
        {Grid("txtPackage", 3), "1", {Grid("txtPackage", 3)}},
        {Grid("txtCatalogNo", 7), "X", {Grid("txtCatalogNo", 7)}},
        {Grid("txtStatusCode", 4), "\b", {Grid("txtStatusCode", 4)}},
        {Grid("txtQty", 0), "\b", {Grid("txtQty", 0), Grid("txtExtPrice", 0), "txtTotal"}},
        {Grid("txtUnitPrice", 4), "5", {Grid("txtUnitPrice", 4), Grid("txtExtPrice", 4), "txtTotal"}},
        {Grid("txtQtyShipped", 1), "\b", {Grid("txtQtyShipped", 1), "txtTotalShipped"}},
        {"txtTotalShipped", "1", {"txtTotalShipped"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed into " + c.field.toStdString());
        auto window = OpenWindow();
        // AllTexts is taken before and after typing, and the two are compared name by name. A box
        // that turned up only afterwards would make before.at() throw.
        const auto before = AllTexts(window.get());
        Type(window.get(), c.field, c.keys);
        const auto after = AllTexts(window.get());
        std::set<QString> changed;
        for (const auto& [name, text] : after)
            if (before.at(name) != text)
                changed.insert(name);
        EXPECT_EQ(changed, c.changed);
    }
}

// The focus order as the form lays it down, stop by stop.
QStringList ExpectedFocusOrder()
{
    // The order is irregular and has to be kept that way. In rows 0 and 1 the unit price comes
    // before the shipped quantity, in row 2 it comes last. Rows 3 to 7 are split: status codes
    // downwards, shipped quantities upwards, and the remaining columns much later, row 7 before
    // the Close button and rows 6 to 3 after it.
    QStringList order{"txtPONumber",     "txtPODate",        "txtVendorIDNo",    "txtDeliveryDate",    "txtBillToName",
                      "txtBillToDUNS",   "txtBillToAddress", "txtBillToCity",    "txtBillToState",     "txtBillToZip",
                      "txtShipToName",   "txtShipToDUNS",    "txtShipToAddress", "txtShipToCity",      "txtShipToState",
                      "txtShipToZip",    "txtRemitToName",   "txtRemitToID",     "txtRemitToAddress",  "txtRemitToCity",
                      "txtRemitToState", "txtRemitToZip",    "txtDiscountPerc",  "txtDiscountDaysDue", "txtNetDays",
                      "txtTermsDesc"};
    for (int row : {0, 1})
        for (const char* c : {"txtCatalogNo", "txtEAN", "txtDescription", "txtPackage", "txtWeights", "txtQty",
                              "txtUnit", "txtUnitPrice", "txtQtyShipped", "txtStatusCode"})
            order << Grid(c, row);
    for (const char* c : {"txtCatalogNo", "txtEAN", "txtDescription", "txtPackage", "txtWeights", "txtQty", "txtUnit",
                          "txtQtyShipped", "txtStatusCode", "txtUnitPrice"})
        order << Grid(c, 2);
    for (int row : {3, 4, 5, 6, 7})
        order << Grid("txtStatusCode", row);
    // Upwards, from row 7 to row 3, directly after the status codes went down from 3 to 7.
    for (int row : {7, 6, 5, 4, 3})
        order << Grid("txtQtyShipped", row);
    order << "txtInvoiceNo"
          << "txtReleaseNo"
          << "txtEstDeliveryDate"
          << "txtShippedDate"
          << "txtBOLNo"
          << "txtShipmentNo"
          << "txtRoutingCode"
          << "txtRoutingDesc"
          << "txtEquipCode"
          << "txtEquipInitial"
          << "txtEquipNo";
    for (const char* c :
         {"txtWeights", "txtCatalogNo", "txtEAN", "txtDescription", "txtPackage", "txtQty", "txtUnit", "txtUnitPrice"})
        order << Grid(c, 7);
    order << "cmdClose";
    // Rows and columns both run backwards here, from txtUnitPrice to txtCatalogNo, except that
    // txtWeights comes last in each row.
    for (int row : {6, 5, 4, 3})
        for (const char* c : {"txtUnitPrice", "txtUnit", "txtQty", "txtPackage", "txtDescription", "txtEAN",
                              "txtCatalogNo", "txtWeights"})
            order << Grid(c, row);
    order << "cmdGenerate"
          << "txtTotalShipped";
    return order;
}

// Gives a readable placeholder when nothing has the focus, so that a failed comparison says so.
QString FocusName()
{
    const QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QStringLiteral("<nothing>");
}

TEST(Focus, TabWalksEveryStopInOrderAndWrapsAround)
{
    const QStringList order = ExpectedFocusOrder();
    // 118 text boxes and two buttons. The nine computed boxes, txtTotal and the eight txtExtPrice,
    // are disabled and are no stops.
    ASSERT_EQ(order.size(), 120);
    auto window = OpenWindow();
    ASSERT_EQ(FocusName(), order.front());
    // Runs one step past the last stop: after 120 Tabs, 120 % 120 = 0 asks for the first box
    // again. ASSERT ends the walk at the first wrong stop, because every later one would be
    // shifted as well.
    for (qsizetype i = 1; i <= order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(FocusName().toStdString(), order[i % order.size()].toStdString()) << "after " << i << " Tabs";
    }
}

TEST(Focus, ShiftTabWalksTheSameStopsBackwards)
{
    const QStringList order = ExpectedFocusOrder();
    auto window = OpenWindow();
    for (qsizetype i = 1; i <= order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        // One Shift+Tab from the first box must wrap to index 119, txtTotalShipped, and 120 of
        // them come back to index 0.
        const qsizetype at = (order.size() - i) % order.size();
        ASSERT_EQ(FocusName().toStdString(), order[at].toStdString()) << "after " << i << " Shift+Tabs";
    }
}

// Covers labels and frames by their focus policy, and the computed boxes by trying to get in: by
// setFocus, by mouse and by keys sent straight to them.
TEST(Focus, LabelsFramesAndDisabledBoxesTakeNoFocus)
{
    auto window = OpenWindow();
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        SCOPED_TRACE(w->objectName().toStdString());
        if (qobject_cast<const QLabel*>(w) || qobject_cast<const QGroupBox*>(w)) {
            EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
        }
    }

    std::vector<QLineEdit*> disabled{Box(window.get(), "txtTotal")};
    for (int row = 0; row < 8; ++row)
        disabled.push_back(Box(window.get(), Grid("txtExtPrice", row)));
    QLineEdit* start = Box(window.get(), Grid("txtQty", 4));
    for (QLineEdit* box : disabled) {
        ASSERT_NE(box, nullptr);
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_FALSE(box->isEnabled());
        // The focus goes back to a known enabled box before each attempt, so any box that takes it
        // is caught by the comparison below.
        start->setFocus();
        box->setFocus();
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_EQ(QApplication::focusWidget(), start);
        const QString before = box->text();
        // keyClicks delivers to the given widget whether or not it has the focus, so this tests
        // the disabled state itself.
        QTest::keyClicks(box, "9");
        EXPECT_EQ(box->text(), before) << "a disabled box took a key";
    }

    // What the arithmetic writes still shows in them.
    Type(window.get(), Grid("txtQty", 4), "\b1");
    // Replacing the 9 of row 4 with 1 gives 1 x 12.34, and the total drops from 2554.38 by 111.06
    // - 12.34 = 98.72 to 2455.66.
    EXPECT_EQ(TextOf(window.get(), Grid("txtExtPrice", 4)), "12.34");
    EXPECT_EQ(TextOf(window.get(), "txtTotal"), "2455.66");
}

// Return, the keypad's Enter and Escape are tried in several boxes. They must leave the window
// open and the focus in place as well as press nothing.
TEST(Keys, EnterAndEscapePressNoButton)
{
    auto window = OpenWindow();
    auto* generate = window->findChild<QPushButton*>("cmdGenerate");
    auto* close = window->findChild<QPushButton*>("cmdClose");
    ASSERT_NE(generate, nullptr);
    ASSERT_NE(close, nullptr);
    QSignalSpy generateClicks(generate, &QPushButton::clicked);
    QSignalSpy closeClicks(close, &QPushButton::clicked);

    for (const QString& field : {QStringLiteral("txtPONumber"), Grid("txtQty", 5), QStringLiteral("txtTotalShipped"),
                                 QStringLiteral("txtInvoiceNo")}) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            SCOPED_TRACE(field.toStdString() + " key " + std::to_string(key));
            QLineEdit* box = Box(window.get(), field);
            box->setFocus();
            QTest::keyClick(box, key);
            // The spies are not reset between keys, so the count has to stay 0 over the whole run.
            EXPECT_EQ(generateClicks.count(), 0);
            EXPECT_EQ(closeClicks.count(), 0);
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(QApplication::focusWidget(), box);
        }
    }
    // Either property could let Enter press a button in a dialog, so both are required to be off
    // on both buttons.
    EXPECT_FALSE(generate->isDefault() || generate->autoDefault() || close->isDefault() || close->autoDefault());
}

// Runs the event loop as the program does; returns exec()'s result, or 99
// when the loop did not end by itself within five seconds.
int ExecUntilTheWindowEnds(const std::function<void()>& action)
{
    // Lives on the stack: once exec() has returned, leaving the function destroys the timer, so a
    // late timeout cannot end the loop of a following test.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(5000);
    // The action is only queued here and runs when exec() has started its loop. Called directly,
    // it could close the window before there was a loop to end, and exec() would then wait for the
    // watchdog.
    QTimer::singleShot(0, action);
    return QApplication::exec();
}

// A result of 0 rather than 99 shows that closing the window ended the event loop without the
// watchdog.
TEST(Closing, CloseEndsTheProgramAtOnce)
{
    auto window = OpenWindow();
    auto* close = window->findChild<QPushButton*>("cmdClose");
    ASSERT_NE(close, nullptr);
    const int code = ExecUntilTheWindowEnds([close] { QTest::mouseClick(close, Qt::LeftButton); });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(AnyMessageBoxShown());
}

TEST(Closing, TheCloseBoxEndsTheProgramAtOnce)
{
    auto window = OpenWindow();
    QWindow* handle = window->windowHandle();
    // The native window handle exists only once the window has been created on the platform, hence
    // the check before it is used.
    ASSERT_NE(handle, nullptr);
    const int code = ExecUntilTheWindowEnds([handle] {
        // What the window system sends for the close box or the system menu's close.
        QCloseEvent event;
        // Sent to the QWindow and not to the widget, so the event takes the same way in as one
        // from the window system. sendEvent delivers at once, which is why an event on the stack
        // is enough.
        QCoreApplication::sendEvent(handle, &event);
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(AnyMessageBoxShown());
}

TEST(Geometry, EveryControlLiesInsideItsParent)
{
    auto window = OpenWindow();
    const auto controls = window->findChildren<QWidget*>(QString(), Qt::FindChildrenRecursively);
    ASSERT_FALSE(controls.isEmpty());
    for (const QWidget* w : controls) {
        if (w->objectName().isEmpty())
            continue; // the parts that Qt's own widgets make for themselves
        SCOPED_TRACE(w->objectName().toStdString());
        // geometry() is in the parent's coordinates, as is the parent's rect(), so the two compare
        // directly. The whole rectangle must lie inside, not just its corner.
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
            << "geometry " << w->x() << "," << w->y() << " " << w->width() << "x" << w->height();
    }
}

// QRect::right() and bottom() name the last pixel inside the box: x 10 with width 20 gives 29.
// Equality with the neighbour's left or top therefore means an overlap of exactly one pixel, so
// two frames draw one line. Both boxes need the same parent for the comparison to hold.
void ExpectSharedLine(QWidget* window, const QString& first, const QString& second, Qt::Orientation direction)
{
    const QLineEdit* a = Box(window, first);
    const QLineEdit* b = Box(window, second);
    if (!a || !b)
        return;
    SCOPED_TRACE(first.toStdString() + " and " + second.toStdString());
    if (direction == Qt::Horizontal) {
        EXPECT_EQ(a->geometry().right(), b->geometry().left());
        EXPECT_EQ(a->y(), b->y());
    } else {
        EXPECT_EQ(a->geometry().bottom(), b->geometry().top());
    }
}

// Checks the grid across and down, then the two totals under their columns, then the address
// blocks. The column list is in order of position on the form, which differs from the focus order.
TEST(Geometry, NeighbouringBoxesShareExactlyOneLineOfPixels)
{
    auto window = OpenWindow();
    const char* columns[]
        = {"txtCatalogNo", "txtEAN",       "txtDescription", "txtPackage",    "txtWeights",   "txtQty",
           "txtUnit",      "txtUnitPrice", "txtExtPrice",    "txtQtyShipped", "txtStatusCode"};
    for (int row = 0; row < 8; ++row) {
        for (std::size_t c = 0; c + 1 < std::size(columns); ++c)
            ExpectSharedLine(window.get(), Grid(columns[c], row), Grid(columns[c + 1], row), Qt::Horizontal);
        // Row 7 has no grid row below it. Its txtExtPrice and txtQtyShipped boxes are compared
        // with the totals further down.
        if (row < 7)
            for (const char* column : columns)
                ExpectSharedLine(window.get(), Grid(column, row), Grid(column, row + 1), Qt::Vertical);
    }
    ExpectSharedLine(window.get(), Grid("txtExtPrice", 7), "txtTotal", Qt::Vertical);
    ExpectSharedLine(window.get(), Grid("txtQtyShipped", 7), "txtTotalShipped", Qt::Vertical);
    ExpectSharedLine(window.get(), "txtTotal", "txtTotalShipped", Qt::Horizontal);

    for (const char* party : {"BillTo", "ShipTo", "RemitTo"}) {
        const QString p = QLatin1String(party);
        // The remit-to block has an ID box in the place where the other two have a DUNS box.
        const QString id = p == "RemitTo" ? QStringLiteral("txtRemitToID") : "txt" + p + "DUNS";
        ExpectSharedLine(window.get(), "txt" + p + "Name", id, Qt::Vertical);
        ExpectSharedLine(window.get(), id, "txt" + p + "Address", Qt::Vertical);
        ExpectSharedLine(window.get(), "txt" + p + "Address", "txt" + p + "City", Qt::Vertical);
        ExpectSharedLine(window.get(), "txt" + p + "City", "txt" + p + "State", Qt::Horizontal);
        ExpectSharedLine(window.get(), "txt" + p + "State", "txt" + p + "Zip", Qt::Horizontal);
    }
}

TEST(Geometry, ResizingMovesAndResizesNothing)
{
    auto window = OpenWindow();
    std::map<QString, QRect> before;
    // Unnamed widgets all fall under the one empty key and overwrite each other there, which is
    // why the comparison below skips them.
    for (const QWidget* w : window->findChildren<QWidget*>())
        before[w->objectName()] = w->geometry();
    EXPECT_LT(window->minimumWidth(), window->maximumWidth()) << "the window must stay resizable";

    window->resize(320, 240);
    // Lets the resize and any layout work it triggers take effect before geometries are read; the
    // same holds after maximizing.
    QApplication::processEvents();
    window->showMaximized();
    QApplication::processEvents();
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty())
            continue;
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_EQ(w->geometry(), before[w->objectName()]);
    }
}

// A text box has no length limit: a long pasted text, and a key typed
// behind it, are kept whole (a line edit would cut them at 32767).
TEST(Typing, AFieldKeepsTextOfAnyLength)
{
    const struct {
        QString field;
        qsizetype length;
        const char* extPrice0; // what the arithmetic makes of it
    } cases[] = {
        {"txtBillToName", 40000, "197.44"},
        {"txtTermsDesc", 100000, "197.44"},
        {Grid("txtQty", 0), 40000, "Overflow"}, // forty thousand ones lie beyond the double range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        auto window = OpenWindow();
        QLineEdit* box = Box(window.get(), c.field);
        ASSERT_NE(box, nullptr);
        // setText puts the long text in at once, as a paste would, and the recomputation runs for
        // it too. Type then adds one real key at the end.
        box->setText(QString(c.length, QLatin1Char('1')));
        EXPECT_EQ(box->text().size(), c.length);
        Type(window.get(), c.field, "1");
        EXPECT_EQ(box->text().size(), c.length + 1);
        EXPECT_EQ(TextOf(window.get(), Grid("txtExtPrice", 0)), c.extPrice0);
    }
}

TEST(Looks, NoControlSetsItsOwnFontColourOrBorder)
{
    auto window = OpenWindow();
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        SCOPED_TRACE(w->objectName().toStdString());
        // Qt sets these two attributes on a widget that was given a font or palette of its own.
        // One that merely inherits the application's does not carry them.
        EXPECT_FALSE(w->testAttribute(Qt::WA_SetFont));
        EXPECT_FALSE(w->testAttribute(Qt::WA_SetPalette));
        EXPECT_TRUE(w->styleSheet().isEmpty());
        if (const auto* box = qobject_cast<const QLineEdit*>(w)) {
            EXPECT_TRUE(box->hasFrame());
        }
    }
}

// The one application-wide font resolves to the face asked for, not to a
// substitute that fontconfig picks silently when it is missing.
TEST(Looks, TheApplicationFontIsANarrowSansAtNinePoints)
{
    // QFontInfo describes the font actually found, whereas QFont would just repeat the family that
    // was requested.
    const QFontInfo info(QApplication::font());
    EXPECT_TRUE(info.family() == QLatin1String("Liberation Sans Narrow")
                || info.family() == QLatin1String("Nimbus Sans Narrow"))
        << "the font resolves to " << info.family().toStdString() << "; install fonts-liberation";
    EXPECT_EQ(info.pointSize(), 9);
    EXPECT_FALSE(info.bold());
    EXPECT_FALSE(info.italic());
}

// Every caption, frame title, button caption and default text is shown whole
// in the application's font, inside the fixed geometry.
TEST(Looks, EveryCaptionAndDefaultTextFitsItsControl)
{
    auto window = OpenWindow();
    const CaptionCheck check = CheckCaptions(*window);
    for (const std::string& cut : check.cut)
        ADD_FAILURE() << cut;
    // The count guards against an empty pass: without it, a check that found no captions would
    // report nothing cut and succeed.
    EXPECT_EQ(check.checked, kCaptionsOfTheWindow);
}

TEST(Accessibility, EveryTextBoxHasAnAccessibleNameOfItsOwn)
{
    auto window = OpenWindow();
    std::set<QString> names;
    const auto boxes = window->findChildren<QLineEdit*>();
    // 127 boxes in all, of which 88 are the grid's eight rows of eleven columns.
    EXPECT_EQ(boxes.size(), 4 + 18 + 4 + 88 + 2 + 11);
    for (const QLineEdit* box : boxes) {
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_FALSE(box->accessibleName().isEmpty());
        // insert() reports false for a name already in the set, so two boxes with the same
        // accessible name fail here.
        EXPECT_TRUE(names.insert(box->accessibleName()).second)
            << "shared name " << box->accessibleName().toStdString();
    }
    EXPECT_EQ(Box(window.get(), "txtBillToName")->accessibleName(), QStringLiteral("Bill-to name"));
    EXPECT_EQ(Box(window.get(), Grid("txtQty", 3))->accessibleName(), QStringLiteral("Qty, line 4"));
}

// A host whose numbers use a decimal comma, for Qt and the C library alike.
class UnderAGermanLocale : public ::testing::Test {
protected:
    // Saves both locales before changing them, then confirms that the decimal comma is really in
    // force. Otherwise the test could pass under a locale that uses a point.
    void SetUp() override
    {
        // Copied into a string because the pointer setlocale returns may be overwritten by the
        // next call.
        savedC_ = std::setlocale(LC_ALL, nullptr);
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
            << "the de_DE.UTF-8 locale is not installed; tools/dev.sh generates it";
        savedQt_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    }
    // GoogleTest runs this even when an ASSERT in SetUp failed. savedQt_ is usable then too, since
    // its default constructor already took the default locale.
    void TearDown() override
    {
        std::setlocale(LC_ALL, savedC_.c_str());
        QLocale::setDefault(savedQt_);
    }

private:
    std::string savedC_;
    QLocale savedQt_;
};

// Numbers keep the point on reading and writing: 1.5 x 12.34 gives "18.51". A comma ends the
// number, so "1,5" counts as 1 and gives "12.34". The total 2554.38 - 1048.9 + 12340 is written
// "13845.48", with no separator for thousands.
TEST_F(UnderAGermanLocale, TheGridStillReadsAndWritesAPoint)
{
    RunTypingCases({
        {"1.5 read with its point",
         {{Grid("txtQty", 0), "\b\b1.5", {{"txtExtPrice(0)", "18.51"}, {"txtTotal", "2375.45"}}}}},
        {"1,5 read as 1", {{Grid("txtQty", 0), "\b\b1,5", {{"txtExtPrice(0)", "12.34"}}}}},
        {"no group separator in a large total",
         {{Grid("txtQty", 5), "\b\b1000", {{"txtExtPrice(5)", "12340"}, {"txtTotal", "13845.48"}}}}},
    });
}

} // namespace
} // namespace kestrane
