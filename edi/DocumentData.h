// Private to the toolkit: how a document holds its interchange.
//
// A set's guideline entries are flattened once into a SetIndex of Places, so
// a path is resolved by comparing packed ids, not strings, and each path text
// is resolved once per set shape: the SetIndex remembers what it resolved to.
// Every loop or segment occurrence built is a 16-byte Node that names its
// Place by number; siblings are kept in a ring sorted by (place in the
// guideline, occurrence), which is the order they are written in. A
// segment's values are one record of length-prefixed entries, about as long
// as the text they become. Nodes and records live in the document's arena
// and refer to each other by 32-bit references; nothing there has a
// destructor, so building allocates only when a block fills and the whole
// tree goes when the document goes.
#pragma once

#include "AtomicSave.h"
#include "ByteSink.h"
#include "Edi.h"
#include "PackedId.h"
#include "SegmentPath.h"
#include "detail/Bytes.h"
#include "detail/FlatTable.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// For the few small functions every put goes through, which the compiler
// would otherwise call.
#if defined(__GNUC__)
#define KESTRANE_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define KESTRANE_ALWAYS_INLINE inline
#endif

namespace edi::detail {

// memcpy for the short values X12 is made of: inline moves instead of a call.
KESTRANE_ALWAYS_INLINE void CopyBytes(char* dst, const char* src, std::size_t n)
{
    if (n >= 8 && n <= 16) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + n - 4, src + n - 4, 4);
    } else if (n < 4) {
        // One to three bytes: first, middle and last cover them.
        if (n) {
            const char first = src[0], middle = src[n / 2], last = src[n - 1];
            dst[0] = first;
            dst[n / 2] = middle;
            dst[n - 1] = last;
        }
    } else {
        std::memcpy(dst, src, n);
    }
}

// A place in the arena: its block number + 1 in the high bits, the offset in
// the low 21; 0 refers to nothing.
using Ref = std::uint32_t;

// Bump allocator over blocks that double up to 2 MB; a larger allocation gets
// a block of its own. The last allocation can grow in place while nothing
// else was allocated after it, which is how a segment's record grows while
// its values are put. Blocks never move, so pointers into them stay valid.
class Arena {
public:
    static constexpr unsigned kOffsetBits = 21;
    static constexpr std::size_t kMaxBlock = std::size_t{1} << kOffsetBits;
    // Bytes after each block that are never handed out, so that a copy
    // may read up to this far past the end of what it copies.
    static constexpr std::size_t kSlack = 16;

    // Throws when the document has used every reference (about 4 GB).
    Ref Allocate(std::size_t bytes, std::size_t align)
    {
        const auto used = static_cast<std::size_t>(cur_ - base_);
        const std::size_t at = (used + align - 1) & ~(align - 1);
        if (base_ && at + bytes <= size_) [[likely]] {
            cur_ = base_ + at + bytes;
            return current_ | static_cast<Ref>(at);
        }
        return AllocateSlow(bytes, align);
    }
    // Where an allocation of bytes (alignment 1) would start, when the
    // current block has room for it; nullptr when it has not. Nothing is
    // allocated until CommitRoom, so the room may be written and given up.
    char* Room(std::size_t bytes) const
    {
        return base_ && static_cast<std::size_t>(cur_ - base_) + bytes <= size_ ? cur_ : nullptr;
    }
    // True when the last allocation ends at end and can grow by more bytes.
    bool RoomAfter(const char* end, std::size_t more) const
    {
        return end == cur_ && static_cast<std::size_t>(cur_ - base_) + more <= size_;
    }
    // Takes the room from Room or RoomAfter up to end; the reference of where
    // the room started.
    Ref CommitRoom(char* start, char* end)
    {
        cur_ = end;
        return current_ | static_cast<Ref>(start - base_);
    }
    char* At(Ref ref) const { return blocks_[(ref >> kOffsetBits) - 1].get() + (ref & ((Ref{1} << kOffsetBits) - 1)); }
    template <class T> T* Get(Ref ref) const { return reinterpret_cast<T*>(At(ref)); }
    // Grows (or shrinks) the allocation at ref from oldBytes to newBytes in
    // place; false when something was allocated after it or there is no room.
    bool TryResize(Ref ref, std::size_t oldBytes, std::size_t newBytes)
    {
        if ((ref & ~((Ref{1} << kOffsetBits) - 1)) != current_)
            return false;
        const std::size_t at = ref & ((Ref{1} << kOffsetBits) - 1);
        if (base_ + at + oldBytes != cur_ || at + newBytes > size_)
            return false;
        cur_ = base_ + at + newBytes;
        return true;
    }

private:
    Ref AllocateSlow(std::size_t bytes, std::size_t align);

public:
    // Gives a block back: mapped bytes to the system, others to malloc.
    struct Free {
        std::size_t mapped = 0;
        void operator()(char* p) const;
    };

private:
    std::vector<std::unique_ptr<char, Free>> blocks_;
    char* base_ = nullptr; // the block allocations are taken from
    char* cur_ = nullptr;
    std::size_t size_ = 0;
    Ref current_ = 0; // its block part of a reference
    std::size_t nextBlock_ = 4096;
};

// A segment's values: a 4-byte header, then the entries of positions 1 on.
// As a rule the entries are their text in the file: each position's value
// after the element separator, so that the writer copies them whole and an
// empty position costs one byte. Values never hold the separator, so it
// divides them. When the separator changes after values were put, the
// records are rewritten in length form, where each entry is a length byte
// and the bytes, or for 255 bytes and more, 0xFF, three length bytes and
// the bytes. The header holds the size of the entries and the form.
namespace record {
inline constexpr std::size_t kHeader = 4;
inline constexpr std::uint32_t kLengthForm = 0x80000000u;
inline constexpr std::uint32_t kMaxSize = kLengthForm - 1 - kHeader;
inline constexpr unsigned char kLong = 0xFF;
inline constexpr std::size_t kMaxValue = (std::size_t{1} << 24) - 1;

inline std::uint32_t Header(const char* rec)
{
    std::uint32_t word;
    std::memcpy(&word, rec, 4);
    return word;
}
inline std::uint32_t Size(const char* rec)
{
    return Header(rec) & ~kLengthForm;
}
inline bool LengthForm(const char* rec)
{
    return (Header(rec) & kLengthForm) != 0;
}
inline void SetHeader(char* rec, std::size_t size, bool lengthForm)
{
    const auto word = static_cast<std::uint32_t>(size) | (lengthForm ? kLengthForm : 0);
    std::memcpy(rec, &word, 4);
}
// Bytes of the entry of a value of this size.
inline std::size_t EntryBytes(std::size_t valueSize, bool lengthForm)
{
    return !lengthForm || valueSize < kLong ? 1 + valueSize : 4 + valueSize;
}
// Writes the entry of value at p; returns where it ends.
inline char* Put(char* p, std::string_view value, bool lengthForm, char separator)
{
    const std::size_t n = value.size();
    if (!lengthForm) {
        *p++ = separator;
    } else if (n < kLong) {
        *p++ = static_cast<char>(n);
    } else {
        p[0] = static_cast<char>(kLong);
        p[1] = static_cast<char>(n & 0xFF);
        p[2] = static_cast<char>(n >> 8 & 0xFF);
        p[3] = static_cast<char>(n >> 16 & 0xFF);
        p += 4;
    }
    CopyBytes(p, value.data(), n);
    return p + n;
}

// The entries of a record in order, in either form.
class Reader {
public:
    Reader(const char* rec, char separator)
        : p_(rec + kHeader)
        , end_(p_ + Size(rec))
        , lengthForm_(LengthForm(rec))
        , separator_(separator)
    {
    }
    // The next entry's value; false after the last.
    bool Next(std::string_view& value)
    {
        if (p_ >= end_)
            return false;
        if (!lengthForm_) {
            const char* start = p_ + 1;
            const void* at = std::memchr(start, separator_, static_cast<std::size_t>(end_ - start));
            p_ = at ? static_cast<const char*>(at) : end_;
            value = {start, static_cast<std::size_t>(p_ - start)};
            return true;
        }
        const auto n = static_cast<unsigned char>(*p_);
        if (n != kLong) {
            value = {p_ + 1, n};
            p_ += 1 + n;
            return true;
        }
        const std::size_t size = static_cast<unsigned char>(p_[1]) | static_cast<unsigned char>(p_[2]) << 8
                                 | static_cast<std::size_t>(static_cast<unsigned char>(p_[3])) << 16;
        value = {p_ + 4, size};
        p_ += 4 + size;
        return true;
    }
    // Where the next entry starts.
    const char* At() const { return p_; }

private:
    const char* p_;
    const char* end_;
    bool lengthForm_;
    char separator_;
};
} // namespace record

// A segment or loop entry of a set, or an envelope segment.
struct Place {
    std::string_view id;
    std::uint64_t key = 0;
    const SetNode* node = nullptr;   // nullptr for envelope segments and the set's root
    const SegmentDef* def = nullptr; // segments; nullptr when the guideline lacks the definition
    std::uint32_t order = 0;         // index among its siblings: guideline order
    std::int32_t maxUse = 1;         // kUnbounded for no limit
    bool isLoop = false;
    std::uint32_t firstChild = 0; // loops and the root: children in SetIndex::places
    std::uint32_t childCount = 0;
    std::uint32_t elementCount = 0; // segments: positions in the definition
    // Its number in DocumentData::places. Siblings are numbered in guideline
    // order, so comparing numbers orders them.
    std::uint32_t number = 0;
};

// One step of a resolved path.
struct PathStep {
    const Place* place;
    std::uint32_t occurrence;
};

// What path texts resolved to in one set shape, so that a path that was
// resolved once is looked up by its text instead of being read again.
// Holds successful resolutions only, up to a bound.
class PathMemo {
public:
    // The steps of path and their count; nullptr when it is not remembered.
    // Sets of one shape are built with their paths in one order, so the
    // path that followed the last one found the time before is tried first.
    const PathStep* Find(std::string_view path, int& depth)
    {
        if (last_) {
            const std::uint32_t guess = entries_[last_ - 1].next;
            if (guess && Matches(entries_[guess - 1], path))
                return Found(guess, depth);
        }
        const std::uint32_t e
            = index_.Find(HashBytes(path), [&](std::uint32_t n) { return Matches(entries_[n], path); });
        if (e == Index::kNone)
            return nullptr;
        if (last_)
            entries_[last_ - 1].next = e + 1;
        return Found(e + 1, depth);
    }
    void Add(std::string_view path, const PathStep* steps, int depth);

private:
    using Index = FlatIndex<std::uint32_t>;
    static constexpr std::size_t kMaxEntries = 4096;
    struct Entry {
        std::string text;
        std::uint32_t first = 0;
        std::uint32_t depth = 0;
        std::uint32_t next = 0; // the entry found after this one last time, + 1; 0 when none
    };
    static bool Matches(const Entry& entry, std::string_view path)
    {
        return entry.text.size() == path.size() && SameBytes(entry.text.data(), path.data(), path.size());
    }
    const PathStep* Found(std::uint32_t e, int& depth)
    {
        last_ = e;
        depth = static_cast<int>(entries_[e - 1].depth);
        return steps_.data() + entries_[e - 1].first;
    }
    // a[0, n) == b[0, n), for the short texts paths are, without a call.
    static bool SameBytes(const char* a, const char* b, std::size_t n)
    {
        if (n >= 8) {
            for (std::size_t i = 0; i + 8 < n; i += 8)
                if (LoadWord(a + i) != LoadWord(b + i))
                    return false;
            return LoadWord(a + n - 8) == LoadWord(b + n - 8);
        }
        if (n >= 4)
            return LoadCover(a, n) == LoadCover(b, n);
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
    std::vector<Entry> entries_;
    std::vector<PathStep> steps_;
    Index index_;
    std::uint32_t last_ = 0; // the entry found or added last, + 1
};

// One transaction set of the guideline, flattened. The root's children are
// the entries of all tables, heading first.
struct SetIndex {
    std::string id;
    std::vector<Place> places; // never resized once built: Nodes point into it
    Place root;
    Place header;                   // ST, from the set's table when it has one
    const Place* trailer = nullptr; // SE in the table, refused as a path
    PathMemo paths;

    // The first child of parent with this id and kind; nullptr when none.
    const Place* Find(const Place& parent, std::string_view id, bool loop) const;
    void BuildLookup();

private:
    // By (parent, id, kind), first match in guideline order.
    std::uint32_t ParentId(const Place& parent) const
    {
        return &parent == &root ? 0 : static_cast<std::uint32_t>(&parent - places.data()) + 1;
    }
    static std::uint64_t Hash(std::string_view id, std::uint32_t parent, bool loop)
    {
        return HashBytes(id, std::uint64_t{parent} << 1 | (loop ? 1u : 0u));
    }
    FlatIndex<std::uint32_t> lookup_;
};

// Children form a ring in writing order: a container refers to its last
// child, whose next is the first, so that appending (the common case) and
// finding the first are both one step, in 16 bytes a node.
struct Node {
    std::uint32_t place = 0; // Place::number
    Ref next = 0;            // next sibling in writing order; the last child's is the first
    Ref child = 0;           // loop: its last child; segment: its record; 0 while it has none
    std::uint32_t occurrence = 1;
};

struct SetData {
    SetIndex* index = nullptr;
    Node root;              // top-level entries
    Ref cursor = 0;         // top-level node found last, where the next search starts
    Node* header = nullptr; // ST
    SetData* next = nullptr;
};

struct GroupData {
    Node* header = nullptr; // GS
    SetData* first = nullptr;
    SetData* last = nullptr;
    GroupData* next = nullptr;
};

struct InterchangeData {
    Node* header = nullptr; // ISA
    GroupData* first = nullptr;
    GroupData* last = nullptr;
};

struct DocumentData {
    std::shared_ptr<const Guideline> guideline;
    std::string terminator = "~";
    char elementSeparator = '*';
    char compositeSeparator = '>';
    std::array<Delimiter, 256> roles{}; // what each character is, for the check of every value put
    // Each delimiter character repeated over a word, for HasDelimiter: at
    // most five (terminator, CR, LF, two separators), the first repeated
    // where there are fewer.
    std::array<std::uint64_t, 5> delimiterWords{};
    // The same for MatchMask16, for HasDelimiterInRoom.
    std::array<BytePattern, 5> delimiterPatterns{};
    // Set when a delimiter changes after values were put: those values were
    // checked against the old delimiters, so the writer checks them again.
    bool recheckValues = false;

    Arena nodes;
    IdMap<std::unique_ptr<SetIndex>> setIndexes;
    std::vector<const Place*> places; // by Place::number
    Place isaPlace;
    Place gsPlace;
    InterchangeData* interchange = nullptr;
    std::string agency; // of the interchange, GS07 of its groups

    // The segment put to last and its number of positions, so that puts in a
    // row to one segment need not count its entries again.
    const Node* lastPut = nullptr;
    char* lastRecord = nullptr; // its record
    std::uint32_t lastPutCount = 0;

    // Upper bounds of the written size, kept as the tree grows.
    std::size_t recordBytes = 0;
    std::size_t segmentCount = 0;
    std::size_t idBytes = 0;
    std::size_t setCount = 0;
    std::size_t groupCount = 0;
    bool valuesPut = false; // a value was put

    DocumentData();
    void UpdateRoles();

    // True when value holds a delimiter character; eight bytes at a time,
    // since every put goes through it. Words are loaded whole, never
    // assembled in memory, and overlapping loads only test a byte twice.
    bool HasDelimiter(std::string_view value) const
    {
        const char* p = value.data();
        const std::size_t n = value.size();
        if (n > 8) {
            for (std::size_t i = 0; i + 8 < n; i += 8)
                if (WordHasDelimiter(LoadWord(p + i)))
                    return true;
            return WordHasDelimiter(LoadWord(p + n - 8));
        }
        return n != 0 && WordHasDelimiter(LoadCover(p, n));
    }

    bool WordHasDelimiter(std::uint64_t word) const
    {
        std::uint64_t found = 0;
        for (std::size_t d = 0; d < delimiterWords.size(); ++d)
            found |= BytesEqual(word, delimiterWords[d]);
        return found != 0;
    }

    template <class T> T* New() { return new (nodes.At(nodes.Allocate(sizeof(T), alignof(T)))) T(); }
    const Place& PlaceOf(const Node& node) const { return *places[node.place]; }
    // Numbers place and its followers, if any, in DocumentData::places.
    void Register(Place* first, std::size_t count = 1);
    // A segment node that no ring holds (a header).
    Node* NewSegment(const Place& place, std::uint32_t occurrence);
    // A node of place, for a ring; its reference.
    Ref NewNode(const Place& place, std::uint32_t occurrence);
    // Checks and stores value at a 1-based position already checked against
    // the definition. Inline for the common case, a short value after the
    // last position put of the segment put to last, or of one without values,
    // which is appended in place; PutAny does the rest.
    KESTRANE_ALWAYS_INLINE void Put(Node& segment, int position, std::string_view value)
    {
        const auto pos = static_cast<std::uint32_t>(position);
        const std::size_t n = value.size();
        if (n <= record::kMaxValue && pos != 16) {
            if (&segment == lastPut && pos > lastPutCount) {
                char* rec = lastRecord;
                const std::uint32_t header = record::Header(rec);
                const std::size_t add = pos - lastPutCount + n;
                char* end = rec + record::kHeader + header;
                if (!(header & record::kLengthForm) && nodes.RoomAfter(end, add)
                    && AppendEntry(end, pos - 1 - lastPutCount, value)) {
                    (void)nodes.CommitRoom(end, end + add);
                    record::SetHeader(rec, header + add, false);
                    // Only what changed is stored: a put writes as little as it can.
                    recordBytes += add;
                    lastPutCount = pos;
                    return;
                }
            } else if (!segment.child) {
                const std::size_t add = pos + n;
                char* rec = nodes.Room(record::kHeader + add);
                if (rec && AppendEntry(rec + record::kHeader, pos - 1, value)) {
                    record::SetHeader(rec, add, false);
                    segment.child = nodes.CommitRoom(rec, rec + record::kHeader + add);
                    Appended(segment, rec, pos, add);
                    return;
                }
            }
        }
        PutAny(segment, position, value);
    }
    void PutAny(Node& segment, int position, std::string_view value);
    // Writes padding empty entries and then the entry of value at p, free
    // room of the arena, in text form: up to eight separators are stored as
    // one word, into the room or slack after it. The value is checked for
    // delimiters where it was copied to, so that its bytes are read once;
    // false when it holds one, and the room is left as it was taken.
    KESTRANE_ALWAYS_INLINE bool AppendEntry(char* p, std::size_t padding, std::string_view value) const
    {
        if (padding <= 8) {
            std::memset(p, elementSeparator, 8);
        } else {
            std::memset(p, elementSeparator, padding);
        }
        p += padding;
        *p = elementSeparator;
        CopyBytes(p + 1, value.data(), value.size());
#if KESTRANE_SSE2
        return !HasDelimiterInRoom(p + 1, value.size());
#else
        return !HasDelimiter(value);
#endif
    }
#if KESTRANE_SSE2
    // HasDelimiter for n bytes at p in the arena, sixteen at a time: the
    // arena's slack after every block lets the last load pass the end.
    KESTRANE_ALWAYS_INLINE bool HasDelimiterInRoom(const char* p, std::size_t n) const
    {
        for (std::size_t i = 0; i < n; i += 16) {
            auto mask = MatchMask16(p + i, delimiterPatterns.data(), delimiterPatterns.size());
            if (n - i < 16)
                mask &= (1u << (n - i)) - 1;
            if (mask)
                return true;
        }
        return false;
    }
#endif
    void Appended(const Node& segment, char* rec, std::uint32_t position, std::size_t bytes)
    {
        recordBytes += bytes;
        lastPut = &segment;
        lastRecord = rec;
        lastPutCount = position;
        valuesPut = true;
    }
    // The value at a 1-based position; empty when unset.
    std::string_view Value(const Node& segment, std::uint32_t position) const
    {
        if (!segment.child)
            return {};
        record::Reader reader(nodes.At(segment.child), elementSeparator);
        std::string_view value;
        for (std::uint32_t i = 1; reader.Next(value); ++i)
            if (i == position)
                return value;
        return {};
    }
    // Rewrites every record in text form in length form, for a separator
    // that no longer divides them.
    void ToLengthForm();
};

// The place of an envelope segment (ISA, GS), outside any set (DocumentIndex.cpp).
Place MakeEnvelopePlace(const Guideline& g, std::string_view id);
// The set flattened into its places, with their lookup built.
std::unique_ptr<SetIndex> BuildSetIndex(const Guideline& g, const SetDef& set);

// The first delimiter character of value, with its role; nothing when none.
std::optional<HeldDelimiter> FindDelimiter(const DocumentData& doc, std::string_view value);
// Why value cannot go at a position of segment: "N102 contains \"*\", the
// element separator; X12 has no escape for it, so remove it from the value".
std::string DelimiterProblem(std::string_view segmentId, int position, const HeldDelimiter& held);

// The writer (Writer.cpp): the whole interchange into a string, or into sink
// a buffer at a time. Throws as EdiDocument::ToX12.
std::string WriteInterchange(const DocumentData& doc);
void WriteInterchange(const DocumentData& doc, ByteSink& sink);
} // namespace edi::detail
