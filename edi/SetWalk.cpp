// Placing each segment of a set in the guideline's tables and reporting what is out of place or missing.
#include "SetWalk.h"

#include "PackedId.h"
#include "Text.h"

#include <algorithm>

namespace edi {

namespace {

// Matches nothing: the key of a loop without segments.
constexpr std::uint64_t kNoKey = ~std::uint64_t{0};

// A key of 0 means the id does not pack, so two nonzero keys settle the match and in other cases
// the ids themselves are compared. The kNoKey test has to come first: a segment whose own key is 0
// would otherwise reach the text comparison and could match an empty loop by the loop's id.
bool SameId(std::uint64_t nodeKey, std::string_view nodeId, std::uint64_t key, std::string_view id)
{
    if (nodeKey == kNoKey)
        return false;
    if (nodeKey != 0 && key != 0)
        return nodeKey == key;
    return nodeId == id;
}

const SetNode* Trigger(const SetNode& loop)
{
    return loop.children.empty() ? nullptr : &loop.children.front();
}

const std::string& IdOf(const SetNode& node)
{
    return node.kind == SetNode::Kind::Segment || node.children.empty() ? node.id : node.children.front().id;
}

// Not used wins over a mandatory requirement. A loop also counts as mandatory through its first
// segment, so an optional loop whose first segment is mandatory is still reported when skipped.
bool IsMandatory(const SetNode& n)
{
    if (n.usage == Usage::NotUsed)
        return false;
    if (n.requirement == Requirement::Mandatory || n.usage == Usage::MustUse)
        return true;
    if (n.kind == SetNode::Kind::Loop) {
        const SetNode* t = Trigger(n);
        return t && t->usage != Usage::NotUsed
               && (t->requirement == Requirement::Mandatory || t->usage == Usage::MustUse);
    }
    return false;
}

std::string Times(int n)
{
    return std::to_string(n) + " time" + (n == 1 ? "" : "s");
}

} // namespace

std::optional<SetWalk::Placed> SetWalk::Start(const SetRules& set, const X12Segment& st, std::uint64_t key)
{
    set_ = &set;
    depth_ = 0;
    // The set's own level carries no loop. Place relies on that to look for a new occurrence only
    // where a parent level exists.
    Push(TableOf(set.top), nullptr);
    return Place(st, key);
}

void SetWalk::Cut(const X12Segment& at, Side side)
{
    // Each level is reported before it is popped, because the paths of its missing nodes are read
    // from the open levels. An SE that never came is not reported here.
    while (depth_ > 0) {
        CloseLevel(at, stack_[depth_ - 1], /*skipSe=*/true, side);
        --depth_;
    }
}

SegmentPath SetWalk::PathTo(std::size_t depth, std::string_view id) const
{
    SegmentPath path;
    // Level 0 is the set itself and adds nothing to a path. With loop IT1 open in its third
    // occurrence, depth 2 and id "IT1" give IT1(3)\IT1.
    for (std::size_t d = 1; d < depth; ++d)
        path.Add(stack_[d].loop->id, stack_[d].occurrence);
    return path.Add(id);
}

void SetWalk::Push(Table& table, const SetNode* loop)
{
    // Growing the stack may move its levels, so a Level reference taken before a Push must not be
    // used after it.
    if (stack_.size() <= depth_)
        stack_.emplace_back();
    Level& l = stack_[depth_++];
    l.nodes = table.nodes;
    l.table = &table;
    l.loop = loop;
    l.occurrence = 1;
    l.cursor = -1;
    l.uses.assign(table.nodes->size(), 0);
}

SetWalk::Table& SetWalk::TableOf(const std::vector<SetNode>& nodes)
{
    // The list's address is the key and the table keeps pointers to it, so node lists must stay in
    // place while the walk lives. An unordered_map does not move its elements when it grows, so
    // Table pointers held by levels and parent tables stay valid.
    auto [it, fresh] = tables_.try_emplace(&nodes);
    Table& t = it->second;
    if (fresh) {
        t.nodes = &nodes;
        for (const SetNode& n : nodes) {
            const SetNode* first = n.kind == SetNode::Kind::Segment ? &n : Trigger(n);
            t.keys.push_back(first ? PackId(first->id) : kNoKey);
            t.mandatory.push_back(IsMandatory(n));
            t.se.push_back(n.id == "SE");
        }
        // Filled from the back, with the list's size as the end mark. Five nodes with 0 and 3
        // mandatory give 0, 3, 3, 3, 5, 5; the extra entry lets a search start after the last
        // node.
        t.nextMandatory.assign(nodes.size() + 1, static_cast<int>(nodes.size()));
        for (std::size_t i = nodes.size(); i-- > 0;)
            t.nextMandatory[i] = t.mandatory[i] ? static_cast<int>(i) : t.nextMandatory[i + 1];
        t.rules.assign(nodes.size(), nullptr);
        t.children.assign(nodes.size(), nullptr);
    }
    return t;
}

void SetWalk::Missing(const X12Segment& at, std::size_t depth, const SetNode& n, Side side)
{
    const std::string place = (side == Side::Before ? "; add it before " : "; add it after ") + Shown(at.id) + ".";
    // A missing loop's path names the loop and then its first segment, the place where that
    // segment would have stood.
    if (n.kind == SetNode::Kind::Loop)
        report_.AtSegment(at, Where(*this, depth, n.id).Path().Add(Trigger(n) ? Trigger(n)->id : n.id),
                          FindingKind::MandatoryLoopMissing, "Mandatory loop " + n.id + " is missing" + place);
    else
        report_.AtSegment(at, Where(*this, depth, n.id), FindingKind::MandatorySegmentMissing,
                          "Mandatory segment " + n.id + " is missing" + place);
}

// Reports the mandatory nodes of a level between two cursors that were never used.
void SetWalk::MissingBetween(const X12Segment& at, std::size_t depth, int from, int to, bool skipSe, Side side)
{
    // Both ends are excluded: from is the last node matched, -1 before the first, and to is the
    // node matched now or the list's size when the level closes.
    const Level& l = stack_[depth - 1];
    const Table& t = *l.table;
    // Only the mandatory nodes are looked at.
    for (int j = t.nextMandatory[static_cast<std::size_t>(from + 1)]; j < to;
         j = t.nextMandatory[static_cast<std::size_t>(j) + 1]) {
        const auto i = static_cast<std::size_t>(j);
        if (l.uses[i] != 0 || (skipSe && t.se[i]))
            continue;
        Missing(at, depth, (*l.nodes)[i], side);
    }
}

void SetWalk::CloseLevel(const X12Segment& at, const Level& l, bool skipSe, Side side)
{
    // The depth is worked out from the level's address, so l must be an element of stack_ and not
    // a copy.
    const std::size_t depth = static_cast<std::size_t>(&l - stack_.data()) + 1;
    MissingBetween(at, depth, l.cursor, static_cast<int>(l.nodes->size()), skipSe, side);
}

void SetWalk::CloseDeeper(const X12Segment& seg, std::size_t d)
{
    while (depth_ > d + 1) {
        CloseLevel(seg, stack_[depth_ - 1]);
        --depth_;
    }
}

std::optional<SetWalk::Placed> SetWalk::Place(const X12Segment& seg, std::uint64_t key)
{
    const std::string_view id = seg.id;
    // The innermost loop gets the first chance. Nothing is closed or moved until a node matches,
    // so a segment without a place leaves the walk where it was for the next one. The search
    // begins at the cursor itself, which lets a repeated segment match its node again.
    for (std::size_t d = depth_; d-- > 0;) {
        Level& l = stack_[d];
        const std::size_t n = l.nodes->size();
        const std::uint64_t* keys = l.table->keys.data();
        // The loop's own first segment starts a new occurrence, below.
        std::size_t j = static_cast<std::size_t>(std::max(l.cursor, 0));
        if (l.loop && j == 0)
            j = 1;
        if (key != 0) {
            // Packed keys decide alone, except against a node whose id does not pack.
            for (; j < n; ++j)
                if (keys[j] == key || (keys[j] == 0 && SameId(keys[j], IdOf((*l.nodes)[j]), key, id)))
                    return AtNode(seg, d, j);
        } else {
            for (; j < n; ++j)
                if (SameId(keys[j], IdOf((*l.nodes)[j]), key, id))
                    return AtNode(seg, d, j);
        }
        // Tried only after the rest of the level, so a later node with the same id as the loop's
        // first segment is preferred to a new occurrence.
        if (l.loop && n > 0 && SameId(keys[0], IdOf((*l.nodes)[0]), key, id))
            return NewOccurrence(seg, d);
    }
    // It has no place here, so its path is its id alone.
    if (set_->ids.contains(id))
        report_.AtSegment(seg, Where(id), FindingKind::SegmentOutOfPlace,
                          "Segment " + std::string(id)
                              + " is out of place here; the guideline puts it elsewhere in transaction set "
                              + report_.SetId() + ".");
    else
        report_.AtSegment(seg, Where(id), FindingKind::SegmentNotInSet,
                          "Segment " + ShowValue(id) + " is not part of transaction set " + report_.SetId()
                              + " in this guideline.");
    return std::nullopt;
}

std::optional<SetWalk::Placed> SetWalk::AtNode(const X12Segment& seg, std::size_t d, std::size_t j)
{
    // Findings follow table order: first what the deeper loops still lack, then what was skipped
    // at this level. The cursor moves only afterwards, since the skipped range starts from its old
    // value.
    CloseDeeper(seg, d);
    Level& l = stack_[d];
    const SetNode& node = (*l.nodes)[j];
    MissingBetween(seg, d + 1, l.cursor, static_cast<int>(j));
    l.cursor = static_cast<int>(j);
    const int uses = ++l.uses[j];
    if (node.kind == SetNode::Kind::Segment) {
        const Where where(*this, d + 1, node.id);
        // Testing for exactly one too many reports the excess once: with a maximum of 2, the third
        // use is reported and the fourth is not. Extra uses still have their content checked.
        if (node.maxUse != kUnbounded && uses == node.maxUse + 1)
            report_.AtSegment(seg, where, FindingKind::SegmentRepeatExceeded,
                              "Segment " + node.id + " occurs more often than the " + Times(node.maxUse)
                                  + " the guideline allows here; remove the extra ones.");
        return Content(seg, *l.table, j, where);
    }
    Table*& inside = l.table->children[j];
    if (!inside)
        inside = &TableOf(node.children);
    Push(*inside, &node);
    // The segment that opened the loop is already its first node, so the level starts with that
    // node used.
    Level& inner = stack_[depth_ - 1];
    inner.occurrence = static_cast<std::uint32_t>(uses);
    inner.cursor = 0;
    inner.uses[0] = 1;
    return StartedLoop(seg, node);
}

std::optional<SetWalk::Placed> SetWalk::NewOccurrence(const X12Segment& seg, std::size_t d)
{
    CloseDeeper(seg, d);
    Level& l = stack_[d];
    // The old occurrence is closed before its number changes, so what it lacks is reported under
    // its own path. The parent's cursor still points at this loop, and its use count, say 1
    // becoming 2, numbers the new occurrence.
    CloseLevel(seg, l);
    Level& parent = stack_[d - 1];
    const int uses = ++parent.uses[static_cast<std::size_t>(parent.cursor)];
    std::fill(l.uses.begin(), l.uses.end(), 0);
    l.cursor = 0;
    l.uses[0] = 1;
    l.occurrence = static_cast<std::uint32_t>(uses);
    return StartedLoop(seg, *l.loop);
}

std::optional<SetWalk::Placed> SetWalk::StartedLoop(const X12Segment& seg, const SetNode& loop)
{
    const SetNode& trigger = loop.children.front();
    const Where where(*this, depth_, trigger.id);
    const auto occurrence = static_cast<int>(stack_[depth_ - 1].occurrence);
    if (loop.maxUse != kUnbounded && occurrence == loop.maxUse + 1)
        report_.AtSegment(seg, where, FindingKind::LoopRepeatExceeded,
                          "Loop " + loop.id + " repeats more often than the " + Times(loop.maxUse)
                              + " the guideline allows; remove the extra ones.");
    // When the first segment is itself marked not used, Content reports that instead, which keeps
    // it to one finding. The loop's level stays open, so the segments that follow are still placed
    // inside it.
    if (loop.usage == Usage::NotUsed && trigger.usage != Usage::NotUsed) {
        report_.AtSegment(seg, where, FindingKind::LoopNotUsed,
                          "Loop " + loop.id + " is marked not used in this guideline; remove it.");
        return std::nullopt;
    }
    return Content(seg, *stack_[depth_ - 1].table, 0, where);
}

std::optional<SetWalk::Placed> SetWalk::Content(const X12Segment& seg, Table& table, std::size_t j, const Where& where)
{
    const SetNode& node = (*table.nodes)[j];
    if (node.usage == Usage::NotUsed) {
        report_.AtSegment(seg, where, FindingKind::SegmentNotUsed,
                          Concat({"Segment ", node.id, " is marked not used in this guideline; remove it."}));
        return std::nullopt;
    }
    // A reference to the table's own slot, so the rules are looked up once per node and reused for
    // later segments.
    const SegmentRules*& rules = table.rules[j];
    if (!rules)
        rules = &rules_.AtNode(node, *set_);
    return Placed{*rules, where};
}

} // namespace edi
