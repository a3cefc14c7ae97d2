// Exact decimal sums: reading, scaling with overflow checks, one rounding.
#include "DecimalSum.h"

#include <array>

namespace edi {

namespace {

// The most digits an Int128 holds whatever they are: 10^38 < 2^127.
constexpr int kMaxDigits = 38;

constexpr std::array<Int128, kMaxDigits + 1> MakeTens()
{
    std::array<Int128, kMaxDigits + 1> tens{};
    tens[0] = 1;
    for (std::size_t i = 1; i < tens.size(); ++i)
        tens[i] = tens[i - 1] * 10;
    return tens;
}

constexpr std::array<Int128, kMaxDigits + 1> kTens = MakeTens();

// x times 10^by, or nothing when that leaves the range.
std::optional<Int128> Scaled(Int128 x, int by)
{
    if (by < 0 || by > kMaxDigits)
        return std::nullopt;
    Int128 out = 0;
    if (__builtin_mul_overflow(x, kTens[static_cast<std::size_t>(by)], &out))
        return std::nullopt;
    return out;
}

} // namespace

std::optional<Decimal> ReadExactDecimal(std::string_view v, int impliedDecimals)
{
    std::size_t i = 0;
    const bool negative = !v.empty() && v[0] == '-';
    if (negative)
        ++i;
    Int128 units = 0;
    int digits = 0;   // significant digits taken, leading zeros not counted
    int decimals = 0; // digits after the point
    bool point = false;
    bool any = false;
    for (; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            return std::nullopt;
        any = true;
        if (point)
            ++decimals;
        if (units == 0 && c == '0')
            continue;
        if (++digits > kMaxDigits)
            return std::nullopt;
        units = units * 10 + (c - '0');
    }
    if (!any)
        return std::nullopt;
    // Trailing zeros after the point carry no value; dropping them keeps the scale small.
    while (decimals > 0 && units % 10 == 0 && units != 0) {
        units /= 10;
        --decimals;
    }
    if (units == 0)
        decimals = 0;
    const int scale = decimals + impliedDecimals;
    if (impliedDecimals < 0 || scale > kMaxDigits)
        return std::nullopt;
    return Decimal{negative ? -units : units, scale};
}

void DecimalSum::Add(const Decimal& d)
{
    if (outOfRange_)
        return;
    // Both at the finer of the two scales, then one addition.
    Int128 mine = units_;
    Int128 theirs = d.units;
    int scale = scale_;
    if (d.scale > scale_) {
        const auto up = Scaled(units_, d.scale - scale_);
        if (!up) {
            outOfRange_ = true;
            return;
        }
        mine = *up;
        scale = d.scale;
    } else if (d.scale < scale_) {
        const auto up = Scaled(d.units, scale_ - d.scale);
        if (!up) {
            outOfRange_ = true;
            return;
        }
        theirs = *up;
    }
    Int128 sum = 0;
    if (__builtin_add_overflow(mine, theirs, &sum)) {
        outOfRange_ = true;
        return;
    }
    units_ = sum;
    scale_ = scale;
}

void DecimalSum::Subtract(const Decimal& d)
{
    // Every value in range has its negative in range: the range is symmetric to 10^38.
    Add(Decimal{-d.units, d.scale});
}

void DecimalSum::AddProduct(const Decimal& a, const Decimal& b)
{
    Int128 product = 0;
    if (outOfRange_ || a.scale + b.scale > kMaxDigits || __builtin_mul_overflow(a.units, b.units, &product)) {
        outOfRange_ = true;
        return;
    }
    Add(Decimal{product, a.scale + b.scale});
}

void DecimalSum::Add(const DecimalSum& other)
{
    if (other.outOfRange_)
        outOfRange_ = true;
    else
        Add(Decimal{other.units_, other.scale_});
}

std::optional<Int128> DecimalSum::Hundredths() const
{
    if (outOfRange_)
        return std::nullopt;
    if (scale_ <= 2)
        return Scaled(units_, 2 - scale_);
    const Int128 unit = kTens[static_cast<std::size_t>(scale_ - 2)];
    Int128 whole = units_ / unit;
    const Int128 rest = units_ % unit; // the sign of units_
    // Half away from zero, compared without doubling the rest (which could overflow).
    if (rest >= unit - rest)
        ++whole;
    else if (-rest >= unit + rest)
        --whole;
    return whole;
}

std::string ToDecimalText(Int128 n)
{
    if (n == 0)
        return "0";
    std::string text;
    const bool negative = n < 0;
    while (n != 0) {
        const int digit = static_cast<int>(n % 10);
        text.insert(text.begin(), static_cast<char>('0' + (negative ? -digit : digit)));
        n /= 10;
    }
    return negative ? "-" + text : text;
}

} // namespace edi
