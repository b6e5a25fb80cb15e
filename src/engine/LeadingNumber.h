#pragma once

#include <string_view>

namespace zep
{
/** Reads the decimal number at the start of a text: an optional sign, digits with an optional
    decimal point, and an optional exponent; whatever follows is ignored. Text that does not start
    with a number reads as 0. A number too large for a double reads as an infinity of its sign and
    one too small as zero, however many digits or exponent digits it has.

    Typed parameter values are read with it (the framework's own reader sums a long exponent in an
    int, which overflows).
*/
double readLeadingNumber (std::string_view text) noexcept;
} // namespace zep
