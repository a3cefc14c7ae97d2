// Splitting an interchange into segments and elements, whole or a window at a time.
#include "X12Reader.h"

#include "FileRead.h"
#include "Text.h"
#include "detail/Bytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>

namespace edi {

namespace {

bool IsAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// The delimiters of the ISA segment at `at`, or a reason why they cannot be
// found. ISA16 is found by counting the 16 element separators, not at its
// fixed offset 104: in an ISA whose padding was trimmed, that offset lies in
// the next segment.
struct Detected {
    std::optional<X12Delimiters> delimiters;
    std::string problem;
};

Detected DetectDelimiters(std::string_view text, std::size_t at)
{
    if (text.size() < at + 4)
        return {std::nullopt, "the ISA segment is cut short"};
    X12Delimiters d;
    d.element = text[at + 3];
    if (IsAlnum(d.element) || IsLineBreak(d.element) || d.element == ' ')
        return {std::nullopt, "the character after \"ISA\" (" + DescribeByte(static_cast<unsigned char>(d.element))
                                  + ") cannot be an element separator"};
    std::size_t sixteenth = std::string_view::npos;
    int count = 0;
    for (std::size_t i = at + 3; i < text.size(); ++i) {
        if (IsLineBreak(text[i]))
            break; // an ISA never spans lines
        if (text[i] == d.element && ++count == 16) {
            sixteenth = i;
            break;
        }
    }
    if (sixteenth == std::string_view::npos || text.size() < sixteenth + 3)
        return {std::nullopt, "the ISA segment does not have its 16 elements and a segment terminator"};
    d.composite = text[sixteenth + 1];
    d.segment = text[sixteenth + 2];
    if (IsAlnum(d.composite) || IsLineBreak(d.composite) || d.composite == d.element)
        return {std::nullopt, "ISA16 (" + DescribeByte(static_cast<unsigned char>(d.composite))
                                  + ") cannot be a composite separator"};
    if (IsAlnum(d.segment) || d.segment == ' ' || d.segment == d.element || d.segment == d.composite)
        return {std::nullopt, "the character after ISA16 (" + DescribeByte(static_cast<unsigned char>(d.segment))
                                  + ") cannot be a segment terminator"};
    return {d, {}};
}

// The bytes that can be layout between segments, as bits of a mask.
constexpr std::uint64_t kBlanks = (std::uint64_t{1} << ' ') | (std::uint64_t{1} << '\t');
constexpr std::uint64_t kLineEnds = (std::uint64_t{1} << '\r') | (std::uint64_t{1} << '\n');

// Blanks and line ends between a terminator and the next segment id are
// layout, except a blank that is one of the interchange's delimiters (a tab
// may separate elements, a blank components): that blank begins the next
// segment. Line ends stay layout whatever the delimiters, as empty lines
// after a line-feed terminator always were.
std::uint64_t LayoutBetweenSegments(const X12Delimiters& d)
{
    std::uint64_t blanks = kBlanks;
    for (const char c : {d.element, d.composite, d.segment})
        if (c == ' ' || c == '\t')
            blanks &= ~(std::uint64_t{1} << c);
    return blanks | kLineEnds;
}

// "16 MiB" for whole mebibytes, the bytes otherwise.
std::string SizeText(std::size_t bytes)
{
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    if (bytes >= kMiB && bytes % kMiB == 0)
        return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Which bytes of a 64-byte block of text are element separators, segment
// terminators and line feeds, as bits, told with SSE2 where there is SSE2:
// a field then costs a few instructions on registers instead of a look-up
// per byte.
struct Masks {
    std::uint64_t separators = 0;
    std::uint64_t terminators = 0;
    std::uint64_t lineFeeds = 0; // those that are not the terminator
    std::uint64_t high = 0;      // bytes that are not ASCII
};

class Specials {
public:
    Specials(std::string_view text, const X12Delimiters& d)
        : text_(text)
        , a_(d.element)
        , b_(d.segment)
        , va_(detail::MakeBytePattern(d.element))
        , vb_(detail::MakeBytePattern(d.segment))
        , vc_(detail::MakeBytePattern('\n'))
    {
    }

    // The masks of the block that starts at block, a multiple of 64 below text.size().
    const Masks& At(std::size_t block)
    {
        if (block != block_) {
            block_ = block;
            Load(block);
        }
        return masks_;
    }

private:
    void Load(std::size_t block)
    {
        const char* p = text_.data() + block;
        Masks m;
#if KESTRANE_SSE2
        if (block + 64 <= text_.size()) {
            for (int k = 0; k < 4; ++k) {
                const auto bits = [&](const detail::BytePattern& v) {
                    return std::uint64_t{detail::MatchMask16(p + 16 * k, &v, 1)} << (16 * k);
                };
                m.separators |= bits(va_);
                m.terminators |= bits(vb_);
                m.lineFeeds |= bits(vc_);
                m.high |= std::uint64_t{detail::HighMask16(p + 16 * k)} << (16 * k);
            }
            m.lineFeeds &= ~m.terminators;
            masks_ = m;
            return;
        }
#endif
        const std::size_t n = std::min<std::size_t>(64, text_.size() - block);
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint64_t bit = std::uint64_t{1} << k;
            if (p[k] == b_)
                m.terminators |= bit;
            else if (p[k] == a_)
                m.separators |= bit;
            else if (p[k] == '\n')
                m.lineFeeds |= bit;
            if (static_cast<unsigned char>(p[k]) & 0x80)
                m.high |= bit;
        }
        masks_ = m;
    }

    std::string_view text_;
    char a_, b_;
    detail::BytePattern va_, vb_, vc_;
    std::size_t block_ = ~std::size_t{0};
    Masks masks_;
};

} // namespace

X12Scanner::X12Scanner(std::string source, X12Limits limits, X12Origin origin)
    : source_(std::move(source))
    , limits_(limits)
    , base_(static_cast<std::uint64_t>(origin.column - 1))
    , line_(origin.line)
{
}

// One function on purpose, though long: it is the reader's inner loop, and
// the steps (layout, segment id, fields, terminator) share its position,
// line start and block masks, which stay in registers in one body; calls
// taking them by reference would store and reload them at every field.
std::size_t X12Scanner::Scan(std::string_view text, bool end, X12File& out)
{
    // Positions in text are relative to it; line starts are kept in offsets
    // from the start of the stream, which text begins at base_.
    std::size_t pos = 0;
    const auto column = [&](std::size_t at) { return static_cast<std::int64_t>(base_ + at - lineStart_) + 1; };
    // Skips the layout bytes in mask (a bit per byte value below 64).
    const auto skipLayout = [&](std::uint64_t mask) {
        while (pos < text.size()) {
            const auto c = static_cast<unsigned char>(text[pos]);
            if (c >= 64 || ((mask >> c) & 1) == 0)
                break;
            if (c == '\n') {
                ++line_;
                lineStart_ = base_ + pos + 1;
                lineShift_ = 0;
            }
            ++pos;
        }
    };
    const auto consumed = [&](std::size_t n) {
        base_ += n;
        return n;
    };

    if (!started_) {
        if (!bomSeen_) {
            if (text.size() < 3 && !end && std::string_view("\xEF\xBB\xBF").starts_with(text))
                return 0;
            if (text.substr(0, 3) == "\xEF\xBB\xBF") {
                pos = 3;
                lineStart_ = base_;
                lineShift_ = 2; // one code point
            }
            bomSeen_ = true;
        }
        skipLayout(kBlanks | kLineEnds);
        if (!end && text.size() - pos < 3)
            return consumed(pos);
        if (text.substr(pos, 3) == "ISA" && !end && !IsaReady(text, pos)) {
            Backlog(text.substr(pos));
            return consumed(pos);
        }
        if (text.substr(pos, 3) != "ISA")
            throw EdiError(source_ + " is not an X12 interchange: it does not begin with an ISA segment.");
        Detected first = DetectDelimiters(text, pos);
        if (!first.delimiters)
            throw EdiError(source_ + " is not a readable X12 interchange: " + first.problem + ".");
        d_ = *first.delimiters;
        layout_ = LayoutBetweenSegments(d_);
        started_ = true;
    }

    if (end) {
        out.segments.reserve(out.segments.size() + text.size() / 24);
        out.elements.reserve(out.elements.size() + text.size() / 4);
    }
    Specials specials(text, d_);
    while (true) {
        skipLayout(layout_);
        if (pos >= text.size())
            break;
        // Blanks at the end are layout too, even one that is a delimiter.
        if ((text[pos] == ' ' || text[pos] == '\t')
            && text.find_first_not_of(" \t\r\n", pos) == std::string_view::npos) {
            if (end)
                pos = text.size();
            break; // more may follow the blanks
        }
        // A later interchange may bring delimiters of its own.
        if (!end && text.size() - pos < 3)
            break;
        if (text[pos] == 'I' && text.compare(pos, 3, "ISA") == 0) {
            if (!end && !IsaReady(text, pos))
                break;
            if (Detected next = DetectDelimiters(text, pos); next.delimiters) {
                d_ = *next.delimiters;
                layout_ = LayoutBetweenSegments(d_);
                specials = Specials(text, d_);
            }
        }

        X12Segment seg;
        seg.delimiters = d_;
        seg.line = line_;
        seg.column = column(pos);
        seg.offset = base_ + pos;
        seg.codePointColumn = seg.column - lineShift_;
        // Every field goes into elements, the id too, one slot before the
        // segment's first element: one store per field and no test of which
        // field it is.
        const std::size_t idSlot = out.elements.size();
        std::int64_t line = line_;
        std::uint64_t lineStart = lineStart_;
        const char* const data = text.data();
        std::size_t fieldStart = pos;
        std::size_t i = text.size(); // where the segment ends: its terminator, or the end of text
        std::uint64_t high = 0;      // bits of the bytes that are not ASCII before it
        for (std::size_t block = pos & ~std::size_t{63}, from = pos; block < text.size(); block += 64, from = block) {
            const Masks& m = specials.At(block);
            const std::uint64_t after = ~std::uint64_t{0} << (from - block);
            const std::uint64_t stops = m.terminators & after;
            // The bits below the first terminator, or all.
            const std::uint64_t inside = stops ? (stops & (0 - stops)) - 1 : ~std::uint64_t{0};
            for (std::uint64_t s = m.separators & after & inside; s != 0; s &= s - 1) {
                const std::size_t at = block + static_cast<std::size_t>(std::countr_zero(s));
                out.elements.push_back({std::string_view(data + fieldStart, at - fieldStart)});
                fieldStart = at + 1;
            }
            if (const std::uint64_t feeds = m.lineFeeds & after & inside; feeds != 0) {
                line += std::popcount(feeds);
                lineStart = base_ + block + static_cast<std::size_t>(63 - std::countl_zero(feeds)) + 1;
                seg.lineBreaks = true;
            }
            high |= m.high & after & inside;
            if (limits_.maxElements && out.elements.size() - idSlot > limits_.maxElements + 1)
                TooLong(seg.line, text.substr(pos, fieldStart - pos),
                        "has more than " + std::to_string(limits_.maxElements) + " elements");
            if (stops) {
                i = block + static_cast<std::size_t>(std::countr_zero(stops));
                break;
            }
        }
        if (i == text.size() && !end) {
            // Cut by the end of what was read so far: read again with more.
            out.elements.resize(idSlot);
            break;
        }
        out.elements.push_back({std::string_view(data + fieldStart, i - fieldStart)});
        seg.id = out.elements[idSlot].value;
        seg.firstElement = idSlot + 1;
        seg.elementCount = out.elements.size() - seg.firstElement;
        if (line != line_)
            lineShift_ = 0;
        line_ = line;
        lineStart_ = lineStart;
        // Code points are counted again only where a byte is not ASCII, and
        // only from the line's start; delimiters count one each.
        seg.ascii = high == 0;
        if (high != 0) {
            const char* from = data + (std::max<std::uint64_t>(lineStart_, base_ + pos) - base_);
            lineShift_ += (data + i - from) - CountCodePoints(from, data + i);
        }
        seg.endLine = line_;
        seg.endColumn = column(i);
        seg.endOffset = base_ + i;
        seg.endCodePointColumn = seg.endColumn - lineShift_;
        seg.terminated = i < text.size();
        out.segments.push_back(seg);
        pos = seg.terminated ? i + 1 : i;
        if (d_.segment == '\n') {
            ++line_;
            lineStart_ = base_ + pos;
            lineShift_ = 0;
        }
    }
    if (!end)
        Backlog(text.substr(pos));
    return consumed(pos);
}

void X12Scanner::Backlog(std::string_view rest) const
{
    if (limits_.maxSegmentBytes && rest.size() >= limits_.maxSegmentBytes)
        TooLong(line_, rest, "is longer than " + SizeText(limits_.maxSegmentBytes));
}

bool X12Scanner::IsaReady(std::string_view text, std::size_t at) const
{
    // DetectDelimiters looks no further than the 16th element separator and
    // the two bytes after it, or the first line break.
    if (text.size() < at + 4)
        return false;
    const char element = text[at + 3];
    int count = 0;
    for (std::size_t i = at + 3; i < text.size(); ++i) {
        if (IsLineBreak(text[i]) || (text[i] == element && ++count == 16))
            return text.size() >= i + 3;
    }
    return false;
}

void X12Scanner::TooLong(std::int64_t line, std::string_view start, const std::string& what) const
{
    const std::string_view id = start.substr(0, std::min(start.find(d_.element), start.size()));
    throw EdiError(source_ + ":" + std::to_string(line) + ": segment " + ShowValue(id) + " " + what
                   + ", far more than any X12 segment; the segment terminator may be missing or wrong.");
}

std::int64_t CountCodePoints(const char* from, const char* end)
{
    std::int64_t n = 0;
    for (const char* p = from; p < end; ++n) {
        // ASCII, the common case, eight bytes at a time.
        if (end - p >= 8 && (detail::LoadWord(p) & detail::RepeatByte(0x80)) == 0) {
            p += 8;
            n += 7;
            continue;
        }
        const Utf8Character c = FirstUtf8Character(std::string_view(p, static_cast<std::size_t>(end - p)));
        p += c.valid ? c.size : 1;
    }
    return n;
}

X12Place X12File::CountedPlaceOf(const X12Segment& segment, const char* at)
{
    X12Place place;
    place.position = PositionOf(segment, at);
    const char* const start = segment.id.data();
    place.offset = segment.offset + static_cast<std::uint64_t>(at - start);
    if (place.position.line == segment.line) {
        place.codePointColumn = segment.codePointColumn + CountCodePoints(start, at);
    } else {
        const char* lineStart = at;
        while (lineStart > start && lineStart[-1] != '\n')
            --lineStart;
        place.codePointColumn = 1 + CountCodePoints(lineStart, at);
    }
    return place;
}

X12Stream::X12Stream(ReadSome read, std::string source, std::size_t chunk, X12Limits limits)
    : read_(std::move(read))
    , scanner_(source, limits)
    , chunk_(std::max<std::size_t>(chunk, 1))
{
    window_.source = std::move(source);
}

bool X12Stream::Next()
{
    window_.segments.clear();
    window_.elements.clear();
    while (true) {
        if (!end_) {
            // What is left of a segment moves to the front; a long one grows the buffer.
            if (begin_ > 0) {
                std::memmove(buffer_.data(), buffer_.data() + begin_, filled_ - begin_);
                filled_ -= begin_;
                begin_ = 0;
            }
            if (buffer_.size() - filled_ < chunk_)
                buffer_.resize(std::max(buffer_.size() * 2, filled_ + chunk_));
            const std::size_t n = read_(buffer_.data() + filled_, chunk_);
            if (n == 0)
                end_ = true;
            filled_ += std::min(n, chunk_);
        } else if (begin_ == filled_) {
            return false;
        }
        const std::string_view text(buffer_.data() + begin_, filled_ - begin_);
        begin_ += scanner_.Scan(text, end_, window_);
        if (!window_.segments.empty())
            return true;
        if (end_)
            return false;
    }
}

X12File ParseX12(std::string textIn, std::string source)
{
    X12File file;
    file.source = std::move(source);
    auto owned = std::make_shared<std::string>(std::move(textIn));
    file.text = owned;
    X12Scanner scanner(file.source);
    scanner.Scan(*owned, true, file);
    return file;
}

X12File ReadX12(const std::string& path)
{
    return ParseX12(ReadWholeFile(path, "the interchange"), path);
}

} // namespace edi
