#pragma once

#include <cstddef>
#include <cstdint>
#include <juce_core/juce_core.h>
#include <limits>
#include <optional>
#include <vector>

/** The strict value readers of the shared-source recipes, their in-memory preparation and the
    colour compensation of their masters.

    Numbers are JSON numbers only (int, int64 or double): a string or a boolean never reads as a
    number, inside arrays as well, so that a typing slip in a recipe fails instead of becoming a
    silent 0. Every reader returns nothing when its rule is not met; the callers report one fixed
    message per stage, so the readers carry no messages of their own.
*/
namespace zep
{
/** Missing, undefined or null. */
bool isRecipeMemberAbsent (const juce::var& value) noexcept;

/** A finite JSON number within the inclusive bounds. */
std::optional<double> readRecipeNumber (const juce::var& value,
                                        double minimum = std::numeric_limits<double>::lowest(),
                                        double maximum = std::numeric_limits<double>::max()) noexcept;

/** A finite JSON number without a fractional part, within the inclusive bounds. */
std::optional<std::int64_t>
    readRecipeWholeNumber (const juce::var& value, std::int64_t minimum, std::int64_t maximum) noexcept;

/** An array of minimumCount..maximumCount finite JSON numbers, each of magnitude at most
    maximumMagnitude.
*/
std::optional<std::vector<double>> readRecipeNumberArray (const juce::var& value,
                                                          std::size_t minimumCount,
                                                          std::size_t maximumCount,
                                                          double maximumMagnitude = std::numeric_limits<double>::max());

/** A table of minimumRows..maximumRows rows of exactly `width` finite JSON numbers, each row's
    sum of magnitudes at most maximumRowSum.
*/
std::optional<std::vector<std::vector<double>>> readRecipeCoefficientRows (const juce::var& value,
                                                                           std::size_t minimumRows,
                                                                           std::size_t maximumRows,
                                                                           std::size_t width,
                                                                           double maximumRowSum);

/** Sum of the magnitudes of some values. */
double sumOfMagnitudes (const std::vector<double>& values) noexcept;
} // namespace zep
