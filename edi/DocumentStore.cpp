// Where a document keeps its values: the arena, the delimiters, the puts and the length form of records.
#include "DocumentData.h"
#include "Text.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace edi::detail {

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
        // Rounds up to whole huge pages: a request one byte over a page takes two. The rounding
        // gain is usable, so size reports it, but the slack stays out of size.
        const std::size_t total = (bytes + Arena::kSlack + kHugePage - 1) / kHugePage * kHugePage;
        size = total - Arena::kSlack;
#if defined(__linux__)
        // Mapped with a huge page's room to spare, and cut to the aligned part.
        void* raw = ::mmap(nullptr, total + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            throw std::bad_alloc();
        char* const start = static_cast<char*>(raw);
        // Rounds start up to a multiple of kHugePage; the mask works because that is a power of
        // two. The cuts before and after aligned add up to the one spare page, and when start is
        // already aligned the whole spare comes off the end.
        char* const aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1)
                                                      & ~std::uintptr_t{kHugePage - 1});
        if (aligned > start)
            (void)::munmap(start, static_cast<std::size_t>(aligned - start));
        if (char* const end = aligned + total; end < start + total + kHugePage)
            (void)::munmap(end, static_cast<std::size_t>(start + total + kHugePage - end));
        (void)::madvise(aligned, total, MADV_HUGEPAGE);
        // The deleter carries total because munmap needs the length of what is left after the
        // cuts.
        return std::unique_ptr<char, Arena::Free>(aligned, Arena::Free{total});
#else
        // aligned_alloc wants a size that is a multiple of the alignment, which total is by its
        // rounding.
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

// A nonzero mapped length marks a block from mmap; blocks from malloc or aligned_alloc have none
// and go to free.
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

// Opens a new block and returns the Ref of its start. A Ref holds the block's number above
// kOffsetBits and the offset below; numbers count from 1, so no allocation gets Ref 0, which a
// node's child uses for "nothing there".
Ref Arena::AllocateSlow(std::size_t bytes, std::size_t align)
{
    // Block numbers must fit in the bits above the offset, and with 0 left out that is one fewer
    // than those bits can express.
    constexpr std::size_t kMaxBlocks = (std::size_t{1} << (32 - kOffsetBits)) - 1;
    if (blocks_.size() >= kMaxBlocks)
        throw EdiError(
            "the document holds more element values than it can address (about 4 GB); split the interchange");
    // Makes room in the list first, so that adding the block once it is obtained needs no growth.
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
    // The request takes the start of the new block and later ones follow at cur_. What was left of
    // the previous regular block is not used again, but its Refs stay valid.
    base_ = blocks_.back().get();
    cur_ = base_ + bytes;
    size_ = size;
    current_ = static_cast<Ref>(blocks_.size()) << kOffsetBits;
    // Blocks double up to a cap that, with the slack added back, is exactly one huge page in
    // NewBlock.
    nextBlock_ = std::min(nextBlock_ * 2, kMaxBlock - kSlack);
    return current_;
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

// Returns the first delimiter in the order of the value, or nothing for an empty value. The cast
// keeps bytes from 0x80 up from becoming negative indexes where char is signed.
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

// Rebuilds the tables derived from the delimiters, so it must run after a change to one of them.
// Expects the terminator proper first in terminator, with only CR or LF after it.
void DocumentData::UpdateRoles()
{
    roles.fill(Delimiter::None);
    for (std::size_t i = 1; i < terminator.size(); ++i)
        roles[static_cast<unsigned char>(terminator[i])]
            = terminator[i] == '\r' ? Delimiter::CarriageReturn : Delimiter::LineFeed;
    roles[static_cast<unsigned char>(terminator[0])] = Delimiter::Terminator;
    roles[static_cast<unsigned char>(elementSeparator)] = Delimiter::Element;
    roles[static_cast<unsigned char>(compositeSeparator)] = Delimiter::Composite;
    // Words are gathered in byte order. With "~", "*" and ">" count is 3, "*" (0x2A) comes first,
    // and the two spare slots repeat it; "~\r\n" fills all five.
    std::size_t count = 0;
    for (std::size_t c = 0; c < roles.size(); ++c)
        if (roles[c] != Delimiter::None)
            delimiterWords[count++] = RepeatByte(static_cast<unsigned char>(c));
    // Fewer delimiters repeat the first, so the test runs over all five.
    for (std::size_t d = count; d < delimiterWords.size(); ++d)
        delimiterWords[d] = delimiterWords[0];
    for (std::size_t d = 0; d < delimiterWords.size(); ++d)
        delimiterPatterns[d] = MakeBytePattern(static_cast<char>(delimiterWords[d] & 0xFF));
    // Values already put were tested against the old delimiters, so they are marked for another
    // test.
    if (valuesPut)
        recheckValues = true;
}

// Gives places their document-wide numbers, which nodes store instead of pointers. The addresses
// are kept, so the array at first must not move afterwards.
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

// The place must be registered first, since the node keeps just its number. Loops have no text of
// their own in X12, so they stay out of the segment totals.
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

// Puts a value at a 1-based position, which must already be at least 1, by rebuilding the
// segment's whole record. The checks that throw come before the record is touched, so a refused
// value leaves the old contents in place.
void DocumentData::PutAny(Node& segment, int position, std::string_view value)
{
    // ISA16 states the composite separator itself, so the usual delimiter test would refuse its
    // one valid value.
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
    // An existing record keeps its form; a segment without one starts in the separator form.
    const bool lengthForm = rec && record::LengthForm(rec);

    // The entries anew, in the record's form; the old ones are read from the
    // record, so the new go to a buffer first.
    std::string body;
    std::uint32_t count = 0;
    if (rec) {
        record::Reader reader(rec, elementSeparator);
        // start marks where the entry about to be read begins, so that other entries are copied
        // byte for byte, with their separator or length.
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
        // Skipped positions become empty entries of one byte: a zero length or a lone separator.
        // With 2 entries and a put at position 5, padding is 5 - 1 - 2 = 2, for positions 3 and 4.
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
    // Adds growth but takes nothing off when a record shrinks: going from 10 to 14 bytes adds 4,
    // and going back to 10 leaves the sum alone.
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

// Rewrites separator-form records with lengths, so that reading them no longer depends on the
// element separator. It must run while elementSeparator is still the one they were written with.
// Records already converted are skipped, so a second call does no harm.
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
        // The old record stays unused in the arena, and recordBytes gains the new size without
        // losing the old.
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
    // The ISA, GS and ST headers hang off their own structures, so they are rewritten apart from
    // the walk over the set's tree.
    rewrite(*interchange->header);
    for (GroupData* group = interchange->first; group; group = group->next) {
        rewrite(*group->header);
        for (SetData* set = group->first; set; set = set->next) {
            rewrite(*set->header);
            ForEachSegment(*this, set->root, rewrite);
        }
    }
}

} // namespace edi::detail
