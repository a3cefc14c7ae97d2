// Reads SEF text in one pass over its lines, with string_views into the text
// and no regular expressions. Every definition is parsed where it stands;
// cross references (set -> segment, segment -> element or composite, masks,
// partner code places) are checked once the whole text is read, because SEF
// allows the sections in any order. Any fault throws EdiError naming the
// source, the line and what is wrong; a Guideline is only returned whole.
#include "EdiError.h"
#include "FileRead.h"
#include "Guideline.h"
#include "Text.h"
#include "detail/Bytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace edi {

namespace {

using detail::BytesEqual;
using detail::ByteSwap;
using detail::LoadWord;
using detail::RepeatByte;
using detail::StoreWord;

// Caps that keep hostile input from exhausting the stack or memory.
constexpr int kMaxNesting = 32;    // loops in loops, repeat groups in groups
constexpr int kMaxPositions = 999; // elements of one segment or composite

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Letters and digits, by table: ids are a few characters of varied length,
// read a byte at a time in the hottest loops.
constexpr auto kIdChar = [] {
    std::array<bool, 256> id{};
    for (int c = 0; c < 256; ++c)
        id[static_cast<std::size_t>(c)] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return id;
}();

bool IsIdChar(char c)
{
    return kIdChar[static_cast<unsigned char>(c)];
}

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A non-negative decimal number made of digits only.
bool ToInt(std::string_view s, int& out)
{
    if (s.empty())
        return false;
    // By hand: the numbers are one or two digits, fewer than a library call costs.
    std::int64_t value = 0;
    for (char c : s) {
        if (!IsDigit(c))
            return false;
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int>::max())
            return false;
    }
    out = static_cast<int>(value);
    return true;
}

// Usage mark in front of a segment or element reference.
bool MarkUsage(char c, Usage& usage)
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
bool MaskUsage(char c, Usage& usage)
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

bool ToRequirement(std::string_view s, Requirement& requirement)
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
std::string Shown(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F)
        return std::string("'") + c + "'";
    return DescribeByte(u);
}

// At most a short stretch of a line, for messages.
std::string Excerpt(std::string_view s)
{
    constexpr std::size_t kMax = 40;
    return s.size() <= kMax ? std::string(s) : std::string(s.substr(0, kMax)) + "...";
}

std::string_view TrimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string_view Trim(std::string_view s)
{
    s = TrimRight(s);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

// The n-th comma-separated field (0-based) of s, or empty.
std::string_view Field(std::string_view s, int n)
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
        while (!Done() && IsDigit(s[i]))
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

    void Run()
    {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF")
            text_.remove_prefix(3);
        FindLineEnds();
        std::size_t start = 0;
        for (std::size_t k = 0; start < text_.size(); ++k) {
            const std::size_t end = k < lineEnds_.size() ? lineEnds_[k] : text_.size();
            ++line_;
            lineIndex_ = k;
            ReadLine(TrimRight(text_.substr(start, end - start)));
            start = end + 1;
        }
        CheckReferences();
    }

private:
    [[noreturn]] void Fail(int line, const std::string& what) const
    {
        throw EdiError(source_ + ":" + std::to_string(line) + ": " + what);
    }
    [[noreturn]] void Fail(const std::string& what) const { Fail(line_, what); }

    void ReadLine(std::string_view line)
    {
        if (section_ == Section::Private) {
            if (line.substr(0, 7) == ".PUBLIC")
                section_ = Section::None;
            return;
        }
        if (!line.empty() && line.front() == '.') {
            StartSection(line);
            return;
        }
        if (line.empty())
            return;
        switch (section_) {
        case Section::Ini:
            if (!iniRead_)
                ReadIni(line);
            return;
        case Section::Sets:
            ReadDefinition(line, "set", [this](auto id, auto& c) { ReadSet(id, c); });
            return;
        case Section::Segs:
            ReadDefinition(line, "segment", [this](auto id, auto& c) { ReadSegment(id, c, false); });
            return;
        case Section::Coms:
            ReadDefinition(line, "composite", [this](auto id, auto& c) { ReadSegment(id, c, true); });
            return;
        case Section::Elms:
            ReadDefinition(line, "element", [this](auto id, auto& c) { ReadElement(id, c); });
            return;
        case Section::Codes:
            ReadDefinition(line, "code list", [this](auto id, auto& c) { ReadCodes(id, c); });
            return;
        case Section::None:
        case Section::Skipped:
        case Section::Private:
            return;
        }
    }

    // Where every '\n' stands, found in one pass eight bytes at a time: lines
    // are short, and a library call per line (twice, with SectionLines) cost
    // more than the search itself.
    void FindLineEnds()
    {
        const char* const p = text_.data();
        const std::size_t n = text_.size();
        lineEnds_.reserve(n / 32 + 16);
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8)
            for (std::uint64_t m = BytesEqual(LoadWord(p + i), '\n'); m != 0; m &= m - 1)
                lineEnds_.push_back(i + static_cast<std::size_t>(std::countr_zero(m)) / 8);
        for (; i < n; ++i)
            if (p[i] == '\n')
                lineEnds_.push_back(i);
    }

    // Lines from the next one up to the next section, to size a dictionary
    // once instead of rehashing it as it grows.
    std::size_t SectionLines() const
    {
        std::size_t lines = 0;
        // Line j starts after the end of line j - 1; the last line may have no end.
        for (std::size_t j = lineIndex_ + 1; j - 1 < lineEnds_.size(); ++j, ++lines) {
            const std::size_t at = lineEnds_[j - 1] + 1;
            if (at >= text_.size() || text_[at] == '.')
                break;
            if (j >= lineEnds_.size())
                return lines + 1;
        }
        return lines;
    }

    void StartSection(std::string_view line)
    {
        const auto name = line.substr(0, line.find_first_of(" \t,"));
        if (name == ".VER") {
            g_.sefVersion = std::string(Trim(line.substr(name.size())));
            section_ = Section::None;
        } else if (name == ".INI") {
            section_ = Section::Ini;
        } else if (name == ".SETS") {
            section_ = Section::Sets;
            sawSets_ = true;
        } else if (name == ".SEGS") {
            section_ = Section::Segs;
            const std::size_t lines = SectionLines();
            g_.segments.reserve(g_.segments.size() + lines);
            segmentLines_.reserve(segmentLines_.size() + lines);
        } else if (name == ".COMS") {
            section_ = Section::Coms;
        } else if (name == ".ELMS") {
            section_ = Section::Elms;
            const std::size_t lines = SectionLines();
            g_.elements.reserve(g_.elements.size() + lines);
            elementLines_.reserve(elementLines_.size() + lines);
        } else if (name == ".CODES") {
            section_ = Section::Codes;
            const std::size_t lines = SectionLines();
            g_.codes.reserve(g_.codes.size() + lines);
            codeLines_.reserve(codeLines_.size() + lines);
        } else if (name == ".PRIVATE") {
            section_ = Section::Private;
        } else {
            // .PUBLIC, .CTL, .TDVER, .DATE, .STD, .TEXT,*, .SEMREFS, .VALREFS,
            // .VALLISTS, .OBJVARS and whatever later versions add.
            section_ = Section::Skipped;
        }
    }

    // "AIN4010X,,004 010,X,X12-4010,description": version and agency.
    void ReadIni(std::string_view line)
    {
        iniRead_ = true;
        for (char c : Field(line, 2))
            if (c != ' ')
                g_.standardVersion += c;
        g_.agency = std::string(Trim(Field(line, 3)));
    }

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

    void ReadSet(std::string_view id, Cursor& c)
    {
        auto [it, inserted] = g_.sets.try_emplace(id);
        if (!inserted)
            Fail("set " + std::string(id) + " is defined twice (first at line "
                 + std::to_string(LineOf(setLines_, &it->second)) + ")");
        SetDef& set = it->second;
        set.id = id;
        setLines_.emplace_back(&set, line_);
        TableCounter counter;
        int sequence = 0;
        while (!c.Done()) {
            if (c.Eat('^')) {
                set.tables.emplace_back();
                counter = {};
                continue;
            }
            if (set.tables.empty())
                set.tables.emplace_back();
            ReadSetItem(c, set, set.tables.back(), counter, sequence, 0);
        }
        if (sequence == 0)
            Fail("set " + set.id + " has no segments");
        setSequences_.emplace_back(&set, sequence);
    }

    void ReadSetItem(Cursor& c, const SetDef& set, std::vector<SetNode>& out, TableCounter& counter, int& sequence,
                     int depth)
    {
        const char ch = c.Peek();
        switch (ch) {
        case '+':
        case '-': {
            ++c.i;
            int n = 0;
            if (!ToInt(c.Digits(), n))
                Fail("bad position increment after '" + std::string(1, ch) + "' at " + c.Column() + " of set " + set.id
                     + " (expected digits)");
            counter.increment = ch == '+' ? n : -n;
            return;
        }
        case '[':
            out.push_back(ReadSegmentRef(c, set, counter, sequence));
            return;
        case '{':
            out.push_back(ReadLoop(c, set, counter, sequence, depth));
            return;
        case '}':
            Fail("'}' without a matching '{' at " + c.Column() + " of set " + set.id);
        case ']':
            Fail("']' without a matching '[' at " + c.Column() + " of set " + set.id);
        case '^':
            Fail("table separator '^' inside a loop at " + c.Column() + " of set " + set.id + " (missing '}')");
        default:
            Fail("unexpected " + Shown(ch) + " at " + c.Column() + " of set " + set.id);
        }
    }

    // [mark? ID *mask? @ordinal? , requirement? , maxuse?]
    SetNode ReadSegmentRef(Cursor& c, const SetDef& set, TableCounter& counter, int& sequence)
    {
        const auto open = c.i++;
        const auto close = FindAny(c.s, c.i, "[]{}^");
        if (close == std::string_view::npos || c.s[close] != ']')
            Fail("unbalanced '[' in segment reference '" + Excerpt(c.s.substr(open, close - open)) + "' at column "
                 + std::to_string(open + 1) + " of set " + set.id);
        const auto inner = c.s.substr(c.i, close - c.i);
        c.i = close + 1;
        const auto where = [&] { return " in segment reference '[" + std::string(inner) + "]' of set " + set.id; };

        SetNode node;
        std::array<std::string_view, 3> fields;
        const auto commas = SplitFields(inner, fields);
        Cursor f{fields[0]};
        if (!f.Done() && MarkUsage(f.Peek(), node.usage))
            ++f.i;
        const auto idStart = f.i;
        while (!f.Done() && IsIdChar(f.Peek()))
            ++f.i;
        node.id = f.s.substr(idStart, f.i - idStart);
        if (node.id.empty())
            Fail("missing segment id" + where());
        while (!f.Done()) {
            const char modifier = f.s[f.i++];
            int n = 0;
            if ((modifier != '*' && modifier != '@') || !ToInt(f.Digits(), n) || n == 0) {
                if (modifier == '*' || modifier == '@')
                    Fail(std::string("bad number after '") + modifier + "'" + where());
                Fail("unexpected " + Shown(modifier) + where());
            }
            (modifier == '*' ? node.mask : node.ordinal) = n;
        }
        if (commas > 2)
            Fail("too many fields" + where() + " (expected id, requirement, maximum use)");
        if (!ToRequirement(fields[1], node.requirement))
            Fail("bad requirement '" + std::string(fields[1]) + "'" + where() + " (expected M, O or X)");
        node.maxUse = ReadRepeat(fields[2], "maximum use", where);

        counter.position += counter.increment;
        if (counter.position < 1)
            Fail("position of " + node.id + " falls below 1" + where());
        node.position = counter.position;
        node.sequence = ++sequence;
        return node;
    }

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
    SetNode ReadLoop(Cursor& c, const SetDef& set, TableCounter& counter, int& sequence, int depth)
    {
        const auto open = c.i++;
        if (depth >= kMaxNesting)
            Fail("loops nested deeper than " + std::to_string(kMaxNesting) + " at column " + std::to_string(open + 1)
                 + " of set " + set.id);
        const auto idStart = c.i;
        while (!c.Done() && IsIdChar(c.Peek()))
            ++c.i;
        const auto id = c.s.substr(idStart, c.i - idStart);
        if (!c.Eat(':'))
            Fail("expected ':' after '{" + std::string(id) + "' at column " + std::to_string(open + 1) + " of set "
                 + set.id + " (loops are written {ID:repeat ...})");
        const auto repeatStart = c.i;
        c.Eat('>');
        c.Digits();
        const auto header = c.s.substr(open, c.i - open);
        const auto loopAt = [&] {
            return "'" + std::string(header) + "' at column " + std::to_string(open + 1) + " of set " + set.id;
        };
        const auto where = [&] { return " in loop " + loopAt(); };
        if (c.i == repeatStart)
            Fail("missing repeat count" + where());

        SetNode loop;
        loop.kind = SetNode::Kind::Loop;
        loop.maxUse = ReadRepeat(c.s.substr(repeatStart, c.i - repeatStart), "loop repeat", where);
        for (;;) {
            if (c.Done())
                Fail("unterminated loop " + loopAt() + ": missing '}'");
            if (c.Eat('}'))
                break;
            if (c.Peek() == '^')
                Fail("table separator '^' inside loop" + where() + " (missing '}')");
            ReadSetItem(c, set, loop.children, counter, sequence, depth + 1);
        }
        if (loop.children.empty() || loop.children.front().kind != SetNode::Kind::Segment)
            Fail("loop must begin with a segment" + where());
        const SetNode& first = loop.children.front();
        loop.id = id.empty() ? first.id : std::string(id);
        loop.requirement = first.requirement;
        loop.usage = first.usage;
        loop.position = first.position;
        return loop;
    }

    // ---- .SEGS and .COMS ------------------------------------------------

    // "ID=[ref][ref]{N[ref]...}+P0203C0405,mask,mask"
    void ReadSegment(std::string_view id, Cursor& c, bool composite)
    {
        auto& map = composite ? g_.composites : g_.segments;
        auto& lines = composite ? compositeLines_ : segmentLines_;
        const char* const what = composite ? "composite " : "segment ";
        auto [it, inserted] = map.try_emplace(id);
        if (!inserted)
            Fail(what + std::string(id) + " is defined twice (first at line "
                 + std::to_string(LineOf(lines, &it->second)) + ")");
        SegmentDef& def = it->second;
        def.id = id;
        lines.emplace_back(&def, line_);
        const DefName name{what, def.id};

        const auto refs = CountByte(c.s.substr(c.i), '[');
        def.elements.reserve(std::min<std::size_t>(refs, kMaxPositions + 1));
        ReadElementRefs(c, def.elements, name, 0);
        if (!c.Done() && c.Peek() == '}')
            Fail("'}' without a matching '{' at " + c.Column() + " of " + name);
        if (def.elements.empty())
            Fail(name + " defines no elements");
        if (c.Eat('+'))
            ReadNotes(c, def, name);
        while (c.Eat(','))
            ReadMask(c, def, name);
        if (!c.Done())
            Fail("unexpected " + Shown(c.Peek()) + " at " + c.Column() + " of " + name);
    }

    // Element references up to '+', ',', '}' or the end; repeat groups expanded.
    // References from `from` on count toward the limit; those before it
    // belong to the enclosing group's caller.
    void ReadElementRefs(Cursor& c, std::vector<ElementRef>& out, const DefName& name, int depth, std::size_t from = 0)
    {
        while (!c.Done()) {
            const char ch = c.Peek();
            if (ch == '+' || ch == ',' || ch == '}')
                return;
            if (ch == '[') {
                ReadElementRef(c, name, out.emplace_back());
            } else if (ch == '{') {
                ReadRepeatGroup(c, out, name, depth);
            } else if (ch == ']') {
                Fail("']' without a matching '[' at " + c.Column() + " of " + name);
            } else {
                Fail("unexpected " + Shown(ch) + " at " + c.Column() + " of " + name);
            }
            if (out.size() - from > static_cast<std::size_t>(kMaxPositions))
                Fail(name + " has more than " + std::to_string(kMaxPositions) + " positions");
        }
    }

    // {N[ref][ref]...}: the references repeated N times.
    void ReadRepeatGroup(Cursor& c, std::vector<ElementRef>& out, const DefName& name, int depth)
    {
        const auto open = c.i++;
        const auto where = [&] { return " in repeat group at column " + std::to_string(open + 1) + " of " + name; };
        if (depth >= kMaxNesting)
            Fail("repeat groups nested too deep" + where());
        int count = 0;
        if (!ToInt(c.Digits(), count) || count == 0)
            Fail("bad repeat count" + where() + " (expected {N[...]} with N a positive number)");
        // The body is read onto the end of out, then copied count - 1 times:
        // real guidelines have hundreds of groups, and a vector for each body
        // was most of the reallocations of a load.
        const std::size_t start = out.size();
        ReadElementRefs(c, out, name, depth + 1, start);
        if (!c.Eat('}'))
            Fail("unterminated repeat group" + where() + ": missing '}'");
        const std::size_t size = out.size() - start;
        if (size == 0)
            Fail("empty repeat group" + where());
        if (static_cast<std::int64_t>(size) * count + static_cast<std::int64_t>(start) > kMaxPositions)
            Fail(name + " has more than " + std::to_string(kMaxPositions) + " positions");
        out.reserve(start + size * static_cast<std::size_t>(count)
                    + std::min<std::size_t>(CountByte(c.s.substr(c.i), '['), kMaxPositions + 1));
        for (int n = 1; n < count; ++n)
            for (std::size_t k = 0; k < size; ++k)
                out.push_back(out[start + k]);
    }

    // [mark? id @ordinal? , requirement? , min? , max?]
    void ReadElementRef(Cursor& c, const DefName& name, ElementRef& ref)
    {
        // Nearly every reference is "[id]" or "[id,M]": take those directly.
        auto k = c.i + 1;
        while (k < c.s.size() && IsIdChar(c.s[k]))
            ++k;
        if (k > c.i + 1 && k < c.s.size()) {
            if (c.s[k] == ']') {
                ref.id.Assign(c.s.data() + c.i + 1, k - c.i - 1);
                c.i = k + 1;
                return;
            }
            if (k + 2 < c.s.size() && c.s[k] == ',' && c.s[k + 1] == 'M' && c.s[k + 2] == ']') {
                ref.id.Assign(c.s.data() + c.i + 1, k - c.i - 1);
                ref.requirement = Requirement::Mandatory;
                c.i = k + 3;
                return;
            }
        }
        const auto open = c.i++;
        const auto close = FindAny(c.s, c.i, "[]{}+");
        if (close == std::string_view::npos || c.s[close] != ']')
            Fail("unbalanced '[' in element reference '" + Excerpt(c.s.substr(open, close - open)) + "' at column "
                 + std::to_string(open + 1) + " of " + name);
        const auto inner = c.s.substr(c.i, close - c.i);
        c.i = close + 1;
        const auto where = [&] { return " in element reference '[" + std::string(inner) + "]' of " + name; };

        std::array<std::string_view, 4> fields;
        const auto commas = SplitFields(inner, fields);
        Cursor f{fields[0]};
        if (!f.Done() && MarkUsage(f.Peek(), ref.usage))
            ++f.i;
        const auto idStart = f.i;
        while (!f.Done() && IsIdChar(f.Peek()))
            ++f.i;
        if (f.i == idStart)
            Fail("missing element id" + where());
        ref.id.Assign(f.s.data() + idStart, f.i - idStart);
        if (f.Eat('@')) {
            if (!ToInt(f.Digits(), ref.ordinal) || ref.ordinal == 0)
                Fail("bad ordinal after '@'" + where());
        }
        if (!f.Done())
            Fail("unexpected " + Shown(f.Peek()) + where());
        if (commas > 3)
            Fail("too many fields" + where() + " (expected id, requirement, minimum and maximum length)");
        if (!ToRequirement(fields[1], ref.requirement))
            Fail("bad requirement '" + std::string(fields[1]) + "'" + where() + " (expected M, O or X)");
        const auto minText = fields[2];
        const auto maxText = fields[3];
        if (!minText.empty() && !ToInt(minText, ref.minLength))
            Fail("bad minimum length '" + std::string(minText) + "'" + where());
        if (!maxText.empty() && (!ToInt(maxText, ref.maxLength) || ref.maxLength == 0))
            Fail("bad maximum length '" + std::string(maxText) + "'" + where());
        if (ref.maxLength != 0 && ref.minLength > ref.maxLength)
            Fail("minimum length above maximum" + where());
    }

    // "P0203C0405L101112": a kind letter, then two digits per position.
    void ReadNotes(Cursor& c, SegmentDef& def, const DefName& name)
    {
        if (c.Done() || c.Peek() == ',')
            Fail("empty syntax notes after '+' of " + name);
        std::size_t kinds = 0;
        for (auto k = c.i; k < c.s.size() && c.s[k] != ','; ++k)
            kinds += IsLetter(c.s[k]);
        def.notes.reserve(std::min<std::size_t>(kinds, 64));
        while (!c.Done() && c.Peek() != ',') {
            const auto start = c.i;
            SyntaxNote& note = def.notes.emplace_back();
            note.kind = c.s[c.i++];
            if (note.kind != 'P' && note.kind != 'R' && note.kind != 'C' && note.kind != 'E' && note.kind != 'L')
                Fail("unknown syntax note kind " + Shown(note.kind) + " at column " + std::to_string(start + 1) + " of "
                     + name + " (expected P, R, C, E or L)");
            const auto digits = c.Digits();
            const auto text = [&] { return std::string(c.s.substr(start, c.i - start)); };
            if (digits.size() < 4 || digits.size() % 2 != 0)
                Fail("bad syntax note '" + text() + "' of " + name + " (expected two-digit positions, at least two)");
            note.positions.reserve(digits.size() / 2);
            for (std::size_t k = 0; k < digits.size(); k += 2) {
                const int position = (digits[k] - '0') * 10 + (digits[k + 1] - '0');
                if (position == 0 || position > static_cast<int>(def.elements.size()))
                    Fail("syntax note '" + text() + "' of " + name + " names position " + std::to_string(position)
                         + ", but it has " + std::to_string(def.elements.size()) + " elements");
                note.positions.push_back(position);
            }
        }
    }

    // ".....#.*1": per position a usage override, "*N" picking mask N of the
    // composite at the position just before it.
    void ReadMask(Cursor& c, SegmentDef& def, const DefName& name)
    {
        Mask mask;
        while (!c.Done() && c.Peek() != ',') {
            const char ch = c.s[c.i++];
            if (ch == '*') {
                int n = 0;
                if (mask.usage.empty() || !ToInt(c.Digits(), n) || n == 0)
                    Fail("bad composite mask selector '*' at column " + std::to_string(c.i) + " of " + name
                         + " (expected a mask character, then *N)");
                mask.compositeMask.back() = n;
                continue;
            }
            Usage usage{};
            if (!MaskUsage(ch, usage))
                Fail("unknown mask character " + Shown(ch) + " at column " + std::to_string(c.i) + " of " + name
                     + " (expected . # ! $ - or &)");
            mask.usage.push_back(usage);
            mask.compositeMask.push_back(0);
        }
        if (mask.usage.size() > def.elements.size())
            Fail("mask " + std::to_string(def.masks.size() + 1) + " of " + name + " covers "
                 + std::to_string(mask.usage.size()) + " positions, but it has " + std::to_string(def.elements.size())
                 + " elements");
        def.masks.push_back(std::move(mask));
    }

    // ---- .ELMS ----------------------------------------------------------

    // "id=type,min,max"
    void ReadElement(std::string_view id, Cursor& c)
    {
        const auto body = c.s.substr(c.i);
        auto [it, inserted] = g_.elements.try_emplace(id);
        if (!inserted)
            Fail("element " + std::string(id) + " is defined twice (first at line "
                 + std::to_string(LineOf(elementLines_, &it->second)) + ")");
        ElementDef& def = it->second;
        elementLines_.emplace_back(&def, line_);
        def.id = id;
        const auto where = [&] { return " of element " + def.id + " '" + Excerpt(body) + "' (expected type,min,max)"; };
        std::array<std::string_view, 3> fields;
        if (SplitFields(body, fields) != 2)
            Fail("wrong number of fields" + where());
        const auto type = fields[0];
        if (type.empty() || !std::all_of(type.begin(), type.end(), [](char ch) { return IsIdChar(ch); }))
            Fail("bad type" + where());
        def.type = type;
        if (!ToInt(fields[1], def.minLength))
            Fail("bad minimum length" + where());
        // A maximum of 0 states no limit; real files give it for binary data.
        if (!ToInt(fields[2], def.maxLength))
            Fail("bad maximum length" + where());
        if (def.maxLength != 0 && def.minLength > def.maxLength)
            Fail("minimum length above maximum" + where());
    }

    // ---- .CODES ---------------------------------------------------------

    // "id=code,A:B,...%[codes{codes}]+810/35///3[codes]+810/60///5-1"
    void ReadCodes(std::string_view id, Cursor& c)
    {
        auto [it, inserted] = g_.codes.try_emplace(id);
        if (!inserted)
            Fail("code list of element " + std::string(id) + " is defined twice (first at line "
                 + std::to_string(LineOf(codeLines_, &it->second)) + ")");
        CodeList& list = it->second;
        codeLines_.emplace_back(&list, line_);
        list.elementId = id;

        const auto body = c.s.substr(c.i);
        const std::size_t n = body.size();
        // Lists are long (this is most of a real file) and their codes short,
        // so that a byte loop would mispredict a branch at nearly every code.
        // The ',', ':' and '%' of each eight bytes are found at once; each
        // code is copied with one eight-byte store and ordered by one integer
        // compare. Eight-byte loads may read up to 16 bytes past the list:
        // they read the guideline's text itself where it goes on that far
        // (every line but the last few), else a copy padded with ','; either
        // way the last code ends at the list's end, the stops past it unseen.
        if (codeChars_.size() < n + 16)
            codeChars_.resize(n + 16);
        const char* text = body.data();
        if (static_cast<std::size_t>(text_.data() + text_.size() - (body.data() + n)) < 16) {
            if (codeText_.size() < n + 16)
                codeText_.resize(n + 16);
            std::memcpy(codeText_.data(), body.data(), n);
            std::memset(codeText_.data() + n, ',', 16);
            text = codeText_.data();
        }
        // At most one code a byte and its separator; written through local
        // pointers, since stores through char pointers would make the
        // compiler reload a member vector's pointers at every code.
        if (codeEnds_.size() < n / 2 + 2)
            codeEnds_.resize(n / 2 + 2);
        std::uint32_t* const ends = codeEnds_.data();
        std::uint32_t* endsOut = ends;
        bool unsorted = false;
        bool longCodes = false;
        char* const base = codeChars_.data();
        char* out = base;
        std::uint64_t previousKey = 0;
        std::size_t previousSize = 0;
        std::string_view previous;
        std::size_t restrictions = std::string_view::npos; // where the text after '%' starts
        std::size_t from = 0;
        std::size_t colon = std::string_view::npos; // in a range "A:B", where its first ':' stands
        // Word by word, each word's stops taken one after another from its
        // mask, so that finding where a code ends waits on no load.
        for (std::size_t word = 0;; word += 8) {
            const std::uint64_t w = LoadWord(text + word);
            std::uint64_t colons = BytesEqual(w, ':');
            std::uint64_t percents = BytesEqual(w, '%');
            std::uint64_t m = BytesEqual(w, ',') | colons | percents;
            if (word + 8 > n) {
                // The list ends in this word: a plain stop at its end, none past it.
                const std::size_t end = 8 * (n - word);
                const std::uint64_t before = end == 0 ? 0 : ~std::uint64_t{0} >> (64 - end);
                colons &= before;
                percents &= before;
                m = (m & before) | (std::uint64_t{0x80} << end);
            }
            bool done = false;
            while (m != 0) {
                const std::uint64_t first = m & (~m + 1);
                m ^= first;
                const std::size_t at = word + static_cast<std::size_t>(std::countr_zero(first)) / 8;
                if (first & colons) {
                    // A range runs to the next ',' or '%'.
                    if (colon == std::string_view::npos)
                        colon = at;
                    continue;
                }
                const std::size_t size = at - from;
                if (colon != std::string_view::npos) {
                    if (list.ranges.empty()) // at most one range a colon; more after '%' are no ranges
                        list.ranges.reserve(CountByte(body.substr(from), ':'));
                    AddRange(list, body.substr(from, size), colon - from);
                    colon = std::string_view::npos;
                } else if (size != 0) { // "A,,B" and a trailing comma occur in exported files
                    const char* const code = text + from;
                    const std::uint64_t key = size <= 8 ? CodeKey(code, size) : 0;
                    bool less = true;
                    bool same = false;
                    if (endsOut == ends) {
                    } else if (size <= 8 && previousSize <= 8) {
                        less = previousKey < key || (previousKey == key && previousSize < size);
                        same = previousKey == key && previousSize == size;
                    } else {
                        const std::string_view view(code, size);
                        less = CodeLess(previous, view);
                        same = previous == view;
                    }
                    if (!same) {
                        unsorted |= !less;
                        longCodes |= size > 7;
                        if (size <= 8)
                            std::memcpy(out, code, 8);
                        else
                            std::memcpy(out, code, size);
                        out += size;
                        *endsOut++ = static_cast<std::uint32_t>(out - base);
                        previousKey = key;
                        previousSize = size;
                        previous = std::string_view(code, size);
                    }
                }
                if (at >= n) {
                    done = true;
                    break;
                }
                if (first & percents) {
                    restrictions = at + 1;
                    done = true;
                    break;
                }
                from = at + 1;
            }
            if (done)
                break;
        }
        const auto count = static_cast<std::size_t>(endsOut - ends);
        if (!unsorted) {
            list.codes = codePool_.Make(std::string_view(base, static_cast<std::size_t>(out - base)), ends,
                                        static_cast<std::size_t>(endsOut - ends));
        } else if (!longCodes) {
            // Out of order: lists come in sorted runs ("1,...,9,10,...,99,100"),
            // or alternate ("1,01,2,02,..."). A code of up to seven characters
            // sorts as one number, its CodeKey with the length in the lowest
            // byte (which the key leaves 0), and the number holds the
            // characters to write back.
            codeKeys_.resize(count);
            std::uint32_t begin = 0;
            for (std::size_t k = 0; k < count; ++k) {
                const std::uint32_t size = ends[k] - begin;
                codeKeys_[k] = CodeKey(base + begin, size) | size;
                begin = ends[k];
            }
            SortKeys();
            out = base;
            endsOut = ends;
            for (std::size_t k = 0; k < count; ++k) {
                const std::uint64_t code = codeKeys_[k];
                if (k > 0 && code == codeKeys_[k - 1])
                    continue;
                StoreWord(out, ByteSwap(code & ~std::uint64_t{0xFF}));
                out += code & 0xFF;
                *endsOut++ = static_cast<std::uint32_t>(out - base);
            }
            list.codes = codePool_.Make(std::string_view(base, static_cast<std::size_t>(out - base)), ends,
                                        static_cast<std::size_t>(endsOut - ends));
        } else {
            codeViews_.clear();
            codeViews_.reserve(count);
            std::uint32_t begin = 0;
            for (std::size_t k = 0; k < count; ++k) {
                codeViews_.emplace_back(base + begin, ends[k] - begin);
                begin = ends[k];
            }
            std::sort(codeViews_.begin(), codeViews_.end(), CodeLess);
            codeViews_.erase(std::unique(codeViews_.begin(), codeViews_.end()), codeViews_.end());
            std::string chars;
            chars.reserve(static_cast<std::size_t>(out - base));
            std::vector<std::uint32_t> sortedEnds;
            sortedEnds.reserve(codeViews_.size());
            for (const std::string_view code : codeViews_) {
                chars += code;
                sortedEnds.push_back(static_cast<std::uint32_t>(chars.size()));
            }
            list.codes = codePool_.Make(chars, sortedEnds.data(), sortedEnds.size());
        }
        if (restrictions != std::string_view::npos)
            ReadRestrictions(list, body.substr(restrictions));
    }

    // Sorts codeKeys_. A list out of order is most often a few sorted runs
    // ("1,...,9" then "10,...,99"): those are merged, in passes through
    // codeMerge_; a list of many runs is sorted.
    void SortKeys()
    {
        constexpr std::size_t kMaxRuns = 8;
        std::uint64_t* keys = codeKeys_.data();
        const std::size_t count = codeKeys_.size();
        std::array<std::size_t, kMaxRuns + 1> starts{};
        std::size_t runs = 1;
        for (std::size_t k = 1; k < count; ++k) {
            if (keys[k] >= keys[k - 1])
                continue;
            if (runs == kMaxRuns) {
                std::sort(codeKeys_.begin(), codeKeys_.end());
                return;
            }
            starts[runs++] = k;
        }
        starts[runs] = count;
        codeMerge_.resize(count);
        std::uint64_t* other = codeMerge_.data();
        while (runs > 1) {
            std::size_t merged = 0;
            for (std::size_t r = 0; r < runs; r += 2) {
                const std::size_t first = starts[r];
                const std::size_t middle = starts[std::min(r + 1, runs)];
                const std::size_t last = starts[std::min(r + 2, runs)];
                std::merge(keys + first, keys + middle, keys + middle, keys + last, other + first);
                starts[merged++] = first;
            }
            starts[merged] = count;
            runs = merged;
            std::swap(keys, other);
        }
        if (keys != codeKeys_.data())
            std::copy(keys, keys + count, codeKeys_.data());
    }

    // A range must have an odometer reading (see CodeRange); one that has
    // none would be counted in some order the file never meant.
    void AddRange(CodeList& list, std::string_view item, std::size_t colon)
    {
        const auto first = item.substr(0, colon);
        const auto last = item.substr(colon + 1);
        const auto range
            = [&] { return "code range '" + std::string(item) + "' in the code list of element " + list.elementId; };
        if (first.empty() || last.empty() || std::find(last.begin(), last.end(), ':') != last.end())
            Fail("bad " + range() + " (expected first:last, first not after last)");
        if (first.size() != last.size())
            Fail(range() + " has ends of different lengths; split it into ranges whose ends have one length");
        for (std::size_t i = 0; i < first.size(); ++i) {
            if (CodeRange::Wheel(first[i]) != CodeRange::Wheel(last[i]))
                Fail(range() + " has " + WheelName(first[i]) + " at position " + std::to_string(i + 1)
                     + " in one end and " + WheelName(last[i])
                     + " in the other; split it into ranges whose ends agree at each position: both digits, both "
                       "letters or the same other character");
        }
        if (CodeLess(last, first))
            Fail("bad " + range() + " (expected first:last, first not after last)");
        CodeRange& added = list.ranges.emplace_back();
        added.first = first;
        added.last = last;
    }

    static std::string WheelName(char c)
    {
        switch (CodeRange::Wheel(c)) {
        case '0':
            return "a digit";
        case 'A':
            return "a letter";
        default:
            return Shown(c);
        }
    }

    // Pairs of "[codes]" and one or more places "+set/seq///pos[-sub]". A place
    // right after another shares its codes; an empty "[]" narrows nothing, so
    // its places are left out. A trailing "[codes]" without a place (seen in
    // exported files) has nothing to narrow and is dropped.
    void ReadRestrictions(CodeList& list, std::string_view text)
    {
        const auto where = [&] { return " in the partner codes of element " + list.elementId; };
        std::vector<std::string> codes;
        bool haveCodes = false;
        std::size_t i = 0;
        while (i < text.size()) {
            if (text[i] == '[') {
                const auto close = FindAny(text, i + 1, "[]+%");
                if (close == std::string_view::npos || text[close] != ']')
                    Fail("unbalanced '[' '" + Excerpt(text.substr(i, close - i)) + "'" + where());
                codes.clear();
                ReadCodeBlock(text.substr(i + 1, close - i - 1), codes, where);
                haveCodes = true;
                i = close + 1;
            } else if (text[i] == '+') {
                const auto end = std::min(FindAny(text, i + 1, "[+"), text.size());
                const auto place = text.substr(i + 1, end - i - 1);
                if (!haveCodes)
                    Fail("place '" + std::string(place) + "' without its codes '[...]'" + where());
                CodeList::Restriction restriction = ReadPlace(place, where);
                if (!codes.empty()) {
                    restriction.codes = codes;
                    list.restrictions.push_back(std::move(restriction));
                }
                i = end;
            } else {
                Fail("unexpected " + Shown(text[i]) + where() + " (expected '[codes]' or '+place')");
            }
        }
    }

    // "EA,CA{X,Y}": codes inside braces count as listed too.
    template <typename Where>
    void ReadCodeBlock(std::string_view block, std::vector<std::string>& codes, const Where& where)
    {
        int depth = 0;
        std::size_t start = 0;
        for (std::size_t k = 0; k <= block.size(); ++k) {
            const char ch = k < block.size() ? block[k] : ',';
            if (ch != ',' && ch != '{' && ch != '}')
                continue;
            if (k > start)
                codes.emplace_back(block.substr(start, k - start));
            start = k + 1;
            if (ch == '{' && ++depth > 1)
                Fail("nested '{' in '[" + std::string(block) + "]'" + where());
            if (ch == '}' && --depth < 0)
                Fail("'}' without '{' in '[" + std::string(block) + "]'" + where());
        }
        if (depth != 0)
            Fail("unbalanced '{' in '[" + std::string(block) + "]'" + where());
    }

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

    void CheckReferences()
    {
        if (g_.sets.empty())
            Fail(sawSets_ ? ".SETS defines no transaction set"
                          : "no .SETS section: this is not a SEF guideline, or it is cut short");
        const IdIndex index(g_.elements, g_.composites);
        for (auto& [def, line] : compositeLines_)
            CheckElementRefs(index, *def, line, "composite ", true);
        for (auto& [def, line] : segmentLines_)
            CheckElementRefs(index, *def, line, "segment ", false);
        for (auto& [def, line] : compositeLines_)
            CheckMasks(*def, line, "composite ");
        for (auto& [def, line] : segmentLines_)
            CheckMasks(*def, line, "segment ");
        for (const auto& [set, line] : setLines_)
            for (const auto& table : set->tables)
                CheckSetNodes(*set, table, line);
        for (const auto& [list, line] : codeLines_) {
            if (!(index.Find(list->elementId) & IdIndex::kElement))
                Fail(line, "code list of element " + list->elementId + ", which .ELMS does not define");
            for (const auto& r : list->restrictions)
                CheckPlace(*list, r, line);
        }
    }

    void CheckElementRefs(const IdIndex& index, SegmentDef& def, int line, const std::string& what, bool composite)
    {
        for (ElementRef& ref : def.elements) {
            const unsigned kinds = index.Find(ref.id);
            const bool isComposite = IsLetter(ref.id.front()) && (kinds & IdIndex::kComposite);
            if (isComposite && composite)
                Fail(line, "composite " + def.id + " contains composite " + ref.id
                               + "; a composite holds simple elements only");
            if (isComposite) {
                ref.isComposite = true;
            } else if (!(kinds & IdIndex::kElement)) {
                Fail(line, what + def.id + " uses element " + ref.id + ", which "
                               + (composite || IsDigit(ref.id.front()) ? ".ELMS does not define"
                                                                       : "neither .ELMS nor .COMS defines"));
            }
        }
    }

    void CheckMasks(const SegmentDef& def, int line, const std::string& what)
    {
        for (std::size_t m = 0; m < def.masks.size(); ++m) {
            const Mask& mask = def.masks[m];
            for (std::size_t p = 0; p < mask.compositeMask.size(); ++p) {
                const int n = mask.compositeMask[p];
                if (n == 0)
                    continue;
                const ElementRef& ref = def.elements[p];
                const auto at = "mask " + std::to_string(m + 1) + " of " + what + def.id + " picks composite mask "
                                + std::to_string(n) + " at position " + std::to_string(p + 1);
                if (!ref.isComposite)
                    Fail(line, at + ", which holds element " + ref.id + ", not a composite");
                const CompositeDef* composite = g_.FindComposite(ref.id);
                if (static_cast<std::size_t>(n) > composite->masks.size())
                    Fail(line, at + ", but composite " + ref.id + " has " + std::to_string(composite->masks.size())
                                   + " masks");
            }
        }
    }

    void CheckSetNodes(const SetDef& set, const std::vector<SetNode>& nodes, int line)
    {
        for (const SetNode& node : nodes) {
            if (node.kind == SetNode::Kind::Loop) {
                CheckSetNodes(set, node.children, line);
                continue;
            }
            const SegmentDef* segment = g_.FindSegment(node.id);
            if (!segment)
                Fail(line, "set " + set.id + " uses segment " + node.id + ", which .SEGS does not define");
            if (static_cast<std::size_t>(node.mask) > segment->masks.size())
                Fail(line, "set " + set.id + " picks mask " + std::to_string(node.mask) + " of segment " + node.id
                               + ", which has " + std::to_string(segment->masks.size()) + " masks");
        }
    }

    void CheckPlace(const CodeList& list, const CodeList::Restriction& r, int line)
    {
        const auto at = "partner codes of element " + list.elementId + " at " + r.setId + "/"
                        + std::to_string(r.segmentSequence) + "///" + std::to_string(r.position);
        const SetDef* set = g_.FindSet(r.setId);
        if (!set)
            Fail(line, at + " name set " + r.setId + ", which .SETS does not define");
        int count = 0;
        for (const auto& [s, n] : setSequences_)
            if (s == set)
                count = n;
        if (r.segmentSequence > count)
            Fail(line, at + " name segment " + std::to_string(r.segmentSequence) + " of set " + r.setId + ", which has "
                           + std::to_string(count) + " segments");
    }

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

} // namespace

std::shared_ptr<const Guideline> ParseGuideline(std::string_view text, const std::string& source)
{
    auto guideline = std::make_shared<Guideline>();
    guideline->source = source;
    Reader(text, source, *guideline).Run();
    return guideline;
}

std::shared_ptr<const Guideline> ReadGuideline(const std::string& path)
{
    return ParseGuideline(ReadWholeFile(path, "the guideline", kGuidelineSizeLimit), path);
}

} // namespace edi
