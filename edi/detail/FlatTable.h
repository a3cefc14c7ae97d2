// The dictionaries of a guideline model: tables by id that keep their
// entries in place and in the order they were added.
#pragma once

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

} // namespace edi::detail
