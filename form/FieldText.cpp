// Field text conversions: numbers, dates, counts and cents, independent of the locale.
#include "form/FieldText.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>

namespace kestrane {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsDroppedBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// The leading number of a field text as ReadNumber's grammar takes it: the
// text without its blanks, and where the sign, the digits (with at most one
// ".") and the exponent's sign and digits stand in it.
struct ScannedNumber {
    std::string text;
    bool found = false; // a digit was seen
    bool negative = false;
    std::size_t start = 0;         // the "-", or the first digit or "."; a "+" is left out
    std::size_t mantissaStart = 0; // digits and at most one "."
    std::size_t mantissaEnd = 0;
    std::size_t end = 0; // after the exponent, when one counts

    std::string_view Mantissa() const
    {
        return std::string_view(text).substr(mantissaStart, mantissaEnd - mantissaStart);
    }
    // The exponent's sign and digits; empty when there is none.
    std::string_view Exponent() const
    {
        return end > mantissaEnd ? std::string_view(text).substr(mantissaEnd + 1, end - mantissaEnd - 1)
                                 : std::string_view();
    }
};

ScannedNumber ScanNumber(std::string_view field)
{
    ScannedNumber n;
    n.text.reserve(field.size());
    for (char c : field)
        if (!IsDroppedBlank(c))
            n.text.push_back(c);
    const std::string& s = n.text;

    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        n.negative = s[i] == '-';
        ++i;
    }
    // std::from_chars takes "-" but not "+", so a plus sign stays outside the span.
    n.start = n.negative ? i - 1 : i;
    n.mantissaStart = i;
    std::size_t digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (IsDigit(s[i]))
            ++digits;
        else if (s[i] == '.' && !point)
            point = true;
        else
            break;
    }
    n.found = digits > 0;
    n.mantissaEnd = i;

    // An exponent letter counts only when a digit follows it ("1E" is 1).
    n.end = n.mantissaEnd;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        std::size_t k = j;
        while (k < s.size() && IsDigit(s[k]))
            ++k;
        if (k > j)
            n.end = k;
    }
    return n;
}

// The exponent's value, clamped so that no text of digits can overflow a long.
long ExponentValue(std::string_view exponent)
{
    constexpr long kClamp = 1'000'000;
    long e = 0;
    bool negative = false;
    for (char c : exponent) {
        if (c == '-')
            negative = true;
        else if (IsDigit(c) && e < kClamp)
            e = e * 10 + (c - '0');
    }
    return negative ? -e : e;
}

// The power of ten of the first significant digit of a number that
// std::from_chars found out of range: large means overflow, small underflow.
long DecimalMagnitude(std::string_view mantissa, std::string_view exponent)
{
    bool seenPoint = false;
    long integerDigits = 0;
    long leadingFractionZeros = 0;
    bool significant = false;
    for (char c : mantissa) {
        if (c == '.') {
            seenPoint = true;
        } else if (!seenPoint) {
            significant = significant || c != '0';
            if (significant)
                ++integerDigits;
        } else if (!significant) {
            if (c != '0')
                significant = true;
            else
                ++leadingFractionZeros;
        }
    }
    const long magnitude = integerDigits > 0 ? integerDigits - 1 : -(leadingFractionZeros + 1);
    return magnitude + ExponentValue(exponent);
}

} // namespace

double ReadNumber(std::string_view text)
{
    const ScannedNumber n = ScanNumber(text);
    if (!n.found)
        return 0.0;

    double value = 0.0;
    const char* first = n.text.data() + n.start;
    const char* last = n.text.data() + n.end;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        const bool overflow = DecimalMagnitude(n.Mantissa(), n.Exponent()) >= 0;
        const double magnitude = overflow ? std::numeric_limits<double>::infinity() : 0.0;
        return n.negative ? -magnitude : magnitude;
    }
    if (ec != std::errc() || ptr != last)
        return 0.0; // cannot happen for what the scanner passes; no guess either way
    return value;
}

std::optional<std::string> TotalToCents(std::string_view text)
{
    const ScannedNumber n = ScanNumber(text);
    if (!n.found)
        return "0";

    // The number is 0.D times ten to the power `point`, D the mantissa's digits;
    // in cents the point moves two places right.
    std::string digits;
    long point = 0;
    bool seenPoint = false;
    for (char c : n.Mantissa()) {
        if (c == '.') {
            seenPoint = true;
            continue;
        }
        if (digits.empty() && c == '0') { // leading zeros carry no digit
            if (seenPoint)
                --point;
            continue;
        }
        digits.push_back(c);
        if (!seenPoint)
            ++point;
    }
    if (digits.empty())
        return "0";
    point += ExponentValue(n.Exponent()) + 2;
    if (point > static_cast<long>(kMaxCentsDigits))
        return std::nullopt;

    // Whole cents, then half away from zero by the first digit dropped.
    std::string cents;
    for (long k = 0; k < point; ++k)
        cents.push_back(k < static_cast<long>(digits.size()) ? digits[static_cast<std::size_t>(k)] : '0');
    const char dropped
        = point >= 0 && point < static_cast<long>(digits.size()) ? digits[static_cast<std::size_t>(point)] : '0';
    if (dropped >= '5') {
        std::size_t k = cents.size();
        while (k > 0 && cents[k - 1] == '9')
            cents[--k] = '0';
        if (k == 0)
            cents.insert(cents.begin(), '1');
        else
            ++cents[k - 1];
    }
    if (cents.empty())
        return "0"; // less than half a cent, of either sign
    if (cents.size() > kMaxCentsDigits)
        return std::nullopt;
    return n.negative ? "-" + cents : cents;
}

std::string NumberToText(double value)
{
    if (!std::isfinite(value))
        return std::string(kOverflowText);
    if (value == 0.0)
        return "0";
    // to_chars general with precision 15 is %.15g in the C locale.
    std::array<char, 32> buffer{};
    const auto [ptr, ec]
        = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 15);
    if (ec != std::errc())
        return std::string(kOverflowText); // 32 characters hold every finite double at 15 digits
    std::string text(buffer.data(), ptr);
    for (char& c : text)
        if (c == 'e')
            c = 'E';
    return text;
}

std::string IntegerToText(std::int16_t value)
{
    std::array<char, 8> buffer{};
    const auto [ptr, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    (void)ec; // eight characters hold "-32768"
    return std::string(buffer.data(), ptr);
}

std::optional<std::string> DateToYYYYMMDD(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);

    // Takes a run of minDigits to maxDigits digits followed by `separator`
    // (or by the end of the text when separator is 0).
    auto takeNumber = [&text](std::size_t minDigits, std::size_t maxDigits, char separator) -> std::optional<int> {
        std::size_t n = 0;
        while (n < text.size() && IsDigit(text[n]))
            ++n;
        if (n < minDigits || n > maxDigits)
            return std::nullopt;
        int value = 0;
        for (std::size_t k = 0; k < n; ++k)
            value = value * 10 + (text[k] - '0');
        text.remove_prefix(n);
        if (separator == 0) {
            if (!text.empty())
                return std::nullopt;
        } else {
            if (text.empty() || text.front() != separator)
                return std::nullopt;
            text.remove_prefix(1);
        }
        return value;
    };

    const auto month = takeNumber(1, 2, '/');
    if (!month)
        return std::nullopt;
    const auto day = takeNumber(1, 2, '/');
    if (!day)
        return std::nullopt;
    const auto year = takeNumber(4, 4, 0);
    if (!year || *year == 0)
        return std::nullopt;

    const std::chrono::year_month_day date{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                                           std::chrono::day{static_cast<unsigned>(*day)}};
    if (!date.ok())
        return std::nullopt;

    std::string out(8, '0');
    auto put = [&out](std::size_t at, std::size_t width, int value) {
        for (std::size_t k = 0; k < width; ++k) {
            out[at + width - 1 - k] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(0, 4, *year);
    put(4, 2, *month);
    put(6, 2, *day);
    return out;
}

bool IsFilled(std::string_view text)
{
    return text.find_first_not_of(' ') != std::string_view::npos;
}

} // namespace kestrane
