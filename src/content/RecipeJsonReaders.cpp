/*
 * Turns untyped JSON values into bounded numbers, lists and tables, and gives back nothing as soon
 * as one rule fails. The readers are layered: a table reads its rows as number arrays and an array
 * reads its elements as single numbers, so the test for type and finiteness sits in one place. No
 * state is shared, and array sizes are checked before storage is reserved.
 */
#include "content/RecipeJsonReaders.h"

#include "content/CatalogPropertyReaders.h"

#include <cmath>

namespace zep
{
namespace
{
// The pointer refers to the array held by the value, so it must not outlive it.
const juce::Array<juce::var>* arrayWithin (const juce::var& value, std::size_t minimumCount, std::size_t maximumCount)
{
    const auto* array = value.getArray();

    if (array == nullptr)
        return nullptr;

    const auto count = static_cast<std::size_t> (array->size());
    return count >= minimumCount && count <= maximumCount ? array : nullptr;
}
} // namespace

bool isRecipeMemberAbsent (const juce::var& value) noexcept { return value.isVoid() || value.isUndefined(); }

std::optional<double> readRecipeNumber (const juce::var& value, double minimum, double maximum) noexcept
{
    if (!isJsonNumber (value))
        return std::nullopt;

    const auto number = static_cast<double> (value);

    // NaN needs the finiteness test, since both comparisons are false for it and would let it
    // through.
    if (!std::isfinite (number) || number < minimum || number > maximum)
        return std::nullopt;

    return number;
}

std::optional<std::int64_t>
    readRecipeWholeNumber (const juce::var& value, std::int64_t minimum, std::int64_t maximum) noexcept
{
    // Integers are compared as integers because a double cannot hold each one beyond 2^53:
    // 9007199254740993 would turn into 9007199254740992.
    if (value.isInt() || value.isInt64())
    {
        const auto number = static_cast<juce::int64> (value);

        if (number < minimum || number > maximum)
            return std::nullopt;

        return number;
    }

    const auto number = readRecipeNumber (value, static_cast<double> (minimum), static_cast<double> (maximum));

    // A whole number stored as a double is accepted: 48.0 gives 48, while 48.5 has the floor 48
    // and fails.
    if (!number.has_value() || std::floor (*number) != *number)
        return std::nullopt;

    return static_cast<std::int64_t> (*number);
}

std::optional<std::vector<double>> readRecipeNumberArray (const juce::var& value,
                                                          std::size_t minimumCount,
                                                          std::size_t maximumCount,
                                                          double maximumMagnitude)
{
    const auto* array = arrayWithin (value, minimumCount, maximumCount);

    if (array == nullptr)
        return std::nullopt;

    std::vector<double> numbers;
    numbers.reserve (static_cast<std::size_t> (array->size()));

    for (const auto& element : *array)
    {
        const auto number = readRecipeNumber (element, -maximumMagnitude, maximumMagnitude);

        if (!number.has_value())
            return std::nullopt;

        numbers.push_back (*number);
    }

    return numbers;
}

std::optional<std::vector<std::vector<double>>> readRecipeCoefficientRows (const juce::var& value,
                                                                           std::size_t minimumRows,
                                                                           std::size_t maximumRows,
                                                                           std::size_t width,
                                                                           double maximumRowSum)
{
    const auto* array = arrayWithin (value, minimumRows, maximumRows);

    if (array == nullptr)
        return std::nullopt;

    std::vector<std::vector<double>> rows;
    rows.reserve (static_cast<std::size_t> (array->size()));

    for (const auto& element : *array)
    {
        auto row = readRecipeNumberArray (element, width, width);

        // Magnitudes are summed so that signs cannot cancel: 0.75 and -0.5 count as 1.25. The
        // negated comparison also rejects the row if either side is NaN.
        if (!row.has_value() || !(sumOfMagnitudes (*row) <= maximumRowSum))
            return std::nullopt;

        rows.push_back (std::move (*row));
    }

    return rows;
}

double sumOfMagnitudes (const std::vector<double>& values) noexcept
{
    auto sum = 0.0;

    for (const auto value : values)
        sum += std::abs (value);

    return sum;
}
} // namespace zep
