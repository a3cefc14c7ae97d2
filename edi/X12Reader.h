// Reading an X12 interchange file back into segments and elements, for the
// validator and the command-line checker.
//
// Data flow: file bytes -> ReadX12 / ParseX12 -> X12File (the text, kept
// whole, and one flat list of segments, each with its elements and where
// they stand in the file). A stream too large to hold goes through
// X12Stream instead: a window of whole segments at a time, in bounded
// memory, with the same segments and places. Both split the bytes with one
// X12Scanner. Delimiters come from each ISA segment: the
// element separator follows "ISA", the composite separator is ISA16 and the
// segment terminator follows it. Blanks (space, tab) and line ends between
// a terminator and the next segment id are layout and skipped, except a
// blank that is itself a delimiter of the interchange. Nothing is checked
// beyond what is needed to find the segments: judging them against a
// guideline is the validator's work.
#pragma once

#include "EdiError.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace edi {

struct X12Delimiters {
    char element = '*';
    char composite = '>';
    char segment = '~';
};

// A place in the file: 1-based line and column (in bytes). Both are 64-bit,
// as a stream may be longer than any int, all on one line.
struct X12Position {
    std::int64_t line = 0;
    std::int64_t column = 0;
    friend bool operator==(const X12Position&, const X12Position&) = default;
};

// A place as tools that count otherwise want it, beside its line and column:
// the bytes before it in the stream, and its column in Unicode code points
// (UTF-8 decoded; a byte that is not UTF-8, or a delimiter, counts as one),
// equal to the byte column on an ASCII line.
struct X12Place {
    X12Position position;
    std::uint64_t offset = 0;
    std::int64_t codePointColumn = 0;
};

// How many code points the bytes from to end hold, as X12Place counts them.
std::int64_t CountCodePoints(const char* from, const char* end);

// One element as it stands in the file. Its value's first byte (or where it
// would start, when it is empty) lies in the text of its segment, so its
// line and column are worked out from there only when a finding needs them
// (X12File::PositionOf).
struct X12Element {
    std::string_view value;
};

// One segment. Its elements are X12File::elements[firstElement, +elementCount),
// position p being the (p - 1)th; the segment id is not among them.
struct X12Segment {
    std::string_view id;   // its first byte is where the segment starts in the text
    std::int64_t line = 0; // of the id's first character
    std::int64_t column = 0;
    std::int64_t endLine = 0; // of the terminator (or the end of the text)
    std::int64_t endColumn = 0;
    std::uint64_t offset = 0;         // of the id's first byte, from the stream's start
    std::int64_t codePointColumn = 0; // of the id's first byte
    std::uint64_t endOffset = 0;      // of the terminator (or the end of the text)
    std::int64_t endCodePointColumn = 0;
    bool terminated = false;  // false only for a last segment cut short
    bool lineBreaks = false;  // a line feed stands between its id and its terminator
    bool ascii = true;        // no byte from its id to its terminator is above 0x7F
    X12Delimiters delimiters; // those of the interchange the segment is in
    std::size_t firstElement = 0;
    std::size_t elementCount = 0;
};

// A whole file. The views in it point into *text, which the file shares, so
// copies and moves of an X12File stay valid.
struct X12File {
    std::string source; // file name or label, used in messages
    std::shared_ptr<const std::string> text;
    std::vector<X12Segment> segments;
    std::vector<X12Element> elements;

    // The elements of one of this file's segments.
    std::span<const X12Element> ElementsOf(const X12Segment& segment) const
    {
        return {elements.data() + segment.firstElement, segment.elementCount};
    }
    // The value at a 1-based position of one of this file's segments; empty
    // when the segment has no element there.
    std::string_view ValueAt(const X12Segment& segment, std::size_t position) const
    {
        return position >= 1 && position <= segment.elementCount ? elements[segment.firstElement + position - 1].value
                                                                 : std::string_view{};
    }
    // The line and column of at, a byte of segment's text from its id to its
    // terminator (an element's value().data()), while that text is held.
    static X12Position PositionOf(const X12Segment& segment, const char* at)
    {
        const char* start = segment.id.data();
        if (!segment.lineBreaks)
            return {segment.line, segment.column + (at - start)};
        X12Position p{segment.line, segment.column};
        for (const char* c = start; c < at; ++c) {
            if (*c == '\n') {
                ++p.line;
                p.column = 1;
            } else {
                ++p.column;
            }
        }
        return p;
    }
    // PositionOf with the byte offset and the column in code points. An
    // ASCII segment on one line, the common case, is worked out here; others
    // count their bytes out of line.
    static X12Place PlaceOf(const X12Segment& segment, const char* at)
    {
        if (segment.ascii && !segment.lineBreaks) {
            const std::int64_t n = at - segment.id.data();
            return {{segment.line, segment.column + n},
                    segment.offset + static_cast<std::uint64_t>(n),
                    segment.codePointColumn + n};
        }
        return CountedPlaceOf(segment, at);
    }
    // The place of the segment's terminator, or of its end when cut short;
    // known without its text.
    static X12Place EndOf(const X12Segment& segment)
    {
        return {{segment.endLine, segment.endColumn}, segment.endOffset, segment.endCodePointColumn};
    }

private:
    static X12Place CountedPlaceOf(const X12Segment& segment, const char* at);
};

// Splits bytes into segments, a piece at a time: each Scan takes the bytes
// that follow those it consumed before, so a stream can be split in windows
// and give the segments, lines and columns the whole text would.
// Bounds on one segment, so that a stream without terminators cannot fill
// memory; 0: none.
struct X12Limits {
    std::size_t maxSegmentBytes = 0;
    std::size_t maxElements = 0;
};

// Where a text to scan starts: its first byte's line and column, for a text
// that goes on from bytes read before it.
struct X12Origin {
    std::int64_t line = 1;
    std::int64_t column = 1;
};

class X12Scanner {
public:
    explicit X12Scanner(std::string source, X12Limits limits = {}, X12Origin origin = {});

    // Appends to out the segments of text that are whole (all of them when
    // end says nothing follows), their views pointing into text, and returns
    // how many bytes of text it consumed; the rest must begin the text of the
    // next call. Throws EdiError naming the source as ParseX12 does, or when a
    // segment is beyond the limits.
    std::size_t Scan(std::string_view text, bool end, X12File& out);

private:
    bool IsaReady(std::string_view text, std::size_t at) const;
    void Backlog(std::string_view rest) const;
    [[noreturn]] void TooLong(std::int64_t line, std::string_view start, const std::string& what) const;

    std::string source_;
    X12Limits limits_;
    bool bomSeen_ = false;
    bool started_ = false;        // the first ISA was read
    std::uint64_t base_ = 0;      // stream offset of the next text's first byte
    std::int64_t line_ = 1;       // of the next byte
    std::uint64_t lineStart_ = 0; // stream offset of that line's first byte
    std::int64_t lineShift_ = 0;  // bytes minus code points from there to the next byte
    X12Delimiters d_;
    std::uint64_t layout_ = 0; // the bytes skipped between segments under d_, a bit each
};

// Fills up to size bytes at into and returns how many; 0 at the end. Throws
// EdiError when reading fails.
using ReadSome = std::function<std::size_t(char* into, std::size_t size)>;

// An interchange read a window at a time: the whole segments read so far,
// as an X12File whose text is not kept. Memory stays within about two
// chunks and the longest segment, whatever the stream's length.
class X12Stream {
public:
    // Small enough that a window's segments and elements stay in the
    // processor's cache while they are checked.
    static constexpr std::size_t kChunk = std::size_t{1} << 16;
    // A segment beyond these is no X12 a translator would send.
    static constexpr X12Limits kLimits{std::size_t{16} << 20, 100000};

    X12Stream(ReadSome read, std::string source, std::size_t chunk = kChunk, X12Limits limits = kLimits);

    // Moves on to the next window; false at the end of the stream. The views
    // of the window before are no longer valid. Throws EdiError as
    // X12Scanner::Scan, or as read.
    bool Next();
    // The segments of this window; the same object from window to window.
    const X12File& Window() const { return window_; }

private:
    ReadSome read_;
    X12Scanner scanner_;
    std::size_t chunk_;
    std::string buffer_; // its size is its capacity; [begin_, filled_) is read and not yet consumed
    std::size_t begin_ = 0;
    std::size_t filled_ = 0;
    bool end_ = false;
    X12File window_;
};

// Splits text into segments. Throws EdiError naming source when the text does
// not begin with an ISA segment (after blanks or a byte-order mark) or its
// delimiters cannot be found or are unusable.
X12File ParseX12(std::string text, std::string source);

// Reads and parses the file at path. Throws EdiError naming the path when it
// cannot be read or is not a regular file, or as ParseX12 when it is not X12.
X12File ReadX12(const std::string& path);

} // namespace edi
