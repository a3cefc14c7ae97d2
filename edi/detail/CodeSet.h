// The codes of a code list, packed: sorted views into blocks that the lists
// of one guideline share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace edi::detail {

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

} // namespace edi::detail
