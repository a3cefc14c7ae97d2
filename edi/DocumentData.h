// Private to the toolkit: how a document holds its interchange.
//
// A set's guideline entries are flattened once into a SetIndex of Places, so
// a path is resolved by comparing packed ids, not strings. Every loop or
// segment occurrence built is a Node that points at its Place; siblings are
// kept in a list sorted by (place in the guideline, occurrence), which is the
// order they are written in. Nodes and their slot arrays live in the
// document's node arena and element bytes in its value store; neither holds
// anything with a destructor, so building allocates only when a block fills
// and the whole tree goes when the document goes.
#pragma once

#include "AtomicSave.h"
#include "ByteSink.h"
#include "Edi.h"
#include "PackedId.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace edi::detail {

// memcpy for the short values X12 is made of: inline moves instead of a call.
inline void CopyBytes(char* dst, const char* src, std::size_t n)
{
    if (n >= 8 && n <= 16) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + n - 4, src + n - 4, 4);
    } else if (n < 4) {
        for (std::size_t i = 0; i < n; ++i)
            dst[i] = src[i];
    } else {
        std::memcpy(dst, src, n);
    }
}

// Bump allocator over blocks that double up to a ceiling. The last
// allocation can grow in place while nothing else was allocated after it,
// which is how a segment's slot array grows while its values are put.
class Arena {
public:
    void* Allocate(std::size_t bytes, std::size_t align);
    bool TryExtend(void* p, std::size_t oldBytes, std::size_t newBytes);

private:
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* cur_ = nullptr;
    std::byte* end_ = nullptr;
    std::size_t nextBlock_ = 4096;
};

// One element value in eight bytes, so that the empty positions between set
// ones cost little: up to seven bytes inline, longer ones as a reference
// into the ValueStore. The last byte tells which: 0 unset or empty,
// kInline | length, or kStored.
struct Slot {
    static constexpr unsigned char kInline = 0x80;
    static constexpr unsigned char kStored = 0x01;
    static constexpr std::size_t kInlineMax = 7;
    static constexpr std::size_t kStoredMax = (std::size_t{1} << 24) - 1;
    char raw[8] = {};

    unsigned char Tag() const { return static_cast<unsigned char>(raw[7]); }
    bool Empty() const { return raw[7] == 0; }
};

// Element bytes in chunks addressed by 32-bit references (chunk index in the
// high bits, offset in the low 20), so that chunks never move.
class ValueStore {
public:
    // Stores value into slot, in place: slots are read back as a whole, and
    // a slot assembled elsewhere would be copied byte by byte. Throws when
    // the value is longer than Slot::kStoredMax.
    void Store(std::string_view value, Slot& slot);
    std::string_view View(const Slot& slot) const
    {
        const unsigned char tag = slot.Tag();
        if (tag & Slot::kInline)
            return {slot.raw, static_cast<std::size_t>(tag & 7)};
        if (tag == 0)
            return {};
        std::uint32_t ref;
        std::memcpy(&ref, slot.raw, 4);
        const std::size_t size = static_cast<unsigned char>(slot.raw[4]) | static_cast<unsigned char>(slot.raw[5]) << 8
                                 | static_cast<std::size_t>(static_cast<unsigned char>(slot.raw[6])) << 16;
        return {chunks_[ref >> kOffsetBits].get() + (ref & kOffsetMask), size};
    }

private:
    static constexpr unsigned kOffsetBits = 20;
    static constexpr std::uint32_t kOffsetMask = (1u << kOffsetBits) - 1;
    static constexpr std::size_t kMaxChunk = std::size_t{1} << kOffsetBits;
    static constexpr std::size_t kMaxChunks = std::size_t{1} << (32 - kOffsetBits);
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::size_t used_ = 0;     // bytes used in the last regular chunk
    std::size_t capacity_ = 0; // its size
    std::size_t regular_ = 0;  // index of the last regular chunk
    std::size_t nextChunk_ = 1024;
};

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
};

// One transaction set of the guideline, flattened. The root's children are
// the entries of all tables, heading first.
struct SetIndex {
    std::string id;
    std::vector<Place> places; // never resized once built: Nodes point into it
    Place root;
    Place header;                   // ST, from the set's table when it has one
    const Place* trailer = nullptr; // SE in the table, refused as a path

    // The first child of parent with this id and kind; nullptr when none.
    const Place* Find(const Place& parent, std::string_view id, bool loop) const;
    void BuildLookup();

private:
    // Open addressing over (parent, packed id, kind), first match in
    // guideline order. Ids that do not pack (PackedId.h) are scanned instead.
    struct Entry {
        std::uint64_t key = 0;
        std::uint32_t parent = 0;
        std::uint32_t place = 0; // index + 1; 0 marks an empty entry
        bool loop = false;
    };
    std::uint32_t ParentId(const Place& parent) const
    {
        return &parent == &root ? 0 : static_cast<std::uint32_t>(&parent - places.data()) + 1;
    }
    static std::size_t Hash(std::uint64_t key, std::uint32_t parent, bool loop)
    {
        std::uint64_t h = key ^ (std::uint64_t{parent} << 1 | (loop ? 1u : 0u)) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        return static_cast<std::size_t>(h);
    }
    std::vector<Entry> table_;
    std::size_t mask_ = 0;
};

// Children form a ring in writing order: a container points at its last
// child, whose next is the first, so that appending (the common case) and
// finding the first are both one step, in 32 bytes a node.
struct Node {
    const Place* place = nullptr;
    Node* next = nullptr; // next sibling in writing order; the last child's is the first
    union {
        Node* tail = nullptr; // loop: last child; nullptr while it has none
        Slot* slots;          // segment: positions 1..count
    };
    std::uint32_t occurrence = 1;
    std::uint32_t count = 0; // segment: length of slots
};

struct SetData {
    const SetIndex* index = nullptr;
    Node root;              // top-level entries
    Node* cursor = nullptr; // top-level node found last, where the next search starts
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
    // Each delimiter character repeated over a word, for HasDelimiter.
    std::array<std::uint64_t, 5> delimiterWords{};
    std::size_t delimiterCount = 0;
    // Set when a delimiter changes after values were put: those values were
    // checked against the old delimiters, so the writer checks them again.
    bool recheckValues = false;

    Arena nodes;
    ValueStore values;
    IdMap<std::unique_ptr<SetIndex>> setIndexes;
    Place isaPlace;
    Place gsPlace;
    InterchangeData* interchange = nullptr;
    std::string agency; // of the interchange, GS07 of its groups

    // Upper bounds of the written size, kept as the tree grows.
    std::size_t valueBytes = 0;
    std::size_t slotCount = 0;
    std::size_t segmentCount = 0;
    std::size_t idBytes = 0;
    std::size_t setCount = 0;
    std::size_t groupCount = 0;
    std::size_t putCount = 0;

    DocumentData();
    void UpdateRoles();

    // True when value holds a delimiter character; eight bytes at a time,
    // since every put goes through it. Words are loaded whole, never
    // assembled in memory, and overlapping loads only test a byte twice.
    bool HasDelimiter(std::string_view value) const
    {
        const char* p = value.data();
        const std::size_t n = value.size();
        if (n >= 8) {
            for (std::size_t i = 0; i + 8 < n; i += 8)
                if (WordHasDelimiter(Load<std::uint64_t>(p + i)))
                    return true;
            return WordHasDelimiter(Load<std::uint64_t>(p + n - 8));
        }
        if (n >= 4)
            return WordHasDelimiter(Load<std::uint32_t>(p) | std::uint64_t{Load<std::uint32_t>(p + n - 4)} << 32);
        if (n == 0)
            return false;
        const std::uint64_t x = std::uint64_t{static_cast<unsigned char>(p[0])}
                                | std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8
                                | std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16;
        return WordHasDelimiter(x | x << 24 | x << 48);
    }

    template <class T> static T Load(const char* p)
    {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    bool WordHasDelimiter(std::uint64_t word) const
    {
        constexpr std::uint64_t kOnes = 0x0101010101010101ull;
        constexpr std::uint64_t kHigh = 0x8080808080808080ull;
        bool found = false;
        for (std::size_t d = 0; d < delimiterCount; ++d) {
            const std::uint64_t t = word ^ delimiterWords[d];
            found |= ((t - kOnes) & ~t & kHigh) != 0;
        }
        return found;
    }

    template <class T> T* New() { return new (nodes.Allocate(sizeof(T), alignof(T))) T(); }
    Node* NewSegment(const Place& place, std::uint32_t occurrence);
    // Checks and stores value at a 1-based position already checked against the definition.
    void Put(Node& segment, int position, std::string_view value);
};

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
