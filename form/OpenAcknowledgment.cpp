// The partner's acknowledgments in the window: a TA1 or 997 opened, the
// inbound folder read on Ctrl+R and at start-up, the overdue note, and a
// rejection shown at the fields of the invoice that was sent.
#include "form/OpenAcknowledgment.h"

#include "form/FieldMarker.h"
#include "form/MessageWidth.h"
#include "form/frmKestrane.h"
#include "generate/GenerateCommand.h"
#include "partner/AckCodes.h"
#include "partner/AckPlaces.h"
#include "partner/Folders.h"
#include "partner/SentLog.h"

#include "edi/EdiError.h"
#include "edi/FileRead.h"
#include "edi/Guideline.h"
#include "edi/SetPaths.h"
#include "edi/Text.h"
#include "edi/X12Reader.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <map>
#include <optional>

namespace kestrane {

namespace {

using partner::AcknowledgmentRecord;
using partner::AckReading;
using partner::AckStatus;
using partner::SentInterchange;

// fromStdString takes the bytes as UTF-8. The edi and partner helpers used here hand out
// std::string, while the message boxes need QString.
QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The row of the log of that number; null when there is none.
const SentInterchange* RowOf(const std::vector<SentInterchange>& rows, std::int64_t row)
{
    // The pointer returned points into rows itself, so it holds only while the caller keeps that
    // vector alive and unchanged.
    const auto found = std::ranges::find_if(rows, [row](const SentInterchange& s) { return s.row == row; });
    return found == rows.end() ? nullptr : &*found;
}

// Each interchange a reading acknowledged, with the status its records give it.
std::vector<std::pair<const SentInterchange*, partner::SentStatus>>
Acknowledged(const std::vector<SentInterchange>& rows, const AckReading& reading)
{
    // The pointers in the result point into rows, not into copies, so the caller has to keep rows
    // in a variable of its own for as long as it uses the result.
    std::vector<std::pair<const SentInterchange*, partner::SentStatus>> answered;
    for (const AcknowledgmentRecord& record : reading.records) {
        const SentInterchange* sent = RowOf(rows, record.interchangeRow);
        // A reading can hold several records for one interchange, but the interchange is listed
        // once, at its first record. Records for rows 7, 7 and 9 give two entries, in that order.
        // A record whose row is not in the log is passed over, so the result can be empty.
        if (sent == nullptr || std::ranges::any_of(answered, [sent](const auto& a) { return a.first == sent; }))
            continue;
        // The status is worked out from all the records of the reading, not just the one at hand,
        // so skipping the later records of the same interchange loses nothing. Only the time comes
        // from the first record.
        answered.emplace_back(sent, partner::StatusOf(*sent, reading.records, false, record.receivedAt));
    }
    return answered;
}

// The set a clerk can correct: rejected or accepted with errors.
bool Correctable(const AcknowledgmentRecord& record)
{
    // The set's control number must be there because ShowRejectionAtFields looks up the ST segment
    // by it. A record without one, or of another kind than a 997, names no set whose fields could
    // be marked.
    return !record.st02.isEmpty() && record.kind == QLatin1String("997")
           && (record.status == AckStatus::Rejected || record.status == AckStatus::AcceptedWithErrors);
}

QString FileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

} // namespace

// Decides by content, not by file name, whether the file is a partner's acknowledgment: it reads
// the ISA for the delimiters, then goes segment by segment until the first TA1 or ST. TA1 or
// ST*997 gives true; ST*810, a file without an ISA and a file that ends undecided give false.
// Reading stops at the deciding segment, so a large file is not read whole.
bool HoldsAcknowledgment(const std::string& localPath)
{
    try {
        // Opened as every input file is, so a named pipe or a device is left
        // to the order opening, which says what it is; "-" names a file here.
        edi::InputFile in(localPath == "-" ? "./-" : localPath, "the file");
        // The file is read in pieces of 64 KiB. Here have is how many bytes of the chunk are
        // filled and at is the next one to hand out; both start at 0, so the first call of next
        // fills the chunk.
        std::string chunk(std::size_t{1} << 16, '\0');
        std::size_t have = 0;
        std::size_t at = 0;
        const auto next = [&](char& c) {
            if (at == have) {
                // A read that brings no bytes is the end of the file. Both counters are then 0,
                // and c keeps its old value, so callers must look at the result before they use c.
                have = in.Read(chunk.data(), chunk.size());
                at = 0;
                if (have == 0)
                    return false;
            }
            c = chunk[at++];
            return true;
        };

        // What the X12 reader passes over before the ISA: a byte order mark,
        // then blanks and line ends.
        char c = 0;
        bool more = next(c);
        // The mark is the three bytes EF BB BF. Once the first is seen the other two must follow,
        // otherwise the file cannot start with an ISA and is turned down at once.
        if (more && c == '\xEF') {
            for (const char mark : {'\xBB', '\xBF'})
                if (!next(c) || c != mark)
                    return false;
            more = next(c);
        }
        while (more && (c == ' ' || c == '\t' || c == '\r' || c == '\n'))
            more = next(c);
        constexpr std::size_t kIsaLength = 106; // ISA through its segment terminator
        std::string isa;
        // The size is tested before next is called, so when the 106th byte has been added no
        // further byte is taken. The byte after the terminator is left for the loop over the
        // segments; swapping the two tests would lose the first letter of a segment that follows
        // directly.
        for (; more && isa.size() < kIsaLength; more = isa.size() < kIsaLength && next(c))
            isa += c;
        // An empty file, or one shorter than an ISA, ends here too, so the fixed offsets below are
        // within the string.
        if (isa.size() < kIsaLength || !isa.starts_with("ISA"))
            return false;
        // The ISA has elements of fixed width, so its delimiters stand at fixed places: the
        // element separator right after the three letters, the component separator at offset 104
        // and the segment terminator at 105. They are taken from the file because each sender may
        // choose its own.
        const char separator = isa[3];
        const char composite = isa[kIsaLength - 2];
        const char terminator = isa[kIsaLength - 1];
        // Between segments, as the X12 reader lays them out: line ends, and
        // blanks that are no delimiter.
        const auto layout = [&](char b) {
            // A blank or tab that serves as a delimiter is data and must be kept. If the separator
            // were a space, dropping it would spoil the comparison with "ST" and the separator.
            return b == '\r' || b == '\n'
                   || ((b == ' ' || b == '\t') && b != separator && b != composite && b != terminator);
        };
        // The first few bytes of each segment after the ISA, its layout
        // aside; the first TA1 or ST decides.
        constexpr std::size_t kHead = 8;
        // Eight bytes are enough to decide: the longest text compared, ST*997 and a separator, is
        // seven. What follows in a segment is read past without being stored.
        std::string head;
        // The return value says whether this segment settles the question, and holds then carries
        // the answer. A segment such as GS returns false and leaves holds alone.
        const auto decides = [&](bool& holds) {
            if (head.starts_with(std::string("TA1") + separator)) {
                holds = true;
                return true;
            }
            if (head.starts_with(std::string("ST") + separator)) {
                const std::string set = std::string("ST") + separator + "997";
                // The number has to end there, either with the segment or at a separator, so that
                // ST*9975 is not taken for a 997.
                holds = head == set || head.starts_with(set + separator);
                return true;
            }
            return false;
        };
        bool holds = false;
        while (next(c)) {
            if (c == terminator) {
                // The terminator is tested before the layout, so a file that ends its segments
                // with a line feed still has them judged one by one.
                if (decides(holds))
                    return holds;
                head.clear();
            } else if (head.empty() && layout(c)) {
                // Layout is skipped only before the first byte of a segment. Further in, a blank
                // belongs to the data and is kept in head.
                continue;
            } else if (head.size() < kHead) {
                head += c;
            }
        }
        // The last segment may lack its terminator, so what head holds at the end of the file is
        // judged as well.
        return decides(holds) && holds;
    } catch (const edi::EdiError&) {
        // Not to be read (gone, no permission, a named pipe): the order
        // opening reads it again and says why.
        return false;
    }
}

// Makes the one-sentence summary for a folder: how many files were read and how many interchanges
// got each status. An interchange answered by two files is counted once for each of them, with the
// status that file alone gives it.
QString ReadingsSummary(partner::SentLog& log, const std::vector<AckReading>& readings, const QString& folder)
{
    const std::vector<SentInterchange> rows = log.Interchanges();
    std::map<partner::SentStatus, int> counts;
    int unmatched = 0;
    for (const AckReading& reading : readings) {
        const auto answered = Acknowledged(rows, reading);
        // This counts files, not sets: a reading that matched no interchange in the log adds one,
        // whatever it contained. With three files, two of which give one interchange each the same
        // status, the sentence ends in "2", that status and "1 not recorded".
        if (answered.empty())
            ++unmatched;
        for (const auto& [sent, status] : answered)
            ++counts[status];
    }
    // The map keeps its keys sorted, so the statuses come in the order of the enumeration and not
    // in that of the files.
    QStringList parts;
    for (const auto& [status, count] : counts)
        parts << QStringLiteral("%1 %2").arg(count).arg(partner::SentStatusText(status));
    if (unmatched > 0)
        parts << (unmatched == 1 ? QStringLiteral("1 not recorded") : QStringLiteral("%1 not recorded").arg(unmatched));
    const QString said = parts.join(QStringLiteral(", "));
    if (readings.size() == 1)
        return QStringLiteral("1 acknowledgment read from %1: %2.").arg(folder, said);
    // The number is put in first, then folder and said in a single call. That call replaces both
    // places at once, so a percent sign and digit in the folder's name is not taken for a
    // placeholder.
    return QStringLiteral("%1 acknowledgments read from %2: %3.").arg(readings.size()).arg(folder, said);
}

void frmKestrane::SetAcknowledgmentClock(std::function<QDateTime()> clock)
{
    // An empty function brings back the system's clock, as the three readers of the clock test for
    // one before they call it.
    acknowledgmentClock_ = std::move(clock);
}

// False means the file is not an acknowledgment and nothing was shown, so the caller can go on and
// open it as something else. True means it was dealt with here, even if all that came of it was a
// warning.
bool frmKestrane::OpenAcknowledgmentFile(const std::string& localPath)
{
    if (!HoldsAcknowledgment(localPath))
        return false;
    // The path arrives as the bytes the file system uses; decodeName turns them into a QString by
    // the platform's file name encoding.
    const QString path = QFile::decodeName(QByteArray::fromStdString(localPath));
    const QDateTime now = acknowledgmentClock_ ? acknowledgmentClock_() : QDateTime::currentDateTime();
    try {
        // No log yet: nothing was sent that the file could answer, and no
        // log is made for it.
        if (!partner::SentLog::OpenToRead()) {
            ShowMessage(MessageKind::Warning,
                        tr("%1 is a partner's acknowledgment, but Kestrane has sent no invoice to any partner yet, "
                           "so it answers nothing sent from here. Nothing was recorded.")
                            .arg(FileName(path)),
                        tr("Check that the file is meant for this Kestrane."));
            return true;
        }
        partner::SentLog log = partner::SentLog::Open();
        // The empty folder tells ShowAcknowledgmentReadings that a single file was opened by hand,
        // which selects the wording for one file instead of the summary.
        ShowAcknowledgmentReadings(log, {partner::ReadAcknowledgmentFile(log, path, now)}, {});
    } catch (const partner::SentLogError& e) {
        ShowMessage(MessageKind::Warning,
                    tr("Kestrane cannot read the acknowledgment %1: the sent log cannot be used.").arg(FileName(path)),
                    tr("The file is left as it is; open it again once the sent log can be used."), Q(e.what()));
    }
    return true;
}

// The clerk asked for this reading, so each outcome is answered with a message, also when no
// partner is chosen or nothing new was found. ReadInboundAtStartup stays silent in those two
// cases.
void frmKestrane::ReadInbound()
{
    if (!partner_) {
        ShowMessage(MessageKind::Information,
                    tr("Acknowledgments are read from the chosen trading partner's Inbound folder, and no partner "
                       "is chosen."),
                    tr("Press Ctrl+T to choose the partner."));
        return;
    }
    const QString folder = partner::InboundFolder(*partner_);
    // The time is taken once, so all files of one scan are read with the same moment.
    const QDateTime now = acknowledgmentClock_ ? acknowledgmentClock_() : QDateTime::currentDateTime();
    try {
        partner::SentLog log = partner::SentLog::Open();
        const std::vector<AckReading> readings = partner::ScanInbound(log, folder, now);
        if (readings.empty()) {
            // The second text tells a missing folder from one that holds nothing new, and names
            // the profile where the folder is set. For a folder that exists it stays empty.
            ShowMessage(MessageKind::Information, tr("No new acknowledgments in %1").arg(folder),
                        QFileInfo(folder).isDir()
                            ? QString()
                            : tr("There is no such folder yet. The partner's files are looked for there (Inbound= in "
                                 "%1).")
                                  .arg(partner::PartnerProfilePath(partner_->id)));
            return;
        }
        ShowAcknowledgmentReadings(log, readings, folder);
    } catch (const partner::SentLogError& e) {
        ShowMessage(MessageKind::Warning,
                    tr("Kestrane cannot read the acknowledgments in %1: the sent log cannot be used.").arg(folder),
                    tr("The files are left as they are; press Ctrl+R again once the sent log can be used."),
                    Q(e.what()));
    }
}

// Up to two messages can follow each other here: first what the new files say, then the
// interchanges still without an answer. When there is neither, the window starts without a
// message.
void frmKestrane::ReadInboundAtStartup()
{
    if (!partner_)
        return;
    const QDateTime now = acknowledgmentClock_ ? acknowledgmentClock_() : QDateTime::currentDateTime();
    try {
        // Nothing sent yet: nothing to answer, and no log is made for it.
        if (!partner::SentLog::OpenToRead())
            return;
        partner::SentLog log = partner::SentLog::Open();
        const QString folder = partner::InboundFolder(*partner_);
        // The scan comes before the question for overdue interchanges, so that an answer waiting
        // in the folder is taken in first and its interchange is not reported as unanswered.
        const std::vector<AckReading> readings = partner::ScanInbound(log, folder, now);
        if (!readings.empty())
            ShowAcknowledgmentReadings(log, readings, folder);
        const std::vector<SentInterchange> overdue = partner::OverdueInterchanges(log, *partner_, now);
        if (!overdue.empty()) {
            QStringList lines;
            for (const SentInterchange& sent : overdue)
                lines << tr("Interchange %1 (invoice %2), sent %3")
                             .arg(sent.isa13, sent.big02,
                                  sent.pressedAt.toLocalTime().toString(QStringLiteral("MM/dd/yyyy HH:mm")));
            // However many are overdue, the note stays a few lines: the
            // first few named, every one in the details.
            constexpr std::size_t kNamed = 5;
            QStringList named;
            for (std::size_t i = 0; i < overdue.size() && i < kNamed; ++i)
                named << overdue[i].isa13;
            // With five overdue all five are named; with seven the first five are named, followed
            // by "and 2 more". The subtraction is reached only when there are more than kNamed, so
            // it cannot wrap below zero.
            const QString which = overdue.size() <= kNamed ? named.join(QStringLiteral(", "))
                                                           : tr("%1 and %2 more; the details list them all")
                                                                 .arg(named.join(QStringLiteral(", ")))
                                                                 .arg(overdue.size() - kNamed);
            const QString text
                = overdue.size() == 1
                      ? tr("%1 has not acknowledged interchange %2 with a 997 in the 24 hours since it was sent.")
                            .arg(partner_->name, overdue.front().isa13)
                      : tr("%1 has not acknowledged %2 interchanges with a 997 in the 24 hours since they were "
                           "sent: %3.")
                            .arg(partner_->name)
                            .arg(overdue.size())
                            .arg(which);
            ShowMessage(MessageKind::Warning, text,
                        tr("Ask the partner whether the files arrived, or press Ctrl+R once its 997s are in %1.")
                            .arg(partner::InboundFolder(*partner_)),
                        lines.join(QLatin1Char('\n')));
        }
    } catch (const partner::SentLogError& e) {
        ShowMessage(MessageKind::Warning,
                    tr("Kestrane cannot read the partner's acknowledgments: the sent log cannot be used."),
                    tr("Press Ctrl+R once the sent log can be used."), Q(e.what()));
    }
}

// Shows the outcome of one file (folder empty) or of a scan (folder given) in one message box. It
// goes through the readings once, gathering the headlines, the details, whether anything is amiss,
// and the first set that can be corrected. If there is such a set, the box gets a second button
// that leads to ShowRejectionAtFields.
void frmKestrane::ShowAcknowledgmentReadings(partner::SentLog& log, const std::vector<AckReading>& readings,
                                             const QString& folder)
{
    // Read once and kept to the end of the function, because Acknowledged and RowOf return
    // pointers into it.
    const std::vector<SentInterchange> rows = log.Interchanges();
    QStringList headlines, details;
    bool bad = false;
    // Only the first set that can be corrected is kept, as the window holds one invoice at a time.
    // Of several rejections in a scan, the button opens the first; the others are in the details.
    std::optional<std::pair<SentInterchange, AcknowledgmentRecord>> correctable;
    std::optional<std::vector<AcknowledgmentRecord>> recorded; // the log's, read once when needed
    QStringList others;
    for (const AckReading& reading : readings) {
        const auto answered = Acknowledged(rows, reading);
        for (const auto& [sent, status] : answered) {
            headlines << tr("%1: interchange %2 (invoice %3) is %4.")
                             .arg(sent->partnerName, sent->isa13, sent->big02, partner::SentStatusText(status));
            // One status other than accepted is enough to make the whole box a warning, and so is
            // a reading without records further down.
            bad = bad || status != partner::SentStatus::Accepted;
            if (partner_ && sent->partnerId != partner_->id && !others.contains(sent->partnerName))
                others << sent->partnerName;
        }
        for (const AcknowledgmentRecord& record : reading.records)
            if (!correctable && Correctable(record))
                if (const SentInterchange* sent = RowOf(rows, record.interchangeRow))
                    correctable.emplace(*sent, record);
        // A file read before recorded its answers then: a rejection the clerk
        // dismissed can still be taken to the fields.
        if (!correctable && reading.readBefore && !reading.sha256.isEmpty()) {
            // The log's acknowledgments are fetched at most once, however many files were read
            // before. They are matched by the hash of the file and not by its path, so a file that
            // was moved or renamed still finds its records.
            if (!recorded)
                recorded = log.Acknowledgments();
            for (const AcknowledgmentRecord& record : *recorded)
                if (!correctable && record.fileSha256 == reading.sha256 && Correctable(record))
                    if (const SentInterchange* sent = RowOf(rows, record.interchangeRow))
                        correctable.emplace(*sent, record);
        }
        if (reading.records.empty()) {
            bad = true;
            // What came of a file read before is in the details, as worded then.
            if (folder.isEmpty() && reading.readBefore)
                headlines << (reading.readBeforeAt.isValid()
                                  ? tr("%1 was read before (on %2); it was not read again.")
                                        .arg(FileName(reading.path), reading.readBeforeAt.toLocalTime().toString(
                                                                         QStringLiteral("MM/dd/yyyy HH:mm")))
                                  : tr("%1 was read before; it was not read again.").arg(FileName(reading.path)));
            else if (folder.isEmpty())
                headlines << tr("Nothing was recorded from %1: it matches nothing Kestrane sent.")
                                 .arg(FileName(reading.path));
        }
        // In a scan each file's messages stand under its name, since the summary above names no
        // files. For a single file the name would add nothing.
        const QString said = reading.messages.join(QStringLiteral("\n\n"));
        details << (folder.isEmpty() ? said : FileName(reading.path) + QStringLiteral(":\n") + said);
    }

    QString text = folder.isEmpty() ? headlines.join(QLatin1Char('\n')) : ReadingsSummary(log, readings, folder);
    if (folder.isEmpty() && readings.size() == 1 && readings.front().records.empty() && !readings.front().readBefore) {
        // What matched nothing, or could not be read, is said in full.
        text += QStringLiteral("\n\n") + readings.front().messages.join(QStringLiteral("\n\n"));
        // The messages have just gone into the text itself. Cleared details leave
        // SetMessageDetails nothing to do, so the same words are not offered twice.
        details.clear();
    }
    QStringList informative;
    if (!others.isEmpty())
        informative << tr("It answers what was sent to %1, not to %2, the partner chosen.")
                           .arg(others.join(QStringLiteral(", ")), partner_->name);
    if (correctable)
        informative << tr("Open the invoice sent to see the partner's reasons at its fields.");

    QMessageBox box(bad ? QMessageBox::Warning : QMessageBox::NoIcon, QStringLiteral("Kestrane"), text, QMessageBox::Ok,
                    this);
    if (!informative.isEmpty())
        box.setInformativeText(informative.join(QStringLiteral("\n\n")));
    SetMessageDetails(box, details.join(QStringLiteral("\n\n")));
    // The button exists exactly when correctable holds a value, so the test of open after the box
    // closes also covers the use of correctable.
    QPushButton* open = correctable ? box.addButton(tr("Open the invoice sent"), QMessageBox::AcceptRole) : nullptr;
    // Enter closes the box without touching the fields; loading the sent invoice takes a
    // deliberate click.
    box.setDefaultButton(QMessageBox::Ok);
    // This works on the labels that exist at the time of the call, and the informative text gets
    // its label only when it is set, so it has to come after setInformativeText. FitMessageBox
    // follows because it measures the finished texts.
    ShowAsPlainText(box);
    FitMessageBox(box);
    box.exec();
    if (open && box.clickedButton() == open)
        ShowRejectionAtFields(log, correctable->first, correctable->second);
}

// Puts a sent invoice back on the window and marks what the partner objected to. The partner is
// switched if need be, the invoice loaded, the reported positions looked up in the bytes as sent,
// each turned into a finding, and PlaceFindings then relates the findings to the fields. A failure
// at any of these steps shows a warning and ends there.
void frmKestrane::ShowRejectionAtFields(partner::SentLog& log, const SentInterchange& sent,
                                        const AcknowledgmentRecord& record)
{
    // Asked before the partner or the fields are changed, so a refusal leaves the window as it
    // was.
    if (!SentFieldsKept(sent))
        return;
    // The fields feed what is sent to the partner the invoice went to.
    QString switched;
    // The text is prepared here but shown only in the closing message. It stays empty when the
    // right partner was already chosen.
    if (!partner_ || partner_->id != sent.partnerId) {
        switched = tr("The window now invoices %1, to whom it was sent (for this window; the partner remembered "
                      "for the next start is unchanged).")
                       .arg(sent.partnerName);
        try {
            // The profile is read before ChoosePartner is entered, so a profile that cannot be
            // read leaves the partner and the fields as they are.
            ChoosePartner(partner::ReadPartnerProfile(sent.partnerId));
        } catch (const partner::PartnerProfileError& e) {
            ShowMessage(MessageKind::Warning,
                        tr("The invoice sent to %1 cannot be opened: its trading partner cannot be used.")
                            .arg(sent.partnerName),
                        tr("Press Ctrl+T to correct the profile."), Q(e.what()));
            return;
        }
    }
    // From here on the sent invoice is on the window, and the two later warnings say so, because
    // they return without taking it off again.
    LoadSentInvoice(sent);

    // The partner counts positions in the file it received, so the bytes kept in the log are
    // searched, not an invoice generated afresh from the fields.
    const std::string bytes = log.SentBytes(sent.row).toStdString();
    const std::string st02 = record.st02.toStdString();
    QStringList notPlaced;
    std::vector<edi::Finding> findings;
    try {
        const std::vector<partner::SentPlace> places = partner::PlacesInSent(bytes, st02, record.segments);
        const edi::X12File file = edi::ParseX12(bytes, "the interchange as sent");
        // An interchange can hold several sets; the one meant is the ST whose second element is
        // the control number the record answers.
        std::size_t st = 0;
        while (st < file.segments.size()
               && !(file.segments[st].id == "ST" && file.ValueAt(file.segments[st], 2) == st02))
            ++st;
        // One path for each segment of the set, counted from its ST. Without a guideline the list
        // is empty, and each place then ends up in notPlaced instead of at a field.
        const std::vector<edi::SegmentPath> paths
            = checkGuideline_ ? edi::SegmentPathsOfSet(file, st, *checkGuideline_) : std::vector<edi::SegmentPath>{};
        for (const partner::SentPlace& place : places) {
            const partner::SegmentNote& segment = *place.segment;
            // An AK3 whose AK4s name the elements is said by them.
            if (!place.element && !segment.elements.empty() && (segment.code.empty() || segment.code == "8"))
                continue;
            QString reason = place.element ? Q(partner::ElementErrorText(place.element->code))
                                           : Q(partner::SegmentErrorText(segment.code));
            if (place.element && !place.element->badValue.empty())
                reason += tr(" The partner quotes \"%1\".").arg(Q(place.element->badValue));
            const std::string name = place.element ? edi::ElementName(segment.segmentId, place.element->position,
                                                                      place.element->componentPosition)
                                                   : segment.segmentId;
            // The place counts segments from the start of the file, paths from the ST: with the ST
            // at 2, segment 7 has path 5. Being unsigned, the difference for a segment before the
            // ST wraps to a huge number, which the size test turns away.
            const std::size_t index = place.segmentIndex - st;
            if (!place.found || index >= paths.size()) {
                // What cannot be placed is not dropped: it is worded here and goes into the
                // details, with the segment that really stands at that position, if there is one.
                notPlaced << tr("%1 at position %2 of the set: %3 (the invoice as sent holds %4 there, so no field "
                                "can be named).")
                                 .arg(Q(name))
                                 .arg(segment.position)
                                 .arg(reason,
                                      place.sentId.empty() ? tr("no segment") : tr("segment %1").arg(Q(place.sentId)));
                continue;
            }
            edi::Finding finding(edi::FindingKind::PartnerReported);
            // An invoice accepted with errors was still taken, so its findings are warnings; those
            // of a rejected one are errors.
            finding.severity = record.status == AckStatus::Rejected ? edi::Severity::Error : edi::Severity::Warning;
            finding.line = place.line;
            finding.column = place.column;
            finding.setId = "810";
            finding.controlNumber = st02;
            finding.path = paths[index];
            // A note on an element points at that element and component. A note on the segment
            // lists all its elements as candidates instead, counted from 1 as X12 does.
            if (place.element) {
                finding.element = name;
                finding.position = place.element->position;
                finding.subPosition = place.element->componentPosition;
            } else {
                // About the whole segment: the first of its elements a field fed is marked.
                for (std::size_t p = 1; p <= file.segments[place.segmentIndex].elementCount; ++p)
                    finding.rulePositions.push_back({static_cast<int>(p), 0});
            }
            finding.message = tr("%1 reports: %2").arg(sent.partnerName, reason).toStdString();
            findings.push_back(std::move(finding));
        }
    } catch (const std::exception& e) {
        // Nothing has been marked yet at this point, so the invoice stays on the window without
        // marks, and the findings gathered so far are dropped.
        ShowMessage(MessageKind::Warning,
                    tr("The invoice sent in interchange %1 is on the window, but the partner's positions cannot be "
                       "placed in it: %2")
                        .arg(sent.isa13, Q(e.what())));
        return;
    }
    GenerateCommand::PlacedFindings placed;
    try {
        placed = generate_->PlaceFindings(findings);
    } catch (const std::exception& e) {
        ShowMessage(MessageKind::Warning,
                    tr("The invoice sent in interchange %1 is on the window, but its fields cannot be marked: %2")
                        .arg(sent.isa13, Q(e.what())));
        return;
    }
    MarkFileProblems(placed.marks);
    const QString what = tr("Invoice %1, as sent to %2 in interchange %3, is on the window.")
                             .arg(sent.big02, sent.partnerName, sent.isa13);
    // Two kinds of position have no field: those PlaceFindings found no field for, and those that
    // never became a finding. With one mark, one unfed and one not placed this is 2, and the
    // message sends the clerk to the details.
    const qsizetype elsewhere = placed.unfed.size() + notPlaced.size();
    QString said;
    // The wording claims that the fields are marked without reservation only when elsewhere is 0.
    // With no marks at all it tells a record that names no position from one whose positions no
    // field fed.
    if (placed.marks.empty())
        said = record.segments.empty()
                   ? tr("The partner names no segment or element, so no field is marked; the reasons are in the "
                        "details.")
                   : tr("No field fed the positions the partner names; the details list them.");
    else if (elsewhere == 0 && record.status == AckStatus::Rejected)
        said = placed.marks.size() == 1
                   ? tr("The field the partner rejects is marked, with its reason.")
                   : tr("The %1 fields the partner rejects are marked, with their reasons.").arg(placed.marks.size());
    else if (elsewhere == 0)
        said = placed.marks.size() == 1 ? tr("The field the partner finds in error is marked, with its reason.")
                                        : tr("The %1 fields the partner finds in error are marked, with their reasons.")
                                              .arg(placed.marks.size());
    else
        said = tr("%1 marked at their fields; the details list the positions no field fed.")
                   .arg(placed.marks.size() == 1 ? tr("1 problem") : tr("%1 problems").arg(placed.marks.size()));
    // An invoice accepted with errors was taken: sent again, it would be paid twice.
    if (record.status == AckStatus::Rejected)
        said += QLatin1Char(' ') + tr("Correct them and press Generate to send the invoice again.");
    else
        said += QLatin1Char(' ')
                + (placed.marks.empty() ? tr("The partner accepted the invoice: correct what the details list in the "
                                             "invoices to come.")
                   : placed.marks.size() == 1 ? tr("The partner accepted the invoice: correct the field marked in the "
                                                   "invoices to come.")
                                              : tr("The partner accepted the invoice: correct the fields marked in the "
                                                   "invoices to come."))
                + QLatin1Char(' ') + tr("Do not send this one again, which would bill the buyer twice.");
    if (!switched.isEmpty())
        said += QStringLiteral("\n\n") + switched;
    // The order is: marked at fields, fed by no field, not placed, then the reasons as recorded.
    // Trimming removes an empty line that a missing part would leave at either end.
    const QString details
        = (placed.marked + placed.unfed + notPlaced + QStringList{record.reasons}).join(QLatin1Char('\n')).trimmed();
    ShowMessage(record.status == AckStatus::Rejected ? MessageKind::Warning : MessageKind::Information, what, said,
                details);
}

} // namespace kestrane
