// Parsing and building segment paths in their canonical text.
#include "SegmentPath.h"

#include "EdiError.h"
#include "Text.h"

#include <algorithm>
#include <charconv>

namespace edi {

namespace {

// Puts the whole path and the expected form into the message, so callers pass just the reason.
[[noreturn]] void Malformed(std::string_view path, const std::string& why)
{
    throw EdiError("segment path \"" + std::string(path) + "\" is malformed: " + why
                   + "; write loop ids, each with an optional occurrence from 1 in parentheses, joined by \"\\\" and "
                     "ending in a segment id, as in \"N1(2)\\N3\"");
}

} // namespace

// Holds the message building apart from the inline Next. The offset matters for NoId and AfterId,
// where Next has made sure that it points at a character.
void SegmentPath::Reader::Fail(Fault fault, std::size_t at, std::string_view id) const
{
    const std::string_view path = text_;
    switch (fault) {
    case Fault::Empty:
        Malformed(path, "it is empty");
    case Fault::EmptyStep:
        Malformed(path, "it has an empty component");
    case Fault::NoId:
        Malformed(path, "unexpected " + QuoteText(path.substr(at, 1)) + " where an id should start");
    case Fault::Occurrence:
        Malformed(path, "the occurrence after " + std::string(id) + " must be a whole number from 1, closed by \")\"");
    case Fault::AfterId:
        Malformed(path, "unexpected " + QuoteText(path.substr(at, 1)) + " after " + std::string(id));
    case Fault::TrailingSeparator:
        Malformed(path, "it ends with \"\\\"; the last component must be a segment id");
    // Leaves the switch so that the function ends in a call that does not return, as its
    // declaration promises.
    case Fault::TooDeep:
        break;
    }
    Malformed(path, "it nests deeper than " + std::to_string(kMaxDepth) + " loops");
}

SegmentPath SegmentPath::Parse(std::string_view text)
{
    // Rebuilding the text through Add makes it canonical: "N1(1)\N3" and "N1(01)\N3" both become
    // "N1\N3" and compare equal.
    SegmentPath path;
    Reader reader(text);
    for (Step step; reader.Next(step);)
        path.Add(step.id, step.occurrence);
    return path;
}

SegmentPath& SegmentPath::Add(std::string_view id, std::uint32_t occurrence)
{
    // The step is put together first and appended once: the command builds
    // a path for every segment it fills, and appending piece by piece (or a
    // character at a time, each a store of the length) showed.
    char step[64];
    char* p = step;
    const bool separator = !text_.empty();
    // The 13 covers what can surround the id: a separator, two parentheses and the ten digits of
    // 4294967295. Ids of up to 51 characters go through the buffer; for a longer one it holds the
    // occurrence alone.
    if (id.size() > sizeof step - 13) {
        // An id this long is no X12 id; appended as it is.
        if (separator)
            text_ += '\\';
        text_ += id;
    } else {
        if (separator)
            *p++ = '\\';
        p = std::copy(id.begin(), id.end(), p);
    }
    if (occurrence != 1) {
        char digits[10];
        char* const digitsEnd = digits + sizeof digits;
        char* d = digitsEnd;
        std::uint32_t n = occurrence;
        // Digits come out lowest first, so they are written from the end of the array backwards.
        do {
            *--d = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n);
        *p++ = '(';
        p = std::copy(d, digitsEnd, p);
        *p++ = ')';
    }
    text_.append(step, static_cast<std::size_t>(p - step));
    return *this;
}

// The first loop step with a matching id decides, even if a deeper one has the same id.
std::uint32_t SegmentPath::LoopOccurrence(std::string_view loopId) const
{
    const std::string_view path = text_;
    const auto last = path.rfind('\\');
    if (last == std::string_view::npos)
        return 0;
    // The segment begins after the last separator, so this bound leaves it out and also ensures
    // that the find below succeeds. In "IT1(8)\IT1" last is 6; the step at 0 gives 8, and the next
    // would start at 7.
    for (std::size_t start = 0; start <= last;) {
        const auto end = path.find('\\', start);
        const std::string_view step = path.substr(start, end - start);
        const auto open = step.find('(');
        if (step.substr(0, open) == loopId) {
            if (open == std::string_view::npos)
                return 1;
            std::uint32_t n = 0;
            const auto close = step.find(')', open);
            const char* digitsEnd = step.data() + (close == std::string_view::npos ? step.size() : close);
            const auto [ptr, ec] = std::from_chars(step.data() + open + 1, digitsEnd, n);
            (void)ptr;
            // Text that is no number, or one too large for 32 bits, gives 0, the same answer as
            // for a loop that is not in the path.
            return ec == std::errc() ? n : 0;
        }
        start = end + 1;
    }
    return 0;
}

} // namespace edi
