// A place in a transaction set, as SegmentAt takes it and the validator
// reports it: loop steps, each a loop id with its occurrence from 1, joined
// by "\" and ending in the segment id, which may carry an occurrence too
// ("N1(2)\N3", "IT1\PID\PID", "BIG"). A SegmentPath holds its canonical text,
// where a first occurrence has no "(1)", so two paths to one place are equal.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace edi {

class SegmentPath {
public:
    // Deep enough for any X12 set.
    static constexpr int kMaxDepth = 16;

    struct Step {
        std::string_view id;
        std::uint32_t occurrence = 1;
    };

    // Reads the steps of a path's text one at a time, without copying, so
    // that a lookup can stop at the first step that is not in its table.
    class Reader {
    public:
        explicit Reader(std::string_view text)
            : text_(text)
        {
        }
        // The next step; false after the segment. Throws EdiError naming the
        // path when it is empty, malformed or deeper than kMaxDepth. Inline:
        // every SegmentAt reads its path through it.
        bool Next(Step& step)
        {
            if (done_)
                return false;
            const std::string_view path = text_;
            std::size_t i = at_;
            if (path.empty())
                Fail(Fault::Empty, i, {});
            const std::size_t start = i;
            while (i < path.size() && IsIdCharacter(path[i]))
                ++i;
            const std::string_view id = path.substr(start, i - start);
            if (id.empty())
                Fail(i == path.size() || path[i] == '\\' ? Fault::EmptyStep : Fault::NoId, i, id);
            std::uint32_t occurrence = 1;
            if (i < path.size() && path[i] == '(') {
                ++i;
                std::uint64_t n = 0;
                const std::size_t digits = i;
                while (i < path.size() && path[i] >= '0' && path[i] <= '9' && i - digits < 10)
                    n = n * 10 + static_cast<unsigned>(path[i++] - '0');
                if (i == digits || i == path.size() || path[i] != ')' || n == 0 || n > UINT32_MAX)
                    Fail(Fault::Occurrence, i, id);
                ++i;
                occurrence = static_cast<std::uint32_t>(n);
            }
            if (i < path.size() && path[i] != '\\')
                Fail(Fault::AfterId, i, id);
            done_ = i == path.size();
            if (!done_)
                ++i; // the backslash
            if (!done_ && i == path.size())
                Fail(Fault::TrailingSeparator, i, id);
            if (depth_ == kMaxDepth)
                Fail(Fault::TooDeep, i, id);
            ++depth_;
            at_ = i;
            step = {id, occurrence};
            return true;
        }
        // True when the step read last is the segment.
        bool AtSegment() const { return done_; }

    private:
        enum class Fault { Empty, EmptyStep, NoId, Occurrence, AfterId, TrailingSeparator, TooDeep };
        static bool IsIdCharacter(char c)
        {
            return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
        }
        [[noreturn, gnu::cold]] void Fail(Fault fault, std::size_t at, std::string_view id) const;

        std::string_view text_;
        std::size_t at_ = 0;
        int depth_ = 0;
        bool done_ = false;
    };

    SegmentPath() = default;

    // The path written as text. Throws EdiError as Reader::Next.
    static SegmentPath Parse(std::string_view text);
    // Appends a step: a loop, or last the segment. The id is taken as it is.
    SegmentPath& Add(std::string_view id, std::uint32_t occurrence = 1);

    const std::string& Text() const { return text_; }
    bool Empty() const { return text_.empty(); }
    // The occurrence of the loop loopId this path passes through ("IT1(8)\IT1"
    // and "IT1" give 8), or 0 when it passes through none; the last step, the
    // segment, is no loop.
    std::uint32_t LoopOccurrence(std::string_view loopId) const;

    friend bool operator==(const SegmentPath&, const SegmentPath&) = default;
    friend std::strong_ordering operator<=>(const SegmentPath&, const SegmentPath&) = default;

private:
    std::string text_;
};

} // namespace edi
