// The interchange, group and set envelopes: pairing, counts, control numbers and the envelope segments' elements.
#include "EnvelopeCheck.h"

#include "ElementCheck.h"
#include "PackedId.h"
#include "Text.h"

#include <charconv>

namespace edi {

// Sorts each segment by its packed id, so key must be the PackId of seg.id. Envelope segments
// other than SE are handled here and move the state: inInterchange_, inGroup_ and inSet_ say what
// is open, and the counters and kept control numbers wait for the trailers. ISA, IEA, GS, GE and
// ST are recognized even inside a set, because they cut it short, while a TA1 there counts as an
// ordinary segment.
EnvelopeCheck::Role EnvelopeCheck::Take(const X12Segment& seg, std::uint64_t key)
{
    static constexpr std::uint64_t kIsa = PackId("ISA"), kIea = PackId("IEA"), kGs = PackId("GS"), kGe = PackId("GE"),
                                   kSt = PackId("ST"), kTa1 = PackId("TA1");
    if (key == kIsa)
        Isa(seg);
    else if (key == kIea)
        Iea(seg);
    else if (key == kGs)
        Gs(seg);
    else if (key == kGe)
        Ge(seg);
    else if (key == kSt)
        St(seg);
    else if (!inSet_ && key == kTa1)
        Ta1(seg);
    else if (!inSet_) {
        report_.AtSegment(seg, Where(seg.id), FindingKind::SegmentOutsideSet,
                          "Segment " + ShowValue(seg.id)
                              + " stands outside any transaction set; move it between ST and SE or remove it.");
        return Role::Outside;
    } else {
        // SE has no branch above, so it is counted here too and must pass through Take before
        // CloseSet. ST, one body segment and SE give 1 + 1 + 1 = 3, the number SE01 has to state.
        ++segmentCount_;
        return Role::InSet;
    }
    return Role::Envelope;
}

// Both comparisons come before LeaveSet, so that their findings still belong to the set being
// closed.
void EnvelopeCheck::CloseSet(const X12Segment& se)
{
    Count(se, 1, segmentCount_, "segment", Where("SE"));
    Same(se, 2, "ST02", st02_, Where("SE"));
    inSet_ = false;
    report_.LeaveSet();
}

// Reports what is still open from the inside out: set, group, interchange. The group and
// interchange flags stay set, so this is to be called once, after the last segment; a second call
// would report the same trailers again.
void EnvelopeCheck::AtFileEnd(const X12Segment& last)
{
    if (inSet_)
        CutSet(last, /*atFileEnd=*/true);
    if (inGroup_) {
        report_.AtEnd(last, Where("GE"), FindingKind::TrailerMissing,
                      "The functional group " + Shown(gs06_) + " ends without a GE segment.");
        sets_.TrailerMissing(last, "GE");
    }
    if (inInterchange_) {
        report_.AtEnd(last, Where("IEA"), FindingKind::TrailerMissing,
                      "The interchange " + Shown(isa13_) + " ends without an IEA segment.");
        sets_.TrailerMissing(last, "IEA");
    }
}

// The SE goes before the segment that cut the set short, or after the
// file's last one.
void EnvelopeCheck::CutSet(const X12Segment& at, bool atFileEnd)
{
    // Reported before LeaveSet, so the finding falls into the set that lacks its SE.
    report_.AtSegment(at, Where("SE"), FindingKind::TrailerMissing,
                      "Transaction set " + Shown(st02_) + " ends without an SE segment; add SE "
                          + (atFileEnd ? "after " : "before ") + Shown(at.id) + ".");
    sets_.SetCut(at, atFileEnd);
    inSet_ = false;
    report_.LeaveSet();
}

// Leaves inGroup_ as it is; the callers set it, since ISA and IEA end the group while GS goes
// straight on with a new one.
void EnvelopeCheck::GroupWithoutGe(const X12Segment& at)
{
    report_.AtSegment(at, Where("GE"), FindingKind::TrailerMissing,
                      "The functional group " + Shown(gs06_) + " ends without a GE segment.");
    sets_.TrailerMissing(at, "GE");
}

// A new interchange first closes whatever is still open, innermost first, and only then resets the
// state. The old gs06_, st02_ and isa13_ are needed for those messages, so the order matters.
void EnvelopeCheck::Isa(const X12Segment& seg)
{
    if (inSet_)
        CutSet(seg);
    if (inGroup_)
        GroupWithoutGe(seg);
    if (inInterchange_) {
        report_.AtSegment(seg, Where("IEA"), FindingKind::TrailerMissing,
                          "The interchange " + Shown(isa13_) + " ends without an IEA segment.");
        sets_.TrailerMissing(seg, "IEA");
    }
    inInterchange_ = true;
    inGroup_ = false;
    groupCount_ = 0;
    isa13_ = std::string(file_.ValueAt(seg, 13));
    CheckElements(file_, seg, rules_.Isa(), Where("ISA"), report_, memos_);
}

void EnvelopeCheck::Iea(const X12Segment& seg)
{
    if (inSet_)
        CutSet(seg);
    if (inGroup_)
        GroupWithoutGe(seg);
    // Cleared before the test below, so the group is closed even when the IEA itself is out of
    // place.
    inGroup_ = false;
    if (!inInterchange_) {
        report_.AtSegment(seg, Where("IEA"), FindingKind::EnvelopeOutOfPlace,
                          "IEA stands outside an interchange; remove it or add the ISA segment before it.");
        // Without an ISA there is no count or control number of this interchange to compare with,
        // so the checks below are skipped.
        return;
    }
    CheckElements(file_, seg, rules_.Iea(), Where("IEA"), report_, memos_);
    Count(seg, 1, groupCount_, "functional group", Where("IEA"));
    Same(seg, 2, "ISA13", isa13_, Where("IEA"));
    inInterchange_ = false;
}

// Interchange acknowledgments stand after the ISA, before the first group.
void EnvelopeCheck::Ta1(const X12Segment& seg)
{
    // groupCount_ catches a TA1 that follows a finished group, when inGroup_ is false again.
    if (!inInterchange_ || inGroup_ || groupCount_ > 0) {
        report_.AtSegment(
            seg, Where("TA1"), FindingKind::EnvelopeOutOfPlace,
            "Segment TA1 belongs right after the ISA segment, before the first GS; move it there or remove it.");
        return;
    }
    CheckElements(file_, seg, rules_.Ta1(), Where("TA1"), report_, memos_);
}

void EnvelopeCheck::Gs(const X12Segment& seg)
{
    if (inSet_)
        CutSet(seg);
    if (inGroup_)
        GroupWithoutGe(seg);
    if (!inInterchange_)
        report_.AtSegment(seg, Where("GS"), FindingKind::EnvelopeOutOfPlace,
                          "GS stands outside an interchange; add the ISA segment before it.");
    // The group is opened even when the GS stands outside an interchange, so that its sets and its
    // GE are not reported as out of place as well.
    inGroup_ = true;
    ++groupCount_;
    setCount_ = 0;
    gs06_ = std::string(file_.ValueAt(seg, 6));
    CheckElements(file_, seg, rules_.Gs(), Where("GS"), report_, memos_);
    const std::string_view gs08 = file_.ValueAt(seg, 8);
    const std::string& version = rules_.Version();
    // Compares only as many characters as the guideline's version has: with version 004010, a GS08
    // of 004010X098 fits and 005010 does not. Nothing is compared when either side is empty.
    if (!version.empty() && !gs08.empty() && gs08.substr(0, version.size()) != version)
        report_.AtElement(seg, {"GS08", 8, 0}, Where("GS"), FindingKind::VersionMismatch,
                          "GS08 is " + ShowValue(gs08) + " but the guideline is for version " + version
                              + "; check with the guideline that belongs to this file.");
}

void EnvelopeCheck::Ge(const X12Segment& seg)
{
    if (inSet_)
        CutSet(seg);
    if (!inGroup_) {
        report_.AtSegment(seg, Where("GE"), FindingKind::EnvelopeOutOfPlace,
                          "GE stands outside a functional group; remove it or add the GS segment before it.");
        // No group is open, so setCount_ and gs06_ do not belong to this GE and are not compared
        // with it.
        return;
    }
    CheckElements(file_, seg, rules_.Ge(), Where("GE"), report_, memos_);
    Count(seg, 1, setCount_, "transaction set", Where("GE"));
    Same(seg, 2, "GS06", gs06_, Where("GE"));
    inGroup_ = false;
}

void EnvelopeCheck::St(const X12Segment& seg)
{
    if (inSet_)
        CutSet(seg);
    if (!inGroup_)
        report_.AtSegment(seg, Where("ST"), FindingKind::EnvelopeOutOfPlace,
                          "ST stands outside a functional group; add the GS segment before it.");
    inSet_ = true;
    ++setCount_;
    // The ST counts as the first segment of its own set.
    segmentCount_ = 1;
    const std::string setId(file_.ValueAt(seg, 1));
    st02_ = std::string(file_.ValueAt(seg, 2));
    // Comes after CutSet has left the previous set and after the out-of-place finding, which
    // therefore falls outside the new set.
    report_.EnterSet(setId, st02_);
    sets_.SetOpened(seg, setId);
}

// A count (SE01, GE01, IEA01) against what was counted.
void EnvelopeCheck::Count(const X12Segment& seg, int position, int counted, const char* what, const Where& where)
{
    const std::string_view v = file_.ValueAt(seg, static_cast<std::size_t>(position));
    if (v.empty())
        return; // reported as a mandatory element
    int n = -1;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The whole value must be read as a number: "12A" stops before the A and is a mismatch, as is
    // a number too large for int. Leading zeros do no harm, so "007" agrees with 7.
    if (ec == std::errc() && ptr == v.data() + v.size() && n == counted)
        return;
    const std::string name = ElementName(seg.id, position);
    const std::string there
        = counted == 1 ? "is 1 " + std::string(what) : "are " + std::to_string(counted) + " " + what + "s";
    report_.AtElement(seg, {name, position, 0}, where, FindingKind::CountMismatch,
                      name + " says " + ShowValue(v) + " but there " + there + "; correct the count.");
    sets_.CountDiffers(seg, name, v, counted);
}

// A control number (SE02, GE02, IEA02) against the header's.
void EnvelopeCheck::Same(const X12Segment& seg, int position, const char* header, const std::string& expected,
                         const Where& where)
{
    const std::string_view v = file_.ValueAt(seg, static_cast<std::size_t>(position));
    // Compared as text, so "0001" and "1" differ although they are the same number. If the
    // header's number was empty, any filled value here is a mismatch.
    if (v.empty() || v == expected)
        return;
    const std::string name = ElementName(seg.id, position);
    report_.AtElement(seg, {name, position, 0}, where, FindingKind::ControlNumberMismatch,
                      name + " is " + ShowValue(v) + " but " + header + " is " + ShowValue(expected)
                          + "; the two control numbers must match.");
    sets_.ControlNumberDiffers(seg, name, v, expected);
}

} // namespace edi
