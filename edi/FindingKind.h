// The kinds of rule the checks apply, each with a stable rule id and a short description, so that callers
// and outputs decide by what a finding is about rather than by its wording.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace edi {

// One value per rule a finding can break. The ids never change once given:
// scripts, code-scanning services and partners' tools key on them.
enum class FindingKind : std::uint8_t {
    // The envelope.
    CountMismatch,
    ControlNumberMismatch,
    VersionMismatch,
    TrailerMissing,
    EnvelopeOutOfPlace,
    SegmentOutsideSet,
    SetNotInGuideline,
    // Segments and loops.
    SegmentNotTerminated,
    EmptySegment,
    SegmentWithoutData,
    SegmentNotInSet,
    SegmentOutOfPlace,
    MandatorySegmentMissing,
    MandatoryLoopMissing,
    SegmentRepeatExceeded,
    LoopRepeatExceeded,
    SegmentNotUsed,
    LoopNotUsed,
    TooManyElements,
    // Elements.
    TooManyComponents,
    MandatoryElementMissing,
    ElementNotUsed,
    CharacterNotAllowed,
    CompositeSeparatorInValue,
    NotWholeNumber,
    NotDecimalNumber,
    InvalidDate,
    InvalidTime,
    ElementTooShort,
    ElementTooLong,
    CodeNotAllowedHere,
    CodeNotInList,
    // Syntax notes over a segment's or a composite's positions.
    SyntaxPaired,
    SyntaxRequired,
    SyntaxExclusion,
    SyntaxConditional,
    SyntaxListConditional,
    // Rules of one transaction set (the 810's totals).
    TotalsMismatch,
    TotalsNotChecked,
    // Not found by a check here: what a trading partner's acknowledgment
    // says of an invoice sent, put at its place in the window.
    PartnerReported,
};

struct FindingKindInfo {
    FindingKind kind;
    std::string_view id;          // "element-too-long"
    std::string_view description; // one line, for a list of rules
};

// Every kind, in the enum's order.
inline constexpr std::array kFindingKinds = {
    FindingKindInfo{FindingKind::CountMismatch, "count-mismatch",
                    "A trailer's count of segments, transaction sets or functional groups differs from the file."},
    FindingKindInfo{FindingKind::ControlNumberMismatch, "control-number-mismatch",
                    "A trailer's control number differs from its header's."},
    FindingKindInfo{FindingKind::VersionMismatch, "version-mismatch",
                    "The functional group's version differs from the guideline's."},
    FindingKindInfo{FindingKind::TrailerMissing, "trailer-missing",
                    "A transaction set, functional group or interchange ends without its trailer segment."},
    FindingKindInfo{FindingKind::EnvelopeOutOfPlace, "envelope-out-of-place",
                    "An envelope segment stands outside the envelope it belongs in."},
    FindingKindInfo{FindingKind::SegmentOutsideSet, "segment-outside-set",
                    "A segment stands outside any transaction set."},
    FindingKindInfo{FindingKind::SetNotInGuideline, "set-not-in-guideline",
                    "The guideline does not define the transaction set, so its content is not checked."},
    FindingKindInfo{FindingKind::SegmentNotTerminated, "segment-not-terminated",
                    "A segment is not closed by the segment terminator."},
    FindingKindInfo{FindingKind::EmptySegment, "empty-segment", "An extra segment terminator makes an empty segment."},
    FindingKindInfo{FindingKind::SegmentWithoutData, "segment-without-data",
                    "A segment has no data, which X12 does not allow."},
    FindingKindInfo{FindingKind::SegmentNotInSet, "segment-not-in-set",
                    "A segment is not part of the transaction set in the guideline."},
    FindingKindInfo{FindingKind::SegmentOutOfPlace, "segment-out-of-place",
                    "A segment of the transaction set stands where the guideline does not put it."},
    FindingKindInfo{FindingKind::MandatorySegmentMissing, "mandatory-segment-missing",
                    "A mandatory segment is missing."},
    FindingKindInfo{FindingKind::MandatoryLoopMissing, "mandatory-loop-missing", "A mandatory loop is missing."},
    FindingKindInfo{FindingKind::SegmentRepeatExceeded, "segment-repeat-exceeded",
                    "A segment occurs more often than the guideline allows."},
    FindingKindInfo{FindingKind::LoopRepeatExceeded, "loop-repeat-exceeded",
                    "A loop repeats more often than the guideline allows."},
    FindingKindInfo{FindingKind::SegmentNotUsed, "segment-not-used",
                    "A segment the guideline marks not used is present."},
    FindingKindInfo{FindingKind::LoopNotUsed, "loop-not-used", "A loop the guideline marks not used is present."},
    FindingKindInfo{FindingKind::TooManyElements, "too-many-elements",
                    "A segment has more elements than the guideline defines."},
    FindingKindInfo{FindingKind::TooManyComponents, "too-many-components",
                    "A composite has more components than the guideline defines."},
    FindingKindInfo{FindingKind::MandatoryElementMissing, "mandatory-element-missing",
                    "A mandatory element or component is empty."},
    FindingKindInfo{FindingKind::ElementNotUsed, "element-not-used",
                    "An element or component the guideline marks not used is filled."},
    FindingKindInfo{FindingKind::CharacterNotAllowed, "character-not-allowed",
                    "A value holds a byte outside the X12 character set."},
    FindingKindInfo{FindingKind::CompositeSeparatorInValue, "composite-separator-in-value",
                    "A value holds the composite separator."},
    FindingKindInfo{FindingKind::NotWholeNumber, "not-whole-number", "A numeric (Nn) value is not a whole number."},
    FindingKindInfo{FindingKind::NotDecimalNumber, "not-decimal-number", "A decimal (R) value is not a number."},
    FindingKindInfo{FindingKind::InvalidDate, "invalid-date", "A date (DT) value is not a valid date of its form."},
    FindingKindInfo{FindingKind::InvalidTime, "invalid-time", "A time (TM) value is not a valid time."},
    FindingKindInfo{FindingKind::ElementTooShort, "element-too-short",
                    "A value is shorter than the guideline requires."},
    FindingKindInfo{FindingKind::ElementTooLong, "element-too-long", "A value is longer than the guideline allows."},
    FindingKindInfo{FindingKind::CodeNotAllowedHere, "code-not-allowed-here",
                    "A code is not among those the guideline allows at this place."},
    FindingKindInfo{FindingKind::CodeNotInList, "code-not-in-list",
                    "A code is not in the guideline's code list for its element."},
    FindingKindInfo{FindingKind::SyntaxPaired, "syntax-paired",
                    "Elements that go together (syntax rule P) are partly filled."},
    FindingKindInfo{FindingKind::SyntaxRequired, "syntax-required",
                    "None of the elements of which at least one is required (syntax rule R) is filled."},
    FindingKindInfo{FindingKind::SyntaxExclusion, "syntax-exclusion",
                    "More than one of the elements of which only one may be filled (syntax rule E) is filled."},
    FindingKindInfo{FindingKind::SyntaxConditional, "syntax-conditional",
                    "An element is filled without all the elements it requires (syntax rule C)."},
    FindingKindInfo{FindingKind::SyntaxListConditional, "syntax-list-conditional",
                    "An element is filled without at least one of the elements it requires (syntax rule L)."},
    FindingKindInfo{FindingKind::TotalsMismatch, "totals-mismatch",
                    "The invoice total differs from the sum of its lines, charges, allowances and taxes."},
    FindingKindInfo{FindingKind::TotalsNotChecked, "totals-not-checked",
                    "The invoice total could not be checked against its lines."},
    FindingKindInfo{FindingKind::PartnerReported, "partner-reported",
                    "A trading partner's acknowledgment reports an error at this place of an invoice sent."},
};

static_assert(
    [] {
        for (std::size_t i = 0; i < kFindingKinds.size(); ++i)
            if (static_cast<std::size_t>(kFindingKinds[i].kind) != i)
                return false;
        return kFindingKinds.size() == static_cast<std::size_t>(FindingKind::PartnerReported) + 1;
    }(),
    "kFindingKinds lists every kind in the enum's order");

// The kind's stable rule id, such as "code-not-in-list".
constexpr std::string_view RuleId(FindingKind kind)
{
    return kFindingKinds[static_cast<std::size_t>(kind)].id;
}

// One line saying what the rule is, such as "A code is not in the guideline's code list for its element."
constexpr std::string_view RuleDescription(FindingKind kind)
{
    return kFindingKinds[static_cast<std::size_t>(kind)].description;
}

// The kind with a rule id; nothing for an id no kind has.
constexpr std::optional<FindingKind> FindingKindOf(std::string_view id)
{
    for (const FindingKindInfo& info : kFindingKinds)
        if (info.id == id)
            return info.kind;
    return std::nullopt;
}

} // namespace edi
