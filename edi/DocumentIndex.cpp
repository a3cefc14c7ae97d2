// A set of the guideline flattened into places, found by id, and the memo of the paths resolved in it.
#include "DocumentData.h"

#include <algorithm>

namespace edi::detail {

// Makes a place that has no node from a set's tree. When the guideline defines the segment, id
// views the definition's text; otherwise it views the argument, whose characters must then outlive
// the place.
Place MakeEnvelopePlace(const Guideline& g, std::string_view id)
{
    Place place;
    place.def = g.FindSegment(id);
    place.id = place.def ? std::string_view(place.def->id) : id;
    if (place.id.empty())
        place.id = id;
    place.key = PackId(place.id);
    if (place.def)
        place.elementCount = static_cast<std::uint32_t>(place.def->elements.size());
    return place;
}

namespace {

// Counts loops and segments at every depth, the number of places FillPlaces will need in the end.
std::size_t CountNodes(const std::vector<SetNode>& nodes)
{
    std::size_t n = nodes.size();
    for (const SetNode& node : nodes)
        n += CountNodes(node.children);
    return n;
}

// Keeps siblings adjacent and gives a loop's children a later block, so firstChild and childCount
// describe them as a range. The slots from begin on must exist before the call. With a top level
// of ST, loop N1 (N1, N3) and SE, places 0 to 2 are the top level and 3 and 4 the loop's children:
// firstChild 3, childCount 2.
void FillPlaces(SetIndex& index, const Guideline& g, const std::vector<const SetNode*>& nodes, std::uint32_t begin)
{
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
        const SetNode& node = *nodes[i];
        Place& place = index.places[begin + i];
        place.id = node.id;
        place.key = PackId(node.id);
        place.node = &node;
        place.order = i;
        place.maxUse = node.maxUse;
        place.isLoop = node.kind == SetNode::Kind::Loop;
        if (!place.isLoop) {
            place.def = g.FindSegment(node.id);
            if (place.def)
                place.elementCount = static_cast<std::uint32_t>(place.def->elements.size());
        }
    }
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
        const SetNode& node = *nodes[i];
        if (node.kind != SetNode::Kind::Loop)
            continue;
        std::vector<const SetNode*> children;
        children.reserve(node.children.size());
        for (const SetNode& child : node.children)
            children.push_back(&child);
        const auto childBegin = static_cast<std::uint32_t>(index.places.size());
        index.places.resize(index.places.size() + children.size());
        index.places[begin + i].firstChild = childBegin;
        index.places[begin + i].childCount = static_cast<std::uint32_t>(children.size());
        FillPlaces(index, g, children, childBegin);
    }
}

} // namespace

std::unique_ptr<SetIndex> BuildSetIndex(const Guideline& g, const SetDef& set)
{
    auto index = std::make_unique<SetIndex>();
    index->id = set.id;
    std::vector<const SetNode*> top;
    std::size_t total = 0;
    for (const auto& table : set.tables) {
        total += CountNodes(table);
        for (const SetNode& node : table)
            top.push_back(&node);
    }
    // With the full count reserved, places does not reallocate while FillPlaces appends. The
    // trailer pointer taken below needs it to stay put afterwards too.
    index->places.reserve(total);
    index->places.resize(top.size());
    index->root.isLoop = true;
    index->root.id = set.id;
    index->root.childCount = static_cast<std::uint32_t>(top.size());
    FillPlaces(*index, g, top, 0);

    index->header = MakeEnvelopePlace(g, "ST");
    for (std::uint32_t i = 0; i < index->root.childCount; ++i) {
        const Place& place = index->places[i];
        if (place.isLoop)
            continue;
        // The first top-level ST replaces the place made above; once header has a node, later ones
        // are passed over. The header is a copy, while trailer points into places.
        if (place.id == "ST" && !index->header.node)
            index->header = place;
        if (place.id == "SE" && !index->trailer)
            index->trailer = &place;
    }
    index->BuildLookup();
    return index;
}

void SetIndex::BuildLookup()
{
    lookup_.reserve(places.size());
    auto add = [&](const Place& parent) {
        const std::uint32_t parentId = ParentId(parent);
        const std::uint32_t first = parent.firstChild, last = parent.firstChild + parent.childCount;
        // The range test in the match keeps parents apart when hashes collide, and the isLoop test
        // lets a loop N1 and a segment N1 share a parent.
        for (std::uint32_t i = first; i < last; ++i) {
            const Place& child = places[i];
            // An earlier entry of the same id comes first.
            (void)lookup_.Insert(Hash(child.id, parentId, child.isLoop), i, [&](std::uint32_t e) {
                return e >= first && e < last && places[e].isLoop == child.isLoop && places[e].id == child.id;
            });
        }
    };
    add(root);
    for (const Place& place : places)
        if (place.isLoop)
            add(place);
}

// Uses the same hash and match as BuildLookup, so the two must change together. For a parent
// without children first equals last, nothing matches and the result is null.
const Place* SetIndex::Find(const Place& parent, std::string_view id, bool loop) const
{
    const std::uint32_t first = parent.firstChild, last = parent.firstChild + parent.childCount;
    const std::uint32_t e = lookup_.Find(Hash(id, ParentId(parent), loop), [&](std::uint32_t n) {
        return n >= first && n < last && places[n].isLoop == loop && places[n].id == id;
    });
    return e == FlatIndex<std::uint32_t>::kNone ? nullptr : &places[e];
}

// The first steps stored for a path stay; a repeated path, or a new one once the memo is full, is
// dropped without notice.
void PathMemo::Add(std::string_view path, const PathStep* steps, int depth)
{
    if (entries_.size() >= kMaxEntries)
        return;
    const auto number = static_cast<std::uint32_t>(entries_.size());
    const auto [e, added]
        = index_.Insert(HashBytes(path), number, [&](std::uint32_t n) { return Matches(entries_[n], path); });
    if (!added)
        return;
    entries_.push_back(
        {std::string(path), static_cast<std::uint32_t>(steps_.size()), static_cast<std::uint32_t>(depth)});
    steps_.insert(steps_.end(), steps, steps + depth);
    // Links are entry numbers plus one, leaving 0 for none. The third path has e = 2, so the
    // second entry, at last_ - 1 = 1, gets next = 3.
    const auto addedNumber = e + 1;
    if (last_)
        entries_[last_ - 1].next = addedNumber;
    last_ = addedNumber;
}

} // namespace edi::detail
