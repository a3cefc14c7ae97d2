// Short texts and short lists of numbers held in the object itself, for the
// thousands of ids and syntax note positions a guideline model holds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace edi::detail {

// A text read as a std::string_view (it converts to one, compares with
// strings and joins them with +). Texts of up to kInline characters are held
// in the object itself, where a std::string costs twice the room and a
// library call each to build; longer ones get a block of their own.
class SmallId {
public:
    static constexpr std::size_t kInline = 15;

    SmallId() = default;
    SmallId(std::string_view id) { Assign(id.data(), id.size()); }
    SmallId(const char* id)
        : SmallId(std::string_view(id))
    {
    }
    SmallId(const SmallId& other)
    {
        if (other.IsInline())
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        else
            Assign(other.data(), other.size());
    }
    SmallId(SmallId&& other) noexcept
    {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.bytes_[kInline] = 0; // other is left empty; its block is ours now
    }
    SmallId& operator=(const SmallId& other)
    {
        if (this != &other)
            *this = SmallId(other);
        return *this;
    }
    SmallId& operator=(SmallId&& other) noexcept
    {
        if (this != &other) {
            Release();
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            other.bytes_[kInline] = 0;
        }
        return *this;
    }
    ~SmallId() { Release(); }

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

    friend bool operator==(const SmallId& a, const SmallId& b) { return a.view() == b.view(); }
    friend bool operator==(const SmallId& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const SmallId& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const SmallId& a, const char* b) { return a.view() == b; }
    friend std::string operator+(std::string a, const SmallId& b) { return a.append(b.view()); }
    friend std::string operator+(const char* a, const SmallId& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const SmallId& a, std::string_view b) { return a.str().append(b); }
    friend std::string operator+(const SmallId& a, const std::string& b) { return a.str().append(b); }
    friend std::string operator+(const SmallId& a, const char* b) { return a.str().append(b); }
    friend std::ostream& operator<<(std::ostream& out, const SmallId& id) { return out << id.view(); }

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

// Up to kInline ints held in the object itself, more in a vector: a heap
// block for each of thousands of short lists costs more than reading them.
class SmallInts {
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

    friend bool operator==(const SmallInts& a, const SmallInts& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const SmallInts& a, const std::vector<int>& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    static constexpr std::size_t kInline = 6;
    int inline_[kInline] = {};
    std::size_t size_ = 0;
    std::vector<int> more_; // all of them, once there are more than kInline
};

} // namespace edi::detail
