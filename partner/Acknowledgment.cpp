// Reading a partner's TA1 and 997 acknowledgments from their file.
#include "partner/Acknowledgment.h"

#include "edi/CompiledRules.h"
#include "edi/EdiError.h"
#include "edi/EnvelopeCheck.h"
#include "edi/FileRead.h"
#include "edi/FindingReport.h"
#include "edi/Guideline.h"
#include "edi/PackedId.h"
#include "edi/Text.h"
#include "edi/X12Reader.h"

#include <charconv>
#include <span>

namespace kestrane::partner {

namespace {

using edi::X12File;
using edi::X12Segment;

// An acknowledgment is a few kilobytes; a file far larger is no acknowledgment.
constexpr std::uint64_t kMaxBytes = std::uint64_t{64} << 20;

// Takes off spaces at both ends and keeps inner ones; all spaces give an empty text. The ISA's ids
// are padded to a fixed width, so they would not match the log's ids without this.
std::string Trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// Takes a whole number from 0 up and nothing else: "12" gives 12, while an empty text, "12A", "-1"
// or a number too large for int gives nullopt. Callers that need at least 1 go through Position.
std::optional<int> Count(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// The envelope check's errors, kept for the message.
class Errors final : public edi::FindingSink {
public:
    // Warnings and other lesser findings are passed over, so only an Error can make CheckEnvelope
    // refuse the file.
    void Take(std::span<edi::Finding> findings) override
    {
        for (edi::Finding& finding : findings)
            if (finding.severity == edi::Severity::Error)
                messages.push_back("line " + std::to_string(finding.line) + ": " + finding.message);
    }
    std::vector<std::string> messages;
};

// What is missing when the interchange is not whole.
class Wholeness final : public edi::SetListener {
public:
    void SetOpened(const X12Segment&, const std::string&) override { }
    // A cut set is noted by the trailer it lacks, so that SetCut and TrailerMissing fill one list
    // for the message.
    void SetCut(const X12Segment&, bool) override { missing.push_back("SE"); }
    void TrailerMissing(const X12Segment&, std::string_view trailer) override { missing.emplace_back(trailer); }
    std::vector<std::string> missing;
};

[[noreturn]] void Refuse(const std::string& source, const std::string& what)
{
    throw AcknowledgmentError(source + ": " + what);
}

// Checks the envelope as the toolkit checks every interchange: pairs,
// counts and control numbers. An acknowledgment with a broken envelope may
// answer something else than it seems to, so it is not read.
void CheckEnvelope(const X12File& file)
{
    // An empty guideline: the check needs a rule book, but here only the envelope matters. These
    // objects are declared before envelope, which is built on them, and so are destroyed after it.
    const edi::Guideline none{};
    const edi::RuleBook rules(none);
    edi::RuleMemos memos;
    Errors errors;
    edi::FindingReport report(file, errors);
    Wholeness wholeness;
    edi::EnvelopeCheck envelope(file, rules, memos, report, wholeness);
    for (const X12Segment& segment : file.segments) {
        // A segment with neither id nor elements says nothing and is not shown to the envelope
        // check.
        if (segment.id.empty() && segment.elementCount == 0)
            continue;
        const std::uint64_t key = edi::PackId(segment.id);
        // Take stands first in the condition, so it runs for each segment and not just for an SE.
        // The set is closed only when that SE belongs to an open one.
        if (envelope.Take(segment, key) == edi::EnvelopeCheck::Role::InSet && key == edi::PackId("SE"))
            envelope.CloseSet(segment);
        report.Flush();
    }
    if (!file.segments.empty())
        envelope.AtFileEnd(file.segments.back());
    // A last flush after AtFileEnd, so that what it found is in errors before the lists are judged
    // below.
    report.Flush();
    // This comes before the errors, because a file cut short calls for other advice: wait and read
    // again, instead of asking for a new one. With trailers missing the message lists them, as in
    // "missing SE, GE"; with none missing, the unterminated last segment is the reason.
    if (!wholeness.missing.empty() || (!file.segments.empty() && !file.segments.back().terminated)) {
        std::string missing;
        for (const std::string& trailer : wholeness.missing)
            missing += (missing.empty() ? "" : ", ") + trailer;
        Refuse(file.source, "the acknowledgment is not whole ("
                                + (missing.empty() ? "its last segment is cut short" : "missing " + missing)
                                + "): it may still be arriving. Read it again once the partner's transfer has "
                                  "finished, or ask the partner to send it again.");
    }
    if (!errors.messages.empty()) {
        std::string text;
        // Three errors are quoted and the rest counted: five errors end with "; and 2 more".
        for (std::size_t i = 0; i < errors.messages.size() && i < 3; ++i)
            text += (i ? "; " : "") + errors.messages[i];
        if (errors.messages.size() > 3)
            text += "; and " + std::to_string(errors.messages.size() - 3) + " more";
        Refuse(file.source, "the acknowledgment's envelope is broken, so what it answers cannot be trusted (" + text
                                + "). Ask the partner to send it again.");
    }
}

// Builds the AcknowledgmentFile in one pass over the segments. New entries are pushed at the back,
// and later segments fill in the last entry, so the segments must come in file order and one
// Reader serves one Read.
class Reader {
public:
    explicit Reader(const X12File& file)
        : file_(file)
    {
    }

    AcknowledgmentFile Read()
    {
        AcknowledgmentFile result;
        result.source = file_.source;
        for (const X12Segment& segment : file_.segments)
            Take(segment, result);
        // Asked only after the last segment, since a TA1 or a 997 may stand anywhere in the file.
        // An envelope with neither would else pass as an empty answer.
        if (!seenAck_)
            Refuse(file_.source, "the file holds no TA1 and no 997, so it acknowledges nothing. Kestrane reads the "
                                 "partner's 997 functional acknowledgments and TA1 interchange acknowledgments; an "
                                 "order or an invoice is opened in the window instead.");
        return result;
    }

private:
    // The view points into the parsed file, which ParseAcknowledgment drops on return, so whatever
    // goes into the result is copied to a string.
    std::string_view At(const X12Segment& segment, std::size_t position) const
    {
        return file_.ValueAt(segment, position);
    }

    [[noreturn]] void Bad(const X12Segment& segment, const std::string& what) const
    {
        // <file>:<line>: as every message about an input file.
        throw AcknowledgmentError(file_.source + ":" + std::to_string(segment.line) + ": " + what);
    }

    // Positions count from 1, so 0 is refused like a text that is no number. The element's name is
    // there only for the message.
    int Position(const X12Segment& segment, std::string_view text, const char* element) const
    {
        const std::optional<int> value = Count(text);
        if (!value || *value < 1)
            Bad(segment, std::string(element) + " " + edi::ShowValue(text)
                             + " is no position. The acknowledgment is malformed; ask the partner to send it "
                               "again.");
        return *value;
    }

    // Sorts a segment by its id. Those that match no branch, such as GE and IEA, are passed over,
    // and what lies between ST and SE goes to InSet.
    void Take(const X12Segment& segment, AcknowledgmentFile& result)
    {
        const std::string_view id = segment.id;
        if (id == "ISA") {
            AckInterchange interchange;
            // Only the qualifiers and ids are trimmed; the control number is kept as it came.
            interchange.senderQualifier = Trimmed(At(segment, 5));
            interchange.senderId = Trimmed(At(segment, 6));
            interchange.receiverQualifier = Trimmed(At(segment, 7));
            interchange.receiverId = Trimmed(At(segment, 8));
            interchange.controlNumber = std::string(At(segment, 13));
            result.interchanges.push_back(std::move(interchange));
            return;
        }
        if (result.interchanges.empty())
            return; // the envelope check placed everything inside an ISA
        // Fetched anew for each segment, because a later push_back may move the interchanges and
        // leave an older reference dangling.
        AckInterchange& interchange = result.interchanges.back();
        if (id == "TA1") {
            seenAck_ = true;
            interchange.notes.push_back({std::string(At(segment, 1)), std::string(At(segment, 2)),
                                         std::string(At(segment, 3)), std::string(At(segment, 4)),
                                         std::string(At(segment, 5))});
        } else if (id == "GS") {
            // GS02 is the sender and GS03 the receiver of the answer; Group in the Matcher swaps
            // them to find the group as it was sent.
            interchange.groups.push_back(
                {std::string(At(segment, 1)), std::string(At(segment, 2)), std::string(At(segment, 3)), {}});
        } else if (id == "ST") {
            const std::string_view setId = At(segment, 1);
            if (setId == "999")
                Bad(segment, "the file holds a 999 implementation acknowledgment, which belongs to X12 005010. "
                             "Kestrane sends 004010 invoices and reads their 997; ask the partner for a 997.");
            // Any other set refuses the whole file, even when TA1s or 997s came before it, so no
            // partial result leaves the Reader.
            if (setId != "997")
                Bad(segment, "the file holds a " + edi::ShowValue(setId)
                                 + " set, not a 997 acknowledgment. Open an order or an invoice in the window "
                                   "instead; an acknowledgment file holds only TA1 and 997.");
            if (interchange.groups.empty())
                Bad(segment, "the 997 stands outside a functional group (GS). The acknowledgment is malformed; "
                             "ask the partner to send it again.");
            seenAck_ = true;
            inSet_ = true;
            // An empty response first; InSet fills it while inSet_ holds, always through back().
            interchange.groups.back().responses.push_back({});
            interchange.groups.back().responses.back().setControlNumber = std::string(At(segment, 2));
        } else if (id == "SE") {
            inSet_ = false;
        } else if (inSet_) {
            InSet(segment, interchange.groups.back().responses.back());
        }
    }

    void InSet(const X12Segment& segment, GroupResponse& group)
    {
        const std::string_view id = segment.id;
        if (id == "AK1") {
            group.functionalId = std::string(At(segment, 1));
            group.controlNumber = std::string(At(segment, 2));
        } else if (id == "AK2") {
            // Code and notes stay empty until the AK5. If none comes, SetStatus finds no status
            // for the empty code and the Matcher records nothing for the set.
            group.sets.push_back({std::string(At(segment, 1)), std::string(At(segment, 2)), {}, {}, {}});
        } else if (id == "AK3") {
            if (group.sets.empty())
                Bad(segment, "an AK3 stands before any AK2, so it says no set. The acknowledgment is malformed; "
                             "ask the partner to send it again.");
            group.sets.back().segments.push_back({std::string(At(segment, 1)),
                                                  Position(segment, At(segment, 2), "AK302"),
                                                  std::string(At(segment, 3)),
                                                  std::string(At(segment, 4)),
                                                  {}});
        } else if (id == "AK4") {
            // The sets are tested first, since back() on an empty vector is undefined. This also
            // catches an AK4 that follows a new AK2 directly, where an earlier set's AK3 must not
            // be used.
            if (group.sets.empty() || group.sets.back().segments.empty())
                Bad(segment, "an AK4 stands before any AK3, so it names no segment. The acknowledgment is "
                             "malformed; ask the partner to send it again.");
            ElementNote element;
            const std::string_view place = At(segment, 1);
            // The separator is the one of the segment itself. With ":" the text "3:2" gives
            // position 3 and component 2, while "3" alone leaves the component unset; substr with
            // npos then takes the whole text.
            const std::size_t cut = place.find(segment.delimiters.composite);
            element.position = Position(segment, place.substr(0, cut), "AK401");
            if (cut != std::string_view::npos)
                element.componentPosition = Position(segment, place.substr(cut + 1), "AK401-2");
            element.reference = std::string(At(segment, 2));
            element.code = std::string(At(segment, 3));
            element.badValue = std::string(At(segment, 4));
            group.sets.back().segments.back().elements.push_back(std::move(element));
        } else if (id == "AK5") {
            if (group.sets.empty())
                Bad(segment, "an AK5 stands before any AK2, so it answers no set. The acknowledgment is "
                             "malformed; ask the partner to send it again.");
            SetResponse& set = group.sets.back();
            set.code = std::string(At(segment, 1));
            // AK502 to AK506 are optional, and the empty ones are left out, so notes holds codes
            // only.
            for (std::size_t p = 2; p <= 6; ++p)
                if (!At(segment, p).empty())
                    set.notes.emplace_back(At(segment, p));
        } else if (id == "AK9") {
            group.code = std::string(At(segment, 1));
            // An unreadable count does not refuse the file; it stays nullopt, and the Matcher then
            // leaves out its sentence about the counts.
            group.included = Count(At(segment, 2));
            group.received = Count(At(segment, 3));
            group.accepted = Count(At(segment, 4));
            for (std::size_t p = 5; p <= 9; ++p)
                if (!At(segment, p).empty())
                    group.notes.emplace_back(At(segment, p));
        }
    }

    const X12File& file_;
    bool seenAck_ = false;
    bool inSet_ = false;
};

} // namespace

// Parses the bytes, then checks the envelope, then reads the answers; the Reader relies on that
// check for everything standing inside an ISA. Failures of the parser are turned into
// AcknowledgmentError, the type that the two later steps throw as well.
AcknowledgmentFile ParseAcknowledgment(std::string bytes, const std::string& source)
{
    X12File file;
    try {
        file = edi::ParseX12(std::move(bytes), source);
    } catch (const edi::EdiError& error) {
        throw AcknowledgmentError(std::string(error.what())
                                  + " Kestrane reads a partner's 997 or TA1 acknowledgment, an X12 interchange.");
    }
    CheckEnvelope(file);
    return Reader(file).Read();
}

// For callers that need no hash. ReadAcknowledgmentFile reads the bytes itself, because it must
// hash them first, and then joins at ParseAcknowledgment.
AcknowledgmentFile ReadAcknowledgment(const std::string& path)
{
    std::string bytes;
    try {
        bytes = edi::ReadWholeFile(path, "the acknowledgment", kMaxBytes);
    } catch (const edi::EdiError& error) {
        throw AcknowledgmentError(error.what());
    }
    return ParseAcknowledgment(std::move(bytes), path);
}

} // namespace kestrane::partner
