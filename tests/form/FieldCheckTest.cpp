// The field checks driven through the real window: typed into key by key,
// each field is marked while its text breaks the rules of the element it
// feeds, with its tooltip and accessible description, and cleared when the
// text is right.
#include "form/FieldMarker.h"
#include "form/frmKestrane.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/WindowDriving.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kestrane {
namespace {

using testing::Box;
using testing::OpenWindow;
using testing::ShownToolTip;

QString Grid(const char* column, int row)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(column)).arg(row);
}

// Replaces the box's text key by key: Ctrl+A, then each character ("" leaves
// the box empty by a Backspace); text beyond ASCII goes in as a paste would.
void Retype(QWidget* window, const QString& name, const QString& text)
{
    QLineEdit* box = Box(window, name);
    if (!box)
        return;
    box->setFocus();
    // Selecting everything first makes the next key replace the old text; without it the new
    // characters would be added to what the box already held.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    // all_of is true for an empty string, so the empty case has to be tested before this flag is
    // used: keyClicks with no characters would send nothing and leave the old text. In the last
    // branch insert() also replaces the selection.
    const bool ascii = std::ranges::all_of(text, [](QChar c) { return c.unicode() < 0x80; });
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Backspace);
    else if (ascii)
        QTest::keyClicks(box, text);
    else
        box->insert(text);
}

// Collects the object names of the marked line edits at any depth below the window. They come in
// the order of the object tree, so a test that expects several names sorts the result before
// comparing.
std::vector<QString> MarkedBoxes(QWidget* window)
{
    std::vector<QString> marked;
    for (const QLineEdit* box : window->findChildren<QLineEdit*>())
        if (IsMarked(box))
            marked.push_back(box->objectName());
    return marked;
}

TEST(FieldChecks, TheSampleInvoiceOpensWithNoFieldMarked)
{
    auto window = OpenWindow();
    EXPECT_EQ(MarkedBoxes(window.get()), std::vector<QString>{}) << "row 7's one-space Shipped is no problem while "
                                                                    "row 7 is unused";
}

TEST(FieldChecks, AnEditIsMarkedWithTheProblemOrNotAtAll)
{
    struct Edit {
        QString field;
        QString text;
        QString marked;  // the box marked, "" for none
        QString tooltip; // its tooltip, "" for none
    };
    const std::vector<Edit> cases = {
        {"txtShipToState", "GAX", "txtShipToState", "Ship-to state is 3 characters long; it must be exactly 2."},
        {"txtBillToState", "T", "txtBillToState", "Bill-to state is 1 character long; it must be exactly 2."},
        {"txtRemitToState", "T*", "txtRemitToState",
         "Remit-to state contains \"*\", which separates elements in an X12 file; remove it."},
        {"txtShipToAddress", "", "txtShipToAddress", "Ship-to address is mandatory but empty; fill it in."},
        {"txtInvoiceNo", "", "txtInvoiceNo", "Invoice No is mandatory but empty; fill it in."},
        {"txtDiscountDaysDue", "1.5", "txtDiscountDaysDue",
         "Discount Days Due must be a whole number (digits only), but it holds \"1.5\"."},
        {"txtTermsDesc", "NET 30~", "txtTermsDesc",
         "Terms description contains \"~\", which ends segments in an X12 file; remove it."},
        {"txtShippedDate", "2/30/1997", "txtShippedDate",
         "Date Shipped must be a month/day/year date with a four-digit year, for example 12/11/1997."},
        {Grid("txtQtyShipped", 2), " ", Grid("txtQtyShipped", 2),
         "Shipped, line 3 must be a decimal number, but it holds \" \"."},
        {Grid("txtUnit", 2), "C>", Grid("txtUnit", 2),
         "Unit, line 3 contains \">\", which separates components in an X12 file; remove it."},
        {Grid("txtUnit", 4), "C", Grid("txtUnit", 4), "Unit, line 5 is 1 character long; it must be exactly 2."},
        {Grid("txtDescription", 0), "CHIPS \u00E9", Grid("txtDescription", 0),
         "Description, line 1 contains the byte 0xC3, which is outside the X12 character set; replace it."},
        {Grid("txtUnitPrice", 6), "99999999999999999", "txtTotal",
         "The invoice total is too large to be sent as an amount in cents, which may have at most 15 digits; correct "
         "the quantities and unit prices."},
        // Fields that feed nothing, and a row that is not used, are never marked.
        {"txtPODate", "no date", "", ""},
        {Grid("txtPackage", 0), "~*>", "", ""},
        {Grid("txtQty", 0), "x", "", ""},
        {Grid("txtQtyShipped", 7), "x", "", ""},
        {Grid("txtUnit", 7), "C", "", ""},
    };
    for (const Edit& c : cases) {
        SCOPED_TRACE((c.field + " typed as \"" + c.text + "\"").toStdString());
        // A new window for each case keeps one case's text and marks out of the next.
        auto window = OpenWindow();
        Retype(window.get(), c.field, c.text);

        const std::vector<QString> marked = MarkedBoxes(window.get());
        if (c.marked.isEmpty()) {
            EXPECT_EQ(marked, std::vector<QString>{});
            continue;
        }
        // Comparing the whole list, not just the expected box, also fails the case if the edit
        // marks a second box.
        EXPECT_EQ(marked, std::vector<QString>{c.marked});
        const QLineEdit* box = Box(window.get(), c.marked);
        EXPECT_EQ(ShownToolTip(box), c.tooltip);
        EXPECT_EQ(box->accessibleDescription(), c.tooltip) << "screen readers hear the same sentence";
    }
}

TEST(FieldChecks, TheMarkerGoesWhenTheTextIsRight)
{
    auto window = OpenWindow();
    QLineEdit* state = Box(window.get(), "txtShipToState");
    Retype(window.get(), "txtShipToState", "GAX");
    ASSERT_TRUE(IsMarked(state));

    // Typing left the cursor at the end, so Backspace turns "GAX" into "GA", which has the
    // required two characters. The focus never leaves the box, so the mark has to go on the
    // keystroke itself.
    QTest::keyClick(state, Qt::Key_Backspace);

    EXPECT_FALSE(IsMarked(state));
    EXPECT_EQ(state->toolTip(), "");
    EXPECT_EQ(state->accessibleDescription(), "");
}

TEST(FieldChecks, ACatalogueNumberChecksItsWholeRow)
{
    auto window = OpenWindow();
    // "C" is one character short for a unit, yet nothing may be marked while row 7 has no
    // catalogue number. This is the starting point for the next step.
    Retype(window.get(), Grid("txtUnit", 7), "C");
    ASSERT_EQ(MarkedBoxes(window.get()), std::vector<QString>{});

    Retype(window.get(), Grid("txtCatalogNo", 7), "000999999");
    // Listed in sorted order, "txtQtyShipped(7)" before "txtUnit(7)", to match the sorted result
    // below.
    const std::vector<QString> used = {Grid("txtQtyShipped", 7), Grid("txtUnit", 7)};
    std::vector<QString> marked = MarkedBoxes(window.get());
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked, used) << "the one-space Shipped counts once the row is used";
    EXPECT_EQ(ShownToolTip(Box(window.get(), Grid("txtQtyShipped", 7))),
              "Shipped, line 8 must be a decimal number, but it holds \" \".");

    Retype(window.get(), Grid("txtCatalogNo", 7), " ");
    EXPECT_EQ(MarkedBoxes(window.get()), std::vector<QString>{}) << "a catalogue number of spaces leaves it unused";
}

// An installed copy keeps the guideline in ../share/kestrane; the field
// checks read it from where Generate does.
TEST(FieldChecks, AnInstalledCopyChecksByTheGuidelineInItsShareFolder)
{
    // Declared before the window, so it is destroyed after it; the folder and the guideline in it
    // last as long as the window does.
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    ASSERT_TRUE(QDir(prefix.path()).mkpath("bin"));
    // QFile::copy does not create folders, so the target folder must exist before the copy.
    ASSERT_TRUE(QDir(prefix.path()).mkpath("share/kestrane"));
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/810_X12-4010.sef",
                            prefix.filePath("share/kestrane/810_X12-4010.sef")));
    // The window is told that the program lives in bin, which holds no guideline, so the only copy
    // under this prefix is the one in ../share/kestrane.
    frmKestrane window(prefix.filePath("bin"));
    window.show();

    // setText sends no key events, so the mark here follows from the change of text alone.
    Box(&window, "txtShipToState")->setText("GAX");

    EXPECT_TRUE(IsMarked(Box(&window, "txtShipToState")));
}

// The marker neither moves nor resizes its box, keeps its text in view and
// takes no stop in the focus order.
TEST(FieldChecks, AMarkerChangesNoPlaceSizeOrFocusStop)
{
    // Records the focused box before each Tab, starting at txtPONumber. 121 entries span 120 Tabs,
    // so the last entry equals the first when the focus order has come round to its start.
    const auto walk = [](QWidget* window) {
        std::vector<QString> stops;
        Box(window, "txtPONumber")->setFocus();
        for (int i = 0; i < 121; ++i) {
            stops.push_back(QApplication::focusWidget()->objectName());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        return stops;
    };
    auto plain = OpenWindow();
    const std::vector<QString> stops = walk(plain.get());
    ASSERT_EQ(stops.front(), stops.back());
    // The focused widget is one for the whole application, so the first window is closed before
    // the second is opened and walked.
    plain.reset();

    auto window = OpenWindow();
    // The narrowest box: what it shows inside its border stays as it was.
    QLineEdit* state = Box(window.get(), "txtBillToState");
    const QRect geometry = state->geometry();
    // Trims two pixels from each side. The marker may paint in that outer band, but the pixels
    // within it must match the earlier picture exactly.
    const QRect inside = state->rect().adjusted(2, 2, -2, -2);
    const QImage before = state->grab().toImage().copy(inside);
    // Marked directly, not by typing a wrong value, because a changed text would change the
    // picture as well.
    MarkField(state, "Bill-to state must be 2 characters");
    ASSERT_TRUE(IsMarked(state));
    EXPECT_EQ(state->geometry(), geometry);
    EXPECT_EQ(state->grab().toImage().copy(inside), before);
    EXPECT_NE(state->grab().toImage(), Box(window.get(), "txtShipToState")->grab().toImage()) << "a frame is drawn";

    // Three different problems: a state of three characters, a quantity that is no number and an
    // empty mandatory field. The count is asserted so that the walk below really passes marked
    // boxes.
    Retype(window.get(), "txtBillToState", "TXA");
    Retype(window.get(), Grid("txtQtyShipped", 0), "x");
    Retype(window.get(), "txtInvoiceNo", "");
    ASSERT_EQ(MarkedBoxes(window.get()).size(), 3u);
    EXPECT_EQ(walk(window.get()), stops);
}

TEST(PartnerGuideline, MarksWhatOnlyThePartnerRefuses)
{
    auto window = OpenWindow();
    // Starts false, so only a true result from the call can satisfy the assertion below.
    bool used = false;
    // Run returns the message boxes seen during the call, so the call's own result is carried out
    // through the captured variable.
    const auto seen = testing::ModalAnswers().Run(
        [&] { used = window->UsePartnerGuideline(KESTRANE_SOURCE_DIR "/tests/data/partner-ea-810.sef"); });
    ASSERT_TRUE(used);
    EXPECT_TRUE(seen.empty()) << "a guideline that can be read is used without a word";

    // The used rows are 0 to 6. With single-digit rows, text order equals row order, so this list
    // already matches the sorted marks.
    std::vector<QString> units;
    for (int row = 0; row < 7; ++row)
        units.push_back(Grid("txtUnit", row));
    std::vector<QString> marked = MarkedBoxes(window.get());
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked, units) << "every Unit of a used line holds CA";
    EXPECT_EQ(ShownToolTip(Box(window.get(), Grid("txtUnit", 2))),
              "Partner's guideline: Unit, line 3 holds the code \"CA\", which this guideline does not allow here; "
              "use EA.");

    Retype(window.get(), Grid("txtUnit", 2), "EA");
    EXPECT_FALSE(IsMarked(Box(window.get(), Grid("txtUnit", 2))));
    // One letter breaks the length rule in both guidelines. The tooltip must hold the plain
    // sentence once, without the "Partner's guideline:" prefix.
    Retype(window.get(), "txtShipToState", "G");
    EXPECT_EQ(ShownToolTip(Box(window.get(), "txtShipToState")),
              "Ship-to state is 1 character long; it must be exactly 2.")
        << "a problem both guidelines find is said once";
}

TEST(PartnerGuideline, TheIndustryGuidelineRefusesTheSamplesUnits)
{
    const QString industry = KESTRANE_SHARED_DIR "/guidelines/eidx-810-4010.sef";
    // The guideline lies in a shared folder that may not be there, so its absence skips the test
    // and does not fail it.
    if (!QFileInfo::exists(industry))
        GTEST_SKIP() << "the industry guideline " << industry.toStdString() << " is not there";
    auto window = OpenWindow();
    ASSERT_TRUE(window->UsePartnerGuideline(industry));

    for (int row = 0; row < 8; ++row) {
        SCOPED_TRACE(row);
        // Rows 0 to 6 must be marked and row 7, which is unused, must not: the comparison row < 7
        // is the expected value.
        EXPECT_EQ(IsMarked(Box(window.get(), Grid("txtUnit", row))), row < 7);
    }
    EXPECT_TRUE(ShownToolTip(Box(window.get(), Grid("txtUnit", 0))).contains("use EA"));
}

TEST(PartnerGuideline, OneThatCannotBeReadIsReportedAndTheWindowGoesOn)
{
    struct Case {
        const char* name;
        QString path;
        QString said; // part of the message
    };
    // The two ways to fail: a path where no file exists, and a file that exists but holds an
    // invoice instead of a guideline. The message must name the file in both.
    const std::vector<Case> cases = {
        {"missing", "/nonexistent/partner.sef", "/nonexistent/partner.sef"},
        {"not a guideline", KESTRANE_SOURCE_DIR "/tests/data/default-810.x12", "default-810.x12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = OpenWindow();
        // Starts true, so the check below passes only if the call itself reported failure.
        bool used = true;

        const auto seen = testing::ModalAnswers().Run([&] { used = window->UsePartnerGuideline(c.path); });

        EXPECT_FALSE(used);
        // Stops here unless there was exactly one message, since the lines below read seen[0].
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].icon, QMessageBox::Warning);
        EXPECT_TRUE(seen[0].text.contains(c.said)) << seen[0].text.toStdString();
        EXPECT_TRUE(seen[0].text.contains("shipped guideline alone")) << seen[0].text.toStdString();
        EXPECT_TRUE(window->isVisible());
        // The sample invoice shows no marks, just as when it was opened, so the failed load has
        // added no checks of its own.
        EXPECT_EQ(MarkedBoxes(window.get()), std::vector<QString>{});
    }
}

} // namespace
} // namespace kestrane
