#include "X12Reader.h"

#include "FileRead.h"
#include "Text.h"

#include <array>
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

} // namespace

X12File ParseX12(std::string textIn, std::string source)
{
    X12File file;
    file.source = std::move(source);
    auto owned = std::make_shared<std::string>(std::move(textIn));
    file.text = owned;
    const std::string_view text = *owned;

    std::size_t pos = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        pos = 3;
    int line = 1;
    std::size_t lineStart = 0;
    auto skipBlanks = [&](bool spacesToo) {
        while (pos < text.size()
               && (IsLineBreak(text[pos]) || (spacesToo && (text[pos] == ' ' || text[pos] == '\t')))) {
            if (text[pos] == '\n') {
                ++line;
                lineStart = pos + 1;
            }
            ++pos;
        }
    };
    skipBlanks(true);
    if (text.substr(pos, 3) != "ISA")
        throw EdiError(file.source + " is not an X12 interchange: it does not begin with an ISA segment.");
    Detected first = DetectDelimiters(text, pos);
    if (!first.delimiters)
        throw EdiError(file.source + " is not a readable X12 interchange: " + first.problem + ".");
    X12Delimiters d = *first.delimiters;
    // One table lookup per character tells the scanner what it is.
    enum : unsigned char { Plain, Terminator, Separator, LineFeed };
    std::array<unsigned char, 256> kind{};
    auto classify = [&] {
        kind.fill(Plain);
        kind['\n'] = LineFeed;
        kind[static_cast<unsigned char>(d.element)] = Separator;
        kind[static_cast<unsigned char>(d.segment)] = Terminator;
    };
    classify();

    file.segments.reserve(text.size() / 40);
    file.elements.reserve(text.size() / 6);
    while (true) {
        skipBlanks(false);
        if (pos >= text.size())
            break;
        if (text.find_first_not_of(" \t\r\n", pos) == std::string_view::npos)
            break;
        // A later interchange may bring delimiters of its own.
        if (text.compare(pos, 3, "ISA") == 0) {
            if (Detected next = DetectDelimiters(text, pos); next.delimiters) {
                d = *next.delimiters;
                classify();
            }
        }

        X12Segment seg;
        seg.delimiters = d;
        seg.line = line;
        seg.column = static_cast<int>(pos - lineStart) + 1;
        seg.firstElement = file.elements.size();
        std::size_t fieldStart = pos;
        bool inId = true;
        X12Element current;
        std::size_t i = pos;
        auto closeField = [&](std::size_t end) {
            const std::string_view field = text.substr(fieldStart, end - fieldStart);
            if (inId) {
                seg.id = field;
                inId = false;
            } else {
                current.value = field;
                file.elements.push_back(current);
            }
        };
        for (; i < text.size(); ++i) {
            const unsigned char k = kind[static_cast<unsigned char>(text[i])];
            if (k == Plain)
                continue;
            if (k == Terminator)
                break;
            if (k == Separator) {
                closeField(i);
                fieldStart = i + 1;
                current.line = line;
                current.column = static_cast<int>(i + 1 - lineStart) + 1;
            } else {
                ++line;
                lineStart = i + 1;
            }
        }
        closeField(i);
        seg.endLine = line;
        seg.endColumn = static_cast<int>(i - lineStart) + 1;
        seg.terminated = i < text.size();
        seg.elementCount = file.elements.size() - seg.firstElement;
        file.segments.push_back(seg);
        pos = seg.terminated ? i + 1 : i;
        if (d.segment == '\n') {
            ++line;
            lineStart = pos;
        }
    }
    return file;
}

X12File ReadX12(const std::string& path)
{
    return ParseX12(ReadWholeFile(path, "the interchange"), path);
}

} // namespace edi
