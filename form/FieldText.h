// Field text conversions: the only ways in which the window's field texts
// become numbers, dates or counts, and numbers become field text again.
//
// Every value of the invoice lives as the text of a text box; the arithmetic
// reads a text with ReadNumber, computes in doubles and writes the result with
// NumberToText, which rounds to 15 significant digits, so a written number
// reads back as that rounded number. The generator turns the shipped date into
// eight digits with DateToYYYYMMDD and picks the used grid rows with IsFilled.
//
// All of them are pure functions on UTF-8 text. None consults the host's locale:
// numbers always use "." and no group separators, dates are always
// month/day/year.
#pragma once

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

// The invoice total's text as an amount in cents, as TDS01 carries it:
// ReadNumber of it times 100, through NumberToText ("2554.385" gives
// "255438.5"). Empty when the total is kOverflowText or its hundredfold lies
// beyond the double range.
std::optional<std::string> TotalInCents(std::string_view total);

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
