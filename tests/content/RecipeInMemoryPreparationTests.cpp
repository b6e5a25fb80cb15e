/*
 * Checks how a recipe and a master are turned into frames held in memory. The master is a ramp in
 * all but the last test, so an expected frame is a read position times 0.001. Builders make a
 * neutral projection, stage and recipe; a case changes one aspect and calls prepareRecipeInMemory,
 * which on success fills the projection and takes four bytes a frame from the budget. In the
 * calibrated tests P is the stage loop's start, L its length and S the start of the output loop.
 * Refusals are expected to leave budget and frames untouched.
 */
#include "content/RecipeInMemoryPreparation.h"
#include "engine/SourceProjectionReader.h"
#include "fixtures/RecipeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace zep
{
namespace
{
using test::makeJsonNumbers;
using test::makeJsonObject;
using test::withMember;

// Refusals share this one text, so a test cannot tell from the message which rule was broken. That
// is why a refused case should differ from an accepted recipe in a single respect.
constexpr const char* failureMessage = "Invalid RAM preparation recipe";
// The budget counts bytes. 2^32 of them hold about a thousand million float frames, so tests using
// this value are never refused for lack of budget.
constexpr auto largeBudget = std::uint64_t{ 1 } << 32;
constexpr double pi = juce::MathConstants<double>::pi;

/** A master whose frame j holds 0.001 j, so that every linear read of it is exact. */
SampleAsset makeRampMaster (std::size_t frames = 4000)
{
    std::vector<float> values (frames);

    for (std::size_t j = 0; j < frames; ++j)
        values[j] = static_cast<float> (0.001 * static_cast<double> (j));

    return test::makeMonoMaster ("master", std::move (values));
}

// Takes fractional positions and extends past both ends of the master. Expectations that reach
// before frame 0 or past the last frame must put in the 0 themselves.
double ramp (double position) { return 0.001 * position; }

/** A projection without a stage that reads the master one to one through a single tap. */
SourcePlaybackProjection makeProjection (int frameCount)
{
    SourcePlaybackProjection projection;
    projection.masterSampleIndex = 0;
    projection.frameCount = frameCount;
    projection.loopStart = 0;
    projection.loopEnd = frameCount;
    projection.legacyLoopStart = 0.0;
    projection.legacyLoopEnd = 1.0e6;
    projection.filter = { 1.0 };
    projection.gainFrames = { 0.0 };
    projection.gains = { 1.0 };
    return projection;
}

// The filter and gain are neutral here; ratio, offset and fade keep the defaults of SourceGmStage.
// The stage has its own loop, apart from the loop of the projection that reads it.
std::shared_ptr<SourceGmStage> makeStage (int loopStart, int loopEnd)
{
    auto stage = std::make_shared<SourceGmStage>();
    stage->loopStart = loopStart;
    stage->loopEnd = loopEnd;
    stage->filter = { 1.0 };
    stage->gainFrames = { 0.0 };
    stage->gains = { 1.0 };
    return stage;
}

/** A projection that reads a stage with the loop [stageLoopStart, stageLoopEnd) one to one. */
SourcePlaybackProjection makeStageProjection (int frameCount, int stageLoopStart, int stageLoopEnd)
{
    auto projection = makeProjection (frameCount);
    projection.gmStage = makeStage (stageLoopStart, stageLoopEnd);
    return projection;
}

// Without a loopCalibration member the frames are rendered straight from the projection, with no
// search for a loop length and no transition.
juce::var plainRecipe() { return makeJsonObject ({ { "prepareInMemory", true } }); }

juce::var sourceModel (const char* method) { return makeJsonObject ({ { "method", method } }); }

// The tests pass eight numbers in v, and zeros leave the fade as the stage describes it.
// BaseLoopOfEachMethod shows through its expected values what a nonzero element changes.
juce::var synthesisedModel (const char* method, const std::vector<double>& v, double gain = 1.0)
{
    return makeJsonObject ({ { "method", method }, { "v", makeJsonNumbers (v) }, { "gain", gain } });
}

// Each row holds one coefficient per delay. The defaults, one delay of 0 and one row of 1, hand
// the base loop on unchanged, so a test can look at the source model alone.
juce::var calibration (const juce::var& model,
                       const std::vector<double>& delays = { 0.0 },
                       const std::vector<std::vector<double>>& rows = { { 1.0 } })
{
    juce::Array<juce::var> coefficientRows;

    for (const auto& row : rows)
        coefficientRows.add (makeJsonNumbers (row));

    return makeJsonObject (
        { { "sourceModel", model }, { "delays", makeJsonNumbers (delays) }, { "coefficients", coefficientRows } });
}

/** A calibrated recipe with the corrected-prefix transition (version 1) and no corrections. */
juce::var calibratedRecipe (const juce::var& loopCalibration, int transitionVersion = 1)
{
    return makeJsonObject ({ { "prepareInMemory", true },
                             { "loopCalibration", loopCalibration },
                             { "transitionVersion", transitionVersion } });
}

juce::var rows (const std::vector<std::vector<double>>& values)
{
    juce::Array<juce::var> result;

    for (const auto& row : values)
        result.add (makeJsonNumbers (row));

    return result;
}

/** A triangular interpolation table: the sinc-read method then reads linearly. */
std::vector<double> triangularTaps()
{
    std::vector<double> taps (321, 0.0);

    for (int r = 0; r < 16; ++r)
    {
        taps[(std::size_t) (160 + r)] = 1.0 - r / 16.0;
        taps[(std::size_t) (144 + r)] = r / 16.0;
    }

    return taps;
}

// The budget is passed by value here, so what is left of it is lost. Tests that check the charge
// call prepareRecipeInMemory directly with a variable of their own.
juce::Result prepare (const juce::var& recipe,
                      SourcePlaybackProjection& projection,
                      const SampleAsset& master,
                      std::uint64_t budget = largeBudget)
{
    return prepareRecipeInMemory (recipe, projection, master, budget);
}

//==============================================================================
TEST (RecipeInMemoryPreparation, NothingIsRenderedUnlessAsked)
{
    const auto master = makeRampMaster();
    // The calibration is malformed so that an accepted result also shows it was not looked at. A
    // missing, a false and a void prepareInMemory all have to count as not asked.
    const auto malformed = makeJsonObject ({ { "loopCalibration", "not an object" } });

    for (const auto& recipe : { malformed,
                                withMember (malformed, "prepareInMemory", false),
                                withMember (malformed, "prepareInMemory", juce::var()) })
    {
        auto projection = makeProjection (16);
        auto budget = std::uint64_t{ 100 };
        EXPECT_TRUE (prepareRecipeInMemory (recipe, projection, master, budget).wasOk());
        EXPECT_TRUE (projection.preparedFrames.empty());
        EXPECT_EQ (budget, 100u);
    }
}

// setUp alters the neutral projection of 16 frames, and expected gives the value of an output
// frame from its number.
struct ReadCase
{
    const char* name;
    std::function<void (SourcePlaybackProjection&)> setUp;
    std::function<double (int)> expected;
};

// Each case is checked twice: against a value worked out by hand, and for exact equality with
// readSourceProjectionFrame. The second check means that preparing a projection may not change
// even the last bit of what reading it frame by frame gives.
TEST (RecipeInMemoryPreparation, PlainRenderingFollowsEveryRuleOfTheProjectionReader)
{
    // The master is a ramp, so each expected frame is the read position times 0.001. Without a
    // stage a single tap reads position (i - 1 + legacyOffset) * legacyRate (the taps start one
    // frame early); through a stage it reads position i.
    const ReadCase cases[] = {
        { "ratio 2",
          [] (auto& p) { p.sourceRatio = 2.0; },
          [] (int i) { return i >= 1 ? ramp (2.0 * (i - 1)) : 0.0; } },
        { "offset and skip",
          [] (auto& p)
          {
              // Offset and skip add up: frame 0 reads -1 + 3.5 + 2 = 4.5. No frame falls before
              // the master, so the expectation needs no case for silence.
              p.sourceOffset = 3.5;
              p.sourceSkip = 2.0;
          },
          [] (int i) { return ramp (i + 4.5); } },
        { "legacy rate and offset",
          [] (auto& p)
          {
              // The offset is added before the rate is applied: frame 0 reads (-1 + 4) * 0.5 =
              // 1.5, not -0.5 + 4.
              p.legacyRateRatio = 0.5;
              p.legacyOffset = 4.0;
          },
          [] (int i) { return ramp ((i + 3) * 0.5); } },
        { "beyond the master's end reads 0",
          [] (auto& p) { p.sourceOffset = 3990.0; },
          [] (int i) { return i - 1 + 3990 <= 3999 ? ramp (i - 1 + 3990) : 0.0; } },
        { "3-tap FIR",
          [] (auto& p) {
              // The taps for frame i lie on i - 2, i - 1 and i. Frame 1 thus has only its last tap
              // on a nonzero master frame, and from frame 2 on the symmetric taps give back the
              // ramp at i - 1.
              p.filter = { 0.25, 0.5, 0.25 };
          },
          [] (int i) { return i >= 2 ? ramp (i - 1) : (i == 1 ? 0.25 * ramp (1.0) : 0.0); } },
        { "gain curve",
          [] (auto& p)
          {
              // The gain follows the output frame, not the read position: frame 2 is scaled by 0.5
              // while it reads position 1. After the last point its value of 0 is held.
              p.gainFrames = { 0.0, 4.0 };
              p.gains = { 1.0, 0.0 };
          },
          [] (int i) { return i >= 1 ? ramp (i - 1) * std::max (0.0, 1.0 - i / 4.0) : 0.0; } },
        { "own loop wraps",
          [] (auto& p)
          {
              // The own loop wraps the output frame before the step back by one and the offset:
              // frame 5 becomes 2 and reads 2 - 1 + 10 = 11.
              p.loopStart = 2;
              p.loopEnd = 5;
              p.sourceOffset = 10.0;
          },
          [] (int i) { return ramp ((i >= 5 ? 2 + (i - 5) % 3 : i) - 1 + 10.0); } },
        { "legacy loop wraps",
          [] (auto& p)
          {
              // The legacy loop wraps the position after the step back by one: frame 5 stands at
              // 4, the loop end, returns to 1 and reads 1 + 10 = 11. An end of 4 here therefore
              // first wraps at the same frame as an own loop end of 5.
              p.legacyLoopStart = 1.0;
              p.legacyLoopEnd = 4.0;
              p.sourceOffset = 10.0;
          },
          [] (int i) { return ramp ((i - 1 >= 4 ? 1 + std::fmod (i - 2, 3.0) : i - 1) + 10.0); } },
        { "cycle mapping",
          [] (auto& p)
          {
              // From frame 4 on, two output frames run through three source frames, a rate of 1.5,
              // and then start again. Frames 4, 5 and 6 read 9, 10.5 and 9, with the step back by
              // one included.
              p.cycleStart = 4.0;
              p.cycleLength = 2.0;
              p.cycleSourceStart = 10.0;
              p.cycleSourcePeriod = 3.0;
          },
          [] (int i) { return i >= 1 ? ramp ((i >= 4 ? 10.0 + std::fmod (i - 4, 2.0) * 1.5 : i) - 1) : 0.0; } },
        { "stage at ratio 2 and offset 1",
          [] (auto& p)
          {
              // A stage loop of 1000 frames is far longer than the reads of this case, so it
              // cannot wrap and only ratio and offset show: frame 3 reads 2 * 3 + 1 = 7.
              p.gmStage = makeStage (0, 1000);
              p.gmStage->ratio = 2.0;
              p.gmStage->offset = 1.0;
          },
          [] (int i) { return ramp (2.0 * i + 1.0); } },
        { "stage crossfade",
          [] (auto& p)
          {
              // The second head reads three frames earlier and takes over between frames 2 and 6.
              // Frame 4 is halfway: 0.5 * 0.004 + 0.5 * 0.001 = 0.0025.
              p.gmStage = makeStage (0, 1000);
              p.gmStage->fadeStart = 2.0;
              p.gmStage->fadeLength = 4.0;
              p.gmStage->fadeShift = 3.0;
          },
          [] (int i)
          {
              const auto w = std::clamp ((i - 2.0) / 4.0, 0.0, 1.0);
              // A head that would read before frame 0 of the master adds silence; it is not held
              // at the first frame.
              return (1.0 - w) * ramp (i) + w * (i >= 3 ? ramp (i - 3.0) : 0.0);
          } },
        { "stage loop wraps",
          [] (auto& p) { p.gmStage = makeStage (2, 6); },
          [] (int i) { return ramp (i >= 6 ? 2 + (i - 2) % 4 : i); } },
        { "stage FIR and gain curve",
          [] (auto& p)
          {
              // The stage filter is centred on the frame itself, so frame i averages i - 1 and i +
              // 1, and at frame 0 the earlier tap is silent. The gain climbs by 0.2 a frame,
              // reaches 2 at frame 10 and stays there.
              p.gmStage = makeStage (0, 1000);
              p.gmStage->filter = { 0.5, 0.0, 0.5 };
              p.gmStage->gainFrames = { 0.0, 10.0 };
              p.gmStage->gains = { 0.0, 2.0 };
          },
          [] (int i) { return (i >= 1 ? ramp (i) : 0.5 * ramp (1.0)) * std::min (i / 5.0, 2.0); } },
        { "stage read at a fractional rate",
          [] (auto& p)
          {
              // The projection reads between stage frames here: frame 1 stands at 0.75 and mixes
              // stage frames 0 and 1 linearly, which is exact on a ramp.
              p.gmStage = makeStage (0, 1000);
              p.legacyRateRatio = 0.75;
          },
          [] (int i) { return ramp (0.75 * i); } },
        { "calibrated loop rate blended in before the loop start",
          [] (auto& p)
          {
              // Rate, shift and gain are phased in together over the eight frames before the loop
              // start and are in full force from frame 8 on.
              p.gmStage = makeStage (0, 1000);
              p.loopStart = 8;
              p.loopEnd = 12;
              p.calibratedLoopRate = 1.5;
              p.calibratedLoopShift = 0.5;
              p.calibratedLoopGain = 2.0;
          },
          [] (int frame)
          {
              // The own loop wraps first, so frames 12 to 15 repeat frames 8 to 11 with the
              // calibration in full force.
              const auto i = frame >= 12 ? 8 + (frame - 12) % 4 : frame;
              // The blend reaches back to frame 0 because the loop starts at 8. At frame 4, t and
              // m are both 0.5, the position is 4 + (-4 * 0.5 + 0.5) * 0.5 = 3.25 and the gain is
              // 1.5.
              const auto t = std::clamp ((8.0 + (i - 8.0)) / 8.0, 0.0, 1.0);
              const auto m = t * t * (3.0 - 2.0 * t);
              const auto position = i + ((i - 8.0) * 0.5 + 0.5) * m;
              // The gain moves from 1 to the calibrated 2, that is 1 + m * (2 - 1), which shortens
              // to m + 1.
              return ramp (position) * (m + 1.0);
          } },
    };

    const auto master = makeRampMaster();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto projection = makeProjection (16);
        c.setUp (projection);
        auto budget = std::uint64_t{ 1000 };

        ASSERT_TRUE (prepareRecipeInMemory (plainRecipe(), projection, master, budget).wasOk());
        ASSERT_EQ (projection.preparedFrames.size(), 16u);
        // Sixteen frames of four bytes each are charged.
        EXPECT_EQ (budget, 1000u - 64u);
        EXPECT_EQ (projection.preparedLoop, (SampleLoop{ true, projection.loopStart, projection.loopEnd, 0 }));
        // Plain rendering keeps the projection's own loop and leaves this flag off; the calibrated
        // rendering further down is expected to set it.
        EXPECT_FALSE (projection.preparedLoopRepeats);
        EXPECT_TRUE (projection.preparedFramesValidated);

        for (int i = 0; i < 16; ++i)
        {
            EXPECT_NEAR (projection.preparedFrames[(std::size_t) i], c.expected (i), 1.0e-6) << "frame " << i;
            // This compares floats for equality, without a tolerance, so rendering has to do the
            // same arithmetic as the reader.
            EXPECT_EQ (projection.preparedFrames[(std::size_t) i],
                       readSourceProjectionFrame (projection, master, i, nullptr))
                << "frame " << i;
        }
    }
}

// Both limits are inclusive: 64 bytes are just enough for 16 frames, and a frame of 16 still
// passes. Frame 15 is the loudest because the ramp rises, so it alone decides the cases with a
// scaled tap.
TEST (RecipeInMemoryPreparation, PlainRenderingRefusesLoudFramesAndFramesBeyondTheBudget)
{
    const auto master = makeRampMaster();

    struct Case
    {
        const char* name;
        double tap;
        std::uint64_t budget;
        bool accepted;
    };

    // Frame 15 reads 0.014 through the tap: a tap of 16 / 0.014 gives exactly 16.
    const Case cases[] = {
        { "exactly the budget", 1.0, 64, true },
        { "one byte short", 1.0, 63, false },
        { "a frame of 16", 16.0 / 0.014, 64, true },
        { "a frame above 16", 16.5 / 0.014, 64, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto projection = makeProjection (16);
        projection.filter = { c.tap };
        auto budget = c.budget;
        const auto result = prepareRecipeInMemory (plainRecipe(), projection, master, budget);
        EXPECT_EQ (result.wasOk(), c.accepted);

        // A refusal must be complete: the caller keeps its budget, even when the frames fitted and
        // one of them was too loud, and the projection holds no half-finished frames.
        if (!c.accepted)
        {
            EXPECT_EQ (result.getErrorMessage(), failureMessage);
            EXPECT_EQ (budget, c.budget);
            EXPECT_TRUE (projection.preparedFrames.empty());
        }
    }
}

//==============================================================================
TEST (RecipeInMemoryPreparation, IdentityCalibrationReproducesTheStage)
{
    // A stage that reads the ramp at ratio 0.5 with a 3-tap filter, looping over frames 40..72.
    const auto master = makeRampMaster();
    // Here P is 40 and L is 32. The stage runs at ratio 0.5 and has a filter, so the test would
    // notice if either were lost or applied twice.
    auto projection = makeStageProjection (200, 40, 72);
    projection.gmStage->ratio = 0.5;
    projection.gmStage->filter = { 0.2, 0.6, 0.2 };
    const auto& stage = *projection.gmStage;

    auto budget = largeBudget;
    ASSERT_TRUE (prepareRecipeInMemory (
                     calibratedRecipe (calibration (sourceModel ("existing_stage")), 1), projection, master, budget)
                     .wasOk());

    // The prefix and one stage loop come first (S = P + L), then the loop of L frames.
    ASSERT_EQ (projection.preparedFrames.size(), 40u + 32u + 32u);
    EXPECT_EQ (projection.preparedLoop, (SampleLoop{ true, 72, 104, 0 }));
    EXPECT_TRUE (projection.preparedLoopRepeats);
    // The charge covers the prefix and both passes of the loop: 104 frames, or 416 bytes.
    EXPECT_EQ (budget, largeBudget - 4 * 104);

    // The stage wraps at frame 72, so output frame 72 must match stage frame 40. Running through
    // to 103 covers both joins, the one into the first loop pass and the one into the output loop.
    for (int i = 0; i < 104; ++i)
        EXPECT_NEAR (
            projection.preparedFrames[(std::size_t) i], readSourceGmStageFrame (stage, master, i, nullptr), 1.0e-6)
            << "frame " << i;
}

struct CalibrationCase
{
    const char* name;
    juce::var recipe;
    bool accepted;
};

// makeTarget builds a new projection for each case, because an accepted recipe fills it and would
// leave prepared frames behind for the next one. Accepted cases check the result alone; what the
// frames hold is tested elsewhere.
void expectOutcomes (const std::vector<CalibrationCase>& cases,
                     const std::function<SourcePlaybackProjection()>& makeTarget,
                     const SampleAsset& master)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto projection = makeTarget();
        auto budget = largeBudget;
        const auto result = prepareRecipeInMemory (c.recipe, projection, master, budget);
        EXPECT_EQ (result.wasOk(), c.accepted);

        if (!c.accepted)
        {
            EXPECT_EQ (result.getErrorMessage(), failureMessage);
            EXPECT_EQ (budget, largeBudget);
            EXPECT_TRUE (projection.preparedFrames.empty());
        }
    }
}

// The recipe stays the same while the projection changes. The stage loop starts at 100, so an end
// of 108 gives the shortest accepted length, 8, and an end of 8292 the longest, 8192. The latter
// is accepted although the master has only 4000 frames.
TEST (RecipeInMemoryPreparation, CalibrationPreconditions)
{
    const auto master = makeRampMaster();
    const auto recipe = calibratedRecipe (calibration (sourceModel ("existing_stage")));

    struct Case
    {
        const char* name;
        std::function<void (SourcePlaybackProjection&)> change;
        bool accepted;
    };

    const Case cases[] = {
        { "stage loop of 8", [] (auto& p) { p.gmStage->loopEnd = 108; }, true },
        { "stage loop of 7", [] (auto& p) { p.gmStage->loopEnd = 107; }, false },
        { "stage loop of 8192", [] (auto& p) { p.gmStage->loopEnd = 8292; }, true },
        { "stage loop of 8193", [] (auto& p) { p.gmStage->loopEnd = 8293; }, false },
        { "no stage", [] (auto& p) { p.gmStage = nullptr; }, false },
        { "a cycle",
          [] (auto& p)
          {
              // Plain rendering supports a cycle mapping, but a calibrated recipe is refused as
              // soon as the projection carries one.
              p.cycleStart = 0.0;
              p.cycleLength = 4.0;
              p.cycleSourcePeriod = 4.0;
          },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto projection = makeStageProjection (200, 100, 164);
        c.change (projection);
        EXPECT_EQ (prepare (recipe, projection, master).wasOk(), c.accepted);
    }

    // The same recipe and projection are accepted with the short ramp in other tests, so the
    // refusal comes from the length of the master, one frame above a million.
    auto longMaster = makeRampMaster (1'000'001);
    auto projection = makeStageProjection (200, 100, 164);
    EXPECT_EQ (prepare (recipe, projection, longMaster).getErrorMessage(), failureMessage);
}

// The cases run along the edges of the accepted ranges, each made from an accepted recipe by a
// small change. The stage loop is 64 frames long, which is why a delay of 63.5 passes and one of
// 64 does not. A short EQ needs an odd number of taps, at most 33.
TEST (RecipeInMemoryPreparation, CalibrationMembers)
{
    const auto master = makeRampMaster();
    const auto v = std::vector<double> (8, 0.0);
    const auto linear = synthesisedModel ("linear_fade_short_EQ", v);
    // Takes a juce::var so that an element can also be text. The array is built anew on each call,
    // because getArray() gives access to the stored array and set() changes it in place.
    const auto withV = [&] (std::size_t index, const juce::var& value)
    {
        auto values = makeJsonNumbers (v);
        values.getArray()->set ((int) index, value);
        return calibratedRecipe (calibration (withMember (linear, "v", values)));
    };
    const auto withModel = [&] (const char* member, const juce::var& value)
    { return calibratedRecipe (calibration (withMember (linear, member, value))); };
    const auto withCalibration = [&] (const char* member, const juce::var& value)
    { return calibratedRecipe (withMember (calibration (linear), member, value)); };
    const auto sinc = withMember (
        synthesisedModel ("sinc_read_short_EQ", v), "interpolationTaps", makeJsonNumbers (triangularTaps()));
    // One entry short of the full table: the sinc method takes 321 values and nothing less.
    auto shortTaps = triangularTaps();
    shortTaps.pop_back();

    // The limit on a coefficient row counts magnitudes: 8 and -8 make 16 and pass, while 8 and
    // -8.5 make 16.5 and fail although their plain sum is only -0.5. The row for 129 delays has
    // matching width and adds up to just 1.29, so the number of delays is the only thing wrong
    // with it.
    const std::vector<CalibrationCase> cases = {
        { "the stage method named for its short EQ",
          calibratedRecipe (calibration (sourceModel ("existing_plus_short_EQ"))),
          true },
        { "unknown method", calibratedRecipe (calibration (sourceModel ("existing_stage_2"))), false },
        { "method missing", calibratedRecipe (calibration (makeJsonObject ({}))), false },
        { "synthesised without v", calibratedRecipe (calibration (sourceModel ("smooth_fade_short_EQ"))), false },
        { "v of 7 numbers", withModel ("v", makeJsonNumbers (std::vector<double> (7, 0.0))), false },
        { "v of 9 numbers", withModel ("v", makeJsonNumbers (std::vector<double> (9, 0.0))), false },
        { "v[2] of 3.01", withV (2, 3.01), true },
        { "v[2] of -3.02", withV (2, -3.02), false },
        { "v[3] of 0.252", withV (3, 0.252), false },
        { "v[7] of 0.751", withV (7, 0.751), true },
        { "v with a text element", withV (0, "0"), false },
        { "gain 0.09", withModel ("gain", 0.09), false },
        { "gain 4", withModel ("gain", 4.0), true },
        { "gain as text", withModel ("gain", "1"), false },
        { "sinc with 321 taps", calibratedRecipe (calibration (sinc)), true },
        { "sinc with 320 taps",
          calibratedRecipe (calibration (withMember (sinc, "interpolationTaps", makeJsonNumbers (shortTaps)))),
          false },
        { "short EQ of 33", withModel ("filter", makeJsonNumbers (std::vector<double> (33, 0.01))), true },
        { "short EQ of 2", withModel ("filter", makeJsonNumbers ({ 0.5, 0.5 })), false },
        { "short EQ of 35", withModel ("filter", makeJsonNumbers (std::vector<double> (35, 0.01))), false },
        { "short EQ value above a million", withModel ("filter", makeJsonNumbers ({ 1.1e6 })), false },
        { "delay just inside the loop", withCalibration ("delays", makeJsonNumbers ({ 63.5 })), true },
        { "delay equal to the loop length", withCalibration ("delays", makeJsonNumbers ({ 64.0 })), false },
        { "negative delay", withCalibration ("delays", makeJsonNumbers ({ -0.5 })), false },
        { "no delays", withCalibration ("delays", juce::Array<juce::var>()), false },
        { "129 delays",
          calibratedRecipe (calibration (linear, std::vector<double> (129, 1.0), { std::vector<double> (129, 0.01) })),
          false },
        { "8 coefficient rows",
          withCalibration ("coefficients", rows (std::vector<std::vector<double>> (8, { 1.0 }))),
          true },
        { "9 coefficient rows",
          withCalibration ("coefficients", rows (std::vector<std::vector<double>> (9, { 1.0 }))),
          false },
        { "a row wider than the delays", withCalibration ("coefficients", rows ({ { 1.0, 0.0 } })), false },
        { "a row summing to 16", calibratedRecipe (calibration (linear, { 0.0, 1.0 }, { { 8.0, -8.0 } })), true },
        { "a row summing above 16", calibratedRecipe (calibration (linear, { 0.0, 1.0 }, { { 8.0, -8.5 } })), false },
        { "transition version as text",
          withMember (calibratedRecipe (calibration (linear)), "transitionVersion", "1"),
          false },
    };

    expectOutcomes (
        cases, [] { return makeStageProjection (200, 100, 164); }, master);
}

// The prefix correction and the tail correction have separate limits, and the tail is the stricter
// one. Transition version 0 uses neither, so even a prefixCorrection that is plain text is
// accepted there.
TEST (RecipeInMemoryPreparation, PrefixCorrectionMembers)
{
    const auto master = makeRampMaster();
    const auto base = calibratedRecipe (calibration (sourceModel ("existing_stage")));
    // Leaving out offsets keeps the member out of the object altogether instead of storing a void
    // value. With offsets there must be as many as K says, each a whole number from -1024 to 1024.
    const auto correction =
        [&] (const juce::var& taps, const std::vector<std::vector<double>>& values, const juce::var& offsets = {})
    {
        auto object = makeJsonObject ({ { "K", taps }, { "coefficients", rows (values) } });
        return withMember (
            base, "prefixCorrection", offsets.isVoid() ? object : withMember (object, "offsets", offsets));
    };
    // The span has to lie between 64 and P, here 100, and the blend between 1 and the span. The
    // refused cases step just outside one of these bounds.
    const auto tail = [&] (int taps, int span, int blend, const std::vector<std::vector<double>>& values)
    {
        return withMember (
            base,
            "prefixTailCorrection",
            makeJsonObject (
                { { "K", taps }, { "span", span }, { "blend", blend }, { "coefficients", rows (values) } }));
    };
    // The values in a row must match K. A K of 65 is fine with two rows, but 32 rows of 65 make
    // 2080 values, above the total of 2048 that 32 rows of 64 fill exactly.
    const std::vector<double> one = { 1.0 };
    // The middle tap alone is 1, so the row changes nothing and has a sum far below the limits.
    const std::vector<double> three = { 0.0, 1.0, 0.0 };

    // The stage loop starts at P = 100.
    const std::vector<CalibrationCase> cases = {
        { "K 1", correction (1, { one, one }), true },
        { "K 0", correction (0, { {}, {} }), false },
        { "K 65", correction (65, { std::vector<double> (65, 0.01), std::vector<double> (65, 0.01) }), true },
        { "K 66", correction (66, { std::vector<double> (66, 0.01), std::vector<double> (66, 0.01) }), false },
        { "K 1.5", correction (1.5, { one, one }), false },
        { "K as text", correction ("1", { one, one }), false },
        { "one row", correction (1, { one }), false },
        { "32 rows of 64",
          correction (64, std::vector<std::vector<double>> (32, std::vector<double> (64, 0.01))),
          true },
        { "32 rows of 65 exceed 2048 values",
          correction (65, std::vector<std::vector<double>> (32, std::vector<double> (65, 0.01))),
          false },
        { "row summing above 32", correction (1, { { 32.5 }, one }), false },
        { "offsets of 1024", correction (3, { three, three }, makeJsonNumbers ({ -1024.0, 0.0, 1024.0 })), true },
        { "offset of 1025", correction (3, { three, three }, makeJsonNumbers ({ -1025.0, 0.0, 1.0 })), false },
        { "offset of 1024.5", correction (3, { three, three }, makeJsonNumbers ({ 1024.5, 0.0, 1.0 })), false },
        { "offsets fewer than K", correction (3, { three, three }, makeJsonNumbers ({ 0.0, 1.0 })), false },
        { "tail correction", tail (3, 64, 64, { three, three }), true },
        { "tail span larger than P", tail (3, 101, 64, { three, three }), false },
        { "tail span of 63", tail (3, 63, 32, { three, three }), false },
        { "tail blend larger than span", tail (3, 64, 65, { three, three }), false },
        { "tail blend 0", tail (3, 64, 0, { three, three }), false },
        { "tail with even K", tail (2, 64, 64, { { 0.5, 0.5 }, { 0.5, 0.5 } }), false },
        { "tail with K 19",
          tail (19, 64, 64, { std::vector<double> (19, 0.01), std::vector<double> (19, 0.01) }),
          false },
        { "tail with one row", tail (3, 64, 64, { three }), false },
        { "tail with 9 rows", tail (3, 64, 64, std::vector<std::vector<double>> (9, three)), false },
        { "tail row summing above 16", tail (1, 64, 64, { { 16.5 }, one }), false },
        { "corrections ignored by the crossfade transition",
          withMember (withMember (base, "transitionVersion", 0), "prefixCorrection", "nonsense"),
          true },
    };

    expectOutcomes (
        cases, [] { return makeStageProjection (200, 100, 164); }, master);
}

//==============================================================================
struct LengthCase
{
    const char* name;
    double rateRatio;
    int stageLoop;
    // A value of -1 marks a rate for which the recipe has to be refused.
    std::int64_t expectedLoop;
};

// The output loop must cover a whole number of stage loops, or its end would not meet its start.
// At rate 0.75, 16 frames cover 12 stage frames, one loop of 12; at rate 0.7 it takes 100 frames
// to cover 70, seven loops of 10. For 1 / sqrt (2) no length comes close enough, and the recipe is
// refused instead of being given a loop that nearly fits.
TEST (RecipeInMemoryPreparation, ExactLoopLengthSearch)
{
    // With P = 0 the prefix is empty and the loop starts at S = ceil(L / r0).
    const LengthCase cases[] = {
        { "rate 1 keeps the stage loop", 1.0, 64, 64 },
        { "rate 0.5 doubles it", 0.5, 64, 128 },
        { "rate 0.75", 0.75, 12, 16 },
        { "rate 2 halves it", 2.0, 64, 32 },
        { "rate 0.7 needs seven stage loops", 0.7, 10, 100 },
        { "rate 2/3", 2.0 / 3.0, 10, 15 },
        { "no candidate within 1e-8", 1.0 / std::sqrt (2.0), 8, -1 },
    };

    const auto master = makeRampMaster();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The stage loop starts at 0, so P is 0 and only the loop length and the rate decide the
        // result. The lengths used are all at least 8, the shortest one accepted.
        auto projection = makeStageProjection (1000, 0, c.stageLoop);
        projection.legacyRateRatio = c.rateRatio;
        const auto result =
            prepare (calibratedRecipe (calibration (sourceModel ("existing_stage"))), projection, master);

        if (c.expectedLoop < 0)
        {
            EXPECT_EQ (result.getErrorMessage(), failureMessage);
            continue;
        }

        ASSERT_TRUE (result.wasOk());
        // One resampled stage loop comes before the output loop, rounded up to whole frames: for a
        // loop of 10 at rate 0.7 that is ceil (14.29) = 15, so the loop runs from 15 to 115.
        const auto start = static_cast<std::int32_t> (std::ceil (c.stageLoop / c.rateRatio));
        EXPECT_EQ (projection.preparedLoop, (SampleLoop{ true, start, start + (std::int32_t) c.expectedLoop, 0 }));
        EXPECT_EQ (projection.preparedFrames.size(), (std::size_t) (start + c.expectedLoop));
    }
}

TEST (RecipeInMemoryPreparation, RenderingIsTestedAgainstTheBudgetFirst)
{
    const auto master = makeRampMaster();
    const auto recipe = calibratedRecipe (calibration (sourceModel ("existing_stage")));

    // P = 100 and L = 64: T = 100 + 64 + 64 frames.
    for (const auto budget : { std::uint64_t{ 4 * 228 }, std::uint64_t{ 4 * 228 - 1 } })
    {
        // The projection has 300 frames, but the charge follows the 228 frames that are prepared.
        // With 912 bytes nothing is left over; with 911 the call is refused and the budget stays
        // whole.
        auto projection = makeStageProjection (300, 100, 164);
        auto remaining = budget;
        const auto accepted = budget == 4 * 228;
        EXPECT_EQ (prepareRecipeInMemory (recipe, projection, master, remaining).wasOk(), accepted);
        EXPECT_EQ (remaining, accepted ? 0u : budget);
    }
}

//==============================================================================
struct MethodCase
{
    const char* name;
    juce::var model;
    /** The base loop value at loop frame k, read position pos of the stage (P + k with the
        stage at ratio 1), on the ramp master.
    */
    std::function<double (int k, double frame)> expected;
};

TEST (RecipeInMemoryPreparation, BaseLoopOfEachMethod)
{
    // Stage at ratio 1, offset 0, loop 100..164; fade from frame 110 over 32 frames with a shift
    // of 6 frames. With r0 = 1, a unit projection tap and an identity calibration the output loop
    // repeats the base loop: output frame S + j holds base[j].
    constexpr int P = 100, L = 64;
    // v3 delays the fade by a share of the loop and v4 stretches it by a power of e: 0.1 and 0.5
    // start it 6.4 frames later, at 116.4, and lengthen it from 32 to about 52.8 frames. The outer
    // clamp keeps the weight just off 0 and 1, an effect far below the tolerance.
    const auto fadeWeight = [] (double frame, double v3 = 0.0, double v4 = 0.0)
    {
        return std::clamp (
            std::clamp ((frame - 110.0 - v3 * L) / (std::exp (v4) * 32.0), 0.0, 1.0), 1.0e-10, 0.9999999999);
    };
    // The second head lies shift frames behind the first. At frame 126 the plain fade is halfway,
    // so a shift of 6 gives 0.5 * 0.126 + 0.5 * 0.120 = 0.123.
    const auto twoHeads = [] (double position, double w, double shift)
    { return (1.0 - w) * ramp (position) + w * ramp (position - shift); };
    const auto zero = std::vector<double> (8, 0.0);

    // The two stage methods use the stage's fade as it is; the others work it out anew with v. In
    // the case with five nonzero values the read starts at 100.25 and drifts ahead by 1.5 frames
    // per thousand, the heads lie 6 + 2 = 8 frames apart and the gain doubles the result.
    const MethodCase cases[] = {
        { "existing_stage",
          sourceModel ("existing_stage"),
          [&] (int, double f) { return twoHeads (f, std::clamp ((f - 110.0) / 32.0, 0.0, 1.0), 6.0); } },
        { "existing_plus_short_EQ",
          sourceModel ("existing_plus_short_EQ"),
          [&] (int, double f) { return twoHeads (f, std::clamp ((f - 110.0) / 32.0, 0.0, 1.0), 6.0); } },
        { "linear fade",
          synthesisedModel ("linear_fade_short_EQ", zero),
          [&] (int, double f) { return twoHeads (f, fadeWeight (f), 6.0); } },
        { "linear fade with drift, offset, extra shift, later and longer fade, and gain",
          synthesisedModel ("linear_fade_short_EQ", { 1.5, 0.25, 2.0, 0.1, 0.5, 0.0, 0.0, 0.0 }, 2.0),
          [&] (int k, double f)
          { return 2.0 * twoHeads (1.5 * k * 0.001 + f + 0.25, fadeWeight (f, 0.1, 0.5), 8.0); } },
        { "linear fade with a power law",
          synthesisedModel ("linear_fade_short_EQ", { 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0 }),
          [&] (int, double f)
          {
              const auto t = fadeWeight (f);
              // The exponent is e to the power of v[5], so a value of 0 gives 1 and leaves the
              // weight alone. With 1 the curve steepens around its middle: 0.5 stays 0.5, while
              // 0.25 drops to about 0.048.
              const auto rising = std::pow (t, std::exp (1.0));
              return twoHeads (f, rising / (rising + std::pow (1.0 - t, std::exp (1.0))), 6.0);
          } },
        { "smooth fade",
          synthesisedModel ("smooth_fade_short_EQ", zero),
          [&] (int, double f)
          {
              const auto t = std::clamp ((f - 110.0) / 32.0, 0.0, 1.0);
              // The weight is smoothed first and clamped afterwards: a quarter of the way through
              // the fade it is 0.0625 * 2.5 = 0.156.
              return twoHeads (f, std::clamp (t * t * (3.0 - 2.0 * t), 1.0e-10, 0.9999999999), 6.0);
          } },
        { "equal-power fade",
          synthesisedModel ("equal_power_fade_short_EQ", zero),
          [&] (int, double f)
          {
              const auto w = fadeWeight (f);
              // The squares of the two weights add up to 1, not the weights themselves. Halfway
              // both are about 0.707, so on the ramp, where the heads are nearly alike, the sum
              // rises to about 1.41 times one head.
              return ramp (f) * std::cos (w * pi / 2.0) + ramp (f - 6.0) * std::sin (w * pi / 2.0);
          } },
        { "phase warp",
          synthesisedModel ("smooth_phase_warp_short_EQ", { 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.5, -0.25 }),
          [&] (int k, double f)
          {
              // The sines run over L - 1 = 63 steps, so the warp is 0 at the first and the last
              // loop frame and moves the read position only in between.
              const auto warp = 0.5 * std::sin (2.0 * pi * k / (L - 1.0)) - 0.25 * std::sin (4.0 * pi * k / (L - 1.0));
              return twoHeads (f + warp, fadeWeight (f), 6.0);
          } },
        { "sinc read through a triangular table",
          withMember (synthesisedModel ("sinc_read_short_EQ", { 0.0, 0.3, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 }),
                      "interpolationTaps",
                      makeJsonNumbers (triangularTaps())),
          [&] (int, double f) { return twoHeads (f + 0.3, fadeWeight (f), 6.0); } },
        { "three heads",
          synthesisedModel ("three_heads_short_EQ", { 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.5, 0.0 }),
          [&] (int, double f)
          {
              // The share of the third head comes to about 0.22 here and this form keeps it below
              // a quarter. That head reads 12 frames back, twice the shift, and the other two give
              // up the same share.
              const auto m = 0.25 / (std::exp (-2.0) + 1.0);
              return (1.0 - m) * twoHeads (f, fadeWeight (f), 6.0) + m * ramp (f - 12.0);
          } },
    };

    const auto master = makeRampMaster();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto projection = makeStageProjection (400, P, P + L);
        projection.gmStage->fadeStart = 110.0;
        projection.gmStage->fadeLength = 32.0;
        projection.gmStage->fadeShift = 6.0;

        ASSERT_TRUE (prepare (calibratedRecipe (calibration (c.model)), projection, master).wasOk());
        // Frames from S on are compared, not those from P, because the base loop is repeated there
        // from its first frame.
        const auto start = projection.preparedLoop.startFrame;
        ASSERT_EQ (start, P + L);

        for (int k = 0; k < L; ++k)
            EXPECT_NEAR (projection.preparedFrames[(std::size_t) (start + k)], c.expected (k, P + k), 1.0e-6)
                << "loop frame " << k;
    }
}

TEST (RecipeInMemoryPreparation, ShortEqDelaysAndRowsShapeTheCalibratedLoop)
{
    // The base loop is the stage loop b[k] = ramp (100 + k); each case states cal[k].
    constexpr int P = 100, L = 16;
    // The double fmod brings negative positions into the loop as well: k = -2 becomes 14 and reads
    // ramp (114). A single fmod would stay negative.
    const auto b = [] (double k)
    {
        const auto wrapped = std::fmod (std::fmod (k, (double) L) + L, (double) L);
        return ramp (P + wrapped);
    };
    const auto bLinear = [&] (double x)
    {
        // floor is needed below zero: -0.5 must lie between frames -1 and 0. After wrapping these
        // are loop frames 15 and 0, so the read crosses the seam and gives 0.1075, halfway between
        // 0.115 and 0.100.
        const auto whole = std::floor (x);
        return b (whole) + (x - whole) * (b (whole + 1.0) - b (whole));
    };

    struct Case
    {
        const char* name;
        juce::var calibration;
        std::function<double (int)> expected;
    };

    // A filter of 0, 0, 1 picks the next frame, so the last loop frame has to take its value from
    // frame 0. The delays look back instead, which lets the first frames take theirs from the loop
    // end.
    const Case cases[] = {
        { "short EQ is circular",
          calibration (withMember (sourceModel ("existing_stage"), "filter", makeJsonNumbers ({ 0.0, 0.0, 1.0 }))),
          [&] (int k) { return b (k + 1); } },
        { "delay of 2 wraps to the loop end",
          calibration (sourceModel ("existing_stage"), { 2.0 }),
          [&] (int k) { return b (k - 2); } },
        { "fractional delay interpolates",
          calibration (sourceModel ("existing_stage"), { 2.5 }),
          [&] (int k) { return bLinear (k - 2.5); } },
        { "two delays",
          calibration (sourceModel ("existing_stage"), { 0.0, 1.0 }, { { 0.5, -0.25 } }),
          [&] (int k) { return 0.5 * b (k) - 0.25 * b (k - 1); } },
        { "rows blend along the loop and wrap to the first",
          calibration (sourceModel ("existing_stage"), { 0.0 }, { { 1.0 }, { 3.0 } }),
          [&] (int k)
          {
              // Two rows divide the loop into halves. The factor is 1 at k = 0, 2 at k = 4 and 3
              // at k = 8, and falls back to 2 at k = 12 because the last row blends into the
              // first, so that the loop closes without a step.
              const auto p = k * 2.0 / L;
              const auto u = std::floor (p);
              const auto f = p - u;
              const auto row = [] (double r) { return r == 0.0 ? 1.0 : 3.0; };
              return (row (u) * (1.0 - f) + row (std::fmod (u + 1.0, 2.0)) * f) * b (k);
          } },
    };

    const auto master = makeRampMaster();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto projection = makeStageProjection (400, P, P + L);
        ASSERT_TRUE (prepare (calibratedRecipe (c.calibration), projection, master).wasOk());
        const auto start = projection.preparedLoop.startFrame;

        for (int k = 0; k < L; ++k)
            EXPECT_NEAR (projection.preparedFrames[(std::size_t) (start + k)], c.expected (k), 1.0e-6)
                << "loop frame " << k;
    }
}

TEST (RecipeInMemoryPreparation, OutputLoopResamplesTheCalibratedLoopThroughTheProjectionFilter)
{
    // r0 = 0.5: the output loop holds 2L frames reading the calibrated loop at half speed, through
    // the projection's filter, scaled by the projection's gain at its loop start.
    constexpr int P = 40, L = 16;
    const auto master = makeRampMaster();
    auto projection = makeStageProjection (400, P, P + L);
    projection.legacyRateRatio = 0.5;
    projection.filter = { 0.25, 0.5, 0.25 };
    // The loop start lies halfway along the gain curve, which gives 0.5. The calibrated loop
    // starts at 112, where the curve has already reached 0, so a gain taken at the output frame
    // would silence it.
    projection.loopStart = 30;
    projection.gainFrames = { 0.0, 60.0 };
    projection.gains = { 1.0, 0.0 };

    ASSERT_TRUE (prepare (calibratedRecipe (calibration (sourceModel ("existing_stage"))), projection, master).wasOk());

    // S = ceil(P / r0) + ceil(L / r0) = 80 + 32, n = 32.
    ASSERT_EQ (projection.preparedLoop, (SampleLoop{ true, 112, 144, 0 }));
    const auto gain = 0.5;
    // Interpolation wraps too: between loop frames 15 and 0 it mixes the last frame with the
    // first.
    const auto cal = [] (double x)
    {
        const auto wrapped = std::fmod (std::fmod (x, (double) L) + L, (double) L);
        const auto whole = std::floor (wrapped);
        const auto next = std::fmod (whole + 1.0, (double) L);
        return ramp (P + whole) + (wrapped - whole) * (ramp (P + next) - ramp (P + whole));
    };

    for (int i = 112; i < 144; ++i)
    {
        // Frame 112 stands at stage position 56, which is 16 past P and so wraps to loop frame 0.
        const auto position = (i - 112) * 0.5 + 112 * 0.5 - P;
        // The taps are one output frame apart, which at rate 0.5 is half a frame of the calibrated
        // loop. They are centred on the position, without the step back by one that a read without
        // a stage has.
        const auto filtered = 0.25 * cal (position - 0.5) + 0.5 * cal (position) + 0.25 * cal (position + 0.5);
        EXPECT_NEAR (projection.preparedFrames[(std::size_t) i], gain * filtered, 1.0e-6) << "frame " << i;
    }
}

//==============================================================================
TEST (RecipeInMemoryPreparation, CorrectedPrefixTransition)
{
    constexpr int P = 100, L = 16;
    // The expected stage counts up to 115 and then repeats 100 to 115, so frame 116 reads position
    // 100 again.
    const auto stageFrame = [] (int i) { return ramp (i < 116 ? i : 100 + (i - 100) % 16); };
    const auto base = calibratedRecipe (calibration (sourceModel ("existing_stage")));
    const auto correction =
        [&] (int taps, const std::vector<std::vector<double>>& values, const juce::var& offsets = {})
    {
        auto object = makeJsonObject ({ { "K", taps }, { "coefficients", rows (values) } });
        return withMember (
            base, "prefixCorrection", offsets.isVoid() ? object : withMember (object, "offsets", offsets));
    };

    struct Case
    {
        const char* name;
        juce::var recipe;
        std::function<double (int)> expectedPrefix;
    };

    // Rows are spread from frame 0 to frame P - 1 = 99 and do not wrap as they do in the loop:
    // with rows 1 and 0, frame 99 is silent. Three rows put the middle one at 49.5. An offset of
    // 120 lifts even frame 0 past the loop end, so it reads 100 + 20 % 16 = 104.
    const Case cases[] = {
        { "uncorrected", base, stageFrame },
        { "doubled", correction (1, { { 2.0 }, { 2.0 } }), [&] (int i) { return 2.0 * stageFrame (i); } },
        { "rows blend from the first to the last frame",
          correction (1, { { 1.0 }, { 0.0 } }),
          [&] (int i) { return (1.0 - i / 99.0) * stageFrame (i); } },
        { "three rows",
          correction (1, { { 1.0 }, { 0.0 }, { 1.0 } }),
          [&] (int i) { return std::abs (1.0 - i / 49.5) * stageFrame (i); } },
        { "centred taps see silence before frame 0 and the loop after P",
          correction (3, { { 1.0, 0.0, 1.0 }, { 1.0, 0.0, 1.0 } }),
          [&] (int i) { return (i >= 1 ? stageFrame (i - 1) : 0.0) + stageFrame (i + 1); } },
        { "offsets reach into the loop",
          correction (1, { { 1.0 }, { 1.0 } }, makeJsonNumbers ({ 120.0 })),
          [&] (int i) { return ramp (100 + (i + 20) % 16); } },
        { "tail correction fades in over its blend",
          withMember (
              base,
              "prefixTailCorrection",
              makeJsonObject (
                  { { "K", 1 }, { "span", 64 }, { "blend", 32 }, { "coefficients", rows ({ { 0.0 }, { 0.0 } }) } })),
          [&] (int i)
          {
              // The tail covers the last 64 frames before P, so it begins at 100 - 64 = 36 and
              // leaves earlier frames as they were.
              if (i < 36)
                  return stageFrame (i);

              // The corrected signal is 0 here, so what remains shows the blend alone: half the
              // stage at frame 52 and silence from frame 68 to the end of the prefix.
              const auto t = std::min ((i - 36) / 32.0, 1.0);
              return (1.0 - t * t * (3.0 - 2.0 * t)) * stageFrame (i);
          } },
    };

    const auto master = makeRampMaster();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto projection = makeStageProjection (400, P, P + L);
        ASSERT_TRUE (prepare (c.recipe, projection, master).wasOk());
        ASSERT_EQ (projection.preparedLoop.startFrame, P + L);

        // Corrections end at P. The frames after it are checked separately against the uncorrected
        // stage for each case.
        for (int i = 0; i < P; ++i)
            EXPECT_NEAR (projection.preparedFrames[(std::size_t) i], c.expectedPrefix (i), 1.0e-6) << "frame " << i;

        // Between the prefix and the loop the output reads one stage loop of the calibrated loop.
        for (int i = P; i < P + 2 * L; ++i)
            EXPECT_NEAR (projection.preparedFrames[(std::size_t) i], stageFrame (i), 1.0e-6) << "frame " << i;
    }
}

TEST (RecipeInMemoryPreparation, PrefixCorrectionOfASingleFrameUsesTheFirstRow)
{
    // P = 1: spreading the rows over P - 1 frames would divide zero by zero.
    const auto master = makeRampMaster();
    auto projection = makeStageProjection (100, 1, 17);
    // Without the offset frame 0 of the ramp would be 0, and both rows would give the same result.
    // At position 10 the first row gives 0.03 and the second would give 0.05.
    projection.gmStage->offset = 10.0;
    const auto recipe = withMember (calibratedRecipe (calibration (sourceModel ("existing_stage"))),
                                    "prefixCorrection",
                                    makeJsonObject ({ { "K", 1 }, { "coefficients", rows ({ { 3.0 }, { 5.0 } }) } }));

    ASSERT_TRUE (prepare (recipe, projection, master).wasOk());
    EXPECT_NEAR (projection.preparedFrames[0], 3.0 * ramp (10.0), 1.0e-6);
}

TEST (RecipeInMemoryPreparation, EmptyPrefixStartsTheLoopAfterOneResampledStageLoop)
{
    struct Case
    {
        const char* name;
        double rateRatio;
        double legacyOffset;
        std::int32_t expectedStart;
    };

    // One stage loop is rounded up to whole frames, so 16 / 0.75 = 21.33 gives 22. With an offset
    // of -5 the stage reaches its loop only at frame 5, which makes 5 + 16 = 21; a positive offset
    // cannot move the start below one stage loop.
    const Case cases[] = {
        { "rate 1", 1.0, 0.0, 16 },
        { "rate 0.75", 0.75, 0.0, 22 },
        { "positive offset", 1.0, 5.0, 16 },
        { "negative offset delays the loop", 1.0, -5.0, 21 },
    };

    const auto master = makeRampMaster();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto projection = makeStageProjection (100, 0, 16);
        projection.legacyRateRatio = c.rateRatio;
        projection.legacyOffset = c.legacyOffset;
        ASSERT_TRUE (
            prepare (calibratedRecipe (calibration (sourceModel ("existing_stage"))), projection, master).wasOk());
        EXPECT_EQ (projection.preparedLoop.startFrame, c.expectedStart);
    }
}

TEST (RecipeInMemoryPreparation, CrossfadeBandCoversAtMost256FramesBeforeTheLoopStart)
{
    // The calibrated loop is half the stage loop, so blended frames show where the band lies;
    // the tight tolerance tells the first blended frame (weight 0) from the second.
    struct Case
    {
        const char* name;
        int loopStart;
        int firstBlended;
    };

    const Case cases[] = {
        { "loop start 100", 100, 0 },
        { "loop start 1000", 1000, 744 },
    };

    constexpr int P = 50, L = 16;
    const auto master = makeRampMaster();
    // The last argument selects transition version 0, which fades from the plain rendering into
    // the calibrated loop.
    const auto recipe = calibratedRecipe (calibration (sourceModel ("existing_stage"), { 0.0 }, { { 0.5 } }), 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto projection = makeStageProjection (2000, P, P + L);
        // With this transition the output loop starts at the projection's own loop start, not at P
        // + L as in the corrected prefix. Its length still comes from the stage, so the
        // projection's loop end of 2000 is not kept.
        projection.loopStart = c.loopStart;
        projection.loopEnd = 2000;
        ASSERT_TRUE (prepare (recipe, projection, master).wasOk());
        ASSERT_EQ (projection.preparedLoop, (SampleLoop{ true, c.loopStart, c.loopStart + L, 0 }));

        // The band is the whole stretch before the loop while that is shorter than 256 frames: 100
        // in the first case, and 1000 - 744 = 256 in the second.
        const auto band = c.loopStart - c.firstBlended;

        for (int i = 0; i < c.loopStart + L; ++i)
        {
            // The loop is read at the position the frame has in the stage, wrapped into the loop
            // even before the stage reaches it.
            const auto live = static_cast<double> (readSourceProjectionFrame (projection, master, i, nullptr));
            // The remainder of a negative number is negative in C++, so L is added before the
            // second one: for frame 0, -50 % 16 is -2 and becomes 14, which reads ramp (64).
            const auto loop = 0.5 * ramp (P + ((i - P) % L + L) % L);
            auto expected = live;

            if (i >= c.loopStart)
            {
                expected = loop;
            }
            else if (i >= c.firstBlended)
            {
                // t is 0 at the first blended frame and stays just below 1 at the last one, so the
                // loop start is the first frame with the loop alone. With a band of 256, frame 872
                // is halfway.
                const auto t = (band + i - c.loopStart) / static_cast<double> (band);
                const auto s = t * t * (3.0 - 2.0 * t);
                expected = (1.0 - s) * live + s * loop;
            }

            EXPECT_NEAR (projection.preparedFrames[(std::size_t) i], expected, 1.0e-8) << "frame " << i;
        }
    }
}

TEST (RecipeInMemoryPreparation, CalibratedFramesAboveSixteenFail)
{
    // A constant master makes the result independent of read positions, fades and wraps.
    const auto master = test::makeMonoMaster ("master", std::vector<float> (400, 0.5f));
    const auto recipe = calibratedRecipe (calibration (
        synthesisedModel ("linear_fade_short_EQ", std::vector<double> (8, 0.0), 4.0), { 0.0 }, { { 16.0 } }));

    for (const auto transition : { 0, 1 })
    {
        SCOPED_TRACE (transition);
        auto projection = makeStageProjection (300, 100, 164);
        auto budget = largeBudget;
        EXPECT_EQ (
            prepareRecipeInMemory (withMember (recipe, "transitionVersion", transition), projection, master, budget)
                .getErrorMessage(),
            failureMessage);
        EXPECT_EQ (budget, largeBudget);
        EXPECT_TRUE (projection.preparedFrames.empty());
    }
}
} // namespace
} // namespace zep
