// The guideline's rules, compiled for checking: per segment, at each
// position, the element's type, length limits, codes and requirement after
// a partner's masks and code restrictions. Compiled on first use of each
// place and kept; once compiled a place's rules do not change, so checks
// on several threads may share one RuleBook. What a check remembers while
// it runs (the last values judged at a place, its code lookups) lives in
// that check's RuleMemos, by the numbers the book gives its places.
#pragma once

#include "FindingKind.h"
#include "Guideline.h"
#include "PackedId.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace edi {

enum class ValueType { AN, ID, N, R, DT, TM, Unchecked };

// Code lookups already answered at one place, by value. The values are
// copied, as the text they came from may be gone by the next lookup (a
// stream's window), and the memo stops growing at kMax values, so a file of
// ever new codes cannot grow it without end.
class CodeMemo {
public:
    static constexpr std::size_t kMax = 1024;
    CodeMemo() = default;
    // A memo moves when its check makes room for more: the last answer
    // points into the map, so it is let go rather than trusted to move along.
    CodeMemo(CodeMemo&& other) noexcept
        : known_(std::move(other.known_))
    {
        std::copy(std::begin(other.recent_), std::end(other.recent_), recent_);
        std::copy(std::begin(other.recentKnown_), std::end(other.recentKnown_), recentKnown_);
        next_ = other.next_;
        other.last_ = nullptr;
    }
    CodeMemo& operator=(CodeMemo&&) = delete;
    CodeMemo(const CodeMemo&) = delete;
    CodeMemo& operator=(const CodeMemo&) = delete;

    // The answer remembered for code; nullptr when there is none.
    const bool* Find(std::string_view code) const
    {
        const auto it = known_.find(code);
        return it == known_.end() ? nullptr : &it->second;
    }
    void Remember(std::string_view code, bool known)
    {
        if (known_.size() < kMax)
            known_.emplace(code, known);
    }
    // The answer for code, looked up by contains when it is not remembered.
    template <typename Contains> bool Known(std::string_view code, Contains contains)
    {
        // Most places hold one code over and over.
        if (last_ && Same(last_->first, code))
            return last_->second;
        // Or a few in turn (a qualifier of the ship-to, bill-to and remit-to
        // parties): short codes packed into integers, compared without a hash.
        const std::uint64_t key = PackId(code);
        if (key != 0)
            for (std::size_t k = 0; k < kRecent; ++k)
                if (recent_[k] == key)
                    return recentKnown_[k];
        bool known;
        if (const auto it = known_.find(code); it != known_.end()) {
            last_ = &*it;
            known = it->second;
        } else {
            known = contains(code);
            if (known_.size() < kMax)
                last_ = &*known_.emplace(code, known).first;
        }
        if (key != 0) {
            recent_[next_] = key;
            recentKnown_[next_] = known;
            next_ = (next_ + 1) % kRecent;
        }
        return known;
    }

private:
    // Codes are a few bytes: a loop beats a call to memcmp.
    static bool Same(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }

    static constexpr std::size_t kRecent = 4;
    std::unordered_map<std::string, bool, IdHash, std::equal_to<>> known_;
    const std::pair<const std::string, bool>* last_ = nullptr; // stays valid: elements of a map do not move
    std::uint64_t recent_[kRecent] = {};                       // 0: empty, as no code packs to it
    bool recentKnown_[kRecent] = {};
    std::size_t next_ = 0;
};

// The last value judged at one place, with the composite separator it was
// judged under: most places hold the same value set after set (a
// qualifier, a unit, a sender), and its check need not run again.
class LastValue {
public:
    bool Matches(std::string_view value, char separator) const
    {
        if (!set_ || separator != separator_ || value.size() != value_.size())
            return false;
        // Eight bytes at a time, then the rest.
        std::size_t i = 0;
        for (; i + 8 <= value.size(); i += 8) {
            std::uint64_t a, b;
            std::memcpy(&a, value.data() + i, 8);
            std::memcpy(&b, value_.data() + i, 8);
            if (a != b)
                return false;
        }
        for (; i < value.size(); ++i)
            if (value[i] != value_[i])
                return false;
        return true;
    }
    void Remember(std::string_view value, char separator)
    {
        if (value.size() > kMax)
            return;
        value_.assign(value);
        separator_ = separator;
        set_ = true;
    }

private:
    static constexpr std::size_t kMax = 64;
    std::string value_;
    char separator_ = 0;
    bool set_ = false;
};

// One element at its place (a simple element, or a component of a composite).
struct ElementRule {
    // What the check of every value reads comes first, to share a cache line.
    bool mandatory = false;
    bool notUsed = false;
    bool known = false; // false: no dictionary entry, so only presence and characters are checked
    ValueType type = ValueType::AN;
    int minLength = 0;
    int maxLength = 0;
    std::uint32_t memo = 0; // the place's number: its ElementMemo in a check's RuleMemos
    std::string name;       // "IT102", "SLN05-01"
    int position = 0;
    int subPosition = 0;
    int decimals = 0;
    const CodeList* codes = nullptr;
    const std::vector<std::string>* narrowed = nullptr; // a partner's restriction at this place
    std::string allowed;                                // the narrowed codes as a message names them
};

// A syntax note's positions as bits (position p is bit p - 1), so that a
// note that holds is passed over without a loop over its positions. Usable
// only when every position is from 1 to 64 and none repeats.
struct NoteBits {
    std::uint64_t all = 0;
    std::uint64_t lead = 0; // the first position's bit
    char kind = 'P';
    bool usable = false;
};
// Per note, its bits.
std::vector<NoteBits> NoteBitsOf(const std::vector<SyntaxNote>& notes);

// The filled positions for which every note of a place held last, when
// every note is decided by its bits: a segment filled as the one before
// needs no look at its notes.
struct NotesMemo {
    std::uint64_t filled = 0;
    bool held = false;
};

struct PositionRule {
    bool composite = false;
    ElementRule element;                            // a simple element, or the composite as a whole
    std::vector<ElementRule> components;            // composite only
    const std::vector<SyntaxNote>* notes = nullptr; // composite only
    std::vector<NoteBits> noteBits;                 // per note
    std::uint32_t notesMemo = 0;                    // composite only: its NotesMemo in a check's RuleMemos
};

struct SegmentRules {
    std::string id;
    bool known = false;
    std::vector<PositionRule> positions;
    const std::vector<SyntaxNote>* notes = nullptr;
    std::vector<NoteBits> noteBits;     // per note
    std::vector<std::size_t> mandatory; // indexes into positions of the mandatory ones, in order
    std::uint32_t notesMemo = 0;        // its NotesMemo in a check's RuleMemos
    // One past the highest ElementMemo and NotesMemo number among these
    // rules: what a check makes room for before it checks a segment by them.
    std::uint32_t elementMemoEnd = 0;
    std::uint32_t notesMemoEnd = 0;
};

// What one check remembers at one element place.
struct ElementMemo {
    // The last value found fine here, and the last one found wrong with the
    // finding about it.
    LastValue lastFine;
    LastValue lastWrong;
    FindingKind lastWrongKind = FindingKind::MandatoryElementMissing;
    std::string lastWrongFinding;
    CodeMemo codes;
};

// The memos of one check, by the numbers of the places its RuleBook
// compiled; each check has its own, so that the rules stay as compiled.
class RuleMemos {
public:
    // Makes room for the memos of every place in rules: once per segment,
    // so the sizes are kept as numbers rather than worked out of the vectors.
    void Fit(const SegmentRules& rules)
    {
        if (rules.elementMemoEnd > elementCount_ || rules.notesMemoEnd > notesCount_) [[unlikely]]
            Grow(rules);
    }
    // The memo of a place of rules given to Fit.
    ElementMemo& Of(const ElementRule& rule) { return elements_[rule.memo]; }
    NotesMemo& NotesOf(const SegmentRules& rules) { return notes_[rules.notesMemo]; }
    NotesMemo& NotesOf(const PositionRule& composite) { return notes_[composite.notesMemo]; }

private:
    void Grow(const SegmentRules& rules)
    {
        elementCount_ = std::max(elementCount_, rules.elementMemoEnd);
        notesCount_ = std::max(notesCount_, rules.notesMemoEnd);
        elements_.resize(elementCount_);
        notes_.resize(notesCount_);
    }

    std::vector<ElementMemo> elements_;
    std::vector<NotesMemo> notes_;
    std::uint32_t elementCount_ = 0, notesCount_ = 0;
};

// A partner's code lists narrowed at (segment sequence, position, sub-position) of one set.
struct RestrictionKey {
    int sequence, position, subPosition;
    bool operator<(const RestrictionKey& o) const
    {
        return std::tie(sequence, position, subPosition) < std::tie(o.sequence, o.position, o.subPosition);
    }
};
using Restrictions = std::map<RestrictionKey, const std::vector<std::string>*>;

// A transaction set's tables, compiled.
struct SetRules {
    std::string id;
    std::vector<SetNode> top;                                     // the tables one after another
    std::unordered_set<std::string, IdHash, std::equal_to<>> ids; // every segment id the set has anywhere
    Restrictions restrictions;
};

// The rules of the segment id at a set's node (nullptr for an envelope
// segment), with the node's mask and the set's restrictions applied. Its
// places are numbered for a RuleMemos from 0.
SegmentRules CompileSegmentRules(const Guideline& g, std::string_view id, const SetNode* node,
                                 const Restrictions* restrictions);

// Every rule the checks of one guideline use, compiled on first use and
// kept. Safe to use from several threads at once: what it hands out never
// changes or moves.
class RuleBook {
public:
    explicit RuleBook(const Guideline& g);
    RuleBook(const RuleBook&) = delete;
    RuleBook& operator=(const RuleBook&) = delete;

    const Guideline& Model() const { return g_; }
    // The guideline's version without spaces ("004010"); empty when it has none.
    const std::string& Version() const { return version_; }
    const SegmentRules& Isa() const { return isa_; }
    const SegmentRules& Gs() const { return gs_; }
    const SegmentRules& Ge() const { return ge_; }
    const SegmentRules& Iea() const { return iea_; }
    const SegmentRules& Ta1() const { return ta1_; }
    // The set id's tables; nullptr when the guideline does not define the set.
    const SetRules* Set(std::string_view id) const;
    // The rules of the segment at node in set.
    const SegmentRules& AtNode(const SetNode& node, const SetRules& set) const;
    // The rules of the segment at path in set ("N1(2)\N4", "IT1\PID\PID"),
    // the same in every occurrence; nullptr when the set has no such place.
    // Throws EdiError when the path is malformed.
    const SegmentRules* AtPath(std::string_view path, const SetRules& set) const;

private:
    // Numbers rules' places after those compiled before.
    void Number(SegmentRules& rules) const;
    const SegmentRules& AtNodeLocked(const SetNode& node, const SetRules& set) const;

    const Guideline& g_;
    std::string version_;
    SegmentRules isa_, gs_, ge_, iea_, ta1_;
    // Compiled on first use: maps, whose entries stay where they are as more come.
    mutable std::mutex mutex_;
    mutable std::map<std::string, SetRules, std::less<>> sets_;
    mutable std::unordered_map<const SetNode*, SegmentRules> nodes_;
    mutable std::uint32_t elementMemos_ = 0, notesMemos_ = 0; // numbers given so far
};

} // namespace edi
