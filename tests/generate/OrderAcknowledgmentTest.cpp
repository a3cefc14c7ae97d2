// The 997 that answers a buyer's purchase order: the syntax check that gives
// its content (positions counted by hand from each order), its bytes for a
// fixture order, the window writing it once per group for the chosen partner
// only, and the check and the independent readers reading it.
#include "generate/OrderAcknowledgment.h"
#include "edi/GroupSyntax.h"
#include "edi/Guideline.h"
#include "edi/Validator.h"
#include "form/frmKestrane.h"
#include "generate/OutputPlace.h"
#include "partner/AckCodes.h"
#include "partner/Folders.h"
#include "partner/PartnerProfile.h"
#include "partner/SentLog.h"
#include "tests/partner/PartnerFiles.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/PeerReaders.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WindowDriving.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kestrane::frmKestrane;
using kestrane::testing::ModalAnswers;
using kestrane::testing::ReadFile;
using kestrane::testing::SeenMessage;
namespace partner = kestrane::partner;

const QDateTime kReceived(QDate(2026, 12, 20), QTime(14, 5, 33));

std::shared_ptr<const edi::Guideline> AckGuideline()
{
    static const std::shared_ptr<const edi::Guideline> guideline
        = edi::ReadGuideline((QCoreApplication::applicationDirPath() + "/997_X12-4010.sef").toStdString());
    return guideline;
}

// ACME's purchase order interchange around the sets given, GE01 as counted
// unless given.
std::string Order(const std::string& sets, const std::string& ge = "GE*1*101~")
{
    return "ISA*00*          *00*          *01*123456789      *ZZ*SUPPLIER01     *261220*1405*U*00401*000000101*0*T*>~"
           "GS*PO*ACMEAP*SUPPLIER01*20261220*1405*101*X*004010~"
           + sets + ge + "IEA*1*000000101~";
}

// A set of five segments: ST is 1, BEG 2, PO1 3, CTT 4, SE 5.
std::string Set(const std::string& st02 = "0001", const std::string& po1 = "PO1*1*2*EA*3**VN*X1~",
                const std::string& se = "")
{
    return "ST*850*" + st02 + "~BEG*00*SA*PO-1**20261220~" + po1 + "CTT*1~" + (se.empty() ? "SE*5*" + st02 + "~" : se);
}

std::vector<edi::GroupSyntax> Check(const std::string& text)
{
    return edi::CheckGroupSyntax(edi::ParseX12(text, "order"), *AckGuideline());
}

// A set's AK3s and AK4s as the 997 writes them, "AK3*id*position**code" and
// "AK4*position*reference*code*copy", trailing empties dropped.
std::vector<std::string> Notes(const edi::SetSyntax& set)
{
    const auto trimmed = [](std::string s) {
        while (!s.empty() && s.back() == '*')
            s.pop_back();
        return s;
    };
    std::vector<std::string> notes;
    for (const edi::SegmentSyntaxError& segment : set.segments) {
        notes.push_back(trimmed("AK3*" + segment.id + "*" + std::to_string(segment.position) + "**" + segment.code));
        for (const edi::ElementSyntaxError& element : segment.elements)
            notes.push_back(trimmed("AK4*" + std::to_string(element.position) + "*" + element.reference + "*"
                                    + element.code + "*" + element.copy));
    }
    return notes;
}

std::string Codes(char acknowledgment, const std::vector<std::string>& errors)
{
    std::string text(1, acknowledgment);
    for (const std::string& e : errors)
        text += "*" + e;
    return text;
}

struct SyntaxCase {
    const char* name;
    std::string order;
    // Per set: AK5 as "A" or "R*4", and its AK3/AK4 notes.
    std::vector<std::pair<std::string, std::vector<std::string>>> sets;
    std::string ak9; // "A*1*1*1", AK905 codes after
};

TEST(GroupSyntaxTest, TheCheckGivesWhatThe997Carries)
{
    const SyntaxCase cases[] = {
        {"a whole valid order", Order(Set()), {{"A", {}}}, "A*1*1*1"},
        {"SE01 says 6 of 5 segments",
         Order(Set("0001", "PO1*1*2*EA*3**VN*X1~", "SE*6*0001~")),
         {{"R*4", {}}},
         "R*1*1*0"},
        {"SE02 is not ST02", Order(Set("0001", "PO1*1*2*EA*3**VN*X1~", "SE*5*0002~")), {{"R*3", {}}}, "R*1*1*0"},
        {"two sets, the second's SE01 wrong",
         Order(Set("0001") + Set("0002", "PO1*1*2*EA*3**VN*X1~", "SE*4*0002~"), "GE*2*101~"),
         {{"A", {}}, {"R*4", {}}},
         "P*2*2*1"},
        {"a segment id that is none, at position 3",
         Order(Set("0001", "PO!*1*2*EA*3**VN*X1~")),
         {{"E*5", {"AK3*PO!*3**1"}}},
         "E*1*1*1"},
        // PO1*1*2*EA*3**VN*X?1: positions 1 "1", 2 "2", 3 "EA", 4 "3", 5 "", 6 "VN", 7 the bad one.
        {"a byte outside X12 in PO107",
         Order(Set("0001", "PO1*1*2*EA*3**VN*X\xC3\x89"
                           "1~")),
         {{"E*5", {"AK3*PO1*3**8", "AK4*7**6"}}},
         "E*1*1*1"},
        // SE01 of eleven digits counts 5 segments, but 96 holds at most ten.
        {"SE01 too long",
         Order(Set("0001", "PO1*1*2*EA*3**VN*X1~", "SE*00000000005*0001~")),
         {{"E*5", {"AK3*SE*5**8", "AK4*1*96*5*00000000005"}}},
         "E*1*1*1"},
        {"SE01 no number",
         Order(Set("0001", "PO1*1*2*EA*3**VN*X1~", "SE*5A*0001~")),
         {{"R*4*5", {"AK3*SE*5**8", "AK4*1*96*6*5A"}}},
         "R*1*1*0"},
        {"ST02 too long",
         Order(Set("0123456789")),
         {{"R*7*5", {"AK3*ST*1**8", "AK4*2*329*5*0123456789", "AK3*SE*5**8", "AK4*2*329*5*0123456789"}}},
         "R*1*1*0"},
        {"GE01 says 2 of 1 set", Order(Set(), "GE*2*101~"), {{"A", {}}}, "E*2*1*1*5"},
        {"GE02 is not GS06", Order(Set(), "GE*1*102~"), {{"A", {}}}, "E*1*1*1*4"},
        // Without its ST the set's segments stand outside any set, and GE01 counts none.
        {"a set without ST", Order("BEG*00*SA*PO-1**20261220~CTT*1~SE*3*0001~"), {}, "R*1*0*0*5"},
    };
    for (const SyntaxCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<edi::GroupSyntax> groups = Check(c.order);
        ASSERT_EQ(groups.size(), 1u);
        const edi::GroupSyntax& group = groups[0];
        EXPECT_EQ(group.functionalId, "PO");
        EXPECT_EQ(group.controlNumber, "101");
        EXPECT_EQ(group.senderId, "123456789");
        EXPECT_EQ(group.groupSender, "ACMEAP");
        EXPECT_EQ(Codes(group.acknowledgment, {}) + "*" + group.included + "*" + std::to_string(group.received) + "*"
                      + std::to_string(group.accepted)
                      + (group.errors.empty() ? "" : Codes('*', group.errors).substr(1)),
                  c.ak9);
        ASSERT_EQ(group.sets.size(), c.sets.size());
        for (std::size_t i = 0; i < c.sets.size(); ++i) {
            EXPECT_EQ(group.sets[i].id, "850");
            EXPECT_EQ(Codes(group.sets[i].acknowledgment, group.sets[i].errors), c.sets[i].first) << "set " << i;
            EXPECT_EQ(Notes(group.sets[i]), c.sets[i].second) << "set " << i;
        }
    }
}

// An interchange that is not whole was refused, so nothing of it is answered.
TEST(GroupSyntaxTest, AnInterchangeThatIsNotWholeGivesNoGroup)
{
    const std::string whole = Order(Set());
    const std::pair<const char*, std::string> cases[] = {
        {"without its IEA", whole.substr(0, whole.find("IEA"))},
        {"a set without its SE", Order("ST*850*0001~BEG*00*SA*PO-1**20261220~")},
        {"without its GE", Order(Set(), "")},
        {"its last segment cut", whole.substr(0, whole.size() - 1)},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Check(text).empty());
    }
    // A whole one after a broken one is answered.
    EXPECT_EQ(Check(whole.substr(0, whole.find("IEA")) + whole).size(), 1u);
}

// The guideline's code lists of the acknowledgment elements are the lists
// partner/AckCodes words: each code is in both, but for the seven that have
// no words yet (718: 19-22, 716: 24-26).
TEST(GroupSyntaxTest, TheGuidelinesCodeListsAreTheWordedOnes)
{
    using Words = std::string (*)(std::string_view);
    const std::pair<const char*, Words> elements[] = {
        {"720", partner::SegmentErrorText},        {"723", partner::ElementErrorText},
        {"717", partner::SetAcknowledgmentText},   {"718", partner::SetErrorText},
        {"715", partner::GroupAcknowledgmentText}, {"716", partner::GroupErrorText},
    };
    const std::vector<std::string> unworded = {"718:19", "718:20", "718:21", "718:22", "716:24", "716:25", "716:26"};
    for (const auto& [element, words] : elements) {
        const edi::CodeList* list = AckGuideline()->FindCodes(element);
        ASSERT_NE(list, nullptr) << element;
        std::vector<std::string> candidates;
        for (int n = 0; n <= 40; ++n)
            candidates.push_back(std::to_string(n));
        for (char c = 'A'; c <= 'Z'; ++c)
            candidates.emplace_back(1, c);
        for (const std::string& code : candidates) {
            const bool worded = words(code).find("not in its X12 004010 list") == std::string::npos;
            const bool known = std::ranges::find(unworded, std::string(element) + ":" + code) != unworded.end();
            EXPECT_EQ(list->Contains(code), worded || known) << element << " " << code;
        }
    }
}

// The fixture's 997, written by hand from the order it answers: set 0001
// has a segment id that is none at position 3 and a byte outside X12 in
// PID05 at position 4; set 0002's SE01 says 9 of 5 segments.
TEST(OrderAcknowledgmentTest, TheFilesBytesForAFixtureOrder)
{
    kestrane::testing::WriteProfileText(QStringLiteral("acme"), kestrane::testing::kGoodProfile);
    const partner::PartnerProfile profile = partner::ReadPartnerProfile(QStringLiteral("acme"));
    const std::vector<edi::GroupSyntax> groups
        = edi::CheckGroupSyntax(edi::ReadX12(KESTRANE_SOURCE_DIR "/tests/data/po-acme-errors.x12"), *AckGuideline());
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_TRUE(kestrane::AnswersToPartner(groups[0], profile));
    const std::string written = kestrane::AcknowledgmentInterchange(groups[0], profile, AckGuideline(), kReceived, 7);
    EXPECT_EQ(written, kestrane::testing::ReadText(KESTRANE_SOURCE_DIR "/tests/data/997-po-acme-errors.x12"));
    EXPECT_TRUE(edi::ValidateText(written, *AckGuideline()).empty());
}

// The 997 is in the mode of the order it answers: a production order gets a
// production 997 from a partner still in test for invoices.
TEST(OrderAcknowledgmentTest, TheUsageIsTheOrders)
{
    kestrane::testing::WriteProfileText(QStringLiteral("acme"), kestrane::testing::kGoodProfile);
    const partner::PartnerProfile profile = partner::ReadPartnerProfile(QStringLiteral("acme"));
    std::string order = Order(Set());
    order.replace(order.find("*0*T*>~"), 7, "*0*P*>~");
    const std::vector<edi::GroupSyntax> groups = Check(order);
    ASSERT_EQ(groups.size(), 1u);
    const std::string written = kestrane::AcknowledgmentInterchange(groups[0], profile, AckGuideline(), kReceived, 3);
    EXPECT_EQ(
        written.substr(0, written.find('~')),
        "ISA*00*          *00*          *ZZ*SUPPLIER01     *01*123456789      *261220*1405*U*00401*000000003*0*P*>");
}

// A set whose control number no AK2 can carry is counted in AK9 alone.
TEST(OrderAcknowledgmentTest, ASetNoAk2CanNameIsCountedAsRejected)
{
    kestrane::testing::WriteProfileText(QStringLiteral("acme"), kestrane::testing::kGoodProfile);
    const partner::PartnerProfile profile = partner::ReadPartnerProfile(QStringLiteral("acme"));
    const std::vector<edi::GroupSyntax> groups = Check(Order(Set("0123456789") + Set("0002"), "GE*2*101~"));
    ASSERT_EQ(groups.size(), 1u);
    const std::string written = kestrane::AcknowledgmentInterchange(groups[0], profile, AckGuideline(), kReceived, 3);
    EXPECT_NE(written.find("\r\nAK1*PO*101~\r\nAK2*850*0002~\r\nAK5*A~\r\nAK9*P*2*2*1~\r\nSE*6*0001~"),
              std::string::npos)
        << written;
}

// The window with partner "acme" chosen, its guidelines beside it.
class OrderReceivedTest : public kestrane::testing::PartnerFolders {
public:
    void SetUp() override
    {
        PartnerFolders::SetUp();
        ASSERT_TRUE(folder.isValid());
        for (const char* guideline : {"810_X12-4010.sef", "997_X12-4010.sef"})
            ASSERT_TRUE(
                QFile::copy(QCoreApplication::applicationDirPath() + "/" + guideline, folder.filePath(guideline)));
        Choose(kestrane::testing::kGoodProfile);
    }

    void Choose(const QString& profile)
    {
        window.reset();
        kestrane::testing::WriteProfileText(QStringLiteral("acme"), profile.toUtf8());
        window = std::make_unique<frmKestrane>(folder.path());
        window->SetGenerateClock([] { return kReceived; });
        window->ChoosePartner(partner::ReadPartnerProfile(QStringLiteral("acme")));
    }

    // An order file like tests/data name, as the buyer of ISA05/ISA06 and GS02 sends it.
    QString OrderFrom(const char* fixture, const std::string& isa0506, const std::string& gs02) const
    {
        std::string text = ReadFile(std::string(KESTRANE_SOURCE_DIR "/tests/data/") + fixture);
        const std::string isa = "*ZZ*BUYERISA       *";
        const std::string gs = "GS*PO*BUYERDEPT*";
        text.replace(text.find(isa), isa.size(), isa0506);
        text.replace(text.find(gs), gs.size(), "GS*PO*" + gs02 + "*");
        const QString path = folder.filePath(QString::fromStdString(gs02) + "-" + fixture);
        kestrane::testing::WriteFile(QFile::encodeName(path).toStdString(), text);
        return path;
    }
    QString AcmeOrder(const char* fixture = "po-plain.x12") const
    {
        return OrderFrom(fixture, "*01*123456789      *", "ACMEAP");
    }

    std::vector<SeenMessage> Open(const QString& path, std::deque<ModalAnswers::Answer> answers = {})
    {
        window->findChild<QLineEdit*>("txtPONumber")->setText("");
        return ModalAnswers().Run([&] { window->OpenPurchaseOrder(path); }, std::move(answers));
    }
    QString PONumber() const { return window->findChild<QLineEdit*>("txtPONumber")->text(); }

    static QString Outbound() { return partner::OutboundFolder(partner::ReadPartnerProfile(QStringLiteral("acme"))); }
    static QStringList OutboundFiles()
    {
        return QDir(Outbound()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir folder;
    std::unique_ptr<frmKestrane> window;
};

// The segments of a 997 as written, without the CR LF after each.
std::vector<std::string> Segments(const std::string& text)
{
    std::vector<std::string> segments;
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = text.find('~', start)) != std::string::npos; start = end + 3)
        segments.push_back(text.substr(start, end - start));
    return segments;
}

TEST_F(OrderReceivedTest, AnOrderFromThePartnerIsAnsweredOnceFromTheInvoicesCounter)
{
    EXPECT_TRUE(Open(AcmeOrder()).empty()) << "a 997 written says nothing";
    EXPECT_EQ(PONumber(), "4500012345");
    ASSERT_EQ(OutboundFiles(), QStringList{"997-000000001.x12"});
    const QString path = QDir(Outbound()).filePath("997-000000001.x12");
    const std::vector<std::string> segments = Segments(ReadFile(QFile::encodeName(path).toStdString()));
    // po-plain.x12 is group 101 of one valid 850, 0001.
    const std::vector<std::string> expected = {
        "ISA*00*          *00*          *ZZ*SUPPLIER01     *01*123456789      *261220*1405*U*00401*000000001*0*T*>",
        "GS*FA*SUPPLIER01*ACMEAP*20261220*1405*1*X*004010",
        "ST*997*0001",
        "AK1*PO*101",
        "AK2*850*0001",
        "AK5*A",
        "AK9*A*1*1*1",
        "SE*6*0001",
        "GE*1*1",
        "IEA*1*000000001",
    };
    EXPECT_EQ(segments, expected);

    // Read again, the group is answered already.
    EXPECT_TRUE(Open(AcmeOrder()).empty());
    EXPECT_EQ(PONumber(), "4500012345");
    EXPECT_EQ(OutboundFiles(), QStringList{"997-000000001.x12"});

    const std::optional<partner::SentLog> log = partner::SentLog::OpenToRead();
    ASSERT_TRUE(log.has_value());
    const std::optional<partner::SentInterchange> answer = log->AnsweringAcknowledgment(
        {QStringLiteral("01"), QStringLiteral("123456789"), QStringLiteral("ACMEAP"), QStringLiteral("101")});
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->written);
    EXPECT_EQ(answer->filePath, path);
    EXPECT_TRUE(log->Interchanges().empty()) << "the invoices' list holds no 997";

    // The invoice takes the pair's next number.
    window->findChild<QLineEdit*>("txtInvoiceNo")->setText("INV-1");
    window->findChild<QLineEdit*>("txtShippedDate")->setText("12/20/2026");
    const std::vector<SeenMessage> done
        = ModalAnswers().Run([&] { window->findChild<QPushButton*>("cmdGenerate")->click(); });
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].text, "Done") << done[0].details.toStdString();
    EXPECT_EQ(OutboundFiles(), (QStringList{"810-000000002.x12", "997-000000001.x12"}));
}

// A program that stopped after claiming the group but before its 997 was
// placed left the buyer with nothing: the next opening answers it, and never
// with the number that program took.
TEST_F(OrderReceivedTest, AClaimLeftWithoutItsFileIsAnsweredWithANewNumber)
{
    {
        partner::SentLog log = partner::SentLog::Open();
        ASSERT_TRUE(log.ReserveAcknowledgment(partner::ReadPartnerProfile(QStringLiteral("acme")),
                                              {QStringLiteral("01"), QStringLiteral("123456789"),
                                               QStringLiteral("ACMEAP"), QStringLiteral("101")},
                                              kReceived)
                        .has_value());
    }
    EXPECT_TRUE(Open(AcmeOrder()).empty());
    ASSERT_EQ(OutboundFiles(), QStringList{"997-000000002.x12"});
    const std::vector<std::string> segments
        = Segments(ReadFile(QFile::encodeName(QDir(Outbound()).filePath("997-000000002.x12")).toStdString()));
    ASSERT_GE(segments.size(), 4u);
    EXPECT_EQ(segments[3], "AK1*PO*101");
    EXPECT_TRUE(Open(AcmeOrder()).empty());
    EXPECT_EQ(OutboundFiles(), QStringList{"997-000000002.x12"}) << "answered once";
}

TEST_F(OrderReceivedTest, WhatIsNotAnsweredWritesNone)
{
    // The profile turns it off.
    Choose(QString::fromLatin1(kestrane::testing::kGoodProfile) + "[Acknowledgments]\nSend997=0\n");
    EXPECT_TRUE(Open(AcmeOrder()).empty());
    EXPECT_EQ(PONumber(), "4500012345");
    EXPECT_TRUE(OutboundFiles().isEmpty());

    // An order from someone else, opened for ACME all the same, or not at all.
    Choose(kestrane::testing::kGoodProfile);
    const QString strangers = OrderFrom("po-plain.x12", "*ZZ*STRANGER       *", "STRANGERS");
    for (const char* button : {"Go on with ACME Retail Corp.", "Cancel"}) {
        SCOPED_TRACE(button);
        const std::vector<SeenMessage> seen
            = Open(strangers, {[button](QWidget* modal) {
                       for (QAbstractButton* b : qobject_cast<QMessageBox*>(modal)->buttons())
                           if (b->text() == button)
                               b->click();
                   }});
        EXPECT_EQ(seen.size(), 1u);
        EXPECT_TRUE(OutboundFiles().isEmpty());
    }

    // Without a partner the sample envelope answers nobody.
    window->ChoosePartner(std::nullopt);
    EXPECT_TRUE(Open(AcmeOrder()).empty());
    EXPECT_EQ(PONumber(), "4500012345");
    EXPECT_TRUE(OutboundFiles().isEmpty());
}

// An order of another partner that has a profile: Cancel or going on for
// ACME answers nobody; switching to the partner it names answers it.
TEST_F(OrderReceivedTest, ASwitchToThePartnerTheOrderNamesAnswersIt)
{
    kestrane::testing::WriteProfileText(QStringLiteral("buyer"),
                                        QString::fromLatin1(kestrane::testing::kGoodProfile)
                                            .replace("Name=ACME Retail Corp.", "Name=Buysnacks Inc.")
                                            .replace("ReceiverQualifier=01", "ReceiverQualifier=ZZ")
                                            .replace("ReceiverId=123456789", "ReceiverId=BUYERISA")
                                            .replace("ReceiverCode=ACMEAP", "ReceiverCode=BUYERDEPT")
                                            .toUtf8());
    const QString buyers = OrderFrom("po-plain.x12", "*ZZ*BUYERISA       *", "BUYERDEPT");
    const QString buyersOutbound = partner::OutboundFolder(partner::ReadPartnerProfile(QStringLiteral("buyer")));
    const auto press = [](const QString& button) {
        return [button](QWidget* modal) {
            for (QAbstractButton* b : qobject_cast<QMessageBox*>(modal)->buttons())
                if (b->text() == button)
                    b->click();
        };
    };
    for (const char* button : {"Cancel", "Go on with ACME Retail Corp."}) {
        SCOPED_TRACE(button);
        EXPECT_EQ(Open(buyers, {press(button)}).size(), 1u);
        EXPECT_TRUE(OutboundFiles().isEmpty());
        EXPECT_FALSE(QDir(buyersOutbound).exists());
    }
    EXPECT_EQ(Open(buyers, {press("Switch to Buysnacks Inc.")}).size(), 1u);
    EXPECT_EQ(PONumber(), "4500012345");
    EXPECT_EQ(QDir(buyersOutbound).entryList(QDir::Files), QStringList{"997-000000001.x12"});
    EXPECT_TRUE(OutboundFiles().isEmpty());
}

// The orders were received whichever the clerk picks, Cancel too.
TEST_F(OrderReceivedTest, ACancelInThePickerStillAnswers)
{
    const std::vector<SeenMessage> seen
        = Open(AcmeOrder("po-two.x12"), {[](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); }});
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(PONumber(), "");
    ASSERT_EQ(OutboundFiles(), QStringList{"997-000000001.x12"});
    const std::vector<std::string> segments
        = Segments(ReadFile(QFile::encodeName(QDir(Outbound()).filePath("997-000000001.x12")).toStdString()));
    ASSERT_GE(segments.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(segments.begin() + 3, segments.end() - 2),
              (std::vector<std::string>{"AK1*PO*303", "AK2*850*1001", "AK5*A", "AK2*850*1002", "AK5*A", "AK9*A*2*2*2",
                                        "SE*8*0001"}));
}

// A 997 that cannot be written is said; the order opens, and the group is
// answered the next time the file is read.
TEST_F(OrderReceivedTest, AFailureIsSaidAndTheOrderOpens)
{
    const QString blocked = folder.filePath("blocked");
    kestrane::testing::WriteFile(QFile::encodeName(blocked).toStdString(), "a file where the folder should be");
    Choose(
        QString::fromLatin1(kestrane::testing::kGoodProfile).replace("Outbound=\n", "Outbound=" + blocked + "/out\n"));
    const std::vector<SeenMessage> seen = Open(AcmeOrder());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.startsWith(
        "Kestrane could not write the 997 that tells ACME Retail Corp. this purchase order was received: "))
        << seen[0].text.toStdString();
    EXPECT_TRUE(seen[0].text.endsWith("The order opens all the same. Open the file again to try once more."))
        << seen[0].text.toStdString();
    EXPECT_EQ(PONumber(), "4500012345");

    Choose(kestrane::testing::kGoodProfile);
    EXPECT_TRUE(Open(AcmeOrder()).empty());
    EXPECT_EQ(OutboundFiles(), QStringList{"997-000000002.x12"}) << "number 1 stays unused";
}

// The 997 written passes the check against the shipped 997 guideline, and
// the independent readers in ../shared read it (skipped where they are not
// installed).
TEST_F(OrderReceivedTest, TheCheckAndTheIndependentReadersReadIt)
{
    Open(AcmeOrder());
    ASSERT_EQ(OutboundFiles(), QStringList{"997-000000001.x12"});
    const QString path = QDir(Outbound()).filePath("997-000000001.x12");
    EXPECT_TRUE(edi::ValidateFile(QFile::encodeName(path).toStdString(), *AckGuideline()).empty());

    const kestrane::testing::PeerReaders peers;
    peers.Run(QStringLiteral(KESTRANE_CHECK),
              {QStringLiteral("--guideline"), folder.filePath("997_X12-4010.sef"), path});
    peers.Read(path);
    if (const QString missing = peers.Missing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
}

} // namespace
