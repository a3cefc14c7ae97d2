// The field text conversions, against the reading and writing rules of the
// invoice form: every number and date the arithmetic and the generator see
// passes through these five functions.
#include "form/FieldText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <random>
#include <string>

namespace kestrane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct ReadCase {
    const char* text;
    double number;
};

// The comparison is exact, with no tolerance: each text must give the very double that the C++
// literal in the table gives.
void ExpectReads(const ReadCase& c)
{
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    const double got = ReadNumber(c.text);
    EXPECT_EQ(got, c.number);
    // `0.0 == -0.0` is true, so the equality above cannot tell the two zeros apart. The sign bit
    // can, and the rows for "-" (plain 0) and "-0" (minus 0) rely on it.
    EXPECT_EQ(std::signbit(got), std::signbit(c.number)) << "sign of " << got;
}

TEST(ReadNumber, TheReadingTable)
{
    // Reading takes the longest number at the front and ignores the rest. "1,5" stops at the comma
    // and gives 1, while "$12" stops before any digit and gives 0.
    const ReadCase cases[] = {
        {"16", 16},
        {"12.34", 12.34},
        {"1048.90", 1048.9},
        {"", 0},
        {" ", 0},
        {"12abc", 12},
        {" 1 000", 1000},
        {"1,5", 1},
        {"$12", 0},
        {"-3", -3},
        {"+2.5", 2.5},
        {".5", 0.5},
        {"5.", 5},
        {"-", 0},
        {".", 0},
        {"1E+15", 1e15},
        {"1.5E-07", 0.00000015},
    };
    for (const auto& c : cases)
        ExpectReads(c);
}

TEST(ReadNumber, BlanksAreDroppedWhereverTheyStand)
{
    // Blanks go before the number is parsed, so "1 . 5 E - 2" becomes "1.5E-2", which is 0.015,
    // and " 12 345 units" becomes "12345units", which reads as 12345.
    const ReadCase cases[] = {
        {" 12 345 units", 12345}, {"- 5", -5},      {"\t7\n", 7},
        {"1 . 5 E - 2", 0.015},   {"1\t2\n3", 123}, {"\r5", 0}, // only space, tab and line feed are dropped
    };
    for (const auto& c : cases)
        ExpectReads(c);
}

TEST(ReadNumber, PartlyTypedEntriesReadWithoutComplaint)
{
    // An exponent without digits is left out and the mantissa stands, so "1.5E-" is 1.5. A sign
    // without any digit gives plain 0, but "-0" has a digit and keeps its sign.
    const ReadCase cases[] = {
        {"1E", 1}, {"1.5E-", 1.5}, {"1E+", 1}, {"-.", 0}, {"+", 0}, {"0.", 0}, {"-0", -0.0},
    };
    for (const auto& c : cases)
        ExpectReads(c);
}

TEST(ReadNumber, TheNumberEndsAtTheFirstCharacterThatCannotContinueIt)
{
    // The C library's strtod would take "inf", "nan" and "0x10" as numbers, so handing the text
    // straight to it would break these rows. "Overflow" is what NumberToText writes for a number
    // that is not finite, and it reads back as 0.
    const ReadCase cases[] = {
        {"2e3x", 2000},
        {"12.34.56", 12.34},
        {"1,500", 1},
        {"1D3", 1}, // "D" is no exponent letter here
        {"3x5", 3},
        {"5E2E3", 500},
        {"--5", 0},
        {"+-5", 0},
        {"inf", 0},
        {"nan", 0},
        {"Overflow", 0},
        {"0x10", 0},
        {"&H10", 0},
        {"\xE2\x82\xAC"
         "5",
         0}, // a euro sign, in UTF-8
    };
    for (const auto& c : cases)
        ExpectReads(c);
}

TEST(ReadNumber, ReadsBackWhatNumberToTextWrites)
{
    // Rounding to 15 digits can carry a number out of range: the largest double, about
    // 1.7976931348623157E+308, is written with the ending 232, which is above it and reads as
    // infinity. One step lower in the last digit, 231, is still finite.
    const ReadCase cases[] = {
        {"1E+15", 1e15},
        {"1.23456789012346E+15", 1234567890123460},
        {"1E-05", 0.00001},
        {"-37.02", -37.02},
        {"1.79769313486232E+308", kInf}, // DBL_MAX rounded up to 15 digits lies beyond the range
        {"1.79769313486231E+308", 1.79769313486231e308},
    };
    for (const auto& c : cases)
        ExpectReads(c);
    EXPECT_EQ(ReadNumber("1048.90"), ReadNumber("1048.9"));
}

TEST(ReadNumber, BeyondTheDoubleRangeGivesInfinityNeverASmallNumber)
{
    // These two strings need names of their own because the table keeps only their c_str()
    // pointers, which must stay valid until the loop is done.
    const std::string hundredsOfDigits = std::string(400, '9');
    const std::string tinyFraction = "0." + std::string(400, '0') + "1";
    // Mantissa and exponent decide the range together: "0.01E+311" is 1E+309 and overflows, while
    // "0.001E+311" is 1E+308 and fits. An exponent of twenty nines is too large for a 64-bit
    // integer, yet must still end at infinity or zero according to its sign. A zero mantissa stays
    // 0 whatever the exponent.
    const ReadCase cases[] = {
        {"1E+400", kInf},
        {"-1E+400", -kInf},
        {"1E+99999999999999999999", kInf},
        {hundredsOfDigits.c_str(), kInf},
        {"0.01E+311", kInf},
        {"0.001E+311", 1e308},
        {"1E-400", 0},
        {"-1E-400", -0.0},
        {"1E-99999999999999999999", 0},
        {tinyFraction.c_str(), 0},
        {"0E+99999", 0},
        {"1E-310", 1e-310}, // subnormal, still within the range
    };
    for (const auto& c : cases)
        ExpectReads(c);
}

struct WriteCase {
    // Shown when a case fails, since the number alone would not tell which sum or product it came
    // from.
    const char* what;
    double number;
    const char* text;
};

void ExpectWrites(const WriteCase& c)
{
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NumberToText(c.number), c.text);
}

TEST(NumberToText, TheWritingTable)
{
    // Fifteen significant digits are kept, which hides binary noise: 0.1 + 0.2 is
    // 0.30000000000000004 as a double and is written "0.3". A number that needs sixteen digits
    // before the point, such as 10 to the 15th, goes to exponent form, with at least two exponent
    // digits.
    const WriteCase cases[] = {
        {"12.34 x 16", 12.34 * 16, "197.44"},
        {"12.34 x 85", 12.34 * 85, "1048.9"},
        {"1382.08 + 111.06", 1382.08 + 111.06, "1493.14"},
        {"0.1 + 0.2", 0.1 + 0.2, "0.3"},
        {"2554.38 x 100", 2554.38 * 100, "255438"},
        {"-3 x 12.34", -3 * 12.34, "-37.02"},
        {"123456789012345", 123456789012345.0, "123456789012345"},
        {"10 to the 15th", 1e15, "1E+15"},
        {"1234567890123456", 1234567890123456.0, "1.23456789012346E+15"},
        {"0.0001", 0.0001, "0.0001"},
        {"0.00001", 0.00001, "1E-05"},
    };
    for (const auto& c : cases)
        ExpectWrites(c);
    // If the sum happened to equal 1493.14 exactly, its row would pass even without any rounding.
    ASSERT_NE(1382.08 + 111.06, 1493.14) << "the case only shows rounding if the sum is off";
}

TEST(NumberToText, TheEdgesOfPositionalForm)
{
    // The form is chosen after rounding, not before. 999999999999999.9 is below 10 to the 15th,
    // but its fifteen digits carry to 1000000000000000, so it must come out as "1E+15". The double
    // just below 0.0001 rounds up to it in the same way and stays positional.
    const WriteCase cases[] = {
        {"largest positional", 999999999999999.0, "999999999999999"},
        {"carry to the next power of ten", 999999999999999.9, "1E+15"},
        {"10 to the 14th", 1e14, "100000000000000"},
        {"negative exponent form", -1234567890123456.0, "-1.23456789012346E+15"},
        {"smallest positional", 0.0001, "0.0001"},
        {"0.00012345", 0.00012345, "0.00012345"},
        {"one step below 0.0001", std::nextafter(0.0001, 0.0), "0.0001"}, // rounds up into positional form
        {"1.5E-07", 1.5e-7, "1.5E-07"},
        {"three-digit exponent", 1e100, "1E+100"},
        {"negative three-digit exponent", 1e-100, "1E-100"},
        {"largest double", std::numeric_limits<double>::max(), "1.79769313486232E+308"},
        {"smallest subnormal", std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
        {"one and a half", 1.5, "1.5"},
        {"no trailing zeros", 1048.90, "1048.9"},
        {"whole number", 2000.0, "2000"},
        {"negative fraction", -0.5, "-0.5"},
    };
    for (const auto& c : cases)
        ExpectWrites(c);
}

TEST(NumberToText, ZeroOfEitherSignIsZero)
{
    // ReadNumber keeps the sign of a minus zero, and a negative quantity times zero produces one,
    // so the writing has to drop it or a field would show "-0".
    const WriteCase cases[] = {
        {"positive zero", 0.0, "0"},
        {"negative zero", -0.0, "0"},
        {"-3 x 0", -3 * 0.0, "0"},
    };
    for (const auto& c : cases)
        ExpectWrites(c);
}

TEST(NumberToText, WhatIsNotFiniteIsOverflow)
{
    const WriteCase cases[] = {
        {"infinity", kInf, "Overflow"},
        {"minus infinity", -kInf, "Overflow"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "Overflow"},
        {"product beyond the range", 1e200 * 1e200, "Overflow"},
    };
    for (const auto& c : cases)
        ExpectWrites(c);
    // The table spells the word out; this line ties the shared constant to the same text.
    EXPECT_EQ(NumberToText(kInf), kOverflowText);
}

// Writing, reading and writing again changes nothing: the running totals of
// the grid depend on a written figure reading back as itself.
TEST(NumberToText, AWrittenNumberReadsBackAsItsRoundedSelf)
{
    // A fixed seed repeats the same engine sequence on each run, so a failing value can be met
    // again.
    std::mt19937_64 random(20240607);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    // The mantissa stays below 10, so with 307 as the top exponent the product is below 1E+308 and
    // finite even after rounding. The bottom, -320, reaches into the subnormal numbers.
    std::uniform_int_distribution<int> exponent(-320, 307);
    for (int n = 0; n < 20000; ++n) {
        const double value = (n % 2 ? -1 : 1) * mantissa(random) * std::pow(10.0, exponent(random));
        const std::string once = NumberToText(value);
        const double back = ReadNumber(once);
        SCOPED_TRACE(once);
        // A fatal check ends the test at the first bad value instead of reporting up to 20000 of
        // them.
        ASSERT_TRUE(std::isfinite(back));
        // The texts are compared, not the doubles: the first writing may lose digits beyond the
        // fifteenth, so `back` can differ from `value`, but a second writing must lose nothing
        // more.
        ASSERT_EQ(NumberToText(back), once);
    }
}

TEST(IntegerToText, DigitsWithAMinusSignOnlyWhenNegative)
{
    // The last two rows are the ends of the 16-bit range. The magnitude of -32768 is 32768, which
    // does not fit in std::int16_t, so its digits cannot be had by negating within that type.
    const struct {
        std::int16_t value;
        const char* text;
    } cases[] = {
        {0, "0"}, {7, "7"}, {100, "100"}, {-1, "-1"}, {32767, "32767"}, {-32768, "-32768"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(IntegerToText(c.value), c.text);
    }
}

TEST(TotalToCents, TheDecimalTotalRoundedHalfAwayFromZero)
{
    // The rounding works on the decimal digits of the text. Going through a double, 1.005 times
    // 100 would fall just short of 100.5 and give 100 instead of 101. An exponent is applied
    // first, so "5E-03" is half a cent and rounds to "1".
    const struct {
        const char* text;
        const char* cents;
    } cases[] = {
        {"2554.38", "255438"},
        {"1.005", "101"}, // the double nearest 1.005, times 100, lies below 100.5
        {"2.675", "268"}, // likewise below 267.5
        {"0.004", "0"},
        {"-0.004", "0"}, // never "-0"
        {"0.005", "1"},
        {"-0.005", "-1"},
        {"255438.565", "25543857"},
        {"-37.02", "-3702"},
        {"99.995", "10000"}, // the carry runs through every digit
        {"0", "0"},
        {"", "0"},
        {"abc", "0"},
        {"007.50", "750"},
        {"1.5E+3", "150000"},
        {"1.23400000000234E+12", "123400000000234"},
        {"1E-05", "0"},
        {"5E-03", "1"},
        {"9999999999999.99", "999999999999999"},
        {" 12 345.678x", "1234568"}, // read as ReadNumber reads it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        const auto got = TotalToCents(c.text);
        // Reading `*got` from an empty optional is undefined behaviour, so the check must be
        // fatal.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.cents);
    }
}

TEST(TotalToCents, CentsOfMoreThanFifteenDigitsAreRefused)
{
    // The digits are counted after rounding: "9999999999999.99" gives fifteen nines and passes in
    // the table above, but "9999999999999.995" carries to 10 to the 15th, sixteen digits, and is
    // refused.
    const char* cases[] = {
        "10000000000000", "9999999999999.995", "-10000000000000", "1.23400000000234E+15",
        "1E+308",         "1E+999999999999",   "1.5E+306",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(std::string("text \"") + text + "\"");
        EXPECT_FALSE(TotalToCents(text).has_value());
    }
    // A huge negative exponent is no reason to refuse, because the amount simply rounds to zero
    // cents.
    EXPECT_EQ(TotalToCents("1E-999999999999"), "0");
}

TEST(DateToYYYYMMDD, MonthDayYearBecomesEightDigits)
{
    // Month and day may have one digit and are padded, so "1/5/1997" becomes "19970105". Blanks
    // around the whole date are allowed.
    const struct {
        const char* text;
        const char* digits;
    } cases[] = {
        {"12/11/1997", "19971211"},   {"12/07/1997", "19971207"}, {"12/19/1997", "19971219"},
        {"1/5/1997", "19970105"},     {"01/05/1997", "19970105"}, {"2/29/2000", "20000229"},
        {"2/29/1996", "19960229"},    {"12/31/9999", "99991231"}, {"1/1/0001", "00010101"},
        {" 12/11/1997 ", "19971211"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = DateToYYYYMMDD(c.text);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.digits);
    }
}

TEST(DateToYYYYMMDD, AnythingElseIsAFailureNeverAMadeUpDate)
{
    // The calendar is checked as well as the shape: 1900 divides by 100 but not by 400, so it has
    // no February 29, while 2000 in the table above does. A year needs exactly four digits and
    // 0000 is refused. A blank inside, as in "1/5/ 1997", fails too, unlike in ReadNumber.
    const char* cases[] = {
        "",
        " ",
        "2/30/1997",
        "2/29/1997",
        "2/29/1900",
        "4/31/1997",
        "1/32/1997",
        "13/1/1997",
        "0/1/1997",
        "1/0/1997",
        "12/11/97",
        "12/11/19977",
        "123/1/1997",
        "1/123/1997",
        "12-11-1997",
        "1997/12/11",
        "12/11/1997x",
        "x12/11/1997",
        "Dec 11 1997",
        "12//1997",
        "12/11/",
        "/11/1997",
        "+1/5/1997",
        "1/5/ 1997",
        "12/11/0000",
        "12/11/1997/1",
        "\xEF\xBC\x91/5/1997", // a full-width digit one, in UTF-8
    };
    for (const char* text : cases) {
        SCOPED_TRACE(std::string("text \"") + text + "\"");
        EXPECT_FALSE(DateToYYYYMMDD(text).has_value());
    }
}

TEST(IsFilled, OnlySpacesCountAsEmpty)
{
    // A lone tab counts as filled here, although ReadNumber drops tabs and would read the same
    // text as 0.
    const struct {
        const char* text;
        bool filled;
    } cases[] = {
        {"", false},  {" ", false},        {"   ", false}, {" A ", true},
        {"\t", true}, {"000111111", true}, {"A", true},    {"  .", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(IsFilled(c.text), c.filled);
    }
}

// A host whose numbers use a decimal comma: the C library's locale and the
// C++ global locale both switched, and proved switched before anything else.
class UnderADecimalCommaLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The returned pointer may refer to storage that the next setlocale call overwrites, so
        // the name is copied into a string before anything is switched.
        saved_ = std::setlocale(LC_ALL, nullptr);
        savedGlobal_ = std::locale();
        // A fatal failure in SetUp keeps the test body from running, so a machine without this
        // locale fails here and cannot pass under a decimal point. TearDown still runs.
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
            << "the de_DE.UTF-8 locale is not installed; tools/dev.sh generates it";
        std::locale::global(std::locale("de_DE.UTF-8"));
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    }
    // Both locales belong to the whole process, so without this the decimal comma would carry over
    // into the tests that run later.
    void TearDown() override
    {
        std::setlocale(LC_ALL, saved_.c_str());
        std::locale::global(savedGlobal_);
    }

private:
    std::string saved_;
    std::locale savedGlobal_;
};

TEST_F(UnderADecimalCommaLocale, NumbersStillUseAPointAndNoGroupSeparators)
{
    // In German notation "1.234,5" would be 1234.5 and 1234567.25 would be written "1.234.567,25".
    // The expected results show that neither the comma nor the grouping points have any effect.
    EXPECT_EQ(ReadNumber("1,5"), 1);
    EXPECT_EQ(ReadNumber("1.5"), 1.5);
    EXPECT_EQ(ReadNumber("1.234,5"), 1.234);
    EXPECT_EQ(NumberToText(1.5), "1.5");
    EXPECT_EQ(NumberToText(1234567.25), "1234567.25");
    EXPECT_EQ(NumberToText(1.5e-7), "1.5E-07");
    EXPECT_EQ(DateToYYYYMMDD("12/11/1997"), "19971211");
}

} // namespace
} // namespace kestrane
