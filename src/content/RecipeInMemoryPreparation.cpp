/*
 * Renders a projection into a block of floats when its recipe asks for it, and charges the block
 * to a byte budget. Without a loop calibration the projection's frames are read one by one. With
 * one, the recipe is checked first, then the stage's loop is built, equalised, passed through
 * fractional delays, upsampled and joined to an attack: either a corrected stage prefix or the
 * projection's own frames crossfaded into the loop. The projection and the budget change in one
 * last step, so a failed render leaves both as they were.
 */
#include "content/RecipeInMemoryPreparation.h"

#include "content/JsonValueRules.h"
#include "content/RecipeJsonReaders.h"
#include "engine/ProjectionMath.h"
#include "engine/SourceProjectionReader.h"

#include <array>
#include <cmath>
#include <optional>

namespace zep
{
namespace
{
// Bounds the loop start and the end of a calibrated render, so both fit the 32-bit fields of
// SampleLoop. renderPlain doesn't use it: there the byte budget is the limit.
constexpr std::int64_t maximumRenderedFrames = 2'000'000;
constexpr std::size_t maximumCalibrationMasterFrames = 1'000'000;
constexpr std::int64_t minimumStageLoop = 8;
// At this length the upsampled loop holds 8192 * 256 = 2,097,152 doubles, which is 16 MiB.
constexpr std::int64_t maximumStageLoop = 8192;
constexpr double largestArrayValue = 1'000'000.0;
constexpr double largestRenderedMagnitude = 16.0;
constexpr int upsamplingFactor = 256;
constexpr std::int64_t maximumLoopMultiple = 1024;
// Largest accepted difference between the loop's own rate and the projection's. Over 2,000,000
// output frames it adds up to 0.02 stage frames.
constexpr double exactRateTolerance = 1.0e-8;
// 16 phases over 20 intervals, plus one end tap. HeadReader::phaseSum indexes taps 0 to 320
// without looking at the table's size, so the two must change together.
constexpr std::size_t interpolationTapCount = 321;
constexpr std::size_t maximumShortEqTaps = 33;
constexpr std::size_t maximumDelays = 128;
// The size of one float, the element type of the prepared frames; the budget is counted in bytes.
constexpr std::int64_t bytesPerFrame = 4;
constexpr double pi = juce::MathConstants<double>::pi;

using CoefficientRows = std::vector<std::vector<double>>;

// Every refusal below returns this one message, so the caller can't tell from it which check
// failed.
juce::Result failure() { return juce::Result::fail (ramPreparationFailureMessage); }

//==============================================================================
enum class BaseLoopMethod
{
    existingStage,
    existingPlusShortEq,
    linearFade,
    smoothFade,
    equalPowerFade,
    smoothPhaseWarp,
    sincRead,
    threeHeads
};

// The text must match a name exactly, including case; a value that isn't a string, or an unlisted
// name, gives nullopt and so fails the whole calibration.
std::optional<BaseLoopMethod> findBaseLoopMethod (const juce::var& text)
{
    struct Entry
    {
        const char* name;
        BaseLoopMethod method;
    };

    static constexpr Entry methods[] = {
        { "existing_stage", BaseLoopMethod::existingStage },
        { "existing_plus_short_EQ", BaseLoopMethod::existingPlusShortEq },
        { "linear_fade_short_EQ", BaseLoopMethod::linearFade },
        { "smooth_fade_short_EQ", BaseLoopMethod::smoothFade },
        { "equal_power_fade_short_EQ", BaseLoopMethod::equalPowerFade },
        { "smooth_phase_warp_short_EQ", BaseLoopMethod::smoothPhaseWarp },
        { "sinc_read_short_EQ", BaseLoopMethod::sincRead },
        { "three_heads_short_EQ", BaseLoopMethod::threeHeads },
    };

    if (!text.isString())
        return std::nullopt;

    for (const auto& entry : methods)
        if (text.toString() == entry.name)
            return entry.method;

    return std::nullopt;
}

// True for the two methods that copy finished stage frames. They use neither v nor gain, so
// readSourceModel doesn't ask for those members and leaves the defaults.
bool readsTheStage (BaseLoopMethod method) noexcept
{
    return method == BaseLoopMethod::existingStage || method == BaseLoopMethod::existingPlusShortEq;
}

/** How the base loop is made, and its optional short circular EQ. */
struct SourceModel
{
    BaseLoopMethod method = BaseLoopMethod::existingStage;
    // Adjustments that makeBaseLoop applies: v[0] is a drift in thousandths of a source frame per
    // loop frame, v[1] a position offset, v[2] an addition to the head shift, v[3] a fade delay as
    // a fraction of the loop. v[4] and v[5] are exponents for the fade's length and power. v[6]
    // and v[7] are warp depths, except that threeHeads takes its third weight from v[6].
    std::array<double, 8> v{};
    double gain = 1.0;
    std::vector<double> interpolationTaps;
    std::vector<double> shortEq;
};

struct LoopCalibration
{
    SourceModel model;
    // In loop frames, from 0 up to but not including the loop length. Column j of the coefficient
    // rows belongs to delay j.
    std::vector<double> delays;
    CoefficientRows coefficients;
};

struct PrefixCorrection
{
    std::int64_t taps = 0;
    CoefficientRows coefficients;
    /** Empty: the taps are centred on the corrected frame. */
    std::vector<std::int64_t> offsets;
};

struct PrefixTailCorrection
{
    std::int64_t taps = 0;
    std::int64_t span = 0;
    // Frames over which the correction fades in from the start of the span; at most the span
    // itself.
    std::int64_t blend = 0;
    CoefficientRows coefficients;
};

/** The corrected-prefix transition; without it the attack is crossfaded into the loop. */
struct CorrectedPrefix
{
    std::optional<PrefixCorrection> correction;
    std::optional<PrefixTailCorrection> tailCorrection;
};

//==============================================================================
std::optional<SourceModel> readSourceModel (const juce::var& model)
{
    if (!model.isObject())
        return std::nullopt;

    const auto method = findBaseLoopMethod (model["method"]);

    if (!method.has_value())
        return std::nullopt;

    SourceModel result;
    result.method = *method;

    if (!readsTheStage (*method))
    {
        // Bounds on the magnitude of each v. The two exponents stay moderate this way: 0.701 lets
        // the fade length scale by about 0.5 to 2, and 1.201 lets the fade power run from about
        // 0.3 to 3.3.
        static constexpr std::array<double, 8> largestV{ 2.0, 2.0, 3.01, 0.251, 0.701, 1.201, 0.751, 0.751 };
        const auto v = readRecipeNumberArray (model["v"], largestV.size(), largestV.size(), largestArrayValue);
        const auto gain = readRecipeNumber (model["gain"], 0.1, 4.0);

        if (!v.has_value() || !gain.has_value())
            return std::nullopt;

        for (std::size_t i = 0; i < largestV.size(); ++i)
        {
            // Written as a negated comparison so that a NaN is refused too.
            if (!(std::abs ((*v)[i]) <= largestV[i]))
                return std::nullopt;

            result.v[i] = (*v)[i];
        }

        result.gain = *gain;

        if (*method == BaseLoopMethod::sincRead)
        {
            auto taps = readRecipeNumberArray (
                model["interpolationTaps"], interpolationTapCount, interpolationTapCount, largestArrayValue);

            if (!taps.has_value())
                return std::nullopt;

            result.interpolationTaps = std::move (*taps);
        }
    }

    // The presence of this member decides whether the loop is equalised, whatever the method's
    // name says about an EQ. It is read for the stage-copying methods as well.
    const auto& shortEq = model["filter"];

    if (!isRecipeMemberAbsent (shortEq))
    {
        auto taps = readRecipeNumberArray (shortEq, 1, maximumShortEqTaps, largestArrayValue);

        // An odd count gives the EQ a centre tap, so applyShortEq filters without moving the loop
        // by a fraction of a frame.
        if (!taps.has_value() || taps->size() % 2 == 0)
            return std::nullopt;

        result.shortEq = std::move (*taps);
    }

    return result;
}

std::optional<LoopCalibration> readLoopCalibration (const juce::var& calibration, std::int64_t loopLength)
{
    auto model = readSourceModel (calibration["sourceModel"]);
    auto delays = readRecipeNumberArray (calibration["delays"], 1, maximumDelays, largestArrayValue);

    if (!model.has_value() || !delays.has_value())
        return std::nullopt;

    for (const auto delay : *delays)
        if (!(delay >= 0.0 && delay < static_cast<double> (loopLength)))
            return std::nullopt;

    // A single row is enough here, unlike for the prefix corrections: calibrateLoop blends
    // circularly, so one row simply blends with itself.
    auto coefficients = readRecipeCoefficientRows (calibration["coefficients"], 1, 8, delays->size(), 16.0);

    if (!coefficients.has_value())
        return std::nullopt;

    return LoopCalibration{ std::move (*model), std::move (*delays), std::move (*coefficients) };
}

std::optional<PrefixCorrection> readPrefixCorrection (const juce::var& correction)
{
    const auto taps = readRecipeWholeNumber (correction["K"], 1, 65);

    if (!correction.isObject() || !taps.has_value())
        return std::nullopt;

    const auto width = static_cast<std::size_t> (*taps);
    auto coefficients = readRecipeCoefficientRows (correction["coefficients"], 2, 32, width, 32.0);

    // Rows and taps are also limited together: 64 taps with 32 rows make 2048 and pass, while 65
    // taps leave room for 31 rows at most.
    if (!coefficients.has_value() || coefficients->size() * width > 2048)
        return std::nullopt;

    PrefixCorrection result{ *taps, std::move (*coefficients), {} };
    const auto& offsets = correction["offsets"];

    if (!isRecipeMemberAbsent (offsets))
    {
        // One offset for each tap. Offsets count whole frames, because correctPrefix indexes the
        // signal with them and doesn't interpolate.
        const auto values = readRecipeNumberArray (offsets, width, width, 1024.0);

        if (!values.has_value())
            return std::nullopt;

        for (const auto offset : *values)
        {
            if (std::floor (offset) != offset)
                return std::nullopt;

            result.offsets.push_back (static_cast<std::int64_t> (offset));
        }
    }

    return result;
}

std::optional<PrefixTailCorrection> readPrefixTailCorrection (const juce::var& correction, std::int64_t prefixLength)
{
    const auto taps = readRecipeWholeNumber (correction["K"], 1, 17);
    const auto span = readRecipeWholeNumber (correction["span"], 64, 8192);
    const auto blend = readRecipeWholeNumber (correction["blend"], 1, 8192);

    // A span no longer than the prefix keeps the first corrected frame at 0 or later, and a blend
    // no longer than the span keeps the fade-in inside it. The odd tap count centres the taps on
    // the frame.
    if (!correction.isObject() || !taps || !span || !blend || *taps % 2 == 0 || *span > prefixLength || *blend > *span)
        return std::nullopt;

    auto coefficients =
        readRecipeCoefficientRows (correction["coefficients"], 2, 8, static_cast<std::size_t> (*taps), 16.0);

    if (!coefficients.has_value())
        return std::nullopt;

    return PrefixTailCorrection{ *taps, *span, *blend, std::move (*coefficients) };
}

std::optional<CorrectedPrefix> readCorrectedPrefix (const juce::var& recipe, std::int64_t prefixLength)
{
    CorrectedPrefix result;
    const auto& correction = recipe["prefixCorrection"];
    const auto& tailCorrection = recipe["prefixTailCorrection"];

    // Both corrections are optional and independent, but one that is present and malformed refuses
    // the recipe instead of being skipped. With neither, the prefix is used as the stage gives it.
    if (!isRecipeMemberAbsent (correction))
    {
        result.correction = readPrefixCorrection (correction);

        if (!result.correction.has_value())
            return std::nullopt;
    }

    if (!isRecipeMemberAbsent (tailCorrection))
    {
        result.tailCorrection = readPrefixTailCorrection (tailCorrection, prefixLength);

        if (!result.tailCorrection.has_value())
            return std::nullopt;
    }

    return result;
}

//==============================================================================
/** Coefficient j of a table of rows, blended between rows u and next by the fraction f. */
void blendRows (const CoefficientRows& rows, std::size_t u, std::size_t next, double f, std::vector<double>& blended)
{
    for (std::size_t j = 0; j < blended.size(); ++j)
        blended[j] = rows[u][j] * (1.0 - f) + rows[next][j] * f;
}

/** Reads the stage's filtered source at fractional positions, linearly or through the
    polyphase sinc table, for the synthesised base loops.
*/
class HeadReader
{
public:
    // Filters the whole source once up front, so that each later read only interpolates. The taps
    // are centred on frame n, and source frames beyond either end count as silence. The sinc table
    // is kept by pointer and must outlive the reader; a null pointer selects linear reads.
    HeadReader (const std::vector<float>& source,
                const std::vector<double>& stageFilter,
                const std::vector<double>* sincTaps)
        : filtered (source.size()), taps (sincTaps)
    {
        const auto length = static_cast<std::int64_t> (source.size());
        const auto half = static_cast<std::int64_t> (stageFilter.size() / 2);

        for (std::int64_t n = 0; n < length; ++n)
        {
            auto sum = 0.0;

            for (std::size_t q = 0; q < stageFilter.size(); ++q)
            {
                const auto index = n - half + static_cast<std::int64_t> (q);

                if (index >= 0 && index < length)
                    sum += static_cast<double> (source[(std::size_t) index]) * stageFilter[q];
            }

            filtered[(std::size_t) n] = sum;
        }
    }

    double read (double x) const noexcept { return taps != nullptr ? readSinc (x) : readLinear (x); }

private:
    double readLinear (double x) const noexcept
    {
        const auto last = static_cast<double> (filtered.size()) - 1.0;

        // Positions outside the signal read as silence. An empty source gives last = -1, so no
        // position passes and nothing is indexed.
        if (!(x >= 0.0 && x <= last))
            return 0.0;

        const auto i = static_cast<std::size_t> (x);
        // At exactly the last frame there is no successor; the clamp makes both ends of the
        // interpolation the same frame.
        const auto next = std::min (i + 1, filtered.size() - 1);
        return filtered[i] + (x - static_cast<double> (i)) * (filtered[next] - filtered[i]);
    }

    double readSinc (double x) const noexcept
    {
        const auto scaled = 16.0 * x;

        // Far outside the signal every phase reads 0; this also keeps the index arithmetic exact.
        if (!(std::abs (scaled) < 1.0e15))
            return 0.0;

        // Blends two neighbouring phases. For x = 2.53, scaled is 40.48 and c is 40, which is
        // frame 2 at phase 8; the result lies 0.48 of the way from phase sum 40 to 41.
        const auto c = static_cast<std::int64_t> (std::floor (scaled));
        const auto at = phaseSum (c);
        return at + (scaled - static_cast<double> (c)) * (phaseSum (c + 1) - at);
    }

    /** One phase of the polyphase table: c counts sixteenths of a frame. */
    double phaseSum (std::int64_t c) const noexcept
    {
        const auto length = static_cast<std::int64_t> (filtered.size());

        if (c < 0 || c >= 16 * length)
            return 0.0;

        const auto frame = c / 16;
        const auto phase = c % 16;
        auto sum = 0.0;

        for (std::int64_t j = -10; j <= 11; ++j)
        {
            // The taps for one phase lie 16 apart and run backwards as the frame advances. Phase 0
            // uses taps 320, 304 down to 0 for j from -10 to 10; phase 5 starts at j = -9 with tap
            // 309 and ends at tap 5. The test below drops indices outside the table or the signal.
            const auto tap = 320 + phase - 16 * (j + 10);
            const auto index = frame + j;

            if (tap >= 0 && tap <= 320 && index >= 0 && index < length)
                sum += filtered[(std::size_t) index] * (*taps)[(std::size_t) tap];
        }

        return sum;
    }

    std::vector<double> filtered;
    const std::vector<double>* taps;
};

/** The loop of L frames from P on, before calibration. */
std::vector<double> makeBaseLoop (const SourceModel& model,
                                  const SourceGmStage& stage,
                                  const SampleAsset& master,
                                  std::int64_t prefixLength,
                                  std::int64_t loopLength,
                                  SourceStageFrameCache& cache)
{
    std::vector<double> base ((std::size_t) loopLength);

    if (readsTheStage (model.method))
    {
        for (std::int64_t k = 0; k < loopLength; ++k)
            base[(std::size_t) k] =
                static_cast<double> (readSourceGmStageFrame (stage, master, prefixLength + k, &cache));

        return base;
    }

    // The synthesised loops start again from the source: the restored master if the stage has one,
    // otherwise the master's first channel. HeadReader applies the stage's filter, and the stage's
    // gain curve is applied at the end of the loop below.
    const auto& source = stage.restoredMaster != nullptr ? *stage.restoredMaster : master.channelData[0];
    const HeadReader heads (
        source, stage.filter, model.method == BaseLoopMethod::sincRead ? &model.interpolationTaps : nullptr);
    const auto& v = model.v;
    const auto length = static_cast<double> (loopLength);
    // Distance in source frames between one read head and the next earlier one; the ratio converts
    // it from stage frames.
    const auto shift = (stage.fadeShift + v[2]) * stage.ratio;
    const auto fadeSpan = std::exp (v[4]) * stage.fadeLength;
    const auto fadePower = std::exp (v[5]);
    // A logistic curve that keeps the third head's share between 0 and 0.25: v[6] = 0 gives 0.125.
    const auto thirdHeadWeight = 0.25 / (std::exp (-4.0 * v[6]) + 1.0);

    for (std::int64_t k = 0; k < loopLength; ++k)
    {
        const auto kk = static_cast<double> (k);
        const auto frame = static_cast<double> (prefixLength + k);
        auto position = v[0] * kk * 0.001 + stage.ratio * frame + stage.offset + v[1];

        // Both sines are zero at k = 0 and at k = length - 1, so the warp bends the inside of the
        // loop and leaves its two ends in place. The divisor can't be zero, since the caller
        // refuses loops shorter than 8 frames.
        if (model.method == BaseLoopMethod::smoothPhaseWarp)
            position +=
                v[6] * std::sin (2.0 * pi * kk / (length - 1.0)) + v[7] * std::sin (4.0 * pi * kk / (length - 1.0));

        auto t = std::clamp ((frame - stage.fadeStart - v[3] * length) / fadeSpan, 0.0, 1.0);

        if (model.method == BaseLoopMethod::smoothFade)
            t = smoothstep (t);

        // Keeps t and 1 - t both above zero before they are raised to a power.
        t = std::clamp (t, 1.0e-10, 0.9999999999);
        const auto rising = std::pow (t, fadePower);
        // Weight of the earlier head. At t = 0.5 it is 0.5 for any power; a larger power steepens
        // the fade around that point. With a power of 2, t = 0.25 gives 0.0625 / (0.0625 + 0.5625)
        // = 0.1.
        const auto weight = rising / (rising + std::pow (1.0 - t, fadePower));

        const auto a = heads.read (position);
        const auto b = heads.read (position - shift);
        auto value = (1.0 - weight) * a + weight * b;

        // Two methods replace the plain two-head mix. The third head reads two shifts back, and
        // the weights still add up to 1. The equal-power fade instead keeps the sum of the squared
        // weights at 1, with about 0.707 for each head halfway.
        if (model.method == BaseLoopMethod::threeHeads)
            value = (1.0 - thirdHeadWeight) * value + thirdHeadWeight * heads.read (position - 2.0 * shift);
        else if (model.method == BaseLoopMethod::equalPowerFade)
            value = a * std::cos (weight * pi / 2.0) + b * std::sin (weight * pi / 2.0);

        base[(std::size_t) k] = value * model.gain * evaluateGainCurve (stage.gainFrames, stage.gains, frame);
    }

    return base;
}

/** Circular filtering of the loop by the short EQ. */
void applyShortEq (const std::vector<double>& taps, std::vector<double>& loop)
{
    if (taps.empty())
        return;

    const auto length = static_cast<std::int64_t> (loop.size());
    const auto half = static_cast<std::int64_t> (taps.size() / 2);
    std::vector<double> filtered (loop.size());

    for (std::int64_t k = 0; k < length; ++k)
    {
        auto sum = 0.0;

        for (std::size_t j = 0; j < taps.size(); ++j)
        {
            // The remainder of a negative number is negative in C++, hence the second step: for k
            // = 0, half = 2 and length = 8, -2 becomes 6. This also holds when the EQ has more
            // taps than the loop has frames.
            const auto index = ((k - half + static_cast<std::int64_t> (j)) % length + length) % length;
            sum += taps[j] * loop[(std::size_t) index];
        }

        filtered[(std::size_t) k] = sum;
    }

    // The result goes to its own buffer until here, because later frames still read unfiltered
    // neighbours.
    loop.swap (filtered);
}

/** The base loop through the bank of fractional delays, with coefficient rows blended along the
    loop.
*/
std::vector<double> calibrateLoop (const LoopCalibration& calibration, const std::vector<double>& base)
{
    const auto length = base.size();
    const auto rows = calibration.coefficients.size();
    std::vector<double> calibrated (length);
    std::vector<double> coefficients (calibration.delays.size());

    for (std::size_t k = 0; k < length; ++k)
    {
        const auto p = static_cast<double> (k) * static_cast<double> (rows) / static_cast<double> (length);
        const auto u = std::min (static_cast<std::size_t> (p), rows - 1);
        // The row after the last is the first, so the coefficients at the loop's end lead back to
        // those at its start. With 4 rows and 100 frames, k = 90 gives p = 3.6: 40% of row 3 and
        // 60% of row 0.
        blendRows (calibration.coefficients, u, (u + 1) % rows, p - static_cast<double> (u), coefficients);

        auto sum = 0.0;

        // Near the start of the loop, k - delay is negative and the read wraps round to the loop's
        // end. That keeps the calibrated loop periodic.
        for (std::size_t j = 0; j < coefficients.size(); ++j)
            sum += coefficients[j] * readWrappedLinear (base, static_cast<double> (k) - calibration.delays[j]);

        calibrated[k] = sum;
    }

    return calibrated;
}

/** The stage signal as the corrected prefix sees it: the prefix, then the calibrated loop
    repeating, and silence before frame 0.
*/
struct VirtualStageSignal
{
    // References only: both vectors must outlive the signal and stay unchanged while it is read,
    // which is why the corrections below hand it a copy of the prefix.
    const std::vector<double>& prefix;
    const std::vector<double>& loop;

    double frame (std::int64_t n) const noexcept
    {
        if (n < 0)
            return 0.0;

        const auto prefixLength = static_cast<std::int64_t> (prefix.size());

        if (n < prefixLength)
            return prefix[(std::size_t) n];

        return loop[(std::size_t) ((n - prefixLength) % static_cast<std::int64_t> (loop.size()))];
    }

    double read (double x) const noexcept
    {
        if (!(x >= 0.0 && x < 1.0e15))
            return 0.0;

        const auto whole = std::floor (x);
        const auto n = static_cast<std::int64_t> (whole);
        const auto a = frame (n);
        return a + (x - whole) * (frame (n + 1) - a);
    }
};

/** Row position of corrected frame `index` out of `count`, spread over the rows so that the
    first frame uses the first row and the last frame the last. A single frame uses the first
    row: the spread would divide zero by zero.
*/
void blendAlong (const CoefficientRows& rows, std::int64_t index, std::int64_t count, std::vector<double>& blended)
{
    const auto lastRow = static_cast<double> (rows.size() - 1);
    const auto p = count > 1 ? static_cast<double> (index) * lastRow / static_cast<double> (count - 1) : 0.0;
    // Stopping at the second-to-last row keeps u + 1 valid, so at least two rows are needed. With
    // 3 rows and 5 frames, index 1 gives p = 0.5, half each of rows 0 and 1; index 4 gives p = 2,
    // so u = 1 with f = 1, which is row 2 alone.
    const auto u = std::min (static_cast<std::size_t> (p), rows.size() - 2);
    blendRows (rows, u, u + 1, p - static_cast<double> (u), blended);
}

void correctPrefix (const PrefixCorrection& correction, const std::vector<double>& loop, std::vector<double>& prefix)
{
    // Every corrected frame is computed from uncorrected ones; without the copy, taps that look
    // back would read frames already replaced.
    const auto uncorrected = prefix;
    const VirtualStageSignal signal{ uncorrected, loop };
    const auto length = static_cast<std::int64_t> (prefix.size());
    std::vector<double> coefficients ((std::size_t) correction.taps);

    for (std::int64_t i = 0; i < length; ++i)
    {
        blendAlong (correction.coefficients, i, length, coefficients);
        auto sum = 0.0;

        for (std::int64_t j = 0; j < correction.taps; ++j)
        {
            // Without offsets, 5 taps cover i - 2 to i + 2 and 4 taps cover i - 2 to i + 1. Taps
            // that pass the end of the prefix read the calibrated loop, so the correction takes
            // the coming loop into account.
            const auto n =
                correction.offsets.empty() ? i - correction.taps / 2 + j : i + correction.offsets[(std::size_t) j];
            sum += coefficients[(std::size_t) j] * signal.frame (n);
        }

        prefix[(std::size_t) i] = sum;
    }
}

void correctPrefixTail (const PrefixTailCorrection& correction,
                        const std::vector<double>& loop,
                        std::vector<double>& prefix)
{
    // Runs after correctPrefix when both are present, so this copy already contains the first
    // correction.
    const auto before = prefix;
    const VirtualStageSignal signal{ before, loop };
    const auto length = static_cast<std::int64_t> (prefix.size());
    const auto first = length - correction.span;
    std::vector<double> coefficients ((std::size_t) correction.taps);

    for (std::int64_t i = first; i < length; ++i)
    {
        const auto d = i - first;
        blendAlong (correction.coefficients, d, correction.span, coefficients);
        auto corrected = 0.0;

        for (std::int64_t j = 0; j < correction.taps; ++j)
            corrected += coefficients[(std::size_t) j] * signal.frame (i - correction.taps / 2 + j);

        // Rises from 0 at the first frame of the span, so the correction starts without a step.
        // With a blend of 16, d = 8 gives half of each signal, and from d = 16 on the corrected
        // value stands alone.
        const auto s =
            smoothstep (std::clamp (static_cast<double> (d) / static_cast<double> (correction.blend), 0.0, 1.0));
        prefix[(std::size_t) i] = (1.0 - s) * prefix[(std::size_t) i] + s * corrected;
    }
}

//==============================================================================
struct LoopLength
{
    std::int64_t frames = 0;
    // Stage frames per output frame that make the loop exactly whole: m stage loops divided by the
    // frame count.
    double rate = 0.0;
};

/** The loop of m stage loops whose resampled length in frames is closest to a whole number. */
std::optional<LoopLength> findExactLoopLength (std::int64_t stageLoopLength, double rateRatio, std::int64_t loopStart)
{
    std::optional<LoopLength> best;
    auto bestError = 0.0;

    for (std::int64_t m = 1; m <= maximumLoopMultiple; ++m)
    {
        const auto stageFrames = static_cast<double> (m * stageLoopLength);
        // With a stage loop of 100 and a ratio of 1.5, m = 1 gives 67 frames and m = 2 gives 133,
        // both slightly off rate. m = 3 gives exactly 200 frames at rate 1.5 and is chosen.
        const auto n = std::llround (stageFrames / rateRatio);

        if (n < 1 || loopStart + n > maximumRenderedFrames)
            continue;

        const auto rate = stageFrames / static_cast<double> (n);
        const auto error = std::abs (rate - rateRatio);

        // Candidates are compared by their rate error. The strict comparison keeps the smallest m
        // when several are equally good, and so the shortest loop.
        if (!best.has_value() || error < bestError)
        {
            best = LoopLength{ n, rate };
            bestError = error;
        }
    }

    // Better no loop than one audibly off the projection's rate: the whole render is refused if no
    // multiple comes close enough.
    if (!best.has_value() || bestError > exactRateTolerance)
        return std::nullopt;

    return best;
}

/** The calibrated loop through the projection's filter, 256 values per stage frame: value j is
    the sum over the taps of the wrapped linear read at (q - Fp / 2) r0 + j / 256.

    A tap's reads advance by 1/256 frame, so after wrapping its start once, value 256 k + t reads
    loop frame start + k (or the next one) at a fraction that depends on t alone: the 256
    fractions are worked out once per tap and each loop frame fills 256 values.
*/
std::vector<double> upsampleLoop (const std::vector<double>& loop, const std::vector<double>& filter, double rateRatio)
{
    const auto length = loop.size();
    const auto loopLength = static_cast<double> (length);
    const auto half = static_cast<double> (filter.size() / 2);
    std::vector<double> upsampled (length * upsamplingFactor, 0.0);
    std::array<double, upsamplingFactor> fractions{};
    std::array<double, upsamplingFactor> nextFrame{};

    for (std::size_t q = 0; q < filter.size(); ++q)
    {
        const auto weight = filter[q];

        if (weight == 0.0)
            continue;

        // fmod keeps the sign of its first argument. For the first of 5 taps, a ratio of 1.5 and a
        // loop of 100, the start is -3 and becomes 97.
        auto start = std::fmod ((static_cast<double> (q) - half) * rateRatio, loopLength);

        if (start < 0.0)
            start += loopLength;

        // A remainder moved up by the loop length can round to the length itself: frame 0.
        const auto startFrame = std::min (static_cast<std::size_t> (start), length - 1) % length;
        // If the start did round to the loop length, the frame is the last one with a fraction of
        // 1, which the step below turns into frame 0.
        const auto startFraction = std::clamp (start - static_cast<double> (startFrame), 0.0, 1.0);

        for (int t = 0; t < upsamplingFactor; ++t)
        {
            // Stays below 2, so at most one extra frame is needed. With a start fraction of 0.25,
            // values up to t = 191 use the start frame and those from t = 192 on use the next one.
            const auto fraction = startFraction + static_cast<double> (t) / upsamplingFactor;
            nextFrame[(std::size_t) t] = fraction >= 1.0 ? 1.0 : 0.0;
            fractions[(std::size_t) t] = fraction >= 1.0 ? fraction - 1.0 : fraction;
        }

        for (std::size_t k = 0; k < length; ++k)
        {
            const auto i0 = (startFrame + k) % length;
            const auto i1 = (i0 + 1) % length;
            const auto i2 = (i1 + 1) % length;
            const auto a = loop[i0], b = loop[i1], c = loop[i2];
            auto* values = upsampled.data() + k * upsamplingFactor;

            for (std::size_t t = 0; t < upsamplingFactor; ++t)
            {
                // nextFrame is exactly 0 or 1 and acts as a selector: the pair is loop frames i0
                // and i1, or i1 and i2.
                const auto from = a + nextFrame[t] * (b - a);
                const auto to = b + nextFrame[t] * (c - b);
                values[t] += weight * (from + fractions[t] * (to - from));
            }
        }
    }

    return upsampled;
}

bool isStorable (double value) noexcept
{
    return std::isfinite (value) && std::abs (value) <= largestRenderedMagnitude;
}

// Expects a count that isn't negative, as the cast to unsigned would distort one; both callers
// settle that first.
bool fitsBudget (std::int64_t frames, std::uint64_t budget) noexcept
{
    return static_cast<std::uint64_t> (frames) * bytesPerFrame <= budget;
}

void storePreparedFrames (SourcePlaybackProjection& projection,
                          std::vector<float> frames,
                          SampleLoop loop,
                          bool loopRepeats,
                          std::uint64_t& budget)
{
    // The caller must have passed fitsBudget, or the unsigned subtraction would wrap. The size has
    // to be read before the frames are moved away.
    budget -= static_cast<std::uint64_t> (frames.size()) * bytesPerFrame;
    projection.preparedFrames = std::move (frames);
    projection.preparedLoop = loop;
    projection.preparedLoopRepeats = loopRepeats;
    projection.preparedFramesValidated = true;
}

//==============================================================================
juce::Result renderPlain (SourcePlaybackProjection& projection,
                          const SampleAsset& master,
                          std::uint64_t& budget,
                          SourceStageFrameCache& cache)
{
    const auto frameCount = static_cast<std::int64_t> (projection.frameCount);

    if (frameCount < 0 || !fitsBudget (frameCount, budget))
        return failure();

    std::vector<float> frames ((std::size_t) frameCount);

    for (std::int64_t i = 0; i < frameCount; ++i)
    {
        const auto value = readSourceProjectionFrame (projection, master, i, &cache);

        // One value that isn't finite, or exceeds 16 in magnitude, refuses the whole render;
        // nothing has been stored yet.
        if (!isStorable (value))
            return failure();

        frames[(std::size_t) i] = value;
    }

    storePreparedFrames (
        projection, std::move (frames), SampleLoop{ true, projection.loopStart, projection.loopEnd, 0 }, false, budget);
    return juce::Result::ok();
}

juce::Result renderCalibrated (const juce::var& recipe,
                               const juce::var& calibrationJson,
                               SourcePlaybackProjection& projection,
                               const SampleAsset& master,
                               std::uint64_t& budget,
                               SourceStageFrameCache& cache)
{
    const auto* stage = projection.gmStage.get();

    if (stage == nullptr || projection.cycleStart >= 0.0
        || master.channelData[0].size() > maximumCalibrationMasterFrames)
        return failure();

    const auto prefixLength = static_cast<std::int64_t> (stage->loopStart);
    const auto loopLength = static_cast<std::int64_t> (stage->loopEnd) - prefixLength;

    if (prefixLength < 0 || loopLength < minimumStageLoop || loopLength > maximumStageLoop)
        return failure();

    const auto calibration = readLoopCalibration (calibrationJson, loopLength);
    const auto& transitionJson = recipe["transitionVersion"];
    // A missing version counts as 0. Zero and negative values select the crossfaded attack; 1 and
    // above all select the corrected prefix.
    const auto transition = isRecipeMemberAbsent (transitionJson)
                                ? std::optional<std::int64_t> (0)
                                : readRecipeWholeNumber (transitionJson,
                                                         std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max());

    if (!calibration.has_value() || !transition.has_value())
        return failure();

    std::optional<CorrectedPrefix> correctedPrefix;

    if (*transition >= 1)
    {
        correctedPrefix = readCorrectedPrefix (recipe, prefixLength);

        if (!correctedPrefix.has_value())
            return failure();
    }

    const auto rateRatio = projection.legacyRateRatio;
    const auto legacyOffset = projection.legacyOffset;

    if (!(rateRatio > 0.0) || !std::isfinite (legacyOffset))
        return failure();

    // Where the output loop starts: after the corrected prefix and one stage loop, or at the
    // projection's own loop start when the attack is crossfaded into the loop.
    const auto loopStartFrame =
        correctedPrefix.has_value()
            ? std::max (0.0, std::ceil (static_cast<double> (prefixLength) / rateRatio - legacyOffset))
                  + std::ceil (static_cast<double> (loopLength) / rateRatio)
            : static_cast<double> (projection.loopStart);

    // For a prefix of 1000, a stage loop of 100, a ratio of 1.5 and an offset of 0.5, the
    // corrected start is 667 + 67 = 734. Its stage position, 734.5 * 1.5 = 1101.75, lies just past
    // the end of the first stage loop at 1100. A NaN fails this test as well.
    if (!(loopStartFrame >= 0.0 && loopStartFrame <= static_cast<double> (maximumRenderedFrames)))
        return failure();

    const auto loopStart = static_cast<std::int64_t> (loopStartFrame);
    const auto outputLoop = findExactLoopLength (loopLength, rateRatio, loopStart);

    if (!outputLoop.has_value())
        return failure();

    const auto totalFrames = loopStart + outputLoop->frames;

    // Checked before the loop is built, so an oversized render is refused without doing the work.
    if (!fitsBudget (totalFrames, budget))
        return failure();

    // The order matters: the EQ works on the base loop, the delays on the equalised one, and both
    // prefix corrections read the calibrated result.
    auto loop = makeBaseLoop (calibration->model, *stage, master, prefixLength, loopLength, cache);
    applyShortEq (calibration->model.shortEq, loop);
    const auto calibrated = calibrateLoop (*calibration, loop);

    std::vector<double> prefix;

    if (correctedPrefix.has_value())
    {
        prefix.resize ((std::size_t) prefixLength);

        for (std::int64_t i = 0; i < prefixLength; ++i)
            prefix[(std::size_t) i] = static_cast<double> (readSourceGmStageFrame (*stage, master, i, &cache));

        if (correctedPrefix->correction.has_value())
            correctPrefix (*correctedPrefix->correction, calibrated, prefix);

        if (correctedPrefix->tailCorrection.has_value())
            correctPrefixTail (*correctedPrefix->tailCorrection, calibrated, prefix);
    }

    const auto upsampled = upsampleLoop (calibrated, projection.filter, rateRatio);
    // Takes a position in stage frames relative to the start of the stage loop. Wrapping makes
    // positions before the loop or many repeats past it valid.
    const auto readLoop = [&upsampled] (double stagePosition)
    { return readWrappedLinear (upsampled, upsamplingFactor * stagePosition); };

    const VirtualStageSignal stageSignal{ prefix, calibrated };
    const auto& filter = projection.filter;
    const auto half = static_cast<double> (filter.size() / 2);
    // One fixed gain for the whole loop, so the level doesn't jump at the repeat. The corrected
    // attack uses the same gain and therefore meets the loop at equal level.
    const auto loopGain = evaluateGainCurve (projection.gainFrames, projection.gains, projection.loopStart);
    // A loop start below 256 shortens the fade so that it begins at frame 0. With a start of 0 the
    // length is 0, but then no frame precedes the loop and the division by it is never reached.
    const auto crossfadeFrames = std::min<std::int64_t> (256, projection.loopStart);
    const auto stageLoopStart = static_cast<double> (prefixLength);
    const auto outputLoopStart = static_cast<double> (loopStart);
    std::vector<float> frames ((std::size_t) totalFrames);

    for (std::int64_t i = 0; i < totalFrames; ++i)
    {
        const auto frame = static_cast<double> (i);
        auto value = 0.0;

        if (i >= loopStart)
        {
            // At the loop start this equals the position the attack formula would give, so the
            // join is continuous. From there it advances at the exact rate: 200 frames at 1.5
            // cover 300 stage frames, three loops of 100, and the read is back where it began.
            value = loopGain
                    * readLoop ((frame - outputLoopStart) * outputLoop->rate
                                + (outputLoopStart + legacyOffset) * rateRatio - stageLoopStart);
        }
        else if (correctedPrefix.has_value())
        {
            // The tap spacing matches upsampleLoop, here applied to the prefix followed by the
            // loop. Once all taps lie inside the loop, both ways compute nearly the same value, so
            // the switch at the loop start isn't heard as a step.
            for (std::size_t q = 0; q < filter.size(); ++q)
                value +=
                    filter[q] * stageSignal.read ((frame + legacyOffset + static_cast<double> (q) - half) * rateRatio);

            value *= loopGain;
        }
        else
        {
            value = static_cast<double> (readSourceProjectionFrame (projection, master, i, &cache));

            if (i >= loopStart - crossfadeFrames)
            {
                // Starts at 0 and reaches smoothstep (255 / 256) on the last frame before the loop
                // when the fade has its full length. The loop is read at the attack's own
                // positions, so both signals stay aligned during the fade.
                const auto s = smoothstep (static_cast<double> (crossfadeFrames + i - loopStart)
                                           / static_cast<double> (crossfadeFrames));
                value =
                    (1.0 - s) * value + s * loopGain * readLoop ((frame + legacyOffset) * rateRatio - stageLoopStart);
            }
        }

        if (!isStorable (value))
            return failure();

        frames[(std::size_t) i] = static_cast<float> (value);
    }

    // The loop runs to the very end of the block and is marked as repeating, whereas renderPlain
    // keeps the projection's loop points and leaves that mark off.
    storePreparedFrames (
        projection,
        std::move (frames),
        SampleLoop{ true, static_cast<std::int32_t> (loopStart), static_cast<std::int32_t> (totalFrames), 0 },
        true,
        budget);
    return juce::Result::ok();
}
} // namespace

juce::Result prepareRecipeInMemory (const juce::var& recipe,
                                    SourcePlaybackProjection& projection,
                                    const SampleAsset& master,
                                    std::uint64_t& budget)
{
    // With the switch off this succeeds without touching the projection or the budget.
    if (!switchValueOf (recipe["prepareInMemory"]))
        return juce::Result::ok();

    // Lives for this one call, so stage frames kept for one master can't be returned for another.
    SourceStageFrameCache cache;
    cache.clear();

    const auto& calibration = recipe["loopCalibration"];

    if (isRecipeMemberAbsent (calibration))
        return renderPlain (projection, master, budget, cache);

    return renderCalibrated (recipe, calibration, projection, master, budget, cache);
}
} // namespace zep
