// Field text conversions: the only ways in which the window's field texts
// become numbers, dates or counts, and numbers become field text again.
//
// Every value of the invoice lives as the text of a text box; the arithmetic
// reads a text with ReadNumber, computes in doubles and writes the result with
// NumberToText, which rounds to 15 significant digits, so a written number
// reads back as that rounded number. The generator turns the shipped date into
// eight digits with DateToYYYYMMDD, the invoice total into whole cents with
// TotalToCents and picks the used grid rows with IsFilled.
//
// All of them are pure functions on UTF-8 text. None consults the host's locale:
// numbers always use "." and no group separators, dates are always
// month/day/year.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// What NumberToText writes for a value that is not finite. ReadNumber reads
// this text as 0, so whoever sums written figures checks for it by name.
inline constexpr std::string_view kOverflowText = "Overflow";

// Reads text leniently as a number: spaces, tabs and line feeds are dropped
// wherever they stand, then the longest leading number is taken (optional
// sign, digits with at most one ".", an exponent only when a digit follows
// its "E") and the rest ignored; text with no such start reads as 0. A number
// beyond the double range gives plus or minus infinity; never fails.
double ReadNumber(std::string_view text);

// Writes value rounded to 15 significant digits, positional from 1E-04 to
// below 1E+15 and in exponent form ("1E+15", "1.5E-07") outside; zero of
// either sign is "0". A value that is not finite gives kOverflowText.
std::string NumberToText(double value);

// The most digits an amount in cents may have (an N2 element of X12).
inline constexpr std::size_t kMaxCentsDigits = 15;

// Reads text with ReadNumber's grammar, but as the decimal number it shows,
// and rounds it to whole cents, half away from zero: "2554.38" gives "255438",
// "1.005" "101", "-0.004" "0" (never "-0"), "1.5E+3" "150000". Empty when the
// cents need more than kMaxCentsDigits digits.
std::optional<std::string> TotalToCents(std::string_view text);

// Decimal digits of value with "-" when negative; zero is "0".
std::string IntegerToText(std::int16_t value);

// Rewrites a month/day/year date ("12/11/1997", "1/5/1997": one- or two-digit
// month and day, four-digit year, spaces around allowed) as "YYYYMMDD".
// Empty when the text is no such date or names a day the calendar has not
// ("2/30/1997", "13/1/1997"); it never guesses.
std::optional<std::string> DateToYYYYMMDD(std::string_view text);

// True when something other than spaces (code 32) is left after trimming
// them from both ends; a tab counts as something.
bool IsFilled(std::string_view text);

} // namespace kestrane
