// The toolkit's one hash table: open addressing over entries that the caller
// keeps in order, with one hash for every key; and the dictionaries of a
// guideline model built on it.
#pragma once

#include "Bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace edi::detail {

// The one hash of the toolkit's tables: text a word at a time, mixed with
// seed (for keys that are more than their text). Words are loaded whole,
// never assembled in memory: a tail put together byte by byte would stall
// the load that reads it back.
inline std::uint64_t HashBytes(std::string_view text, std::uint64_t seed = 0)
{
    const char* p = text.data();
    const std::size_t n = text.size();
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n ^ seed * 0xC2B2AE3D27D4EB4Full;
    const auto mix = [&h](std::uint64_t w) {
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    };
    if (n > 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8)
            mix(LoadWord(p + i));
        mix(LoadWord(p + n - 8));
    } else if (n > 0) {
        mix(LoadCover(p, n));
    }
    h ^= h >> 32;
    return h;
}

// Open addressing over entries numbered 0, 1, ... that the caller holds: a
// slot keeps 32 bits of an entry's hash and its number, so that a probe
// compares entries only where the hashes agree. At most half the slots are
// used; entries are never removed.
template <typename Number = std::uint32_t> class FlatIndex {
public:
    static constexpr Number kNone = ~Number{0};

    std::size_t size() const { return used_; }

    // Room for n entries, so that adding up to n rehashes nothing.
    void reserve(std::size_t n)
    {
        std::size_t count = 16;
        while (count < 2 * n)
            count *= 2;
        if (count > slots_.size())
            Rehash(count);
    }

    // The number of the entry with hash for which same(number) holds; kNone
    // when there is none.
    template <typename Same> Number Find(std::uint64_t hash, Same&& same) const
    {
        if (slots_.empty())
            return kNone;
        const auto h = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.number == kNone)
                return kNone;
            if (slot.hash == h && same(slot.number))
                return slot.number;
        }
    }

    // Adds entry number with hash unless an entry for which same holds is
    // there: returns the entry then present, and whether it was added.
    template <typename Same> std::pair<Number, bool> Insert(std::uint64_t hash, Number number, Same&& same)
    {
        if (2 * (used_ + 1) > slots_.size())
            Rehash(std::max<std::size_t>(16, 2 * slots_.size()));
        const auto h = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.number == kNone) {
                slot = {h, number};
                ++used_;
                return {number, true};
            }
            if (slot.hash == h && same(slot.number))
                return {slot.number, false};
        }
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        Number number = kNone;
    };

    void Rehash(std::size_t count)
    {
        std::vector<Slot> old(count);
        old.swap(slots_);
        mask_ = count - 1;
        for (const Slot& slot : old) {
            if (slot.number == kNone)
                continue;
            std::size_t i = slot.hash & mask_;
            while (slots_[i].number != kNone)
                i = (i + 1) & mask_;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_; // a power of two
    std::size_t mask_ = 0;
    std::size_t used_ = 0;
};

// HashBytes for the standard containers, over std::string keys and
// std::string_view lookups alike, so that a lookup by a view into a file
// builds no string.
struct IdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const noexcept { return static_cast<std::size_t>(HashBytes(id)); }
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
        const std::uint32_t n = Lookup(id);
        return n == Index::kNone ? end() : const_iterator(this, where_[n].block, where_[n].index);
    }
    iterator find(std::string_view id)
    {
        const std::uint32_t n = Lookup(id);
        return n == Index::kNone ? end() : iterator(this, where_[n].block, where_[n].index);
    }

    // The entry with this id, added with a default T when there is none;
    // second tells whether it was added.
    std::pair<iterator, bool> try_emplace(std::string_view id)
    {
        const auto number = static_cast<std::uint32_t>(where_.size());
        const auto [n, added] = index_.Insert(HashBytes(id), number, [&](std::uint32_t e) { return Key(e) == id; });
        if (added) {
            if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity())
                blocks_.emplace_back().reserve(std::max<std::size_t>(16, size_));
            auto& block = blocks_.back();
            block.emplace_back(std::piecewise_construct, std::forward_as_tuple(id), std::forward_as_tuple());
            where_.push_back(
                {static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(block.size() - 1)});
            ++size_;
        }
        return {iterator(this, where_[n].block, where_[n].index), added};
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
        where_.reserve(n);
        index_.reserve(n);
    }

private:
    using Index = FlatIndex<std::uint32_t>;
    // Where entry number n is held.
    struct Where {
        std::uint32_t block = 0;
        std::uint32_t index = 0;
    };

    const std::string& Key(std::uint32_t n) const { return blocks_[where_[n].block][where_[n].index].first; }
    std::uint32_t Lookup(std::string_view id) const
    {
        return index_.Find(HashBytes(id), [&](std::uint32_t e) { return Key(e) == id; });
    }

    std::vector<std::vector<value_type>> blocks_; // a block never grows past its first capacity
    std::vector<Where> where_;                    // by entry number
    Index index_;
    std::size_t size_ = 0;
};

} // namespace edi::detail
