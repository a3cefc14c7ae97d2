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
    if (impliedDecimals < 0)
        return std::nullopt;
    std::size_t i = 0;
    const bool negative = !v.empty() && v[0] == '-';
    if (negative)
        ++i;
    // Up to 18 digits in 64 bits, the common case; 128 bits past them.
    std::uint64_t narrow = 0;
    Int128 wide = 0;
    int digits = 0;   // significant digits, leading zeros not counted
    int decimals = 0; // digits after the point that carry value
    int zeros = 0;    // zeros after the point not yet followed by a digit, so perhaps trailing
    bool point = false;
    bool any = false;
    const auto take = [&](unsigned d) {
        if (digits == 0 && d == 0)
            return true;
        ++digits;
        if (digits <= 18) {
            narrow = narrow * 10 + d;
        } else {
            if (digits > kMaxDigits)
                return false;
            if (digits == 19)
                wide = static_cast<Int128>(narrow);
            wide = wide * 10 + d;
        }
        return true;
    };
    for (; i < v.size(); ++i) {
        if (v[i] == '.') {
            if (point || impliedDecimals != 0) // places implied are written without a point
                return std::nullopt;
            point = true;
            continue;
        }
        const auto d = static_cast<unsigned>(static_cast<unsigned char>(v[i]) - '0');
        if (d > 9)
            return std::nullopt;
        any = true;
        if (!point) {
            if (!take(d))
                return std::nullopt;
            continue;
        }
        // Trailing zeros after the point carry no value; leaving them out
        // keeps the scale small and the sum at one scale.
        if (d == 0) {
            ++zeros;
            continue;
        }
        for (; zeros > 0; --zeros) {
            ++decimals;
            if (!take(0))
                return std::nullopt;
        }
        ++decimals;
        if (!take(d))
            return std::nullopt;
    }
    if (!any)
        return std::nullopt;
    const Int128 units = digits <= 18 ? static_cast<Int128>(narrow) : wide;
    const int scale = (units == 0 ? 0 : decimals) + impliedDecimals;
    if (scale > kMaxDigits)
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
    if (outOfRange_ || a.scale + b.scale > kMaxDigits) {
        outOfRange_ = true;
        return;
    }
    // Two factors of 64 bits cannot overflow 128: the common case needs no check.
    constexpr Int128 kNarrow = Int128{1} << 62;
    Int128 product = 0;
    if (a.units > -kNarrow && a.units < kNarrow && b.units > -kNarrow && b.units < kNarrow)
        product = a.units * b.units;
    else if (__builtin_mul_overflow(a.units, b.units, &product)) {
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
