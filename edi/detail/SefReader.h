// The SEF reader, split by job across the files that define its members:
// GuidelineReader.cpp reads the lines and sections, SefDefinitions.cpp the
// sets, segments, composites and elements, SefCodes.cpp the code lists and
// SefReferences.cpp the cross checks once the whole text is read.
#pragma once

#include "edi/EdiError.h"
#include "edi/Guideline.h"
#include "edi/Text.h"
#include "edi/detail/Bytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace edi::detail::sef {

// Caps that keep hostile input from exhausting the stack or memory.
inline constexpr int kMaxNesting = 32;    // loops in loops, repeat groups in groups
inline constexpr int kMaxPositions = 999; // elements of one segment or composite

// Letters and digits, by table: ids are a few characters of varied length,
// read a byte at a time in the hottest loops.
inline constexpr auto kIdChar = [] {
    std::array<bool, 256> id{};
    for (int c = 0; c < 256; ++c)
        id[static_cast<std::size_t>(c)] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return id;
}();

inline bool IsIdChar(char c)
{
    return kIdChar[static_cast<unsigned char>(c)];
}

inline bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A non-negative decimal number made of digits only.
inline bool ToInt(std::string_view s, int& out)
{
    if (s.empty())
        return false;
    // By hand: the numbers are one or two digits, fewer than a library call costs.
    std::int64_t value = 0;
    for (char c : s) {
        if (!IsAsciiDigit(c))
            return false;
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int>::max())
            return false;
    }
    out = static_cast<int>(value);
    return true;
}

// Usage mark in front of a segment or element reference.
inline bool MarkUsage(char c, Usage& usage)
{
    switch (c) {
    case '.':
        usage = Usage::NotUsed;
        return true;
    case '!':
        usage = Usage::MustUse;
        return true;
    case '$':
        usage = Usage::Recommended;
        return true;
    case '-':
        usage = Usage::NotRecommended;
        return true;
    case '&':
        usage = Usage::Dependent;
        return true;
    default:
        return false;
    }
}

// One character of a mask: the marks above, except that "." there leaves the
// position as defined and "#" marks it not used.
inline bool MaskUsage(char c, Usage& usage)
{
    switch (c) {
    case '.':
        usage = Usage::Unmarked;
        return true;
    case '#':
        usage = Usage::NotUsed;
        return true;
    default:
        return MarkUsage(c, usage);
    }
}

inline bool ToRequirement(std::string_view s, Requirement& requirement)
{
    if (s.empty() || s == "O")
        requirement = Requirement::Optional;
    else if (s == "M")
        requirement = Requirement::Mandatory;
    else if (s == "X" || s == "C")
        requirement = Requirement::Conditional;
    else
        return false;
    return true;
}

// A character as it can be shown in a message: quoted as the reader quotes
// the guideline's text, or in words.
inline std::string Shown(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F)
        return std::string("'") + c + "'";
    return DescribeByte(u);
}

// At most a short stretch of a line, for messages.
inline std::string Excerpt(std::string_view s)
{
    constexpr std::size_t kMax = 40;
    return s.size() <= kMax ? std::string(s) : std::string(s.substr(0, kMax)) + "...";
}

inline std::string_view TrimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

inline std::string_view Trim(std::string_view s)
{
    s = TrimRight(s);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

// The n-th comma-separated field (0-based) of s, or empty.
inline std::string_view Field(std::string_view s, int n)
{
    for (; n > 0; --n) {
        const auto comma = s.find(',');
        if (comma == std::string_view::npos)
            return {};
        s.remove_prefix(comma + 1);
    }
    return s.substr(0, s.find(','));
}

// The first N comma-separated fields of a short reference such as
// "373,M,1,10", and the number of commas (to spot too many fields).
// Hand loops: the library's find calls cost more than these few bytes.
template <std::size_t N> std::size_t SplitFields(std::string_view s, std::array<std::string_view, N>& fields)
{
    fields = {};
    std::size_t commas = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && s[i] != ',')
            continue;
        if (commas < N)
            fields[commas] = s.substr(start, i - start);
        if (i < s.size())
            ++commas;
        start = i + 1;
    }
    return commas;
}

// Position of the first character of s from `from` on that is in `set`.
template <std::size_t N> std::size_t FindAny(std::string_view s, std::size_t from, const char (&set)[N])
{
    for (std::size_t i = from; i < s.size(); ++i)
        for (std::size_t k = 0; k + 1 < N; ++k)
            if (s[i] == set[k])
                return i;
    return std::string_view::npos;
}

// How many times c occurs in s, eight bytes at a time.
inline std::size_t CountByte(std::string_view s, char c)
{
    std::size_t count = 0;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8)
        count += ((BytesEqual(LoadWord(s.data() + i), c) >> 7) * RepeatByte(1)) >> 56;
    for (; i < s.size(); ++i)
        count += s[i] == c;
    return count;
}

// A code of up to eight characters at p (with eight bytes readable) as a
// number that orders like the text: first byte highest, zero-padded. Codes
// whose numbers tie differ in length only.
inline std::uint64_t CodeKey(const char* p, std::size_t size)
{
    std::uint64_t w = LoadWord(p);
    if (size < 8)
        w &= (std::uint64_t{1} << (8 * size)) - 1;
    return ByteSwap(w);
}

// std::string's order, without a library call per comparison of short codes.
inline bool CodeLess(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    return a.size() < b.size();
}

// A position in one line.
struct Cursor {
    std::string_view s;
    std::size_t i = 0;

    bool Done() const { return i >= s.size(); }
    char Peek() const { return s[i]; } // only when !Done()
    bool Eat(char c)
    {
        if (Done() || s[i] != c)
            return false;
        ++i;
        return true;
    }
    std::string_view Digits()
    {
        const auto start = i;
        while (!Done() && IsAsciiDigit(s[i]))
            ++i;
        return s.substr(start, i - start);
    }
    std::string Column() const { return "column " + std::to_string(i + 1); }
};

// Position numbering within one table of a set: positions start at the
// increment and grow by it; "+N"/"-N" changes the increment from there on.
struct TableCounter {
    int position = 0;
    int increment = 10;
};

// The ids of the element and composite dictionaries, for the cross checks:
// thousands of lookups of ids of a few characters, each one probe instead of
// one in each dictionary.
class IdIndex {
public:
    enum Kind : std::uint8_t { kNone = 0, kElement = 1, kComposite = 2 };

    template <typename ElementMap, typename CompositeMap>
    IdIndex(const ElementMap& elements, const CompositeMap& composites)
    {
        entries_.reserve(elements.size() + composites.size());
        index_.reserve(elements.size() + composites.size());
        for (const auto& entry : elements)
            Add(entry.first, kElement);
        for (const auto& entry : composites)
            Add(entry.first, kComposite);
    }

    // kElement, kComposite, both, or kNone.
    unsigned Find(std::string_view id) const
    {
        const std::uint32_t n
            = index_.Find(detail::HashBytes(id), [&](std::uint32_t e) { return entries_[e].id == id; });
        return n == Index::kNone ? unsigned{kNone} : entries_[n].kinds;
    }

private:
    using Index = detail::FlatIndex<std::uint32_t>;
    struct Entry {
        std::string_view id;
        unsigned kinds = kNone;
    };

    void Add(std::string_view id, Kind kind)
    {
        const auto number = static_cast<std::uint32_t>(entries_.size());
        const auto [n, added]
            = index_.Insert(detail::HashBytes(id), number, [&](std::uint32_t e) { return entries_[e].id == id; });
        if (added)
            entries_.push_back({id, kNone});
        entries_[n].kinds |= kind;
    }

    std::vector<Entry> entries_;
    Index index_;
};

// "segment N1" or "composite C001" for messages, put together only when one
// is written: a real guideline has a thousand definitions and no fault.
struct DefName {
    const char* what; // "segment " or "composite "
    std::string_view id;

    std::string str() const { return std::string(what).append(id); }
    friend std::string operator+(std::string left, const DefName& name)
    {
        return left.append(name.what).append(name.id);
    }
    friend std::string operator+(const char* left, const DefName& name) { return std::string(left) + name; }
    friend std::string operator+(const DefName& name, const char* right) { return name.str() + right; }
};

enum class Section { None, Ini, Sets, Segs, Coms, Elms, Codes, Skipped, Private };

class Reader {
public:
    Reader(std::string_view text, const std::string& source, Guideline& guideline)
        : text_(text)
        , source_(source)
        , g_(guideline)
    {
    }

    void Run();

private:
    [[noreturn]] void Fail(int line, const std::string& what) const
    {
        throw EdiError(source_ + ":" + std::to_string(line) + ": " + what);
    }
    [[noreturn]] void Fail(const std::string& what) const { Fail(line_, what); }

    void ReadLine(std::string_view line);

    // Where every '\n' stands, found in one pass eight bytes at a time: lines
    // are short, and a library call per line (twice, with SectionLines) cost
    // more than the search itself.
    void FindLineEnds();

    // Lines from the next one up to the next section, to size a dictionary
    // once instead of rehashing it as it grows.
    std::size_t SectionLines() const;

    void StartSection(std::string_view line);

    // "AIN4010X,,004 010,X,X12-4010,description": version and agency.
    void ReadIni(std::string_view line);

    // "ID=body": hands the body to read with a cursor just past the '='.
    template <typename ReadBody> void ReadDefinition(std::string_view line, const char* what, ReadBody readBody)
    {
        // Ids are a few characters: a byte loop finds the '=' sooner than a
        // library call would.
        std::size_t equals = 0;
        while (equals < line.size() && line[equals] != '=')
            ++equals;
        if (equals == line.size())
            Fail(std::string("expected a ") + what + " definition 'ID=...', found '" + Excerpt(line) + "'");
        const auto id = line.substr(0, equals);
        if (id.empty() || !std::all_of(id.begin(), id.end(), [](char ch) { return IsIdChar(ch); }))
            Fail(std::string("bad ") + what + " id '" + Excerpt(id) + "' (letters and digits only)");
        Cursor c{line, equals + 1};
        readBody(id, c);
    }

    // ---- .SETS ----------------------------------------------------------

    void ReadSet(std::string_view id, Cursor& c);

    void ReadSetItem(Cursor& c, const SetDef& set, std::vector<SetNode>& out, TableCounter& counter, int& sequence,
                     int depth);

    // [mark? ID *mask? @ordinal? , requirement? , maxuse?]
    SetNode ReadSegmentRef(Cursor& c, const SetDef& set, TableCounter& counter, int& sequence);

    // A maximum use or loop repeat: a positive number or ">1"; empty is 1.
    template <typename Where> int ReadRepeat(std::string_view s, const char* what, const Where& where)
    {
        if (s.empty())
            return 1;
        if (s == ">1")
            return kUnbounded;
        int n = 0;
        if (!ToInt(s, n) || n == 0)
            Fail(std::string("bad ") + what + " '" + Excerpt(s) + "'" + where()
                 + " (expected a positive number or >1)");
        return n;
    }

    // {ID:repeat ...} or {:repeat ...}; the loop takes its first segment's
    // requirement, usage and position, and its id when it has none.
    SetNode ReadLoop(Cursor& c, const SetDef& set, TableCounter& counter, int& sequence, int depth);

    // ---- .SEGS and .COMS ------------------------------------------------

    // "ID=[ref][ref]{N[ref]...}+P0203C0405,mask,mask"
    void ReadSegment(std::string_view id, Cursor& c, bool composite);

    // Element references up to '+', ',', '}' or the end; repeat groups expanded.
    // References from `from` on count toward the limit; those before it
    // belong to the enclosing group's caller.
    void ReadElementRefs(Cursor& c, std::vector<ElementRef>& out, const DefName& name, int depth, std::size_t from = 0);

    // {N[ref][ref]...}: the references repeated N times.
    void ReadRepeatGroup(Cursor& c, std::vector<ElementRef>& out, const DefName& name, int depth);

    // [mark? id @ordinal? , requirement? , min? , max?]
    void ReadElementRef(Cursor& c, const DefName& name, ElementRef& ref);

    // "P0203C0405L101112": a kind letter, then two digits per position.
    void ReadNotes(Cursor& c, SegmentDef& def, const DefName& name);

    // ".....#.*1": per position a usage override, "*N" picking mask N of the
    // composite at the position just before it.
    void ReadMask(Cursor& c, SegmentDef& def, const DefName& name);

    // ---- .ELMS ----------------------------------------------------------

    // "id=type,min,max"
    void ReadElement(std::string_view id, Cursor& c);

    // ---- .CODES ---------------------------------------------------------

    // "id=code,A:B,...%[codes{codes}]+810/35///3[codes]+810/60///5-1"
    void ReadCodes(std::string_view id, Cursor& c);

    // What ScanCodes found in a list's text: count codes of chars bytes in
    // all in codeChars_, their ends in codeEnds_; where the restrictions
    // after '%' start, npos when there are none.
    struct CodeScan {
        std::size_t count = 0;
        std::size_t chars = 0;
        bool unsorted = false;
        bool longCodes = false;
        std::size_t restrictions = std::string_view::npos;
    };
    CodeScan ScanCodes(CodeList& list, std::string_view body);
    CodeSet SortShortCodes(std::size_t count);
    CodeSet SortLongCodes(std::size_t count, std::size_t chars);

    // Sorts codeKeys_. A list out of order is most often a few sorted runs
    // ("1,...,9" then "10,...,99"): those are merged, in passes through
    // codeMerge_; a list of many runs is sorted.
    void SortKeys();

    // A range must have an odometer reading (see CodeRange); one that has
    // none would be counted in some order the file never meant.
    void AddRange(CodeList& list, std::string_view item, std::size_t colon);

    static std::string WheelName(char c);

    // Pairs of "[codes]" and one or more places "+set/seq///pos[-sub]". A place
    // right after another shares its codes; an empty "[]" narrows nothing, so
    // its places are left out. A trailing "[codes]" without a place (seen in
    // exported files) has nothing to narrow and is dropped.
    void ReadRestrictions(CodeList& list, std::string_view text);

    // "EA,CA{X,Y}": codes inside braces count as listed too.
    template <typename Where>
    void ReadCodeBlock(std::string_view block, std::vector<std::string>& codes, const Where& where);

    // "810/35///3" or "810/60///5-1": set, segment sequence, two unused
    // fields, element position and an optional composite position.
    template <typename Where> CodeList::Restriction ReadPlace(std::string_view place, const Where& where)
    {
        const auto bad = [&]() {
            Fail("bad place '+" + std::string(place) + "'" + where()
                 + " (expected +set/sequence///position or position-subposition)");
        };
        if (std::count(place.begin(), place.end(), '/') != 4)
            bad();
        CodeList::Restriction r;
        const auto slash1 = place.find('/');
        const auto slash2 = place.find('/', slash1 + 1);
        r.setId = place.substr(0, slash1);
        const auto last = place.substr(place.rfind('/') + 1);
        const auto dash = last.find('-');
        if (r.setId.empty() || !ToInt(place.substr(slash1 + 1, slash2 - slash1 - 1), r.segmentSequence)
            || r.segmentSequence == 0 || !ToInt(last.substr(0, dash), r.position) || r.position == 0)
            bad();
        if (dash != std::string_view::npos && (!ToInt(last.substr(dash + 1), r.subPosition) || r.subPosition == 0))
            bad();
        return r;
    }

    // ---- Cross references -----------------------------------------------

    template <typename P, typename T> static int LineOf(const std::vector<std::pair<P, int>>& lines, const T* def)
    {
        for (const auto& [d, line] : lines)
            if (d == def)
                return line;
        return 0;
    }

    void CheckReferences();

    void CheckElementRefs(const IdIndex& index, SegmentDef& def, int line, const std::string& what, bool composite);

    void CheckMasks(const SegmentDef& def, int line, const std::string& what);

    void CheckSetNodes(const SetDef& set, const std::vector<SetNode>& nodes, int line);

    void CheckPlace(const CodeList& list, const CodeList::Restriction& r, int line);

    std::string_view text_;
    const std::string& source_;
    Guideline& g_;
    int line_ = 0;
    std::vector<std::size_t> lineEnds_; // where each '\n' stands in text_
    std::size_t lineIndex_ = 0;         // the current line's index into lineEnds_
    Section section_ = Section::None;
    bool iniRead_ = false;
    bool sawSets_ = false;
    // Where each definition stands, for messages from the cross checks.
    std::vector<std::pair<const SetDef*, int>> setLines_;
    std::vector<std::pair<const SetDef*, int>> setSequences_;
    std::vector<std::pair<SegmentDef*, int>> segmentLines_;
    std::vector<std::pair<CompositeDef*, int>> compositeLines_;
    std::vector<std::pair<const ElementDef*, int>> elementLines_;
    std::vector<std::pair<const CodeList*, int>> codeLines_;
    // Scratch for ReadCodes.
    std::string codeText_;                    // the list's text, padded
    std::string codeChars_;                   // the codes of one list, one after another
    std::vector<std::uint32_t> codeEnds_;     // where each code ends in codeChars_
    std::vector<std::uint64_t> codeKeys_;     // a list's codes out of order, seven characters at most
    std::vector<std::uint64_t> codeMerge_;    // the other half of SortKeys' passes
    CodeSet::Pool codePool_;                  // the blocks of the lists' codes
    std::vector<std::string_view> codeViews_; // a list's codes out of order, some longer
};

} // namespace edi::detail::sef
