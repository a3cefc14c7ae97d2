// Reading an X12 interchange file back into segments and elements, for the
// validator and the command-line checker.
//
// Data flow: file bytes -> ReadX12 / ParseX12 -> X12File (the text, kept
// whole, and one flat list of segments, each with its elements and where
// they stand in the file). Delimiters come from each ISA segment: the
// element separator follows "ISA", the composite separator is ISA16 and the
// segment terminator follows it; a CR LF or LF after a terminator is
// skipped. Nothing is checked beyond what is needed to find the segments:
// judging them against a guideline is the validator's work.
#pragma once

#include "EdiError.h"

#include <cstddef>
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

// One element as it stands in the file; line and column (1-based, in bytes)
// of its first character, or of where it would start when it is empty.
struct X12Element {
    std::string_view value;
    int line = 0;
    int column = 0;
};

// One segment. Its elements are X12File::elements[firstElement, +elementCount),
// position p being the (p - 1)th; the segment id is not among them.
struct X12Segment {
    std::string_view id;
    int line = 0; // of the id's first character
    int column = 0;
    int endLine = 0; // of the terminator (or the end of the text)
    int endColumn = 0;
    bool terminated = false;  // false only for a last segment cut short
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
};

// Splits text into segments. Throws EdiError naming source when the text does
// not begin with an ISA segment (after blanks or a byte-order mark) or its
// delimiters cannot be found or are unusable.
X12File ParseX12(std::string text, std::string source);

// Reads and parses the file at path. Throws EdiError naming the path when it
// cannot be read or is not a regular file, or as ParseX12 when it is not X12.
X12File ReadX12(const std::string& path);

} // namespace edi
