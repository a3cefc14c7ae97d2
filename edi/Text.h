// The words the toolkit's messages share, so that every message shows a
// value, a byte and an element the same way.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace edi {

// '0' to '9', whatever the locale says a digit is.
constexpr bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// text in double quotes, with CR, LF and tab as \r, \n, \t and other control
// characters as \xNN: "\"N1\\r\"".
std::string QuoteText(std::string_view text);

// Messages quote at most this much of what a file holds, so that a runaway
// segment (a megabyte without a terminator) gives a line, not a screenful.
inline constexpr std::size_t kExcerpt = 64;

// At most kExcerpt bytes of text as they are, then "..."; for places such as
// paths, which each output escapes in its own way.
std::string Excerpt(std::string_view text);

// text as a finding shows it, cut as Excerpt cuts: each byte outside
// printable ASCII (the X12 character set) as "?", since a line feed would
// break the one line per finding.
std::string Shown(std::string_view text);

// Shown(value) in double quotes.
std::string ShowValue(std::string_view value);

// A byte as a message shows it: a printable one in double quotes ("\"*\""),
// any other in words: "a tab (0x09)", "a line feed (0x0A)", "the control
// character 0x01", "the byte 0xC3".
std::string DescribeByte(unsigned char c);

// text without the blanks before and after it: an id as padded in ISA.
std::string Unpadded(std::string_view text);

// The parts one after another, in one allocation: for messages made often.
std::string Concat(std::initializer_list<std::string_view> parts);

// The name of the element at a 1-based position of a segment ("N102",
// "ITD12"), or of a component of a composite there ("SLN05-01").
std::string ElementName(std::string_view segmentId, int position, int subPosition = 0);

// The UTF-8 character text begins with (text not empty): its size and
// whether it is well formed. For bytes that are not, size is that of the
// longest start of a well-formed character there (at least 1), which a
// reader replaces with one U+FFFD.
struct Utf8Character {
    std::size_t size = 1;
    bool valid = true;
};
Utf8Character FirstUtf8Character(std::string_view text);

} // namespace edi
