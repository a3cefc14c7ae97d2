// Matching the partner's TA1 and 997 to the sent log, and the Inbound folder.
#include "partner/AckMatch.h"

#include "partner/AckCodes.h"

#include "edi/EdiError.h"
#include "edi/FileRead.h"
#include "edi/Text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <charconv>

namespace kestrane::partner {

namespace {

// Turns a partner's TA1 and 997 answers into log records and messages for the clerk, and works out
// where a sent interchange stands. ScanInbound passes the files of a folder to
// ReadAcknowledgmentFile, which hashes the bytes, asks the log whether it knows them, parses them
// and hands the result to ApplyAcknowledgment. There a Matcher fills one AckReading with messages
// and records, and only then does RecordInbound store the file and its records in one call.
// StatusOf judges an interchange from such records, and OverdueInterchanges builds on it.
QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// A control number as the acknowledgment gives it; nullopt when it is none.
std::optional<std::uint32_t> Number(const std::string& text)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // At most nine digits pass, so the largest value, 999999999, fits 32 bits. Leading zeros are
    // fine: "000000905" gives 905. An empty text, a sign, a space, a trailing letter or plain zero
    // gives nullopt, since from_chars must stop exactly at the end and the value must be at least
    // 1.
    if (text.empty() || text.size() > 9 || error != std::errc() || end != text.data() + text.size() || value < 1)
        return std::nullopt;
    return value;
}

// Joins with a slash, so qualifier ZZ and id PARTNER read as ZZ/PARTNER in the text of Nothing.
QString Party(const std::string& qualifier, const std::string& id)
{
    return Q(qualifier) + QLatin1Char('/') + Q(id);
}

QString Sent(const SentInterchange& sent)
{
    // The date is in local time, so an evening's invoice can show another day than the same moment
    // in UTC. One arg call with four texts fills the places in a single pass, so a percent sign
    // and digit in a partner's name is not taken for another place.
    return QStringLiteral("interchange %1 (invoice %2, sent %3 to %4)")
        .arg(sent.isa13, sent.big02, sent.pressedAt.toLocalTime().toString(QStringLiteral("MM/dd/yyyy")),
             sent.partnerName);
}

// M, W and X count as rejections just like R. The comparison is exact, so a lower-case "a" is
// unknown; for an unknown code Set tells the clerk and records nothing.
std::optional<AckStatus> SetStatus(const std::string& code)
{
    if (code == "A")
        return AckStatus::Accepted;
    if (code == "E")
        return AckStatus::AcceptedWithErrors;
    if (code == "R" || code == "M" || code == "W" || code == "X")
        return AckStatus::Rejected;
    return std::nullopt;
}

// P is tested here and not in SetStatus, so that a P in AK501 stays an unknown code: only a group
// can be accepted in part.
std::optional<AckStatus> GroupStatus(const std::string& code)
{
    if (code == "P")
        return AckStatus::PartiallyAccepted;
    return SetStatus(code);
}

// TA104 has a shorter list. M, W and X, which SetStatus takes for rejections, give nullopt here,
// so SetStatus cannot stand in for this function.
std::optional<AckStatus> InterchangeStatus(const std::string& code)
{
    if (code == "A")
        return AckStatus::Accepted;
    if (code == "E")
        return AckStatus::AcceptedWithErrors;
    if (code == "R")
        return AckStatus::Rejected;
    return std::nullopt;
}

// Width 2, base 10, filled with zeros: 5 becomes "05", which after "AK9" in Group reads AK905.
QString TwoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// The AK3s and AK4s of a set in sentences, one a line.
QStringList SegmentReasons(const SetResponse& set)
{
    QStringList lines;
    for (const SegmentNote& segment : set.segments) {
        QString line
            = QStringLiteral("Segment %1 at position %2 of the set").arg(Q(segment.segmentId)).arg(segment.position);
        if (!segment.loopId.empty())
            line += QStringLiteral(" (loop %1)").arg(Q(segment.loopId));
        line += QStringLiteral(": ");
        // Without an AK304 the sentence points to the AK4 lines, so those must follow directly
        // below this one.
        line += segment.code.empty() ? QStringLiteral("its elements are in error (below).")
                                     : Q(SegmentErrorText(segment.code));
        lines << line;
        for (const ElementNote& element : segment.elements) {
            const QString name = Q(edi::ElementName(segment.segmentId, element.position, element.componentPosition));
            // The two leading spaces set the element under its segment in the stored reasons; Set
            // trims them for the message.
            QString text = QStringLiteral("  Element %1").arg(name);
            if (!element.reference.empty())
                text += QStringLiteral(" (data element %1)").arg(Q(element.reference));
            if (!element.badValue.empty())
                text += QStringLiteral(", sent as \"%1\"").arg(Q(element.badValue));
            text += QStringLiteral(": ") + Q(ElementErrorText(element.code));
            lines << text;
        }
    }
    return lines;
}

// Works through one acknowledgment and gathers the outcome in reading_; it searches the log but
// does not write to it. It keeps references, so the log, the parsed file, the hash, the time and
// the reading must outlive it. ApplyAcknowledgment uses it as a temporary for a single Run.
class Matcher {
public:
    Matcher(SentLog& log, const AcknowledgmentFile& ack, const QString& sha256, const QDateTime& now,
            AckReading& reading)
        : log_(log)
        , ack_(ack)
        , sha256_(sha256)
        , now_(now)
        , reading_(reading)
    {
    }

    // Within an interchange the TA1s come before the 997s, and messages and records keep that
    // order. Outcome takes the first message, so when the first interchange holds a TA1, it is the
    // TA1's message that the log remembers.
    void Run()
    {
        for (const AckInterchange& interchange : ack_.interchanges) {
            for (const InterchangeNote& note : interchange.notes)
                Ta1(interchange, note);
            for (const AckInterchange::Group& group : interchange.groups)
                for (const GroupResponse& response : group.responses)
                    Group(interchange, group, response);
        }
    }

private:
    // Ends a sentence that Ta1 or Group began, hence the small first letter. It names the
    // acknowledgment's receiver as the one who sent, because an answer travels the other way.
    QString Nothing(const AckInterchange& interchange) const
    {
        return QStringLiteral("nothing was sent from %1 to %2 (the acknowledgment's receiver and sender) under that "
                              "number. Check that the file is meant for this Kestrane and that the partner's ids in "
                              "its profile are right; nothing was recorded.")
            .arg(Party(interchange.receiverQualifier, interchange.receiverId),
                 Party(interchange.senderQualifier, interchange.senderId));
    }

    // Each failed check leaves a message and returns before Add, so a TA1 is recorded only when
    // its number, its interchange and its code are all known. The interchange is looked up before
    // the code is judged, so that the message about an unknown code can name it.
    void Ta1(const AckInterchange& interchange, const InterchangeNote& note)
    {
        const std::optional<std::uint32_t> number = Number(note.controlNumber);
        if (!number) {
            reading_.messages << QStringLiteral("A TA1 names \"%1\" as the interchange it acknowledges, which is "
                                                "no control number; it was not recorded.")
                                     .arg(Q(note.controlNumber));
            return;
        }
        // The answer's receiver was the sender of the original, so the two parties go in crossed
        // over. A TA1 speaks of the interchange and not of a group, hence nullopt where Group
        // passes the GS ids.
        const std::optional<SentInterchange> sent
            = log_.FindSent(Q(interchange.receiverQualifier), Q(interchange.receiverId), Q(interchange.senderQualifier),
                            Q(interchange.senderId), std::nullopt, *number);
        if (!sent) {
            reading_.messages << QStringLiteral("A TA1 acknowledges interchange %1, but ").arg(Q(note.controlNumber))
                                     + Nothing(interchange);
            return;
        }
        const std::optional<AckStatus> status = InterchangeStatus(note.code);
        if (!status) {
            reading_.messages << QStringLiteral("A TA1 for %1 gives \"%2\" in TA104, which is neither A, E nor R; "
                                                "it was not recorded. Ask the partner what it means.")
                                     .arg(Sent(*sent), Q(note.code));
            return;
        }
        QStringList reasons{Q(InterchangeAcknowledgmentText(note.code))};
        // An empty TA105 or "000" gets no sentence of its own, but the codes text below still
        // keeps it as it came.
        if (!note.noteCode.empty() && note.noteCode != "000")
            reasons << Q(InterchangeNoteText(note.noteCode));
        // StatusOf compares the kind text to tell a TA1 from a 997, so "TA1" must be spelled the
        // same there and here.
        Add({sent->row,
             QStringLiteral("TA1"),
             QString(),
             *status,
             QStringLiteral("TA104=%1 TA105=%2").arg(Q(note.code), Q(note.noteCode)),
             reasons.join(u'\n'),
             {},
             now_,
             sha256_});
        reading_.messages << QStringLiteral("%1's TA1: %2 is %3 at the interchange level. %4")
                                 .arg(sent->partnerName, Sent(*sent), AckStatusText(*status), reasons.join(u' '));
    }

    // Handles one AK1 to AK9 answer: finds the interchange, records the group's status, then
    // passes each set to Set. A wrong group type, a bad number or an unknown interchange ends it
    // early with a message, and then the sets are not looked at either.
    void Group(const AckInterchange& interchange, const AckInterchange::Group& group, const GroupResponse& response)
    {
        const QString which = QStringLiteral("The 997 (set %1)").arg(Q(response.setControlNumber));
        if (response.functionalId != "IN") {
            reading_.messages << which
                                     + QStringLiteral(" acknowledges a group of \"%1\" (AK101), not of invoices "
                                                      "(IN), which is all Kestrane sends; it was not recorded.")
                                           .arg(Q(response.functionalId));
            return;
        }
        const std::optional<std::uint32_t> number = Number(response.controlNumber);
        if (!number) {
            reading_.messages << which
                                     + QStringLiteral(" names \"%1\" as the group it acknowledges (AK102), which "
                                                      "is no control number; it was not recorded.")
                                           .arg(Q(response.controlNumber));
            return;
        }
        // Our GS02 is the acknowledgment's GS03, and the other way round.
        const std::optional<SentInterchange> sent
            = log_.FindSent(Q(interchange.receiverQualifier), Q(interchange.receiverId), Q(interchange.senderQualifier),
                            Q(interchange.senderId), std::pair{Q(group.receiver), Q(group.sender)}, *number);
        if (!sent) {
            reading_.messages << which
                                     + QStringLiteral(" acknowledges group %1 (GS02 %2, GS03 %3 as sent), but ")
                                           .arg(Q(response.controlNumber), Q(group.receiver), Q(group.sender))
                                     + Nothing(interchange);
            return;
        }
        // Set appends to the same list, so one 997 gives the clerk one message, with the group's
        // sentences first.
        QStringList paragraph;
        // An unknown AK901 costs only the group's record. The sets are still matched below, and
        // StatusOf falls back on a set's record when the group has none.
        if (const std::optional<AckStatus> status = GroupStatus(response.code)) {
            QStringList reasons{Q(GroupAcknowledgmentText(response.code))};
            // Count leaves nullopt for a missing or unreadable number, and reading an empty
            // optional is undefined, so the sentence needs all three.
            if (response.included && response.received && response.accepted)
                reasons << QStringLiteral("Sets in the group: %1 included, %2 received, %3 accepted.")
                               .arg(*response.included)
                               .arg(*response.received)
                               .arg(*response.accepted);
            QString codes = QStringLiteral("AK901=%1").arg(Q(response.code));
            for (std::size_t i = 0; i < response.notes.size(); ++i) {
                reasons << Q(GroupErrorText(response.notes[i]));
                codes += QStringLiteral(" AK9%1=%2").arg(TwoDigits(static_cast<int>(i) + 5), Q(response.notes[i]));
            }
            // The empty set number marks the group's record; StatusOf tells it from a set's record
            // by that alone.
            Add({sent->row, QStringLiteral("997"), QString(), *status, codes, reasons.join(u'\n'), {}, now_, sha256_});
            paragraph
                << QStringLiteral("%1's 997: %2 is %3.").arg(sent->partnerName, Sent(*sent), AckStatusText(*status))
                << reasons.join(u' ');
        } else {
            paragraph << which
                             + QStringLiteral(" for %1 gives \"%2\" in AK901, which is no group acknowledgment "
                                              "code; the group's status was not recorded.")
                                   .arg(Sent(*sent), Q(response.code));
        }
        for (const SetResponse& set : response.sets)
            Set(*sent, set, paragraph);
        reading_.messages << paragraph.join(u' ');
    }

    // Handles one AK2 answer. It adds its sentences to the caller's paragraph and not to the
    // messages, and records only when the set is the 810 that the interchange held and its AK501
    // is a known code.
    void Set(const SentInterchange& sent, const SetResponse& set, QStringList& paragraph)
    {
        // Set numbers are compared as text, so zeros count: "0001" is not "1". The control numbers
        // of TA1 and AK1 are compared as integers instead.
        if (set.setId != "810" || Q(set.controlNumber) != sent.st02) {
            paragraph << QStringLiteral("It also answers the %1 set %2, which that interchange did not hold (it held "
                                        "the 810 set %3); that answer was not recorded.")
                             .arg(Q(set.setId), Q(set.controlNumber), sent.st02);
            return;
        }
        const std::optional<AckStatus> status = SetStatus(set.code);
        if (!status) {
            paragraph << QStringLiteral("Its AK501 for set %1 is \"%2\", which is no set acknowledgment code; the "
                                        "set's status was not recorded.")
                             .arg(Q(set.controlNumber), Q(set.code));
            return;
        }
        QStringList reasons{Q(SetAcknowledgmentText(set.code))};
        QString codes = QStringLiteral("AK501=%1").arg(Q(set.code));
        for (std::size_t i = 0; i < set.notes.size(); ++i) {
            reasons << Q(SetErrorText(set.notes[i]));
            codes += QStringLiteral(" AK50%1=%2").arg(static_cast<int>(i) + 2).arg(Q(set.notes[i]));
        }
        for (const SegmentNote& segment : set.segments) {
            // The codes follow in file order, each AK3 before its AK4s. Segment IT1 at position 8
            // with no loop and code 8 gives "AK3=IT1,8,,8", and its element 2, component 1,
            // reference 234, code 7 gives "AK4=2:1,234,7". Without a component the ":1" falls
            // away. The bad value stands only in the reasons and the segment notes.
            codes += QStringLiteral(" AK3=%1,%2,%3,%4")
                         .arg(Q(segment.segmentId))
                         .arg(segment.position)
                         .arg(Q(segment.loopId), Q(segment.code));
            for (const ElementNote& element : segment.elements)
                codes += QStringLiteral(" AK4=%1%2,%3,%4")
                             .arg(element.position)
                             .arg(element.componentPosition ? QStringLiteral(":%1").arg(element.componentPosition)
                                                            : QString())
                             .arg(Q(element.reference), Q(element.code));
        }
        reasons << SegmentReasons(set);
        // The segment notes are stored beside their wording, in the form that PlacesInSent takes,
        // so the positions need not be read back out of the text.
        Add({sent.row, QStringLiteral("997"), sent.st02, *status, codes, reasons.join(u'\n'), set.segments, now_,
             sha256_});
        // The record keeps one reason a line; the message runs them together, so each loses its
        // indent first.
        QStringList said;
        for (const QString& reason : reasons)
            said << reason.trimmed();
        paragraph << QStringLiteral("Set %1: %2").arg(sent.st02, said.join(u' '));
    }

    void Add(AcknowledgmentRecord record) { reading_.records.push_back(std::move(record)); }

    SentLog& log_;
    const AcknowledgmentFile& ack_;
    const QString& sha256_;
    const QDateTime& now_;
    AckReading& reading_;
};

// The message for a file whose bytes were read before, with what came of them then.
QString ReadBefore(const QString& path, const std::optional<InboundFileRecord>& before)
{
    // ReadAcknowledgmentFile calls this with a record it has found, so the empty case can come
    // only from ApplyAcknowledgment, when its second lookup finds none.
    if (!before)
        return QStringLiteral("%1 was read before; it was not read again.").arg(path);
    QString said
        = QStringLiteral("%1 was read before (on %2, as %3); it was not read again.")
              .arg(path, before->readAt.toLocalTime().toString(QStringLiteral("MM/dd/yyyy HH:mm")), before->path);
    if (!before->outcome.isEmpty())
        said += QStringLiteral(" Then: ") + before->outcome;
    return said;
}

// Shortens the messages to what the log keeps for the file: three messages give the first and "
// (and 2 more)", and no message gives an empty text, which ReadBefore then leaves out.
QString Outcome(const AckReading& reading)
{
    QString first = reading.messages.isEmpty() ? QString() : reading.messages.front();
    if (reading.messages.size() > 1)
        first += QStringLiteral(" (and %1 more)").arg(reading.messages.size() - 1);
    return first;
}

} // namespace

AckReading ApplyAcknowledgment(SentLog& log, const AcknowledgmentFile& ack, const QString& path, const QString& sha256,
                               const QDateTime& now)
{
    AckReading reading;
    reading.path = path;
    reading.sha256 = sha256;
    Matcher(log, ack, sha256, now, reading).Run();
    // A false return is taken to mean that the bytes are already in the log.
    // ReadAcknowledgmentFile looks that up beforehand, but a caller may come here directly, or the
    // file may be recorded between that lookup and this call.
    if (!log.RecordInbound({sha256, path, now, Outcome(reading)}, reading.records)) {
        const std::optional<InboundFileRecord> before = log.InboundFile(sha256);
        // A fresh reading leaves behind the messages and records that the Matcher made, since they
        // were not stored and must not be shown as if they were.
        AckReading again;
        again.path = path;
        again.sha256 = sha256;
        again.readBefore = true;
        again.readBeforeAt = before ? before->readAt : QDateTime();
        again.messages << ReadBefore(path, before);
        return again;
    }
    return reading;
}

AckReading ReadAcknowledgmentFile(SentLog& log, const QString& path, const QDateTime& now)
{
    AckReading reading;
    reading.path = path;
    std::string bytes;
    try {
        // The limit, 64 shifted left by 20, is 67108864 bytes. A file that fails here returns with
        // no hash and no log entry, so the next scan tries it again.
        bytes
            = edi::ReadWholeFile(QFile::encodeName(path).toStdString(), "the acknowledgment", std::uint64_t{64} << 20);
    } catch (const edi::EdiError& error) {
        reading.messages << QString::fromStdString(error.what());
        return reading;
    }
    // The hash must be taken before the bytes are moved into ParseAcknowledgment. It covers the
    // content alone, so a renamed or copied file is still known.
    const QString sha256 = QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                 QCryptographicHash::Sha256)
            .toHex());
    reading.sha256 = sha256;
    if (const std::optional<InboundFileRecord> before = log.InboundFile(sha256)) {
        reading.readBefore = true;
        reading.readBeforeAt = before->readAt;
        reading.messages << ReadBefore(path, before);
        return reading;
    }
    AcknowledgmentFile ack;
    try {
        ack = ParseAcknowledgment(std::move(bytes), QFile::encodeName(path).toStdString());
    } catch (const AcknowledgmentError& error) {
        reading.messages << QString::fromStdString(error.what());
        // A file caught in the middle of its transfer is remembered here too. Once complete, its
        // bytes have another hash, so it is read as a new file.
        log.RecordInbound({sha256, path, now, reading.messages.front()}, {});
        return reading;
    }
    return ApplyAcknowledgment(log, ack, path, sha256, now);
}

std::vector<AckReading> ScanInbound(SentLog& log, const QString& folder, const QDateTime& now)
{
    std::vector<AckReading> readings;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return readings;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& file : files) {
        AckReading reading = ReadAcknowledgmentFile(log, file.absoluteFilePath(), now);
        // Known files are dropped without a word, so scanning an unchanged folder again returns
        // only those that could not be read.
        if (!reading.readBefore)
            readings.push_back(std::move(reading));
    }
    return readings;
}

// The answered states borrow their words from AckStatusText, so that the history and the messages
// of the Matcher call a status the same.
QString SentStatusText(SentStatus status)
{
    switch (status) {
    case SentStatus::NotWritten:
        return QStringLiteral("not written");
    case SentStatus::Awaiting:
        return QStringLiteral("awaiting");
    case SentStatus::Overdue:
        return QStringLiteral("overdue");
    case SentStatus::Accepted:
        return AckStatusText(AckStatus::Accepted);
    case SentStatus::AcceptedWithErrors:
        return AckStatusText(AckStatus::AcceptedWithErrors);
    case SentStatus::PartiallyAccepted:
        return AckStatusText(AckStatus::PartiallyAccepted);
    case SentStatus::Rejected:
        return AckStatusText(AckStatus::Rejected);
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new state is not handled.
    return QStringLiteral("awaiting");
}

// The tests run from the strongest evidence to the weakest and the first that fits wins, so their
// order is the rule itself.
SentStatus StatusOf(const SentInterchange& sent, const std::vector<AcknowledgmentRecord>& records, bool expect997,
                    const QDateTime& now)
{
    const auto of = [](AckStatus status) {
        switch (status) {
        case AckStatus::Accepted:
            return SentStatus::Accepted;
        case AckStatus::AcceptedWithErrors:
            return SentStatus::AcceptedWithErrors;
        case AckStatus::PartiallyAccepted:
            return SentStatus::PartiallyAccepted;
        case AckStatus::Rejected:
            return SentStatus::Rejected;
        }
        return SentStatus::Rejected;
    };
    // Each pointer ends on the last matching record, so the records must come oldest first for the
    // latest answer to count. They point into the caller's vector and serve only within this call.
    const AcknowledgmentRecord* group = nullptr;
    const AcknowledgmentRecord* set = nullptr;
    const AcknowledgmentRecord* ta1 = nullptr;
    for (const AcknowledgmentRecord& record : records) {
        if (record.interchangeRow != sent.row)
            continue;
        if (record.kind == QLatin1String("TA1"))
            ta1 = &record;
        else if (record.st02.isEmpty())
            group = &record;
        else
            set = &record;
    }
    // The group's answer outranks that of its set, even when the set's record came later.
    if (group)
        return of(group->status);
    if (set)
        return of(set->status);
    // A rejected interchange ends the wait for a 997, so this must come before the overdue test.
    if (ta1 && ta1->status == AckStatus::Rejected)
        return SentStatus::Rejected;
    // A TA1 proves that the partner got the interchange, so with one at hand the missing written
    // mark no longer counts.
    if (!ta1 && !sent.written)
        return SentStatus::NotWritten;
    // The limit itself is already overdue: sent on Monday at 09:00, it is overdue from Tuesday at
    // 09:00. An accepting TA1 does not stop this, as the 997 is still owed; an invalid time never
    // gets here as overdue.
    if (expect997 && sent.written && sent.pressedAt.isValid()
        && sent.pressedAt.addSecs(std::chrono::seconds(kAcknowledgmentDue).count()) <= now)
        return SentStatus::Overdue;
    if (ta1)
        return of(ta1->status);
    return SentStatus::Awaiting;
}

// Reads the acknowledgments once for all interchanges of the profile. StatusOf can be given true
// for expect997, because a profile that expects none has already returned.
std::vector<SentInterchange> OverdueInterchanges(const SentLog& log, const PartnerProfile& profile,
                                                 const QDateTime& now)
{
    std::vector<SentInterchange> overdue;
    if (!profile.expect997)
        return overdue;
    const std::vector<AcknowledgmentRecord> records = log.Acknowledgments();
    for (SentInterchange& sent : log.Interchanges(profile.id))
        if (StatusOf(sent, records, true, now) == SentStatus::Overdue)
            overdue.push_back(std::move(sent));
    return overdue;
}

} // namespace kestrane::partner
