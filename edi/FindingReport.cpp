// Collecting findings per transaction set and handing them on in line and column order.
#include "FindingReport.h"

#include "Text.h"

#include <algorithm>
#include <tuple>

namespace edi {

// Gives each finding its place, path and set ids, and batches findings for a sink. The At methods
// work out an X12Place from a segment or element and end in Add, which appends to pending_.
// EnterSet and LeaveSet decide whether Add tags a finding, so they must come before the findings
// they govern. Flush sorts the batch, hands it on and empties it. A Where becomes a path at the
// moment of reporting, so its trail and id must still be alive then.
SegmentPath Where::Path() const
{
    return trail_ ? trail_->PathTo(depth_, id_) : SegmentPath().Add(Excerpt(id_));
}

// The excerpts are cut once here, not again for each finding; SetId and ControlNumber still return
// the full values.
void FindingReport::EnterSet(std::string_view setId, std::string_view controlNumber)
{
    inSet_ = true;
    setId_ = std::string(setId);
    control_ = std::string(controlNumber);
    shownSetId_ = Excerpt(setId_);
    shownControl_ = Excerpt(control_);
}

// Clears the flag alone: SetId and ControlNumber keep the last set's values.
void FindingReport::LeaveSet()
{
    inSet_ = false;
}

// The returned reference points into pending_, so it holds until the next Add, which may move the
// storage, or until Flush.
Finding& FindingReport::Add(Severity severity, const X12Place& at, SegmentPath path, FindingKind kind,
                            std::string message)
{
    Finding& f = pending_.emplace_back(kind);
    f.severity = severity;
    f.line = at.position.line;
    f.column = at.position.column;
    f.codePointColumn = at.codePointColumn;
    f.offset = at.offset;
    if (inSet_) {
        f.setId = shownSetId_;
        f.controlNumber = shownControl_;
    }
    f.path = std::move(path);
    f.message = std::move(message);
    return f;
}

void FindingReport::AtSegment(const X12Segment& segment, const Where& where, FindingKind kind, std::string message,
                              Severity severity)
{
    Add(severity, StartOf(segment), where.Path(), kind, std::move(message));
}

void FindingReport::AtSegment(const X12Segment& segment, SegmentPath path, FindingKind kind, std::string message,
                              Severity severity)
{
    Add(severity, StartOf(segment), std::move(path), kind, std::move(message));
}

void FindingReport::AtEnd(const X12Segment& segment, const Where& where, FindingKind kind, std::string message)
{
    Add(Severity::Error, X12File::EndOf(segment), where.Path(), kind, std::move(message));
}

X12Place FindingReport::PlaceOf(const X12Segment& segment, const ElementPlace& element) const
{
    const auto elements = file_.ElementsOf(segment);
    if (element.position < 1 || static_cast<std::size_t>(element.position) > elements.size())
        return X12File::EndOf(segment);
    const X12Element& e = elements[static_cast<std::size_t>(element.position) - 1];
    // A component: count the composite separators before it.
    std::size_t offset = 0;
    int k = 1;
    // With ':' as separator, "A:B:C" and subPosition 3, k reaches 2 at i = 1 and 3 at i = 3,
    // leaving offset 4, the "C". A subPosition of 0 or 1 skips the loop; one past the last
    // component stops after the last separator.
    for (std::size_t i = 0; i < e.value.size() && k < element.subPosition; ++i) {
        if (e.value[i] == segment.delimiters.composite) {
            ++k;
            offset = i + 1;
        }
    }
    // Counted in bytes from the element's start, line feeds in the value too.
    X12Place at = X12File::PlaceOf(segment, e.value.data());
    at.position.column += static_cast<std::int64_t>(offset);
    at.offset += offset;
    if (offset != 0) // an element's own start, the common case, needs no count
        at.codePointColumn += CountCodePoints(e.value.data(), e.value.data() + offset);
    return at;
}

void FindingReport::AtElement(const X12Segment& segment, const ElementPlace& element, const Where& where,
                              FindingKind kind, std::string message, Severity severity)
{
    AtPosition(PlaceOf(segment, element), where.Path(), element, kind, std::move(message), severity);
}

void FindingReport::AtRule(const X12Segment& segment, const ElementPlace& element,
                           std::vector<ElementPosition> positions, const Where& where, FindingKind kind,
                           std::string message)
{
    AtElement(segment, element, where, kind, std::move(message));
    // AtElement has just appended one finding, so back() is that one.
    pending_.back().rulePositions = std::move(positions);
}

void FindingReport::AtPosition(const X12Place& at, SegmentPath path, const ElementPlace& element, FindingKind kind,
                               std::string message, Severity severity)
{
    Finding& f = Add(severity, at, std::move(path), kind, std::move(message));
    f.element = std::string(element.name);
    f.position = element.position;
    f.subPosition = element.subPosition;
}

// The element must belong to the segment, since the place is worked out from the address of its
// value. The finding's element name and positions are not set.
void FindingReport::AtElementOf(const X12Segment& segment, const X12Element& element, const Where& where,
                                FindingKind kind, std::string message)
{
    Add(Severity::Error, X12File::PlaceOf(segment, element.value.data()), where.Path(), kind, std::move(message));
}

void FindingReport::Flush()
{
    if (pending_.empty())
        return;
    // Findings at one place compare equal, and the stable sort keeps them in the order reported.
    const auto before
        = [](const Finding& a, const Finding& b) { return std::tie(a.line, a.column) < std::tie(b.line, b.column); };
    // Most checks report in file order already.
    if (!std::is_sorted(pending_.begin(), pending_.end(), before))
        std::stable_sort(pending_.begin(), pending_.end(), before);
    // The findings are destroyed right after this call, so a sink must copy or move out what it
    // keeps.
    sink_.Take(pending_);
    pending_.clear();
}

} // namespace edi
