// The partner's TA1 and 997 read, worded and matched to the sent log. The
// fixtures are written by hand; the AK3/AK4 positions in them are counted by
// hand from kInvoice, the interchange they answer.
#include "partner/Acknowledgment.h"
#include "partner/AckCodes.h"
#include "partner/AckMatch.h"
#include "partner/AckPlaces.h"
#include "partner/Folders.h"
#include "partner/PartnerProfile.h"
#include "partner/SentLog.h"
#include "partner/SentReport.h"
#include "tests/partner/AckFixtures.h"
#include "tests/partner/PartnerFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

using namespace kestrane::partner;
using kestrane::testing::kAccepted;
using kestrane::testing::kGoodProfile;
using kestrane::testing::kInvoice;
using kestrane::testing::kOtherPartner;
using kestrane::testing::kPartial;
using kestrane::testing::kRejected;
using kestrane::testing::kTa1;
using kestrane::testing::kUnknownGroup;
using kestrane::testing::kWithErrorsOtherDelimiters;
using kestrane::testing::WriteProfileText;

// This moment lies 19 hours 25 minutes after the pressedAt that Send() stores (December 20, 14:05
// UTC), so it falls inside the 24 hours a 997 may take. It is fixed, never the real clock, so that
// the times read back from the log can be compared exactly.
const QDateTime kReceived(QDate(2026, 12, 21), QTime(9, 30), Qt::UTC);

// Replaces the first occurrence only and works on its own copy, so the shared fixtures stay as
// they are. A text that is not found fails the test but returns the input unchanged: a fixture
// edited later shows up here by name, not as a puzzling result further down.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // std::string::replace throws std::out_of_range for npos, and EXPECT_NE above does not stop
    // the function, so the position has to be checked again.
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Gives each test two partners, "acme" and "other", and the steps most tests share: Send() puts
// interchange 1 into the log, Write() lays a file in the inbound folder, and Read() does that and
// then passes the file to ReadAcknowledgmentFile. An answer can be matched only after the Send()
// for its partner.
class AcknowledgmentTest : public kestrane::testing::PartnerFolders {
protected:
    // EachAnswerIsRecordedWithItsStatusAndReasons calls this again for every case of its table, so
    // whatever is added here must bear being run more than once within a test.
    void SetUp() override
    {
        PartnerFolders::SetUp();
        WriteProfileText(QStringLiteral("acme"), kGoodProfile);
        // The second profile is the first with three values changed: the receiver id and code that
        // kOtherPartner carries as ISA06 and GS02, and the name its messages use.
        // QByteArray::replace does nothing when the text is missing, so if kGoodProfile changes,
        // these three strings must change with it, or both partners end up with the same identity.
        QByteArray other = kGoodProfile;
        other.replace("ReceiverId=123456789", "ReceiverId=987654321")
            .replace("ReceiverCode=ACMEAP", "ReceiverCode=OTHERAP")
            .replace("ACME Retail Corp.", "Other Co.");
        WriteProfileText(QStringLiteral("other"), other);
    }

    // Sends the invoice to the partner: number 1 for each.
    static SentInterchange Send(SentLog& log, const QString& id)
    {
        // The facts repeat what kInvoice says: 14:05 on December 20, BIG02, BIG04 and TDS01. The
        // total is written without its decimal point: 3 x 12.50 + 2 x 4.00 = 45.50, thus "4550",
        // which the report test expects to see printed as 45.50.
        InvoiceFacts facts;
        facts.pressedAt = QDateTime(QDate(2026, 12, 20), QTime(14, 5), Qt::UTC);
        facts.big02 = QStringLiteral("INV-42");
        facts.big04 = QStringLiteral("PO-7");
        facts.tds01 = QStringLiteral("4550");
        // Reserving comes first because it yields the row and the ISA13 that MarkWritten() needs
        // below. The bytes stored are kInvoice for either partner, so the ISA08 inside them is
        // ACME's even when the id is "other".
        const Reservation taken = log.Reserve(ReadPartnerProfile(id), facts);
        // The fixtures answer interchange 000000001 and group 1. With any other number here the
        // answers would find nothing to match, and the failures would appear far from their cause.
        EXPECT_EQ(taken.controlNumber, 1u);
        log.MarkWritten(taken.row, QStringLiteral("/out/%1/810-%2.x12").arg(id, taken.isa13), kInvoice);
        // Each test sends one interchange per partner into a log, so the last entry for this id is
        // the one just written. A test that sends two to the same partner would depend on the
        // order of this list.
        return log.Interchanges(id).back();
    }

    // Every file goes to ACME's inbound folder, whichever partner it comes from. Writing the same
    // name twice replaces the content.
    static QString Write(const QString& name, const std::string& text)
    {
        // The default inbound folder is spelled out here instead of being asked of
        // InboundFolder(), so that AFileIsReadOnceAndLeftWhereItIs can compare the two.
        const QString folder = DocumentsFolder() + QStringLiteral("/Kestrane/acme/inbound");
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        // Opened without QIODevice::Text, so that a new line stays one byte on every platform;
        // kWithErrorsOtherDelimiters uses it as its segment terminator. The QFile closes when the
        // function returns, so the bytes are flushed before anyone reads the path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), static_cast<qint64>(text.size()));
        return path;
    }

    // Goes through a real file, unlike the tests that hand text to ParseAcknowledgment, so the
    // path and the log take part. The time received is always kReceived.
    static AckReading Read(SentLog& log, const QString& name, const std::string& text)
    {
        return ReadAcknowledgmentFile(log, Write(name, text), kReceived);
    }
};

// The segment at a 1-based position of the set in the bytes sent, counted
// from the ST, and its element at a position: what a partner's AK3/AK4 name.
std::string SentElement(const std::string& sent, int segmentPosition, int elementPosition)
{
    // This is a second, deliberately plain reading of the invoice that shares no code with the
    // parser or with PlacesInSent. It knows only kInvoice's delimiters, '~' and '*', and would not
    // split kWithErrorsOtherDelimiters.
    std::vector<std::string> segments;
    std::stringstream stream(sent);
    for (std::string segment; std::getline(stream, segment, '~');) {
        // The new line after each '~' lands at the start of the next piece and would hide the
        // segment's name. For the piece after the last '~', which is only a new line,
        // find_first_not_of gives npos and erase empties it.
        segment.erase(0, segment.find_first_not_of('\n'));
        segments.push_back(segment);
    }
    std::size_t st = 0;
    // The rfind with position 0 tests for a prefix. Position 1 is the ST itself, not the ISA: in
    // kInvoice the ST has index 2, so position 10 gives index 2 + 10 - 1 = 11, the second IT1.
    // Without an ST, or with a position past the end, at() throws and the test fails.
    while (st < segments.size() && segments[st].rfind("ST*", 0) != 0)
        ++st;
    const std::string& segment = segments.at(st + static_cast<std::size_t>(segmentPosition) - 1);
    std::vector<std::string> elements;
    std::stringstream parts(segment);
    // Empty elements between two '*' are kept, which the counting depends on.
    // "IT1**2*EA*4.00**VN*XYZ-9" gives "IT1" at 0, an empty text at 1 and 5, and "VN" at 6; index
    // 0 is the segment's name, so elements count from 1 as in an AK4.
    for (std::string part; std::getline(parts, part, '*');)
        elements.push_back(part);
    return elements.at(static_cast<std::size_t>(elementPosition));
}

TEST_F(AcknowledgmentTest, A997IsReadWithEveryAk3AndAk4)
{
    // The second argument is only the name that error messages begin with; no such file exists
    // here.
    const AcknowledgmentFile ack = ParseAcknowledgment(kRejected, "rejected.997");
    ASSERT_EQ(ack.interchanges.size(), 1u);
    const AckInterchange& interchange = ack.interchanges[0];
    EXPECT_EQ(interchange.senderQualifier, "01");
    // ISA ids are padded to 15 characters in the file ("123456789" and six spaces) and are
    // expected without the padding, while the ISA13 below keeps its leading zeros because it stays
    // text.
    EXPECT_EQ(interchange.senderId, "123456789");
    EXPECT_EQ(interchange.receiverQualifier, "ZZ");
    EXPECT_EQ(interchange.receiverId, "SUPPLIER01");
    EXPECT_EQ(interchange.controlNumber, "000000777");
    ASSERT_EQ(interchange.groups.size(), 1u);
    EXPECT_EQ(interchange.groups[0].sender, "ACMEAP");
    EXPECT_EQ(interchange.groups[0].receiver, "SUPPLIER01");
    ASSERT_EQ(interchange.groups[0].responses.size(), 1u);
    const GroupResponse& group = interchange.groups[0].responses[0];
    EXPECT_EQ(group.functionalId, "IN");
    EXPECT_EQ(group.controlNumber, "1");
    EXPECT_EQ(group.code, "R");
    // The three counts come from AK9*R*1*1*0 in the order included, received, accepted. They are
    // the partner's own figures, compared here as numbers and not as text.
    EXPECT_EQ(group.included, 1);
    EXPECT_EQ(group.received, 1);
    EXPECT_EQ(group.accepted, 0);
    ASSERT_EQ(group.sets.size(), 1u);
    const SetResponse& set = group.sets[0];
    EXPECT_EQ(set.setId, "810");
    EXPECT_EQ(set.controlNumber, "0001");
    EXPECT_EQ(set.code, "R");
    EXPECT_EQ(set.notes, std::vector<std::string>{"5"});
    ASSERT_EQ(set.segments.size(), 2u);
    EXPECT_EQ(set.segments[0].segmentId, "REF");
    EXPECT_EQ(set.segments[0].position, 3);
    // AK3*REF*3**8 leaves its third element empty, and the code still has to be read from the
    // fourth. A reader that skipped empty elements would take "8" for the loop.
    EXPECT_EQ(set.segments[0].loopId, "");
    EXPECT_EQ(set.segments[0].code, "8");
    ASSERT_EQ(set.segments[0].elements.size(), 1u);
    EXPECT_EQ(set.segments[0].elements[0].position, 1);
    EXPECT_EQ(set.segments[0].elements[0].reference, "128");
    EXPECT_EQ(set.segments[0].elements[0].code, "7");
    EXPECT_EQ(set.segments[0].elements[0].badValue, "IA");
    EXPECT_EQ(set.segments[1].segmentId, "IT1");
    EXPECT_EQ(set.segments[1].position, 10);
    EXPECT_EQ(set.segments[1].loopId, "IT1");
    ASSERT_EQ(set.segments[1].elements.size(), 1u);
    EXPECT_EQ(set.segments[1].elements[0].position, 6);
    EXPECT_EQ(set.segments[1].elements[0].badValue, "VN");

    // The fixture's positions name what was sent there.
    for (const SegmentNote& segment : set.segments)
        for (const ElementNote& element : segment.elements) {
            EXPECT_EQ(SentElement(kInvoice, segment.position, 0), segment.segmentId);
            EXPECT_EQ(SentElement(kInvoice, segment.position, element.position), element.badValue);
        }
}

// PlacesInSent returns one flat list: a place for each AK3, followed at once by a place for each
// AK4 under it. Two segments with one element each therefore give four places. The tests below
// index into that order.
TEST_F(AcknowledgmentTest, ThePositionsArePlacedInTheBytesSent)
{
    const AcknowledgmentFile rejected = ParseAcknowledgment(kRejected, "rejected.997");
    const SetResponse& set = rejected.interchanges.at(0).groups.at(0).responses.at(0).sets.at(0);
    const std::vector<SentPlace> places = PlacesInSent(kInvoice, "0001", set.segments);
    // Lines and columns counted by hand in kInvoice.
    const struct {
        const char* id;
        bool element;
        std::int64_t line, column;
        const char* value;
    } expected[] = {
        {"REF", false, 5, 1, ""},
        {"REF", true, 5, 5, "IA"},
        {"IT1", false, 12, 1, ""},
        {"IT1", true, 12, 17, "VN"},
    };
    ASSERT_EQ(places.size(), std::size(expected));
    for (std::size_t i = 0; i < places.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(places[i].found);
        EXPECT_EQ(places[i].sentId, expected[i].id);
        // The element pointer tells the two kinds of place apart: it is null for the place of a
        // whole segment, whose sentValue is empty as well.
        EXPECT_EQ(places[i].element != nullptr, expected[i].element);
        EXPECT_EQ(places[i].line, expected[i].line);
        EXPECT_EQ(places[i].column, expected[i].column);
        EXPECT_EQ(places[i].sentValue, expected[i].value);
    }

    // The partner quotes the bad value as "12", but the place must show what stands in the sent
    // bytes, "0012". In "N1*ST*STORE 12*92*0012" that element starts at column 19. The component
    // position 1 in "4^1" leads to the same spot, since N104 was sent with no component separator.
    const AcknowledgmentFile errors = ParseAcknowledgment(kWithErrorsOtherDelimiters, "errors.997");
    const std::vector<SentPlace> component
        = PlacesInSent(kInvoice, "0001", errors.interchanges.at(0).groups.at(0).responses.at(0).sets.at(0).segments);
    ASSERT_EQ(component.size(), 2u);
    EXPECT_EQ(component[1].line, 6);
    EXPECT_EQ(component[1].column, 19);
    EXPECT_EQ(component[1].sentValue, "0012");

    // Positions that name something else than was sent there are not found.
    const std::vector<SegmentNote> wrong = {
        {"IT1", 9, "IT1", "8", {}},                                          // a PID stands there
        {"CTT", 40, "", "3", {}},                                            // past the set's end
        {"IT1", 10, "IT1", "8", {{9, 0, "", "3", ""}, {8, 0, "", "1", ""}}}, // IT1 has 7 elements
    };
    const std::vector<SentPlace> none = PlacesInSent(kInvoice, "0001", wrong);
    // Five places come from three notes: one for the first, one for the second, and one segment
    // plus two elements for the third. A note that cannot be placed still gets its entry, so the
    // list stays in step with the notes.
    ASSERT_EQ(none.size(), 5u);
    EXPECT_FALSE(none[0].found);
    // When the segment named is not the one at that position, sentId tells what stands there
    // instead. Past the end of the set, which has 13 segments, there is nothing to name and it
    // stays empty.
    EXPECT_EQ(none[0].sentId, "PID");
    EXPECT_FALSE(none[1].found);
    EXPECT_EQ(none[1].sentId, "");
    EXPECT_TRUE(none[2].found);
    // Element 9 is listed before element 8 in the note, so this is the place of element 9. With
    // seven elements in the IT1, position 8 is the one just past the last and can still be pointed
    // at; 9 cannot.
    EXPECT_FALSE(none[3].found);
    EXPECT_TRUE(none[4].found) << "a missing element stands just past the last";
    EXPECT_EQ(none[4].sentValue, "");
    // A set number that the sent bytes do not hold is an error for the whole call, not a list of
    // places that were not found.
    EXPECT_THROW(PlacesInSent(kInvoice, "0002", wrong), AcknowledgmentError);
}

// The caller never passes delimiters, so they have to come from the ISA itself. Here '|' separates
// elements, '^' separates components and a new line ends each segment.
TEST_F(AcknowledgmentTest, OtherDelimitersAComponentPositionAndATa1)
{
    const AcknowledgmentFile ack = ParseAcknowledgment(kWithErrorsOtherDelimiters, "errors.997");
    const SetResponse& set = ack.interchanges.at(0).groups.at(0).responses.at(0).sets.at(0);
    EXPECT_EQ(set.code, "E");
    ASSERT_EQ(set.segments.size(), 1u);
    EXPECT_EQ(set.segments[0].segmentId, "N1");
    EXPECT_EQ(set.segments[0].position, 4);
    ASSERT_EQ(set.segments[0].elements.size(), 1u);
    EXPECT_EQ(set.segments[0].elements[0].position, 4);
    EXPECT_EQ(set.segments[0].elements[0].componentPosition, 1);
    EXPECT_EQ(set.segments[0].elements[0].code, "4");
    EXPECT_EQ(set.segments[0].elements[0].badValue, "12");
    EXPECT_EQ(SentElement(kInvoice, 4, 0), "N1");
    // The test compares the segment and element with the invoice but not the quoted value: the
    // partner wrote "12" where "0012" was sent, so badValue cannot be used to find the element.
    EXPECT_EQ(SentElement(kInvoice, 4, 4), "0012");

    const AcknowledgmentFile ta1 = ParseAcknowledgment(kTa1, "ta1.x12");
    ASSERT_EQ(ta1.interchanges.at(0).notes.size(), 1u);
    const InterchangeNote& note = ta1.interchanges[0].notes[0];
    // This is the number of the interchange being answered, from TA101. The TA1's own interchange
    // is 000000779, and mixing up the two would break the matching.
    EXPECT_EQ(note.controlNumber, "000000001");
    EXPECT_EQ(note.date, "261220");
    EXPECT_EQ(note.time, "1405");
    EXPECT_EQ(note.code, "R");
    EXPECT_EQ(note.noteCode, "022");
    EXPECT_TRUE(ta1.interchanges[0].groups.empty());
}

// Each case breaks one thing in a text that is otherwise readable, or is no acknowledgment at all,
// and must end in an AcknowledgmentError. The message has to start with the file's name; where a
// line is expected, it follows as in ":3:" for the ST and ":6:" for the stray AK4.
TEST_F(AcknowledgmentTest, FilesThatAreNoAcknowledgmentOrNotWholeAreRefused)
{
    const struct {
        const char* name;
        std::string text;
        const char* said;
    } cases[] = {
        {"not X12", "Dear supplier, your invoice was fine.", "Kestrane reads a partner's 997 or TA1"},
        {"cut short", std::string(kRejected).substr(0, std::string(kRejected).find("AK5")), "is not whole"},
        {"a wrong count", Replaced(kAccepted, "SE*6*0001", "SE*7*0001"), "envelope is broken"},
        {"an order", Replaced(Replaced(kAccepted, "ST*997*0001", "ST*850*0001"), "GS*FA", "GS*PO"),
         "not a 997 acknowledgment"},
        {"a 999", Replaced(kAccepted, "ST*997*0001", "ST*999*0001"), "inbound/ack.x12:3: the file holds a 999"},
        {"an envelope alone",
         "ISA*00*          *00*          *01*123456789      *ZZ*SUPPLIER01     *261221*0800*U*00401*000000779*0*P*>~"
         "IEA*0*000000779~",
         "holds no TA1 and no 997"},
        {"an AK4 without its AK3", Replaced(kAccepted, "AK5*A~", "AK4*1*128*7~\nAK5*A~"),
         "inbound/ack.x12:6: an AK4 stands before any AK3"},
    };
    // The wrong count case works because kAccepted has six segments from ST to SE (ST, AK1, AK2,
    // AK5, AK9, SE). The case with the added AK4 has seven, so its SE01 must become 7, or the
    // envelope error would hide the one under test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        // Keep SE01 right where a segment was added, so that only the fault counts.
        if (std::string(c.name) == "an AK4 without its AK3")
            text = Replaced(text, "SE*6*0001", "SE*7*0001");
        // Only AcknowledgmentError is caught. An exception of another type leaves the test body
        // and fails it, and a text that is read without complaint reaches ADD_FAILURE.
        try {
            ParseAcknowledgment(text, "inbound/ack.x12");
            ADD_FAILURE() << "read";
        } catch (const AcknowledgmentError& error) {
            const std::string what = error.what();
            EXPECT_EQ(what.rfind("inbound/ack.x12", 0), 0u) << what;
            EXPECT_NE(what.find(c.said), std::string::npos) << what;
        }
    }
}

TEST_F(AcknowledgmentTest, EveryCodeIsWorded)
{
    // The function is part of each case because a code means something only within its own list:
    // "5" is a segment in error for a set, but a count mismatch for a group. An unknown code,
    // "99", must be quoted back with the name of its element instead of being given a made-up
    // meaning.
    const struct {
        std::string (*word)(std::string_view);
        const char* code;
        const char* words;
    } cases[] = {
        {SegmentErrorText, "8", "The segment has data element errors."},
        {SegmentErrorText, "3", "A mandatory segment is missing."},
        {ElementErrorText, "7", "The code value is invalid."},
        {ElementErrorText, "4", "The data element is too short."},
        {SetAcknowledgmentText, "E", "The transaction set was accepted, but errors were noted."},
        {SetErrorText, "5", "One or more segments are in error."},
        {GroupAcknowledgmentText, "P",
         "The functional group was partially accepted: at least one transaction set was rejected."},
        {GroupErrorText, "5", "The number of included transaction sets (GE01) does not match the actual count."},
        {InterchangeAcknowledgmentText, "R",
         "The interchange's header and trailer were received and rejected because of errors."},
        {InterchangeNoteText, "022", "The control structure is invalid."},
        {InterchangeNoteText, "025", "The interchange control number (ISA13) was received before: a duplicate."},
        {ElementErrorText, "99",
         "The partner gave the code \"99\" in AK403, which is not in its X12 004010 list; ask the partner what it "
         "means."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.word(c.code), c.words) << c.code;

    // Every code of the industry guideline's lists, when it is beside the
    // repository, has words of its own.
    std::ifstream sef(KESTRANE_SHARED_DIR "/guidelines/eidx-810-4010.sef");
    // The table above has already been checked by now; only the comparison with the guideline is
    // skipped.
    if (!sef)
        GTEST_SKIP() << "the industry guideline is not beside the repository";
    // The keys are the X12 data element numbers under which the guideline lists its codes, each
    // paired with the function that must word them.
    const std::map<std::string, std::string (*)(std::string_view)> lists = {{"720", SegmentErrorText},
                                                                            {"723", ElementErrorText},
                                                                            {"717", SetAcknowledgmentText},
                                                                            {"718", SetErrorText},
                                                                            {"715", GroupAcknowledgmentText},
                                                                            {"716", GroupErrorText},
                                                                            {"I17", InterchangeAcknowledgmentText},
                                                                            {"I18", InterchangeNoteText}};
    // Codes of the list whose meaning Kestrane does not claim to know.
    const std::set<std::string> unworded = {"718:19", "718:20", "718:21", "718:22", "716:24", "716:25", "716:26"};
    bool inCodes = false;
    std::size_t seen = 0;
    for (std::string line; std::getline(sef, line);) {
        // std::getline leaves the '\r' of a CRLF file in place. It would keep ".CODES" from being
        // recognized and would stick to the last code of each line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A line that starts with a dot opens a section, so any other section ends the codes.
        // Lines with '=' outside .CODES must not be taken for code lists.
        if (line.rfind('.', 0) == 0) {
            inCodes = line == ".CODES";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inCodes || equals == std::string::npos || !lists.contains(line.substr(0, equals)))
            continue;
        ++seen;
        const std::string element = line.substr(0, equals);
        // What follows the '=' is a list separated by commas. Code 19 of element 718 is looked up
        // in the set above as "718:19"; codes found there must still give the fallback text, so
        // giving one of them words means removing it from the set too.
        std::stringstream codes(line.substr(equals + 1));
        for (std::string code; std::getline(codes, code, ',');) {
            const std::string words = lists.at(element)(code);
            if (unworded.contains(element + ":" + code))
                EXPECT_NE(words.find("not in its X12 004010 list"), std::string::npos) << element << " " << code;
            else
                EXPECT_EQ(words.find("not in its X12 004010 list"), std::string::npos) << element << " " << code;
        }
    }
    // Without this count the loop would pass even if it recognized no list at all. It also expects
    // each of the eight elements on exactly one line.
    EXPECT_EQ(seen, lists.size());
}

TEST_F(AcknowledgmentTest, EachAnswerIsRecordedWithItsStatusAndReasons)
{
    // The expected records stand in the order of the file: a TA1 first, then the group, then its
    // sets. The reason is a piece of text that has to appear in at least one of the records, not
    // in all of them.
    const struct {
        const char* name;
        std::string file;
        SentStatus status;
        std::vector<std::pair<QString, AckStatus>> records; // st02 (empty: the group) and status
        const char* reason;
    } cases[] = {
        {"accepted",
         kAccepted,
         SentStatus::Accepted,
         {{QString(), AckStatus::Accepted}, {QStringLiteral("0001"), AckStatus::Accepted}},
         "The transaction set was accepted."},
        {"rejected",
         kRejected,
         SentStatus::Rejected,
         {{QString(), AckStatus::Rejected}, {QStringLiteral("0001"), AckStatus::Rejected}},
         "Segment IT1 at position 10 of the set (loop IT1): The segment has data element errors.\n"
         "  Element IT106 (data element 235), sent as \"VN\": The code value is invalid."},
        {"accepted with errors",
         kWithErrorsOtherDelimiters,
         SentStatus::AcceptedWithErrors,
         {{QString(), AckStatus::AcceptedWithErrors}, {QStringLiteral("0001"), AckStatus::AcceptedWithErrors}},
         "  Element N104-01 (data element 67), sent as \"12\": The data element is too short."},
        {"partially accepted",
         kPartial,
         SentStatus::PartiallyAccepted,
         {{QString(), AckStatus::PartiallyAccepted}, {QStringLiteral("0001"), AckStatus::Accepted}},
         "The number of included transaction sets (GE01) does not match the actual count."},
        // A TA1 that accepts the envelope before the 997 that rejects the set.
        {"a TA1 and a 997 in one file",
         Replaced(kRejected, "GS*FA", "TA1*000000001*261220*1405*A*000~\nGS*FA"),
         SentStatus::Rejected,
         {{QString(), AckStatus::Accepted},
          {QString(), AckStatus::Rejected},
          {QStringLiteral("0001"), AckStatus::Rejected}},
         "The interchange's header and trailer were received and have no errors."},
        {"a TA1 with a note",
         kTa1,
         SentStatus::Rejected,
         {{QString(), AckStatus::Rejected}},
         "The control structure is invalid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp(); // a new log and profile: number 1 again
        // The log lives only for one turn of the loop, so the earlier one is closed before SetUp()
        // runs again. Without the fresh start, Send() would get number 2 for the second case,
        // which no fixture answers.
        SentLog log = SentLog::Open();
        const SentInterchange sent = Send(log, QStringLiteral("acme"));
        const AckReading reading = Read(log, QStringLiteral("ack.x12"), c.file);
        EXPECT_FALSE(reading.readBefore);
        ASSERT_EQ(reading.records.size(), c.records.size()) << reading.messages.join(u'\n').toStdString();
        // The records are fetched from the log again and not taken from the reading, so this also
        // checks that they were stored and come back whole.
        const std::vector<AcknowledgmentRecord> recorded = log.Acknowledgments(sent.row);
        ASSERT_EQ(recorded.size(), c.records.size());
        bool reasonFound = false;
        for (std::size_t i = 0; i < recorded.size(); ++i) {
            EXPECT_EQ(recorded[i].st02, c.records[i].first);
            EXPECT_EQ(recorded[i].status, c.records[i].second);
            EXPECT_EQ(recorded[i].receivedAt, kReceived);
            reasonFound = reasonFound || recorded[i].reasons.contains(QLatin1String(c.reason));
        }
        EXPECT_TRUE(reasonFound) << c.reason;
        // A set's AK3s and AK4s come back from the log as they were received.
        if (std::string(c.name) == "rejected") {
            // Index 1 is the set's record; index 0 is the group's, as the table above lists them.
            const std::vector<SegmentNote>& segments = recorded[1].segments;
            ASSERT_EQ(segments.size(), 2u);
            EXPECT_EQ(segments[1].segmentId, "IT1");
            EXPECT_EQ(segments[1].position, 10);
            EXPECT_EQ(segments[1].loopId, "IT1");
            EXPECT_EQ(segments[1].code, "8");
            ASSERT_EQ(segments[1].elements.size(), 1u);
            EXPECT_EQ(segments[1].elements[0].position, 6);
            EXPECT_EQ(segments[1].elements[0].reference, "235");
            EXPECT_EQ(segments[1].elements[0].code, "7");
            EXPECT_EQ(segments[1].elements[0].badValue, "VN");
        }
        if (std::string(c.name) == "accepted with errors") {
            EXPECT_EQ(recorded[1].segments.at(0).elements.at(0).componentPosition, 1);
        }
        // The status of the interchange is drawn from all its records together. A TA1 that accepts
        // the envelope does not soften a 997 that rejects, and a partly accepted group counts even
        // though set 0001 itself was accepted. No 997 is expected here (false), so the clock plays
        // no part.
        EXPECT_EQ(StatusOf(sent, recorded, false, kReceived), c.status);
        // The clerk's message says the status and the reason too.
        const QString said = reading.messages.join(u'\n');
        EXPECT_TRUE(said.contains(SentStatusText(c.status))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("interchange 000000001 (invoice INV-42"))) << said.toStdString();
    }
}

TEST_F(AcknowledgmentTest, ASetThePartnerInventedIsSaidAndNotRecorded)
{
    // kPartial answers sets 0001 and 0002, but the invoice sent holds only 0001. The answer to
    // 0002 must reach the clerk in the message, while the rest of the file is still recorded.
    SentLog log = SentLog::Open();
    Send(log, QStringLiteral("acme"));
    const AckReading reading = Read(log, QStringLiteral("partial.997"), kPartial);
    const QString said = reading.messages.join(u'\n');
    EXPECT_TRUE(said.contains(QStringLiteral("the 810 set 0002, which that interchange did not hold")))
        << said.toStdString();
    for (const AcknowledgmentRecord& record : reading.records)
        EXPECT_NE(record.st02, QStringLiteral("0002"));
}

TEST_F(AcknowledgmentTest, AnAnswerToNothingSentIsSaidAndNotRecorded)
{
    SentLog log = SentLog::Open();
    const SentInterchange sent = Send(log, QStringLiteral("acme"));
    // Each case spoils a different part of the match: the group number, the receiver in the ISA,
    // the sender code in the GS, and the interchange number in the TA1. SUPPLIER02 is as long as
    // the id it replaces, which keeps the ISA at its fixed width.
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"a group never sent", kUnknownGroup},
        {"another receiver id", Replaced(kAccepted, "ZZ*SUPPLIER01     ", "ZZ*SUPPLIER02     ")},
        {"another group code", Replaced(kAccepted, "GS*FA*ACMEAP", "GS*FA*ACMEXX")},
        {"a TA1 for another number", Replaced(kTa1, "TA1*000000001", "TA1*000000002")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AckReading reading = Read(log, QStringLiteral("nothing-%1.x12").arg(++n), c.file);
        EXPECT_TRUE(reading.records.empty());
        const QString said = reading.messages.join(u'\n');
        // The text stops before the last digit because one of the cases names SUPPLIER02.
        EXPECT_TRUE(said.contains(QStringLiteral("nothing was sent from ZZ/SUPPLIER0"))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("nothing was recorded"))) << said.toStdString();
    }
    EXPECT_TRUE(log.Acknowledgments().empty());
    EXPECT_EQ(StatusOf(sent, log.Acknowledgments(), false, kReceived), SentStatus::Awaiting);
}

TEST_F(AcknowledgmentTest, AnAnswerOfAnotherPartnerGoesToItsOwnInterchange)
{
    SentLog log = SentLog::Open();
    const SentInterchange acme = Send(log, QStringLiteral("acme"));
    const SentInterchange other = Send(log, QStringLiteral("other"));
    // The equal numbers are the point of the test: with 000000001 sent to both partners, the
    // number alone cannot tell whose interchange is being answered.
    ASSERT_EQ(acme.isa13, other.isa13);
    // The file lands in ACME's inbound folder all the same, so the partner has to be recognized
    // from the ISA and GS, not from the folder.
    const AckReading reading = Read(log, QStringLiteral("other.997"), kOtherPartner);
    EXPECT_TRUE(reading.messages.join(u'\n').contains(QStringLiteral("Other Co.'s 997")));
    const std::vector<AcknowledgmentRecord> all = log.Acknowledgments();
    // StatusOf gets the records of both partners and must use only those of the interchange's own
    // row; otherwise ACME's would show as rejected too.
    EXPECT_EQ(StatusOf(other, all, false, kReceived), SentStatus::Rejected);
    EXPECT_EQ(StatusOf(acme, all, false, kReceived), SentStatus::Awaiting);
    EXPECT_TRUE(log.Acknowledgments(acme.row).empty());
}

TEST_F(AcknowledgmentTest, AFileIsReadOnceAndLeftWhereItIs)
{
    SentLog log = SentLog::Open();
    const SentInterchange sent = Send(log, QStringLiteral("acme"));
    // The prefixes a to c fix the order in which the scan is expected to return the files. The
    // hidden file holds a complete 997, so it can be left out only because of its name.
    const QString accepted = Write(QStringLiteral("a-accepted.997"), kAccepted);
    Write(QStringLiteral("b-ta1.x12"), kTa1);
    Write(QStringLiteral("c-note.txt"), "not an acknowledgment");
    Write(QStringLiteral(".d-hidden.997"), kRejected);
    const QString inbound = InboundFolder(ReadPartnerProfile(QStringLiteral("acme")));
    ASSERT_EQ(QFileInfo(accepted).absolutePath(), inbound);

    const std::vector<AckReading> first = ScanInbound(log, inbound, kReceived);
    // Three readings, not four: the note that is no acknowledgment counts as a reading with a
    // message and no records, and the hidden file gives none. The records are two for the 997
    // (group and set) and one for the TA1, three in the log.
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].path, accepted);
    EXPECT_EQ(first[0].records.size(), 2u);
    EXPECT_EQ(first[1].records.size(), 1u);
    EXPECT_TRUE(first[2].records.empty());
    EXPECT_TRUE(first[2].messages.join(u' ').contains(QStringLiteral("Kestrane reads a partner's 997 or TA1")));
    EXPECT_EQ(log.Acknowledgments(sent.row).size(), 3u);

    // Again, and from another program's log handle: nothing new.
    EXPECT_TRUE(ScanInbound(log, inbound, kReceived.addSecs(60)).empty());
    // A second handle can know only what was stored, so this shows that the memory of files
    // already read is in the database. It covers the unreadable note as well, which is not
    // reported a second time.
    SentLog again = SentLog::Open();
    EXPECT_TRUE(ScanInbound(again, inbound, kReceived.addSecs(60)).empty());
    EXPECT_EQ(again.Acknowledgments(sent.row).size(), 3u);
    for (const char* name : {"a-accepted.997", "b-ta1.x12", "c-note.txt", ".d-hidden.997"})
        EXPECT_TRUE(QFileInfo::exists(inbound + QLatin1Char('/') + QLatin1String(name))) << name;

    // The same bytes under another name, opened by hand: read before.
    const AckReading copy = Read(again, QStringLiteral("copy.997"), kAccepted);
    // A file is known by its content and not by its name. The message gives the path and time of
    // the first reading and repeats its outcome; the time is shown in local time, so the expected
    // text is computed and not written out.
    EXPECT_TRUE(copy.readBefore);
    EXPECT_EQ(copy.readBeforeAt, kReceived);
    EXPECT_TRUE(copy.records.empty());
    EXPECT_TRUE(copy.messages.join(u' ').contains(
        QStringLiteral("was read before (on %1, as %2); it was not read again. Then: ACME Retail Corp.'s 997: "
                       "interchange 000000001")
            .arg(kReceived.toLocalTime().toString(QStringLiteral("MM/dd/yyyy HH:mm")), accepted)))
        << copy.messages.join(u' ').toStdString();
    EXPECT_EQ(again.Acknowledgments(sent.row).size(), 3u);

    // No folder yet: nothing, and no error.
    EXPECT_TRUE(ScanInbound(log, inbound + QStringLiteral("/none"), kReceived).empty());
}

TEST_F(AcknowledgmentTest, AnInterchangeWithoutA997After24HoursIsOverdue)
{
    SentLog log = SentLog::Open();
    const SentInterchange sent = Send(log, QStringLiteral("acme"));
    // This is 14:05 UTC on December 21. The limit is inclusive: one second earlier the interchange
    // is still awaited, and at exactly 24 hours it is overdue.
    const QDateTime due = sent.pressedAt.addSecs(24 * 3600);
    const std::vector<AcknowledgmentRecord> none;
    AcknowledgmentRecord ta1Accepted{sent.row, QStringLiteral("TA1"), QString(), AckStatus::Accepted, {}, {}, {}, {},
                                     {}};
    // The two TA1 records differ only in status, yet they act differently at the deadline: a
    // rejection settles the interchange, while an acceptance counts only until then, because a 997
    // is still owed.
    AcknowledgmentRecord ta1Rejected = ta1Accepted;
    ta1Rejected.status = AckStatus::Rejected;
    AcknowledgmentRecord group{sent.row, QStringLiteral("997"), QString(), AckStatus::Accepted, {}, {}, {}, {}, {}};
    // A copy whose number was reserved but whose file was never written. It must not become
    // overdue, since the partner cannot answer what was not produced.
    SentInterchange reserved = sent;
    reserved.written = false;
    const struct {
        const char* name;
        const SentInterchange& sent;
        std::vector<AcknowledgmentRecord> records;
        bool expect;
        QDateTime now;
        SentStatus status;
    } cases[] = {
        {"a second before", sent, none, true, due.addSecs(-1), SentStatus::Awaiting},
        {"at 24 hours", sent, none, true, due, SentStatus::Overdue},
        {"not expected", sent, none, false, due.addDays(10), SentStatus::Awaiting},
        {"a 997 came", sent, {group}, true, due.addDays(10), SentStatus::Accepted},
        {"a TA1 is no 997", sent, {ta1Accepted}, true, due, SentStatus::Overdue},
        {"a TA1 before 24 hours", sent, {ta1Accepted}, true, due.addSecs(-1), SentStatus::Accepted},
        {"a TA1 rejected it", sent, {ta1Rejected}, true, due, SentStatus::Rejected},
        {"never written", reserved, none, true, due, SentStatus::NotWritten},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SentStatusText(StatusOf(c.sent, c.records, c.expect, c.now)), SentStatusText(c.status)) << c.name;

    // The note at start-up lists it once it is due, for a profile that expects a 997.
    PartnerProfile profile = ReadPartnerProfile(QStringLiteral("acme"));
    // The profile from SetUp() expects no 997, so nothing is listed even at the deadline. The next
    // line changes only the copy in memory, and OverdueInterchanges goes by the profile it is
    // given.
    EXPECT_TRUE(OverdueInterchanges(log, profile, due).empty());
    profile.expect997 = true;
    EXPECT_TRUE(OverdueInterchanges(log, profile, due.addSecs(-1)).empty());
    const std::vector<SentInterchange> overdue = OverdueInterchanges(log, profile, due);
    ASSERT_EQ(overdue.size(), 1u);
    EXPECT_EQ(overdue[0].row, sent.row);
    Read(log, QStringLiteral("accepted.997"), kAccepted);
    EXPECT_TRUE(OverdueInterchanges(log, profile, due).empty());
}

TEST_F(AcknowledgmentTest, KestraneSentShowsTheStatus)
{
    // Only ACME's profile asks for a 997, and it is rewritten before Send() reads it. ACME then
    // gets no answer while the other partner rejects, so one report shows both kinds of status.
    QByteArray expecting = kGoodProfile;
    expecting.append("[Acknowledgments]\nExpect997=1\n");
    WriteProfileText(QStringLiteral("acme"), expecting);
    {
        // The block closes this log before PrintSentLog opens the database by its path, so the
        // report shows what was stored.
        SentLog log = SentLog::Open();
        Send(log, QStringLiteral("acme"));
        Send(log, QStringLiteral("other"));
        Read(log, QStringLiteral("other.997"), kOtherPartner);
    }
    // This is 42 hours 55 minutes after the invoices were sent, well past the 24 hours, and it is
    // passed in so that the report does not depend on the real clock.
    const QDateTime later(QDate(2026, 12, 22), QTime(9, 0), Qt::UTC);
    std::ostringstream out, err;
    ASSERT_EQ(PrintSentLog(out, err, std::nullopt, false, DefaultDatabasePath(), later), 0) << err.str();
    const std::string text = out.str();
    EXPECT_TRUE(std::regex_search(text, std::regex("Total  Status    File\n")));
    EXPECT_TRUE(std::regex_search(text, std::regex("acme .* 45\\.50  overdue   /out/acme/")));
    EXPECT_TRUE(std::regex_search(text, std::regex("other .* 45\\.50  rejected  /out/other/")));

    std::ostringstream json;
    // With a partner named, only its interchanges are listed, so index 0 is the other partner's.
    // Its answers come as in the log, the group first and set 0001 second.
    ASSERT_EQ(PrintSentLog(json, err, QStringLiteral("other"), true, DefaultDatabasePath(), later), 0);
    const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(json.str())).object();
    const QJsonObject row = report.value(QStringLiteral("interchanges")).toArray().at(0).toObject();
    EXPECT_EQ(row.value(QStringLiteral("status")).toString(), QStringLiteral("rejected"));
    const QJsonArray answers = row.value(QStringLiteral("acknowledgments")).toArray();
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers.at(1).toObject().value(QStringLiteral("ST02")).toString(), QStringLiteral("0001"));
    EXPECT_EQ(answers.at(1).toObject().value(QStringLiteral("codes")).toString(), QStringLiteral("AK501=R AK502=5"));
    EXPECT_EQ(answers.at(1).toObject().value(QStringLiteral("reasons")).toArray().at(1).toString(),
              QStringLiteral("One or more segments are in error."));
}

TEST_F(AcknowledgmentTest, TheProfileSaysWhereAcknowledgmentsArriveAndWhatIsExpected)
{
    PartnerProfile plain = ReadPartnerProfile(QStringLiteral("acme"));
    EXPECT_EQ(InboundFolder(plain), DocumentsFolder() + QStringLiteral("/Kestrane/acme/inbound"));
    EXPECT_FALSE(plain.expect997);
    EXPECT_TRUE(plain.send997);

    // Inbound goes in right after LineEnd so that it falls in the same section, while the
    // acknowledgment keys get a section of their own at the end.
    QByteArray text = kGoodProfile;
    text.replace("LineEnd=crlf", "LineEnd=crlf\nInbound=/srv/edi/in")
        .append("[Acknowledgments]\nExpect997=1\nSend997=0\n");
    WriteProfileText(QStringLiteral("acme"), text);
    const PartnerProfile set = ReadPartnerProfile(QStringLiteral("acme"));
    EXPECT_EQ(InboundFolder(set), QStringLiteral("/srv/edi/in"));
    EXPECT_TRUE(set.expect997);
    EXPECT_FALSE(set.send997);
    // Writing the profile and reading it again shows that the three settings survive a save and
    // are not just read.
    WritePartnerProfile(set);
    const PartnerProfile back = ReadPartnerProfile(QStringLiteral("acme"));
    EXPECT_EQ(back.inbound, QStringLiteral("/srv/edi/in"));
    EXPECT_TRUE(back.expect997);
    EXPECT_FALSE(back.send997);

    // Anything but 0 or 1 is refused instead of being taken for yes or no, and the message must
    // name the section, the key and the value found, so that the clerk can mend the file.
    WriteProfileText(QStringLiteral("acme"), QByteArray(kGoodProfile).append("[Acknowledgments]\nExpect997=yes\n"));
    try {
        ReadPartnerProfile(QStringLiteral("acme"));
        ADD_FAILURE() << "read";
    } catch (const PartnerProfileError& error) {
        EXPECT_NE(std::string(error.what()).find("[Acknowledgments] Expect997: \"yes\" is neither 0 nor 1. Write 1"),
                  std::string::npos)
            << error.what();
    }
}

} // namespace
