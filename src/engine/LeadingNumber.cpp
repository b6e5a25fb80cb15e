/*
 * Reads a number in two passes: readLeadingNumber first measures how far the mantissa and exponent
 * reach, then gives std::from_chars just that stretch, without the sign, because from_chars
 * rejects a leading plus. from_chars reports overflow and underflow with the same error and leaves
 * its output unchanged, so decimalMagnitude settles which of the two it was by counting digits.
 * The sign is applied last and so reaches infinities and zeros too.
 */
#include "engine/LeadingNumber.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace zep
{
namespace
{
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

std::size_t skipDigits (std::string_view text, std::size_t position) noexcept
{
    while (position < text.size() && isDigit (text[position]))
        ++position;

    return position;
}
// The decimal exponent of a number's first significant digit (saturating far beyond any double),
// which tells an overflow from an underflow.
long long decimalMagnitude (std::string_view mantissa, std::string_view exponent) noexcept
{
    // Capping at 10^12 after each digit keeps the next exponentValue * 10 + 9 near 10^13, so a
    // long long cannot overflow however long the text is.
    constexpr long long limit = 1'000'000'000'000LL;
    long long exponentValue = 0;
    auto negative = false;

    for (const auto c : exponent)
    {
        if (c == '-')
            negative = true;
        else if (isDigit (c))
            exponentValue = std::min (limit, exponentValue * 10 + (c - '0'));
    }

    long long digitsBeforePoint = 0;
    long long zerosAfterPoint = 0;
    auto afterPoint = false;
    auto significant = false;

    for (const auto c : mantissa)
    {
        if (c == '.')
            afterPoint = true;
        else if (!afterPoint && (significant || c != '0'))
        {
            significant = true;
            digitsBeforePoint = std::min (limit, digitsBeforePoint + 1);
        }
        else if (afterPoint && !significant)
        {
            if (c != '0')
                significant = true;
            else
                zerosAfterPoint = std::min (limit, zerosAfterPoint + 1);
        }
    }

    // "123.4" has three digits before the point and gives 2; "0.00012" has none and three zeros
    // after it, which gives -4.
    const auto magnitude = digitsBeforePoint > 0 ? digitsBeforePoint - 1 : -(zerosAfterPoint + 1);
    return magnitude + (negative ? -exponentValue : exponentValue);
}
} // namespace

double readLeadingNumber (std::string_view text) noexcept
{
    std::size_t position = 0;
    auto negative = false;

    if (position < text.size() && (text[position] == '+' || text[position] == '-'))
        negative = text[position++] == '-';

    const auto mantissaStart = position;
    const auto integerEnd = skipDigits (text, position);
    auto mantissaEnd = integerEnd;

    if (mantissaEnd < text.size() && text[mantissaEnd] == '.')
        mantissaEnd = skipDigits (text, mantissaEnd + 1);

    if (integerEnd == mantissaStart && mantissaEnd <= integerEnd + 1)
        return 0.0; // no digit before or after the point

    auto numberEnd = mantissaEnd;
    auto exponentStart = mantissaEnd;

    if (numberEnd < text.size() && (text[numberEnd] == 'e' || text[numberEnd] == 'E'))
    {
        auto exponentPosition = numberEnd + 1;

        if (exponentPosition < text.size() && (text[exponentPosition] == '+' || text[exponentPosition] == '-'))
            ++exponentPosition;

        const auto exponentEnd = skipDigits (text, exponentPosition);

        // An e counts as an exponent only with a digit behind it: "2e+" leaves numberEnd before
        // the e and reads as 2, and the exponent text stays empty.
        if (exponentEnd > exponentPosition)
        {
            exponentStart = numberEnd + 1;
            numberEnd = exponentEnd;
        }
    }

    const auto number = text.substr (mantissaStart, numberEnd - mantissaStart);
    double value = 0.0;
    const auto [end, error] = std::from_chars (number.data(), number.data() + number.size(), value);
    (void) end;

    // Comparing with 0 is enough, since out-of-range numbers lie hundreds of decades away from 1:
    // "1e400" gives 400 and becomes infinity, "1e-400" gives -400 and becomes 0.
    if (error == std::errc::result_out_of_range)
        value = decimalMagnitude (text.substr (mantissaStart, mantissaEnd - mantissaStart),
                                  text.substr (exponentStart, numberEnd - exponentStart))
                        > 0
                    ? std::numeric_limits<double>::infinity()
                    : 0.0;
    else if (error != std::errc())
        value = 0.0;

    return negative ? -value : value;
}
} // namespace zep
