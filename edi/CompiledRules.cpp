// Compiling a guideline's element places into the rules the checks run over, once per place.
#include "CompiledRules.h"

#include "SegmentPath.h"
#include "Text.h"

#include <algorithm>
#include <array>

namespace edi {

namespace {

// Flattens a guideline's segment, element, composite and code definitions into SegmentRules.
// CompileSegmentRules builds one segment, with CompileElementRule resolving each element or
// component and NumberPlaces giving it memo numbers. RuleBook compiles the envelope segments when
// constructed and the segments of transaction sets on first request, caching both sets and nodes
// under one mutex. The rules keep pointers to notes and code lists inside the guideline, so it
// must outlive them unchanged.
ValueType TypeOf(std::string_view type, int& decimals)
{
    decimals = 0;
    if (type == "AN")
        return ValueType::AN;
    if (type == "ID")
        return ValueType::ID;
    if (type == "R")
        return ValueType::R;
    if (type == "DT")
        return ValueType::DT;
    if (type == "TM")
        return ValueType::TM;
    // N needs exactly one digit, which becomes the decimal count: "N2" gives 2. A bare "N" or
    // "N10" falls through to Unchecked.
    if (type.size() == 2 && type[0] == 'N' && type[1] >= '0' && type[1] <= '9') {
        decimals = type[1] - '0';
        return ValueType::N;
    }
    return ValueType::Unchecked;
}

// A mask replaces the element's own usage only where it marks one. An index past the end of the
// mask's list, or an Unmarked entry, keeps the base.
Usage Effective(Usage base, const Mask* mask, std::size_t index)
{
    if (mask && index < mask->usage.size() && mask->usage[index] != Usage::Unmarked)
        return mask->usage[index];
    return base;
}

// "AB, BP or DR"; "one of its 40 codes" for a long list.
std::string AllowedCodes(const std::vector<std::string>& codes)
{
    // Twenty codes are still spelled out; twenty-one become "one of its 21 codes".
    if (codes.size() > 20)
        return "one of its " + std::to_string(codes.size()) + " codes";
    std::string s;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (i)
            s += i + 1 == codes.size() ? " or " : ", ";
        s += codes[i];
    }
    return s;
}

// Builds the rule for one element, or for one component when subPosition is above 0. usage must
// already have its mask applied. An id without a definition still yields a rule with name,
// position and usage flags, but without type or lengths.
ElementRule CompileElementRule(const Guideline& g, std::string name, const ElementRef& ref, Usage usage, int position,
                               int subPosition, int sequence, const Restrictions* restrictions)
{
    ElementRule r;
    r.name = std::move(name);
    r.position = position;
    r.subPosition = subPosition;
    // Independent of notUsed below: a Mandatory element whose usage is NotUsed gets both flags.
    r.mandatory = ref.requirement == Requirement::Mandatory || usage == Usage::MustUse;
    r.notUsed = usage == Usage::NotUsed;
    if (const ElementDef* def = g.FindElement(ref.id)) {
        r.known = true;
        r.type = TypeOf(def->type, r.decimals);
        const Guideline::Lengths lengths = Guideline::LengthsOf(ref, def);
        r.minLength = lengths.min;
        r.maxLength = lengths.max;
        if (r.type == ValueType::ID)
            r.codes = g.FindCodes(ref.id);
    }
    // Sequence 0 means the segment is compiled outside a set, where no restriction can apply. An
    // empty restriction list narrows nothing, so the element's general codes stand.
    if (restrictions && sequence > 0) {
        auto it = restrictions->find({sequence, position, subPosition});
        if (it != restrictions->end() && !it->second->empty()) {
            r.narrowed = it->second;
            r.allowed = AllowedCodes(*r.narrowed);
        }
    }
    return r;
}

// Records zero-based indexes into positions, so position 3 is stored as 2. Components are not
// listed here, only the elements of the segment itself.
void MarkMandatory(SegmentRules& rules)
{
    rules.mandatory.clear();
    for (std::size_t p = 0; p < rules.positions.size(); ++p)
        if (rules.positions[p].element.mandatory)
            rules.mandatory.push_back(p);
}

// The widths of the ISA elements, for a guideline without an ISA definition.
SegmentRules BuiltInIsaRules()
{
    static constexpr std::array<int, 16> widths{2, 10, 2, 10, 2, 15, 2, 15, 6, 4, 1, 5, 9, 1, 1, 1};
    SegmentRules rules;
    rules.id = "ISA";
    rules.known = true;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        PositionRule pr;
        ElementRule& r = pr.element;
        r.position = static_cast<int>(i) + 1;
        r.name = ElementName("ISA", r.position);
        r.known = true;
        r.type = ValueType::AN;
        // Equal bounds make each width exact: i = 3 gives position 4, which must be 10 characters
        // long.
        r.minLength = r.maxLength = widths[i];
        r.mandatory = true;
        rules.positions.push_back(std::move(pr));
    }
    MarkMandatory(rules);
    return rules;
}

// Numbers the places of rules from the counts given on, and advances them:
// every element and component, the segment's notes and each composite's.
void NumberPlaces(SegmentRules& rules, std::uint32_t& elements, std::uint32_t& notes)
{
    // Segment notes take a number even when there are none. Starting at 0 and 0, two plain
    // elements and a composite of three components get element numbers 0, 1, 2 and 3 to 5, and
    // notes 0 and 1. The end values, 6 and 2, lie one past the last number used.
    rules.notesMemo = notes++;
    for (PositionRule& pr : rules.positions) {
        pr.element.memo = elements++;
        for (ElementRule& component : pr.components)
            component.memo = elements++;
        if (pr.composite)
            pr.notesMemo = notes++;
    }
    rules.elementMemoEnd = elements;
    rules.notesMemoEnd = notes;
}

// Gathers segment ids at every depth. A loop's own id is not added, only those of the segments
// within it.
void CollectIds(const std::vector<SetNode>& nodes, std::unordered_set<std::string, IdHash, std::equal_to<>>& ids)
{
    for (const SetNode& n : nodes) {
        if (n.kind == SetNode::Kind::Segment)
            ids.insert(n.id);
        else
            CollectIds(n.children, ids);
    }
}

} // namespace

// A null node, as for envelope segments, means no mask and no code restrictions. An undefined
// segment comes back with its id and numbering but no positions.
SegmentRules CompileSegmentRules(const Guideline& g, std::string_view id, const SetNode* node,
                                 const Restrictions* restrictions)
{
    SegmentRules rules;
    rules.id = std::string(id);
    // Numbering starts at 0 for this segment alone; RuleBook::Number later overwrites it with
    // numbers unique across the book.
    std::uint32_t elements = 0, notes = 0;
    const SegmentDef* def = g.FindSegment(id);
    if (!def) {
        NumberPlaces(rules, elements, notes);
        return rules;
    }
    rules.known = true;
    rules.notes = &def->notes;
    const Mask* mask = nullptr;
    // Mask numbers count from 1, so mask 2 is masks[1]. Zero or a number past the list leaves the
    // segment unmasked.
    if (node && node->mask > 0 && static_cast<std::size_t>(node->mask) <= def->masks.size())
        mask = &def->masks[static_cast<std::size_t>(node->mask) - 1];
    const int sequence = node ? node->sequence : 0;
    for (std::size_t i = 0; i < def->elements.size(); ++i) {
        const ElementRef& ref = def->elements[i];
        const int position = static_cast<int>(i) + 1;
        const Usage usage = Effective(ref.usage, mask, i);
        PositionRule pr;
        pr.element
            = CompileElementRule(g, ElementName(rules.id, position), ref, usage, position, 0, sequence, restrictions);
        if (ref.isComposite) {
            pr.composite = true;
            pr.element.known = false; // the composite is judged by its components
            if (const CompositeDef* cdef = g.FindComposite(ref.id)) {
                pr.notes = &cdef->notes;
                const Mask* cmask = nullptr;
                // The segment's mask also picks a mask for each composite, by the element's index
                // and again counted from 1.
                if (mask && i < mask->compositeMask.size()) {
                    const int n = mask->compositeMask[i];
                    if (n > 0 && static_cast<std::size_t>(n) <= cdef->masks.size())
                        cmask = &cdef->masks[static_cast<std::size_t>(n) - 1];
                }
                for (std::size_t k = 0; k < cdef->elements.size(); ++k) {
                    const ElementRef& cref = cdef->elements[k];
                    const int subPosition = static_cast<int>(k) + 1;
                    pr.components.push_back(CompileElementRule(g, ElementName(rules.id, position, subPosition), cref,
                                                               Effective(cref.usage, cmask, k), position, subPosition,
                                                               sequence, restrictions));
                }
            }
        }
        if (pr.notes)
            pr.noteBits = NoteBitsOf(*pr.notes);
        rules.positions.push_back(std::move(pr));
    }
    rules.noteBits = NoteBitsOf(*rules.notes);
    MarkMandatory(rules);
    NumberPlaces(rules, elements, notes);
    return rules;
}

// Turns each note's positions into a bit set, position p being bit p - 1. Positions 2, 3, 4 give
// all = 14 and lead = 2. The result has one entry per note in the same order, unusable ones
// included, so indexes match.
std::vector<NoteBits> NoteBitsOf(const std::vector<SyntaxNote>& notes)
{
    std::vector<NoteBits> bits;
    for (const SyntaxNote& note : notes) {
        NoteBits b;
        b.kind = note.kind;
        b.usable = !note.positions.empty();
        for (int pos : note.positions) {
            const std::uint64_t bit = pos >= 1 && pos <= 64 ? std::uint64_t{1} << (pos - 1) : 0;
            // A position outside 1 to 64 has no bit, and a repeated one would vanish in the set;
            // either makes the note unusable in this form.
            if (bit == 0 || (b.all & bit) != 0)
                b.usable = false;
            b.all |= bit;
        }
        // The lead is the first position listed, not the lowest. The check also keeps the shift
        // within range, since a usable note has only positions from 1 to 64.
        if (b.usable)
            b.lead = std::uint64_t{1} << (note.positions.front() - 1);
        bits.push_back(b);
    }
    return bits;
}

RuleBook::RuleBook(const Guideline& g)
    : g_(g)
{
    isa_ = g.FindSegment("ISA") ? CompileSegmentRules(g, "ISA", nullptr, nullptr) : BuiltInIsaRules();
    gs_ = CompileSegmentRules(g, "GS", nullptr, nullptr);
    ge_ = CompileSegmentRules(g, "GE", nullptr, nullptr);
    iea_ = CompileSegmentRules(g, "IEA", nullptr, nullptr);
    ta1_ = CompileSegmentRules(g, "TA1", nullptr, nullptr);
    for (SegmentRules* rules : {&isa_, &gs_, &ge_, &iea_, &ta1_})
        Number(*rules);
    // Drops every space, inner ones too: "004 010" becomes "004010".
    for (char c : g.standardVersion)
        if (c != ' ')
            version_ += c;
}

// Continues the book's running counters, so no two segments share a memo number. After
// construction it must be called with mutex_ held.
void RuleBook::Number(SegmentRules& rules) const
{
    NumberPlaces(rules, elementMemos_, notesMemos_);
}

// Returns null for an undefined id, which is not cached and is looked up again next time.
const SetRules* RuleBook::Set(std::string_view id) const
{
    const std::lock_guard lock(mutex_);
    auto it = sets_.find(id);
    if (it != sets_.end())
        return &it->second;
    const SetDef* def = g_.FindSet(id);
    if (!def)
        return nullptr;
    SetRules& set = sets_[std::string(id)];
    set.id = std::string(id);
    // Joins the tables in order into one list of top-level nodes. These are the set's own copies,
    // and AtPath hands their addresses on as cache keys.
    for (const auto& table : def->tables)
        set.top.insert(set.top.end(), table.begin(), table.end());
    CollectIds(set.top, set.ids);
    for (const auto& [elementId, list] : g_.codes) {
        // Stores the address of the code list under its place in the set. If two restrictions name
        // the same place, the one visited last wins.
        for (const CodeList::Restriction& r : list.restrictions)
            if (r.setId == id)
                set.restrictions[{r.segmentSequence, r.position, r.subPosition}] = &r.codes;
    }
    return &set;
}

// The node must belong to the given set and stay at its address, because the cache is keyed by
// that address alone and ignores set on a hit.
const SegmentRules& RuleBook::AtNode(const SetNode& node, const SetRules& set) const
{
    const std::lock_guard lock(mutex_);
    return AtNodeLocked(node, set);
}

// The caller holds mutex_. AtPath needs this form because it already has the lock when it reaches
// the node.
const SegmentRules& RuleBook::AtNodeLocked(const SetNode& node, const SetRules& set) const
{
    auto it = nodes_.find(&node);
    if (it != nodes_.end())
        return it->second;
    SegmentRules rules = CompileSegmentRules(g_, node.id, &node, &set.restrictions);
    Number(rules);
    return nodes_.emplace(&node, std::move(rules)).first->second;
}

// Descends one loop per step and compiles the segment it ends on. For a loop N1 followed by
// segment N3, it finds N1 in set.top, then N3 among its children. An unmatched step, or a path
// that ends before reaching a segment, gives null.
const SegmentRules* RuleBook::AtPath(std::string_view path, const SetRules& set) const
{
    const std::lock_guard lock(mutex_);
    const std::vector<SetNode>* nodes = &set.top;
    SegmentPath::Reader reader(path);
    for (SegmentPath::Step step; reader.Next(step);) {
        const auto kind = reader.AtSegment() ? SetNode::Kind::Segment : SetNode::Kind::Loop;
        // Kind and id must both match, since a loop and a segment may share an id. Among siblings
        // alike in both, the first is taken.
        const auto node
            = std::ranges::find_if(*nodes, [&](const SetNode& n) { return n.kind == kind && n.id == step.id; });
        if (node == nodes->end())
            return nullptr;
        if (kind == SetNode::Kind::Segment)
            return &AtNodeLocked(*node, set);
        nodes = &node->children;
    }
    return nullptr;
}

} // namespace edi
