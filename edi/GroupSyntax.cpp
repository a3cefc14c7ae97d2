// The syntax check behind a 997: the envelope check followed into every group and set, and each segment's syntax.
#include "GroupSyntax.h"

#include "CompiledRules.h"
#include "ElementCheck.h"
#include "EnvelopeCheck.h"
#include "FindingReport.h"
#include "PackedId.h"
#include "Text.h"

#include <algorithm>
#include <optional>
#include <span>

namespace edi {

namespace {

// The envelope check's own findings are worded for people; what a 997 needs
// of them comes through the listener.
class Discard final : public FindingSink {
public:
    // Walks the segments of an interchange once and builds a GroupSyntax for each group that a 997
    // can answer. Each segment goes to the envelope check first, whose callbacks record envelope
    // errors on the open set or group; the class then does its own element and character checks.
    // Results move upwards as trailers arrive: SE puts set_ into group_, GE puts group_ into
    // pending_, and IEA moves pending_ to done_ unless broken_ was set. The worded findings are
    // thrown away here, since the callbacks carry what is needed.
    void Take(std::span<Finding>) override { }
};

bool IsCapital(char c)
{
    return c >= 'A' && c <= 'Z';
}

// A segment id as X12 writes one: two or three capitals or digits, a capital first.
bool IsSegmentId(std::string_view id)
{
    // "N1" and "REF" pass; "A", "1ST", "n1" and "ABCD" do not. The size test comes first, so
    // front() is not reached on an empty id.
    return id.size() >= 2 && id.size() <= 3 && IsCapital(id.front())
           && std::ranges::all_of(id, [](char c) { return IsCapital(c) || IsAsciiDigit(c); });
}

bool AllInCharacterSet(std::string_view v)
{
    return std::ranges::all_of(v, [](char c) { return InX12CharacterSet(static_cast<unsigned char>(c)); });
}

// The AK404 copy of a bad value: what a 997 can carry (1 to 99 characters of X12).
std::string CopyOf(std::string_view v)
{
    return !v.empty() && v.size() <= 99 && AllInCharacterSet(v) ? std::string(v) : std::string();
}

// What AK403 says of value at a place the dictionary defines; nothing when it is fine there.
std::optional<std::string> ElementCode(std::string_view value, bool mandatory, const ElementDef* def)
{
    // The first fault found decides the code, so the order of the tests matters. An empty value is
    // a fault only where the element is mandatory, and it never reaches the length tests.
    if (value.empty())
        return mandatory ? std::optional<std::string>("1") : std::nullopt;
    // Tested before def is looked at, so characters are checked even for an element the dictionary
    // does not define.
    if (!AllInCharacterSet(value))
        return "6";
    if (def == nullptr)
        return std::nullopt;
    // Matches N0 to N9 but not AN, whose first letter is A. For an N0 element, "12A" gives "6".
    if (def->type.size() == 2 && def->type[0] == 'N' && IsAsciiDigit(def->type[1])
        && !std::ranges::all_of(value, IsAsciiDigit))
        return "6";
    // With limits 4 and 9, "123" gives "4" and a value of ten characters gives "5". A maxLength of
    // 0 means no upper limit.
    if (static_cast<int>(value.size()) < def->minLength)
        return "4";
    if (def->maxLength > 0 && static_cast<int>(value.size()) > def->maxLength)
        return "5";
    return std::nullopt;
}

// Holds the state of one walk: call Segment for each segment in file order, then End, then Result
// once. As the listener it is called back from inside check_, so set_ and group_ can change during
// a call to Take or CloseSet.
class Check final : public SetListener {
public:
    Check(const X12File& file, const Guideline& envelope)
        : file_(file)
        , envelope_(envelope)
        , rules_(envelope)
        , report_(file, discard_)
        , check_(file, rules_, memos_, report_, *this)
    {
    }

    void Segment(const X12Segment& seg)
    {
        // Done before anything else, so that an IEA without its terminator already counts as
        // broken when EndInterchange looks.
        if (!seg.terminated)
            broken_ = true;
        // As the validator counts: a stray terminator is no segment.
        if (seg.id.empty() && seg.elementCount == 0)
            return;
        static constexpr std::uint64_t kIsa = PackId("ISA"), kIea = PackId("IEA"), kGs = PackId("GS"),
                                       kGe = PackId("GE"), kSe = PackId("SE");
        const std::uint64_t key = PackId(seg.id);
        // Must run before the branches below. Callbacks made during a GE need group_ before
        // EndGroup moves it away, and those made during an ISA must set broken_ before
        // StartInterchange clears it for the new interchange.
        const EnvelopeCheck::Role role = check_.Take(seg, key);
        if (key == kIsa)
            StartInterchange(seg);
        else if (key == kIea)
            EndInterchange();
        else if (key == kGs)
            StartGroup(seg);
        else if (key == kGe)
            EndGroup(seg);
        else if (role == EnvelopeCheck::Role::InSet && key == kSe) {
            // The SE's own elements first: its counts come with CloseSet.
            if (set_) {
                // The SE counts as a segment of the set, so its position is one past the last body
                // segment. With two segments between ST and SE, the SE stands at 4.
                ++position_;
                CheckByDictionary(seg, "SE");
            }
            // Errors in SE01 and SE02 are added to set_ through the callbacks, so EndSet, which
            // fixes the acknowledgment and moves the set away, has to wait until after this.
            check_.CloseSet(seg);
            if (set_)
                EndSet();
        } else if (role == EnvelopeCheck::Role::InSet && set_) {
            ++position_;
            CheckSyntax(seg);
        }
        // The sink drops the findings, but flushing after each segment keeps the report's batch
        // from growing with the file.
        report_.Flush();
    }

    // Groups still in pending_ at this point were never closed by an IEA and do not reach the
    // result.
    void End(const X12Segment* last)
    {
        if (last)
            check_.AtFileEnd(*last);
        report_.Flush();
    }

    // Moves the results out, so a second call has nothing left to give.
    std::vector<GroupSyntax> Result() { return std::move(done_); }

    void SetOpened(const X12Segment& st, const std::string& setId) override
    {
        // A set outside a group has nowhere to be recorded, so set_ stays empty and its segments
        // are passed over.
        if (!group_)
            return;
        set_.emplace();
        set_->id = setId;
        set_->controlNumber = std::string(file_.ValueAt(st, 2));
        position_ = 1;
        // Needs set_ and position_ in place already, as AddSegmentError writes to the one and the
        // error carries the other.
        CheckByDictionary(st, "ST");
        // Passes true for mandatory whatever the dictionary says, so an empty ST01 or ST02 is
        // always an error of the set. A bad ST01 can thus be noted twice: as an element error and
        // as set error "6", which rejects the set.
        const auto bad = [&](int position) {
            return ElementCode(file_.ValueAt(st, static_cast<std::size_t>(position)), true, ElementAt("ST", position))
                .has_value();
        };
        if (bad(1))
            SetError("6");
        if (bad(2))
            SetError("7");
    }

    // A set without its end makes the whole interchange not whole, so the half-built set is
    // dropped, not reported.
    void SetCut(const X12Segment&, bool) override
    {
        broken_ = true;
        set_.reset();
    }

    void TrailerMissing(const X12Segment&, std::string_view) override { broken_ = true; }

    // Only the counts of SE and GE have a code here; a difference in any other element is ignored.
    void CountDiffers(const X12Segment&, std::string_view element, std::string_view, int) override
    {
        if (element == "SE01")
            SetError("4");
        else if (element == "GE01")
            GroupError("5");
    }

    // As with the counts, only SE02 and GE02 lead to an error.
    void ControlNumberDiffers(const X12Segment&, std::string_view element, std::string_view, std::string_view) override
    {
        if (element == "SE02")
            SetError("3");
        else if (element == "GE02")
            GroupError("4");
    }

private:
    void StartInterchange(const X12Segment& isa)
    {
        // What the one before holds is dropped unless its IEA closed it.
        pending_.clear();
        broken_ = false;
        group_.reset();
        set_.reset();
        GroupSyntax ids;
        ids.senderQualifier = Unpadded(file_.ValueAt(isa, 5));
        ids.senderId = Unpadded(file_.ValueAt(isa, 6));
        ids.receiverQualifier = Unpadded(file_.ValueAt(isa, 7));
        ids.receiverId = Unpadded(file_.ValueAt(isa, 8));
        ids.interchangeControlNumber = std::string(file_.ValueAt(isa, 13));
        ids.usage = std::string(file_.ValueAt(isa, 15));
        // Kept as a template: StartGroup copies it for each GS, so all groups of the interchange
        // carry the same ISA ids.
        interchange_ = std::move(ids);
        inInterchange_ = true;
    }

    void EndInterchange()
    {
        // Groups are handed on together or not at all, so one missing trailer also withholds the
        // groups that were closed properly.
        if (inInterchange_ && !broken_)
            for (GroupSyntax& group : pending_)
                done_.push_back(std::move(group));
        pending_.clear();
        group_.reset();
        set_.reset();
        inInterchange_ = false;
    }

    // A group still open from an earlier GS is replaced here without being kept. A GS outside an
    // interchange opens none, and the sets under it are then ignored too.
    void StartGroup(const X12Segment& gs)
    {
        set_.reset();
        if (!inInterchange_) {
            group_.reset();
            return;
        }
        group_ = interchange_;
        group_->functionalId = std::string(file_.ValueAt(gs, 1));
        group_->groupSender = std::string(file_.ValueAt(gs, 2));
        group_->groupReceiver = std::string(file_.ValueAt(gs, 3));
        group_->controlNumber = std::string(file_.ValueAt(gs, 6));
    }

    void EndGroup(const X12Segment& ge)
    {
        if (!group_)
            return;
        GroupSyntax& g = *group_;
        // Counts the sets that reached EndSet, not what GE01 claims.
        g.received = static_cast<int>(g.sets.size());
        g.accepted = static_cast<int>(
            std::ranges::count_if(g.sets, [](const SetSyntax& s) { return s.acknowledgment != 'R'; }));
        const std::string_view ge01 = file_.ValueAt(ge, 1);
        // A GE01 of one to six digits is repeated as it stands, leading zeros included; for "3A"
        // or an empty value the count of received sets stands in.
        g.included = !ge01.empty() && ge01.size() <= 6 && std::ranges::all_of(ge01, IsAsciiDigit)
                         ? std::string(ge01)
                         : std::to_string(g.received);
        const bool noted = !g.errors.empty()
                           || std::ranges::any_of(g.sets, [](const SetSyntax& s) { return s.acknowledgment == 'E'; });
        // The order of the tests matters. With three sets received, two accepted gives 'P' even if
        // errors were noted; three accepted gives 'E' with a group error or a set marked 'E', else
        // 'A'. A group without sets has none accepted and gets 'R'.
        g.acknowledgment = g.accepted == 0 ? 'R' : g.accepted < g.received ? 'P' : noted ? 'E' : 'A';
        // Leaves *group_ moved from, so the reset has to follow at once.
        pending_.push_back(std::move(g));
        group_.reset();
    }

    void EndSet()
    {
        // Relies on set_ and group_ both being open; SetOpened makes a set only while there is a
        // group.
        SetSyntax& s = *set_;
        if (!s.segments.empty())
            SetError("5");
        // Error "5" merely says that segments are at fault, so it alone gives 'E'. Any other code,
        // such as "4" for a wrong SE01, gives 'R' even when no segment was at fault.
        s.acknowledgment = std::ranges::any_of(s.errors, [](const std::string& e) { return e != "5"; }) ? 'R'
                           : s.segments.empty()                                                         ? 'A'
                                                                                                        : 'E';
        group_->sets.push_back(std::move(s));
        set_.reset();
    }

    // Does nothing when no set is open, so callbacks need not check. A code is kept once, and at
    // most five are kept.
    void SetError(const char* code)
    {
        if (set_ && set_->errors.size() < 5 && std::ranges::find(set_->errors, code) == set_->errors.end())
            set_->errors.emplace_back(code);
    }

    void GroupError(const char* code)
    {
        if (group_ && group_->errors.size() < 5 && std::ranges::find(group_->errors, code) == group_->errors.end())
            group_->errors.emplace_back(code);
    }

    // Gives nullptr for an undefined segment, a position outside it or a composite; ElementCode
    // then checks presence and characters but not type or length.
    const ElementDef* ElementAt(const char* segment, int position) const
    {
        const SegmentDef* def = envelope_.FindSegment(segment);
        if (def == nullptr || position < 1 || static_cast<std::size_t>(position) > def->elements.size())
            return nullptr;
        const ElementRef& ref = def->elements[static_cast<std::size_t>(position) - 1];
        return ref.isComposite ? nullptr : envelope_.FindElement(ref.id.view());
    }

    void AddSegmentError(SegmentSyntaxError error)
    {
        // Errors past the limit are dropped, which leaves the set's acknowledgment unchanged,
        // since one kept segment is enough for EndSet.
        if (set_ && set_->segments.size() < kMaxSegmentErrors)
            set_->segments.push_back(std::move(error));
    }

    // A segment the envelope guideline defines: its elements by the dictionary.
    void CheckByDictionary(const X12Segment& seg, const char* id)
    {
        // Without a definition the segment goes unchecked; it is not reported as a fault.
        const SegmentDef* def = envelope_.FindSegment(id);
        if (def == nullptr)
            return;
        SegmentSyntaxError error{std::string(seg.id), position_, "8", {}};
        // Runs over the defined positions, not those present, so that a mandatory element missing
        // at the end is found too.
        for (std::size_t p = 1; p <= def->elements.size(); ++p) {
            const ElementRef& ref = def->elements[p - 1];
            const std::string_view value = file_.ValueAt(seg, p);
            const ElementDef* element = ref.isComposite ? nullptr : envelope_.FindElement(ref.id.view());
            if (const auto code = ElementCode(value, ref.requirement == Requirement::Mandatory, element))
                error.elements.push_back({static_cast<int>(p), std::string(ref.id.view()), *code,
                                          *code == "1" ? std::string() : CopyOf(value)});
        }
        // However many elements are too many, one error is noted, at the first surplus position:
        // with two defined and four present, position 3.
        if (seg.elementCount > def->elements.size())
            error.elements.push_back({static_cast<int>(def->elements.size()) + 1, {}, "3", {}});
        if (!error.elements.empty())
            AddSegmentError(std::move(error));
    }

    // Any other segment of a set: its id and its characters.
    void CheckSyntax(const X12Segment& seg)
    {
        // With a malformed id the elements are not looked at, so the segment gives a single error.
        if (!IsSegmentId(seg.id)) {
            AddSegmentError({std::string(seg.id), position_, "1", {}});
            return;
        }
        SegmentSyntaxError error{std::string(seg.id), position_, "8", {}};
        const auto elements = file_.ElementsOf(seg);
        for (std::size_t p = 1; p <= elements.size() && error.elements.size() < kMaxElementErrors; ++p)
            if (!AllInCharacterSet(elements[p - 1].value))
                error.elements.push_back({static_cast<int>(p), {}, "6", {}});
        if (!error.elements.empty())
            AddSegmentError(std::move(error));
    }

    const X12File& file_;
    const Guideline& envelope_;
    // Members are built in the order declared: report_ is given discard_, and check_ is given
    // rules_, memos_ and report_, so check_ has to stay below them.
    const RuleBook rules_;
    RuleMemos memos_;
    Discard discard_;
    FindingReport report_;
    EnvelopeCheck check_;

    bool inInterchange_ = false;
    bool broken_ = false;     // the open interchange is not whole
    GroupSyntax interchange_; // the ids of the open interchange
    std::optional<GroupSyntax> group_;
    std::optional<SetSyntax> set_;
    // The place of the current segment in its set: SetOpened starts it at 1 for the ST and each
    // later segment adds one.
    std::int64_t position_ = 0;
    std::vector<GroupSyntax> pending_; // the open interchange's groups, kept until its IEA
    std::vector<GroupSyntax> done_;
};

} // namespace

// The results hold their own strings, so they may outlive the file.
std::vector<GroupSyntax> CheckGroupSyntax(const X12File& file, const Guideline& envelope)
{
    Check check(file, envelope);
    for (const X12Segment& seg : file.segments)
        check.Segment(seg);
    check.End(file.segments.empty() ? nullptr : &file.segments.back());
    return check.Result();
}

std::vector<GroupSyntax> CheckGroupSyntax(X12Stream& stream, const Guideline& envelope)
{
    // A reference to one object whose segments change with each Next, so nothing that points into
    // it may be kept across the loop.
    const X12File& window = stream.Window();
    Check check(window, envelope);
    // The last segment outlives its window for what the file's end reports at it.
    std::string lastId;
    X12Segment last;
    bool any = false;
    while (stream.Next()) {
        for (const X12Segment& seg : window.segments)
            check.Segment(seg);
        // Relies on a window holding at least one segment whenever Next returns true.
        last = window.segments.back();
        lastId.assign(last.id);
        any = true;
    }
    // Set after the loop, because last was copied from a window and its id must now refer to
    // lastId, which lives until End returns.
    last.id = lastId;
    // The elements went with their window, so the segment is made to have none and no lookup can
    // reach for them.
    last.firstElement = last.elementCount = 0;
    check.End(any ? &last : nullptr);
    return check.Result();
}

} // namespace edi
