// A place in a transaction set, as SegmentAt takes it and the validator
// reports it: loop steps, each a loop id with its occurrence from 1, joined
// by "\" and ending in the segment id, which may carry an occurrence too
// ("N1(2)\N3", "IT1\PID\PID", "BIG"). A SegmentPath holds its canonical text,
// where a first occurrence has no "(1)", so two paths to one place are equal.
#pragma once

#include <compare>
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
        // path when it is empty, malformed or deeper than kMaxDepth.
        bool Next(Step& step);
        // True when the step read last is the segment.
        bool AtSegment() const { return done_; }

    private:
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
