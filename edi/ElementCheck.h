// The element checks: mandatory and not-used marks, the X12 character set,
// the types AN ID Nn R DT TM, minimum and maximum length, code lists, and
// the syntax notes P R C E L over a segment's or a composite's positions.
//
// CheckValue knows only a value and the rules of its place, so the file
// check and a field check in the window can share it; CheckElements runs
// it over every position of one segment of a file and reports what it finds.
#pragma once

#include "CompiledRules.h"
#include "FindingReport.h"
#include "X12Reader.h"

#include <optional>
#include <string>
#include <string_view>

namespace edi {

// Whether c is in X12's basic and extended character sets together: the
// printable ASCII characters.
bool InX12CharacterSet(unsigned char c);

// The finding about an empty value, or a value at a place marked not used;
// nothing for a present value at a place that may hold it.
std::optional<std::string> CheckPresence(std::string_view value, const ElementRule& rule);

// The finding about value at the place of rule, or nothing when the value is
// fine there. compositeSeparator, when not 0, is a character the value may
// not hold (a simple element's).
std::optional<std::string> CheckValue(std::string_view value, const ElementRule& rule, char compositeSeparator = 0);

// Checks every element of segment, its composites' components and the
// syntax notes, by rules; reports into report at where. memos is the
// check's, kept from segment to segment.
void CheckElements(const X12File& file, const X12Segment& segment, const SegmentRules& rules, const Where& where,
                   FindingReport& report, RuleMemos& memos);

// The digits of a number ("-12.5" -> 3), or nothing when it is none: an
// optional minus, digits, and when decimalPoint at most one ".".
std::optional<int> NumberDigits(std::string_view value, bool decimalPoint);

} // namespace edi
