// The 997 answering a buyer's purchase order file: built, checked, numbered and placed in the outbound folder.
#include "generate/OrderAcknowledgment.h"

#include "generate/OutboundFile.h"
#include "partner/SentLog.h"

#include "edi/Edi.h"
#include "edi/ElementCheck.h"
#include "edi/FileRead.h"
#include "edi/ProgramFiles.h"
#include "edi/Validator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>

#include <algorithm>
#include <utility>

namespace kestrane {

namespace {

QString FromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// The way back from FromUtf8: both conversions use UTF-8, so text survives the trip between the
// profile's QString fields and the std::string values of the edi classes.
std::string Std(const QString& text)
{
    return text.toStdString();
}

// Whether value can stand in a 997 element of these lengths as it is: X12
// characters, none of the document's delimiters.
bool Fits(const edi::EdiDocument& document, std::string_view value, std::size_t min, std::size_t max)
{
    // The cast keeps a byte above 127 from reaching the character test as a negative number where
    // char is signed. A delimiter inside the value would split it into two elements, so such a
    // value is refused here and never escaped. An empty value fails whenever min is at least 1, as
    // it is in every call below.
    return value.size() >= min && value.size() <= max
           && std::ranges::all_of(value, [](char c) { return edi::InX12CharacterSet(static_cast<unsigned char>(c)); })
           && !document.FindDelimiter(value);
}

// Leaves the element unset for an empty value, so an optional element such as AK402 is simply
// absent when the syntax check gave no reference.
void Put(edi::EdiSegment segment, int position, std::string_view value)
{
    if (!value.empty())
        segment.DataElementValue(position, value);
}

// The first findings of the check, one a line, for the message of a 997 that
// did not pass it.
std::string FindingsText(const std::vector<edi::Finding>& findings)
{
    // Seven findings give five lines and "(and 2 more)". Each line begins with its own line break,
    // so the text can follow straight on the caller's colon.
    constexpr std::size_t kShown = 5;
    std::string text;
    for (std::size_t i = 0; i < findings.size() && i < kShown; ++i)
        text += "\n" + findings[i].message;
    if (findings.size() > kShown)
        text += "\n(and " + std::to_string(findings.size() - kShown) + " more)";
    return text;
}

} // namespace

// The profile describes what is sent to the partner, so its receiver ids are compared with the
// sender ids of the group that came in. The comparison is exact, without trimming or folding case.
// One 850 among the sets is enough, and the 997 then answers all sets of that group.
bool AnswersToPartner(const edi::GroupSyntax& group, const partner::PartnerProfile& profile)
{
    return QString::fromStdString(group.senderId) == profile.receiverId
           && QString::fromStdString(group.groupSender) == profile.groupReceiver
           && std::ranges::any_of(group.sets, [](const edi::SetSyntax& set) { return set.id == "850"; });
}

// Builds one interchange with one group and one 997 in memory and gives its text only when it
// passes the guideline. It touches neither the sent log nor the disk, so AcknowledgePurchaseOrders
// can run it once as a trial and again with the reserved number. Throws edi::EdiError when the
// check finds anything.
std::string AcknowledgmentInterchange(const edi::GroupSyntax& group, const partner::PartnerProfile& profile,
                                      std::shared_ptr<const edi::Guideline> guideline, const QDateTime& at,
                                      std::uint32_t controlNumber)
{
    edi::EdiDocument document;
    // Taken before the pointer is moved away two lines down, because the check at the end still
    // needs the guideline. The caller's own shared pointer keeps the object alive meanwhile.
    const edi::Guideline& rules = *guideline;
    document.UseStandard(std::move(guideline));
    // The delimiters are set before any content, since Fits asks the document for them when it
    // judges the values received.
    std::string terminator(1, '~');
    terminator += partner::LineEndText(profile.lineEnd);
    document.SegmentTerminator(terminator);
    document.ElementSeparator("*");
    document.CompositeSeparator(">");

    edi::EdiInterchange interchange = document.CreateInterchange("X", "004010");
    // ISA13 is the control number padded to nine digits: 42 becomes 000000042, while GS06 below
    // carries it plain as 42.
    const std::pair<int, std::string> interchangeHeader[] = {
        {1, "00"},
        {3, "00"},
        {5, Std(profile.senderQualifier)},
        {6, Std(profile.senderId)},
        {7, Std(profile.receiverQualifier)},
        {8, Std(profile.receiverId)},
        {9, Std(at.toString(QStringLiteral("yyMMdd")))},
        {10, Std(at.toString(QStringLiteral("HHmm")))},
        {11, "U"},
        {12, "00401"},
        {13, Std(QStringLiteral("%1").arg(controlNumber, 9, 10, QLatin1Char('0')))},
        {14, "0"},
        // An answer is in the mode of what it answers: a production order gets a production 997.
        {15, group.usage == "T" || group.usage == "P" ? group.usage : Std(QString(profile.usage))},
        {16, ">"},
    };
    for (const auto& [position, value] : interchangeHeader)
        interchange.HeaderSegment().DataElementValue(position, value);

    edi::EdiGroup functionalGroup = interchange.CreateGroup("004010");
    const std::pair<int, std::string> groupHeader[] = {
        {1, "FA"},
        {2, Std(profile.groupSender)},
        {3, Std(profile.groupReceiver)},
        {4, Std(at.toString(QStringLiteral("yyyyMMdd")))},
        {5, Std(at.toString(QStringLiteral("HHmm")))},
        {6, std::to_string(controlNumber)},
        {7, "X"},
        {8, Std(profile.version)},
    };
    for (const auto& [position, value] : groupHeader)
        functionalGroup.HeaderSegment().DataElementValue(position, value);

    edi::EdiTransactionSet set = functionalGroup.CreateTransactionSet("997");
    // 329 is the X12 data element number of ST02, not a position. The interchange holds a single
    // set, so a fixed number is enough.
    set.HeaderSegment().DataElementValue("329", "0001");
    // AK1 repeats the functional id and control number of the group received, by which the buyer
    // finds the group this answers.
    edi::EdiSegment segment = set.SegmentAt("AK1");
    segment.DataElementValue(1, group.functionalId);
    segment.DataElementValue(2, group.controlNumber);

    // A set whose ST01 or ST02 no AK2 can carry is counted in AK9 alone:
    // it was rejected for them.
    int answered = 0;
    for (const edi::SetSyntax& received : group.sets) {
        if (!Fits(document, received.id, 3, 3) || !Fits(document, received.controlNumber, 4, 9))
            continue;
        // The count rises only for a set that gets its AK2, so the loops are numbered without
        // gaps: with the second of three sets left out, the third goes into AK2(2).
        const std::string loop = "AK2(" + std::to_string(++answered) + ")";
        set.SegmentAt(loop + "\\AK2", segment);
        segment.DataElementValue(1, received.id);
        segment.DataElementValue(2, received.controlNumber);
        int segments = 0;
        for (const edi::SegmentSyntaxError& bad : received.segments) {
            // An id too long for AK301 is cut to its first three characters;
            // AK302 says where it stands.
            const std::string id = bad.id.substr(0, 3);
            // A bad segment left out here takes its element errors with it, but the set's AK5 is
            // still written below and carries its verdict.
            if (!Fits(document, id, 2, 3))
                continue;
            const std::string inner = loop + "\\AK3(" + std::to_string(++segments) + ")";
            set.SegmentAt(inner + "\\AK3", segment);
            segment.DataElementValue(1, id);
            segment.DataElementValue(2, std::to_string(bad.position));
            segment.DataElementValue(4, bad.code);
            int elements = 0;
            for (const edi::ElementSyntaxError& element : bad.elements) {
                set.SegmentAt(inner + "\\AK4(" + std::to_string(++elements) + ")", segment);
                segment.DataElementValue(1, std::to_string(element.position));
                Put(segment, 2, element.reference);
                segment.DataElementValue(3, element.code);
                // The copy of the bad data is left out when it is empty, too long or holds
                // characters that cannot be sent. The position and error code already put still
                // report the error.
                if (Fits(document, element.copy, 1, 99))
                    segment.DataElementValue(4, element.copy);
            }
        }
        set.SegmentAt(loop + "\\AK5", segment);
        segment.DataElementValue(1, std::string(1, received.acknowledgment));
        // Error codes start at AK502, after the verdict in AK501: the first goes to position 2,
        // the second to 3.
        for (std::size_t i = 0; i < received.errors.size(); ++i)
            segment.DataElementValue(static_cast<int>(i) + 2, received.errors[i]);
    }

    // The counts come from the group as checked, not from answered, so sets left out above are
    // still included in them. The group's error codes start at AK905.
    set.SegmentAt("AK9", segment);
    segment.DataElementValue(1, std::string(1, group.acknowledgment));
    segment.DataElementValue(2, group.included);
    segment.DataElementValue(3, std::to_string(group.received));
    segment.DataElementValue(4, std::to_string(group.accepted));
    for (std::size_t i = 0; i < group.errors.size(); ++i)
        segment.DataElementValue(static_cast<int>(i) + 5, group.errors[i]);

    // The check reads the finished text, delimiters and envelope included, so what is returned is
    // exactly what was checked.
    std::string text = document.ToX12();
    const std::vector<edi::Finding> findings = edi::ValidateText(text, rules, "997");
    if (!findings.empty())
        throw edi::EdiError("the 997 does not pass the check against its guideline:" + FindingsText(findings));
    return text;
}

// Standard exceptions from the work end up as text in result.failure instead of leaving the
// function, so a failed 997 does not stop the order from opening. Neither files nor a failure
// means there was nothing to do: the profile sends no 997, no group is this partner's, or each was
// answered before.
AcknowledgmentsWritten AcknowledgePurchaseOrders(const std::string& localPath, const partner::PartnerProfile& profile,
                                                 const std::filesystem::path& programFolder, const QDateTime& at)
{
    AcknowledgmentsWritten result;
    if (!profile.send997)
        return result;
    // Only words the message; the caller of this lambda still has to leave the function itself.
    const auto failed = [&](const QString& why) {
        result.failure
            = QCoreApplication::translate("OrderAcknowledgment",
                                          "Kestrane could not write the 997 that tells %1 this purchase order "
                                          "was received: %2\n\nThe order opens all the same. Open the file again "
                                          "to try once more.")
                  .arg(profile.name, why);
    };
    try {
        const edi::ShippedGuideline shipped
            = edi::FindShippedGuideline(programFolder, edi::kAcknowledgmentGuidelineFile);
        const std::shared_ptr<const edi::Guideline> guideline = edi::ReadGuideline(shipped.path.string());

        edi::InputFile input(localPath, "the purchase order");
        // The stream reads through a reference to input, so input has to be declared first and
        // outlive it.
        edi::X12Stream stream([&](char* into, std::size_t size) { return input.Read(into, size); }, localPath);
        std::vector<edi::GroupSyntax> groups = edi::CheckGroupSyntax(stream, *guideline);
        std::erase_if(groups, [&](const edi::GroupSyntax& group) { return !AnswersToPartner(group, profile); });
        if (groups.empty())
            return result;

        const QString outbound = partner::OutboundFolder(profile);
        if (outbound.isEmpty()) {
            failed(QCoreApplication::translate("OrderAcknowledgment",
                                               "the profile names no outbound folder and your documents folder "
                                               "is not known. Name one in the partner's profile (Ctrl+T, Edit)."));
            return result;
        }
        partner::SentLog log = partner::SentLog::Open();
        // Held until every group's 997 is placed and marked: a claim without
        // its file is then one whose program stopped, which is answered again.
        const std::unique_ptr<QLockFile> answering = log.LockAnswering();
        // A failure at one group ends the loop, while the files placed for earlier groups stay in
        // the result. When the file is opened again, those groups get no reservation and only the
        // rest are answered.
        for (const edi::GroupSyntax& group : groups) {
            // Checked before a number is taken: a 997 refused takes none.
            AcknowledgmentInterchange(group, profile, guideline, at,
                                      std::max<std::uint32_t>(profile.firstControlNumber, 1));
            // These four values identify a group in the log, so the same group arriving in another
            // file counts as answered too.
            const partner::AnsweredGroup answered{FromUtf8(group.senderQualifier), FromUtf8(group.senderId),
                                                  FromUtf8(group.groupSender), FromUtf8(group.controlNumber)};
            const std::optional<partner::Reservation> reservation = log.ReserveAcknowledgment(profile, answered, at);
            if (!reservation)
                continue; // answered before
            const std::string text
                = AcknowledgmentInterchange(group, profile, guideline, at, reservation->controlNumber);
            const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
            const QString path = QDir(outbound).filePath(partner::AcknowledgmentFileName(*reservation));
            try {
                WriteNewOutboundFile(path, bytes);
            } catch (const OutboundFileError&) {
                // Gives the claim back because no file stands for it, then passes the error on to
                // the outer handler, which words it for the clerk.
                log.ReleaseAcknowledgment(reservation->row);
                throw;
            }
            // Marked only once the file is in place. Marked earlier, a group whose program stopped
            // in between would count as answered without a 997.
            log.MarkWritten(reservation->row, path, bytes);
            result.files << path;
        }
    } catch (const std::exception& e) {
        failed(FromUtf8(e.what()));
    }
    return result;
}

} // namespace kestrane
