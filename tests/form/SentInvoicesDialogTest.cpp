// The "Sent invoices" dialog (Ctrl+H) through the real window: the partner's
// interchanges newest first with their statuses from hand-written 997s, the
// filter, opening an entry into the window, no partner, an empty log and one
// that cannot be read.
#include "form/SentInvoicesDialog.h"
#include "form/frmKestrane.h"
#include "partner/AckMatch.h"
#include "partner/Folders.h"
#include "partner/PartnerProfile.h"
#include "partner/SentLog.h"
#include "tests/partner/PartnerFiles.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/WindowDriving.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using kestrane::frmKestrane;
using kestrane::SentInvoicesDialog;
using kestrane::testing::ModalAnswers;
using kestrane::testing::SeenMessage;
namespace partner = kestrane::partner;

// The clock of the window: two days after the last press.
const QDateTime kNow(QDate(2026, 12, 23), QTime(12, 0));

// ACME's answers, written by hand: group 1 accepted, group 2 rejected.
constexpr const char* kAccepts1
    = "ISA*00*          *00*          *01*123456789      *ZZ*SUPPLIER01     *261221*0900*U*00401*000000501*0*P*>~\n"
      "GS*FA*ACMEAP*SUPPLIER01*20261221*0900*501*X*004010~\n"
      "ST*997*0001~\n"
      "AK1*IN*1~\n"
      "AK2*810*0001~\n"
      "AK5*A~\n"
      "AK9*A*1*1*1~\n"
      "SE*6*0001~\n"
      "GE*1*501~\n"
      "IEA*1*000000501~\n";
// The group number in AK1, here 2, ties the answer to what was sent. AK5*R rejects the set, and
// the counts of AK9 say one set included, one received and none accepted. The interchange number
// differs from the first answer's, 502 against 501.
constexpr const char* kRejects2
    = "ISA*00*          *00*          *01*123456789      *ZZ*SUPPLIER01     *261221*0905*U*00401*000000502*0*P*>~\n"
      "GS*FA*ACMEAP*SUPPLIER01*20261221*0905*502*X*004010~\n"
      "ST*997*0001~\n"
      "AK1*IN*2~\n"
      "AK2*810*0001~\n"
      "AK5*R*5~\n"
      "AK9*R*1*1*0~\n"
      "SE*6*0001~\n"
      "GE*1*502~\n"
      "IEA*1*000000502~\n";

// The table as the dialog shows it, a row of column texts each.
using Table = std::vector<std::vector<QString>>;

// Goes through the model the view shows, so rows taken out by the filter are missing here. This
// holds while the dialog filters in the model; rows merely hidden in the view would still be
// returned.
Table Shown(const QTreeView* list)
{
    Table table;
    const QAbstractItemModel* model = list->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        std::vector<QString> row;
        for (int c = 0; c < model->columnCount(); ++c)
            row.push_back(model->index(r, c).data().toString());
        table.push_back(row);
    }
    return table;
}

// Gives each test profile folders, a log and a window of its own. A test usually calls SendFour,
// then OpenWindow, then CtrlH with a function that works on the open dialog. Sending comes first
// as a rule, so the dialog finds the entries in the log.
class SentInvoicesTest : public kestrane::testing::PartnerFolders {
protected:
    // The .sef file has to be in folder_ before a window is built on that folder. The base class's
    // SetUp is reached through Fresh, so it must not be called here as well. A failed ASSERT in
    // SetUp keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/810_X12-4010.sef",
                                folder_.filePath("810_X12-4010.sef")));
        Fresh(true);
    }

    // Empty folders and no log, with the profiles of ACME (expecting a 997
    // or not) and Other Co.
    void Fresh(bool expect997)
    {
        // The window goes first, so that none is left over the old folders while they are
        // replaced. Fresh is also called in the middle of a test, when a window may be open.
        window_.reset();
        PartnerFolders::SetUp();
        WriteAcme(expect997);
        // Made from the good profile by three replacements. QByteArray::replace changes nothing
        // when the text is not found, so these strings must match kGoodProfile exactly, or the
        // second partner would keep ACME's ids.
        QByteArray other = kestrane::testing::kGoodProfile;
        other.replace("ReceiverId=123456789", "ReceiverId=987654321")
            .replace("ReceiverCode=ACMEAP", "ReceiverCode=OTHERAP")
            .replace("ACME Retail Corp.", "Other Co.");
        kestrane::testing::WriteProfileText(QStringLiteral("other"), other);
    }

    static void WriteAcme(bool expect997)
    {
        // The section is appended to the shared profile text, which works as long as that text
        // does not already hold an [Acknowledgments] section.
        QByteArray text = kestrane::testing::kGoodProfile;
        text += expect997 ? "[Acknowledgments]\nExpect997=1\n" : "[Acknowledgments]\nExpect997=0\n";
        kestrane::testing::WriteProfileText(QStringLiteral("acme"), text);
    }

    // A window for ACME (none when id is empty), shown and active so that Ctrl+H reaches it.
    void OpenWindow(const QString& id = QStringLiteral("acme"))
    {
        // May be called again within a test: the assignment destroys the previous window, so
        // nothing loaded earlier carries over.
        window_ = std::make_unique<frmKestrane>(folder_.path());
        // A fixed clock makes statuses that depend on elapsed time come out alike on any day the
        // tests run.
        window_->SetGenerateClock([] { return kNow; });
        if (!id.isEmpty())
            window_->ChoosePartner(partner::ReadPartnerProfile(id));
        window_->show();
        QApplication::setActiveWindow(window_.get());
        // Keys go to the widget with the focus, so the window has to be active first. As this is a
        // helper, a failed ASSERT returns from here and not from the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }

    // Sends an invoice to the partner of id at the press: its number from the
    // log, its fields as given. written false leaves the number reserved.
    static void Send(const QString& id, const char* invoice, const char* po, const char* tds01, const QDateTime& at,
                     bool written = true)
    {
        // Opened for this one call and closed at its end, so each invoice reaches the log as it
        // would from a separate press.
        partner::SentLog log = partner::SentLog::Open();
        partner::InvoiceFacts facts;
        facts.pressedAt = at;
        facts.big02 = QString::fromLatin1(invoice);
        facts.big04 = QString::fromLatin1(po);
        // The amount is in cents without a decimal point: 4550 is shown as 45.50 and 5 as 0.05.
        facts.tds01 = QString::fromLatin1(tds01);
        // Named after the window's boxes, which is how opening an entry can put them back. The
        // catalogue number is made from the invoice number, so a test can tell whose line was
        // loaded.
        facts.fields
            = {{QStringLiteral("txtInvoiceNo"), facts.big02, {}},
               {QStringLiteral("txtPONumber"), facts.big04, {}},
               {QStringLiteral("txtCatalogNo(0)"), QStringLiteral("CAT-") + facts.big02, QStringLiteral("PO101 1")},
               {QStringLiteral("txtQty(0)"), QStringLiteral("2"), {}},
               {QStringLiteral("txtUnitPrice(0)"), QStringLiteral("1.25"), {}}};
        // Reserving assigns the interchange number and records the invoice before any file exists.
        // Stopping here gives the status "not written".
        const partner::Reservation taken = log.Reserve(partner::ReadPartnerProfile(id), facts);
        if (written)
            log.MarkWritten(taken.row, QStringLiteral("/out/810-%1.x12").arg(taken.isa13), "ISA~");
    }

    // Four invoices to ACME and one to Other Co.; ACME answered the first two.
    void SendFour()
    {
        // Numbers are given per partner: INV-X lies between INV-2 and INV-3, and INV-3 still gets
        // 000000003. The order of the calls matters, since the hand-written answers name groups 1
        // and 2, which must be INV-1 and INV-2.
        const QDate day(2026, 12, 20);
        Send("acme", "INV-1", "PO-1", "4550", QDateTime(day, QTime(10, 0)));
        Send("acme", "INV-2", "PO-2", "123456", QDateTime(day, QTime(11, 0)));
        Send("other", "INV-X", "PO-X", "100", QDateTime(day, QTime(11, 30)));
        // INV-3 and INV-4 share the press time and the PO number, which tests the order of equal
        // times and a filter that matches two rows.
        Send("acme", "INV-3", "PO-3", "5", QDateTime(day.addDays(1), QTime(9, 0)));
        Send("acme", "INV-4", "PO-3", "7", QDateTime(day.addDays(1), QTime(9, 0)), false);
        partner::SentLog log = partner::SentLog::Open();
        for (const auto& [name, text] : {std::pair{"accepts.997", kAccepts1}, std::pair{"rejects.997", kRejects2}}) {
            const QString path = folder_.filePath(QString::fromLatin1(name));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
            file.close();
            // The time passed is when the answer was received, noon on 21 December, and the status
            // tooltip has to show it.
            const partner::AckReading reading = partner::ReadAcknowledgmentFile(log, path, kNow.addDays(-2));
            // One 997 gives two records, one for the group and one for the set 0001 in it; the
            // tooltip test looks for both.
            ASSERT_EQ(reading.records.size(), 2u) << reading.messages.join('\n').toStdString();
        }
    }

    // Presses Ctrl+H and hands the dialog to answer, which must close it.
    std::vector<SeenMessage> CtrlH(const std::function<void(SentInvoicesDialog*)>& answer = {})
    {
        // The answer runs while the key press is still being handled, because a modal dialog does
        // not return until it is closed. An answer that leaves it open would keep the test
        // waiting.
        std::deque<ModalAnswers::Answer> answers;
        bool answered = false;
        if (answer)
            answers.push_back([&](QWidget* modal) {
                answered = true;
                auto* dialog = qobject_cast<SentInvoicesDialog*>(modal);
                // Any other modal, such as a message box, fails the cast and is reported here
                // instead of being handed to answer as a null pointer.
                ASSERT_NE(dialog, nullptr) << "Ctrl+H opened no \"Sent invoices\" dialog";
                answer(dialog);
            });
        std::vector<SeenMessage> seen = ModalAnswers().Run(
            [&] { QTest::keyClick(window_->focusWidget(), Qt::Key_H, Qt::ControlModifier); }, std::move(answers));
        // Catches a dialog that never came, in which case the checks inside answer would have been
        // skipped unnoticed. Without an answer the flag stays false, so such tests check the
        // messages returned instead.
        EXPECT_EQ(answered, static_cast<bool>(answer)) << "Ctrl+H opened no dialog";
        return seen;
    }

    // Found by object name, as are the other widgets here. findChild gives null for an unknown
    // name, so renaming a widget in the dialog breaks these tests.
    static QTreeView* List(QWidget* dialog) { return dialog->findChild<QTreeView*>("lstSentInvoices"); }
    static QLineEdit* Filter(QWidget* dialog) { return dialog->findChild<QLineEdit*>("txtFilter"); }

    QLineEdit* Field(const QString& name) const { return kestrane::testing::Box(window_.get(), name); }

    QTemporaryDir folder_;
    // Declared after folder_ and so destroyed before it: the window goes while the folder it was
    // built on still exists.
    std::unique_ptr<frmKestrane> window_;
};

// The time column as text, to the minute: Local(21, 9) is "2026-12-21 09:00".
QString Local(int day, int hour)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, 0)).toString("yyyy-MM-dd HH:mm");
}

TEST_F(SentInvoicesTest, ThePartnersInvoicesAreListedNewestFirstWithTheirStatus)
{
    // Without a 997 expected, the one not answered is awaited however long it takes.
    for (const bool expect997 : {true, false}) {
        SCOPED_TRACE(expect997 ? "Expect997=1" : "Expect997=0");
        // SetUp has already made fresh folders, but the second pass needs an empty log again, or
        // the numbers would go on from 4, and a profile with the other setting.
        Fresh(expect997);
        SendFour();
        OpenWindow();
        Table table;
        QString title;
        std::vector<QString> tips;
        const std::vector<SeenMessage> seen = CtrlH([&](SentInvoicesDialog* dialog) {
            title = dialog->windowTitle();
            table = Shown(List(dialog));
            // Column 5 is the status, after time, interchange, invoice, PO and total. The tips are
            // copied out while the dialog lives, because its model is gone when CtrlH returns.
            for (int r = 0; r < List(dialog)->model()->rowCount(); ++r)
                tips.push_back(List(dialog)->model()->index(r, 5).data(Qt::ToolTipRole).toString());
            dialog->reject();
        });
        // gtest evaluates the streamed text when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(seen.empty()) << seen.front().text.toStdString();
        EXPECT_EQ(title, "Sent invoices - ACME Retail Corp.");
        // INV-3 went out at 09:00 on the 21st and the clock stands at noon on the 23rd, 51 hours
        // later. With a 997 expected that is overdue; otherwise it stays awaiting. INV-4 was sent
        // at the same time but was not written, so it is neither.
        const Table expected{
            // The same minute: the later press first.
            {Local(21, 9), "000000004", "INV-4", "PO-3", "0.07", "not written"},
            {Local(21, 9), "000000003", "INV-3", "PO-3", "0.05", expect997 ? "overdue" : "awaiting"},
            {Local(20, 11), "000000002", "INV-2", "PO-2", "1234.56", "rejected"},
            {Local(20, 10), "000000001", "INV-1", "PO-1", "45.50", "accepted"},
        };
        EXPECT_EQ(table, expected) << "Other Co.'s invoice is not ACME's";
        // The status's tooltip: what each answer said, worded.
        ASSERT_EQ(tips.size(), 4u);
        // The two newest rows have no answer, so there is nothing to explain.
        EXPECT_EQ(tips[0], "");
        EXPECT_EQ(tips[1], "");
        const auto log = partner::SentLog::OpenToRead();
        ASSERT_TRUE(log);
        for (const int row : {2, 3}) {
            // The log returns ACME's entries oldest first and the dialog shows them newest first.
            // With four entries, row 2 is index 1, INV-2, and row 3 is index 0, INV-1.
            const partner::SentInterchange sent = log->Interchanges(QStringLiteral("acme"))[std::size_t(3 - row)];
            const QString tip = tips[std::size_t(row)];
            SCOPED_TRACE(tip.toStdString());
            const QString received = kNow.addDays(-2).toString("yyyy-MM-dd HH:mm");
            EXPECT_TRUE(tip.contains("997 received " + received + ": " + table[std::size_t(row)][5]));
            EXPECT_TRUE(tip.contains("997, set 0001 received " + received));
            const auto answers = log->Acknowledgments(sent.row);
            // One record for the group and one for the set, each of which must appear in the tip
            // with the first line of its reasons. That line is compared in escaped form, since the
            // tip holds HTML.
            ASSERT_EQ(answers.size(), 2u);
            for (const partner::AcknowledgmentRecord& answer : answers)
                EXPECT_TRUE(tip.contains(answer.reasons.split('\n').front().toHtmlEscaped()));
        }
    }
}

TEST_F(SentInvoicesTest, TheFilterFindsTextInAnyColumn)
{
    SendFour();
    OpenWindow();
    struct Case {
        const char* filter;
        std::vector<QString> invoices;
    };
    const Case cases[] = {
        {"", {"INV-4", "INV-3", "INV-2", "INV-1"}},
        {"inv-2", {"INV-2"}},               // the invoice number, in any case
        {"po-3", {"INV-4", "INV-3"}},       // the PO number
        {"000000001", {"INV-1"}},           // the interchange
        {"REJECTED", {"INV-2"}},            // the status
        {"1234.56", {"INV-2"}},             // the total as shown
        {"2026-12-21", {"INV-4", "INV-3"}}, // the time
        {"INV-X", {}},                      // another partner's
    };
    // All cases run in one dialog, so they also show that the list comes back after a filter that
    // matched nothing.
    CtrlH([&](SentInvoicesDialog* dialog) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.filter);
            // keyClicks types at the cursor, so text left from the case before would become part
            // of the new filter.
            Filter(dialog)->clear();
            QTest::keyClicks(Filter(dialog), c.filter);
            std::vector<QString> invoices;
            for (const std::vector<QString>& row : Shown(List(dialog)))
                invoices.push_back(row[2]);
            EXPECT_EQ(invoices, c.invoices);
            auto* open = dialog->findChild<QPushButton*>("cmdOpen");
            EXPECT_EQ(open->isEnabled(), !c.invoices.empty()) << "Open goes with a row shown";
            // The label takes the place of the rows: visible when the filter leaves none, hidden
            // as soon as one is left.
            EXPECT_EQ(dialog->findChild<QLabel*>("lblEmpty")->isVisible(), c.invoices.empty());
            if (!c.invoices.empty()) {
                EXPECT_TRUE(List(dialog)->currentIndex().isValid()) << "a row stays selected";
            }
        }
        dialog->reject();
    });
}

// Open, a double-click and Enter each load the entry into the window and close the dialog.
TEST_F(SentInvoicesTest, OpeningAnEntryLoadsItIntoTheWindow)
{
    SendFour();
    // None of these picks a row first: they act on the row that is current once the filter has
    // left a single one.
    const std::vector<std::pair<const char*, std::function<void(SentInvoicesDialog*)>>> ways{
        {"Open", [](SentInvoicesDialog* d) { d->findChild<QPushButton*>("cmdOpen")->click(); }},
        {"Enter in the filter", [](SentInvoicesDialog* d) { QTest::keyClick(Filter(d), Qt::Key_Return); }},
        {"Enter on the row",
         [](SentInvoicesDialog* d) {
             // A list receives the key when it has the focus, which is otherwise in the filter
             // after typing.
             List(d)->setFocus();
             QTest::keyClick(List(d), Qt::Key_Return);
         }},
        {"a double-click",
         [](SentInvoicesDialog* d) {
             QTreeView* list = List(d);
             // visualRect gives viewport coordinates, which is why the clicks go to the viewport
             // and not to the view itself.
             const QPoint at = list->visualRect(list->currentIndex()).center();
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
         }},
    };
    for (const auto& [way, open] : ways) {
        SCOPED_TRACE(way);
        OpenWindow();
        // Makes sure the number is not there beforehand, or the check after opening would prove
        // nothing.
        ASSERT_NE(Field("txtInvoiceNo")->text(), "INV-2");
        bool closed = false;
        // open is a structured binding, which a C++17 lambda cannot capture by name, hence the
        // capture with an initializer.
        CtrlH([&, open = open](SentInvoicesDialog* dialog) {
            QTest::keyClicks(Filter(dialog), "INV-2");
            open(dialog);
            // Noted before the fallback below, which closes a dialog that stayed open so that the
            // test can go on and report it.
            closed = !dialog->isVisible();
            if (!closed)
                dialog->reject();
        });
        EXPECT_TRUE(closed) << "the dialog closes on opening an entry";
        EXPECT_EQ(Field("txtInvoiceNo")->text(), "INV-2");
        EXPECT_EQ(Field("txtPONumber")->text(), "PO-2");
        EXPECT_EQ(Field("txtCatalogNo(0)")->text(), "CAT-INV-2");
        // Two at 1.25 give 2.5. The log holds 1234.56 for this invoice, so the figure shows that
        // the total was worked out again from the line and not taken from the log.
        EXPECT_EQ(Field("txtTotal")->text(), "2.5") << "the total is the window's sum of what was loaded";
        EXPECT_EQ(Field("txtBillToName")->text(), "") << "as Ctrl+N leaves what the log does not hold";
    }
}

TEST_F(SentInvoicesTest, CloseLeavesTheWindowAsItWas)
{
    SendFour();
    OpenWindow();
    // Taken after the window is shown, so that texts set on opening are not mistaken for a change
    // made by the dialog.
    const auto before = kestrane::testing::AllTexts(window_.get());
    CtrlH([](SentInvoicesDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(kestrane::testing::AllTexts(window_.get()), before);
}

// While the dialog is open, another window sends: the dialog holds the log
// open for no one.
TEST_F(SentInvoicesTest, TheOpenDialogLeavesTheLogToOthers)
{
    SendFour();
    OpenWindow();
    CtrlH([](SentInvoicesDialog* dialog) {
        // Runs inside the answer, so the dialog is still up while a second connection uses the
        // log. Reserve is the part that writes and would meet a lock, which is why it is the call
        // checked for an exception.
        partner::SentLog log = partner::SentLog::Open(partner::DefaultDatabasePath(), std::chrono::milliseconds(0));
        partner::InvoiceFacts facts;
        facts.pressedAt = kNow;
        facts.big02 = QStringLiteral("INV-5");
        EXPECT_NO_THROW(log.Reserve(partner::ReadPartnerProfile(QStringLiteral("acme")), facts));
        dialog->reject();
    });
}

TEST_F(SentInvoicesTest, WithoutAPartnerCtrlHSaysToChooseOne)
{
    SendFour();
    OpenWindow(QString());
    const auto before = kestrane::testing::AllTexts(window_.get());
    // No answer is passed, as no dialog is expected: CtrlH then returns the messages shown, and
    // there must be exactly one.
    const std::vector<SeenMessage> seen = CtrlH();
    ASSERT_EQ(seen.size(), 1u) << "a message, not the dialog";
    EXPECT_EQ(seen[0].text, "No trading partner is chosen, and the invoices sent are kept for each partner.");
    EXPECT_EQ(seen[0].informative, "Press Ctrl+T to choose the partner, then Ctrl+H for the invoices sent to it.");
    EXPECT_EQ(kestrane::testing::AllTexts(window_.get()), before);
}

// No log yet, and a log with only another partner's invoices: an empty list that says so.
TEST_F(SentInvoicesTest, NothingSentYetShowsAnEmptyList)
{
    // The pass without a log has to come first: the folders are not renewed in between, and the
    // second pass adds the other partner's invoice to them.
    for (const bool otherSent : {false, true}) {
        SCOPED_TRACE(otherSent ? "another partner's invoice in the log" : "no log");
        if (otherSent)
            Send("other", "INV-X", "PO-X", "100", kNow);
        // Confirms the starting point of each pass, since both would show the same empty list.
        ASSERT_EQ(QFile::exists(partner::DefaultDatabasePath()), otherSent);
        OpenWindow();
        QString said;
        // This and rows start with the values that would fail, so a dialog that never opened
        // cannot pass.
        bool openEnabled = true;
        std::size_t rows = 1;
        CtrlH([&](SentInvoicesDialog* dialog) {
            rows = Shown(List(dialog)).size();
            said = dialog->findChild<QLabel*>("lblEmpty")->text();
            openEnabled = dialog->findChild<QPushButton*>("cmdOpen")->isEnabled();
            // Enter in the filter opens the current row elsewhere; with no row it must do nothing,
            // and the dialog may then still need closing.
            QTest::keyClick(Filter(dialog), Qt::Key_Return); // opens nothing
            if (dialog->isVisible())
                dialog->reject();
        });
        EXPECT_EQ(rows, 0u);
        EXPECT_EQ(said, "No invoice was sent to this partner yet: the invoices Generate sends are listed here.");
        EXPECT_FALSE(openEnabled);
        // Showing the list must not create the log file in the pass that began without one.
        EXPECT_FALSE(QFile::exists(partner::DefaultDatabasePath()) && !otherSent) << "reading makes no log";
    }
}

TEST_F(SentInvoicesTest, ALogThatCannotBeReadIsNamed)
{
    // Nothing has been sent in this test, so the folder of the log may not exist yet and opening
    // the file would fail.
    ASSERT_TRUE(QDir().mkpath(partner::DataFolder()));
    QFile file(partner::DefaultDatabasePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // An SQLite database begins with a fixed header, which these bytes lack, so the file exists
    // and can be opened but not read as a log.
    file.write(QByteArray(4096, 'x')); // no SQLite database
    file.close();
    OpenWindow();
    const std::vector<SeenMessage> seen = CtrlH();
    ASSERT_EQ(seen.size(), 1u) << "a message, not the dialog";
    EXPECT_EQ(seen[0].icon, QMessageBox::Warning);
    EXPECT_EQ(seen[0].text, "Kestrane cannot read the sent log, so the invoices sent to ACME Retail Corp. cannot be "
                            "shown.");
    // The further text has to give the path, so that the user knows which file is damaged.
    EXPECT_TRUE(seen[0].informative.contains(partner::DefaultDatabasePath())) << seen[0].informative.toStdString();
    // An unchanged size shows that the file was not replaced by a new, empty log, which would
    // destroy what might still be recovered.
    EXPECT_EQ(QFile(partner::DefaultDatabasePath()).size(), 4096) << "the damaged log is left as it was";
}

} // namespace
