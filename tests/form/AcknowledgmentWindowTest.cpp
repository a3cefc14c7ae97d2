// The partner's acknowledgments through the real window: a 997 or TA1
// opened, dropped or chosen with Ctrl+O, Ctrl+R and the start-up reading of
// the inbound folder, the overdue note, and a rejection shown at the fields
// of the invoice that was sent. The 997s are written by hand; their AK3/AK4
// positions are counted by hand from the file Generate wrote for the test.
#include "form/FieldMarker.h"
#include "form/MessageWidth.h"
#include "form/OpenAcknowledgment.h"
#include "form/Startup.h"
#include "form/frmKestrane.h"
#include "partner/AckMatch.h"
#include "partner/Folders.h"
#include "partner/PartnerProfile.h"
#include "partner/SentLog.h"
#include "tests/partner/AckFixtures.h"
#include "tests/partner/PartnerFiles.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/WindowDriving.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QUrl>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using kestrane::frmKestrane;
using kestrane::testing::DropFile;
using kestrane::testing::ModalAnswers;
using kestrane::testing::Press;
using kestrane::testing::ReadFile;
using kestrane::testing::SeenMessage;
namespace partner = kestrane::partner;
using kestrane::testing::kAccepted;
using kestrane::testing::kOtherPartner;
using kestrane::testing::kPartial;
using kestrane::testing::kTa1;
using kestrane::testing::kUnknownGroup;

const QDateTime kPress(QDate(2026, 12, 20), QTime(14, 5, 33));

class AcknowledgmentWindowTest : public kestrane::testing::PartnerFolders {
public:
    void SetUp() override
    {
        PartnerFolders::SetUp();
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/810_X12-4010.sef",
                                folder.filePath("810_X12-4010.sef")));
        kestrane::testing::WriteProfileText(QStringLiteral("acme"), kestrane::testing::kGoodProfile);
        NewWindow();
    }

    void NewWindow()
    {
        window.reset();
        window = std::make_unique<frmKestrane>(folder.path());
        window->SetGenerateClock([] { return kPress; });
        window->SetAcknowledgmentClock([this] { return now; });
        window->ChoosePartner(partner::ReadPartnerProfile(QStringLiteral("acme")));
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // A key of the window's, pressed with the window active so its shortcuts reach it.
    void PressCtrl(Qt::Key key)
    {
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(Field("txtPONumber"), key, Qt::ControlModifier);
    }

    QLineEdit* Field(const QString& name) const { return kestrane::testing::Box(window.get(), name); }

    // Generates the invoice on the window; the text of the file written.
    std::string Generate()
    {
        const std::vector<SeenMessage> seen
            = ModalAnswers().Run([&] { window->findChild<QPushButton*>("cmdGenerate")->click(); });
        EXPECT_EQ(seen.size(), 1u);
        if (!seen.empty()) {
            EXPECT_EQ(seen[0].text, "Done") << seen[0].informative.toStdString() << seen[0].details.toStdString();
        }
        auto log = partner::SentLog::OpenToRead();
        if (!log)
            return {};
        const auto sent = log->Interchanges();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return sent.empty() ? std::string() : log->SentBytes(sent.back().row).toStdString();
    }

    QString WriteFile(const QString& path, const std::string& text) const
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(text.data(), static_cast<qint64>(text.size()));
        return path;
    }
    // po-plain.x12 as ACME sends it: its ISA06 and GS02 are the profile's receiver.
    QString AcmeOrder() const
    {
        std::string text = ReadFile(QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/po-plain.x12"));
        const std::string isa = "*ZZ*BUYERISA       *";
        const std::string gs = "GS*PO*BUYERDEPT*";
        text.replace(text.find(isa), isa.size(), "*01*123456789      *");
        text.replace(text.find(gs), gs.size(), "GS*PO*ACMEAP*");
        return WriteFile(folder.filePath("acme-850.x12"), text);
    }
    QString Inbound() const { return partner::InboundFolder(partner::ReadPartnerProfile(QStringLiteral("acme"))); }

    QTemporaryDir folder;
    std::unique_ptr<frmKestrane> window;
    QDateTime now{QDate(2026, 12, 21), QTime(9, 30)};
};

// The sample invoice as typed, sent to ACME (interchange 1), from the ST:
// ST 1, BIG 2, REF*IA 3, REF*BM 4, N1*ST 5, N3 6, N4 7, N1*BT 8, N3 9, N4 10,
// N1*RE 11, N3 12, N4 13, ITD 14, DTM 15, FOB 16, then IT1 and PID for each
// line: IT1 17, PID 18, IT1 19, PID 20, IT1 21, PID 22, IT1 23, PID 24,
// IT1 25, PID 26, IT1 27, PID 28, IT1 29, PID 30, TDS 31, CAD 32, ISS 33,
// CTT 34, SE 35.
//
// ACME rejects it: REF02 (the vendor number), the bill-to's N403 (its postal
// code), IT107 of the third line (its EAN), PID05 of the sixth line (its
// description), the CAD as a whole (the first of its elements a field fed
// is CAD02, the equipment initial) and FOB01, which the program writes.
constexpr const char* kRejectTyped
    = "ISA*00*          *00*          *01*123456789      *ZZ*SUPPLIER01     *261221*0900*U*00401*000000777*0*P*>~\n"
      "GS*FA*ACMEAP*SUPPLIER01*20261221*0900*777*X*004010~\n"
      "ST*997*0001~\n"
      "AK1*IN*1~\n"
      "AK2*810*0001~\n"
      "AK3*REF*3**8~\n"
      "AK4*2*127*6*54321~\n"
      "AK3*N4*10*N1*8~\n"
      "AK4*3*116*7*76503~\n"
      "AK3*IT1*21*IT1*8~\n"
      "AK4*7*234*7*002840044444~\n"
      "AK3*PID*28*PID*8~\n"
      "AK4*5*352*1~\n"
      "AK3*CAD*32**2~\n"
      "AK3*FOB*16**8~\n"
      "AK4*1*146*7*PP~\n"
      "AK5*R*5~\n"
      "AK9*R*1*1*0~\n"
      "SE*17*0001~\n"
      "GE*1*777~\n"
      "IEA*1*000000777~\n";

// The other partner, and an invoice sent to it as its interchange 1.
void SendToOther()
{
    QByteArray other = kestrane::testing::kGoodProfile;
    other.replace("ReceiverId=123456789", "ReceiverId=987654321")
        .replace("ReceiverCode=ACMEAP", "ReceiverCode=OTHERAP")
        .replace("ACME Retail Corp.", "Other Co.");
    kestrane::testing::WriteProfileText(QStringLiteral("other"), other);
    partner::SentLog log = partner::SentLog::Open();
    partner::InvoiceFacts facts;
    facts.pressedAt = kPress;
    facts.big02 = QStringLiteral("OTHER-1");
    const partner::Reservation taken = log.Reserve(partner::ReadPartnerProfile(QStringLiteral("other")), facts);
    log.MarkWritten(taken.row, QStringLiteral("/out/other/810-%1.x12").arg(taken.isa13), "ISA~");
}

TEST_F(AcknowledgmentWindowTest, TheFirstTa1OrSetDecidesWhetherAFileIsAnAcknowledgment)
{
    const std::string order = ReadFile(QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/po-plain.x12"));
    std::string otherDelimiters = kAccepted;
    for (char& c : otherDelimiters)
        c = c == '*' ? '|' : c == '~' ? '\n' : c;
    otherDelimiters.erase(std::remove(otherDelimiters.begin(), otherDelimiters.end(), '\n'), otherDelimiters.end());
    std::string newLines;
    for (const char c : std::string(kAccepted))
        if (c != '\n')
            newLines += c == '~' ? '\n' : c;
    // Blanks between segments are layout to the X12 reader, unless a blank is a delimiter.
    std::string indented;
    for (const char c : std::string(kAccepted))
        indented += c == '\n' ? std::string("\n  \t") : std::string(1, c);
    const struct {
        const char* name;
        std::string text;
        bool acknowledgment;
    } cases[] = {
        {"a 997", kAccepted, true},
        {"a TA1", kTa1, true},
        {"a 997 ending its segments with a new line", newLines, true},
        // What the X12 reader passes over before the ISA, as an editor may save it.
        {"a 997 after a byte order mark", std::string("\xEF\xBB\xBF") + kAccepted, true},
        {"a 997 after a blank line", std::string("\r\n  \t\n") + kAccepted, true},
        {"a 997 with its segments indented", indented, true},
        {"an order after a byte order mark", "\xEF\xBB\xBF" + order, false},
        {"half a byte order mark", std::string("\xEF\xBB") + kAccepted, false},
        {"an order", order, false},
        {"no X12",
         "hello, this is no interchange at all, and it is long enough to hold an ISA header if it were "
         "one, which it is not.",
         false},
        {"an empty file", "", false},
        {"a short ISA", "ISA*00*", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = WriteFile(folder.filePath(QStringLiteral("case.x12")), c.text);
        EXPECT_EQ(kestrane::HoldsAcknowledgment(QFile::encodeName(path).toStdString()), c.acknowledgment);
    }
    EXPECT_FALSE(kestrane::HoldsAcknowledgment(QFile::encodeName(folder.filePath("none.x12")).toStdString()));
}

// Each kind of acknowledgment opened as a file (the command line, Open With)
// says what it acknowledges, its status and every code worded.
// A named pipe given as the file to open (the command line, a drop) is
// refused as the order opening refuses it, at once: the window never waits
// for a writer. Should it wait, the pipe is opened for writing after the
// deadline so the test ends and fails instead of hanging.
TEST_F(AcknowledgmentWindowTest, ANamedPipeIsRefusedWithoutWaitingForAWriter)
{
    const std::string pipe = QFile::encodeName(folder.filePath("pipe.x12")).toStdString();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool waited = false;
    std::thread unblock([&] {
        std::unique_lock lock(mutex);
        if (finished.wait_for(lock, std::chrono::seconds(10), [&] { return done; }))
            return;
        waited = true;
        // A reader blocked in open() lets a writer open without blocking; closing it ends the read.
        if (const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
            ::close(fd);
    });
    const std::vector<SeenMessage> seen
        = ModalAnswers().Run([&] { window->OpenPurchaseOrder(QFile::decodeName(pipe.c_str())); });
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    unblock.join();
    EXPECT_FALSE(waited) << "the window waited for a writer of the named pipe";
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.contains("a named pipe, not a regular file")) << seen[0].text.toStdString();
    EXPECT_EQ(Field("txtPONumber")->text(), "A99999-01") << "the invoice on the window is unchanged";
}

TEST_F(AcknowledgmentWindowTest, OpeningAnAcknowledgmentSaysWhatItAcknowledges)
{
    Field("txtRoutingCode")->setText("ABCD");
    ASSERT_FALSE(Generate().empty());
    SendToOther();
    const struct {
        const char* name;
        const char* text;
        QString headline;
        QMessageBox::Icon icon;
        QStringList detailsHold;
        int recorded; // records added
        bool offersInvoice;
    } cases[] = {
        {"accepted",
         kAccepted,
         "ACME Retail Corp.: interchange 000000001 (invoice 00001) is accepted.",
         QMessageBox::NoIcon,
         {"The transaction set was accepted."},
         2,
         false},
        {"rejected",
         kRejectTyped,
         "ACME Retail Corp.: interchange 000000001 (invoice 00001) is rejected.",
         QMessageBox::Warning,
         {"Segment REF at position 3 of the set", "Element REF02 (data element 127), sent as \"54321\"",
          "One or more segments are in error."},
         2,
         true},
        {"partially accepted",
         kPartial,
         "ACME Retail Corp.: interchange 000000001 (invoice 00001) is partially accepted.",
         QMessageBox::Warning,
         {"810 set 0002, which that interchange did not hold",
          "The functional group was partially accepted: at least one transaction set was rejected.",
          "The number of included transaction sets (GE01) does not match the actual count."},
         2,
         false},
        {"a TA1 with a note",
         kTa1,
         "ACME Retail Corp.: interchange 000000001 (invoice 00001) is rejected.",
         QMessageBox::Warning,
         {"ACME Retail Corp.'s TA1", "header and trailer were received and rejected",
          "The control structure is invalid."},
         1,
         false},
        {"matching nothing",
         kUnknownGroup,
         "Nothing was recorded from matching nothing.x12: it matches nothing "
         "Kestrane sent.",
         QMessageBox::Warning,
         {},
         0,
         false},
        {"another partner's",
         kOtherPartner,
         "Other Co.: interchange 000000001 (invoice OTHER-1) is rejected.",
         QMessageBox::Warning,
         {"Other Co.'s 997"},
         2,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = partner::SentLog::OpenToRead()->Acknowledgments().size();
        const QString path = WriteFile(folder.filePath(QString::fromLatin1(c.name) + ".x12"), c.text);
        const std::vector<SeenMessage> seen = ModalAnswers().Run([&] { window->OpenPurchaseOrder(path); });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].text.startsWith(c.headline)) << seen[0].text.toStdString();
        EXPECT_EQ(seen[0].icon, c.icon);
        for (const QString& held : c.detailsHold)
            EXPECT_TRUE(seen[0].details.contains(held)) << held.toStdString() << "\n" << seen[0].details.toStdString();
        EXPECT_EQ(seen[0].buttons.contains("Open the invoice sent"), c.offersInvoice)
            << seen[0].buttons.join(", ").toStdString();
        EXPECT_EQ(partner::SentLog::OpenToRead()->Acknowledgments().size(), before + c.recorded);
        EXPECT_EQ(Field("txtInvoiceNo")->text(), "00001") << "the invoice on the window is unchanged";
    }
    // The one that matched nothing says why in the message itself.
    const QString path = WriteFile(folder.filePath("nothing-again.x12"), kUnknownGroup);
    // (the same bytes: read before)
    const std::vector<SeenMessage> again = ModalAnswers().Run([&] { window->OpenPurchaseOrder(path); });
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].text.contains("was read before")) << again[0].text.toStdString();

    // Another partner's is named as such beside the partner chosen.
    const QString otherAgain
        = WriteFile(folder.filePath("other-2.x12"),
                    std::string(kOtherPartner).replace(std::string(kOtherPartner).find("1000*U"), 6, "1001*U"));
    const std::vector<SeenMessage> other = ModalAnswers().Run([&] { window->OpenPurchaseOrder(otherAgain); });
    ASSERT_EQ(other.size(), 1u);
    EXPECT_TRUE(other[0].informative.contains("It answers what was sent to Other Co., not to ACME Retail Corp., the "
                                              "partner chosen."))
        << other[0].informative.toStdString();
}

TEST_F(AcknowledgmentWindowTest, AMatchingNothingMessageSaysWhy)
{
    Field("txtRoutingCode")->setText("ABCD");
    ASSERT_FALSE(Generate().empty());
    const QString path = WriteFile(folder.filePath("unknown.997"), kUnknownGroup);
    const std::vector<SeenMessage> seen = ModalAnswers().Run([&] { window->OpenPurchaseOrder(path); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.contains("acknowledges group 55")) << seen[0].text.toStdString();
    EXPECT_TRUE(seen[0].text.contains("nothing was recorded")) << seen[0].text.toStdString();
    EXPECT_TRUE(partner::SentLog::OpenToRead()->Acknowledgments().empty());
}

TEST_F(AcknowledgmentWindowTest, NothingSentYetMakesNoLog)
{
    const QString path = WriteFile(folder.filePath("accepted.997"), kAccepted);
    const std::vector<SeenMessage> seen = ModalAnswers().Run([&] { window->OpenPurchaseOrder(path); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.contains("Kestrane has sent no invoice to any partner yet")) << seen[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(partner::DefaultDatabasePath()));
}

TEST_F(AcknowledgmentWindowTest, ADropAndCtrlOReadAnAcknowledgmentToo)
{
    Field("txtRoutingCode")->setText("ABCD");
    ASSERT_FALSE(Generate().empty());
    const QString accepted = WriteFile(folder.filePath("accepted.997"), kAccepted);
    std::vector<SeenMessage> seen = ModalAnswers().Run([&] { DropFile(Field("txtPONumber"), accepted); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.startsWith("ACME Retail Corp.: interchange 000000001 (invoice 00001) is accepted."))
        << seen[0].text.toStdString();

    // As an editor may save it: a byte order mark, a blank line, indented segments.
    std::string saved = "\xEF\xBB\xBF\r\n";
    for (const char c : std::string(kAccepted))
        saved += c == '\n' ? std::string("\r\n  ") : std::string(1, c);
    seen = ModalAnswers().Run([&] { window->OpenPurchaseOrder(WriteFile(folder.filePath("saved.997"), saved)); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.startsWith("ACME Retail Corp.: interchange 000000001 (invoice 00001) is accepted."))
        << seen[0].text.toStdString();

    const QString ta1 = WriteFile(folder.filePath("ta1.x12"), kTa1);
    seen = ModalAnswers().Run([&] { PressCtrl(Qt::Key_O); }, {[&](QWidget* modal) {
                                  auto* dialog = qobject_cast<QFileDialog*>(modal);
                                  ASSERT_NE(dialog, nullptr);
                                  dialog->selectFile(ta1);
                                  static_cast<QDialog*>(dialog)->accept();
                              }});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.startsWith("ACME Retail Corp.: interchange 000000001 (invoice 00001) is rejected."))
        << seen[0].text.toStdString();
    EXPECT_TRUE(seen[0].details.contains("TA1")) << seen[0].details.toStdString();
    EXPECT_EQ(Field("txtPONumber")->text(), "A99999-01") << "no order was opened";
}

TEST_F(AcknowledgmentWindowTest, CtrlRReadsTheNewFilesOfTheInboundFolder)
{
    const auto pressCtrlR = [&] { return ModalAnswers().Run([&] { PressCtrl(Qt::Key_R); }); };

    Field("txtRoutingCode")->setText("ABCD");
    ASSERT_FALSE(Generate().empty());
    std::vector<SeenMessage> seen = pressCtrlR();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "No new acknowledgments in " + Inbound());

    WriteFile(Inbound() + "/a-accepted.997", kAccepted);
    WriteFile(Inbound() + "/b-rejected.997", kRejectTyped);
    WriteFile(Inbound() + "/c-unknown.997", kUnknownGroup);
    seen = pressCtrlR();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "3 acknowledgments read from " + Inbound() + ": 1 accepted, 1 rejected, 1 not recorded.");
    EXPECT_EQ(seen[0].icon, QMessageBox::Warning);
    for (const char* held : {"a-accepted.997:", "b-rejected.997:", "c-unknown.997:", "acknowledges group 55",
                             "Element REF02 (data element 127)"})
        EXPECT_TRUE(seen[0].details.contains(held)) << held << "\n" << seen[0].details.toStdString();
    EXPECT_TRUE(seen[0].buttons.contains("Open the invoice sent"));
    EXPECT_TRUE(QFile::exists(Inbound() + "/b-rejected.997")) << "the files are left where they are";

    seen = pressCtrlR();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "No new acknowledgments in " + Inbound()) << "each file is read once";

    window->ChoosePartner(std::nullopt);
    seen = pressCtrlR();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.contains("no partner is chosen")) << seen[0].text.toStdString();
}

TEST_F(AcknowledgmentWindowTest, TheStartUpReadsTheInboundFolderAndNotesWhatIsOverdue)
{
    kestrane::testing::WriteProfileText(QStringLiteral("acme"), QByteArray(kestrane::testing::kGoodProfile)
                                                                    + "[Acknowledgments]\nExpect997=1\n");
    NewWindow();
    // Nothing sent: nothing said.
    EXPECT_TRUE(ModalAnswers().Run([&] { window->ReadInboundAtStartup(); }).empty());

    Field("txtRoutingCode")->setText("ABCD");
    ASSERT_FALSE(Generate().empty());
    Field("txtInvoiceNo")->setText("00002");
    ASSERT_FALSE(Generate().empty());

    // 23 hours on, nothing new and nothing overdue: no message at all.
    now = kPress.addSecs(23 * 3600);
    EXPECT_TRUE(ModalAnswers().Run([&] { window->ReadInboundAtStartup(); }).empty());

    // Interchange 1 accepted meanwhile; 25 hours on, 2 is overdue.
    WriteFile(Inbound() + "/accepted.997", kAccepted);
    now = kPress.addSecs(25 * 3600);
    std::vector<SeenMessage> seen = ModalAnswers().Run([&] { window->ReadInboundAtStartup(); });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "1 acknowledgment read from " + Inbound() + ": 1 accepted.");
    EXPECT_EQ(seen[1].text, "ACME Retail Corp. has not acknowledged interchange 000000002 with a 997 in the 24 hours "
                            "since it was sent.");
    EXPECT_TRUE(seen[1].details.contains("Interchange 000000002 (invoice 00002)")) << seen[1].details.toStdString();

    // Read once: the next start says only what is overdue.
    seen = ModalAnswers().Run([&] { window->ReadInboundAtStartup(); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.contains("has not acknowledged interchange 000000002")) << seen[0].text.toStdString();
}

// Started with an order (Open With) while a rejection waits in the Inbound
// folder: the order is opened first, so the invoice sent the clerk then
// chooses to open is what the window holds, as its message says.
TEST_F(AcknowledgmentWindowTest, AtStartUpTheInvoiceSentOpenedIsNotReplacedByTheOrder)
{
    Field("txtRoutingCode")->setText("ABCD");
    ASSERT_FALSE(Generate().empty());
    WriteFile(Inbound() + "/rejected.997", kRejectTyped);
    // The order is acknowledged with a 997 as it is opened.
    ASSERT_TRUE(
        QFile::copy(QCoreApplication::applicationDirPath() + "/997_X12-4010.sef", folder.filePath("997_X12-4010.sef")));
    kestrane::StartupRequest request;
    request.partner = "acme";
    request.purchaseOrder = QFile::encodeName(AcmeOrder()).toStdString();
    NewWindow();
    const std::vector<SeenMessage> seen = ModalAnswers().Run(
        [&] {
            kestrane::ShowStartupWindow(*window, request);
            QCoreApplication::processEvents();
        },
        {Press("Open the invoice sent")});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "1 acknowledgment read from " + Inbound() + ": 1 rejected.");
    EXPECT_EQ(seen.back().text,
              "Invoice 00001, as sent to ACME Retail Corp. in interchange 000000001, is on the window.");
    EXPECT_EQ(Field("txtInvoiceNo")->text(), "00001");
    EXPECT_EQ(Field("txtVendorIDNo")->text(), "54321");
    EXPECT_TRUE(kestrane::IsMarked(Field("txtVendorIDNo")));
}

// However many are overdue (a partner whose 997s never reach the Inbound
// folder), the note stays a few lines: the first few named, the count, and
// every one in the details.
TEST_F(AcknowledgmentWindowTest, TheOverdueNoteStaysShortHoweverManyAreOverdue)
{
    kestrane::testing::WriteProfileText(QStringLiteral("acme"), QByteArray(kestrane::testing::kGoodProfile)
                                                                    + "[Acknowledgments]\nExpect997=1\n");
    NewWindow();
    const partner::PartnerProfile acme = partner::ReadPartnerProfile(QStringLiteral("acme"));
    {
        partner::SentLog log = partner::SentLog::Open();
        for (int i = 1; i <= 40; ++i) {
            partner::InvoiceFacts facts;
            facts.pressedAt = kPress;
            facts.big02 = QStringLiteral("INV-%1").arg(i);
            const partner::Reservation taken = log.Reserve(acme, facts);
            log.MarkWritten(taken.row, QStringLiteral("/out/acme/810-%1.x12").arg(taken.isa13), "ISA~");
        }
    }
    now = kPress.addSecs(25 * 3600);
    const std::vector<SeenMessage> seen = ModalAnswers().Run([&] { window->ReadInboundAtStartup(); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.startsWith("ACME Retail Corp. has not acknowledged 40 interchanges with a 997"))
        << seen[0].text.toStdString();
    EXPECT_TRUE(seen[0].text.contains("000000001")) << seen[0].text.toStdString();
    EXPECT_LT(seen[0].text.size(), 300) << seen[0].text.toStdString();
    EXPECT_TRUE(seen[0].text.contains("the details list them all")) << seen[0].text.toStdString();
    EXPECT_EQ(seen[0].details.count("Interchange "), 40);
    EXPECT_TRUE(seen[0].details.contains("Interchange 000000040 (invoice INV-40)"));
}

// The marked fields and what each tooltip says, by objectName.
std::map<QString, QString> Marks(QWidget* window)
{
    std::map<QString, QString> marks;
    for (QLineEdit* box : window->findChildren<QLineEdit*>())
        if (kestrane::IsMarked(box))
            marks[box->objectName()] = kestrane::testing::ShownToolTip(box);
    return marks;
}

TEST_F(AcknowledgmentWindowTest, ARejectionIsShownAtTheFieldsOfTheInvoiceTyped)
{
    Field("txtRoutingCode")->setText("ABCD");
    ASSERT_FALSE(Generate().empty());
    // The next invoice typed meanwhile: the one sent comes back whole.
    Field("txtVendorIDNo")->setText("99999");
    Field("txtInvoiceNo")->setText("00002");
    Field("txtDescription(5)")->clear();

    const QString path = WriteFile(folder.filePath("rejected.997"), kRejectTyped);
    const std::vector<SeenMessage> seen
        = ModalAnswers().Run([&] { window->OpenPurchaseOrder(path); }, {Press("Open the invoice sent")});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].text, "Invoice 00001, as sent to ACME Retail Corp. in interchange 000000001, is on the window.");
    EXPECT_EQ(Field("txtVendorIDNo")->text(), "54321");
    EXPECT_EQ(Field("txtInvoiceNo")->text(), "00001");
    EXPECT_EQ(Field("txtDescription(5)")->text(), "GREAT BIG CHIPS LSS");

    const std::map<QString, QString> marks = Marks(window.get());
    const std::map<QString, QString> expected = {
        {"txtVendorIDNo", "The data element holds an invalid character."},
        {"txtBillToZip", "The code value is invalid."},
        {"txtEAN(2)", "The code value is invalid."},
        {"txtDescription(5)", "A mandatory data element is missing."},
        {"txtEquipInitial", "The segment was not expected where it stands."},
    };
    std::vector<QString> names;
    for (const auto& [name, tip] : marks)
        names.push_back(name);
    std::vector<QString> expectedNames;
    for (const auto& [name, tip] : expected)
        expectedNames.push_back(name);
    EXPECT_EQ(names, expectedNames);
    for (const auto& [name, tip] : marks) {
        EXPECT_TRUE(tip.contains("ACME Retail Corp. reports: " + expected.at(name)))
            << name.toStdString() << ": " << tip.toStdString();
    }
    EXPECT_EQ(window->focusWidget(), Field("txtVendorIDNo")) << "the first marked field in the focus order";
    EXPECT_TRUE(seen[1].details.contains("FOB01 \"PP\", written by the program")) << seen[1].details.toStdString();
    EXPECT_TRUE(seen[1].informative.contains("the details list the positions no field fed"))
        << seen[1].informative.toStdString();
}

// The width of the details box shows once "Show Details..." is pressed.
int DetailsWidth(QMessageBox& box)
{
    for (QAbstractButton* button : box.buttons())
        if (box.buttonRole(button) == QMessageBox::ActionRole)
            button->click();
    box.layout()->activate();
    const auto* edit = box.findChild<QTextEdit*>();
    EXPECT_NE(edit, nullptr) << box.text().toStdString();
    EXPECT_TRUE(edit != nullptr && edit->isVisible());
    return edit == nullptr ? 0 : edit->width();
}

// The partner's answer has its own box (it offers the invoice sent); its
// details are as wide as those of every other message with the same texts
// (the window's messages take the width of form/MessageWidth), not a few
// words a line.
TEST_F(AcknowledgmentWindowTest, AnAcknowledgmentsDetailsAreAsWideAsEveryMessagesDetails)
{
    Field("txtRoutingCode")->setText("ABCD");
    ASSERT_FALSE(Generate().empty());
    const QString path = WriteFile(folder.filePath("rejected.997"), kRejectTyped);
    int acknowledgment = 0, message = 0;
    ModalAnswers().Run([&] { window->OpenPurchaseOrder(path); }, {[&](QWidget* modal) {
                           auto* box = qobject_cast<QMessageBox*>(modal);
                           ASSERT_NE(box, nullptr);
                           ASSERT_FALSE(box->detailedText().isEmpty()) << box->text().toStdString();
                           // A message of the window's with the same texts.
                           QMessageBox same(box->icon(), box->windowTitle(), box->text(), QMessageBox::Ok,
                                            window.get());
                           same.setInformativeText(box->informativeText());
                           kestrane::SetMessageDetails(same, box->detailedText());
                           kestrane::FitMessageBox(same);
                           same.show();
                           message = DetailsWidth(same);
                           same.hide();
                           acknowledgment = DetailsWidth(*box);
                           box->button(QMessageBox::Ok)->click();
                       }});
    EXPECT_GT(message, 0);
    EXPECT_GE(acknowledgment, message) << "the acknowledgment's details are squeezed";
}

// A rejection dismissed with OK can still be shown at the fields: opening
// the same file again says it was read before and offers the invoice sent.
TEST_F(AcknowledgmentWindowTest, ARejectionReadBeforeStillOffersTheInvoiceSent)
{
    Field("txtRoutingCode")->setText("ABCD");
    ASSERT_FALSE(Generate().empty());
    const QString path = WriteFile(folder.filePath("rejected.997"), kRejectTyped);
    std::vector<SeenMessage> seen = ModalAnswers().Run([&] { window->OpenPurchaseOrder(path); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].buttons.contains("Open the invoice sent")) << seen[0].buttons.join(", ").toStdString();
    Field("txtVendorIDNo")->setText("99999");

    seen = ModalAnswers().Run([&] { window->OpenPurchaseOrder(path); }, {Press("Open the invoice sent")});
    ASSERT_EQ(seen.size(), 2u) << "the invoice sent was not offered again";
    EXPECT_TRUE(seen[0].text.contains("was read before")) << seen[0].text.toStdString();
    // The message names the file and when it was read; what came of it then
    // is in the details, worded as the first reading worded it.
    EXPECT_FALSE(seen[0].text.contains("The code value is invalid")) << seen[0].text.toStdString();
    EXPECT_TRUE(seen[0].details.contains("The code value is invalid")) << seen[0].details.toStdString();
    EXPECT_TRUE(seen[0].informative.contains("Open the invoice sent to see the partner's reasons at its fields."))
        << seen[0].informative.toStdString();
    EXPECT_EQ(seen[1].text, "Invoice 00001, as sent to ACME Retail Corp. in interchange 000000001, is on the window.");
    EXPECT_EQ(Field("txtVendorIDNo")->text(), "54321");
    EXPECT_TRUE(kestrane::IsMarked(Field("txtVendorIDNo")));
    EXPECT_TRUE(kestrane::IsMarked(Field("txtEAN(2)")));
    EXPECT_EQ(partner::SentLog::OpenToRead()->Acknowledgments().size(), 2u) << "recorded once";

    // An accepted file read again offers nothing.
    const QString accepted = WriteFile(folder.filePath("accepted.997"), kAccepted);
    ModalAnswers().Run([&] { window->OpenPurchaseOrder(accepted); });
    seen = ModalAnswers().Run([&] { window->OpenPurchaseOrder(accepted); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].buttons.contains("Open the invoice sent")) << seen[0].buttons.join(", ").toStdString();
}

// An invoice the partner accepted with errors was taken: its fields are
// marked for the invoices to come, and the clerk is not told to send it
// again (that would bill the buyer twice). A rejected one is to be sent again.
TEST_F(AcknowledgmentWindowTest, AnInvoiceAcceptedWithErrorsIsNotToBeSentAgain)
{
    Field("txtRoutingCode")->setText("ABCD");
    ASSERT_FALSE(Generate().empty());
    // REF02 at position 3 of the set sent (ST 1, BIG 2, REF*IA 3), as in kRejectTyped.
    const std::string withErrors
        = "ISA*00*          *00*          *01*123456789      *ZZ*SUPPLIER01     *261221*0900*U*00401*000000779*0*P*>~\n"
          "GS*FA*ACMEAP*SUPPLIER01*20261221*0900*779*X*004010~\n"
          "ST*997*0001~\n"
          "AK1*IN*1~\n"
          "AK2*810*0001~\n"
          "AK3*REF*3**8~\n"
          "AK4*2*127*6*54321~\n"
          "AK5*E~\n"
          "AK9*E*1*1*1~\n"
          "SE*8*0001~\n"
          "GE*1*779~\n"
          "IEA*1*000000779~\n";
    const struct {
        const char* name;
        std::string text;
        const char* says;
    } cases[] = {
        {"accepted with errors", withErrors,
         "The partner accepted the invoice: correct the field marked in the invoices to come. Do not send this one "
         "again, which would bill the buyer twice."},
        {"rejected", kRejectTyped, "Correct them and press Generate to send the invoice again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = WriteFile(folder.filePath(QString::fromLatin1(c.name) + ".997"), c.text);
        const std::vector<SeenMessage> seen
            = ModalAnswers().Run([&] { window->OpenPurchaseOrder(path); }, {Press("Open the invoice sent")});
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_TRUE(kestrane::IsMarked(Field("txtVendorIDNo")));
        EXPECT_TRUE(seen[1].informative.contains(c.says)) << seen[1].informative.toStdString();
    }
}

// The partner's reasons belong to the invoice it answered: a new invoice
// (Ctrl+N) and a clean press of Generate take them off the fields, and only
// the field checks' own marks stay.
TEST_F(AcknowledgmentWindowTest, ThePartnersMarksGoWithTheInvoiceTheyAnswer)
{
    Field("txtRoutingCode")->setText("ABCD");
    ASSERT_FALSE(Generate().empty());
    const QString path = WriteFile(folder.filePath("rejected.997"), kRejectTyped);
    const auto partnersMarks = [&] {
        QStringList marked;
        for (const auto& [name, tip] : Marks(window.get()))
            if (tip.contains("ACME Retail Corp. reports"))
                marked << name;
        return marked;
    };
    ModalAnswers().Run([&] { window->OpenPurchaseOrder(path); }, {Press("Open the invoice sent")});
    ASSERT_TRUE(partnersMarks().contains("txtVendorIDNo")) << partnersMarks().join(", ").toStdString();

    PressCtrl(Qt::Key_N);
    EXPECT_EQ(Field("txtVendorIDNo")->text(), "");
    EXPECT_TRUE(partnersMarks().isEmpty()) << "after Ctrl+N: " << partnersMarks().join(", ").toStdString();

    // Brought back (read before), corrected and sent again.
    ModalAnswers().Run([&] { window->OpenPurchaseOrder(path); }, {Press("Open the invoice sent")});
    ASSERT_TRUE(partnersMarks().contains("txtVendorIDNo")) << partnersMarks().join(", ").toStdString();
    Field("txtVendorIDNo")->setText("54322");
    const std::vector<SeenMessage> seen
        = ModalAnswers().Run([&] { window->findChild<QPushButton*>("cmdGenerate")->click(); }, {Press("Send again")});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].text, "Done") << seen[1].informative.toStdString();
    EXPECT_TRUE(partnersMarks().isEmpty()) << "after Done: " << partnersMarks().join(", ").toStdString();
}

// Opened with no partner chosen, the invoice sent comes back for the partner
// it went to: what only a partner is sent (REF*IA) is marked too.
TEST_F(AcknowledgmentWindowTest, TheInvoiceSentComesBackForItsPartner)
{
    Field("txtRoutingCode")->setText("ABCD");
    ASSERT_FALSE(Generate().empty());
    window->ChoosePartner(std::nullopt);

    const QString path = WriteFile(folder.filePath("rejected.997"), kRejectTyped);
    const std::vector<SeenMessage> seen
        = ModalAnswers().Run([&] { window->OpenPurchaseOrder(path); }, {Press("Open the invoice sent")});
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_TRUE(window->Partner().has_value());
    EXPECT_EQ(window->Partner()->id, "acme");
    EXPECT_TRUE(seen[1].informative.contains("The window now invoices ACME Retail Corp., to whom it was sent"))
        << seen[1].informative.toStdString();
    EXPECT_TRUE(kestrane::IsMarked(Field("txtVendorIDNo")));
    EXPECT_TRUE(kestrane::IsMarked(Field("txtEquipInitial")));
}

TEST_F(AcknowledgmentWindowTest, ARejectionIsShownAtTheFieldsAfterAFlip)
{
    ModalAnswers().Run([&] { window->OpenPurchaseOrder(AcmeOrder()); });
    Field("txtInvoiceNo")->setText("INV-7");
    Field("txtShippedDate")->setText("12/15/1997");
    ASSERT_FALSE(Generate().empty());
    // The invoice sent for the order, from the ST: ST 1, BIG 2, REF*IA 3,
    // N1*ST 4, N3 5, N4 6, N1*BT 7, N3 8, N4 9, N1*RE 10, N3 11, N4 12, ITD 13,
    // DTM 14, FOB 15, IT1 16, PID 17, IT1 18, PID 19, IT1 20, PID 21, TDS 22,
    // CTT 23, SE 24. ACME rejects the bill-to's N103 (the order's qualifier
    // "1", which goes with the DUNS box), IT101 of the second line (the
    // order's PO101 "2", which goes with its catalog number), IT107 of the
    // third line and CTT01, which the program counts.
    const std::string rejected
        = "ISA*00*          *00*          *01*123456789      *ZZ*SUPPLIER01     *261221*0900*U*00401*000000790*0*P*>~\n"
          "GS*FA*ACMEAP*SUPPLIER01*20261221*0900*790*X*004010~\n"
          "ST*997*0001~\n"
          "AK1*IN*1~\n"
          "AK2*810*0001~\n"
          "AK3*N1*7*N1*8~\n"
          "AK4*3*66*7*1~\n"
          "AK3*IT1*18*IT1*8~\n"
          "AK4*1*350*6*2~\n"
          "AK3*IT1*20*IT1*8~\n"
          "AK4*7*234*7*002840044444~\n"
          "AK3*CTT*23**8~\n"
          "AK4*1*354*6*3~\n"
          "AK5*E~\n"
          "AK9*E*1*1*1~\n"
          "SE*14*0001~\n"
          "GE*1*790~\n"
          "IEA*1*000000790~\n";
    // Another invoice typed meanwhile, by hand: no order behind it.
    PressCtrl(Qt::Key_N);
    ASSERT_TRUE(Field("txtCatalogNo(1)")->text().isEmpty());

    const QString path = WriteFile(folder.filePath("errors.997"), rejected);
    const std::vector<SeenMessage> seen
        = ModalAnswers().Run([&] { window->OpenPurchaseOrder(path); }, {Press("Open the invoice sent")});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].text.contains("is accepted with errors")) << seen[0].text.toStdString();
    EXPECT_EQ(seen[1].text, "Invoice INV-7, as sent to ACME Retail Corp. in interchange 000000001, is on the window.");
    EXPECT_EQ(seen[1].icon, QMessageBox::NoIcon);
    EXPECT_EQ(Field("txtPONumber")->text(), "4500012345");

    std::vector<QString> names;
    for (const auto& [name, tip] : Marks(window.get()))
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<QString>{"txtBillToDUNS", "txtCatalogNo(1)", "txtEAN(2)"}));
    EXPECT_EQ(window->focusWidget(), Field("txtBillToDUNS"));
    EXPECT_TRUE(seen[1].details.contains("CTT01 \"3\", written by the program")) << seen[1].details.toStdString();

    // The origins came back with the texts: Generate sends the order's
    // qualifier and line number again.
    Field("txtInvoiceNo")->setText("INV-8");
    const std::string again = Generate();
    EXPECT_NE(again.find("N1*BT*BUYSNACKS*1*122333444~"), std::string::npos) << again;
    EXPECT_NE(again.find("IT1*2*13*CA*12.5**EN*5012345678900~"), std::string::npos) << again;
}

} // namespace
