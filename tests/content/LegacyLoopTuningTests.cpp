/*
 * Checks the migration of samples whose region JSON carries a loop tune in cents: the loop body is
 * copied behind itself and the copy gets a rate segment of its own. Most tests go through
 * applyLegacyLoopTuning with a bank of ramp samples, and the rest call migrateLegacyLoopRate on a
 * single sample to probe its limits. Refusals are told apart by their error text, and where a test
 * looks at the audio after one, it must be untouched.
 */
#include "content/ContentFixtures.h"
#include "content/LegacyLoopTuning.h"
#include "content/StrictJson.h"

#include <gtest/gtest.h>

namespace zep::test
{
namespace
{
// Frame i holds i / frames, so neighbouring frames differ and comparing one copied frame with its
// source shows that the copy started at the right place.
SampleAsset rampSample (const juce::String& id, int frames, SampleLoop loop)
{
    std::vector<float> ramp ((std::size_t) frames);

    for (int i = 0; i < frames; ++i)
        ramp[(std::size_t) i] = (float) i / (float) frames;

    auto sample = makeSample (id, 16, { ramp });
    sample.loop = loop;
    return sample;
}

juce::var regionsJson (const juce::String& text)
{
    juce::var result;
    EXPECT_TRUE (parseStrictJson (text, result).wasOk()) << text;
    return result;
}

TEST (LegacyLoopTuning, AnOctaveUpDoublesTheRateOfACopiedLoopBody)
{
    auto bank = makeBank ({ rampSample ("a", 1200, { true, 100, 1100, 0 }) });
    ASSERT_TRUE (
        applyLegacyLoopTuning (regionsJson (R"([{"encryptedObjectId":"a","loopTuneCents":1200}])"), *bank).wasOk());

    const auto& sample = bank->samples[0];
    // The body 100 to 1100 is 1000 frames long and is appended at the loop end. The 100 frames
    // after the loop are dropped, which gives 1100 + 1000 = 2100.
    ASSERT_EQ (sample.channelData[0].size(), 2100u);
    EXPECT_EQ (sample.loop, (SampleLoop{ true, 1100, 2100, 0 }));
    EXPECT_EQ (sample.channelData[0][1100], sample.channelData[0][100]);
    EXPECT_EQ (sample.channelData[0][2099], sample.channelData[0][1099]);
    // The first segment keeps rate 1 up to the old loop end. The copy ends at rate 2, because 1200
    // cents are 2^(1200 / 1200).
    ASSERT_EQ (sample.rateSegments.size(), 2u);
    EXPECT_EQ (sample.rateSegments[0].storedEndFrame, 1100.0);
    EXPECT_EQ (sample.rateSegments[0].rateStartHz, 1.0);
    EXPECT_EQ (sample.rateSegments[1].storedStartFrame, 1100.0);
    EXPECT_EQ (sample.rateSegments[1].storedEndFrame, 2100.0);
    EXPECT_EQ (sample.rateSegments[1].rateEndHz, 2.0);
    EXPECT_EQ (sample.rateSegments[1].originalFrameCount, 1000.0);
    EXPECT_TRUE (sample.rateSegments[1].multiplierMode);
    EXPECT_TRUE (sample.loopPreparedForRealtime);

    // Running it again changes nothing: the sample is already migrated.
    ASSERT_TRUE (applyLegacyLoopTuning (regionsJson (R"([{"sampleIndex":0,"loopTuneCents":-300}])"), *bank).wasOk());
    EXPECT_EQ (bank->samples[0].channelData[0].size(), 2100u);
}

struct LegacyCase
{
    const char* name;
    const char* regions;
    const char* message; // empty: succeeds
};

class LegacyLoopTuningFailures : public testing::TestWithParam<LegacyCase>
{
};

TEST_P (LegacyLoopTuningFailures, Table)
{
    // Sample "b" has a crossfade of 1000 frames, as long as its whole loop, which is what makes
    // index 1 fail.
    auto bank = makeBank (
        { rampSample ("a", 1200, { true, 100, 1100, 0 }), rampSample ("b", 1200, { true, 100, 1100, 1000 }) });
    // A successful juce::Result has an empty message, so one comparison covers both outcomes.
    EXPECT_EQ (applyLegacyLoopTuning (regionsJson (GetParam().regions), *bank).getErrorMessage(), GetParam().message);
}

// A tune of 0 is skipped before the sample is looked up, so an unknown id does no harm there.
// Index 0 and id "a" name the same sample, hence the conflict.
INSTANTIATE_TEST_SUITE_P (
    Regions,
    LegacyLoopTuningFailures,
    testing::Values (
        LegacyCase{ "NotAnArray", R"({"loopTuneCents":100})", "" },
        LegacyCase{ "ZeroIsSkipped", R"([{"encryptedObjectId":"missing","loopTuneCents":0}])", "" },
        LegacyCase{ "AboveAnOctave",
                    R"([{"sampleIndex":0,"loopTuneCents":1200.5}])",
                    "Invalid legacy rate adjustment" },
        LegacyCase{ "UnknownId", R"([{"encryptedObjectId":"zz","loopTuneCents":100}])", "Missing legacy sample" },
        LegacyCase{ "IndexBeyondTheBank", R"([{"sampleIndex":2,"loopTuneCents":100}])", "Missing legacy sample" },
        LegacyCase{ "Conflicting",
                    R"([{"sampleIndex":0,"loopTuneCents":100},{"encryptedObjectId":"a","loopTuneCents":200}])",
                    "Conflicting legacy sample rate adjustments" },
        LegacyCase{ "AgreeingTwice",
                    R"([{"sampleIndex":0,"loopTuneCents":100},{"encryptedObjectId":"a","loopTuneCents":100}])",
                    "" },
        LegacyCase{ "CrossfadeSwallowsTheLoop",
                    R"([{"sampleIndex":1,"loopTuneCents":100}])",
                    "Invalid legacy sample-rate migration" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (LegacyLoopTuning, TheCopiedLoopBodyMustFitTheBudgetLeft)
{
    // A body of 1000 mono frames adds 4000 bytes of PCM and two rate segments.
    const auto growth = 4000 + 2 * sizeof (RateSegment);
    const auto regions = regionsJson (R"([{"sampleIndex":0,"loopTuneCents":700}])");

    // The whole copied body is charged to the budget, although dropping the tail makes the channel
    // only 900 frames longer.
    auto refused = makeBank ({ rampSample ("a", 1200, { true, 100, 1100, 0 }) });
    EXPECT_EQ (applyLegacyLoopTuning (regions, *refused, growth - 1).getErrorMessage(),
               "Decoded PCM exceeds the configured memory budget");
    EXPECT_EQ (refused->samples[0].channelData[0].size(), 1200u);

    auto accepted = makeBank ({ rampSample ("a", 1200, { true, 100, 1100, 0 }) });
    EXPECT_TRUE (applyLegacyLoopTuning (regions, *accepted, growth).wasOk());
}

TEST (LegacyLoopTuning, LoopEndBeyondOneMillionFramesIsRefused)
{
    // The loop end lies inside the data, so only the frame limit can refuse it.
    auto sample = rampSample ("long", 1000002, { true, 0, 1000001, 0 });
    EXPECT_EQ (migrateLegacyLoopRate (sample, 0, 1000001, 0, 1.5).getErrorMessage(),
               "Invalid legacy sample-rate migration");
    // Here the loop is short and the ratio 2.5, above an octave, is at fault.
    EXPECT_EQ (migrateLegacyLoopRate (sample, 0, 100, 0, 2.5).getErrorMessage(),
               "Invalid legacy sample-rate migration");
}

TEST (LegacyLoopTuning, ARefusedMigrationLeavesEveryChannelAsItWas)
{
    // A loop end of 900 fits the first channel but not the second, so the lengths must be checked
    // before either is changed.
    std::vector<float> longChannel (1000, 0.25f), shortChannel (500, 0.5f);
    auto sample = makeSample ("uneven", 16, { longChannel, shortChannel });
    const auto before = sample.channelData;

    EXPECT_EQ (migrateLegacyLoopRate (sample, 100, 900, 0, 1.5).getErrorMessage(),
               "Invalid legacy sample-rate migration");
    EXPECT_EQ (sample.channelData, before);
}
} // namespace
} // namespace zep::test
