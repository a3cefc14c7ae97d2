// The read-only model of an implementation guideline in Standard Exchange
// Format (SEF). The reader (ReadGuideline / ParseGuideline) builds it once;
// the object model, the writer and the validator only look things up in it.
//
// Data flow: SEF text -> ParseGuideline -> Guideline (transaction sets with
// their tables of segment and loop references; the segment, composite and
// element dictionaries; code lists) -> shared as std::shared_ptr<const
// Guideline> by every interchange that refers to it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace edi {

// Requirement designator of a segment in a set, or of an element in a segment.
enum class Requirement : char {
    Mandatory = 'M',
    Optional = 'O',
    Conditional = 'X', // elements: required or forbidden by a syntax note
};

// Usage as marked by a partner's guideline. Unmarked means "as the standard
// says"; the plain standard has no marks at all.
enum class Usage : char {
    Unmarked = 0,
    MustUse = '!',
    Recommended = '$',
    NotRecommended = '-',
    NotUsed = '.',
    Dependent = '&',
};

// Unbounded maximum use or loop repeat (">1" in SEF).
inline constexpr int kUnbounded = -1;

// One entry of the element dictionary (.ELMS): "id=type,min,max".
struct ElementDef {
    std::string id;   // reference number, "329", or "I12" for envelope elements
    std::string type; // AN, ID, DT, TM, R, N0..N9, B
    int minLength = 0;
    int maxLength = 0; // 0 when the file gives none (real files write "785=B,1,0")
};

// The id an element reference names: "329", "I12", "C040". Read as a
// std::string_view (it converts to one, compares with strings and joins them
// with +). A real guideline has thousands of references; ids of up to
// kInline characters, which is every real one, are held in the object itself,
// where a std::string cost twice the room and a library call each to build.
class ElementId {
public:
    static constexpr std::size_t kInline = 15;

    ElementId() = default;
    ElementId(std::string_view id) { Assign(id.data(), id.size()); }
    ElementId(const char* id)
        : ElementId(std::string_view(id))
    {
    }
    ElementId(const ElementId& other)
    {
        if (other.IsInline())
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        else
            Assign(other.data(), other.size());
    }
    ElementId(ElementId&& other) noexcept
    {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.bytes_[kInline] = 0; // other is left empty; its block is ours now
    }
    ElementId& operator=(const ElementId& other)
    {
        if (this != &other)
            *this = ElementId(other);
        return *this;
    }
    ElementId& operator=(ElementId&& other) noexcept
    {
        if (this != &other) {
            Release();
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            other.bytes_[kInline] = 0;
        }
        return *this;
    }
    ~ElementId() { Release(); }

    // Replaces the id with the size characters at id.
    void Assign(const char* id, std::size_t size)
    {
        Release();
        if (size <= kInline) {
            std::memcpy(bytes_, id, size);
            bytes_[kInline] = static_cast<char>(size);
        } else {
            AssignOutOfLine(id, size);
        }
    }

    const char* data() const
    {
        if (IsInline())
            return bytes_;
        const char* block = nullptr;
        std::memcpy(&block, bytes_, sizeof block);
        return block;
    }
    std::size_t size() const
    {
        if (IsInline())
            return static_cast<unsigned char>(bytes_[kInline]);
        std::uint32_t length = 0;
        std::memcpy(&length, bytes_ + sizeof(char*), sizeof length);
        return length;
    }
    bool empty() const { return size() == 0; }
    char front() const { return data()[0]; }
    const char* begin() const { return data(); }
    const char* end() const { return data() + size(); }
    std::string_view view() const { return {data(), size()}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }

    friend bool operator==(const ElementId& a, const ElementId& b) { return a.view() == b.view(); }
    friend bool operator==(const ElementId& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const ElementId& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const ElementId& a, const char* b) { return a.view() == b; }
    friend std::string operator+(std::string a, const ElementId& b) { return a.append(b.view()); }
    friend std::string operator+(const char* a, const ElementId& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const ElementId& a, std::string_view b) { return a.str().append(b); }
    friend std::string operator+(const ElementId& a, const std::string& b) { return a.str().append(b); }
    friend std::string operator+(const ElementId& a, const char* b) { return a.str().append(b); }
    friend std::ostream& operator<<(std::ostream& out, const ElementId& id) { return out << id.view(); }

private:
    // The last byte holds the size of an inline id, or kOutOfLine for a
    // longer one, whose block pointer and length fill the bytes before it.
    static constexpr char kOutOfLine = static_cast<char>(0xFF);

    void AssignOutOfLine(const char* id, std::size_t size)
    {
        char* block = new char[size];
        std::memcpy(block, id, size);
        const auto length = static_cast<std::uint32_t>(size);
        std::memcpy(bytes_, &block, sizeof block);
        std::memcpy(bytes_ + sizeof block, &length, sizeof length);
        bytes_[kInline] = kOutOfLine;
    }
    bool IsInline() const { return bytes_[kInline] != kOutOfLine; }
    void Release()
    {
        if (!IsInline())
            delete[] data();
        bytes_[kInline] = 0;
    }

    char bytes_[kInline + 1] = {};
};

// One position of a segment or composite (.SEGS / .COMS). Repeat groups
// {N[...]} are expanded, so positions are 1-based indexes into elements.
struct ElementRef {
    ElementId id;             // element id, or composite id ("C040")
    bool isComposite = false; // id names a .COMS entry
    Requirement requirement = Requirement::Optional;
    Usage usage = Usage::Unmarked;
    int ordinal = 0;   // "@n" override; 0 when none
    int minLength = 0; // length overrides; 0 when the dictionary's hold
    int maxLength = 0;
};

// A syntax note such as "P0203" or "L101112": kind P (paired), R (required),
// C (conditional), E (exclusion) or L (list conditional), over 1-based positions.
struct SyntaxNote {
    // The positions of one note, held in the note itself when there are a
    // few (nearly every note names two or three): a real guideline has
    // thousands of notes, and a heap block each cost more than reading them.
    class Positions {
    public:
        using value_type = int;
        using const_iterator = const int*;
        using iterator = const int*;

        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        const int* data() const { return size_ <= kInline ? inline_ : more_.data(); }
        const int* begin() const { return data(); }
        const int* end() const { return data() + size_; }
        int front() const { return data()[0]; }
        int back() const { return data()[size_ - 1]; }
        int operator[](std::size_t i) const { return data()[i]; }
        void push_back(int position)
        {
            if (size_ < kInline) {
                inline_[size_] = position;
            } else {
                if (size_ == kInline)
                    more_.assign(inline_, inline_ + kInline);
                more_.push_back(position);
            }
            ++size_;
        }
        void reserve(std::size_t n)
        {
            if (n > kInline)
                more_.reserve(n);
        }

        friend bool operator==(const Positions& a, const Positions& b)
        {
            return std::equal(a.begin(), a.end(), b.begin(), b.end());
        }
        friend bool operator==(const Positions& a, const std::vector<int>& b)
        {
            return std::equal(a.begin(), a.end(), b.begin(), b.end());
        }

    private:
        static constexpr std::size_t kInline = 6;
        int inline_[kInline] = {};
        std::size_t size_ = 0;
        std::vector<int> more_; // all of them, once there are more than kInline
    };

    char kind = 'P';
    Positions positions;
};

// A mask (",...#." after a definition): per position a usage override.
// Unmarked leaves the position as defined; positions past the end of the mask
// are unchanged too. compositeMask[i] selects a mask of the composite at that
// position ("*1"), 0 for none.
struct Mask {
    std::vector<Usage> usage;
    std::vector<int> compositeMask;
};

// A segment (.SEGS) or composite (.COMS) definition.
struct SegmentDef {
    std::string id;
    std::vector<ElementRef> elements; // position p is elements[p - 1]
    std::vector<SyntaxNote> notes;
    std::vector<Mask> masks; // mask n is masks[n - 1]
};
using CompositeDef = SegmentDef;

// An inclusive range of codes "first:last", read like an odometer: each
// position turns through the digits 0-9 or the letters A-Z, as its two ends
// show, and carries into the one before it; any other character stands fixed.
// So "01:19" holds 09 and 10 but not 0A, and "IZ:JD" holds JA but not J0.
// The reader admits only ranges with such a reading: ends of one length, of
// one wheel at each position, first not after last.
struct CodeRange {
    std::string first;
    std::string last;

    // The wheel a character turns on: '0' for a digit, 'A' for a letter, the
    // character itself for any other.
    static constexpr char Wheel(char c)
    {
        if (c >= '0' && c <= '9')
            return '0';
        if (c >= 'A' && c <= 'Z')
            return 'A';
        return c;
    }

    // True when code is one of the range's codes; false for any code of
    // another length or with a character off its position's wheel.
    bool Contains(std::string_view code) const;
};

// The single codes of a list, sorted in std::string's order, held in one
// stretch of a block (which the reader shares among a guideline's lists): a
// real list holds hundreds of codes of two or three characters, for which a
// std::string each would cost more to build than the file to read. Copies
// share the block; nothing changes it.
class CodeSet {
public:
    // Walks the codes in order, as views into the set.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        std::string_view operator*() const { return (*set_)[i_]; }
        const_iterator& operator++()
        {
            ++i_;
            return *this;
        }
        const_iterator operator++(int)
        {
            auto old = *this;
            ++i_;
            return old;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }

    private:
        friend class CodeSet;
        const_iterator(const CodeSet* set, std::size_t i)
            : set_(set)
            , i_(i)
        {
        }
        const CodeSet* set_ = nullptr;
        std::size_t i_ = 0;
    };
    using iterator = const_iterator;
    using value_type = std::string_view;
    using size_type = std::size_t;

    // Blocks that the sets of one guideline share, a few sets to a block: a
    // real guideline has hundreds of lists, and a heap block each cost more
    // than reading them. The sets keep their block alive; it never changes.
    class Pool {
    public:
        // A set as the constructor below makes it, in this pool's block.
        CodeSet Make(std::string_view chars, const std::uint32_t* ends, std::size_t count)
        {
            const std::size_t words = Words(chars, count);
            if (words > capacity_ - used_) {
                capacity_ = std::max<std::size_t>(words, kBlockWords);
                block_.reset(new std::uint32_t[capacity_]);
                used_ = 0;
            }
            CodeSet set;
            set.block_ = block_;
            set.store_ = block_.get() + used_;
            set.size_ = count;
            Fill(block_.get() + used_, chars, ends, count);
            used_ += words;
            return set;
        }

    private:
        static constexpr std::size_t kBlockWords = 16 * 1024;
        std::shared_ptr<std::uint32_t[]> block_;
        std::size_t used_ = 0;
        std::size_t capacity_ = 0;
    };

    CodeSet() = default;
    // chars holds the codes one after another; ends[i] is where code i ends
    // in it. The codes must be sorted and distinct; they are taken as they are.
    CodeSet(std::string_view chars, const std::uint32_t* ends, std::size_t count)
        : size_(count)
    {
        const std::size_t words = Words(chars, count);
        std::shared_ptr<std::uint32_t[]> block(new std::uint32_t[words]);
        Fill(block.get(), chars, ends, count);
        store_ = block.get();
        block_ = std::move(block);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view operator[](std::size_t i) const
    {
        const std::uint32_t* ends = store_;
        const std::uint32_t start = i == 0 ? 0 : ends[i - 1];
        return {reinterpret_cast<const char*>(ends + size_) + start, ends[i] - start};
    }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    // True when code is one of the set's codes.
    bool Contains(std::string_view code) const;

    friend bool operator==(const CodeSet& a, const CodeSet& b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator==(const CodeSet& a, const std::vector<std::string>& b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < b.size(); ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }

private:
    // The room of a set: its ends, then its characters, in whole words.
    static std::size_t Words(std::string_view chars, std::size_t count)
    {
        return count + (chars.size() + sizeof(std::uint32_t) - 1) / sizeof(std::uint32_t);
    }
    static void Fill(std::uint32_t* store, std::string_view chars, const std::uint32_t* ends, std::size_t count)
    {
        std::copy(ends, ends + count, store);
        if (!chars.empty())
            std::memcpy(store + count, chars.data(), chars.size());
    }

    std::shared_ptr<const std::uint32_t[]> block_; // holds store_
    const std::uint32_t* store_ = nullptr;         // size_ ends, then the characters
    std::size_t size_ = 0;
};

// A code list (.CODES): single codes and inclusive ranges "A:B".
struct CodeList {
    std::string elementId;
    CodeSet codes;
    std::vector<CodeRange> ranges;
    // A partner's narrowing of the list at one place in one set
    // ("%[EA]+810/35///3"): only `codes` are allowed there.
    struct Restriction {
        std::string setId;
        int segmentSequence = 0; // 1-based count of segment references in the set
        int position = 0;        // element position in the segment
        int subPosition = 0;     // position in a composite, 0 for a simple element
        std::vector<std::string> codes;
    };
    std::vector<Restriction> restrictions;

    // True when code is in the list, as a single code or in a range.
    bool Contains(std::string_view code) const;
};

// A segment reference or a loop in a transaction set's table.
struct SetNode {
    enum class Kind : std::uint8_t { Segment, Loop };
    Kind kind = Kind::Segment;
    std::string id; // segment id; for a loop, the loop id (its first segment's id when unnamed)
    Requirement requirement = Requirement::Optional; // a loop takes its first segment's
    int maxUse = 1;                                  // segment max use, or loop repeat; kUnbounded for ">1"
    Usage usage = Usage::Unmarked;
    int mask = 0;                  // "*n" on a segment reference; 0 for none
    int ordinal = 0;               // "@n" on a segment reference; 0 for none
    int position = 0;              // position number in its table (10, 20, ...)
    int sequence = 0;              // segments: 1-based count of segment references in the set, in file order
    std::vector<SetNode> children; // loops: children[0] is the loop's first segment
};

// A transaction set (.SETS): its tables, heading first.
struct SetDef {
    std::string id; // "810"
    std::vector<std::vector<SetNode>> tables;
};

// Hashes std::string keys and std::string_view lookups alike, so that a
// lookup by a view into a file builds no string.
struct IdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>{}(id); }
};
template <typename T> using IdMap = std::unordered_map<std::string, T, IdHash, std::equal_to<>>;

// A dictionary of definitions by id, filled once by the reader. A real
// guideline has thousands of definitions; a node each, as std::unordered_map
// allocates, cost more than reading them. Entries are held in a few blocks
// and stay where they were put (pointers to them stay valid as it grows),
// iterate in the order they were added, and are found by open addressing.
template <typename T> class IdTable {
public:
    using key_type = std::string;
    using mapped_type = T;
    using value_type = std::pair<const std::string, T>;

    template <bool Const> class Iterator {
    public:
        using Table = std::conditional_t<Const, const IdTable, IdTable>;
        using iterator_category = std::forward_iterator_tag;
        using value_type = IdTable::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;

        Iterator() = default;
        Iterator(Table* table, std::size_t block, std::size_t index)
            : table_(table)
            , block_(block)
            , index_(index)
        {
            SkipEmpty();
        }
        // A const iterator from a plain one.
        template <bool C = Const, typename = std::enable_if_t<C>>
        Iterator(const Iterator<false>& other)
            : Iterator(other.table_, other.block_, other.index_)
        {
        }
        reference operator*() const { return table_->blocks_[block_][index_]; }
        pointer operator->() const { return &**this; }
        Iterator& operator++()
        {
            ++index_;
            SkipEmpty();
            return *this;
        }
        Iterator operator++(int)
        {
            auto old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const Iterator& a, const Iterator& b)
        {
            return a.block_ == b.block_ && a.index_ == b.index_;
        }

    private:
        friend class IdTable;
        void SkipEmpty()
        {
            while (block_ < table_->blocks_.size() && index_ == table_->blocks_[block_].size()) {
                ++block_;
                index_ = 0;
            }
        }
        Table* table_ = nullptr;
        std::size_t block_ = 0;
        std::size_t index_ = 0;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    iterator begin() { return {this, 0, 0}; }
    iterator end() { return {this, blocks_.size(), 0}; }
    const_iterator begin() const { return {this, 0, 0}; }
    const_iterator end() const { return {this, blocks_.size(), 0}; }

    // The entry with this id; end() when there is none.
    const_iterator find(std::string_view id) const
    {
        const Slot* slot = Lookup(id, Hash(id));
        return slot && slot->used ? const_iterator(this, slot->block, slot->index) : end();
    }
    iterator find(std::string_view id)
    {
        const Slot* slot = Lookup(id, Hash(id));
        return slot && slot->used ? iterator(this, slot->block, slot->index) : end();
    }

    // The entry with this id, added with a default T when there is none;
    // second tells whether it was added.
    std::pair<iterator, bool> try_emplace(std::string_view id)
    {
        if (2 * (size_ + 1) > slots_.size())
            Rehash(std::max<std::size_t>(16, 2 * slots_.size()));
        const std::uint64_t hash = Hash(id);
        Slot* slot = const_cast<Slot*>(Lookup(id, hash));
        if (slot->used)
            return {iterator(this, slot->block, slot->index), false};
        if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity())
            blocks_.emplace_back().reserve(std::max<std::size_t>(16, size_));
        auto& block = blocks_.back();
        block.emplace_back(std::piecewise_construct, std::forward_as_tuple(id), std::forward_as_tuple());
        *slot = {hash, static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(block.size() - 1),
                 true};
        ++size_;
        return {iterator(this, slot->block, slot->index), true};
    }

    // Room for n entries in all, so that adding up to n moves nothing.
    void reserve(std::size_t n)
    {
        if (n <= size_)
            return;
        const std::size_t spare = blocks_.empty() ? 0 : blocks_.back().capacity() - blocks_.back().size();
        if (spare < n - size_) {
            if (!blocks_.empty() && blocks_.back().empty())
                blocks_.pop_back();
            blocks_.emplace_back().reserve(n - size_);
        }
        std::size_t count = 16;
        while (count < 2 * n)
            count *= 2;
        if (count > slots_.size())
            Rehash(count);
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t block = 0;
        std::uint32_t index = 0;
        bool used = false;
    };

    static std::uint64_t Hash(std::string_view id)
    {
        std::uint64_t h = 0xCBF29CE484222325ull ^ id.size();
        for (const char c : id)
            h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
        return h * 0x9E3779B97F4A7C15ull;
    }

    // The slot holding id, or the free slot where it belongs; nullptr when
    // the table has no slots yet.
    const Slot* Lookup(std::string_view id, std::uint64_t hash) const
    {
        if (slots_.empty())
            return nullptr;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(hash >> 32) & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (!slot.used || (slot.hash == hash && blocks_[slot.block][slot.index].first == id))
                return &slot;
        }
    }

    void Rehash(std::size_t count)
    {
        std::vector<Slot> old(count);
        old.swap(slots_);
        const std::size_t mask = count - 1;
        for (const Slot& slot : old) {
            if (!slot.used)
                continue;
            std::size_t i = static_cast<std::size_t>(slot.hash >> 32) & mask;
            while (slots_[i].used)
                i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<std::vector<value_type>> blocks_; // a block never grows past its first capacity
    std::vector<Slot> slots_;                     // a power of two, at most half used
    std::size_t size_ = 0;
};

class Guideline {
public:
    std::string source;          // file name or label, used in messages
    std::string sefVersion;      // from .VER
    std::string standardVersion; // from .INI, e.g. "004010"; empty when absent
    std::string agency;          // from .INI, e.g. "X"; empty when absent

    IdTable<SetDef> sets;
    IdTable<SegmentDef> segments;
    IdTable<CompositeDef> composites;
    IdTable<ElementDef> elements;
    IdTable<CodeList> codes;

    // Lookups that can miss return nullptr; none builds a string.
    const SetDef* FindSet(std::string_view id) const;
    const SegmentDef* FindSegment(std::string_view id) const;
    const CompositeDef* FindComposite(std::string_view id) const;
    const ElementDef* FindElement(std::string_view id) const;
    const CodeList* FindCodes(std::string_view id) const;

    // The length limits of the element at ref: ref's own, else the
    // dictionary's; 0 where neither gives one.
    struct Lengths {
        int min = 0;
        int max = 0;
    };
    Lengths LengthsOf(const ElementRef& ref) const;
    // The same for ref whose dictionary entry was looked up already (nullptr: none).
    static Lengths LengthsOf(const ElementRef& ref, const ElementDef* def);
};

// The largest guideline read; real ones are a few hundred kilobytes at most.
inline constexpr std::uint64_t kGuidelineSizeLimit = std::uint64_t{64} << 20;

// Reads the SEF file at path. Throws EdiError naming the file (and line, for
// a malformed one) when it is missing, unreadable, not a regular file, larger
// than kGuidelineSizeLimit or malformed.
std::shared_ptr<const Guideline> ReadGuideline(const std::string& path);

// Parses SEF text; `source` names it in messages. Throws EdiError naming
// source and line on malformed input; never returns a half-built model.
std::shared_ptr<const Guideline> ParseGuideline(std::string_view text, const std::string& source);

} // namespace edi
