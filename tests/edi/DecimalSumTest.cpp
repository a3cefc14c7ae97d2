// The exact decimal sums the totals check adds with: reading, one rounding, range.
#include "edi/DecimalSum.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using edi::Decimal;
using edi::DecimalSum;
using edi::Int128;
using edi::ReadExactDecimal;
using edi::ToDecimalText;

// Shows units and scale together, because amounts that compare equal can be held differently: 1250
// with two implied places gives "1250e-2", while a written 12.50 gives "125e-1".
std::string Shown(const std::optional<Decimal>& d)
{
    return d ? ToDecimalText(d->units) + "e-" + std::to_string(d->scale) : "none";
}

TEST(DecimalSumTest, ReadsTheNumbersX12Writes)
{
    // With a written point, trailing zeros after it are dropped, so -0.50 becomes -5e-1 and 0.000
    // becomes 0e-0. With implied places they stay: 1250 remains 1250e-2. The limits are 38 digits
    // and 38 decimals, and one more of either gives no value.
    const struct {
        const char* text;
        int implied;
        const char* expected; // units e-scale, or "none"
    } cases[] = {
        {"12.34", 0, "1234e-2"},
        {"-0.50", 0, "-5e-1"},
        {"1250", 2, "1250e-2"}, // SAC05 in cents
        {"12.50", 2, "none"},   // no point where the places are implied
        {"12.50", 0, "125e-1"},
        {"-.0", 0, "0e-0"},
        {"1.2.0", 0, "none"},
        {"1234567890123456789.5", 0, "12345678901234567895e-1"}, // past 64 bits
        {"007", 0, "7e-0"},
        {"0.000", 0, "0e-0"},
        {"1.", 0, "1e-0"},
        {".5", 0, "5e-1"},
        {"99999999999999999999999999999999999999", 0, "99999999999999999999999999999999999999e-0"},
        {"999999999999999999999999999999999999999", 0, "none"}, // 39 digits
        {"0.00000000000000000000000000000000000001", 0, "1e-38"},
        {"0.000000000000000000000000000000000000001", 0, "none"}, // finer than the range
        {"", 0, "none"},
        {"-", 0, "none"},
        {".", 0, "none"},
        {"1.2.3", 0, "none"},
        {"1E5", 0, "none"},
        {" 1", 0, "none"},
        {"+1", 0, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Shown(ReadExactDecimal(c.text, c.implied)), c.expected);
    }
}

// Rounded once, half away from zero, as TDS01 is.
TEST(DecimalSumTest, HundredthsRoundHalfAwayFromZero)
{
    // The product must be rounded, not its factors: 10 x 1.0005 is 10.005, or 1000.5 cents, and
    // gives 1001, while a price first rounded to 1.00 would give 1000.
    const struct {
        const char* quantity;
        const char* price;
        long long cents;
    } cases[] = {
        {"1", "1.005", 101},  {"10", "1.0005", 1001},  {"-1", "1.005", -101}, {"1", "1.00499", 100},
        {"3", "0.1", 30},     {"1", "-1.00499", -100}, {"0", "1.005", 0},     {"2.5", "0.003", 1},
        {"1", "12.34", 1234}, {"0.001", "0.001", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.quantity) + " x " + c.price);
        DecimalSum sum;
        sum.AddProduct(*ReadExactDecimal(c.quantity), *ReadExactDecimal(c.price));
        ASSERT_TRUE(sum.Hundredths());
        EXPECT_EQ(ToDecimalText(*sum.Hundredths()), std::to_string(c.cents));
    }
}

// Five million lines of 12.34 are 61,700,000.00 exactly; a double sum drifts
// by a cent.
TEST(DecimalSumTest, FiveMillionAdditionsStayExact)
{
    const Decimal price = *ReadExactDecimal("12.34");
    DecimalSum sum;
    for (int i = 0; i < 5'000'000; ++i)
        sum.Add(price);
    ASSERT_TRUE(sum.Hundredths());
    EXPECT_EQ(ToDecimalText(*sum.Hundredths()), "6170000000");
}

TEST(DecimalSumTest, ASumBeyondTheRangeHasNoValue)
{
    // The square lies just under 10^40, and 128 signed bits end near 1.7 x 10^38.
    const Decimal big = *ReadExactDecimal("99999999999999999999"); // 20 digits
    {
        SCOPED_TRACE("a product of 40 digits");
        DecimalSum sum;
        sum.AddProduct(big, big);
        EXPECT_FALSE(sum.InRange());
        EXPECT_EQ(sum.Hundredths(), std::nullopt);
    }
    {
        SCOPED_TRACE("a sum that carries past 128 bits, and stays out after coming back");
        DecimalSum sum;
        const Decimal nines = *ReadExactDecimal("99999999999999999999999999999999999999");
        sum.Add(nines);
        // The second addition makes about 2 x 10^38, which no longer fits. The subtraction would
        // bring the true total back to 38 nines, but the mark of being out of range must stay,
        // since the carry was lost.
        sum.Add(nines);
        EXPECT_FALSE(sum.InRange());
        sum.Subtract(nines);
        EXPECT_EQ(sum.Hundredths(), std::nullopt);
    }
    {
        SCOPED_TRACE("a fine amount, then a large one brought to its scale");
        DecimalSum sum;
        sum.Add(*ReadExactDecimal("0.0000000000000000000000001"));
        // Both amounts are readable alone. Adding them needs one scale, and each decimal of the
        // finer one multiplies the units of the larger by ten.
        sum.Add(*ReadExactDecimal("1000000000000000"));
        EXPECT_FALSE(sum.InRange());
    }
    {
        SCOPED_TRACE("whole hundredths of a value with 37 digits");
        DecimalSum sum;
        // In range as it stands, but counting it in hundredths adds two digits, and 39 are too
        // many.
        sum.Add(*ReadExactDecimal("9999999999999999999999999999999999999"));
        EXPECT_TRUE(sum.InRange());
        EXPECT_EQ(sum.Hundredths(), std::nullopt) << "times 100 leaves the range";
    }
    {
        SCOPED_TRACE("a sum out of range poisons the sum it is added to");
        DecimalSum lines, extras;
        lines.Add(*ReadExactDecimal("1"));
        extras.MarkOutOfRange();
        lines.Add(extras);
        EXPECT_EQ(lines.Hundredths(), std::nullopt);
    }
}

TEST(DecimalSumTest, DecimalText)
{
    EXPECT_EQ(ToDecimalText(0), "0");
    EXPECT_EQ(ToDecimalText(-5), "-5");
    // Built digit by digit, since no standard integer literal is sure to hold 38 nines.
    Int128 most = 0;
    for (int i = 0; i < 38; ++i)
        most = most * 10 + 9;
    EXPECT_EQ(ToDecimalText(most), std::string(38, '9'));
    EXPECT_EQ(ToDecimalText(-most), "-" + std::string(38, '9'));
}

} // namespace
