// The read-only model of an implementation guideline in Standard Exchange
// Format (SEF). The reader (ReadGuideline / ParseGuideline) builds it once;
// the object model, the writer and the validator only look things up in it.
//
// Data flow: SEF text -> ParseGuideline -> Guideline (transaction sets with
// their tables of segment and loop references; the segment, composite and
// element dictionaries; code lists) -> shared as std::shared_ptr<const
// Guideline> by every interchange that refers to it.
#pragma once

#include "detail/CodeSet.h"
#include "detail/FlatTable.h"
#include "detail/SmallId.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace edi {

// Requirement designator of a segment in a set, or of an element in a segment.
enum class Requirement : char {
    Mandatory = 'M',
    Optional = 'O',
    Conditional = 'X', // elements: required or forbidden by a syntax note
};

// Usage as marked by a partner's guideline. Unmarked means "as the standard
// says"; the plain standard has no marks at all.
enum class Usage : char {
    Unmarked = 0,
    MustUse = '!',
    Recommended = '$',
    NotRecommended = '-',
    NotUsed = '.',
    Dependent = '&',
};

// Unbounded maximum use or loop repeat (">1" in SEF).
inline constexpr int kUnbounded = -1;

// One entry of the element dictionary (.ELMS): "id=type,min,max".
struct ElementDef {
    std::string id;   // reference number, "329", or "I12" for envelope elements
    std::string type; // AN, ID, DT, TM, R, N0..N9, B
    int minLength = 0;
    int maxLength = 0; // 0 when the file gives none (real files write "785=B,1,0")
};

// The id an element reference names: "329", "I12", "C040", held in the
// object itself (every real id is short).
using ElementId = detail::SmallId;

// One position of a segment or composite (.SEGS / .COMS). Repeat groups
// {N[...]} are expanded, so positions are 1-based indexes into elements.
struct ElementRef {
    ElementId id;             // element id, or composite id ("C040")
    bool isComposite = false; // id names a .COMS entry
    Requirement requirement = Requirement::Optional;
    Usage usage = Usage::Unmarked;
    int ordinal = 0;   // "@n" override; 0 when none
    int minLength = 0; // length overrides; 0 when the dictionary's hold
    int maxLength = 0;
};

// A syntax note such as "P0203" or "L101112": kind P (paired), R (required),
// C (conditional), E (exclusion) or L (list conditional), over 1-based positions.
struct SyntaxNote {
    // The positions of one note, held in the note itself when there are a
    // few (nearly every note names two or three): a real guideline has
    // thousands of notes, and a heap block each cost more than reading them.
    using Positions = detail::SmallInts;

    char kind = 'P';
    Positions positions;
};

// A mask (",...#." after a definition): per position a usage override.
// Unmarked leaves the position as defined; positions past the end of the mask
// are unchanged too. compositeMask[i] selects a mask of the composite at that
// position ("*1"), 0 for none.
struct Mask {
    std::vector<Usage> usage;
    std::vector<int> compositeMask;
};

// A segment (.SEGS) or composite (.COMS) definition.
struct SegmentDef {
    std::string id;
    std::vector<ElementRef> elements; // position p is elements[p - 1]
    std::vector<SyntaxNote> notes;
    std::vector<Mask> masks; // mask n is masks[n - 1]
};
using CompositeDef = SegmentDef;

// An inclusive range of codes "first:last", read like an odometer: each
// position turns through the digits 0-9 or the letters A-Z, as its two ends
// show, and carries into the one before it; any other character stands fixed.
// So "01:19" holds 09 and 10 but not 0A, and "IZ:JD" holds JA but not J0.
// The reader admits only ranges with such a reading: ends of one length, of
// one wheel at each position, first not after last.
struct CodeRange {
    std::string first;
    std::string last;

    // The wheel a character turns on: '0' for a digit, 'A' for a letter, the
    // character itself for any other.
    static constexpr char Wheel(char c)
    {
        if (c >= '0' && c <= '9')
            return '0';
        if (c >= 'A' && c <= 'Z')
            return 'A';
        return c;
    }

    // True when code is one of the range's codes; false for any code of
    // another length or with a character off its position's wheel.
    bool Contains(std::string_view code) const;
};

using detail::CodeSet;

// A code list (.CODES): single codes and inclusive ranges "A:B".
struct CodeList {
    std::string elementId;
    CodeSet codes;
    std::vector<CodeRange> ranges;
    // A partner's narrowing of the list at one place in one set
    // ("%[EA]+810/35///3"): only `codes` are allowed there.
    struct Restriction {
        std::string setId;
        int segmentSequence = 0; // 1-based count of segment references in the set
        int position = 0;        // element position in the segment
        int subPosition = 0;     // position in a composite, 0 for a simple element
        std::vector<std::string> codes;
    };
    std::vector<Restriction> restrictions;

    // True when code is in the list, as a single code or in a range.
    bool Contains(std::string_view code) const;
};

// A segment reference or a loop in a transaction set's table.
struct SetNode {
    enum class Kind : std::uint8_t { Segment, Loop };
    Kind kind = Kind::Segment;
    std::string id; // segment id; for a loop, the loop id (its first segment's id when unnamed)
    Requirement requirement = Requirement::Optional; // a loop takes its first segment's
    int maxUse = 1;                                  // segment max use, or loop repeat; kUnbounded for ">1"
    Usage usage = Usage::Unmarked;
    int mask = 0;                  // "*n" on a segment reference; 0 for none
    int ordinal = 0;               // "@n" on a segment reference; 0 for none
    int position = 0;              // position number in its table (10, 20, ...)
    int sequence = 0;              // segments: 1-based count of segment references in the set, in file order
    std::vector<SetNode> children; // loops: children[0] is the loop's first segment
};

// A transaction set (.SETS): its tables, heading first.
struct SetDef {
    std::string id; // "810"
    std::vector<std::vector<SetNode>> tables;
};

using detail::IdHash;
using detail::IdMap;
using detail::IdTable;

class Guideline {
public:
    std::string source;          // file name or label, used in messages
    std::string sefVersion;      // from .VER
    std::string standardVersion; // from .INI, e.g. "004010"; empty when absent
    std::string agency;          // from .INI, e.g. "X"; empty when absent

    IdTable<SetDef> sets;
    IdTable<SegmentDef> segments;
    IdTable<CompositeDef> composites;
    IdTable<ElementDef> elements;
    IdTable<CodeList> codes;

    // Lookups that can miss return nullptr; none builds a string.
    const SetDef* FindSet(std::string_view id) const;
    const SegmentDef* FindSegment(std::string_view id) const;
    const CompositeDef* FindComposite(std::string_view id) const;
    const ElementDef* FindElement(std::string_view id) const;
    const CodeList* FindCodes(std::string_view id) const;

    // The length limits of the element at ref: ref's own, else the
    // dictionary's; 0 where neither gives one.
    struct Lengths {
        int min = 0;
        int max = 0;
    };
    Lengths LengthsOf(const ElementRef& ref) const;
    // The same for ref whose dictionary entry was looked up already (nullptr: none).
    static Lengths LengthsOf(const ElementRef& ref, const ElementDef* def);
};

// The largest guideline read; real ones are a few hundred kilobytes at most.
inline constexpr std::uint64_t kGuidelineSizeLimit = std::uint64_t{64} << 20;

// Reads the SEF file at path. Throws EdiError naming the file (and line, for
// a malformed one) when it is missing, unreadable, not a regular file, larger
// than kGuidelineSizeLimit or malformed.
std::shared_ptr<const Guideline> ReadGuideline(const std::string& path);

// Parses SEF text; `source` names it in messages. Throws EdiError naming
// source and line on malformed input; never returns a half-built model.
std::shared_ptr<const Guideline> ParseGuideline(std::string_view text, const std::string& source);

} // namespace edi
