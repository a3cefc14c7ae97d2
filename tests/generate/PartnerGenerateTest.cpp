// Generate with a trading partner, through the real window: the partner's
// envelope, the control numbers from the sent log, the file in the outbound
// folder, the check that blocks on errors and the duplicate question.
#include "form/FieldMarker.h"
#include "form/frmKestrane.h"
#include "generate/OutboundFile.h"
#include "generate/OutputPlace.h"
#include "partner/Folders.h"
#include "partner/PartnerProfile.h"
#include "partner/SentLog.h"
#include "tests/partner/PartnerFiles.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/PeerReaders.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/WindowDriving.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using kestrane::frmKestrane;
using kestrane::testing::ModalAnswers;
using kestrane::testing::Press;
using kestrane::testing::ReadFile;
using kestrane::testing::SeenMessage;
namespace partner = kestrane::partner;

// The one moment that stands for every press of a window built by Choose. It comes out in several
// shapes: 261220 and 1405 in the ISA, 20261220 and 1405 in the GS, 12/20/2026 in the question
// about a number sent before. The 33 seconds appear in none of these, but the log's pressedAt
// keeps them.
const QDateTime kPress(QDate(2026, 12, 20), QTime(14, 5, 33));

// Gives the good profile's text with one passage changed, or unchanged when called without
// arguments. A passage that does not occur changes nothing and reports nothing, so a case built on
// this has to check a result that only the changed profile can give.
QString ProfileText(const QString& replace = {}, const QString& with = {})
{
    QString text = QString::fromLatin1(kestrane::testing::kGoodProfile);
    if (!replace.isEmpty())
        text.replace(replace, with);
    return text;
}

// The segments of an X12 file with "~" and the line ends it holds after each.
std::vector<std::string> Segments(const std::string& text)
{
    std::vector<std::string> segments;
    std::string::size_type start = 0;
    // Each round ends at a "~" and the next starts just after it, so text behind the last "~" is
    // dropped. "A~\r\nB~\r\n" gives "A" and "B", and the final line end makes no empty third
    // segment. That lets the tests count segments from the back.
    for (std::string::size_type end; (end = text.find('~', start)) != std::string::npos; start = end + 1) {
        // The bound at end keeps the skip inside the current segment: when nothing but line ends
        // stands before a "~", the result is an empty segment, and start does not run past the
        // terminator.
        while (start < end && (text[start] == '\r' || text[start] == '\n'))
            ++start;
        segments.push_back(text.substr(start, end - start));
    }
    return segments;
}

// Drives a real window against a partner "acme" whose profile lies on disk. A test sets fields,
// presses Generate through PressGenerate, then compares the dialogs seen with what Outbound,
// OutboundFiles and Sent read back from the folders and the log. Those three ask the disk and not
// the window, so they also hold across a window that was replaced by Choose. The log and its
// numbers carry on from one window to the next within a test.
class PartnerGenerateTest : public kestrane::testing::PartnerFolders {
public:
    void SetUp() override
    {
        // The base comes first because Choose, at the end, already writes the profile and reads it
        // back through the partner folders.
        PartnerFolders::SetUp();
        partner::SetLogStepHook(nullptr);
        ASSERT_TRUE(folder.isValid());
        // The window is given folder as its folder, not the directory the test program lies in, so
        // both guidelines are copied over before Choose builds the first window.
        for (const char* guideline : {"810_X12-4010.sef", "997_X12-4010.sef"})
            ASSERT_TRUE(
                QFile::copy(QCoreApplication::applicationDirPath() + "/" + guideline, folder.filePath(guideline)));
        Choose(ProfileText());
    }
    // The hook is set through a free function and outlives the window. The hooks in these tests
    // throw, and an ASSERT that fails between setting and clearing one leaves the test early;
    // clearing it here as well keeps the next test's presses from being stopped.
    void TearDown() override { partner::SetLogStepHook(nullptr); }

    // A new window choosing the profile of text as partner "acme", after the
    // guideline of the command line when one is given, as at start-up.
    void Choose(const QString& text, const QString& commandLineGuideline = {})
    {
        // Destroys the old window before the profile changes and before the next window is built.
        // Assigning the new one alone would construct it while the old one still lived.
        window.reset();
        kestrane::testing::WriteProfileText(QStringLiteral("acme"), text.toUtf8());
        window = std::make_unique<frmKestrane>(folder.path());
        // Has to come before the first press, since the expected envelopes and questions hold the
        // fixed time.
        window->SetGenerateClock([] { return kPress; });
        if (!commandLineGuideline.isEmpty()) {
            // A failed ASSERT returns from Choose alone, not from the test that called it; the
            // test then goes on with a window that has no partner and is not shown, so look at the
            // first failure reported.
            ASSERT_TRUE(window->UsePartnerGuideline(commandLineGuideline));
        }
        // The profile is read back from the file just written instead of being built from text, so
        // a partner reaches the window by way of the profile reader.
        window->ChoosePartner(partner::ReadPartnerProfile(QStringLiteral("acme")));
        // The sample's routing code, "IDCODE", is no carrier code: a partner
        // is sent it as CAD04, which takes at most four characters.
        Field("txtRoutingCode")->setText("ABCD");
        Show();
    }
    // Shown and active, so that the window's keys reach it.
    void Show()
    {
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // po-plain.x12 as the partner of id (its ISA06 and GS02) would send it.
    QString OrderFrom(const std::string& isa0506, const std::string& gs02) const
    {
        // Starts from one sample order and swaps two passages, the sender in the ISA and the whole
        // start of the GS. If the sample no longer held either passage, find would give npos and
        // replace would throw std::out_of_range, so a changed sample shows up at once.
        std::string text = ReadFile(QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/po-plain.x12"));
        const std::string isa = "*ZZ*BUYERISA       *";
        const std::string gs = "GS*PO*BUYERDEPT*";
        // The ISA is fixed-width, so the replacement must be as long as what it replaces: "*ZZ*"
        // with 4 characters, the id padded to 15, and "*", 20 in all. A shorter one would shift
        // the elements behind it.
        EXPECT_EQ(isa0506.size(), isa.size());
        text.replace(text.find(isa), isa.size(), isa0506);
        text.replace(text.find(gs), gs.size(), "GS*PO*" + gs02 + "*");
        // The name comes from the GS02, so orders of different senders lie side by side in one
        // test, while a second order of the same sender overwrites the first.
        const QString path = folder.filePath(QString::fromStdString(gs02) + "-850.x12");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        return path;
    }
    // Carries the ids that the good profile gives for its receiver, 01 with 123456789 and ACMEAP,
    // so it counts as the chosen partner's own order and opens without a question.
    QString AcmeOrder() const { return OrderFrom("*01*123456789      *", "ACMEAP"); }

    QLineEdit* Field(const QString& name) const { return kestrane::testing::Box(window.get(), name); }
    QPushButton* GenerateButton() const { return window->findChild<QPushButton*>("cmdGenerate"); }

    // Clicks the button while ModalAnswers deals with the dialogs, and returns what they said in
    // the order they came. There may be fewer answers than dialogs: "Send again" is given for the
    // question, and the "Done" after it needs none. A disabled button ignores click(), which
    // leaves the result empty, so tests check its size before they index it.
    std::vector<SeenMessage> PressGenerate(std::deque<ModalAnswers::Answer> answers = {})
    {
        return ModalAnswers().Run([&] { GenerateButton()->click(); }, std::move(answers));
    }

    // Reads the profile from disk at each call, so acme's profile file has to exist. The test that
    // deletes it asks the window's own Partner() for the folder instead.
    static QString Outbound() { return partner::OutboundFolder(partner::ReadPartnerProfile(QStringLiteral("acme"))); }
    // Hidden files are listed too, because a write in progress uses a name that starts with a dot,
    // and one left over must make the comparison fail. Sorting by name puts the 810 files in
    // number order, as their numbers are padded to nine digits; a 997 file comes after them.
    static QStringList OutboundFiles()
    {
        return QDir(Outbound()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // A log that is not there yet gives an empty list, the same as one without interchanges, so a
    // size of 0 means that nothing was recorded in either case.
    static std::vector<partner::SentInterchange> Sent()
    {
        auto log = partner::SentLog::OpenToRead();
        return log ? log->Interchanges() : std::vector<partner::SentInterchange>{};
    }

    // Declared before window and so destroyed after it: the window is gone before the directory it
    // was given is removed.
    QTemporaryDir folder;
    std::unique_ptr<frmKestrane> window;
};

// Follows one press through its three results, the message, the file and the row in the log, and
// checks that they agree on path, number and bytes. The other tests lean on this and look at just
// the part that differs.
TEST_F(PartnerGenerateTest, ThePartnersFileCarriesItsEnvelopeAndOneSet)
{
    const std::vector<SeenMessage> seen = PressGenerate();

    ASSERT_EQ(seen.size(), 1u);
    const QString path = QDir(Outbound()).filePath("810-000000001.x12");
    EXPECT_EQ(seen[0].text, "Done") << seen[0].details.toStdString();
    EXPECT_EQ(seen[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen[0].informative,
              "The invoice file was written to " + path + " (interchange 000000001 for ACME Retail Corp., test).");
    EXPECT_EQ(OutboundFiles(), QStringList{"810-000000001.x12"}) << "no temporary file is left";
    EXPECT_FALSE(QFile::exists(folder.filePath("810OUTPUT.x12"))) << "a partner's invoice goes to its outbound folder";

    const std::string text = ReadFile(path);
    const std::vector<std::string> segments = Segments(text);
    ASSERT_GE(segments.size(), 4u);
    // Written out whole to pin the padding: SUPPLIER01 and 123456789 are filled with blanks to 15
    // characters, the control number with zeros to nine digits.
    EXPECT_EQ(segments[0], "ISA*00*          *00*          *ZZ*SUPPLIER01     *01*123456789      *261220*1405*U*"
                           "00401*000000001*0*T*>");
    EXPECT_EQ(segments[1], "GS*IN*SUPPLIER01*ACMEAP*20261220*1405*1*X*004010");
    EXPECT_EQ(segments[2], "ST*810*0001");
    EXPECT_EQ(kestrane::testing::Count(text, "ST*810*"), 1u) << "one invoice, one set";
    // Counted from the back, since the number of segments between ST and SE depends on the
    // invoice: IEA is last, GE the one before, SE the third from the end.
    EXPECT_EQ(segments[segments.size() - 3].substr(0, 3), "SE*");
    // The last five characters are the separator and the set's control number, which must be the
    // one in ST*810*0001. The segment count in front of it is not compared here.
    EXPECT_EQ(segments[segments.size() - 3].substr(segments[segments.size() - 3].size() - 5), "*0001");
    EXPECT_EQ(segments[segments.size() - 2], "GE*1*1");
    EXPECT_EQ(segments.back(), "IEA*1*000000001");
    // With its fixed widths the ISA takes 105 characters, so the first "~" has offset 105 and the
    // line end starts at 106. An element with the wrong width would move it.
    EXPECT_EQ(text.find("~\r\n"), 105u) << "each segment ends as the profile says (crlf)";

    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].written);
    EXPECT_EQ(sent[0].filePath, path);
    EXPECT_EQ(sent[0].isa13, "000000001");
    EXPECT_EQ(sent[0].big02, Field("txtInvoiceNo")->text());
    EXPECT_EQ(sent[0].pressedAt, kPress);
    // The log holds the bytes that were sent, not just the numbers, and they are compared with the
    // file on disk byte for byte, line ends included.
    EXPECT_EQ(partner::SentLog::OpenToRead()->SentBytes(sent[0].row).toStdString(), text);
}

// The profile's values each reach their element, padded where the envelope is fixed-width.
TEST_F(PartnerGenerateTest, EachProfileValueReachesTheEnvelope)
{
    // One change to the good profile and the first two segments it must lead to. afterTerminator
    // is what directly follows the ISA's "~"; its length decides how much of the file is compared.
    struct Case {
        const char* replace;
        const char* with;
        const char* isa;
        const char* gs;
        const char* afterTerminator;
    };
    // Each row departs from the default envelope in one place. ACME-RETAIL-NO1 has exactly 15
    // characters and so gets no padding. A first number of 4200 becomes 000004200 in the ISA but
    // plain 4200 in the GS. With LineEnd=none nothing stands between the segments, so the next
    // character is the "G" of GS.
    const Case cases[] = {
        {"Usage=T ", "Usage=P ",
         "ISA*00*          *00*          *ZZ*SUPPLIER01     *01*123456789      *261220*1405*U*00401*000000001*0*P*>",
         "GS*IN*SUPPLIER01*ACMEAP*20261220*1405*1*X*004010", "\r\n"},
        {"AcknowledgmentRequested=0", "AcknowledgmentRequested=1",
         "ISA*00*          *00*          *ZZ*SUPPLIER01     *01*123456789      *261220*1405*U*00401*000000001*1*T*>",
         "GS*IN*SUPPLIER01*ACMEAP*20261220*1405*1*X*004010", "\r\n"},
        {"Version=004010 ", "Version=004010VICS ",
         "ISA*00*          *00*          *ZZ*SUPPLIER01     *01*123456789      *261220*1405*U*00401*000000001*0*T*>",
         "GS*IN*SUPPLIER01*ACMEAP*20261220*1405*1*X*004010VICS", "\r\n"},
        {"ReceiverId=123456789 ", "ReceiverId=ACME-RETAIL-NO1 ",
         "ISA*00*          *00*          *ZZ*SUPPLIER01     *01*ACME-RETAIL-NO1*261220*1405*U*00401*000000001*0*T*>",
         "GS*IN*SUPPLIER01*ACMEAP*20261220*1405*1*X*004010", "\r\n"},
        {"FirstControlNumber=1", "FirstControlNumber=4200",
         "ISA*00*          *00*          *ZZ*SUPPLIER01     *01*123456789      *261220*1405*U*00401*000004200*0*T*>",
         "GS*IN*SUPPLIER01*ACMEAP*20261220*1405*4200*X*004010", "\r\n"},
        {"LineEnd=crlf", "LineEnd=lf",
         "ISA*00*          *00*          *ZZ*SUPPLIER01     *01*123456789      *261220*1405*U*00401*000000001*0*T*>",
         "GS*IN*SUPPLIER01*ACMEAP*20261220*1405*1*X*004010", "\n"},
        {"LineEnd=crlf", "LineEnd=none",
         "ISA*00*          *00*          *ZZ*SUPPLIER01     *01*123456789      *261220*1405*U*00401*000000001*0*T*>",
         "GS*IN*SUPPLIER01*ACMEAP*20261220*1405*1*X*004010", "G"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.with);
        // Starts every case on fresh partner folders. Without this the log of the case before
        // would still be there, the number would go on counting, and the single file expected
        // below would be one of several.
        PartnerFolders::SetUp();
        Choose(ProfileText(c.replace, c.with));
        const std::vector<SeenMessage> seen = PressGenerate();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, "Done") << seen[0].informative.toStdString();
        const QStringList files = OutboundFiles();
        ASSERT_EQ(files.size(), 1);
        const std::string text = ReadFile(QDir(Outbound()).filePath(files[0]));
        const std::vector<std::string> segments = Segments(text);
        ASSERT_GE(segments.size(), 2u);
        EXPECT_EQ(segments[0], c.isa);
        EXPECT_EQ(segments[1], c.gs);
        // Offset 106 is the first character behind the ISA's terminator, whatever the case puts
        // there.
        EXPECT_EQ(text.substr(106, std::string(c.afterTerminator).size()), c.afterTerminator);
    }
}

TEST_F(PartnerGenerateTest, EachPressTakesTheNextNumberAcrossWindows)
{
    // The invoice number changes before each press for two reasons: a sent invoice leaves Generate
    // disabled until a field changes, and a number sent before would bring up a question in place
    // of the file.
    for (const char* invoice : {"INV-1", "INV-2"}) {
        Field("txtInvoiceNo")->setText(invoice);
        PressGenerate();
    }
    // The new window shares nothing with the old one but the folders, so number 3 can only come
    // from the log on disk.
    Choose(ProfileText()); // a later run of the program
    Field("txtInvoiceNo")->setText("INV-3");
    const std::vector<SeenMessage> seen = PressGenerate();

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].informative.contains("(interchange 000000003 for ACME Retail Corp., test)"))
        << seen[0].informative.toStdString();
    EXPECT_EQ(OutboundFiles(), (QStringList{"810-000000001.x12", "810-000000002.x12", "810-000000003.x12"}));
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].big02, "INV-3");
    EXPECT_EQ(sent[2].gs06, "3");
    // The leading "\n" ties the match to the start of a segment after its line end. The group's
    // number is the interchange's without the zeros, 3 for 000000003.
    EXPECT_NE(
        ReadFile(QDir(Outbound()).filePath("810-000000003.x12")).find("\nGS*IN*SUPPLIER01*ACMEAP*20261220*1405*3*"),
        std::string::npos);
}

// Both faults are found before a number is reserved, and that order is what the test protects:
// were the number taken first, the corrected invoice would go out as 000000002.
TEST_F(PartnerGenerateTest, ErrorsWriteNothingAndUseNoNumber)
{
    Field("txtQtyShipped(2)")->setText(" ");
    Field("txtUnit(1)")->setText(" ");

    const std::vector<SeenMessage> seen = PressGenerate();

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "2 problems must be corrected before this invoice can be sent to ACME Retail Corp.");
    EXPECT_EQ(seen[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(seen[0].details.contains("Shipped, line 3")) << seen[0].details.toStdString();
    EXPECT_TRUE(kestrane::IsMarked(Field("txtQtyShipped(2)")));
    EXPECT_TRUE(GenerateButton()->isEnabled());
    EXPECT_EQ(OutboundFiles(), QStringList{});
    EXPECT_EQ(Sent().size(), 0u) << "no number was taken";

    Field("txtQtyShipped(2)")->setText("32");
    Field("txtUnit(1)")->setText("EA");
    // The same invoice number goes out now without a question, because the refused press left no
    // row that could match it.
    const std::vector<SeenMessage> corrected = PressGenerate();
    ASSERT_EQ(corrected.size(), 1u);
    EXPECT_EQ(corrected[0].text, "Done");
    EXPECT_EQ(OutboundFiles(), QStringList{"810-000000001.x12"}) << "the refused press used no number";
}

TEST_F(PartnerGenerateTest, AnExistingFileIsNeverReplaced)
{
    Field("txtInvoiceNo")->setText("INV-1");
    PressGenerate();
    // Someone put the next number's file there by hand.
    const QString taken = QDir(Outbound()).filePath("810-000000002.x12");
    {
        // The inner block closes the file, so its content is on disk before the press that must
        // leave it alone.
        QFile file(taken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not ours");
    }
    Field("txtInvoiceNo")->setText("INV-2");
    // This press is given number 2 and finds that name taken. The number is spent although nothing
    // was written, which is why the next press below carries 000000003 and not 000000002.
    const std::vector<SeenMessage> seen = PressGenerate();

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.startsWith(taken + " already exists, and Kestrane never replaces a file"))
        << seen[0].text.toStdString();
    EXPECT_EQ(ReadFile(taken), "not ours");
    EXPECT_EQ(OutboundFiles(), (QStringList{"810-000000001.x12", "810-000000002.x12"})) << "no temporary file left";

    // The clerk moves it away, as the message says; the press that was
    // refused sent nothing, so INV-2 is not asked about.
    ASSERT_TRUE(QFile::rename(taken, folder.filePath("not-ours.x12")));
    const std::vector<SeenMessage> again = PressGenerate();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].informative.contains("interchange 000000003")) << again[0].text.toStdString();
}

// Two invoices with consecutive numbers, as a clerk sends them: the program's
// own check passes each, and the independent readers in ../shared read them
// as written (skipped where they are not installed).
TEST_F(PartnerGenerateTest, TwoInvoicesPassTheCheckAndTheIndependentReaders)
{
    // Two different invoice numbers, so that the second press goes straight to its file with no
    // question in between.
    for (const char* invoice : {"INV-1", "INV-2"}) {
        Field("txtInvoiceNo")->setText(invoice);
        PressGenerate();
    }
    const QStringList files = OutboundFiles();
    ASSERT_EQ(files, (QStringList{"810-000000001.x12", "810-000000002.x12"}));
    const kestrane::testing::PeerReaders peers;
    for (const QString& name : files) {
        const QString path = QDir(Outbound()).filePath(name);
        SCOPED_TRACE(path.toStdString());
        // The checking program runs on the finished file as a separate process would see it, after
        // the window has let go of it.
        peers.Run(QStringLiteral(KESTRANE_CHECK), {path});
        peers.Read(path);
    }
    // Stands after the loop on purpose: both files have been through the program's own check by
    // then, and a machine without the other readers skips only what it cannot do.
    if (const QString missing = peers.Missing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
}

TEST(OutboundFileTest, WritesANewFileAndRefusesAnExistingOne)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The directory "out" does not exist yet, so the first write also shows that the writer makes
    // the folder it needs.
    const QString path = folder.filePath("out/810-000000007.x12");
    kestrane::WriteNewOutboundFile(path, "first");
    EXPECT_EQ(ReadFile(path), "first");
    // Refusing means throwing, and exists() tells this reason from other write errors. Without the
    // ADD_FAILURE a writer that returned normally would go unnoticed here.
    try {
        kestrane::WriteNewOutboundFile(path, "second");
        ADD_FAILURE() << "an existing file was replaced";
    } catch (const kestrane::OutboundFileError& e) {
        EXPECT_TRUE(e.exists());
    }
    EXPECT_EQ(ReadFile(path), "first");
    EXPECT_EQ(QDir(folder.filePath("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"810-000000007.x12"});

    // What a killed write left goes with the next write; a live one's (locked) stays.
    const QString abandoned = folder.filePath("out/.810-000000008.x12.part-4242");
    // Both leftovers have the form of a temporary name, a dot, the target's name and ".part-" with
    // a number. They differ only in the lock taken below, so the lock alone decides which of them
    // is removed.
    const QString live = folder.filePath("out/.810-000000009.x12.part-4343");
    for (const QString& name : {abandoned, live}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half");
    }
    // flock belongs to the open file description, so this lock also stands against a second open
    // of the file in the same process, and the test can play the other program itself. The
    // descriptor has to stay open until both checks are done, since closing it gives up the lock.
    const int held = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // The name written has nothing to do with either leftover: the clearing covers the folder, not
    // just earlier attempts at the same file.
    kestrane::WriteNewOutboundFile(folder.filePath("out/810-000000010.x12"), "third");
    EXPECT_FALSE(QFile::exists(abandoned));
    EXPECT_TRUE(QFile::exists(live));
    ::close(held);
}

// A program that stops after the number was taken, before the file is in
// place, leaves that number unused: the next press takes the one after it.
TEST_F(PartnerGenerateTest, AnInterruptionAfterTheNumberWasTakenLeavesAGap)
{
    // The exception leaves the log's step once the reservation is committed and ends the press
    // there. Generate turns it into a message, so the window and the test go on running as after
    // any refused press.
    partner::SetLogStepHook([](partner::LogStep step) {
        if (step == partner::LogStep::Committed)
            throw std::runtime_error("stopped after the number was taken");
    });
    Field("txtInvoiceNo")->setText("INV-1");
    const std::vector<SeenMessage> stopped = PressGenerate();
    // Cleared before the second press, which would otherwise be stopped at the same step.
    partner::SetLogStepHook(nullptr);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_TRUE(stopped[0].text.contains("No file was written")) << stopped[0].text.toStdString();
    EXPECT_EQ(OutboundFiles(), QStringList{});

    Field("txtInvoiceNo")->setText("INV-2");
    const std::vector<SeenMessage> next = PressGenerate();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(OutboundFiles(), QStringList{"810-000000002.x12"}) << "a gap, never a repeat";
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    // The first row stays in the log as reserved but not written. It is that row which keeps
    // 000000001 from being given out again.
    EXPECT_FALSE(sent[0].written);
    EXPECT_TRUE(sent[1].written);
}

TEST_F(PartnerGenerateTest, AnInvoiceNumberSentBeforeIsAskedAboutWithCancelTheDefault)
{
    Field("txtInvoiceNo")->setText("INV-42");
    PressGenerate();

    // A success turns the button off so the same invoice is not sent twice by a second click. The
    // next lines change a field other than the invoice number, which enables it again and leaves
    // the number one that was sent before.
    EXPECT_FALSE(GenerateButton()->isEnabled());
    Field("txtTermsDesc")->setText("Net 30, corrected");
    EXPECT_TRUE(GenerateButton()->isEnabled()) << "a changed field is an invoice to send";
    QPushButton* defaultButton = nullptr;
    // A written-out answer instead of Press, because the default button has to be looked at while
    // the box is still open. With Cancel as the default, a hasty Enter sends nothing.
    const std::vector<SeenMessage> cancelled = PressGenerate({[&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        defaultButton = box->defaultButton();
        EXPECT_EQ(defaultButton, box->button(QMessageBox::Cancel));
        box->button(QMessageBox::Cancel)->click();
    }});
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0].text, "Invoice INV-42 was already sent to ACME Retail Corp. on 12/20/2026 in interchange "
                                 "000000001. Send it again?");
    EXPECT_EQ(OutboundFiles(), QStringList{"810-000000001.x12"}) << "Cancel writes nothing";
    EXPECT_EQ(Sent().size(), 1u) << "and takes no number";

    EXPECT_TRUE(GenerateButton()->isEnabled()) << "nothing was sent";
    // Two dialogs this time, the question and then "Done". The invoice sent again gets a number of
    // its own, 000000002, and leaves the first file as it was.
    const std::vector<SeenMessage> again = PressGenerate({Press("Send again")});
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].text, "Done");
    EXPECT_EQ(OutboundFiles(), (QStringList{"810-000000001.x12", "810-000000002.x12"}));

    // Another invoice number is not asked about.
    Field("txtInvoiceNo")->setText("INV-43");
    const std::vector<SeenMessage> other = PressGenerate();
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].text, "Done");
}

TEST_F(PartnerGenerateTest, WithoutAPartnerTheFileIsTheSampleOneByteForByte)
{
    // A partner's press first, so the sent log and the profile's copy exist.
    PressGenerate();
    // A new window brings the sample's texts back, and dropping the partner then puts Generate on
    // its other path: the sample envelope and the fixed name 810OUTPUT.x12 in the window's own
    // folder.
    Choose(ProfileText());
    window->ChoosePartner(std::nullopt);

    const std::vector<SeenMessage> seen = PressGenerate();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Done");
    EXPECT_EQ(ReadFile(folder.filePath("810OUTPUT.x12")), ReadFile(KESTRANE_SOURCE_DIR "/tests/data/default-810.x12"));
    EXPECT_EQ(OutboundFiles(), QStringList{"810-000000001.x12"});
    EXPECT_EQ(Sent().size(), 1u) << "the sample envelope is not logged";
}

// Tells the boxes the window fills with sums from those a clerk fills. A new invoice need not
// leave the sums empty, so the test below does not hold them to that.
bool IsComputed(const QString& name)
{
    return name == "txtTotal" || name == "txtTotalShipped" || name.startsWith("txtExtPrice(");
}

TEST_F(PartnerGenerateTest, CtrlNStartsANewInvoiceKeepingTheRemitTo)
{
    ModalAnswers().Run([&] { window->OpenPurchaseOrder(AcmeOrder()); });
    ASSERT_FALSE(Field("txtCatalogNo(0)")->text().isEmpty()) << "the order was opened";
    Field("txtInvoiceNo")->setText("INV-7");
    Field("txtBOLNo")->setText("BOL-1");
    Field("txtShippedDate")->setText("12/20/2026");
    Field("txtRemitToName")->setText("OUR OWN CO");
    const std::vector<SeenMessage> sent = PressGenerate();
    ASSERT_FALSE(sent.empty());
    ASSERT_EQ(sent.back().text, "Done") << sent.back().text.toStdString() << sent.back().details.toStdString();
    ASSERT_FALSE(GenerateButton()->isEnabled());
    // Taken after the press, so the remit-to is compared with what was really sent, including the
    // name typed over above.
    const std::map<QString, QString> before = kestrane::testing::AllTexts(window.get());

    // The dialogs of the press had the activation last. The key is sent to the focus widget, so
    // the window must be active again and have one before Ctrl+N can arrive.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_NE(window->focusWidget(), nullptr);
    QTest::keyClick(window->focusWidget(), Qt::Key_N, Qt::ControlModifier);
    // An ASSERT, since the loop below would otherwise report each box of an untouched invoice and
    // bury the real cause.
    ASSERT_EQ(Field("txtPONumber")->text(), "") << "Ctrl+N started no new invoice";

    for (const auto& [name, text] : kestrane::testing::AllTexts(window.get())) {
        SCOPED_TRACE(name.toStdString());
        if (name.startsWith("txtRemitTo")) {
            EXPECT_EQ(text, before.at(name)) << "the supplier's own remit-to stays";
        } else if (!IsComputed(name)) {
            EXPECT_EQ(text, "") << "the last buyer's and the last invoice's texts go";
        }
    }
    EXPECT_TRUE(GenerateButton()->isEnabled());
    EXPECT_EQ(window->focusWidget(), Field("txtInvoiceNo"));

    // Typed by hand now, the invoice is the clerk's own: sent as typed.
    Field("txtInvoiceNo")->setText("INV-8");
    Field("txtCatalogNo(0)")->setText("X1");
    Field("txtDescription(0)")->setText("WIDGET");
    Field("txtQty(0)")->setText("2");
    Field("txtQtyShipped(0)")->setText("2");
    Field("txtUnit(0)")->setText("EA");
    Field("txtUnitPrice(0)")->setText("1.50");
    Field("txtShippedDate")->setText("12/20/2026");
    Field("txtPONumber")->setText("PO-8");
    const std::vector<SeenMessage> seen = PressGenerate();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().text, "Done") << seen.back().details.toStdString();
}

// At start-up with a partner, the window holds the supplier's own data from
// the last invoice sent (this partner's, else any partner's), not the sample.
TEST_F(PartnerGenerateTest, StartUpTakesTheRemitToAndTermsOfTheLastInvoiceSent)
{
    // Takes the start-up path, ChooseStartupPartner with an id, where Choose hands over a profile.
    // It sets neither the fixed clock nor the routing code, so nothing this test expects may
    // depend on a date. It also insists that starting up shows no dialog.
    const auto startUp = [&](const QString& id) {
        window.reset();
        window = std::make_unique<frmKestrane>(folder.path());
        std::vector<SeenMessage> seen = ModalAnswers().Run([&] { window->ChooseStartupPartner(id); });
        EXPECT_EQ(seen.size(), 0u);
        Show();
    };
    // Nothing sent yet: as Ctrl+N leaves the sample.
    startUp("acme");
    EXPECT_EQ(Field("txtPONumber")->text(), "");
    EXPECT_EQ(Field("txtCatalogNo(0)")->text(), "");
    // FOODSELLER is the sample's own remit-to: with an empty log there is no better source, so it
    // stays, while the terms, order and lines of the sample go.
    EXPECT_EQ(Field("txtRemitToName")->text(), "FOODSELLER");
    EXPECT_EQ(Field("txtTermsDesc")->text(), "");

    // Sent to acme: its remit-to and terms.
    startUp("acme");
    ModalAnswers().Run([&] { window->OpenPurchaseOrder(AcmeOrder()); });
    Field("txtInvoiceNo")->setText("INV-1");
    Field("txtShippedDate")->setText("12/20/2026");
    Field("txtRemitToName")->setText("OUR OWN CO");
    Field("txtRemitToCity")->setText("AUSTIN");
    Field("txtTermsDesc")->setText("2/10 NET 30");
    Field("txtNetDays")->setText("30");
    const std::vector<SeenMessage> sent = PressGenerate();
    ASSERT_FALSE(sent.empty());
    ASSERT_EQ(sent.back().text, "Done") << sent.back().details.toStdString();

    // Only the log can supply these values, as the window that sent them is gone. The remit-to and
    // terms come back, but what belongs to the one invoice, its number, order and lines, does not.
    startUp("acme");
    EXPECT_EQ(Field("txtRemitToName")->text(), "OUR OWN CO");
    EXPECT_EQ(Field("txtRemitToCity")->text(), "AUSTIN");
    EXPECT_EQ(Field("txtTermsDesc")->text(), "2/10 NET 30");
    EXPECT_EQ(Field("txtNetDays")->text(), "30");
    EXPECT_EQ(Field("txtPONumber")->text(), "") << "no order";
    EXPECT_EQ(Field("txtInvoiceNo")->text(), "");
    EXPECT_EQ(Field("txtCatalogNo(0)")->text(), "");

    // A partner with nothing sent of its own takes the supplier's data from any.
    kestrane::testing::WriteProfileText(QStringLiteral("globex"),
                                        ProfileText("ReceiverId=123456789 ", "ReceiverId=987654321 ").toUtf8());
    // No invoice has gone to globex, so the search falls back from this partner's rows to those of
    // any partner and finds the one sent to acme.
    startUp("globex");
    EXPECT_EQ(Field("txtRemitToName")->text(), "OUR OWN CO");
    EXPECT_EQ(Field("txtTermsDesc")->text(), "2/10 NET 30");
}

TEST_F(PartnerGenerateTest, AnOrderFromSomeoneElseAsksWhetherToSwitchOrGoOn)
{
    // This profile's ids are the ones the sample order itself carries, so the order made below has
    // a partner that can be offered.
    kestrane::testing::WriteProfileText(QStringLiteral("buyer"),
                                        ProfileText("Name=ACME Retail Corp.", "Name=Buysnacks Inc.")
                                            .replace("ReceiverQualifier=01", "ReceiverQualifier=ZZ")
                                            .replace("ReceiverId=123456789", "ReceiverId=BUYERISA")
                                            .replace("ReceiverCode=ACMEAP", "ReceiverCode=BUYERDEPT")
                                            .toUtf8());
    // Empties the order number first, so that afterwards an empty box means that nothing was
    // opened and 4500012345 that this very call opened the order, not an earlier one.
    const auto open = [&](const QString& path, std::deque<ModalAnswers::Answer> answers = {}) {
        Field("txtPONumber")->setText("");
        return ModalAnswers().Run([&] { window->OpenPurchaseOrder(path); }, std::move(answers));
    };

    // The chosen partner's own order opens without a question.
    EXPECT_EQ(open(AcmeOrder()).size(), 0u);
    EXPECT_EQ(Field("txtPONumber")->text(), "4500012345");

    // Another's, whose profile exists: switch, go on, or cancel.
    const QString buyers = OrderFrom("*ZZ*BUYERISA       *", "BUYERDEPT");
    std::vector<SeenMessage> seen = open(buyers, {Press("Cancel")});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "This order is from ISA06 \"BUYERISA\", GS02 \"BUYERDEPT\", not from ACME Retail Corp. "
                            "(ISA08 \"123456789\", GS03 \"ACMEAP\"), the partner chosen.\n\nSwitch to Buysnacks Inc., "
                            "which it names, for this invoice?");
    EXPECT_EQ(seen[0].buttons, (QStringList{"Switch to Buysnacks Inc.", "Go on with ACME Retail Corp.", "Cancel"}));
    EXPECT_EQ(Field("txtPONumber")->text(), "") << "Cancel opens nothing";

    // Going on opens the order but leaves the partner as chosen, and the next open therefore asks
    // again.
    seen = open(buyers, {Press("Go on with ACME Retail Corp.")});
    EXPECT_EQ(Field("txtPONumber")->text(), "4500012345");
    EXPECT_EQ(window->Partner()->id, "acme");

    // From here on the window's partner is "buyer". The question about the stranger below names
    // Buysnacks for that reason, so these steps cannot change places.
    seen = open(buyers, {Press("Switch to Buysnacks Inc.")});
    EXPECT_EQ(Field("txtPONumber")->text(), "4500012345");
    ASSERT_TRUE(window->Partner());
    EXPECT_EQ(window->Partner()->id, "buyer");
    EXPECT_EQ(window->windowTitle(), "Generate EDI X12 810 - Buysnacks Inc. (test)");

    // One no profile names: go on or cancel.
    seen = open(OrderFrom("*ZZ*STRANGER       *", "STRANGERS"), {Press("Cancel")});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.endsWith("No trading partner has these ids. Open it as an invoice for Buysnacks Inc. "
                                      "anyway?"))
        << seen[0].text.toStdString();
    // With no profile to switch to, the switch button is missing altogether and two choices
    // remain.
    EXPECT_EQ(seen[0].buttons, (QStringList{"Go on with Buysnacks Inc.", "Cancel"}));
    EXPECT_EQ(Field("txtPONumber")->text(), "");

    // Without a partner nothing is asked.
    window->ChoosePartner(std::nullopt);
    EXPECT_EQ(open(buyers).size(), 0u);
    EXPECT_EQ(Field("txtPONumber")->text(), "4500012345");
}

// What the sent log or the profile refuses is said at Generate's one boundary,
// and nothing reaches the outbound folder.
TEST_F(PartnerGenerateTest, ALogOrProfileThatCannotServeWritesNothing)
{
    {
        // Nothing has been pressed yet in this test, so the log's folder may not exist and is made
        // before a file is put in the log's place.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(partner::DefaultDatabasePath()).absolutePath()));
        QFile log(partner::DefaultDatabasePath());
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write(QByteArray(4096, 'x'));
    }
    std::vector<SeenMessage> seen = PressGenerate();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.startsWith("No invoice file was written: The sent log " + partner::DefaultDatabasePath()
                                        + " is damaged"))
        << seen[0].text.toStdString();
    EXPECT_EQ(OutboundFiles(), QStringList{});
    // The button stays on after a refusal: the invoice was not sent, and the clerk can press again
    // once the cause is gone.
    EXPECT_TRUE(GenerateButton()->isEnabled());

    // The damaged log goes first, or the second press would be refused for the same reason as the
    // first and say nothing about the profile. The window still holds the partner it chose, so the
    // missing file is noticed at the press.
    ASSERT_TRUE(QFile::remove(partner::DefaultDatabasePath()));
    ASSERT_TRUE(QFile::remove(partner::PartnerProfilePath(QStringLiteral("acme"))));
    seen = PressGenerate();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.startsWith("No invoice file was written: the profile of ACME Retail Corp. cannot be "
                                        "used."))
        << seen[0].text.toStdString();
    EXPECT_TRUE(seen[0].text.contains("The profile no longer exists")) << seen[0].text.toStdString();
    EXPECT_EQ(QDir(partner::OutboundFolder(*window->Partner())).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

// A press stopped between writing the file and recording it left the row
// reserved with its file in place: that invoice was sent, and is asked about.
TEST_F(PartnerGenerateTest, AReservedRowWhoseFileIsThereCountsAsSent)
{
    // Stops the press with its number reserved and no file, then the block below adds the file by
    // hand. Together they give the state of a stop one step later, for which the test sets no hook
    // of its own.
    partner::SetLogStepHook([](partner::LogStep step) {
        if (step == partner::LogStep::Committed)
            throw std::runtime_error("stopped after the number was taken");
    });
    Field("txtInvoiceNo")->setText("INV-42");
    PressGenerate();
    partner::SetLogStepHook(nullptr);
    {
        QFile file(QDir(Outbound()).filePath("810-000000001.x12"));
        // The stopped press may not have got as far as making the folder, and opening the file for
        // writing would not make it.
        ASSERT_TRUE(QDir().mkpath(Outbound()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("as if written before the stop");
    }
    // No field is changed in between: the failed press left the button on. The question names
    // number 1, so the row was matched although it was not marked as written.
    const std::vector<SeenMessage> seen = PressGenerate({Press("Cancel")});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Invoice INV-42 was already sent to ACME Retail Corp. on 12/20/2026 in interchange "
                            "000000001. Send it again?");
}

// What the window shows but the sample envelope never sends goes to a
// partner, each only when its field holds a value.
TEST_F(PartnerGenerateTest, APartnerIsSentTheFieldsTheSampleLeavesOut)
{
    // Segments in present must occur whole, while the parts in absent may not occur anywhere in
    // the file. A null field marks the row that empties nothing.
    struct Case {
        const char* field; // emptied; none for the sample as it stands
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // An emptied field inside a segment keeps its place: without the equipment number
    // CAD**BPL3*777777*ABCD*FREEFORM becomes CAD**BPL3**ABCD*FREEFORM. A REF whose one value is
    // emptied is left out entirely. The second row expects INV-2 because the loop numbers the
    // invoices by position, so moving rows means changing that text.
    const Case cases[] = {
        {nullptr,
         {"BIG*19971211*INV-1*19971207*A99999-01", "REF*IA*54321", "REF*BM*33333", "DTM*011*19971211",
          "CAD**BPL3*777777*ABCD*FREEFORM", "IT1**16*CA*12.34**UA*002840022222"},
         {}},
        {"txtPODate", {"BIG*19971211*INV-2**A99999-01"}, {"19971207"}},
        {"txtVendorIDNo", {"FOB*PP", "REF*BM*33333"}, {"REF*IA"}},
        {"txtBOLNo", {"REF*IA*54321"}, {"REF*BM"}},
        {"txtEquipInitial", {"CAD***777777*ABCD*FREEFORM"}, {"BPL3"}},
        {"txtEquipNo", {"CAD**BPL3**ABCD*FREEFORM"}, {"777777"}},
        {"txtRoutingCode", {"CAD**BPL3*777777**FREEFORM"}, {"ABCD"}},
    };
    int press = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field ? c.field : "the sample");
        // Brings back the sample's texts for each row, but not the folders: the log grows from row
        // to row, and the invoice number has to change so that no question is asked.
        Choose(ProfileText());
        Field("txtInvoiceNo")->setText(QStringLiteral("INV-%1").arg(++press));
        if (c.field)
            Field(c.field)->setText("");
        const std::vector<SeenMessage> seen = PressGenerate();
        ASSERT_EQ(seen.size(), 1u);
        ASSERT_EQ(seen[0].text, "Done") << seen[0].details.toStdString();
        // The last name is the file of this press, as the numbers rise and no order was opened
        // that would add a 997 behind it.
        const std::string text = ReadFile(QDir(Outbound()).filePath(OutboundFiles().last()));
        const std::vector<std::string> segments = Segments(text);
        for (const std::string& segment : c.present)
            EXPECT_NE(std::find(segments.begin(), segments.end(), segment), segments.end()) << segment << "\n" << text;
        for (const std::string& part : c.absent)
            EXPECT_EQ(text.find(part), std::string::npos) << part;
    }
    // The second REF moves up when the first is left out, and stands after BIG.
    const std::string last = ReadFile(QDir(Outbound()).filePath(OutboundFiles().last()));
    EXPECT_LT(last.find("BIG*"), last.find("REF*"));
    EXPECT_LT(last.find("ITD*"), last.find("DTM*011"));
    EXPECT_LT(last.find("DTM*011"), last.find("FOB*"));
}

// A line from an order carries the order's line number as IT101 while the
// catalogue number stands as the order gave it.
TEST_F(PartnerGenerateTest, ALineFromAnOrderCarriesItsLineNumber)
{
    ModalAnswers().Run([&] { window->OpenPurchaseOrder(AcmeOrder()); });
    Field("txtInvoiceNo")->setText("INV-1");
    Field("txtShippedDate")->setText("12/20/2026");
    Field("txtCatalogNo(1)")->setText(Field("txtCatalogNo(1)")->text() + "X"); // typed over: no longer the order's
    const std::vector<SeenMessage> seen = PressGenerate();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].text, "Done") << seen[0].details.toStdString();
    // The 997 that answered the order took number 1 of the pair.
    EXPECT_EQ(OutboundFiles(), (QStringList{"810-000000002.x12", "997-000000001.x12"}));
    const std::vector<std::string> segments = Segments(ReadFile(QDir(Outbound()).filePath("810-000000002.x12")));
    // Keeps each IT1 up to the separator after its first element. The search starts at 4, just
    // behind "IT1*": "IT1*1*16" is cut to "IT1*1*", and "IT1**16" to "IT1**", which shows an empty
    // line number.
    std::vector<std::string> it1;
    for (const std::string& segment : segments)
        if (segment.rfind("IT1*", 0) == 0)
            it1.push_back(segment.substr(0, segment.find('*', 4) + 1));
    ASSERT_GE(it1.size(), 2u);
    EXPECT_EQ(it1[0], "IT1*1*");
    EXPECT_EQ(it1[1], "IT1**");
}

TEST_F(PartnerGenerateTest, WarningsAloneDoNotStopTheFile)
{
    // The sample ships 16 here. With 15 the invoice is still complete, so the check warns and does
    // not refuse.
    Field("txtQtyShipped(0)")->setText("15"); // one case short: the total no longer matches the shipped lines

    const std::vector<SeenMessage> seen = PressGenerate();

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Done");
    EXPECT_EQ(seen[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(seen[0].informative.startsWith("The file was written, but a partner may reject it: "))
        << seen[0].informative.toStdString();
    // The message is the warning with the usual success text behind it, so the path and the number
    // are not lost when something is wrong.
    EXPECT_TRUE(seen[0].informative.endsWith("\n\nThe invoice file was written to "
                                             + QDir(Outbound()).filePath("810-000000001.x12")
                                             + " (interchange 000000001 for ACME Retail Corp., test)."))
        << seen[0].informative.toStdString();
    EXPECT_TRUE(seen[0].details.startsWith("Warning")) << seen[0].details.toStdString();
    EXPECT_EQ(OutboundFiles(), QStringList{"810-000000001.x12"});
    EXPECT_FALSE(GenerateButton()->isEnabled()) << "warnings alone are a success";
}

// The partner's guideline and one given on the command line both apply,
// live and at Generate: the profile's takes each only (the sample's lines are
// in cases), the command line's no terms description. A finding both report
// is listed once, and the same file named by both is read once.
TEST_F(PartnerGenerateTest, TheProfilesGuidelineAndTheCommandLinesBothApply)
{
    const QString eachesOnly = QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/partner-ea-810.sef");
    const QString noTerms = QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/partner-810.sef");
    // The line break in the pattern matters: it ties the match to a Guideline that is empty, and
    // puts the path on that line.
    const QString withGuideline = ProfileText("Guideline=\n", "Guideline=" + eachesOnly + "\n");
    Choose(withGuideline, noTerms);

    // Looked at before the press, so these marks come from the check that runs while the clerk
    // types.
    EXPECT_TRUE(kestrane::IsMarked(Field("txtUnit(0)"))) << "the profile's guideline checks the fields";
    EXPECT_TRUE(kestrane::IsMarked(Field("txtTermsDesc"))) << "and the command line's";
    const std::vector<SeenMessage> seen = PressGenerate();

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.endsWith("must be corrected before this invoice can be sent to ACME Retail Corp."))
        << seen[0].text.toStdString();
    const QStringList lines = seen[0].details.split('\n');
    const auto has = [&](const char* text) {
        return std::ranges::any_of(lines, [&](const QString& line) { return line.contains(text); });
    };
    EXPECT_TRUE(has("IT103 holds the code \"CA\"")) << seen[0].details.toStdString();
    EXPECT_TRUE(has("ITD12 is marked not used")) << seen[0].details.toStdString();
    // A set drops repeats, so equal sizes mean that no finding is listed twice even though two
    // guidelines were applied.
    EXPECT_EQ(lines.size(), QSet<QString>(lines.begin(), lines.end()).size()) << "no line twice";
    EXPECT_EQ(OutboundFiles(), QStringList{});

    // The same file from the profile and the command line: as the profile's alone.
    Choose(withGuideline);
    const std::vector<SeenMessage> alone = PressGenerate();
    // The refused presses take no number and write no file, so the two windows start alike, and
    // any difference in text or details would come from reading the guideline twice.
    Choose(withGuideline, eachesOnly);
    const std::vector<SeenMessage> twice = PressGenerate();
    ASSERT_EQ(alone.size(), 1u);
    ASSERT_EQ(twice.size(), 1u);
    EXPECT_EQ(twice[0].text, alone[0].text);
    EXPECT_EQ(twice[0].details, alone[0].details);
}

} // namespace

// An invoice sent loads back whole: every text as it was, and where each came
// from, so a press sends the very same set again, after asking about its
// invoice number.
TEST_F(PartnerGenerateTest, ASentInvoiceLoadsBackAsItWasSent)
{
    ModalAnswers().Run([&] { window->OpenPurchaseOrder(AcmeOrder()); });
    ASSERT_FALSE(Field("txtCatalogNo(0)")->text().isEmpty()) << "the order was opened";
    Field("txtInvoiceNo")->setText("INV-9");
    Field("txtShippedDate")->setText("12/20/2026");
    Field("txtBOLNo")->setText("BOL-9");
    Field("txtQty(0)")->setText("3");                                          // not sent, but kept
    Field("txtCatalogNo(1)")->setText(Field("txtCatalogNo(1)")->text() + "X"); // typed over: no longer the order's
    const std::vector<SeenMessage> first = PressGenerate();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(first[0].text, "Done") << first[0].details.toStdString();
    // Kept from the moment after sending, for comparison with what the log gives back once Ctrl+N
    // has emptied the window.
    const std::map<QString, QString> sentTexts = kestrane::testing::AllTexts(window.get());
    // The 997 that answered the order took number 1 of the pair.
    const std::string firstFile = ReadFile(QDir(Outbound()).filePath("810-000000002.x12"));
    ASSERT_NE(firstFile.find("IT1*1*"), std::string::npos) << "the order's line number was sent";

    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_NE(window->focusWidget(), nullptr);
    QTest::keyClick(window->focusWidget(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(Field("txtPONumber")->text(), "") << "Ctrl+N started no new invoice";

    // One row, although the 997 for the order took a number as well: this list holds the invoice
    // and not the acknowledgment.
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    window->LoadSentInvoice(sent[0]);
    EXPECT_EQ(kestrane::testing::AllTexts(window.get()), sentTexts);
    EXPECT_EQ(window->focusWidget(), Field("txtInvoiceNo"));
    EXPECT_TRUE(GenerateButton()->isEnabled());

    // Loading enables the button although no field was typed in, and the invoice number is still
    // the one sent before, so the question comes first and "Done" second.
    const std::vector<SeenMessage> again = PressGenerate({Press("Send again")});
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].text, "Invoice INV-9 was already sent to ACME Retail Corp. on 12/20/2026 in interchange "
                             "000000002. Send it again?");
    EXPECT_EQ(again[1].text, "Done") << again[1].details.toStdString();
    // The set is the one sent before, the order's qualifiers and line numbers
    // included; only the envelope's numbers are new.
    const auto setOf = [](const std::string& file) {
        // Drops ISA and GS in front and GE and IEA behind, which leaves ST to SE. The set's own
        // number is compared as well and may be, since it is 0001 in each file. Fewer than four
        // segments would put the iterators in the wrong order, hence the ASSERT below.
        const std::vector<std::string> segments = Segments(file);
        return std::vector<std::string>(segments.begin() + 2, segments.end() - 2);
    };
    const std::string secondFile = ReadFile(QDir(Outbound()).filePath("810-000000003.x12"));
    ASSERT_GE(Segments(secondFile).size(), 4u);
    EXPECT_EQ(setOf(secondFile), setOf(firstFile));
}

// The computed boxes are the window's sums of what is loaded, whatever the
// log says of them; names that fit no box are passed over.
TEST_F(PartnerGenerateTest, ALoadedInvoiceIsSummedByTheWindow)
{
    // Built by hand instead of read from a log, so it can hold sums and names that no window would
    // have stored.
    partner::SentInterchange sent;
    const auto field = [&](const char* name, const char* text, const char* origin = "") {
        sent.fields.push_back({QString::fromLatin1(name), QString::fromLatin1(text), QString::fromLatin1(origin)});
    };
    field("txtQty(0)", "2");
    field("txtUnitPrice(0)", "1.5");
    // The stored 99 and 999 contradict the lines on purpose: 2 times 1.5 is 3, and 3 is what both
    // boxes must show. The total also proves that the sample's lines, in the window since SetUp,
    // no longer count.
    field("txtExtPrice(0)", "99");
    field("txtTotal", "999");
    field("txtInvoiceNo", "INV-1");
    // An unknown name, an index past the last row, three indexes that are no row number, an index
    // without a name, and nothing at all. The value 7 would show up in a box if one of them were
    // matched loosely.
    for (const char* stranger : {"txtNoSuchBox", "txtQty(8)", "txtQty(x)", "txtQty()", "txtQty(-1)", "(0)", ""})
        field(stranger, "7");

    window->LoadSentInvoice(sent);
    EXPECT_EQ(Field("txtExtPrice(0)")->text(), "3");
    EXPECT_EQ(Field("txtTotal")->text(), "3");
    EXPECT_EQ(Field("txtInvoiceNo")->text(), "INV-1");
    // Index 7 is the last row, the nearest to the 8 asked for above. It stays empty, so an index
    // that is too high is not pulled back into the grid.
    EXPECT_EQ(Field("txtQty(7)")->text(), "") << "a row the grid does not have writes nowhere";
}

// Where a field's text came from, in the log's words and back.
TEST(OriginTextTest, ReadsBackWhatItWrites)
{
    struct Case {
        const char* qualifier;
        const char* lineNumber;
        const char* text;
    };
    // Covers no part, either part alone and both together. In the last row the line number
    // contains the same ", " that separates the parts, so the reader must not cut at every comma.
    // The zeros of 0010 must survive too, as the number is text.
    const Case cases[] = {
        {"", "", ""},
        {"9", "", "qualifier 9"},
        {"", "3", "PO101 3"},
        {"UP", "0010", "qualifier UP, PO101 0010"},
        {"1", "A, B", "qualifier 1, PO101 A, B"}, // a line number may hold ", "
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both directions are checked against the fixed text, not just against each other, since
        // rows already in a log hold that wording.
        const kestrane::FieldOrigin origin{c.qualifier, c.lineNumber};
        EXPECT_EQ(kestrane::OriginText(origin), QString::fromLatin1(c.text));
        const kestrane::FieldOrigin read = kestrane::ReadOriginText(QString::fromLatin1(c.text));
        EXPECT_EQ(read.qualifier, c.qualifier);
        EXPECT_EQ(read.lineNumber, c.lineNumber);
    }
    // Text in no known form reads as no origin instead of failing, even "qualifier" with nothing
    // behind it. A field read this way is treated as having neither a qualifier nor a line number.
    for (const char* unknown : {"typed", "PO102 3", "qualifier"}) {
        SCOPED_TRACE(unknown);
        const kestrane::FieldOrigin read = kestrane::ReadOriginText(QString::fromLatin1(unknown));
        EXPECT_TRUE(read.qualifier.empty() && read.lineNumber.empty());
    }
}
