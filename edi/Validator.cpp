#include "Validator.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace edi {

namespace {

// ---------------------------------------------------------------------------
// Element rules, resolved once per validation from the guideline: the
// dictionary entry, the effective requirement and usage after the segment
// reference's mask, the length limits and the allowed codes.

enum class ValueType { AN, ID, N, R, DT, TM, Unchecked };

struct ElementRule {
    std::string name; // "IT102", "SLN05-01"
    int position = 0;
    int subPosition = 0;
    bool known = false; // false: no dictionary entry, so only presence and characters are checked
    ValueType type = ValueType::AN;
    int decimals = 0;
    int minLength = 0;
    int maxLength = 0;
    bool mandatory = false;
    bool notUsed = false;
    const CodeList* codes = nullptr;
    const std::vector<std::string>* narrowed = nullptr; // a partner's restriction at this place
    mutable std::unordered_map<std::string_view, bool> codeMemo; // views into the file's text
};

struct PositionRule {
    ElementRule element;                  // a simple element, or the composite as a whole
    bool composite = false;
    std::vector<ElementRule> components;  // composite only
    const std::vector<SyntaxNote>* notes = nullptr; // composite only
};

struct SegmentRules {
    std::string id;
    bool known = false;
    std::vector<PositionRule> positions;
    const std::vector<SyntaxNote>* notes = nullptr;
};

ValueType TypeOf(std::string_view type, int& decimals) {
    decimals = 0;
    if (type == "AN") return ValueType::AN;
    if (type == "ID") return ValueType::ID;
    if (type == "R") return ValueType::R;
    if (type == "DT") return ValueType::DT;
    if (type == "TM") return ValueType::TM;
    if (type.size() == 2 && type[0] == 'N' && type[1] >= '0' && type[1] <= '9') {
        decimals = type[1] - '0';
        return ValueType::N;
    }
    return ValueType::Unchecked;
}

Usage Effective(Usage base, const Mask* mask, std::size_t index) {
    if (mask && index < mask->usage.size() && mask->usage[index] != Usage::Unmarked) return mask->usage[index];
    return base;
}

std::string TwoDigits(int n) {
    std::string s = std::to_string(n);
    return s.size() < 2 ? "0" + s : s;
}

struct RestrictionKey {
    int sequence, position, subPosition;
    bool operator<(const RestrictionKey& o) const {
        return std::tie(sequence, position, subPosition) < std::tie(o.sequence, o.position, o.subPosition);
    }
};
using Restrictions = std::map<RestrictionKey, const std::vector<std::string>*>;

ElementRule MakeRule(const Guideline& g, std::string name, const ElementRef& ref, Usage usage, int position,
                     int subPosition, int sequence, const Restrictions* restrictions) {
    ElementRule r;
    r.name = std::move(name);
    r.position = position;
    r.subPosition = subPosition;
    r.mandatory = ref.requirement == Requirement::Mandatory || usage == Usage::MustUse;
    r.notUsed = usage == Usage::NotUsed;
    if (const ElementDef* def = g.FindElement(ref.id)) {
        r.known = true;
        r.type = TypeOf(def->type, r.decimals);
        r.minLength = ref.minLength > 0 ? ref.minLength : def->minLength;
        r.maxLength = ref.maxLength > 0 ? ref.maxLength : def->maxLength;
        if (r.type == ValueType::ID) r.codes = g.FindCodes(ref.id);
    }
    if (restrictions && sequence > 0) {
        auto it = restrictions->find({sequence, position, subPosition});
        if (it != restrictions->end() && !it->second->empty()) r.narrowed = it->second;
    }
    return r;
}

SegmentRules MakeSegmentRules(const Guideline& g, std::string_view id, const SetNode* node,
                              const Restrictions* restrictions) {
    SegmentRules rules;
    rules.id = std::string(id);
    const SegmentDef* def = g.FindSegment(id);
    if (!def) return rules;
    rules.known = true;
    rules.notes = &def->notes;
    const Mask* mask = nullptr;
    if (node && node->mask > 0 && static_cast<std::size_t>(node->mask) <= def->masks.size())
        mask = &def->masks[static_cast<std::size_t>(node->mask) - 1];
    const int sequence = node ? node->sequence : 0;
    for (std::size_t i = 0; i < def->elements.size(); ++i) {
        const ElementRef& ref = def->elements[i];
        const int position = static_cast<int>(i) + 1;
        const Usage usage = Effective(ref.usage, mask, i);
        PositionRule pr;
        std::string name = rules.id + TwoDigits(position);
        pr.element = MakeRule(g, name, ref, usage, position, 0, sequence, restrictions);
        if (ref.isComposite) {
            pr.composite = true;
            pr.element.known = false; // the composite is judged by its components
            if (const CompositeDef* cdef = g.FindComposite(ref.id)) {
                pr.notes = &cdef->notes;
                const Mask* cmask = nullptr;
                if (mask && i < mask->compositeMask.size()) {
                    const int n = mask->compositeMask[i];
                    if (n > 0 && static_cast<std::size_t>(n) <= cdef->masks.size())
                        cmask = &cdef->masks[static_cast<std::size_t>(n) - 1];
                }
                for (std::size_t k = 0; k < cdef->elements.size(); ++k) {
                    const ElementRef& cref = cdef->elements[k];
                    pr.components.push_back(MakeRule(g, name + "-" + TwoDigits(static_cast<int>(k) + 1), cref,
                                                     Effective(cref.usage, cmask, k), position,
                                                     static_cast<int>(k) + 1, sequence, restrictions));
                }
            }
        }
        rules.positions.push_back(std::move(pr));
    }
    return rules;
}

// The widths of the ISA elements, for a guideline without an ISA definition.
SegmentRules BuiltInIsaRules() {
    static constexpr std::array<int, 16> widths{2, 10, 2, 10, 2, 15, 2, 15, 6, 4, 1, 5, 9, 1, 1, 1};
    SegmentRules rules;
    rules.id = "ISA";
    rules.known = true;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        PositionRule pr;
        ElementRule& r = pr.element;
        r.name = "ISA" + TwoDigits(static_cast<int>(i) + 1);
        r.position = static_cast<int>(i) + 1;
        r.known = true;
        r.type = ValueType::AN;
        r.minLength = r.maxLength = widths[i];
        r.mandatory = true;
        rules.positions.push_back(std::move(pr));
    }
    return rules;
}

// ---------------------------------------------------------------------------
// Values.

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// X12's basic and extended character sets together are the printable ASCII
// characters; anything else (control characters, bytes of UTF-8 letters) is
// refused by translators.
bool InCharacterSet(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

std::string Describe(unsigned char c) {
    static const char hex[] = "0123456789ABCDEF";
    std::string code = std::string("0x") + hex[c >> 4] + hex[c & 0xF];
    if (c == '\t') return "a tab (" + code + ")";
    if (c == '\r') return "a carriage return (" + code + ")";
    if (c == '\n') return "a line feed (" + code + ")";
    if (c < 0x20 || c == 0x7F) return "the control character " + code;
    return "the byte " + code;
}

// Messages quote at most this much of what the file holds, so that a runaway
// segment (a megabyte without a terminator) gives a line, not a screenful.
constexpr std::size_t kExcerpt = 64;

// At most kExcerpt bytes of v as they are, then "..."; for paths, which the
// JSON output escapes.
std::string Excerpt(std::string_view v) {
    return v.size() <= kExcerpt ? std::string(v) : std::string(v.substr(0, kExcerpt)) + "...";
}

// v as a message shows it: each byte outside the X12 character set as '?'
// (a line feed would break the one line per finding), cut as Excerpt cuts.
std::string Shown(std::string_view v) {
    std::string s = Excerpt(v);
    for (char& c : s)
        if (!InCharacterSet(static_cast<unsigned char>(c))) c = '?';
    return s;
}

std::string Quoted(std::string_view v) { return "\"" + Shown(v) + "\""; }

// Digits of a number ("-12.5" -> 3), or nullopt when it is not one: an
// optional minus, digits, and for R at most one decimal point.
std::optional<int> NumberDigits(std::string_view v, bool decimalPoint) {
    std::size_t i = 0;
    if (i < v.size() && v[i] == '-') ++i;
    int digits = 0;
    bool point = false;
    for (; i < v.size(); ++i) {
        if (IsDigit(v[i])) ++digits;
        else if (v[i] == '.' && decimalPoint && !point) point = true;
        else return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    return digits;
}

bool ValidDate(std::string_view v) {
    if (v.size() != 6 && v.size() != 8) return false;
    for (char c : v)
        if (!IsDigit(c)) return false;
    auto num = [&](std::size_t at, std::size_t n) {
        int x = 0;
        for (std::size_t i = at; i < at + n; ++i) x = x * 10 + (v[i] - '0');
        return x;
    };
    const std::size_t y = v.size() - 6;
    int year = num(0, v.size() == 8 ? 4 : 2);
    if (v.size() == 6) year += year < 50 ? 2000 : 1900; // only for the leap-year rule
    const int month = num(y + 2, 2), day = num(y + 4, 2);
    static constexpr std::array<int, 12> days{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > days[static_cast<std::size_t>(month) - 1]) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return !(month == 2 && day == 29 && !leap);
}

bool ValidTime(std::string_view v) {
    if (v.size() != 4 && v.size() != 6 && v.size() != 7 && v.size() != 8) return false;
    for (char c : v)
        if (!IsDigit(c)) return false;
    const int hh = (v[0] - '0') * 10 + (v[1] - '0');
    const int mm = (v[2] - '0') * 10 + (v[3] - '0');
    if (hh > 23 || mm > 59) return false;
    return v.size() < 6 || (v[4] - '0') * 10 + (v[5] - '0') <= 59;
}

std::optional<double> ReadDecimal(std::string_view v) {
    if (!NumberDigits(v, true)) return std::nullopt;
    double d = 0;
    const char* first = v.data();
    const char* last = v.data() + v.size();
    auto [ptr, ec] = std::from_chars(first, last, d, std::chars_format::fixed);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return d;
}

std::string JoinCodes(const std::vector<std::string>& codes) {
    std::string s;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (i) s += i + 1 == codes.size() ? " or " : ", ";
        s += codes[i];
    }
    return s;
}

std::string JoinNames(const std::vector<std::string>& names, const char* last) {
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) s += i + 1 == names.size() ? last : ", ";
        s += names[i];
    }
    return s;
}

std::string Trimmed(std::string_view v) {
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    return std::string(v);
}

// ---------------------------------------------------------------------------
// The walk through a transaction set's tables.

// A segment id of up to three characters packed into one number, so that the
// walk compares integers. 0 means "compare the text" (an empty or longer id),
// kNoKey matches nothing (a loop without segments).
constexpr std::uint32_t kNoKey = 0xFFFFFFFFu;
constexpr std::uint32_t IdKey(std::string_view id) {
    if (id.empty() || id.size() > 3) return 0;
    std::uint32_t key = static_cast<std::uint32_t>(id.size()) << 24;
    for (std::size_t i = 0; i < id.size(); ++i) key |= static_cast<std::uint32_t>(static_cast<unsigned char>(id[i])) << (8 * i);
    return key;
}
bool SameId(std::uint32_t nodeKey, std::string_view nodeId, std::uint32_t key, std::string_view id) {
    if (nodeKey == kNoKey) return false;
    if (nodeKey != 0 && key != 0) return nodeKey == key;
    return nodeId == id;
}

struct Level {
    const std::vector<SetNode>* nodes = nullptr;
    const std::vector<std::uint32_t>* keys = nullptr; // per node: its id's key, a loop's its first segment's
    const SetNode* loop = nullptr; // nullptr at the set's own level
    int occurrence = 1;
    int cursor = -1;               // index of the node last matched
    std::vector<int> uses;         // per node: segment uses, or loop occurrences
};

struct SetInfo {
    std::vector<SetNode> top; // the tables one after another
    std::unordered_set<std::string> ids; // every segment id the set has anywhere
    Restrictions restrictions;
};

void CollectIds(const std::vector<SetNode>& nodes, std::unordered_set<std::string>& ids) {
    for (const SetNode& n : nodes) {
        if (n.kind == SetNode::Kind::Segment) ids.insert(n.id);
        else CollectIds(n.children, ids);
    }
}

const SetNode* Trigger(const SetNode& loop) { return loop.children.empty() ? nullptr : &loop.children.front(); }

bool IsMandatory(const SetNode& n) {
    if (n.usage == Usage::NotUsed) return false;
    if (n.requirement == Requirement::Mandatory || n.usage == Usage::MustUse) return true;
    if (n.kind == SetNode::Kind::Loop) {
        const SetNode* t = Trigger(n);
        return t && t->usage != Usage::NotUsed &&
               (t->requirement == Requirement::Mandatory || t->usage == Usage::MustUse);
    }
    return false;
}

// Where a segment stands, turned into a path only when a finding needs it:
// depth 0 is an envelope segment (its id alone), depth n lies under the
// n - 1 loops open on the walk's stack.
struct Where {
    Where(const char* segmentId) : id(segmentId) {}
    Where(std::size_t levels, std::string_view segmentId) : depth(levels), id(segmentId) {}
    std::size_t depth = 0;
    std::string_view id;
};

class Checker {
public:
    Checker(const X12File& file, const Guideline& g) : file_(file), g_(g) {
        if (g_.FindSegment("ISA")) isaRules_ = MakeSegmentRules(g_, "ISA", nullptr, nullptr);
        else isaRules_ = BuiltInIsaRules();
        gsRules_ = MakeSegmentRules(g_, "GS", nullptr, nullptr);
        geRules_ = MakeSegmentRules(g_, "GE", nullptr, nullptr);
        ieaRules_ = MakeSegmentRules(g_, "IEA", nullptr, nullptr);
        ta1Rules_ = MakeSegmentRules(g_, "TA1", nullptr, nullptr);
        for (char c : g_.standardVersion)
            if (c != ' ') version_ += c;
    }

    std::vector<Finding> Run() {
        for (const X12Segment& seg : file_.segments) Segment(seg);
        const X12Segment* last = file_.segments.empty() ? nullptr : &file_.segments.back();
        if (last) {
            if (inSet_) EndSetWithoutSe(*last);
            if (inGroup_) AtEnd(*last, "GE", "The functional group " + Shown(gs06_) + " ends without a GE segment.");
            if (inInterchange_) AtEnd(*last, "IEA", "The interchange " + Shown(isa13_) + " ends without an IEA segment.");
        }
        std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
            return std::tie(a.line, a.column) < std::tie(b.line, b.column);
        });
        return std::move(findings_);
    }

private:
    const X12File& file_;
    const Guideline& g_;
    std::vector<Finding> findings_;
    std::string version_;

    SegmentRules isaRules_, gsRules_, geRules_, ieaRules_, ta1Rules_;
    std::map<std::string, SetInfo> sets_;
    std::unordered_map<const SetNode*, SegmentRules> nodeRules_;
    std::unordered_map<const std::vector<SetNode>*, std::vector<std::uint32_t>> keys_;
    bool invoice_ = false; // the set is an 810

    bool inInterchange_ = false, inGroup_ = false, inSet_ = false;
    std::string isa13_, gs06_;
    int groupCount_ = 0, setCount_ = 0, segmentCount_ = 0;

    // The set being read.
    std::string setId_, control_;
    const SetInfo* set_ = nullptr; // nullptr: not in the guideline, content unchecked
    std::vector<Level> stack_;     // levels beyond depth_ keep their buffers for reuse
    std::size_t depth_ = 0;
    std::string currentPath_;
    // The 810 reconciliation of TDS01 with the lines.
    double lineSum_ = 0;
    bool linesReadable_ = true;

    // --- findings ------------------------------------------------------------

    Finding& Add(Severity severity, int line, int column, std::string path, std::string message) {
        Finding f;
        f.severity = severity;
        f.line = line;
        f.column = column;
        if (inSet_) {
            f.setId = Excerpt(setId_);
            f.controlNumber = Excerpt(control_);
        }
        f.path = std::move(path);
        f.message = std::move(message);
        findings_.push_back(std::move(f));
        return findings_.back();
    }
    void AtSegment(const X12Segment& seg, std::string path, std::string message,
                   Severity severity = Severity::Error) {
        Add(severity, seg.line, seg.column, std::move(path), std::move(message));
    }
    void AtEnd(const X12Segment& seg, std::string path, std::string message) {
        Add(Severity::Error, seg.endLine, seg.endColumn, std::move(path), std::move(message));
    }
    void AtElement(const X12Segment& seg, const ElementRule& rule, const Where& path, std::string message,
                   Severity severity = Severity::Error) {
        auto elements = file_.ElementsOf(seg);
        int line = seg.endLine, column = seg.endColumn;
        if (rule.position >= 1 && static_cast<std::size_t>(rule.position) <= elements.size()) {
            const X12Element& e = elements[static_cast<std::size_t>(rule.position) - 1];
            line = e.line;
            column = e.column;
            if (rule.subPosition > 1) {
                // Point at the component: count composite separators before it.
                int k = 1;
                for (std::size_t i = 0; i < e.value.size() && k < rule.subPosition; ++i) {
                    if (e.value[i] == seg.delimiters.composite) {
                        ++k;
                        column = e.column + static_cast<int>(i) + 1;
                    }
                }
            }
        }
        Finding& f = Add(severity, line, column, PathOf(path), std::move(message));
        f.element = rule.name;
        f.position = rule.position;
        f.subPosition = rule.subPosition;
    }

    // --- envelope ------------------------------------------------------------

    static std::string_view Value(std::span<const X12Element> elements, std::size_t position) {
        return position >= 1 && position <= elements.size() ? elements[position - 1].value : std::string_view{};
    }

    void Segment(const X12Segment& seg) {
        const std::string_view id = seg.id;
        if (!seg.terminated)
            AtEnd(seg, Excerpt(id), "Segment " + Shown(Trimmed(id)) + " is not closed by the segment terminator; the file may be cut short.");
        if (id.empty() && seg.elementCount == 0) {
            AtSegment(seg, "", "Empty segment; remove the extra segment terminator.");
            return;
        }
        const std::uint32_t key = IdKey(id);
        if (key == IdKey("ISA")) return Isa(seg);
        if (key == IdKey("IEA")) return Iea(seg);
        if (key == IdKey("GS")) return Gs(seg);
        if (key == IdKey("GE")) return Ge(seg);
        if (key == IdKey("ST")) return St(seg);
        if (!inSet_) {
            if (key == IdKey("TA1")) return Ta1(seg);
            AtSegment(seg, Excerpt(id),
                      "Segment " + Quoted(id) + " stands outside any transaction set; move it between ST and SE or remove it.");
            return;
        }
        ++segmentCount_;
        if (set_) Place(seg, key);
        if (key == IdKey("SE")) Se(seg);
    }

    void Isa(const X12Segment& seg) {
        if (inSet_) EndSetWithoutSe(seg);
        if (inGroup_) AtSegment(seg, "GE", "The functional group " + Shown(gs06_) + " ends without a GE segment.");
        if (inInterchange_) AtSegment(seg, "IEA", "The interchange " + Shown(isa13_) + " ends without an IEA segment.");
        inInterchange_ = true;
        inGroup_ = false;
        groupCount_ = 0;
        auto el = file_.ElementsOf(seg);
        isa13_ = std::string(Value(el, 13));
        Elements(seg, isaRules_, "ISA");
    }

    void Iea(const X12Segment& seg) {
        if (inSet_) EndSetWithoutSe(seg);
        if (inGroup_) AtSegment(seg, "GE", "The functional group " + Shown(gs06_) + " ends without a GE segment.");
        inGroup_ = false;
        if (!inInterchange_) {
            AtSegment(seg, "IEA", "IEA stands outside an interchange; remove it or add the ISA segment before it.");
            return;
        }
        Elements(seg, ieaRules_, "IEA");
        Count(seg, 1, "IEA01", groupCount_, "functional group", "IEA");
        Same(seg, 2, "IEA02", "ISA13", isa13_, "IEA");
        inInterchange_ = false;
    }

    // Interchange acknowledgments stand after the ISA, before the first group.
    void Ta1(const X12Segment& seg) {
        if (!inInterchange_ || inGroup_ || groupCount_ > 0) {
            AtSegment(seg, "TA1",
                      "Segment TA1 belongs right after the ISA segment, before the first GS; move it there or remove it.");
            return;
        }
        Elements(seg, ta1Rules_, "TA1");
    }

    void Gs(const X12Segment& seg) {
        if (inSet_) EndSetWithoutSe(seg);
        if (inGroup_) AtSegment(seg, "GE", "The functional group " + Shown(gs06_) + " ends without a GE segment.");
        if (!inInterchange_) AtSegment(seg, "GS", "GS stands outside an interchange; add the ISA segment before it.");
        inGroup_ = true;
        ++groupCount_;
        setCount_ = 0;
        auto el = file_.ElementsOf(seg);
        gs06_ = std::string(Value(el, 6));
        Elements(seg, gsRules_, "GS");
        const std::string_view gs08 = Value(el, 8);
        if (!version_.empty() && !gs08.empty() && gs08.substr(0, version_.size()) != version_) {
            ElementRule r;
            r.name = "GS08";
            r.position = 8;
            AtElement(seg, r, "GS",
                      "GS08 is " + Quoted(gs08) + " but the guideline is for version " + version_ +
                          "; check with the guideline that belongs to this file.");
        }
    }

    void Ge(const X12Segment& seg) {
        if (inSet_) EndSetWithoutSe(seg);
        if (!inGroup_) {
            AtSegment(seg, "GE", "GE stands outside a functional group; remove it or add the GS segment before it.");
            return;
        }
        Elements(seg, geRules_, "GE");
        Count(seg, 1, "GE01", setCount_, "transaction set", "GE");
        Same(seg, 2, "GE02", "GS06", gs06_, "GE");
        inGroup_ = false;
    }

    void St(const X12Segment& seg) {
        if (inSet_) EndSetWithoutSe(seg);
        if (!inGroup_) AtSegment(seg, "ST", "ST stands outside a functional group; add the GS segment before it.");
        auto el = file_.ElementsOf(seg);
        inSet_ = true;
        ++setCount_;
        segmentCount_ = 1;
        setId_ = std::string(Value(el, 1));
        invoice_ = setId_ == "810";
        control_ = std::string(Value(el, 2));
        lineSum_ = 0;
        linesReadable_ = true;
        set_ = FindSetInfo(setId_);
        if (!set_) {
            AtSegment(seg, "ST", "Transaction set " + Quoted(setId_) +
                                     " is not defined in this guideline, so its content is not checked.");
            return;
        }
        depth_ = 0;
        Push(&set_->top, nullptr);
        Place(seg, IdKey("ST"));
    }

    void Se(const X12Segment& seg) {
        Count(seg, 1, "SE01", segmentCount_, "segment", "SE");
        Same(seg, 2, "SE02", "ST02", control_, "SE");
        depth_ = 0;
        inSet_ = false;
    }

    void EndSetWithoutSe(const X12Segment& at) {
        AtSegment(at, "SE", "Transaction set " + Shown(control_) + " ends without an SE segment; add SE before " +
                                Shown(at.id) + ".");
        if (set_) {
            while (depth_ > 0) {
                CloseLevel(at, stack_[depth_ - 1], /*skipSe=*/true);
                --depth_;
            }
        }
        inSet_ = false;
    }

    // Count elements (SE01, GE01, IEA01) against what was counted.
    void Count(const X12Segment& seg, std::size_t position, const char* name, int counted,
               const char* what, const Where& path) {
        const std::string_view v = Value(file_.ElementsOf(seg), position);
        if (v.empty()) return; // reported as a mandatory element
        int n = -1;
        auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec == std::errc() && ptr == v.data() + v.size() && n == counted) return;
        ElementRule r;
        r.name = name;
        r.position = static_cast<int>(position);
        AtElement(seg, r, path,
                  std::string(name) + " says " + Quoted(v) + " but there " + (counted == 1 ? "is 1 " : "are " + std::to_string(counted) + " ") +
                      what + (counted == 1 ? "" : "s") + "; correct the count.");
    }

    void Same(const X12Segment& seg, std::size_t position, const char* name, const char* header,
              const std::string& expected, const Where& path) {
        const std::string_view v = Value(file_.ElementsOf(seg), position);
        if (v.empty() || v == expected) return;
        ElementRule r;
        r.name = name;
        r.position = static_cast<int>(position);
        AtElement(seg, r, path,
                  std::string(name) + " is " + Quoted(v) + " but " + header + " is " + Quoted(expected) +
                      "; the two control numbers must match.");
    }

    // --- placement -------------------------------------------------------------

    const SetInfo* FindSetInfo(const std::string& id) {
        auto it = sets_.find(id);
        if (it != sets_.end()) return &it->second;
        const SetDef* def = g_.FindSet(id);
        if (!def) return nullptr;
        SetInfo& info = sets_[id];
        for (const auto& table : def->tables) info.top.insert(info.top.end(), table.begin(), table.end());
        CollectIds(info.top, info.ids);
        for (const auto& [elementId, list] : g_.codes) {
            for (const CodeList::Restriction& r : list.restrictions)
                if (r.setId == id) info.restrictions[{r.segmentSequence, r.position, r.subPosition}] = &r.codes;
        }
        return &info;
    }

    const SegmentRules& SegmentRulesFor(const SetNode* node, std::string_view id) {
        auto it = nodeRules_.find(node);
        if (it != nodeRules_.end()) return it->second;
        return nodeRules_.emplace(node, MakeSegmentRules(g_, id, node, set_ ? &set_->restrictions : nullptr))
            .first->second;
    }

    void Push(const std::vector<SetNode>* nodes, const SetNode* loop) {
        if (stack_.size() <= depth_) stack_.emplace_back();
        Level& l = stack_[depth_++];
        l.nodes = nodes;
        l.keys = &KeysOf(*nodes);
        l.loop = loop;
        l.occurrence = 1;
        l.cursor = -1;
        l.uses.assign(nodes->size(), 0);
    }

    std::string PathTo(std::size_t depth, std::string_view last) const {
        std::string path;
        for (std::size_t d = 1; d < depth; ++d) {
            const Level& l = stack_[d];
            path += l.loop->id;
            if (l.occurrence > 1) {
                path += '(';
                path += std::to_string(l.occurrence);
                path += ')';
            }
            path += '\\';
        }
        path += last;
        return path;
    }

    std::string PathOf(const Where& where) const {
        return where.depth == 0 ? std::string(where.id) : PathTo(where.depth, where.id);
    }

    void Missing(const X12Segment& at, std::size_t depth, const SetNode& n) {
        if (n.kind == SetNode::Kind::Loop)
            AtSegment(at, PathTo(depth, n.id + "\\" + (Trigger(n) ? Trigger(n)->id : n.id)),
                      "Mandatory loop " + n.id + " is missing; add it before " + Shown(at.id) + ".");
        else
            AtSegment(at, PathTo(depth, n.id),
                      "Mandatory segment " + n.id + " is missing; add it before " + Shown(at.id) + ".");
    }

    // Reports the mandatory nodes of a level between two cursors that were never used.
    void MissingBetween(const X12Segment& at, std::size_t depth, int from, int to, bool skipSe = false) {
        const Level& l = stack_[depth - 1];
        for (int j = from + 1; j < to; ++j) {
            const SetNode& n = (*l.nodes)[static_cast<std::size_t>(j)];
            if (skipSe && n.id == "SE") continue;
            if (l.uses[static_cast<std::size_t>(j)] == 0 && IsMandatory(n)) Missing(at, depth, n);
        }
    }

    void CloseLevel(const X12Segment& at, const Level& l, bool skipSe = false) {
        const std::size_t depth = static_cast<std::size_t>(&l - stack_.data()) + 1;
        MissingBetween(at, depth, l.cursor, static_cast<int>(l.nodes->size()), skipSe);
    }

    const std::vector<std::uint32_t>& KeysOf(const std::vector<SetNode>& nodes) {
        auto [it, fresh] = keys_.try_emplace(&nodes);
        if (fresh) {
            for (const SetNode& n : nodes) {
                const SetNode* t = n.kind == SetNode::Kind::Segment ? &n : Trigger(n);
                it->second.push_back(t ? IdKey(t->id) : kNoKey);
            }
        }
        return it->second;
    }

    static const std::string& IdOf(const SetNode& node) {
        return node.kind == SetNode::Kind::Segment || node.children.empty() ? node.id : node.children.front().id;
    }

    void Place(const X12Segment& seg, std::uint32_t key) {
        const std::string_view id = seg.id;
        for (std::size_t d = depth_; d-- > 0;) {
            Level& l = stack_[d];
            const std::size_t n = l.nodes->size();
            const std::vector<std::uint32_t>& keys = *l.keys;
            // The loop's own first segment starts a new occurrence, below.
            std::size_t j = static_cast<std::size_t>(std::max(l.cursor, 0));
            if (l.loop && j == 0) j = 1;
            for (; j < n; ++j)
                if (SameId(keys[j], IdOf((*l.nodes)[j]), key, id)) return AtNode(seg, d, j);
            if (l.loop && n > 0 && SameId(keys[0], IdOf((*l.nodes)[0]), key, id)) return NewOccurrence(seg, d);
        }
        // It has no place here, so its path is its id alone.
        const std::string path = Excerpt(id);
        if (set_->ids.count(std::string(id)))
            AtSegment(seg, path, "Segment " + std::string(id) + " is out of place here; the guideline puts it elsewhere in transaction set " + setId_ + ".");
        else
            AtSegment(seg, path, "Segment " + Quoted(id) + " is not part of transaction set " + setId_ + " in this guideline.");
    }

    void CloseDeeper(const X12Segment& seg, std::size_t d) {
        while (depth_ > d + 1) {
            CloseLevel(seg, stack_[depth_ - 1]);
            --depth_;
        }
    }

    void AtNode(const X12Segment& seg, std::size_t d, std::size_t j) {
        CloseDeeper(seg, d);
        Level& l = stack_[d];
        const SetNode& node = (*l.nodes)[j];
        MissingBetween(seg, d + 1, l.cursor, static_cast<int>(j));
        l.cursor = static_cast<int>(j);
        const int uses = ++l.uses[j];
        if (node.kind == SetNode::Kind::Segment) {
            if (node.maxUse != kUnbounded && uses == node.maxUse + 1)
                AtSegment(seg, PathTo(d + 1, node.id),
                          "Segment " + node.id + " occurs more often than the " + std::to_string(node.maxUse) +
                              " time" + (node.maxUse == 1 ? "" : "s") + " the guideline allows here; remove the extra ones.");
            Content(seg, node, Where{d + 1, node.id});
            return;
        }
        Push(&node.children, &node);
        Level& inner = stack_[depth_ - 1];
        inner.occurrence = uses;
        inner.cursor = 0;
        inner.uses[0] = 1;
        StartedLoop(seg, node);
    }

    void NewOccurrence(const X12Segment& seg, std::size_t d) {
        CloseDeeper(seg, d);
        Level& l = stack_[d];
        CloseLevel(seg, l);
        Level& parent = stack_[d - 1];
        const int uses = ++parent.uses[static_cast<std::size_t>(parent.cursor)];
        std::fill(l.uses.begin(), l.uses.end(), 0);
        l.cursor = 0;
        l.uses[0] = 1;
        l.occurrence = uses;
        StartedLoop(seg, *l.loop);
    }

    void StartedLoop(const X12Segment& seg, const SetNode& loop) {
        const SetNode& trigger = loop.children.front();
        const Where path{depth_, trigger.id};
        const int occurrence = stack_[depth_ - 1].occurrence;
        if (loop.maxUse != kUnbounded && occurrence == loop.maxUse + 1)
            AtSegment(seg, PathOf(path), "Loop " + loop.id + " repeats more often than the " + std::to_string(loop.maxUse) +
                                     " time" + (loop.maxUse == 1 ? "" : "s") + " the guideline allows; remove the extra ones.");
        if (loop.usage == Usage::NotUsed && trigger.usage != Usage::NotUsed) {
            AtSegment(seg, PathOf(path), "Loop " + loop.id + " is marked not used in this guideline; remove it.");
            return;
        }
        Content(seg, trigger, path);
    }

    // --- content ---------------------------------------------------------------

    void Content(const X12Segment& seg, const SetNode& node, const Where& path) {
        if (node.usage == Usage::NotUsed) {
            AtSegment(seg, PathOf(path), "Segment " + node.id + " is marked not used in this guideline; remove it.");
            return;
        }
        Elements(seg, SegmentRulesFor(&node, node.id), path);
        if (invoice_) Reconcile(seg, path);
    }

    void Elements(const X12Segment& seg, const SegmentRules& rules, const Where& path) {
        if (!rules.known) return;
        auto el = file_.ElementsOf(seg);
        if (el.size() > rules.positions.size()) {
            const X12Element& extra = el[rules.positions.size()];
            Add(Severity::Error, extra.line, extra.column, PathOf(path),
                "Segment " + rules.id + " has " + std::to_string(el.size()) + " elements; the guideline defines " +
                    std::to_string(rules.positions.size()) + ", so remove the extra ones.");
        }
        for (std::size_t p = 0; p < rules.positions.size(); ++p) {
            const PositionRule& pr = rules.positions[p];
            const std::string_view v = p < el.size() ? el[p].value : std::string_view{};
            if (!pr.composite) {
                Value(seg, pr.element, v, path, /*simple=*/true);
                continue;
            }
            if (!Presence(seg, pr.element, v, path)) continue;
            std::vector<std::string_view> parts;
            std::size_t start = 0;
            for (std::size_t i = 0; i <= v.size(); ++i) {
                if (i == v.size() || v[i] == seg.delimiters.composite) {
                    parts.push_back(v.substr(start, i - start));
                    start = i + 1;
                }
            }
            if (!pr.components.empty() && parts.size() > pr.components.size()) {
                ElementRule r = pr.element;
                AtElement(seg, r, path,
                          pr.element.name + " has " + std::to_string(parts.size()) + " components; the guideline defines " +
                              std::to_string(pr.components.size()) + ", so remove the extra ones.");
            }
            for (std::size_t k = 0; k < pr.components.size(); ++k)
                Value(seg, pr.components[k], k < parts.size() ? parts[k] : std::string_view{}, path, false);
            if (pr.notes) Notes(seg, *pr.notes, [&](int pos) {
                    return pos >= 1 && static_cast<std::size_t>(pos) <= parts.size() && !parts[static_cast<std::size_t>(pos) - 1].empty();
                }, pr.components, path);
        }
        if (rules.notes) {
            Notes(seg, *rules.notes, [&](int pos) {
                    return pos >= 1 && static_cast<std::size_t>(pos) <= el.size() && !el[static_cast<std::size_t>(pos) - 1].value.empty();
                }, rules.positions, path);
        }
    }

    // Mandatory and not-used marks; true when the value is there and allowed to be.
    bool Presence(const X12Segment& seg, const ElementRule& r, std::string_view v, const Where& path) {
        if (v.empty()) {
            if (r.mandatory) AtElement(seg, r, path, r.name + " is mandatory but empty; fill it in.");
            return false;
        }
        if (r.notUsed) {
            AtElement(seg, r, path, r.name + " is marked not used in this guideline; leave it empty.");
            return false;
        }
        return true;
    }

    void Value(const X12Segment& seg, const ElementRule& r, std::string_view v, const Where& path, bool simple) {
        if (!Presence(seg, r, v, path)) return;
        for (char c : v) {
            const auto u = static_cast<unsigned char>(c);
            if (!InCharacterSet(u)) {
                AtElement(seg, r, path, r.name + " contains " + Describe(u) +
                                            ", which is outside the X12 character set; replace it.");
                return;
            }
        }
        // ISA16 is the composite separator itself.
        if (simple && seg.id != "ISA" && v.find(seg.delimiters.composite) != std::string_view::npos) {
            AtElement(seg, r, path, r.name + " contains the composite separator \"" +
                                        std::string(1, seg.delimiters.composite) + "\", which a value cannot hold; remove it.");
            return;
        }
        if (!r.known) return;
        int length = static_cast<int>(v.size());
        switch (r.type) {
        case ValueType::N: {
            auto digits = NumberDigits(v, false);
            if (!digits) {
                AtElement(seg, r, path, r.name + " must be a whole number" +
                                            (r.decimals ? " with " + std::to_string(r.decimals) + " implied decimal place" +
                                                              (r.decimals == 1 ? "" : "s")
                                                        : std::string()) +
                                            " (digits only), but it holds " + Quoted(v) + ".");
                return;
            }
            length = *digits;
            break;
        }
        case ValueType::R: {
            auto digits = NumberDigits(v, true);
            if (!digits) {
                AtElement(seg, r, path, r.name + " must be a decimal number, but it holds " + Quoted(v) + ".");
                return;
            }
            length = *digits;
            break;
        }
        case ValueType::DT:
            if (!ValidDate(v) || length < r.minLength || length > r.maxLength) {
                const char* form = r.minLength == 6 && r.maxLength == 6 ? "YYMMDD"
                                   : r.minLength == 8               ? "CCYYMMDD"
                                                                    : "YYMMDD or CCYYMMDD";
                AtElement(seg, r, path, r.name + " must be a date written " + std::string(form) + ", but it holds " +
                                            Quoted(v) + ".");
                return;
            }
            break;
        case ValueType::TM:
            if (!ValidTime(v) || length < r.minLength || length > r.maxLength) {
                AtElement(seg, r, path, r.name + " must be a time written HHMM (or HHMMSS), but it holds " + Quoted(v) + ".");
                return;
            }
            break;
        default:
            break;
        }
        if (r.minLength > 0 && r.minLength == r.maxLength && length != r.minLength) {
            AtElement(seg, r, path, r.name + " is " + std::to_string(length) + " characters long; it must be exactly " +
                                        std::to_string(r.minLength) + ".");
            return;
        }
        if (length < r.minLength) {
            AtElement(seg, r, path, r.name + " is " + std::to_string(length) + " character" + (length == 1 ? "" : "s") +
                                        " long; the guideline requires at least " + std::to_string(r.minLength) + ".");
            return;
        }
        if (r.maxLength > 0 && length > r.maxLength) {
            AtElement(seg, r, path, r.name + " is " + std::to_string(length) + " characters long; the guideline allows at most " +
                                        std::to_string(r.maxLength) + ".");
            return;
        }
        if (r.type != ValueType::ID) return;
        if (r.narrowed) {
            if (std::find(r.narrowed->begin(), r.narrowed->end(), v) == r.narrowed->end()) {
                const std::string allowed = r.narrowed->size() <= 20
                                                ? JoinCodes(*r.narrowed)
                                                : "one of its " + std::to_string(r.narrowed->size()) + " codes";
                AtElement(seg, r, path, r.name + " holds the code " + Quoted(v) +
                                            ", which this guideline does not allow here; use " + allowed + ".");
            }
            return;
        }
        if (!r.codes) return;
        auto [it, fresh] = r.codeMemo.try_emplace(v, false);
        if (fresh) it->second = r.codes->Contains(v);
        if (!it->second)
            AtElement(seg, r, path, r.name + " holds the code " + Quoted(v) +
                                        ", which is not in the guideline's code list for element " + r.codes->elementId + ".");
    }

    template <typename Present, typename Rules>
    void Notes(const X12Segment& seg, const std::vector<SyntaxNote>& notes, Present present, const Rules& rules,
               const Where& path) {
        // Names and messages are made only for a note that is broken.
        auto ruleAt = [&](int pos) -> ElementRule {
            if (pos >= 1 && static_cast<std::size_t>(pos) <= rules.size()) {
                const auto& rule = rules[static_cast<std::size_t>(pos) - 1];
                ElementRule r;
                if constexpr (std::is_same_v<typename Rules::value_type, PositionRule>) r.name = rule.element.name;
                else r.name = rule.name;
                r.position = pos;
                if constexpr (!std::is_same_v<typename Rules::value_type, PositionRule>) {
                    r.position = rule.position;
                    r.subPosition = rule.subPosition;
                }
                return r;
            }
            ElementRule r;
            r.name = "position " + std::to_string(pos);
            r.position = pos;
            return r;
        };
        for (const SyntaxNote& note : notes) {
            if (note.positions.empty()) continue;
            int filled = 0;
            int firstFilled = 0, secondFilled = 0;
            for (int pos : note.positions) {
                if (present(pos)) {
                    ++filled;
                    if (!firstFilled) firstFilled = pos;
                    else if (!secondFilled) secondFilled = pos;
                }
            }
            const int count = static_cast<int>(note.positions.size());
            const bool lead = firstFilled == note.positions.front();
            int at = 0; // the position to point at when the note is broken
            switch (note.kind) {
            case 'P': at = filled > 0 && filled < count ? firstFilled : 0; break;
            case 'R': at = filled == 0 ? note.positions.front() : 0; break;
            case 'E': at = filled > 1 ? secondFilled : 0; break;
            case 'C': at = lead && filled < count ? note.positions.front() : 0; break;
            case 'L': at = lead && filled < 2 ? note.positions.front() : 0; break;
            default: break;
            }
            if (at == 0) continue;
            std::vector<std::string> names;
            std::string code(1, note.kind);
            for (int pos : note.positions) {
                names.push_back(ruleAt(pos).name);
                code += TwoDigits(pos);
            }
            const std::string rule = " (syntax rule " + code + ").";
            const std::vector<std::string> rest(names.begin() + 1, names.end());
            std::string message;
            switch (note.kind) {
            case 'P': message = JoinNames(names, " and ") + " go together: fill all of them or none" + rule; break;
            case 'R': message = "At least one of " + JoinNames(names, " and ") + " must be filled" + rule; break;
            case 'E': message = "Only one of " + JoinNames(names, " and ") + " may be filled" + rule; break;
            case 'C':
                message = "When " + names.front() + " is filled, " + JoinNames(rest, " and ") + " must be filled too" + rule;
                break;
            default:
                message = "When " + names.front() + " is filled, at least one of " + JoinNames(rest, " and ") +
                          " must be filled too" + rule;
                break;
            }
            AtElement(seg, ruleAt(at), path, std::move(message));
        }
    }

    // TDS01 (cents, two implied decimals) against the sum of IT102 x IT104.
    void Reconcile(const X12Segment& seg, const Where& path) {
        auto el = file_.ElementsOf(seg);
        const std::uint32_t key = IdKey(seg.id);
        if (key == IdKey("IT1")) {
            auto qty = ReadDecimal(Value(el, 2));
            auto price = ReadDecimal(Value(el, 4));
            if (qty && price) lineSum_ += *qty * *price;
            else linesReadable_ = false;
        } else if (key == IdKey("TDS") && linesReadable_) {
            const std::string_view v = Value(el, 1);
            if (!NumberDigits(v, false) || v.size() > 15) return;
            long long tds = 0;
            std::from_chars(v.data(), v.data() + v.size(), tds);
            const double cents = std::round(lineSum_ * 100.0);
            if (std::fabs(cents) > 9e15 || static_cast<long long>(cents) == tds) return;
            ElementRule r;
            r.name = "TDS01";
            r.position = 1;
            AtElement(seg, r, path,
                      "TDS01 is " + std::string(v) + " cents but the lines' IT102 times IT104 add up to " +
                          std::to_string(static_cast<long long>(cents)) +
                          " cents; check the shipped quantities against the invoice total.",
                      Severity::Warning);
        }
    }
};

} // namespace

std::vector<Finding> Validate(const X12File& file, const Guideline& guideline) {
    return Checker(file, guideline).Run();
}

std::vector<Finding> ValidateText(std::string text, const Guideline& guideline, const std::string& source) {
    const X12File file = ParseX12(std::move(text), source);
    return Validate(file, guideline);
}

std::vector<Finding> ValidateFile(const std::string& path, const Guideline& guideline) {
    const X12File file = ReadX12(path);
    return Validate(file, guideline);
}

namespace {

// The length of the well-formed UTF-8 sequence at s[i], or 0 when there is none.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else return 0;
    if (i + n > s.size() || at(i + 1) < low || at(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return n;
}

} // namespace

std::string JsonString(std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20 || u == 0x7F) {
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 0xF];
            } else if (u < 0x80) {
                out += c;
            } else if (const std::size_t n = Utf8Length(s, i)) {
                out.append(s.substr(i, n));
                i += n - 1;
            } else {
                out += "\\ufffd";
            }
        }
    }
    return out + "\"";
}

int LoopOccurrence(std::string_view path, std::string_view loopId) {
    const auto last = path.rfind('\\');
    if (last == std::string_view::npos) return 0;
    std::size_t start = 0;
    while (start <= last) {
        const auto end = path.find('\\', start);
        const std::string_view step = path.substr(start, end - start);
        const auto open = step.find('(');
        if (step.substr(0, open) == loopId) {
            if (open == std::string_view::npos) return 1;
            int n = 0;
            const auto close = step.find(')', open);
            auto [ptr, ec] = std::from_chars(step.data() + open + 1, step.data() + (close == std::string_view::npos ? step.size() : close), n);
            (void)ptr;
            return ec == std::errc() && n > 0 ? n : 0;
        }
        start = end + 1;
    }
    return 0;
}

std::string FormatFinding(const Finding& f, std::string_view file) {
    // One line per finding whatever the file holds: a control character in
    // the file name, or a byte of the file outside the X12 character set in
    // the place, shows as '?'. UTF-8 file names stay readable.
    std::string s(file);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    std::string where;
    if (!f.controlNumber.empty()) where += "set " + f.controlNumber;
    if (!f.path.empty()) where += (where.empty() ? "" : " ") + f.path;
    if (!f.element.empty()) where += (where.empty() ? "" : " ") + f.element;
    std::string said = f.message + (where.empty() ? "" : " [" + where + "]");
    for (char& c : said)
        if (!InCharacterSet(static_cast<unsigned char>(c))) c = '?';
    s += ":" + std::to_string(f.line) + ":" + std::to_string(f.column) + ": ";
    s += f.severity == Severity::Error ? "error: " : "warning: ";
    return s + said;
}

std::string FindingToJson(const Finding& f, std::string_view file) {
    std::string s = "{\"file\":" + JsonString(file);
    s += ",\"line\":" + std::to_string(f.line);
    s += ",\"column\":" + std::to_string(f.column);
    s += std::string(",\"severity\":") + (f.severity == Severity::Error ? "\"error\"" : "\"warning\"");
    s += ",\"set\":" + JsonString(f.setId);
    s += ",\"controlNumber\":" + JsonString(f.controlNumber);
    s += ",\"path\":" + JsonString(f.path);
    s += ",\"element\":" + JsonString(f.element);
    s += ",\"position\":" + std::to_string(f.position);
    s += ",\"subPosition\":" + std::to_string(f.subPosition);
    s += ",\"message\":" + JsonString(f.message) + "}";
    return s;
}

} // namespace edi
