// The walk through a transaction set's tables: each segment is placed at the
// first node that can take it after the last one placed, at the level of the
// open loops or above; on the way it reports segments out of place or not in
// the set, mandatory segments and loops skipped, a segment used or a loop
// repeated more often than allowed, and what a partner marked not used. Each
// placed segment is handed back with its rules and its path.
#pragma once

#include "CompiledRules.h"
#include "FindingReport.h"
#include "X12Reader.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace edi {

class SetWalk : public LoopTrail {
public:
    SetWalk(const RuleBook& rules, FindingReport& report)
        : rules_(rules)
        , report_(report)
    {
    }

    // A segment placed, whose content is to be checked by rules.
    struct Placed {
        const SegmentRules& rules;
        Where where;
    };

    // Starts the walk of one set at its ST; returns the ST placed.
    std::optional<Placed> Start(const SetRules& set, const X12Segment& st, std::uint64_t key);
    // Places the next segment of the set; key is its packed id. Nothing when
    // it has no place or is marked not used.
    std::optional<Placed> Place(const X12Segment& segment, std::uint64_t key);
    // The set ends at its SE.
    void Finish() { depth_ = 0; }
    // Where what is missing goes, from the segment a finding names.
    enum class Side { Before, After };
    // The set ends without its SE, at `at`: the segment that follows it, or
    // its last one when the file ends (Side::After). Reports what is missing still.
    void Cut(const X12Segment& at, Side side);

    SegmentPath PathTo(std::size_t depth, std::string_view id) const override;

private:
    // What the walk asks of one list of nodes, worked out once per list.
    struct Table {
        const std::vector<SetNode>* nodes = nullptr;
        std::vector<std::uint64_t> keys;        // per node: its id's, a loop's its first segment's
        std::vector<std::uint8_t> mandatory;    // per node
        std::vector<int> nextMandatory;         // per node and one past: the first mandatory one from it on
        std::vector<std::uint8_t> se;           // per node: an SE
        std::vector<const SegmentRules*> rules; // per node: its segment's (a loop's first), on first use
        std::vector<Table*> children;           // per loop node: its table, on first use
    };
    struct Level {
        const std::vector<SetNode>* nodes = nullptr;
        Table* table = nullptr;
        const SetNode* loop = nullptr; // nullptr at the set's own level
        std::uint32_t occurrence = 1;
        int cursor = -1;       // index of the node last matched
        std::vector<int> uses; // per node: segment uses, or loop occurrences
    };

    void Push(Table& table, const SetNode* loop);
    Table& TableOf(const std::vector<SetNode>& nodes);
    void Missing(const X12Segment& at, std::size_t depth, const SetNode& node, Side side);
    void MissingBetween(const X12Segment& at, std::size_t depth, int from, int to, bool skipSe = false,
                        Side side = Side::Before);
    void CloseLevel(const X12Segment& at, const Level& level, bool skipSe = false, Side side = Side::Before);
    void CloseDeeper(const X12Segment& seg, std::size_t d);
    std::optional<Placed> AtNode(const X12Segment& seg, std::size_t d, std::size_t j);
    std::optional<Placed> NewOccurrence(const X12Segment& seg, std::size_t d);
    std::optional<Placed> StartedLoop(const X12Segment& seg, const SetNode& loop);
    std::optional<Placed> Content(const X12Segment& seg, Table& table, std::size_t j, const Where& where);

    const RuleBook& rules_;
    FindingReport& report_;
    const SetRules* set_ = nullptr;
    std::vector<Level> stack_; // levels beyond depth_ keep their buffers for reuse
    std::size_t depth_ = 0;
    std::unordered_map<const std::vector<SetNode>*, Table> tables_;
};

} // namespace edi
