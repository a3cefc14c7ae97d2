// The one place every check reports into: at a segment, at an element of it
// (by its place), or at its end. The report tags findings with the open
// transaction set, keeps them until the next segment outside a set starts,
// and hands them on to the caller's FindingSink sorted by line and column.
// Findings made at one segment all lie within that segment, so sorting the
// batch puts the whole file in order.
#pragma once

#include "Finding.h"
#include "SegmentPath.h"
#include "X12Reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace edi {

// Builds the path of a segment under the loops open on a walk, on demand.
class LoopTrail {
public:
    // The path of the segment id standing under the first depth - 1 open loops.
    virtual SegmentPath PathTo(std::size_t depth, std::string_view id) const = 0;

protected:
    ~LoopTrail() = default;
};

// Where a segment stands, turned into a path only when a finding needs it:
// an envelope segment or a segment without a place is its id alone, cut as
// Excerpt cuts (Text.h), since it may be anything the file holds.
class Where {
public:
    Where(std::string_view id)
        : id_(id)
    {
    }
    Where(const LoopTrail& trail, std::size_t depth, std::string_view id)
        : trail_(&trail)
        , depth_(depth)
        , id_(id)
    {
    }
    SegmentPath Path() const;

private:
    const LoopTrail* trail_ = nullptr;
    std::size_t depth_ = 0;
    std::string_view id_;
};

// An element's place in a segment, as a finding names it.
struct ElementPlace {
    std::string_view name; // "IT102", "SLN05-01"
    int position = 0;
    int subPosition = 0;
};

class FindingReport {
public:
    FindingReport(const X12File& file, FindingSink& sink)
        : file_(file)
        , sink_(sink)
    {
    }

    // Findings from now on belong to the set with this ST01 and ST02.
    void EnterSet(std::string_view setId, std::string_view controlNumber);
    void LeaveSet();
    bool InSet() const { return inSet_; }
    const std::string& SetId() const { return setId_; }
    const std::string& ControlNumber() const { return control_; }

    void AtSegment(const X12Segment& segment, const Where& where, FindingKind kind, std::string message,
                   Severity severity = Severity::Error);
    void AtSegment(const X12Segment& segment, SegmentPath path, FindingKind kind, std::string message,
                   Severity severity = Severity::Error);
    void AtEnd(const X12Segment& segment, const Where& where, FindingKind kind, std::string message);
    // At the element's first character (a component's, for a sub-position),
    // or at the segment's end when the segment is shorter.
    void AtElement(const X12Segment& segment, const ElementPlace& element, const Where& where, FindingKind kind,
                   std::string message, Severity severity = Severity::Error);
    // AtElement for a syntax rule that names positions.
    void AtRule(const X12Segment& segment, const ElementPlace& element, std::vector<ElementPosition> positions,
                const Where& where, FindingKind kind, std::string message);
    // Where AtElement puts a finding about that element.
    X12Place PlaceOf(const X12Segment& segment, const ElementPlace& element) const;
    // At a place taken earlier with PlaceOf, for a check that decides
    // after its segment; it must be before the report hands on findings past
    // that place (SetCheck::Yield).
    void AtPosition(const X12Place& at, SegmentPath path, const ElementPlace& element, FindingKind kind,
                    std::string message, Severity severity);
    // At an element of the segment, about the segment as a whole.
    void AtElementOf(const X12Segment& segment, const X12Element& element, const Where& where, FindingKind kind,
                     std::string message);

    // Hands what was found so far to the sink, in line and column order.
    void Flush();
    std::size_t Pending() const { return pending_.size(); }

private:
    Finding& Add(Severity severity, const X12Place& at, SegmentPath path, FindingKind kind, std::string message);
    static X12Place StartOf(const X12Segment& segment)
    {
        return {{segment.line, segment.column}, segment.offset, segment.codePointColumn};
    }

    const X12File& file_;
    FindingSink& sink_;
    std::vector<Finding> pending_;
    bool inSet_ = false;
    std::string setId_, control_;
    std::string shownSetId_, shownControl_; // as findings carry them
};

} // namespace edi
