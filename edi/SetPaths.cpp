// The places of a set's segments, found by the validator's own walk.
#include "SetPaths.h"

#include "CompiledRules.h"
#include "FindingReport.h"
#include "PackedId.h"
#include "SetWalk.h"

namespace edi {

namespace {

// The walk reports what is out of place; only the places are wanted here.
class Discard final : public FindingSink {
public:
    void Take(std::span<Finding>) override { }
};

} // namespace

std::vector<SegmentPath> SegmentPathsOfSet(const X12File& file, std::size_t st, const Guideline& guideline)
{
    std::vector<SegmentPath> paths;
    if (st >= file.segments.size() || file.segments[st].id != "ST")
        return paths;
    RuleBook rules(guideline);
    const SetRules* set = rules.Set(file.ValueAt(file.segments[st], 1));
    if (set == nullptr)
        return paths;
    Discard sink;
    FindingReport report(file, sink);
    SetWalk walk(rules, report);
    const auto pathOf = [](const X12Segment& segment, const std::optional<SetWalk::Placed>& placed) {
        // Taken at once: a place is worked out from the loops open now.
        return placed ? placed->where.Path() : SegmentPath().Add(segment.id);
    };
    paths.push_back(pathOf(file.segments[st], walk.Start(*set, file.segments[st], PackId(file.segments[st].id))));
    for (std::size_t i = st + 1; i < file.segments.size(); ++i) {
        const X12Segment& segment = file.segments[i];
        paths.push_back(pathOf(segment, walk.Place(segment, PackId(segment.id))));
        if (segment.id == "SE")
            break;
        // Nothing reported is kept.
        if (report.Pending() > 0)
            report.Flush();
    }
    walk.Finish();
    return paths;
}

} // namespace edi
