// The object model: handles, path resolution against the guideline, and puts.
#include "DocumentData.h"
#include "SegmentPath.h"
#include "Text.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include <sys/mman.h>

namespace edi {
namespace detail {

namespace {

bool SameIgnoringSpaces(std::string_view a, std::string_view b)
{
    auto next = [](std::string_view s, std::size_t& i) {
        while (i < s.size() && s[i] == ' ')
            ++i;
    };
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        next(a, i);
        next(b, j);
        if (i == a.size() || j == b.size())
            return i == a.size() && j == b.size();
        if (a[i++] != b[j++])
            return false;
    }
}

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

std::size_t CountNodes(const std::vector<SetNode>& nodes)
{
    std::size_t n = nodes.size();
    for (const SetNode& node : nodes)
        n += CountNodes(node.children);
    return n;
}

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
        if (place.id == "ST" && !index->header.node)
            index->header = place;
        if (place.id == "SE" && !index->trailer)
            index->trailer = &place;
    }
    index->BuildLookup();
    return index;
}

std::string SetList(const Guideline& g)
{
    std::vector<std::string_view> ids;
    for (const auto& [id, set] : g.sets)
        ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    if (ids.empty())
        return "it defines none";
    std::string out = "it has ";
    for (std::size_t i = 0; i < ids.size() && i < 10; ++i) {
        if (i)
            out += ", ";
        out += ids[i];
    }
    if (ids.size() > 10)
        out += ", ...";
    return out;
}

} // namespace

void SetIndex::BuildLookup()
{
    lookup_.reserve(places.size());
    auto add = [&](const Place& parent) {
        const std::uint32_t parentId = ParentId(parent);
        const std::uint32_t first = parent.firstChild, last = parent.firstChild + parent.childCount;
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

const Place* SetIndex::Find(const Place& parent, std::string_view id, bool loop) const
{
    const std::uint32_t first = parent.firstChild, last = parent.firstChild + parent.childCount;
    const std::uint32_t e = lookup_.Find(Hash(id, ParentId(parent), loop), [&](std::uint32_t n) {
        return n >= first && n < last && places[n].isLoop == loop && places[n].id == id;
    });
    return e == FlatIndex<std::uint32_t>::kNone ? nullptr : &places[e];
}

namespace {

// A block of at least bytes, and kSlack more; size is what it holds. A
// full-size block is mapped on its own, in whole huge pages where the
// system has them: filling it takes one page fault instead of hundreds, and
// it goes back to the system with the document, whatever the allocator
// made of the blocks before.
std::unique_ptr<char, Arena::Free> NewBlock(std::size_t bytes, std::size_t& size)
{
    constexpr std::size_t kHugePage = Arena::kMaxBlock;
    if (bytes + Arena::kSlack >= kHugePage) {
        const std::size_t total = (bytes + Arena::kSlack + kHugePage - 1) / kHugePage * kHugePage;
        size = total - Arena::kSlack;
#if defined(__linux__)
        // Mapped with a huge page's room to spare, and cut to the aligned part.
        void* raw = ::mmap(nullptr, total + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            throw std::bad_alloc();
        char* const start = static_cast<char*>(raw);
        char* const aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1)
                                                      & ~std::uintptr_t{kHugePage - 1});
        if (aligned > start)
            (void)::munmap(start, static_cast<std::size_t>(aligned - start));
        if (char* const end = aligned + total; end < start + total + kHugePage)
            (void)::munmap(end, static_cast<std::size_t>(start + total + kHugePage - end));
        (void)::madvise(aligned, total, MADV_HUGEPAGE);
        return std::unique_ptr<char, Arena::Free>(aligned, Arena::Free{total});
#else
        void* p = std::aligned_alloc(kHugePage, total);
        if (!p)
            throw std::bad_alloc();
        return std::unique_ptr<char, Arena::Free>(static_cast<char*>(p));
#endif
    }
    void* p = std::malloc(bytes + Arena::kSlack);
    if (!p)
        throw std::bad_alloc();
    size = bytes;
    return std::unique_ptr<char, Arena::Free>(static_cast<char*>(p));
}

} // namespace

void Arena::Free::operator()(char* p) const
{
#if defined(__linux__)
    if (mapped) {
        (void)::munmap(p, mapped);
        return;
    }
#endif
    std::free(p);
}

Ref Arena::AllocateSlow(std::size_t bytes, std::size_t align)
{
    constexpr std::size_t kMaxBlocks = (std::size_t{1} << (32 - kOffsetBits)) - 1;
    if (blocks_.size() >= kMaxBlocks)
        throw EdiError(
            "the document holds more element values than it can address (about 4 GB); split the interchange");
    blocks_.reserve(blocks_.size() + 1);
    // Blocks from malloc are aligned for anything a node needs.
    if (bytes > kMaxBlock / 4) {
        // A block of its own, so that the regular block stays in use.
        std::size_t size = 0;
        blocks_.emplace_back(NewBlock(bytes, size));
        return static_cast<Ref>(blocks_.size()) << kOffsetBits;
    }
    std::size_t size = 0;
    blocks_.emplace_back(NewBlock(std::max(nextBlock_, bytes + align), size));
    base_ = blocks_.back().get();
    cur_ = base_ + bytes;
    size_ = size;
    current_ = static_cast<Ref>(blocks_.size()) << kOffsetBits;
    nextBlock_ = std::min(nextBlock_ * 2, kMaxBlock - kSlack);
    return current_;
}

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
    const auto addedNumber = e + 1;
    if (last_)
        entries_[last_ - 1].next = addedNumber;
    last_ = addedNumber;
}

namespace {

// A delimiter in words: "\"*\", the element separator".
std::string DescribeDelimiter(const HeldDelimiter& held)
{
    const std::string shown = QuoteText(std::string_view(&held.character, 1));
    switch (held.role) {
    case Delimiter::Element:
        return shown + ", the element separator";
    case Delimiter::Composite:
        return shown + ", the composite separator";
    case Delimiter::Terminator:
        return shown + ", the segment terminator";
    case Delimiter::CarriageReturn:
        return "a carriage return, part of the segment terminator";
    case Delimiter::LineFeed:
        return "a line feed, part of the segment terminator";
    case Delimiter::None:
        break;
    }
    return shown;
}

} // namespace

std::optional<HeldDelimiter> FindDelimiter(const DocumentData& doc, std::string_view value)
{
    for (char c : value) {
        const Delimiter role = doc.roles[static_cast<unsigned char>(c)];
        if (role != Delimiter::None)
            return HeldDelimiter{c, role};
    }
    return std::nullopt;
}

std::string DelimiterProblem(std::string_view segmentId, int position, const HeldDelimiter& held)
{
    return ElementName(segmentId, position) + " contains " + DescribeDelimiter(held)
           + "; X12 has no escape for it, so remove it from the value";
}

DocumentData::DocumentData()
{
    UpdateRoles();
}

void DocumentData::UpdateRoles()
{
    roles.fill(Delimiter::None);
    for (std::size_t i = 1; i < terminator.size(); ++i)
        roles[static_cast<unsigned char>(terminator[i])]
            = terminator[i] == '\r' ? Delimiter::CarriageReturn : Delimiter::LineFeed;
    roles[static_cast<unsigned char>(terminator[0])] = Delimiter::Terminator;
    roles[static_cast<unsigned char>(elementSeparator)] = Delimiter::Element;
    roles[static_cast<unsigned char>(compositeSeparator)] = Delimiter::Composite;
    std::size_t count = 0;
    for (std::size_t c = 0; c < roles.size(); ++c)
        if (roles[c] != Delimiter::None)
            delimiterWords[count++] = RepeatByte(static_cast<unsigned char>(c));
    // Fewer delimiters repeat the first, so the test runs over all five.
    for (std::size_t d = count; d < delimiterWords.size(); ++d)
        delimiterWords[d] = delimiterWords[0];
    for (std::size_t d = 0; d < delimiterWords.size(); ++d)
        delimiterPatterns[d] = MakeBytePattern(static_cast<char>(delimiterWords[d] & 0xFF));
    if (valuesPut)
        recheckValues = true;
}

void DocumentData::Register(Place* first, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        first[i].number = static_cast<std::uint32_t>(places.size());
        places.push_back(first + i);
    }
}

Node* DocumentData::NewSegment(const Place& place, std::uint32_t occurrence)
{
    return nodes.Get<Node>(NewNode(place, occurrence));
}

Ref DocumentData::NewNode(const Place& place, std::uint32_t occurrence)
{
    const Ref ref = nodes.Allocate(sizeof(Node), alignof(Node));
    Node* node = new (nodes.At(ref)) Node();
    node->place = place.number;
    node->occurrence = occurrence;
    if (!place.isLoop) {
        ++segmentCount;
        idBytes += place.id.size();
    }
    return ref;
}

namespace {

[[noreturn, gnu::cold]] void RecordFull()
{
    throw EdiError("the document holds more element values than it can address (about 4 GB); split the interchange");
}

} // namespace

void DocumentData::PutAny(Node& segment, int position, std::string_view value)
{
    const bool isa16 = position == 16 && places[segment.place] == &isaPlace;
    if (isa16) {
        if (value != std::string_view(&compositeSeparator, 1))
            throw EdiError("ISA16 must be the composite separator "
                           + QuoteText(std::string_view(&compositeSeparator, 1)) + ", not " + QuoteText(value)
                           + "; set CompositeSeparator to change it");
    } else if (HasDelimiter(value)) [[unlikely]] {
        if (const auto held = FindDelimiter(*this, value))
            throw EdiError(DelimiterProblem(PlaceOf(segment).id, position, *held));
    }
    if (value.size() > record::kMaxValue) [[unlikely]]
        throw EdiError("a value of " + std::to_string(value.size())
                       + " bytes is too long for an X12 element (at most 16 MB)");
    const auto pos = static_cast<std::uint32_t>(position);
    char* rec = segment.child ? nodes.At(segment.child) : nullptr;
    const std::size_t size = rec ? record::Size(rec) : 0;
    const bool lengthForm = rec && record::LengthForm(rec);

    // The entries anew, in the record's form; the old ones are read from the
    // record, so the new go to a buffer first.
    std::string body;
    std::uint32_t count = 0;
    if (rec) {
        record::Reader reader(rec, elementSeparator);
        const char* start = reader.At();
        for (std::string_view v; reader.Next(v); start = reader.At()) {
            ++count;
            if (count == pos) {
                body.resize(body.size() + record::EntryBytes(value.size(), lengthForm));
                record::Put(body.data() + body.size() - record::EntryBytes(value.size(), lengthForm), value, lengthForm,
                            elementSeparator);
            } else {
                body.append(start, reader.At());
            }
        }
    }
    if (pos > count) {
        const std::size_t padding = pos - 1 - count;
        const std::size_t entry = record::EntryBytes(value.size(), lengthForm);
        const std::size_t at = body.size();
        body.resize(at + padding + entry);
        std::memset(body.data() + at, lengthForm ? 0 : elementSeparator, padding);
        record::Put(body.data() + at + padding, value, lengthForm, elementSeparator);
        count = pos;
    }

    const std::size_t newSize = body.size();
    if (newSize > record::kMaxSize) [[unlikely]]
        RecordFull();
    if (rec && newSize <= size) {
        // Shrinks in place; the room is given back when the record was the last allocation.
        (void)nodes.TryResize(segment.child, record::kHeader + size, record::kHeader + newSize);
    } else if (!rec || !nodes.TryResize(segment.child, record::kHeader + size, record::kHeader + newSize)) {
        // A new record: the old one stays unused in the arena.
        const Ref ref = nodes.Allocate(record::kHeader + newSize, 1);
        segment.child = ref;
        rec = nodes.At(ref);
    }
    std::memcpy(rec + record::kHeader, body.data(), newSize);
    record::SetHeader(rec, newSize, lengthForm);
    if (newSize > size)
        recordBytes += newSize - size;
    lastPut = &segment;
    lastRecord = rec;
    lastPutCount = count;
    valuesPut = true;
}

namespace {

// Calls visit on every segment node of the set's tree below container.
template <class Visit> void ForEachSegment(const DocumentData& doc, Node& container, const Visit& visit)
{
    if (!container.child)
        return;
    Node* tail = doc.nodes.Get<Node>(container.child);
    for (Node* node = doc.nodes.Get<Node>(tail->next);; node = doc.nodes.Get<Node>(node->next)) {
        if (doc.PlaceOf(*node).isLoop)
            ForEachSegment(doc, *node, visit);
        else
            visit(*node);
        if (node == tail)
            break;
    }
}

} // namespace

void DocumentData::ToLengthForm()
{
    auto rewrite = [this](Node& segment) {
        if (!segment.child)
            return;
        const char* rec = nodes.At(segment.child);
        if (record::LengthForm(rec))
            return;
        std::string body;
        record::Reader reader(rec, elementSeparator);
        for (std::string_view v; reader.Next(v);) {
            const std::size_t at = body.size();
            body.resize(at + record::EntryBytes(v.size(), true));
            record::Put(body.data() + at, v, true, elementSeparator);
        }
        if (body.size() > record::kMaxSize)
            RecordFull();
        const Ref ref = nodes.Allocate(record::kHeader + body.size(), 1);
        char* fresh = nodes.At(ref);
        std::memcpy(fresh + record::kHeader, body.data(), body.size());
        record::SetHeader(fresh, body.size(), true);
        recordBytes += body.size();
        segment.child = ref;
    };
    lastPut = nullptr; // its record moves
    if (!interchange)
        return;
    rewrite(*interchange->header);
    for (GroupData* group = interchange->first; group; group = group->next) {
        rewrite(*group->header);
        for (SetData* set = group->first; set; set = set->next) {
            rewrite(*set->header);
            ForEachSegment(*this, set->root, rewrite);
        }
    }
}

} // namespace detail

using detail::DocumentData;
using detail::Node;
using detail::Place;

namespace {

using detail::PathStep;
using detail::Ref;

// The child of container at (place, occurrence), created in writing order
// when missing. cursor, for the set's top level, is where the search starts
// when the child comes after it.
Node* FindOrCreate(DocumentData& doc, Node& container, Ref* cursor, const Place& place, std::uint32_t occurrence)
{
    const std::uint32_t number = place.number;
    auto before
        = [&](const Node* n) { return n->place < number || (n->place == number && n->occurrence < occurrence); };
    auto same = [&](const Node* n) { return n->place == number && n->occurrence == occurrence; };
    detail::Arena& arena = doc.nodes;
    Node* tail = container.child ? arena.Get<Node>(container.child) : nullptr;
    Node* prev = nullptr;
    Node* next = nullptr;
    Ref nextRef = 0;
    if (tail && !before(tail)) {
        if (same(tail))
            return tail;
        nextRef = tail->next;
        if (cursor && *cursor) {
            Node* at = arena.Get<Node>(*cursor);
            if (before(at)) {
                prev = at;
                nextRef = at->next;
            }
        }
        next = arena.Get<Node>(nextRef);
        while (before(next)) { // ends at the tail at the latest
            prev = next;
            nextRef = next->next;
            next = arena.Get<Node>(nextRef);
        }
        if (same(next)) {
            if (cursor)
                *cursor = nextRef;
            return next;
        }
    }
    const Ref ref = doc.NewNode(place, occurrence);
    Node* node = arena.Get<Node>(ref);
    if (!tail) {
        node->next = ref;
        container.child = ref;
    } else if (!next) {
        // The common case: built in writing order.
        node->next = tail->next;
        tail->next = ref;
        container.child = ref;
    } else {
        node->next = nextRef;
        (prev ? prev : tail)->next = ref;
    }
    if (cursor)
        *cursor = ref;
    return node;
}

std::string Times(int n)
{
    return n == 1 ? "once" : std::to_string(n) + " times";
}

} // namespace

// EdiSegment

EdiSegment::EdiSegment(std::shared_ptr<DocumentData> doc, Node* node)
    : doc_(std::move(doc))
    , node_(node)
{
}

Node& EdiSegment::Checked() const
{
    if (!node_)
        throw EdiError("an empty EdiSegment was used; take one from SegmentAt or HeaderSegment first");
    return *node_;
}

std::string EdiSegment::Id() const
{
    return std::string(doc_->PlaceOf(Checked()).id);
}

namespace {

[[noreturn, gnu::cold]] void BadPosition(const Place& place, int position)
{
    throw EdiError("element position " + std::to_string(position) + " is not in segment " + std::string(place.id)
                   + ", which has positions 1 to " + std::to_string(place.elementCount) + " in the guideline");
}

inline void CheckPosition(const Place& place, int position)
{
    if (position < 1 || static_cast<std::uint32_t>(position) > place.elementCount) [[unlikely]]
        BadPosition(place, position);
}

} // namespace

void EdiSegment::DataElementValue(int position, std::string_view value)
{
    Node& segment = Checked();
    CheckPosition(doc_->PlaceOf(segment), position);
    doc_->Put(segment, position, value);
}

void EdiSegment::DataElementValue(std::string_view referenceNumber, std::string_view value)
{
    Node& segment = Checked();
    const Place& place = doc_->PlaceOf(segment);
    const SegmentDef& def = *place.def;
    for (std::size_t i = 0; i < def.elements.size(); ++i) {
        if (!def.elements[i].isComposite && def.elements[i].id == referenceNumber) {
            doc_->Put(segment, static_cast<int>(i + 1), value);
            return;
        }
    }
    throw EdiError("segment " + std::string(place.id) + " has no element with reference number "
                   + QuoteText(referenceNumber) + " in the guideline");
}

std::string EdiSegment::DataElementValue(int position) const
{
    const Node& segment = Checked();
    CheckPosition(doc_->PlaceOf(segment), position);
    return std::string(doc_->Value(segment, static_cast<std::uint32_t>(position)));
}

// EdiTransactionSet

EdiTransactionSet::EdiTransactionSet(std::shared_ptr<DocumentData> doc, detail::SetData* set)
    : doc_(std::move(doc))
    , set_(set)
{
}

detail::SetData& EdiTransactionSet::Checked() const
{
    if (!set_)
        throw EdiError("an empty EdiTransactionSet was used; take one from CreateTransactionSet first");
    return *set_;
}

EdiSegment EdiTransactionSet::HeaderSegment() const
{
    return EdiSegment(doc_, Checked().header);
}

namespace {

// Reads path and resolves it against the set's guideline entries into steps;
// their count. Throws naming the path when it is not in the guideline, asks
// for more occurrences than the guideline allows, or names the trailer.
int ResolvePath(const DocumentData& doc, const detail::SetIndex& index, std::string_view path, PathStep* steps)
{
    int depth = 0;
    const Place* parent = &index.root;
    SegmentPath::Reader reader(path);
    for (SegmentPath::Step step; reader.Next(step);) {
        const std::string_view id = step.id;
        const std::uint32_t occurrence = step.occurrence;
        const bool last = reader.AtSegment();
        const Place* place = index.Find(*parent, id, !last);
        auto where = [&] {
            return parent == &index.root ? "the " + index.id + " set"
                                         : "loop " + std::string(parent->id) + " of the " + index.id + " set";
        };
        if (!place) {
            const Place* otherKind = index.Find(*parent, id, last);
            std::string what = "segment path \"" + std::string(path) + "\" is not in the guideline: ";
            if (otherKind && last)
                what += std::string(id) + " is a loop in " + where()
                        + "; end the path with one of its segments, as in \"" + std::string(path) + "\\"
                        + std::string(id) + "\"";
            else if (otherKind)
                what += std::string(id) + " is a segment in " + where() + ", not a loop";
            else
                what += where() + " has no " + (last ? "segment " : "loop ") + std::string(id);
            throw EdiError(what);
        }
        if (place->maxUse != kUnbounded && occurrence > static_cast<std::uint32_t>(place->maxUse))
            throw EdiError("segment path \"" + std::string(path) + "\" asks for occurrence "
                           + std::to_string(occurrence) + " of " + (place->isLoop ? "loop " : "segment ")
                           + std::string(id) + ", which " + where()
                           + (place->isLoop ? " repeats at most " : " uses at most ") + Times(place->maxUse));
        if (!last && place->childCount == 0)
            throw EdiError("segment path \"" + std::string(path) + "\" is not in the guideline: loop " + std::string(id)
                           + " has no segments");
        if (last && !place->def)
            throw EdiError("segment path \"" + std::string(path) + "\": the guideline " + doc.guideline->source
                           + " lists segment " + std::string(id) + " in the " + index.id
                           + " set but does not define its elements");
        steps[depth++] = {place, occurrence};
        parent = place;
    }
    if (depth == 1 && steps[0].place == index.trailer)
        throw EdiError(
            "segment path \"" + std::string(path)
            + "\": SE is written with the set, its count and control number computed then; it takes no values");
    return depth;
}

} // namespace

EdiSegment EdiTransactionSet::SegmentAt(std::string_view path)
{
    EdiSegment segment;
    SegmentAt(path, segment);
    return segment;
}

EdiSegment& EdiTransactionSet::SegmentAt(std::string_view path, EdiSegment& segment)
{
    detail::SetData& set = Checked();
    detail::SetIndex& index = *set.index;
    DocumentData& doc = *doc_;
    // A path is read and resolved once per set shape; the sets of a
    // document that share it share what it resolved to.
    int depth = 0;
    const PathStep* steps = index.paths.Find(path, depth);
    PathStep resolved[SegmentPath::kMaxDepth];
    if (!steps) {
        depth = ResolvePath(doc, index, path, resolved);
        index.paths.Add(path, resolved, depth);
        steps = resolved;
    }
    Node* container = &set.root;
    if (depth == 1 && steps[0].place->id == "ST" && index.header.node == steps[0].place->node) {
        container = set.header;
    } else {
        Ref* cursor = &set.cursor;
        for (int k = 0; k < depth; ++k) {
            container = FindOrCreate(doc, *container, cursor, *steps[k].place, steps[k].occurrence);
            cursor = nullptr;
        }
    }
    if (segment.doc_ != doc_)
        segment.doc_ = doc_;
    segment.node_ = container;
    return segment;
}

// EdiGroup

EdiGroup::EdiGroup(std::shared_ptr<DocumentData> doc, detail::GroupData* group)
    : doc_(std::move(doc))
    , group_(group)
{
}

detail::GroupData& EdiGroup::Checked() const
{
    if (!group_)
        throw EdiError("an empty EdiGroup was used; take one from CreateGroup first");
    return *group_;
}

EdiSegment EdiGroup::HeaderSegment() const
{
    return EdiSegment(doc_, Checked().header);
}

EdiTransactionSet EdiGroup::CreateTransactionSet(std::string_view id)
{
    detail::GroupData& group = Checked();
    DocumentData& doc = *doc_;
    const Guideline& g = *doc.guideline;
    auto cached = doc.setIndexes.find(id);
    if (cached == doc.setIndexes.end()) {
        const SetDef* def = g.FindSet(id);
        if (!def)
            throw EdiError("the guideline " + g.source + " defines no transaction set " + QuoteText(id) + "; "
                           + detail::SetList(g));
        auto index = detail::BuildSetIndex(g, *def);
        if (!index->header.def)
            throw EdiError("the guideline " + g.source
                           + " does not define the ST segment that opens every transaction set");
        doc.Register(index->places.data(), index->places.size());
        doc.Register(&index->root);
        doc.Register(&index->header);
        cached = doc.setIndexes.emplace(std::string(id), std::move(index)).first;
    }
    auto* set = doc.New<detail::SetData>();
    set->index = cached->second.get();
    set->root.place = set->index->root.number;
    set->header = doc.NewSegment(set->index->header, 1);
    if (!set->index->header.def->elements.empty())
        doc.Put(*set->header, 1, id);
    if (group.last)
        group.last->next = set;
    else
        group.first = set;
    group.last = set;
    ++doc.setCount;
    return EdiTransactionSet(doc_, set);
}

// EdiInterchange

EdiInterchange::EdiInterchange(std::shared_ptr<DocumentData> doc, detail::InterchangeData* interchange)
    : doc_(std::move(doc))
    , interchange_(interchange)
{
}

detail::InterchangeData& EdiInterchange::Checked() const
{
    if (!interchange_)
        throw EdiError("an empty EdiInterchange was used; take one from CreateInterchange first");
    return *interchange_;
}

EdiSegment EdiInterchange::HeaderSegment() const
{
    return EdiSegment(doc_, Checked().header);
}

EdiGroup EdiInterchange::CreateGroup(std::string_view version)
{
    detail::InterchangeData& interchange = Checked();
    DocumentData& doc = *doc_;
    const Guideline& g = *doc.guideline;
    if (!g.standardVersion.empty() && !detail::SameIgnoringSpaces(g.standardVersion, version))
        throw EdiError("the guideline " + g.source + " is for version " + g.standardVersion
                       + ", so it cannot describe a group of version " + QuoteText(version));
    if (!doc.gsPlace.def)
        throw EdiError("the guideline " + g.source
                       + " does not define the GS segment that opens every functional group");
    auto* group = doc.New<detail::GroupData>();
    group->header = doc.NewSegment(doc.gsPlace, 1);
    const std::size_t count = doc.gsPlace.def->elements.size();
    if (count >= 7 && !doc.agency.empty())
        doc.Put(*group->header, 7, doc.agency);
    if (count >= 8)
        doc.Put(*group->header, 8, version);
    if (interchange.last)
        interchange.last->next = group;
    else
        interchange.first = group;
    interchange.last = group;
    ++doc.groupCount;
    return EdiGroup(doc_, group);
}

// EdiStandard

EdiStandard::EdiStandard(std::shared_ptr<const Guideline> guideline)
    : g_(std::move(guideline))
{
}

const Guideline& EdiStandard::Model() const
{
    if (!g_)
        throw EdiError("an empty EdiStandard was used; take one from LoadStandard first");
    return *g_;
}

// EdiDocument

namespace {

DocumentData& Doc(const std::shared_ptr<DocumentData>& d)
{
    if (!d)
        throw EdiError("a moved-from EdiDocument was used; create a new document");
    return *d;
}

void CheckDelimiter(std::string_view name, char c, std::string_view value)
{
    if (c == '\r' || c == '\n' || c == ' ' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
        || (c >= '0' && c <= '9'))
        throw EdiError(std::string(name) + " " + QuoteText(value)
                       + " cannot be a letter, digit, space or line break, since those occur in values");
}

} // namespace

EdiDocument::EdiDocument()
    : d_(std::make_shared<DocumentData>())
{
}

EdiStandard EdiDocument::LoadStandard(const std::string& path, int option)
{
    if (option != 0)
        throw EdiError("LoadStandard option " + std::to_string(option) + " is not supported; pass 0");
    if (Doc(d_).interchange)
        throw EdiError("the document's interchange already uses the guideline " + d_->guideline->source
                       + "; load a guideline before CreateInterchange");
    return UseStandard(ReadGuideline(path));
}

EdiStandard EdiDocument::UseStandard(std::shared_ptr<const Guideline> guideline)
{
    DocumentData& doc = Doc(d_);
    if (!guideline)
        throw EdiError("UseStandard was given no guideline");
    if (doc.interchange)
        throw EdiError("the document's interchange already uses the guideline " + doc.guideline->source
                       + "; load a guideline before CreateInterchange");
    doc.setIndexes.clear();
    doc.places.clear(); // no node refers to them before the interchange exists
    doc.guideline = std::move(guideline);
    return EdiStandard(doc.guideline);
}

void EdiDocument::SegmentTerminator(std::string_view value)
{
    DocumentData& doc = Doc(d_);
    if (value.empty() || (value.size() > 1 && value.substr(1) != "\r\n" && value.substr(1) != "\n"))
        throw EdiError("segment terminator " + QuoteText(value)
                       + " must be one character, optionally followed by CR LF or LF, as in \"~\\r\\n\"");
    CheckDelimiter("segment terminator", value[0], value);
    if (value[0] == doc.elementSeparator)
        throw EdiError("segment terminator " + QuoteText(value) + " is already the element separator");
    if (value[0] == doc.compositeSeparator)
        throw EdiError("segment terminator " + QuoteText(value) + " is already the composite separator");
    doc.terminator = std::string(value);
    doc.UpdateRoles();
}

void EdiDocument::ElementSeparator(std::string_view value)
{
    DocumentData& doc = Doc(d_);
    if (value.size() != 1)
        throw EdiError("element separator " + QuoteText(value) + " must be exactly one character, as in \"*\"");
    CheckDelimiter("element separator", value[0], value);
    if (value[0] == doc.terminator[0])
        throw EdiError("element separator " + QuoteText(value) + " is already the segment terminator");
    if (value[0] == doc.compositeSeparator)
        throw EdiError("element separator " + QuoteText(value) + " is already the composite separator");
    if (value[0] != doc.elementSeparator && doc.valuesPut)
        doc.ToLengthForm(); // while the old separator still divides the values
    doc.elementSeparator = value[0];
    doc.UpdateRoles();
}

void EdiDocument::CompositeSeparator(std::string_view value)
{
    DocumentData& doc = Doc(d_);
    if (value.size() != 1)
        throw EdiError("composite separator " + QuoteText(value) + " must be exactly one character, as in \">\"");
    CheckDelimiter("composite separator", value[0], value);
    if (value[0] == doc.terminator[0])
        throw EdiError("composite separator " + QuoteText(value) + " is already the segment terminator");
    if (value[0] == doc.elementSeparator)
        throw EdiError("composite separator " + QuoteText(value) + " is already the element separator");
    doc.compositeSeparator = value[0];
    doc.UpdateRoles();
}

std::string EdiDocument::SegmentTerminator() const
{
    return Doc(d_).terminator;
}

std::string EdiDocument::ElementSeparator() const
{
    return std::string(1, Doc(d_).elementSeparator);
}

std::string EdiDocument::CompositeSeparator() const
{
    return std::string(1, Doc(d_).compositeSeparator);
}

std::optional<HeldDelimiter> EdiDocument::FindDelimiter(std::string_view value) const
{
    return detail::FindDelimiter(Doc(d_), value);
}

EdiInterchange EdiDocument::CreateInterchange(std::string_view agency, std::string_view version)
{
    DocumentData& doc = Doc(d_);
    if (!doc.guideline)
        throw EdiError("no guideline is loaded; call LoadStandard before CreateInterchange");
    if (doc.interchange)
        throw EdiError("the document already has its interchange; a document holds one");
    const Guideline& g = *doc.guideline;
    if (!g.agency.empty() && !detail::SameIgnoringSpaces(g.agency, agency))
        throw EdiError("the guideline " + g.source + " is for agency " + g.agency + ", not " + QuoteText(agency));
    if (!g.standardVersion.empty() && !detail::SameIgnoringSpaces(g.standardVersion, version))
        throw EdiError("the guideline " + g.source + " is for version " + g.standardVersion + ", not "
                       + QuoteText(version));
    doc.isaPlace = detail::MakeEnvelopePlace(g, "ISA");
    doc.gsPlace = detail::MakeEnvelopePlace(g, "GS");
    if (!doc.isaPlace.def)
        throw EdiError("the guideline " + g.source + " does not define the ISA segment that opens the interchange");
    doc.Register(&doc.isaPlace);
    doc.Register(&doc.gsPlace);
    auto* interchange = doc.New<detail::InterchangeData>();
    doc.agency = std::string(agency);
    interchange->header = doc.NewSegment(doc.isaPlace, 1);
    const bool digits = version.size() == 6
                        && std::all_of(version.begin(), version.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits && doc.isaPlace.def->elements.size() >= 12)
        doc.Put(*interchange->header, 12, version.substr(0, 5));
    doc.interchange = interchange;
    return EdiInterchange(d_, interchange);
}

std::string EdiDocument::ToX12() const
{
    return detail::WriteInterchange(Doc(d_));
}

namespace {

// The writer's failures worded as the save's.
[[noreturn]] void SaveFailed(const std::string& path, const EdiError& e)
{
    throw EdiError("cannot save \"" + path + "\": " + e.what());
}

// The text to save whole.
std::string BytesToSave(const EdiDocument& doc, const std::string& path)
{
    try {
        return doc.ToX12();
    } catch (const EdiError& e) {
        SaveFailed(path, e);
    }
}

// Writes the interchange straight into the save's temporary file.
std::function<void(detail::ByteSink&)> StreamToSave(const std::shared_ptr<DocumentData>& d, const std::string& path)
{
    return [&d, &path](detail::ByteSink& sink) {
        try {
            detail::WriteInterchange(Doc(d), sink);
        } catch (const EdiError& e) {
            SaveFailed(path, e);
        }
    };
}

} // namespace

void EdiDocument::SaveAs(const std::string& path) const
{
    detail::SaveBytes(path, StreamToSave(d_, path));
}

bool EdiDocument::TrySaveAs(const std::string& path) const
{
    return detail::SaveBytes(path, StreamToSave(d_, path), detail::FolderRefusal::Decline);
}

bool EdiDocument::TrySaveInPlace(const std::string& path) const
{
    return detail::WriteBytesInPlace(path, BytesToSave(*this, path));
}

void EdiDocument::RemoveAbandonedSaves(const std::string& path)
{
    detail::RemoveAbandonedTemporaries(path);
}

} // namespace edi
