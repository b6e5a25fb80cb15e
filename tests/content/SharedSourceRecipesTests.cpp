/*
 * Tests that JSON recipes become extra samples which borrow the audio of a master already in the
 * bank. Two tables change a valid recipe in small steps and compare the result with a shared
 * failure text, while the longer tests follow the finished samples, the restored masters and the
 * byte budget. A recurring rule is all or nothing: a failed call has to leave ids, marks and
 * projections as they were, which a snapshot taken before the call proves. The bank from makeBank
 * holds four samples, so the result of the first recipe sits at index 4.
 */
#include "content/SharedSourceRecipes.h"
#include "fixtures/RecipeFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace zep
{
namespace
{
using test::makeJsonNumbers;
using test::makeJsonObject;
using test::withMember;

// Many different rules fail with this one text, so the message does not tell which rule refused a
// recipe. That is why the cases start from a valid recipe and change as little as possible.
constexpr const char* recipeFailure = "Invalid shared-source recipe";
// Four gibibytes, far above what these small banks need, so the budget does not decide the
// outcome. The value has to be 64 bits wide before the shift, as shifting a 32-bit one by 32 is
// undefined.
constexpr auto largeLimit = std::uint64_t{ 1 } << 32;

/** Masters "master.0" and "master.1" (4,000 frames), a stereo sample and a projected sample. */
SampleBank makeBank()
{
    auto bank = test::makeMasterBank (2, 4000);

    // Becomes index 2. The second channel is a copy of the first, so both have the same length and
    // the channel count is what makes this sample unfit as a master.
    auto stereo = test::makeMonoMaster ("stereo", test::makeMasterSignal (4000));
    stereo.numChannels = 2;
    stereo.channelData[1] = stereo.channelData[0];
    bank.samples.push_back (std::move (stereo));

    // Becomes index 3 and gets no channel data of its own, just a projection onto master 0. The
    // cases use it to show that a projected sample can serve neither as a master nor as a coloured
    // master.
    SampleAsset projected;
    projected.id = "projected";
    projected.projection = std::make_shared<SourcePlaybackProjection>();
    projected.projection->masterSampleIndex = 0;
    projected.projection->frameCount = 100;
    projected.projection->legacyLoopEnd = 1.0e6;
    projected.projection->filter = { 1.0 };
    projected.projection->gainFrames = { 0.0 };
    projected.projection->gains = { 1.0 };
    bank.samples.push_back (std::move (projected));
    return bank;
}

// The numbers are a frame count of 1,000 and a loop from 100 to 1,000, so the loop ends exactly at
// the frame count. Moving the loop end to 1,001 is already refused.
juce::var baseRecipe() { return test::makePlainRecipe ("recipe.a", "master.0", 1000, 100, 1000); }

// The same recipe with a stage whose own loop runs from 200 to 264, which is 64 frames.
juce::var stageRecipe (const juce::String& id = "recipe.s")
{
    return test::makeStageRecipe (id, "master.0", 1000, 100, 1000, 200, 264);
}

juce::var array (std::initializer_list<juce::var> elements) { return juce::Array<juce::var> (elements); }

// The index passed to make lets a caller give the elements different ids, which matters because
// two recipes with one id are refused.
juce::var repeated (int count, const std::function<juce::var (int)>& make)
{
    juce::Array<juce::var> elements;

    for (int i = 0; i < count; ++i)
        elements.add (make (i));

    return elements;
}

// Describes ten stored frames at a constant rate, since both ends get the same value. With a start
// of 10 the segment covers frames 10 to 20, so starts of 0, 10 and 20 join without a gap.
juce::var rateSegment (double start = 0.0, double rate = 22050.0, const juce::var& mode = {})
{
    auto segment = makeJsonObject ({ { "storedStartFrame", start },
                                     { "storedEndFrame", start + 10.0 },
                                     { "rateStartHz", rate },
                                     { "rateEndHz", rate },
                                     { "originalStartFrame", start },
                                     { "originalFrameCount", 10.0 } });
    // A void mode means that the member is left out altogether, which is how a segment without a
    // mode is tested.
    return mode.isVoid() ? segment : withMember (segment, "mode", mode);
}

/** An id of two-byte characters ("\u00e9"), so that bytes and characters differ. */
juce::String idOfBytes (int bytes)
{
    // Integer division rounds an odd number of bytes down, so 257 would give an id of 256 bytes.
    // The first size above the limit that can be built here is 258.
    return juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), bytes / 2);
}

// The loop end of 3,000 lies inside the 4,000 frames of the masters, and the size expected of a
// restored master further down follows from it.
juce::var colour() { return test::makeSourceColourJson ({ 0.95, 0.1, 0.2, 1.0, 500, 3000, { 0.2, 0.5, 0.2 } }); }

/** What must stay exactly as it was when applying recipes fails. */
struct BankState
{
    std::vector<juce::String> ids;
    std::vector<bool> loopsPrepared;
    // Compared by address and not owned, so a projection replaced by an equal copy counts as a
    // change.
    std::vector<const SourcePlaybackProjection*> projections;

    // Copies the ids and marks, so the snapshot keeps its values when the bank changes later.
    explicit BankState (const SampleBank& bank)
    {
        for (const auto& sample : bank.samples)
        {
            ids.push_back (sample.id);
            loopsPrepared.push_back (sample.loopPreparedForRealtime);
            projections.push_back (sample.projection.get());
        }
    }

    // Compares the lists member by member, lengths included, so a sample appended by a failed call
    // is noticed too.
    bool operator== (const BankState&) const = default;
};

// A null expectedFailure means that the recipes must be accepted. Otherwise it is the exact
// message of the failure.
struct RecipeCase
{
    const char* name;
    juce::var recipes;
    const char* expectedFailure;
};

void expectOutcomes (const std::vector<RecipeCase>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh bank for each case, because a success appends samples. The cases mostly share
        // the id "recipe.a", and a second use of it in the same bank would be refused as a
        // duplicate.
        auto bank = makeBank();
        const BankState before (bank);
        const auto result = applySharedSourceRecipes (c.recipes, bank, largeLimit);

        if (c.expectedFailure == nullptr)
        {
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            continue;
        }

        EXPECT_EQ (result.getErrorMessage(), c.expectedFailure);
        EXPECT_TRUE (BankState (bank) == before);
    }
}

// Changes a single member of a recipe that is otherwise valid, so that the outcome depends on this
// member.
juce::var one (const char* member, const juce::var& value)
{
    return array ({ withMember (baseRecipe(), member, value) });
}

juce::var oneStage (const char* member, const juce::var& value)
{
    auto recipe = stageRecipe();
    // The stage is changed as a separate value first and has to be put back into the recipe
    // afterwards.
    auto stage = withMember (recipe["gmStage"], member, value);
    return array ({ withMember (recipe, "gmStage", stage) });
}

//==============================================================================
TEST (SharedSourceRecipes, EveryMemberRuleOfARecipe)
{
    const auto ok = nullptr;
    // Gives the gains the same length as the frames. Lists of different lengths are refused for
    // that reason alone and would hide what the frame values do.
    const auto gainCurve = [] (const std::vector<double>& frames)
    {
        auto recipe = withMember (baseRecipe(), "gainFrames", makeJsonNumbers (frames));
        return array ({ withMember (recipe, "gains", makeJsonNumbers (std::vector<double> (frames.size(), 1.0))) });
    };
    // Counts up from 0 in steps of one, because equal successive gain frames are refused.
    const auto points = [] (int count)
    {
        std::vector<double> frames;

        for (int i = 0; i < count; ++i)
            frames.push_back (i);

        return frames;
    };

    // Guards the two id cases below: 256 bytes must be 128 characters here. Only then does
    // refusing 258 bytes, which are 129 characters, prove that the limit is measured in bytes.
    ASSERT_EQ (idOfBytes (256).getNumBytesAsUTF8(), 256u);
    ASSERT_EQ (idOfBytes (256).length(), 128);

    // Many entries come in pairs on both sides of a limit. The filter sum is taken over absolute
    // values: 500, 0 and -500 add up to 1,000 and pass, while 500, 0.5 and -500 give 1,000.5 and
    // fail, although their plain sums are 0 and 0.5. The case with frame count 2 also moves the
    // loop to 0 to 2, since the loop of the base recipe would lie outside.
    const std::vector<RecipeCase> cases = {
        { "an empty array", juce::Array<juce::var>(), ok },
        { "32 recipes",
          repeated (32, [] (int i) { return withMember (baseRecipe(), "id", "r" + juce::String (i)); }),
          ok },
        { "33 recipes",
          repeated (33, [] (int i) { return withMember (baseRecipe(), "id", "r" + juce::String (i)); }),
          recipeFailure },
        { "an object instead of an array", baseRecipe(), recipeFailure },
        { "a recipe that is no object", array ({ "recipe" }), recipeFailure },
        { "two recipes with one id", array ({ baseRecipe(), baseRecipe() }), recipeFailure },
        { "an id of an existing sample", one ("id", "master.1"), recipeFailure },
        { "an empty id", one ("id", ""), recipeFailure },
        { "an id of 256 bytes", one ("id", idOfBytes (256)), ok },
        { "an id of 258 bytes", one ("id", idOfBytes (258)), recipeFailure },
        { "an id that is a number", one ("id", 7), recipeFailure },
        { "a master that does not exist", one ("sourceId", "master.9"), recipeFailure },
        { "a stereo master", one ("sourceId", "stereo"), recipeFailure },
        { "a projected master", one ("sourceId", "projected"), recipeFailure },
        { "an earlier recipe as master",
          array ({ baseRecipe(), withMember (withMember (baseRecipe(), "id", "b"), "sourceId", "recipe.a") }),
          recipeFailure },
        { "frame count 2",
          array (
              { withMember (withMember (withMember (baseRecipe(), "frameCount", 2), "loopStart", 0), "loopEnd", 2) }),
          ok },
        { "frame count 1", one ("frameCount", 1), recipeFailure },
        { "frame count 1,000,001", one ("frameCount", 1'000'001), recipeFailure },
        { "frame count as text", one ("frameCount", "1000"), recipeFailure },
        { "frame count missing", one ("frameCount", juce::var()), recipeFailure },
        { "loop end past the frame count", one ("loopEnd", 1001), recipeFailure },
        { "loop start at the loop end", one ("loopStart", 1000), recipeFailure },
        { "negative loop start", one ("loopStart", -1), recipeFailure },
        { "root 60.5", one ("root", 60.5), recipeFailure },
        { "root 127", one ("root", 127), ok },
        { "root 128", one ("root", 128), recipeFailure },
        { "source ratio 8", one ("sourceRatio", 8.0), ok },
        { "source ratio 0.09", one ("sourceRatio", 0.09), recipeFailure },
        { "source offset -10000", one ("sourceOffset", -10000), ok },
        { "source skip 10000.5", one ("sourceSkip", 10000.5), recipeFailure },
        { "legacy rate 2.01", one ("legacyRateRatio", 2.01), recipeFailure },
        { "legacy offset as a boolean", one ("legacyOffset", true), recipeFailure },
        { "legacy loop start at its end", one ("legacyLoopStart", 1'000'000.0), recipeFailure },
        { "legacy loop end past a million", one ("legacyLoopEnd", 1'000'001.0), recipeFailure },
        { "filter of 2 taps", one ("filter", makeJsonNumbers ({ 0.5, 0.5 })), recipeFailure },
        { "filter of 129 taps", one ("filter", makeJsonNumbers (std::vector<double> (129, 0.01))), ok },
        { "filter of 130 taps", one ("filter", makeJsonNumbers (std::vector<double> (130, 0.01))), recipeFailure },
        { "filter with a text tap", one ("filter", array ({ 0.25, "0.5x", 0.25 })), recipeFailure },
        { "filter with a numeric text tap", one ("filter", array ({ 0.25, "0.5", 0.25 })), recipeFailure },
        { "filter summing to 1000", one ("filter", makeJsonNumbers ({ 500.0, 0.0, -500.0 })), ok },
        { "filter summing above 1000", one ("filter", makeJsonNumbers ({ 500.0, 0.5, -500.0 })), recipeFailure },
        { "gain frames from -0.5", gainCurve ({ -0.5, 0.0 }), ok },
        { "gain frames from -1", gainCurve ({ -1.0, 0.0 }), recipeFailure },
        { "equal successive gain frames", gainCurve ({ 0.0, 5.0, 5.0 }), recipeFailure },
        { "a gain frame past a million", gainCurve ({ 0.0, 1'000'001.0 }), recipeFailure },
        { "256 gain points", gainCurve (points (256)), ok },
        { "257 gain points", gainCurve (points (257)), recipeFailure },
        { "gains of another length", one ("gains", makeJsonNumbers ({ 1.0 })), recipeFailure },
        { "a gain of 4", one ("gains", makeJsonNumbers ({ 1.0, 4.0 })), ok },
        { "a gain above 4", one ("gains", makeJsonNumbers ({ 1.0, 4.5 })), recipeFailure },
        { "a negative gain", one ("gains", makeJsonNumbers ({ 1.0, -0.1 })), recipeFailure },
        { "a gain as a boolean", one ("gains", array ({ 1.0, true })), recipeFailure },
        { "source rate 768000", one ("sourceSampleRate", 768000.0), ok },
        { "source rate 999", one ("sourceSampleRate", 999.0), recipeFailure },
        { "calibrated loop rate without shift and gain", one ("calibratedLoopRate", 1.0), recipeFailure },
        { "calibrated loop rate 0.4",
          array ({ withMember (
              withMember (withMember (baseRecipe(), "calibratedLoopRate", 0.4), "calibratedLoopShift", 0.0),
              "calibratedLoopGain",
              1.0) }),
          recipeFailure },
        { "cycle start without the others", one ("cycleStart", 10.0), recipeFailure },
        { "4096 rate segments", one ("rateSegments", repeated (4096, [] (int) { return rateSegment(); })), ok },
        { "4097 rate segments",
          one ("rateSegments", repeated (4097, [] (int) { return rateSegment(); })),
          recipeFailure },
        { "a rate segment without its numbers",
          one ("rateSegments", array ({ makeJsonObject ({ { "mode", "hz" } }) })),
          recipeFailure },
        { "algorithm version 3", one ("algorithmVersion", 3), recipeFailure },
        { "algorithm version 1.5", one ("algorithmVersion", 1.5), recipeFailure },
        { "algorithm version 2 without a stage", one ("algorithmVersion", 2), recipeFailure },
        { "algorithm version 1 ignores stage and colour",
          array ({ withMember (withMember (withMember (baseRecipe(), "algorithmVersion", 1), "gmStage", "nonsense"),
                               "sourceColor",
                               "nonsense") }),
          ok },
        { "coloured master ids naming a missing sample",
          one ("coloredMasterIds", array ({ "master.7" })),
          recipeFailure },
        { "coloured master ids naming a projected sample",
          one ("coloredMasterIds", array ({ "projected" })),
          recipeFailure },
        { "16 coloured master ids", one ("coloredMasterIds", repeated (16, [] (int) { return "master.1"; })), ok },
        { "17 coloured master ids",
          one ("coloredMasterIds", repeated (17, [] (int) { return "master.1"; })),
          recipeFailure },
        { "a coloured master id that is no text", one ("coloredMasterIds", array ({ 1 })), recipeFailure },
    };

    expectOutcomes (cases);
}

TEST (SharedSourceRecipes, EveryMemberRuleOfAGmStage)
{
    const auto ok = nullptr;

    // The stage loop starts at 200, so an end of 202 gives the shortest loop allowed and 201 is
    // one frame too short. The case with decreasing gain frames replaces frames and gains
    // together, so that their lengths still agree and the order is what gets refused.
    const std::vector<RecipeCase> cases = {
        { "a valid stage", array ({ stageRecipe() }), ok },
        { "a stage on another master", oneStage ("sourceId", "master.1"), recipeFailure },
        { "a stage that is no object", array ({ withMember (stageRecipe(), "gmStage", 5) }), recipeFailure },
        { "ratio 8.1", oneStage ("ratio", 8.1), recipeFailure },
        { "offset of a million", oneStage ("offset", -1'000'000.0), ok },
        { "loop of two frames", oneStage ("loopEnd", 202), ok },
        { "loop of one frame", oneStage ("loopEnd", 201), recipeFailure },
        { "loop end past a million", oneStage ("loopEnd", 1'000'001), recipeFailure },
        { "fractional loop start", oneStage ("loopStart", 200.5), recipeFailure },
        { "fade shift past a million", oneStage ("fadeShift", 1'000'001.0), recipeFailure },
        { "fade length 0", oneStage ("fadeLength", 0.0), recipeFailure },
        { "fade length 2,000,000", oneStage ("fadeLength", 2'000'000.0), ok },
        { "fade start missing", oneStage ("fadeStart", juce::var()), recipeFailure },
        { "even stage filter", oneStage ("filter", makeJsonNumbers ({ 0.5, 0.5 })), recipeFailure },
        { "stage filter with a text tap", oneStage ("filter", array ({ "1" })), recipeFailure },
        { "one stage gain point", oneStage ("gainFrames", makeJsonNumbers ({ 0.0 })), ok },
        { "stage gain frames decreasing",
          array ({ withMember (
              stageRecipe(),
              "gmStage",
              withMember (withMember (stageRecipe()["gmStage"], "gainFrames", makeJsonNumbers ({ 5.0, 1.0 })),
                          "gains",
                          makeJsonNumbers ({ 1.0, 1.0 }))) }),
          recipeFailure },
    };

    expectOutcomes (cases);
}

//==============================================================================
TEST (SharedSourceRecipes, AbsentRecipesChangeNothing)
{
    // A recipes member that is missing may arrive as void or as undefined, and both have to mean
    // that there is nothing to do.
    for (const auto& recipes : { juce::var(), juce::var::undefined() })
    {
        auto bank = makeBank();
        const BankState before (bank);
        // Succeeds with a budget of 0, although the bank itself takes up memory, so absent recipes
        // skip the budget check. An empty array does not skip it, as the budget test shows.
        EXPECT_TRUE (applySharedSourceRecipes (recipes, bank, 0).wasOk());
        EXPECT_TRUE (BankState (bank) == before);
    }
}

TEST (SharedSourceRecipes, RecipesBecomeProjectedSamplesAppendedInOrder)
{
    // The master has to be changed in the recipe and in its stage, because a stage that names
    // another master than its recipe is refused.
    auto second = withMember (stageRecipe ("recipe.b"), "sourceId", "master.1");
    second = withMember (second, "gmStage", withMember (second["gmStage"], "sourceId", "master.1"));
    second = withMember (second, "sourceSampleRate", 44100.0);
    second = withMember (second, "root", 72);
    // Rate, shift and gain of the calibrated loop belong together; giving the rate alone is
    // refused.
    second = withMember (second, "calibratedLoopRate", 1.25);
    second = withMember (second, "calibratedLoopShift", -0.5);
    second = withMember (second, "calibratedLoopGain", 0.75);
    // The four cycle members are also given as a set, since the start without the others is
    // refused.
    second = withMember (second, "cycleStart", 10.0);
    second = withMember (second, "cycleLength", 20.0);
    second = withMember (second, "cycleSourceStart", 30.0);
    second = withMember (second, "cycleSourcePeriod", 40.0);
    second = withMember (
        second,
        "rateSegments",
        array ({ rateSegment(), rateSegment (10.0, 1.5, "multiplier"), rateSegment (20.0, 30000.0, "MULTIPLIER") }));
    // A member the recipes do not know is ignored, whatever it holds.
    second = withMember (second, "snrDb", "diagnostics are never read");

    auto bank = makeBank();
    ASSERT_TRUE (applySharedSourceRecipes (array ({ baseRecipe(), second }), bank, largeLimit).wasOk());
    // The four samples of the bank plus one for each of the two recipes, in the order of the
    // array.
    ASSERT_EQ (bank.samples.size(), 6u);

    const auto& plain = bank.samples[4];
    EXPECT_EQ (plain.id, "recipe.a");
    EXPECT_EQ (plain.sourceSampleRate, 22050.0);
    EXPECT_EQ (plain.rootMidiNote, 60);
    EXPECT_EQ (plain.storageBitDepth, 24);
    EXPECT_EQ (plain.numChannels, 1);
    // The new sample has one channel but no audio in it; its projection points to the master that
    // supplies the sound.
    EXPECT_TRUE (plain.channelData[0].empty());
    // The loop is kept twice, in the sample and in its projection below, and both have to agree.
    EXPECT_EQ (plain.loop, (SampleLoop{ true, 100, 1000, 0 }));
    EXPECT_FALSE (plain.loopPreparedForRealtime);
    ASSERT_NE (plain.projection, nullptr);

    const auto& p = *plain.projection;
    EXPECT_EQ (p.masterSampleIndex, 0);
    EXPECT_EQ (p.frameCount, 1000);
    EXPECT_EQ (p.loopStart, 100);
    EXPECT_EQ (p.loopEnd, 1000);
    // What a recipe gets when it leaves out the optional members: a calibrated rate of 0 with a
    // gain of 1, and a cycle start of -1.
    EXPECT_EQ (p.calibratedLoopRate, 0.0);
    EXPECT_EQ (p.calibratedLoopGain, 1.0);
    EXPECT_EQ (p.cycleStart, -1.0);
    EXPECT_EQ (p.legacyLoopEnd, 1'000'000.0);
    EXPECT_EQ (p.filter, (std::vector<double>{ 0.25, 0.5, 0.25 }));
    EXPECT_EQ (p.gainFrames, (std::vector<double>{ 0.0, 1000.0 }));
    EXPECT_EQ (p.gains, (std::vector<double>{ 1.0, 0.5 }));
    EXPECT_EQ (p.gmStage, nullptr);
    // Prepared frames stay empty because the recipe did not ask for prepareInMemory.
    EXPECT_TRUE (p.preparedFrames.empty());

    const auto& staged = bank.samples[5];
    EXPECT_EQ (staged.sourceSampleRate, 44100.0);
    EXPECT_EQ (staged.rootMidiNote, 72);
    ASSERT_EQ (staged.rateSegments.size(), 3u);
    // The first segment has no mode and the third spells it in capitals. Neither counts as a
    // multiplier, so the word is matched exactly, and an unknown mode is accepted without an
    // error.
    EXPECT_FALSE (staged.rateSegments[0].multiplierMode);
    EXPECT_TRUE (staged.rateSegments[1].multiplierMode);
    EXPECT_FALSE (staged.rateSegments[2].multiplierMode);

    const auto& s = *staged.projection;
    // An index into the samples of the bank, so 1 stands for "master.1".
    EXPECT_EQ (s.masterSampleIndex, 1);
    EXPECT_EQ (s.calibratedLoopRate, 1.25);
    EXPECT_EQ (s.calibratedLoopShift, -0.5);
    EXPECT_EQ (s.calibratedLoopGain, 0.75);
    EXPECT_EQ (s.cycleStart, 10.0);
    EXPECT_EQ (s.cycleLength, 20.0);
    EXPECT_EQ (s.cycleSourceStart, 30.0);
    EXPECT_EQ (s.cycleSourcePeriod, 40.0);
    ASSERT_NE (s.gmStage, nullptr);
    EXPECT_EQ (s.gmStage->loopStart, 200);
    EXPECT_EQ (s.gmStage->loopEnd, 264);
    // The fade fits the stage loop: the shift of 64 is its length, 264 minus 200, and a start of
    // 232 plus 32 frames ends at 264.
    EXPECT_EQ (s.gmStage->fadeShift, 64.0);
    EXPECT_EQ (s.gmStage->fadeStart, 232.0);
    EXPECT_EQ (s.gmStage->fadeLength, 32.0);
    // Without a sourceColor there is no restored master, even though the recipe has a stage.
    EXPECT_EQ (s.gmStage->restoredMaster, nullptr);

    // The bank with its recipes passes the bank's own checks.
    juce::String error;
    EXPECT_TRUE (bank.validate (error)) << error;
}

TEST (SharedSourceRecipes, ColouredMastersAreRestoredOnceAndMarkedOnlyAfterEveryRecipePassed)
{
    const auto coloured = withMember (stageRecipe ("recipe.c1"), "sourceColor", colour());

    // The same colouring written differently: integers as doubles, members reordered, an extra member.
    auto rewritten = test::makeJsonObject ({ { "kernel", makeJsonNumbers ({ 0.2, 0.5, 0.2 }) },
                                             { "loopEnd", 3000.0 },
                                             { "loopStart", 500.0 },
                                             { "version", 1.0 },
                                             { "drive", 0.2 },
                                             { "amount", 0.1 },
                                             { "gain", 0.95 },
                                             { "note", "same colouring" } });
    // Has another recipe id but uses the same master and the same colouring, which is allowed.
    const auto second = withMember (stageRecipe ("recipe.c2"), "sourceColor", rewritten);
    // Has no colour and no stage of its own. It names "master.1" as coloured, which has to be
    // enough to mark that master.
    const auto named = withMember (baseRecipe(), "coloredMasterIds", array ({ "master.1" }));

    auto bank = makeBank();
    ASSERT_TRUE (applySharedSourceRecipes (array ({ coloured, second, named }), bank, largeLimit).wasOk());
    ASSERT_EQ (bank.samples.size(), 7u);

    const auto& first = bank.samples[4].projection->gmStage->restoredMaster;
    ASSERT_NE (first, nullptr);
    // One entry more than the loop end of 3,000 in the colouring.
    EXPECT_EQ (first->size(), 3001u);
    // Compares the pointers, so both stages must share a single restored master. That can only
    // work if colourings are compared by their numbers, regardless of member order, number type or
    // extra members.
    EXPECT_EQ (first, bank.samples[5].projection->gmStage->restoredMaster);
    // The first master is marked because a coloured stage uses it, the second because a recipe
    // names it. The stereo sample is mentioned by neither and stays unmarked.
    EXPECT_TRUE (bank.samples[0].loopPreparedForRealtime);
    EXPECT_TRUE (bank.samples[1].loopPreparedForRealtime);
    EXPECT_FALSE (bank.samples[2].loopPreparedForRealtime);

    struct Case
    {
        const char* name;
        juce::var recipes;
        const char* expectedFailure;
    };

    // The lists also hold recipes that would mark a master if they were applied alone. Marking one
    // before the whole list has passed would therefore show up in the snapshot. The first case has
    // two colourings of one master with gains of 0.95 and 0.9, which cannot both be right for it.
    const Case failures[] = {
        { "a colouring that differs in one number",
          array ({ coloured,
                   withMember (stageRecipe ("recipe.c2"), "sourceColor", withMember (colour(), "gain", 0.9)),
                   named }),
          recipeFailure },
        { "a second colouring that is invalid",
          array ({ coloured, withMember (stageRecipe ("recipe.c2"), "sourceColor", 1), named }),
          recipeFailure },
        { "a colouring that cannot be restored",
          array ({ named, withMember (stageRecipe(), "sourceColor", withMember (colour(), "version", 2)) }),
          "Invalid shared-master color compensation" },
        { "a later recipe that fails",
          array ({ coloured, named, withMember (withMember (baseRecipe(), "id", "late"), "frameCount", 1) }),
          recipeFailure },
        { "a later preparation that fails",
          array ({ coloured,
                   named,
                   withMember (withMember (withMember (baseRecipe(), "id", "late"), "loopCalibration", 1),
                               "prepareInMemory",
                               true) }),
          "Invalid RAM preparation recipe" },
    };

    for (const auto& c : failures)
    {
        SCOPED_TRACE (c.name);
        auto untouched = makeBank();
        const BankState before (untouched);
        // The messages differ between the cases, because failures of restoring and of preparing
        // keep their own text and are not replaced by the general one.
        EXPECT_EQ (applySharedSourceRecipes (c.recipes, untouched, largeLimit).getErrorMessage(), c.expectedFailure);
        EXPECT_TRUE (BankState (untouched) == before);
    }
}

TEST (SharedSourceRecipes, FailuresOfTheInMemoryPreparationArePassedOn)
{
    // Asking for preparation is what brings the calibration into play. Its unknown method then
    // makes the preparation fail.
    auto recipe = withMember (stageRecipe(), "prepareInMemory", true);
    recipe = withMember (recipe,
                         "loopCalibration",
                         makeJsonObject ({ { "sourceModel", makeJsonObject ({ { "method", "unknown" } }) } }));

    auto bank = makeBank();
    const BankState before (bank);
    // The valid recipe in front of the failing one must not reach the bank either.
    EXPECT_EQ (applySharedSourceRecipes (array ({ baseRecipe(), recipe }), bank, largeLimit).getErrorMessage(),
               "Invalid RAM preparation recipe");
    EXPECT_TRUE (BankState (bank) == before);
}

//==============================================================================
TEST (SharedSourceRecipes, EveryStoredByteIsChargedToTheBudget)
{
    // What the bank takes up before any recipe. The limits below are counted from here, because
    // the budget covers the bank as well as the additions.
    const auto bankBytes = *makeBank().getDecodedByteSize();
    // Three filter taps, two gain frames and two gains, stored as doubles: 7 times 8 is 56 bytes.
    const auto plainBytes = std::uint64_t{ 8 * (3 + 2 + 2) };
    // A stage adds one tap, one gain frame and one gain, so 24 plus 136 plus the 56 of the plain
    // recipe gives 216 bytes.
    const auto stageBytes = std::uint64_t{ 8 * (1 + 1 + 1) + 136 } + plainBytes;
    // Charged at four bytes for each of the 4,000 frames of the master, which makes 16,000, even
    // though the restored copy ends soon after the loop.
    const auto restoredBytes = std::uint64_t{ 4 * 4000 };
    // Four bytes for each of the 1,000 frames of the recipe.
    const auto preparedBytes = std::uint64_t{ 4 * 1000 };

    const auto coloured = withMember (stageRecipe ("c1"), "sourceColor", colour());
    const auto prepared = withMember (baseRecipe(), "prepareInMemory", true);

    struct Case
    {
        const char* name;
        juce::var recipes;
        std::uint64_t charged;
    };

    // The third case charges the restored master twice, 2 times 16,216 or 32,432 bytes, although
    // both recipes share one copy in memory. The charge may thus be higher than the real size.
    const Case cases[] = {
        { "the vectors of a projection", array ({ baseRecipe() }), plainBytes },
        { "a stage and its vectors", array ({ stageRecipe() }), stageBytes },
        { "every use of a restored master",
          array ({ coloured, withMember (coloured, "id", "c2") }),
          2 * (stageBytes + restoredBytes) },
        { "prepared frames", array ({ prepared }), plainBytes + preparedBytes },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Exactly the charged amount must pass and one byte less must fail. Together they pin the
        // charge to the byte: the plain recipe needs 56 more than the bank, and 55 are refused.
        for (const auto shortfall : { 0, 1 })
        {
            auto bank = makeBank();
            const auto limit = bankBytes + c.charged - static_cast<std::uint64_t> (shortfall);
            const auto result = applySharedSourceRecipes (c.recipes, bank, limit);
            EXPECT_EQ (result.wasOk(), shortfall == 0) << "shortfall " << shortfall;

            if (result.wasOk())
            {
                // The measured size of the finished bank must stay within the limit, so the charge
                // may not be lower than what is really stored.
                EXPECT_LE (*bank.getDecodedByteSize(), limit);
            }
        }
    }

    // A limit equal to the bank leaves no room for the 56 bytes of a recipe. One byte below it
    // even an empty array fails, because the bank alone is already too large.
    auto bank = makeBank();
    EXPECT_EQ (applySharedSourceRecipes (array ({ baseRecipe() }), bank, bankBytes).getErrorMessage(), recipeFailure);
    EXPECT_EQ (applySharedSourceRecipes (juce::Array<juce::var>(), bank, bankBytes - 1).getErrorMessage(),
               recipeFailure);
}

TEST (SharedSourceRecipes, AFactorySizedSetPreparesAndPlays)
{
    auto bank = test::makeMasterBank (3, 48'000);
    // The budget is 256 MiB, a realistic limit in place of the very large one used above.
    ASSERT_TRUE (
        applySharedSourceRecipes (test::makeFactorySizedRecipes (48'000), bank, std::uint64_t{ 256 } << 20).wasOk());
    // Three masters and 24 recipes.
    ASSERT_EQ (bank.samples.size(), 27u);

    for (std::size_t i = 3; i < bank.samples.size(); ++i)
    {
        SCOPED_TRACE (bank.samples[i].id);
        const auto& projection = *bank.samples[i].projection;
        EXPECT_FALSE (projection.preparedFrames.empty());
        // Compares two truth values, so a restored master that is missing and one that is not
        // expected both fail. They belong at 19, 22 and 25; the samples from 3 to 18 have none.
        EXPECT_EQ (projection.gmStage != nullptr && projection.gmStage->restoredMaster != nullptr,
                   i >= 19 && (i - 19) % 3 == 0);
    }

    // Looked at before prepareForRealtime is called, so that call cannot be what set the mark.
    EXPECT_TRUE (bank.samples[2].loopPreparedForRealtime);
    juce::String error;
    EXPECT_TRUE (bank.prepareForRealtime (error)) << error;
}
} // namespace
} // namespace zep
