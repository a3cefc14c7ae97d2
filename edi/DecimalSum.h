// Exact decimal arithmetic for reconciling amounts. Numbers as X12 writes
// them (R, and N with implied decimal places) are read, multiplied and added
// without rounding, in a 128-bit count of units at a power of ten, and
// rounded once, to whole hundredths, when the sum is asked for. Binary
// floating point cannot do this: 1.005 has no exact double, so a correct
// total of 101 cents would read as 100.
//
// The range is about 38 significant digits at the finest scale added; a sum
// that leaves it is marked out of range and has no value from then on, so a
// caller says it could not check rather than report a wrong sum.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace edi {

__extension__ typedef __int128 Int128; // GCC and Clang on every target the program builds for

// A decimal number: units times ten to the power -scale.
struct Decimal {
    Int128 units = 0;
    int scale = 0;
};

// value as a decimal number (an optional minus, digits, at most one "."),
// or with impliedDecimals as a whole number whose last impliedDecimals
// digits are decimal places: "1250" with 2 is 12.50. Nothing when value is
// no such number (a point with places implied among them), impliedDecimals
// is negative, or it holds more significant digits or decimal places than
// the range takes.
std::optional<Decimal> ReadExactDecimal(std::string_view value, int impliedDecimals = 0);

// A sum of decimals and of products of two, exact until it leaves the range.
class DecimalSum {
public:
    void Add(const Decimal& d);
    void Subtract(const Decimal& d);
    void AddProduct(const Decimal& a, const Decimal& b);
    // Adds what other summed; out of range when either is.
    void Add(const DecimalSum& other);
    // A value the range does not take, now or earlier.
    void MarkOutOfRange() { outOfRange_ = true; }
    bool InRange() const { return !outOfRange_; }
    // The sum in whole hundredths, half away from zero; nothing when out of range.
    std::optional<Int128> Hundredths() const;

private:
    Int128 units_ = 0;
    int scale_ = 0;
    bool outOfRange_ = false;
};

// n in decimal digits, with a minus when negative.
std::string ToDecimalText(Int128 n);

} // namespace edi
