// The SEF reader's code lists: single codes, ranges and a partner's restrictions.
#include "detail/SefReader.h"

namespace edi::detail::sef {

// "id=code,A:B,...%[codes{codes}]+810/35///3[codes]+810/60///5-1"
void Reader::ReadCodes(std::string_view id, Cursor& c)
{
    auto [it, inserted] = g_.codes.try_emplace(id);
    if (!inserted)
        Fail("code list of element " + std::string(id) + " is defined twice (first at line "
             + std::to_string(LineOf(codeLines_, &it->second)) + ")");
    CodeList& list = it->second;
    codeLines_.emplace_back(&list, line_);
    list.elementId = id;

    const auto body = c.s.substr(c.i);
    const CodeScan scan = ScanCodes(list, body);
    const char* const base = codeChars_.data();
    if (!scan.unsorted)
        list.codes = codePool_.Make(std::string_view(base, scan.chars), codeEnds_.data(), scan.count);
    else if (!scan.longCodes)
        list.codes = SortShortCodes(scan.count);
    else
        list.codes = SortLongCodes(scan.count, scan.chars);
    if (scan.restrictions != std::string_view::npos)
        ReadRestrictions(list, body.substr(scan.restrictions));
}

namespace {

// The single codes of one list as they are found, copied one after another
// into the reader's scratch with their ends, each compared with the one
// before: by one integer compare when both are short. Written through
// local pointers, since stores through char pointers would make the
// compiler reload a member vector's pointers at every code.
struct CodeCopier {
    CodeCopier(char* into, std::uint32_t* endsInto)
        : base(into)
        , ends(endsInto)
    {
    }

    char* const base;
    std::uint32_t* const ends;
    char* out = base;
    std::uint32_t* endsOut = ends;
    std::uint64_t previousKey = 0;
    std::size_t previousSize = 0;
    std::string_view previous;
    bool unsorted = false;
    bool longCodes = false;

    // The code of size bytes at code, with eight bytes readable there; a
    // repeat of the code before is dropped.
    void Add(const char* code, std::size_t size)
    {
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
        if (same)
            return;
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
};

} // namespace

// Lists are long (this is most of a real file) and their codes short, so
// that a byte loop would mispredict a branch at nearly every code. The ',',
// ':' and '%' of each eight bytes are found at once; each code is copied
// with one eight-byte store and ordered by one integer compare. Eight-byte
// loads may read up to 16 bytes past the list: they read the guideline's
// text itself where it goes on that far (every line but the last few), else
// a copy padded with ','; either way the last code ends at the list's end,
// the stops past it unseen.
Reader::CodeScan Reader::ScanCodes(CodeList& list, std::string_view body)
{
    const std::size_t n = body.size();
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
    // At most one code a byte and its separator.
    if (codeEnds_.size() < n / 2 + 2)
        codeEnds_.resize(n / 2 + 2);
    CodeCopier copier(codeChars_.data(), codeEnds_.data());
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
                copier.Add(text + from, size);
            }
            if (at >= n || (first & percents)) {
                if (at < n)
                    restrictions = at + 1;
                return {static_cast<std::size_t>(copier.endsOut - copier.ends),
                        static_cast<std::size_t>(copier.out - copier.base), copier.unsorted, copier.longCodes,
                        restrictions};
            }
            from = at + 1;
        }
    }
}

// Out of order: lists come in sorted runs ("1,...,9,10,...,99,100"), or
// alternate ("1,01,2,02,..."). A code of up to seven characters sorts as one
// number, its CodeKey with the length in the lowest byte (which the key
// leaves 0), and the number holds the characters to write back.
CodeSet Reader::SortShortCodes(std::size_t count)
{
    char* const base = codeChars_.data();
    std::uint32_t* const ends = codeEnds_.data();
    codeKeys_.resize(count);
    std::uint32_t begin = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t size = ends[k] - begin;
        codeKeys_[k] = CodeKey(base + begin, size) | size;
        begin = ends[k];
    }
    SortKeys();
    char* out = base;
    std::uint32_t* endsOut = ends;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint64_t code = codeKeys_[k];
        if (k > 0 && code == codeKeys_[k - 1])
            continue;
        StoreWord(out, ByteSwap(code & ~std::uint64_t{0xFF}));
        out += code & 0xFF;
        *endsOut++ = static_cast<std::uint32_t>(out - base);
    }
    return codePool_.Make(std::string_view(base, static_cast<std::size_t>(out - base)), ends,
                          static_cast<std::size_t>(endsOut - ends));
}

// Out of order with a code of eight characters or more: sorted as views.
CodeSet Reader::SortLongCodes(std::size_t count, std::size_t chars)
{
    const char* const base = codeChars_.data();
    const std::uint32_t* const ends = codeEnds_.data();
    codeViews_.clear();
    codeViews_.reserve(count);
    std::uint32_t begin = 0;
    for (std::size_t k = 0; k < count; ++k) {
        codeViews_.emplace_back(base + begin, ends[k] - begin);
        begin = ends[k];
    }
    std::sort(codeViews_.begin(), codeViews_.end(), CodeLess);
    codeViews_.erase(std::unique(codeViews_.begin(), codeViews_.end()), codeViews_.end());
    std::string sorted;
    sorted.reserve(chars);
    std::vector<std::uint32_t> sortedEnds;
    sortedEnds.reserve(codeViews_.size());
    for (const std::string_view code : codeViews_) {
        sorted += code;
        sortedEnds.push_back(static_cast<std::uint32_t>(sorted.size()));
    }
    return codePool_.Make(sorted, sortedEnds.data(), sortedEnds.size());
}

// Sorts codeKeys_. A list out of order is most often a few sorted runs
// ("1,...,9" then "10,...,99"): those are merged, in passes through
// codeMerge_; a list of many runs is sorted.
void Reader::SortKeys()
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
void Reader::AddRange(CodeList& list, std::string_view item, std::size_t colon)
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
            Fail(range() + " has " + WheelName(first[i]) + " at position " + std::to_string(i + 1) + " in one end and "
                 + WheelName(last[i])
                 + " in the other; split it into ranges whose ends agree at each position: both digits, both "
                   "letters or the same other character");
    }
    if (CodeLess(last, first))
        Fail("bad " + range() + " (expected first:last, first not after last)");
    CodeRange& added = list.ranges.emplace_back();
    added.first = first;
    added.last = last;
}

std::string Reader::WheelName(char c)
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
void Reader::ReadRestrictions(CodeList& list, std::string_view text)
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

template <typename Where>
void Reader::ReadCodeBlock(std::string_view block, std::vector<std::string>& codes, const Where& where)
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

} // namespace edi::detail::sef
