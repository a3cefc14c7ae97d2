// The SEF reader's definitions: transaction sets, segments, composites and elements.
#include "detail/SefReader.h"

namespace edi::detail::sef {

// Splits a set's text into tables at '^' and leaves the rest to ReadSetItem, which appends to the
// last table. The position counter starts afresh with a new table, while the sequence number runs
// on through the whole set: in "[ST][BIG]^[IT1]" the sequences are 1, 2 and 3, but IT1 takes its
// position from a fresh counter.
void Reader::ReadSet(std::string_view id, Cursor& c)
{
    // try_emplace leaves an existing entry untouched, so on a duplicate it->second is still the
    // first definition and its address finds the line to report.
    auto [it, inserted] = g_.sets.try_emplace(id);
    if (!inserted)
        Fail("set " + std::string(id) + " is defined twice (first at line "
             + std::to_string(LineOf(setLines_, &it->second)) + ")");
    SetDef& set = it->second;
    set.id = id;
    // The address of the map's value is kept, here and in setSequences_, and the cross checks use
    // it after the reading. Entries of g_.sets must therefore stay in place until those checks are
    // done.
    setLines_.emplace_back(&set, line_);
    TableCounter counter;
    int sequence = 0;
    while (!c.Done()) {
        if (c.Eat('^')) {
            set.tables.emplace_back();
            counter = {};
            continue;
        }
        // Items before the first '^' need a table of their own. A set that opens with '^' already
        // has one by now, so no empty table is put in front.
        if (set.tables.empty())
            set.tables.emplace_back();
        ReadSetItem(c, set, set.tables.back(), counter, sequence, 0);
    }
    // Increments and separators alone make no set: "+10^" leaves sequence at 0 and fails here.
    if (sequence == 0)
        Fail("set " + set.id + " has no segments");
    // By now sequence equals the number of segments in the set, those inside loops included.
    // CheckPlace takes it as the upper bound for a segment number.
    setSequences_.emplace_back(&set, sequence);
}

// Reads one item at the cursor, for ReadSet at depth 0 and for ReadLoop one level deeper. counter
// and sequence come by reference, so segments in a loop advance the same numbering and those after
// the loop continue from there.
void Reader::ReadSetItem(Cursor& c, const SetDef& set, std::vector<SetNode>& out, TableCounter& counter, int& sequence,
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
        // An increment moves no position by itself and stays in force until the next one is read.
        // From position 20, "+5[N1][N2]-10[N3]" gives 25, 30 and 20.
        counter.increment = ch == '+' ? n : -n;
        return;
    }
    case '[':
        out.push_back(ReadSegmentRef(c, set, counter, sequence));
        return;
    case '{':
        out.push_back(ReadLoop(c, set, counter, sequence, depth));
        return;
    // ReadLoop eats the '}' that ends its loop before it asks for another item, so one that
    // arrives here closes nothing.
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
SetNode Reader::ReadSegmentRef(Cursor& c, const SetDef& set, TableCounter& counter, int& sequence)
{
    const auto open = c.i++;
    // The first bracket, brace or '^' after the '[' has to be the closing ']'. Stopping at any
    // other keeps the items that follow from being swallowed by a reference left open. When none
    // is found, close is npos and substr ends the excerpt with the text.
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
    // The mark is optional: a character that MarkUsage does not accept stays under the cursor and
    // is tried as the start of the id.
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
        // The two modifiers may come in either order, and a repeated one replaces the earlier
        // value: "N1*2@3" gives mask 2 and ordinal 3. Zero is refused in the text; CheckSetNodes
        // lets a mask of 0 pass as no mask picked.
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

    // The increment is added before the position is stored, so a segment stands one increment away
    // from its predecessor. A negative increment can go too low: 10 with -10 gives 0, which is
    // refused.
    counter.position += counter.increment;
    if (counter.position < 1)
        Fail("position of " + node.id + " falls below 1" + where());
    node.position = counter.position;
    node.sequence = ++sequence;
    return node;
}

// {ID:repeat ...} or {:repeat ...}; the loop takes its first segment's
// requirement, usage and position, and its id when it has none.
SetNode Reader::ReadLoop(Cursor& c, const SetDef& set, TableCounter& counter, int& sequence, int depth)
{
    const auto open = c.i++;
    // ReadLoop and ReadSetItem call each other, so this limit bounds the stack used here and also
    // the recursion of CheckSetNodes over the finished tree. A loop directly in a table has depth
    // 0.
    if (depth >= kMaxNesting)
        Fail("loops nested deeper than " + std::to_string(kMaxNesting) + " at column " + std::to_string(open + 1)
             + " of set " + set.id);
    const auto idStart = c.i;
    while (!c.Done() && IsIdChar(c.Peek()))
        ++c.i;
    const auto id = c.s.substr(idStart, c.i - idStart);
    if (!c.Eat(':'))
        Fail("expected ':' after '{" + std::string(id) + "' at column " + std::to_string(open + 1) + " of set " + set.id
             + " (loops are written {ID:repeat ...})");
    const auto repeatStart = c.i;
    // These two calls serve to move the cursor; ReadRepeat then gets the text they passed over.
    // For "{N1:>1[N1]}" that text is ">1", and header is "{N1:>1", which names the loop in
    // messages without its body.
    c.Eat('>');
    c.Digits();
    const auto header = c.s.substr(open, c.i - open);
    const auto loopAt
        = [&] { return "'" + std::string(header) + "' at column " + std::to_string(open + 1) + " of set " + set.id; };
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
        // Tested before ReadSetItem is called, so that the message can name the loop that was left
        // open.
        if (c.Peek() == '^')
            Fail("table separator '^' inside loop" + where() + " (missing '}')");
        ReadSetItem(c, set, loop.children, counter, sequence, depth + 1);
    }
    // The first child lends the loop its fields, so a nested loop cannot stand there. A body of
    // increments, as in "{N1:1+5}", adds no child and fails here too.
    if (loop.children.empty() || loop.children.front().kind != SetNode::Kind::Segment)
        Fail("loop must begin with a segment" + where());
    const SetNode& first = loop.children.front();
    // "{:3[N1,M][N3]}" becomes a mandatory loop N1 at the position of its N1 segment.
    loop.id = id.empty() ? first.id : std::string(id);
    loop.requirement = first.requirement;
    loop.usage = first.usage;
    loop.position = first.position;
    return loop;
}

// "ID=[ref][ref]{N[ref]...}+P0203C0405,mask,mask"
void Reader::ReadSegment(std::string_view id, Cursor& c, bool composite)
{
    // Segments and composites share one syntax and one definition type. The flag has to pick the
    // map and the line list together, since LineOf looks up the address of an entry of that map.
    auto& map = composite ? g_.composites : g_.segments;
    auto& lines = composite ? compositeLines_ : segmentLines_;
    const char* const what = composite ? "composite " : "segment ";
    auto [it, inserted] = map.try_emplace(id);
    if (!inserted)
        Fail(what + std::string(id) + " is defined twice (first at line " + std::to_string(LineOf(lines, &it->second))
             + ")");
    SegmentDef& def = it->second;
    def.id = id;
    lines.emplace_back(&def, line_);
    const DefName name{what, def.id};

    // The '[' count estimates the references; repeat groups can add more. The cap keeps a long
    // faulty text from reserving more than the limit can use, and the one extra is for the
    // reference that ReadElementRefs appends before it sees the limit passed.
    const auto refs = CountByte(c.s.substr(c.i), '[');
    def.elements.reserve(std::min<std::size_t>(refs, kMaxPositions + 1));
    ReadElementRefs(c, def.elements, name, 0);
    // ReadElementRefs stops at '}' without eating it and leaves it to the group that was opened.
    // At this level no group is open.
    if (!c.Done() && c.Peek() == '}')
        Fail("'}' without a matching '{' at " + c.Column() + " of " + name);
    if (def.elements.empty())
        Fail(name + " defines no elements");
    // Notes and masks are both checked against the number of elements, so the references must be
    // read and expanded before them.
    if (c.Eat('+'))
        ReadNotes(c, def, name);
    // A mask is known by its place in the list, from 1, and an empty one still takes a number: in
    // "[1][2],,.#" the mask ".#" is number 2.
    while (c.Eat(','))
        ReadMask(c, def, name);
    if (!c.Done())
        Fail("unexpected " + Shown(c.Peek()) + " at " + c.Column() + " of " + name);
}

// Element references up to '+', ',', '}' or the end; repeat groups expanded.
// References from `from` on count toward the limit; those before it
// belong to the enclosing group's caller.
void Reader::ReadElementRefs(Cursor& c, std::vector<ElementRef>& out, const DefName& name, int depth, std::size_t from)
{
    while (!c.Done()) {
        const char ch = c.Peek();
        if (ch == '+' || ch == ',' || ch == '}')
            return;
        if (ch == '[') {
            // The new entry is filled in place. ReadElementRef must not get at out, because growth
            // of the vector would leave its reference dangling.
            ReadElementRef(c, name, out.emplace_back());
        } else if (ch == '{') {
            ReadRepeatGroup(c, out, name, depth);
        } else if (ch == ']') {
            Fail("']' without a matching '[' at " + c.Column() + " of " + name);
        } else {
            Fail("unexpected " + Shown(ch) + " at " + c.Column() + " of " + name);
        }
        // Tested after the append, so out can be one entry over the limit for a moment. Inside a
        // group this counts the body alone; ReadRepeatGroup adds what stands before it.
        if (out.size() - from > static_cast<std::size_t>(kMaxPositions))
            Fail(name + " has more than " + std::to_string(kMaxPositions) + " positions");
    }
}

// {N[ref][ref]...}: the references repeated N times.
void Reader::ReadRepeatGroup(Cursor& c, std::vector<ElementRef>& out, const DefName& name, int depth)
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
    // Worked out in 64 bits, since a large count times the body size could overflow an int. It has
    // to come before the reserve, so that a count such as 2000000000 is refused and not allocated.
    if (static_cast<std::int64_t>(size) * count + static_cast<std::int64_t>(start) > kMaxPositions)
        Fail(name + " has more than " + std::to_string(kMaxPositions) + " positions");
    // Makes room for the copies and for the references still ahead in the text, so the loop below
    // causes no reallocation.
    out.reserve(start + size * static_cast<std::size_t>(count)
                + std::min<std::size_t>(CountByte(c.s.substr(c.i), '['), kMaxPositions + 1));
    // The copies are taken from the first body at start. In "{2[A]{3[B]}}" the inner group leaves
    // A B B B, so the outer body has size 4 and is copied once more, which gives 8 references.
    for (int n = 1; n < count; ++n)
        for (std::size_t k = 0; k < size; ++k)
            out.push_back(out[start + k]);
}

// [mark? id @ordinal? , requirement? , min? , max?]
void Reader::ReadElementRef(Cursor& c, const DefName& name, ElementRef& ref)
{
    // Nearly every reference is "[id]" or "[id,M]": take those directly.
    auto k = c.i + 1;
    while (k < c.s.size() && IsIdChar(c.s[k]))
        ++k;
    // The cursor moves when a short form matches in full; otherwise the general path below begins
    // again at the '['. What the text does not state keeps its default in ref. With the '[' at 0,
    // "[373,M]" stops k at 4 and leaves the cursor at 7.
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
    // '+' is among the stops because it opens the syntax notes: a last reference without its ']'
    // is cut off there.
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
    // There is no "*N" here as in a segment reference; the mask of a composite is picked in the
    // segment's own masks, read by ReadMask.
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
    // A written maximum of 0 is refused, so that 0 in maxLength can stand for none given in the
    // comparison below.
    if (!maxText.empty() && (!ToInt(maxText, ref.maxLength) || ref.maxLength == 0))
        Fail("bad maximum length '" + std::string(maxText) + "'" + where());
    // "[373,O,8]" states no maximum and passes, while "[373,O,8,6]" fails.
    if (ref.maxLength != 0 && ref.minLength > ref.maxLength)
        Fail("minimum length above maximum" + where());
}

// "P0203C0405L101112": a kind letter, then two digits per position.
void Reader::ReadNotes(Cursor& c, SegmentDef& def, const DefName& name)
{
    if (c.Done() || c.Peek() == ',')
        Fail("empty syntax notes after '+' of " + name);
    std::size_t kinds = 0;
    for (auto k = c.i; k < c.s.size() && c.s[k] != ','; ++k)
        kinds += IsLetter(c.s[k]);
    // A note starts with a letter, so the letter count is a fair capacity. The 64 caps the
    // reservation, not the number of notes.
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
        // "P0203" gives positions 2 and 3, while "P02" is too short and "P020" is odd. The even
        // length also keeps digits[k + 1] in range below.
        if (digits.size() < 4 || digits.size() % 2 != 0)
            Fail("bad syntax note '" + text() + "' of " + name + " (expected two-digit positions, at least two)");
        note.positions.reserve(digits.size() / 2);
        for (std::size_t k = 0; k < digits.size(); k += 2) {
            const int position = (digits[k] - '0') * 10 + (digits[k + 1] - '0');
            // Positions count from 1 over the expanded elements, so "L101112" needs a definition
            // with at least 12 of them.
            if (position == 0 || position > static_cast<int>(def.elements.size()))
                Fail("syntax note '" + text() + "' of " + name + " names position " + std::to_string(position)
                     + ", but it has " + std::to_string(def.elements.size()) + " elements");
            note.positions.push_back(position);
        }
    }
}

// ".....#.*1": per position a usage override, "*N" picking mask N of the
// composite at the position just before it.
void Reader::ReadMask(Cursor& c, SegmentDef& def, const DefName& name)
{
    Mask mask;
    while (!c.Done() && c.Peek() != ',') {
        const char ch = c.s[c.i++];
        if (ch == '*') {
            int n = 0;
            // The selector belongs to the mask character before it. Without one, back() below
            // would be called on an empty vector. ".#*2." gives the composite masks 0, 2, 0.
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
        // Both vectors grow together, so an index means the same position in either, and 0 records
        // that no mask was picked. Whether a picked mask exists is settled later by CheckMasks.
        mask.usage.push_back(usage);
        mask.compositeMask.push_back(0);
    }
    // A mask may be shorter than the definition but not longer, because CheckMasks uses its
    // indexes on def.elements without a range test.
    if (mask.usage.size() > def.elements.size())
        Fail("mask " + std::to_string(def.masks.size() + 1) + " of " + name + " covers "
             + std::to_string(mask.usage.size()) + " positions, but it has " + std::to_string(def.elements.size())
             + " elements");
    def.masks.push_back(std::move(mask));
}

// "id=type,min,max"
void Reader::ReadElement(std::string_view id, Cursor& c)
{
    const auto body = c.s.substr(c.i);
    auto [it, inserted] = g_.elements.try_emplace(id);
    if (!inserted)
        Fail("element " + std::string(id) + " is defined twice (first at line "
             + std::to_string(LineOf(elementLines_, &it->second)) + ")");
    ElementDef& def = it->second;
    elementLines_.emplace_back(&def, line_);
    // The message helper below reads def.id, so the id must be stored before the first check can
    // fail.
    def.id = id;
    const auto where = [&] { return " of element " + def.id + " '" + Excerpt(body) + "' (expected type,min,max)"; };
    std::array<std::string_view, 3> fields;
    if (SplitFields(body, fields) != 2)
        Fail("wrong number of fields" + where());
    const auto type = fields[0];
    // Any non-empty run of id characters passes; the type is not compared with a list of known
    // ones.
    if (type.empty() || !std::all_of(type.begin(), type.end(), [](char ch) { return IsIdChar(ch); }))
        Fail("bad type" + where());
    def.type = type;
    if (!ToInt(fields[1], def.minLength))
        Fail("bad minimum length" + where());
    // A maximum of 0 states no limit; real files give it for binary data.
    if (!ToInt(fields[2], def.maxLength))
        Fail("bad maximum length" + where());
    // "B,1,0" passes because it has no limit, while "AN,5,3" fails.
    if (def.maxLength != 0 && def.minLength > def.maxLength)
        Fail("minimum length above maximum" + where());
}

} // namespace edi::detail::sef
