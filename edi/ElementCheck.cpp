// The checks of one element's value and of a segment's syntax notes, shared by the file check and the field checks.
#include "ElementCheck.h"

#include "Text.h"
#include "detail/Bytes.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstring>
#include <type_traits>
#include <unordered_map>

namespace edi {

namespace {

bool InCharacterSet(unsigned char c)
{
    return InX12CharacterSet(c);
}

// Reads n digits from at on as a number. The caller must already have made sure that the range
// lies inside v and holds ASCII digits only, since nothing is checked here. DigitsAt("20240229",
// 4, 2) goes 0, then 0 * 10 + 2, and gives 2.
int DigitsAt(std::string_view v, std::size_t at, std::size_t n)
{
    int x = 0;
    for (std::size_t i = at; i < at + n; ++i)
        x = x * 10 + (v[i] - '0');
    return x;
}

bool ValidDate(std::string_view v)
{
    if (v.size() != 6 && v.size() != 8)
        return false;
    if (!std::all_of(v.begin(), v.end(), IsAsciiDigit))
        return false;
    // The number of century digits before the two-digit year: 0 for six digits, 2 for eight. It
    // shifts month and day to the right offsets in both forms, so "20240229" has its month at 4
    // and its day at 6.
    const std::size_t y = v.size() - 6;
    int year = DigitsAt(v, 0, v.size() == 8 ? 4 : 2);
    if (v.size() == 6)
        year += year < 50 ? 2000 : 1900; // only for the leap-year rule
    const auto month = static_cast<unsigned>(DigitsAt(v, y + 2, 2));
    const auto day = static_cast<unsigned>(DigitsAt(v, y + 4, 2));
    // Building a year_month_day checks nothing; ok() does, including the length of the month. So
    // 20240229 passes and 20230229 does not, and neither does month 0 or day 31 in a 30-day month.
    return std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)).ok();
}

// Takes HHMM, HHMMSS and HHMMSS with one or two decimal digits of a second, hence no length of 5.
// The decimals need no range check, since any digit is fine there. The size test and the digit
// test must come before DigitsAt, which trusts its input.
bool ValidTime(std::string_view v)
{
    if (v.size() != 4 && v.size() != 6 && v.size() != 7 && v.size() != 8)
        return false;
    if (!std::all_of(v.begin(), v.end(), IsAsciiDigit))
        return false;
    if (DigitsAt(v, 0, 2) > 23 || DigitsAt(v, 2, 2) > 59)
        return false;
    return v.size() < 6 || DigitsAt(v, 4, 2) <= 59;
}

// Joins with ", " and puts last before the final name only: three names A, B, C with " and " give
// "A, B and C". One name stands alone, and an empty list gives an empty string.
std::string JoinNames(const std::vector<std::string>& names, const char* last)
{
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i)
            s += i + 1 == names.size() ? last : ", ";
        s += names[i];
    }
    return s;
}

// Adds an "s" for every number but 1, so 0 gives "0 characters". It suits only words that form
// their plural that way.
std::string Plural(int n, const char* word)
{
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Whether a note whose positions are all among the first 64 holds, given
// the filled positions as bits; decides without a loop what the slow path
// below decides.
bool Holds(const NoteBits& bits, std::uint64_t filledBits)
{
    // filledBits covers the whole segment or composite, so the positions the note does not name
    // are masked off first; the comparisons with bits.all and bits.lead below would fail
    // otherwise.
    const std::uint64_t filled = filledBits & bits.all;
    const bool lead = (filled & bits.lead) != 0;
    switch (bits.kind) {
    case 'P': // none or all
        return filled == 0 || filled == bits.all;
    case 'R': // at least one
        return filled != 0;
    case 'E': // at most one
        // Subtracting 1 and masking clears the lowest set bit, so anything left means a second
        // filled position: 0110 & 0101 leaves 0100. With nothing filled the result is 0 as well,
        // and the note holds.
        return (filled & (filled - 1)) == 0;
    case 'C': // the first, then all
        return !lead || filled == bits.all;
    case 'L': // the first, then one more
        return !lead || filled != bits.lead;
    default:
        return true;
    }
}

// Where a note whose positions are filled as present(pos) tells is broken:
// the position a finding (and a field's mark) points at; 0 when it holds.
template <typename Present> int BrokenAt(const SyntaxNote& note, Present present)
{
    // One pass over the positions, in the order the note lists them, collects all that the five
    // kinds need. 0 stands for "none found" in the three position variables.
    int filled = 0;
    int firstFilled = 0;
    int secondFilled = 0;
    int firstEmpty = 0;
    for (int pos : note.positions) {
        if (present(pos)) {
            ++filled;
            if (!firstFilled)
                firstFilled = pos;
            else if (!secondFilled)
                secondFilled = pos;
        } else if (!firstEmpty) {
            firstEmpty = pos;
        }
    }
    const int count = static_cast<int>(note.positions.size());
    // front() needs at least one position, which is why CheckNotes skips notes without any before
    // it calls this. As the positions are walked in order, the first one is filled exactly when
    // the first filled one found equals it.
    const bool lead = firstFilled == note.positions.front();
    int at = 0;
    switch (note.kind) {
    case 'P':
        // The empty one is what needs filling, so that is where the finding (and a field's mark) goes.
        at = filled > 0 && filled < count ? firstEmpty : 0;
        break;
    case 'R':
        at = filled == 0 ? note.positions.front() : 0;
        break;
    case 'E':
        // Points at the second filled position, the first one that is too many: for E020304 with
        // 03 and 04 filled that is 4.
        at = filled > 1 ? secondFilled : 0;
        break;
    case 'C':
        // C and L notes point at the lead element, whose being filled sets the condition off, and
        // not at the empty ones that would satisfy it.
        at = lead && filled < count ? note.positions.front() : 0;
        break;
    case 'L':
        at = lead && filled < 2 ? note.positions.front() : 0;
        break;
    default:
        break;
    }
    return at;
}

// The message of a broken note of kind over the elements names, its rule
// code such as "P0203".
std::string NoteMessage(char kind, const std::vector<std::string>& names, const std::string& code)
{
    const std::string rule = " (syntax rule " + code + ").";
    // The names without the lead, used by the C and L wordings. begin() + 1 needs at least one
    // name, and CheckNotes guarantees it by skipping notes without positions.
    const std::vector<std::string> rest(names.begin() + 1, names.end());
    std::string message;
    switch (kind) {
    case 'P':
        message = JoinNames(names, " and ") + " go together: fill all of them or none" + rule;
        break;
    case 'R':
        message = "At least one of " + JoinNames(names, " and ") + " must be filled" + rule;
        break;
    case 'E':
        message = "Only one of " + JoinNames(names, " and ") + " may be filled" + rule;
        break;
    case 'C':
        message = "When " + names.front() + " is filled, " + JoinNames(rest, " and ") + " must be filled too" + rule;
        break;
    // Only L arrives here: BrokenAt gives 0 for a kind it does not know, so no message is asked
    // for such a note. NoteKind relies on the same for its default. A new kind has to be added in
    // Holds, BrokenAt, NoteMessage and NoteKind together.
    default:
        message = "When " + names.front() + " is filled, at least one of " + JoinNames(rest, " and ")
                  + " must be filled too" + rule;
        break;
    }
    return message;
}

// The kind of finding about a broken note of kind.
FindingKind NoteKind(char kind)
{
    switch (kind) {
    case 'P':
        return FindingKind::SyntaxPaired;
    case 'R':
        return FindingKind::SyntaxRequired;
    case 'E':
        return FindingKind::SyntaxExclusion;
    case 'C':
        return FindingKind::SyntaxConditional;
    default:
        return FindingKind::SyntaxListConditional;
    }
}

// The syntax notes over positions 1..rules.size(); present(pos) tells
// whether a position is filled. Names and messages are made only for a note
// that is broken.
template <typename Present, typename Rules>
void CheckNotes(const X12Segment& segment, const std::vector<SyntaxNote>& notes, const std::vector<NoteBits>& bits,
                NotesMemo& memo, std::uint64_t filledBits, Present present, const Rules& rules, const Where& where,
                FindingReport& report)
{
    // Whether the notes hold depends only on which positions are filled, so the same bits as last
    // time need no second look. The memo is written only when all notes were decided by bits
    // alone, so a position past 64, which filledBits cannot show, does not make it wrong. Broken
    // notes are not remembered, because each segment needs its own finding.
    if (memo.held && memo.filled == filledBits)
        return;
    // When bits and notes differ in number, some note has no bits to decide it by, and all go to
    // the slower loop below. No notes at all counts as decided.
    bool decided = bits.size() == notes.size(); // by bits alone, and every note held
    for (std::size_t n = 0; n < notes.size() && decided; ++n)
        decided = bits[n].usable && Holds(bits[n], filledBits);
    if (decided) {
        memo = {filledBits, true};
        return;
    }
    // Gives the place of pos and puts its name into name. A position the rules do not define still
    // gets a name, such as "position 7", so that the message of a note that mentions it can be
    // made.
    auto placeAt = [&](int pos, std::string& name) -> ElementPlace {
        if (pos >= 1 && static_cast<std::size_t>(pos) <= rules.size()) {
            const auto& rule = rules[static_cast<std::size_t>(pos) - 1];
            // Serves both a segment's PositionRule and a composite's ElementRule. The choice must
            // be made at compile time, since the member element exists in one of the two types
            // only. A segment position is its own number with sub-position 0, while a component
            // brings both numbers from its rule.
            if constexpr (std::is_same_v<typename Rules::value_type, PositionRule>) {
                name = rule.element.name;
                return {name, pos, 0};
            } else {
                name = rule.name;
                return {name, rule.position, rule.subPosition};
            }
        }
        name = "position " + std::to_string(pos);
        return {name, pos, 0};
    };
    for (std::size_t n = 0; n < notes.size(); ++n) {
        // Only notes that the bits show to be broken, or cannot decide, go on to BrokenAt, which
        // asks present and so also sees positions past 64.
        if (n < bits.size() && bits[n].usable && Holds(bits[n], filledBits))
            continue;
        const SyntaxNote& note = notes[n];
        if (note.positions.empty())
            continue;
        const int at = BrokenAt(note, present); // the position to point at when the note is broken
        if (at == 0)
            continue;
        std::vector<std::string> names;
        std::vector<ElementPosition> positions;
        std::string code(1, note.kind);
        for (int pos : note.positions) {
            std::string name;
            const ElementPlace place = placeAt(pos, name);
            positions.push_back({place.position, place.subPosition});
            names.push_back(std::move(name));
            // Pads each position to two digits, so kind P with positions 2 and 3 becomes "P0203",
            // and C with 4 and 10 becomes "C0410".
            if (pos < 10)
                code += '0';
            code += std::to_string(pos);
        }
        std::string message = NoteMessage(note.kind, names, code);
        std::string name;
        const ElementPlace place = placeAt(at, name);
        // The finding carries all positions of the note besides the one it points at.
        report.AtRule(segment, place, std::move(positions), where, NoteKind(note.kind), std::move(message));
    }
}

ElementPlace PlaceOf(const ElementRule& rule)
{
    return {rule.name, rule.position, rule.subPosition};
}

} // namespace

// X12's basic and extended character sets together are the printable ASCII
// characters; anything else (control characters, bytes of UTF-8 letters) is
// refused by translators.
bool InX12CharacterSet(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E;
}

// Counts digits only, so neither the minus nor the point uses up any of the length. ".5" and "5."
// both pass with one digit; "", "-" and "." have none and are no numbers, and "1.2.3" fails at its
// second point.
std::optional<int> NumberDigits(std::string_view v, bool decimalPoint)
{
    std::size_t i = 0;
    if (i < v.size() && v[i] == '-')
        ++i;
    int digits = 0;
    bool point = false;
    for (; i < v.size(); ++i) {
        if (IsAsciiDigit(v[i]))
            ++digits;
        else if (v[i] == '.' && decimalPoint && !point)
            point = true;
        else
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    return digits;
}

// An empty value is judged by mandatory alone and a filled one by notUsed alone, so an empty value
// at an unused place is fine. Judge makes the same two decisions without words, and the two must
// stay in step because Say takes its text from here.
std::optional<std::string> CheckPresence(std::string_view v, const ElementRule& r)
{
    if (v.empty()) {
        if (r.mandatory)
            return Concat({r.name, " is mandatory but empty; fill it in."});
        return std::nullopt;
    }
    if (r.notUsed)
        return Concat({r.name, " is marked not used in this guideline; leave it empty."});
    return std::nullopt;
}

namespace {

// The kind of CheckPresence's finding about v.
FindingKind PresenceKind(std::string_view v)
{
    // Meaningful only when CheckPresence has found something; then emptiness alone tells its two
    // findings apart.
    return v.empty() ? FindingKind::MandatoryElementMissing : FindingKind::ElementNotUsed;
}

// What is wrong with a value at its place, decided apart from the words, so
// that the common case (nothing) runs no code that builds a message.
enum class Problem : std::uint8_t {
    None,
    Presence, // empty where mandatory, or filled where not used
    Character,
    CompositeSeparator,
    NotWhole,
    NotDecimal,
    NotDate,
    NotTime,
    // Covers both too short and too long where minimum and maximum are equal, so that the message
    // can name one exact length; KindOf tells the two apart again.
    NotExactLength,
    TooShort,
    TooLong,
    NotAllowedHere,
    NotInList,
};

// The length a value counts with: digits for numbers, bytes otherwise.
int CountedLength(std::string_view v, const ElementRule& r)
{
    // Counts afresh for the wording, the way Judge counted: "-12.5" of type R has length 3, not 5.
    // The fallback 0 does not show in a length finding, because Judge refuses a value that is no
    // number before it looks at lengths.
    if (r.type == ValueType::N || r.type == ValueType::R)
        return NumberDigits(v, r.type == ValueType::R).value_or(0);
    return static_cast<int>(v.size());
}

// A byte outside the character set, or else the composite separator (when
// not 0), in v; eight bytes at a time.
Problem JudgeBytes(std::string_view v, char compositeSeparator)
{
    const std::uint64_t sep = detail::RepeatByte(static_cast<unsigned char>(compositeSeparator));
    std::uint64_t outside = 0;
    std::uint64_t separator = 0;
    std::size_t i = 0;
    // Takes whole words while eight bytes remain, so it does not read past the end of v; a value
    // of 19 bytes takes two words here and leaves three bytes to the loop below. The results are
    // gathered and tested once at the end, with no early exit.
    for (; i + 8 <= v.size(); i += 8) {
        const std::uint64_t x = detail::LoadWord(v.data() + i);
        // This range has to agree with InX12CharacterSet, which judges the leftover bytes;
        // otherwise the verdict on a byte would depend on where in the value it stands.
        outside |= detail::BytesOutside(x, 0x20, 0x7F);
        separator |= detail::BytesEqual(x, sep);
    }
    bool out = outside != 0;
    bool sepSeen = separator != 0;
    for (; i < v.size(); ++i) {
        out |= !InCharacterSet(static_cast<unsigned char>(v[i]));
        sepSeen |= v[i] == compositeSeparator;
    }
    // A byte outside the character set wins over a separator, even one that stands earlier in the
    // value.
    if (out)
        return Problem::Character;
    if (compositeSeparator != 0 && sepSeen)
        return Problem::CompositeSeparator;
    return Problem::None;
}

// memo, when given, remembers code lookups at the rule's place for the file
// check; a lone value gets none.
Problem Judge(std::string_view v, const ElementRule& r, char compositeSeparator, CodeMemo* memo)
{
    // The order of the tests decides which single problem is reported: presence, then characters,
    // then type, length and code. An empty value ends here, so everything below may rely on at
    // least one byte.
    if (v.empty())
        return r.mandatory ? Problem::Presence : Problem::None;
    if (r.notUsed)
        return Problem::Presence;
    if (const Problem bytes = JudgeBytes(v, compositeSeparator); bytes != Problem::None)
        return bytes;
    // Presence and characters are judged even for an element without a known definition; type,
    // length and codes need one.
    if (!r.known)
        return Problem::None;
    int length = static_cast<int>(v.size());
    switch (r.type) {
    case ValueType::N: {
        const auto digits = NumberDigits(v, false);
        if (!digits)
            return Problem::NotWhole;
        // From here on the length tests see digits instead of bytes, so a minus does not make a
        // number too long.
        length = *digits;
        break;
    }
    case ValueType::R: {
        const auto digits = NumberDigits(v, true);
        if (!digits)
            return Problem::NotDecimal;
        length = *digits;
        break;
    }
    case ValueType::DT:
        // The length is tested together with the form, so a wrong length is reported as a wrong
        // date and not as too short or too long. Where the rule says 6 to 6, the real date
        // 20240229 is NotDate, and the message then names the form YYMMDD. Times work alike.
        if (!ValidDate(v) || length < r.minLength || length > r.maxLength)
            return Problem::NotDate;
        break;
    case ValueType::TM:
        if (!ValidTime(v) || length < r.minLength || length > r.maxLength)
            return Problem::NotTime;
        break;
    default:
        break;
    }
    if (r.minLength > 0 && r.minLength == r.maxLength && length != r.minLength)
        return Problem::NotExactLength;
    if (length < r.minLength)
        return Problem::TooShort;
    // A maximum of 0 means no upper limit here.
    if (r.maxLength > 0 && length > r.maxLength)
        return Problem::TooLong;
    if (r.type != ValueType::ID)
        return Problem::None;
    // A narrowed list replaces the element's code list: a code that r.codes holds is still refused
    // when the narrowed list lacks it. For one rule the same branch is taken each time, so the
    // answers in its memo do not mix two lists.
    if (r.narrowed) {
        const auto allowed = [&r](std::string_view code) {
            return std::find(r.narrowed->begin(), r.narrowed->end(), code) != r.narrowed->end();
        };
        return (memo ? memo->Known(v, allowed) : allowed(v)) ? Problem::None : Problem::NotAllowedHere;
    }
    // An ID element without any code list is accepted as it is, its length having been checked
    // above.
    if (!r.codes)
        return Problem::None;
    const bool known
        = memo ? memo->Known(v, [&r](std::string_view code) { return r.codes->Contains(code); }) : r.codes->Contains(v);
    return known ? Problem::None : Problem::NotInList;
}

// The kind of finding about a problem Judge found in v.
FindingKind KindOf(Problem problem, std::string_view v, const ElementRule& r)
{
    // Each Problem has its case and there is no default, so a compiler that warns about unhandled
    // enumerators points here when one is added.
    switch (problem) {
    case Problem::None:
    case Problem::Presence:
        break;
    case Problem::Character:
        return FindingKind::CharacterNotAllowed;
    case Problem::CompositeSeparator:
        return FindingKind::CompositeSeparatorInValue;
    case Problem::NotWhole:
        return FindingKind::NotWholeNumber;
    case Problem::NotDecimal:
        return FindingKind::NotDecimalNumber;
    case Problem::NotDate:
        return FindingKind::InvalidDate;
    case Problem::NotTime:
        return FindingKind::InvalidTime;
    case Problem::NotExactLength:
        // Judge does not say on which side the length missed: with exactly 3 required, 2
        // characters become ElementTooShort and 5 become ElementTooLong.
        return CountedLength(v, r) < r.minLength ? FindingKind::ElementTooShort : FindingKind::ElementTooLong;
    case Problem::TooShort:
        return FindingKind::ElementTooShort;
    case Problem::TooLong:
        return FindingKind::ElementTooLong;
    case Problem::NotAllowedHere:
        return FindingKind::CodeNotAllowedHere;
    case Problem::NotInList:
        return FindingKind::CodeNotInList;
    }
    return PresenceKind(v);
}

// The finding about a problem Judge found.
[[gnu::cold, gnu::noinline]] std::string Say(Problem problem, std::string_view v, const ElementRule& r,
                                             char compositeSeparator)
{
    switch (problem) {
    case Problem::None:
    case Problem::Presence:
        break;
    case Problem::Character:
        // Names only the first byte outside the set, even if the value holds several.
        for (char c : v) {
            const auto u = static_cast<unsigned char>(c);
            if (!InCharacterSet(u))
                return r.name + " contains " + DescribeByte(u)
                       + ", which is outside the X12 character set; replace it.";
        }
        break;
    case Problem::CompositeSeparator:
        return r.name + " contains the composite separator \"" + std::string(1, compositeSeparator)
               + "\", which a value cannot hold; remove it.";
    case Problem::NotWhole: {
        // With r.decimals 2 the message reads "a whole number with 2 implied decimal places"; with
        // 0 the addition is left out.
        const std::string decimals
            = r.decimals ? " with " + Plural(r.decimals, "implied decimal place") : std::string();
        return r.name + " must be a whole number" + decimals + " (digits only), but it holds " + ShowValue(v) + ".";
    }
    case Problem::NotDecimal:
        return r.name + " must be a decimal number, but it holds " + ShowValue(v) + ".";
    case Problem::NotDate: {
        // Names the form that the allowed lengths leave open: 6 to 6 is YYMMDD, a minimum of 8 is
        // CCYYMMDD, and a range such as 6 to 8 names both.
        const char* form = r.minLength == 6 && r.maxLength == 6 ? "YYMMDD"
                           : r.minLength == 8                   ? "CCYYMMDD"
                                                                : "YYMMDD or CCYYMMDD";
        return r.name + " must be a date written " + form + ", but it holds " + ShowValue(v) + ".";
    }
    case Problem::NotTime:
        return r.name + " must be a time written HHMM (or HHMMSS), but it holds " + ShowValue(v) + ".";
    case Problem::NotExactLength:
        return r.name + " is " + Plural(CountedLength(v, r), "character") + " long; it must be exactly "
               + std::to_string(r.minLength) + ".";
    case Problem::TooShort:
        return r.name + " is " + Plural(CountedLength(v, r), "character") + " long; the guideline requires at least "
               + std::to_string(r.minLength) + ".";
    case Problem::TooLong:
        return r.name + " is " + std::to_string(CountedLength(v, r)) + " characters long; the guideline allows at most "
               + std::to_string(r.maxLength) + ".";
    case Problem::NotAllowedHere:
        return Concat({r.name, " holds the code ", ShowValue(v), ", which this guideline does not allow here; use ",
                       r.allowed, "."});
    // r.codes may be followed without a test, because Judge gives NotInList only after it has
    // looked the code up there.
    case Problem::NotInList:
        return Concat({r.name, " holds the code ", ShowValue(v),
                       ", which is not in the guideline's code list for element ", r.codes->elementId, "."});
    }
    // Dereferenced without a test, so Say must get the same v and r that Judge saw: in both cases
    // where Judge returns Presence, CheckPresence has a message.
    return *CheckPresence(v, r);
}

// A finding's kind and its words, made from the same Problem so that they cannot disagree.
struct Said {
    FindingKind kind;
    std::string message;
};

// Judges first and builds the message only when there is a problem, so a fine value costs no
// string.
std::optional<Said> CheckValueWith(std::string_view v, const ElementRule& r, char compositeSeparator, CodeMemo* memo)
{
    const Problem problem = Judge(v, r, compositeSeparator, memo);
    if (problem == Problem::None)
        return std::nullopt;
    return Said{KindOf(problem, v, r), Say(problem, v, r, compositeSeparator)};
}

} // namespace

// For a lone value: no memo is used, and the kind of finding is dropped because the caller gets
// only the words.
std::optional<std::string> CheckValue(std::string_view v, const ElementRule& r, char compositeSeparator)
{
    if (auto said = CheckValueWith(v, r, compositeSeparator, nullptr))
        return std::move(said->message);
    return std::nullopt;
}

namespace {

// A filled composite that may be used: its components and its notes.
void CheckComposite(const X12Segment& seg, const PositionRule& pr, std::string_view v, const Where& where,
                    FindingReport& report, RuleMemos& memos)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Runs one step past the last byte so that the end of v closes the last part as a separator
    // would. "A::B" with ":" gives "A", "" and "B"; the empty part must stay, since components are
    // told apart by position. The parts are views into v.
    for (std::size_t i = 0; i <= v.size(); ++i) {
        if (i == v.size() || v[i] == seg.delimiters.composite) {
            parts.push_back(v.substr(start, i - start));
            start = i + 1;
        }
    }
    // A composite without defined components has no number to compare with, so it gets no such
    // finding.
    if (!pr.components.empty() && parts.size() > pr.components.size())
        report.AtElement(seg, PlaceOf(pr.element), where, FindingKind::TooManyComponents,
                         pr.element.name + " has " + std::to_string(parts.size())
                             + " components; the guideline defines " + std::to_string(pr.components.size())
                             + ", so remove the extra ones.");
    // Bit k stands for component k + 1. Shifting a 64-bit value by 64 or more is undefined, hence
    // the stop at 64; notes that reach further are decided through the lambda below.
    std::uint64_t filledBits = 0;
    for (std::size_t k = 0; k < parts.size() && k < 64; ++k)
        if (!parts[k].empty())
            filledBits |= std::uint64_t{1} << k;
    // Goes by the rules and not by the parts: a component left off at the end is judged as empty
    // and is still reported when mandatory, while extra parts have no rule and only the count
    // finding above.
    for (std::size_t k = 0; k < pr.components.size(); ++k) {
        const ElementRule& component = pr.components[k];
        // No separator is passed, because the split above has already taken each one out of the
        // parts.
        if (auto said = CheckValueWith(k < parts.size() ? parts[k] : std::string_view{}, component, 0,
                                       &memos.Of(component).codes))
            report.AtElement(seg, PlaceOf(component), where, said->kind, std::move(said->message));
    }
    if (pr.notes)
        CheckNotes(
            seg, *pr.notes, pr.noteBits, memos.NotesOf(pr), filledBits,
            [&](int pos) {
                return pos >= 1 && static_cast<std::size_t>(pos) <= parts.size()
                       && !parts[static_cast<std::size_t>(pos) - 1].empty();
            },
            pr.components, where, report);
}

} // namespace

// Works in a fixed order: surplus elements, the values present, mandatory positions past the last
// element, then the syntax notes. Findings reach the report in that order, so moving a block
// changes the order in which they are reported.
void CheckElements(const X12File& file, const X12Segment& seg, const SegmentRules& rules, const Where& where,
                   FindingReport& report, RuleMemos& memos)
{
    // A segment without known rules has nothing to be checked against and gives no finding.
    if (!rules.known)
        return;
    memos.Fit(rules);
    const auto el = file.ElementsOf(seg);
    // One finding for all surplus elements, placed at the first of them. Their values are not
    // judged, since the loop below stops at the last defined position.
    if (el.size() > rules.positions.size())
        report.AtElementOf(seg, el[rules.positions.size()], where, FindingKind::TooManyElements,
                           "Segment " + rules.id + " has " + std::to_string(el.size())
                               + " elements; the guideline defines " + std::to_string(rules.positions.size())
                               + ", so remove the extra ones.");
    // ISA16 is the composite separator itself.
    const bool isa = seg.id.size() == 3 && seg.id[0] == 'I' && seg.id[1] == 'S' && seg.id[2] == 'A';
    const char composite = isa ? 0 : seg.delimiters.composite;
    const std::size_t present = std::min(el.size(), rules.positions.size());
    for (std::size_t p = 0; p < present; ++p) {
        const PositionRule& pr = rules.positions[p];
        const std::string_view v = el[p].value;
        if (v.empty()) {
            // An empty value is a finding only where it is mandatory.
            if (pr.element.mandatory)
                report.AtElement(seg, PlaceOf(pr.element), where, FindingKind::MandatoryElementMissing,
                                 *CheckPresence(v, pr.element));
            continue;
        }
        if (!pr.composite) {
            const ElementRule& r = pr.element;
            // Text and numbers are judged faster than a value is compared and
            // remembered: only codes, dates and times go through the memo
            // first. Both ways give the same finding, the wording of a wrong
            // value being remembered either way.
            if (!r.known || r.type == ValueType::AN || r.type == ValueType::N || r.type == ValueType::R
                || r.type == ValueType::Unchecked) {
                // No code memo is needed: for these types, or without a known definition, Judge
                // returns before it looks up a code.
                if (const Problem problem = Judge(v, r, composite, nullptr); problem != Problem::None) {
                    ElementMemo& memo = memos.Of(r);
                    // The wording is built again only when the value or the separator differs from
                    // the last wrong one at this rule. If the same wrong value comes in ten
                    // segments in a row, it is worded once and reported ten times.
                    if (!memo.lastWrong.Matches(v, composite)) {
                        memo.lastWrongKind = KindOf(problem, v, r);
                        memo.lastWrongFinding = Say(problem, v, r, composite);
                        memo.lastWrong.Remember(v, composite);
                    }
                    report.AtElement(seg, PlaceOf(r), where, memo.lastWrongKind, memo.lastWrongFinding);
                }
                continue;
            }
            ElementMemo& memo = memos.Of(r);
            // The verdict depends on the rule, the value and the separator alone. The memo belongs
            // to the rule and compares the other two, so a match may skip Judge altogether.
            if (memo.lastFine.Matches(v, composite))
                continue;
            if (memo.lastWrong.Matches(v, composite)) {
                report.AtElement(seg, PlaceOf(r), where, memo.lastWrongKind, memo.lastWrongFinding);
                continue;
            }
            if (const Problem problem = Judge(v, r, composite, &memo.codes); problem != Problem::None) {
                memo.lastWrongKind = KindOf(problem, v, r);
                memo.lastWrongFinding = Say(problem, v, r, composite);
                memo.lastWrong.Remember(v, composite);
                report.AtElement(seg, PlaceOf(r), where, memo.lastWrongKind, memo.lastWrongFinding);
            } else {
                memo.lastFine.Remember(v, composite);
            }
            continue;
        }
        // An unused composite gets one finding as a whole; its components and notes are not looked
        // at.
        if (pr.element.notUsed) {
            report.AtElement(seg, PlaceOf(pr.element), where, FindingKind::ElementNotUsed,
                             *CheckPresence(v, pr.element));
            continue;
        }
        CheckComposite(seg, pr, v, where, report, memos);
    }
    // Past the last element every position is empty.
    for (auto it = std::lower_bound(rules.mandatory.begin(), rules.mandatory.end(), present);
         it != rules.mandatory.end(); ++it) {
        // Entries of rules.mandatory are indexes from 0 and must be in ascending order for
        // lower_bound. With 4 elements present and entries 0, 1 and 5, only 5 is reported here; 0
        // and 1 were judged in the loop above, so none is reported twice.
        const PositionRule& pr = rules.positions[*it];
        report.AtElement(seg, PlaceOf(pr.element), where, FindingKind::MandatoryElementMissing,
                         *CheckPresence({}, pr.element));
    }
    if (rules.notes) {
        std::uint64_t filledBits = 0; // positions 1 to 64 that are filled
        // Runs over all elements and not just the defined ones, so a surplus element counts as
        // filled for the notes, as it does in the lambda below.
        for (std::size_t p = 0; p < el.size() && p < 64; ++p)
            if (!el[p].value.empty())
                filledBits |= std::uint64_t{1} << p;
        CheckNotes(
            seg, *rules.notes, rules.noteBits, memos.NotesOf(rules), filledBits,
            [&](int pos) {
                return pos >= 1 && static_cast<std::size_t>(pos) <= el.size()
                       && !el[static_cast<std::size_t>(pos) - 1].value.empty();
            },
            rules.positions, where, report);
    }
}

} // namespace edi
