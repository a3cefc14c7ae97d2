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

#include "Edi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace edi::detail {

// Bump allocator over blocks that double up to a ceiling. The last
// allocation can grow in place while nothing else was allocated after it,
// which is how a segment's slot array grows while its values are put.
class Arena {
public:
    void* Allocate(std::size_t bytes, std::size_t align);
    bool TryExtend(void* p, std::size_t oldBytes, std::size_t newBytes);
    std::size_t Reserved() const { return reserved_; }

private:
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* cur_ = nullptr;
    std::byte* end_ = nullptr;
    std::size_t nextBlock_ = 4096;
    std::size_t reserved_ = 0;
};

// One element value: a reference into the ValueStore and a length. Eight
// bytes, so that the empty positions between set ones cost little.
struct Slot {
    std::uint32_t ref = 0;
    std::uint32_t size = 0; // 0: unset or empty
};

// Element bytes in chunks addressed by 32-bit references (chunk index in the
// high bits, offset in the low 20), so that chunks never move.
class ValueStore {
public:
    Slot Store(std::string_view value);
    std::string_view View(Slot slot) const
    {
        if (slot.size == 0)
            return {};
        return {chunks_[slot.ref >> kOffsetBits].get() + (slot.ref & kOffsetMask), slot.size};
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

// Ids of up to eight characters packed into an integer, so that matching a
// path component against a table is an integer compare.
std::uint64_t PackId(std::string_view id);

// A segment or loop entry of a set, or an envelope segment.
struct Place {
    std::string_view id;
    std::uint64_t key = 0;
    const SetNode* node = nullptr;   // nullptr for envelope segments and the set's root
    const SegmentDef* def = nullptr; // segments; nullptr when the guideline lacks the definition
    std::uint32_t order = 0;         // index among its siblings: guideline order
    std::int32_t maxUse = 1;         // kUnbounded for no limit
    bool isLoop = false;
    std::uint32_t firstChild = 0;    // loops and the root: children in SetIndex::places
    std::uint32_t childCount = 0;
};

// One transaction set of the guideline, flattened. The root's children are
// the entries of all tables, heading first.
struct SetIndex {
    std::string id;
    std::vector<Place> places; // never resized once built: Nodes point into it
    Place root;
    Place header;              // ST, from the set's table when it has one
    const Place* trailer = nullptr; // SE in the table, refused as a path
};

struct Node {
    const Place* place = nullptr;
    Node* next = nullptr; // next sibling in writing order
    union {
        Node* first = nullptr; // loop: first child
        Slot* slots;           // segment: positions 1..count
    };
    Node* last = nullptr;      // loop: last child
    std::uint32_t occurrence = 1;
    std::uint32_t count = 0;   // segment: length of slots
};

struct SetData {
    const SetIndex* index = nullptr;
    Node root;               // top-level entries
    Node* cursor = nullptr;  // top-level node found last, where the next search starts
    Node* header = nullptr;  // ST
    SetData* next = nullptr;
};

struct GroupData {
    Node* header = nullptr;  // GS
    SetData* first = nullptr;
    SetData* last = nullptr;
    GroupData* next = nullptr;
};

struct InterchangeData {
    Node* header = nullptr;  // ISA
    GroupData* first = nullptr;
    GroupData* last = nullptr;
};

// What a delimiter character is, for the check of every value put.
enum class DelimiterRole : std::uint8_t { None, Element, Composite, Terminator, CarriageReturn, LineFeed };

struct DocumentData {
    std::shared_ptr<const Guideline> guideline;
    std::string terminator = "~";
    char elementSeparator = '*';
    char compositeSeparator = '>';
    std::array<DelimiterRole, 256> roles{};
    // Set when a delimiter changes after values were put: those values were
    // checked against the old delimiters, so the writer checks them again.
    bool recheckValues = false;

    Arena nodes;
    ValueStore values;
    std::unordered_map<std::string, std::unique_ptr<SetIndex>> setIndexes;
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

    template <class T>
    T* New()
    {
        return new (nodes.Allocate(sizeof(T), alignof(T))) T();
    }
    Node* NewSegment(const Place& place, std::uint32_t occurrence);
    // Checks and stores value at a 1-based position already checked against the definition.
    void Put(Node& segment, int position, std::string_view value);
};

// The element name used in messages: "N102", "ITD12".
std::string ElementName(std::string_view segmentId, int position);
// Describes a delimiter role: "\"*\", the element separator".
std::string DescribeDelimiter(DelimiterRole role, char c);

// The writer (Writer.cpp).
std::string WriteInterchange(const DocumentData& doc);
void SaveBytes(const std::string& path, std::string_view bytes);

} // namespace edi::detail
