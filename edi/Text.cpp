// The shared wording of values, bytes and element names in messages.
#include "Text.h"

namespace edi {

std::string QuoteText(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    // Read as unsigned so that bytes from 0x80 up are not taken for negative values below 0x20;
    // they pass through unchanged.
    for (unsigned char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else
            out += static_cast<char>(c);
    }
    out += '"';
    return out;
}

std::string Excerpt(std::string_view text)
{
    // The limit counts bytes: 64 are kept whole, while 65 become the first 64 and three dots.
    return text.size() <= kExcerpt ? std::string(text) : std::string(text.substr(0, kExcerpt)) + "...";
}

std::string Shown(std::string_view text)
{
    std::string s = Excerpt(text);
    for (char& c : s)
        if (c < 0x20 || c > 0x7E)
            c = '?';
    return s;
}

std::string ShowValue(std::string_view value)
{
    std::string s = "\"";
    s += Shown(value);
    s += '"';
    return s;
}

std::string DescribeByte(unsigned char c)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (c >= 0x20 && c <= 0x7E)
        return std::string("\"") + static_cast<char>(c) + '"';
    const std::string code = std::string("0x") + kHex[c >> 4] + kHex[c & 0xF];
    if (c == '\t')
        return "a tab (" + code + ")";
    if (c == '\r')
        return "a carriage return (" + code + ")";
    if (c == '\n')
        return "a line feed (" + code + ")";
    // Tab, CR and LF have returned by now, so this takes the other control characters and leaves
    // 0x80 and above for the last line.
    if (c < 0x20 || c == 0x7F)
        return "the control character " + code;
    return "the byte " + code;
}

std::string Unpadded(std::string_view text)
{
    // Only spaces are removed, and text made of nothing else ends up empty.
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return std::string(text);
}

std::string Concat(std::initializer_list<std::string_view> parts)
{
    std::size_t size = 0;
    for (std::string_view part : parts)
        size += part.size();
    std::string s;
    s.reserve(size);
    for (std::string_view part : parts)
        s += part;
    return s;
}

namespace {

// Pads to at least two digits: 5 gives "05", 12 gives "12", and 100 keeps all three.
void AppendTwoDigits(std::string& out, int n)
{
    if (n < 10)
        out += '0';
    out += std::to_string(n);
}

} // namespace

std::string ElementName(std::string_view segmentId, int position, int subPosition)
{
    std::string name(segmentId);
    AppendTwoDigits(name, position);
    if (subPosition > 0) {
        name += '-';
        AppendTwoDigits(name, subPosition);
    }
    return name;
}

Utf8Character FirstUtf8Character(std::string_view text)
{
    const auto c = static_cast<unsigned char>(text[0]);
    if (c < 0x80)
        return {1, true};
    // The well-formed sequences by their first byte; the second byte's
    // range is narrower after E0, ED, F0 and F4.
    std::size_t want = 0;
    // The narrower second-byte ranges shut out overlong forms (E0, F0), surrogates (ED) and values
    // above U+10FFFF (F4). A first byte of 80 to C1 or above F4 leaves want at 0, which yields
    // size 1 and not valid.
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        want = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        want = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        want = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    }
    std::size_t size = 1;
    for (; size < want && size < text.size(); ++size) {
        const auto next = static_cast<unsigned char>(text[size]);
        if (next < low || next > high)
            break;
        // Only the second byte has a special range; later ones may be anything from 80 to BF.
        low = 0x80;
        high = 0xBF;
    }
    // E2 82 followed by 41 stops at size 2 of 3 and is not valid, as is a sequence cut off by the
    // end of text.
    return {size, want != 0 && size == want};
}

} // namespace edi
