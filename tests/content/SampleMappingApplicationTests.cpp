/*
 * Checks how a preset's sample mapping is tested against a shared sample bank and then laid over
 * it. validateSampleMappingAgainstBank decides whether the mapping fits, getEffectiveLoop picks
 * the loop a region really gets from a sample, and applySampleMappingToBank writes regions, roots
 * and loops into the bank and prepares it for realtime use. Preparation shortens a looped sample
 * to its loop end, so much of the code is about which frames a mapping may still ask for. Tests
 * start from a fresh three-sample bank, because applying a mapping changes the bank it is given.
 */
#include "content/SampleMappingApplication.h"

#include <functional>
#include <gtest/gtest.h>

namespace
{
// The root of 48 differs from the 60 that makeRegion uses, so a test can tell whether a mapping
// has overwritten it. The sine stays within 0.5 and is finite, so the sound data gives preparation
// no reason to refuse.
zep::SampleAsset makeSample (const juce::String& id, int frames)
{
    zep::SampleAsset sample;
    sample.id = id;
    sample.sourceSampleRate = 44100.0;
    sample.rootMidiNote = 48;
    sample.storageBitDepth = 16;
    sample.numChannels = 1;

    for (int i = 0; i < frames; ++i)
        sample.channelData[0].push_back (std::sin ((float) i * 0.05f) * 0.5f);

    return sample;
}

/** Three mono samples of 1000, 2000 and 500 frames, one region over the whole keyboard. */
zep::SampleBank makeMappingTestBank()
{
    zep::SampleBank bank;
    bank.bankId = "bank";
    bank.displayName = "Bank";
    bank.samples.push_back (makeSample ("piano", 1000));
    bank.samples.push_back (makeSample ("organ", 2000));
    bank.samples.push_back (makeSample ("bell", 500));
    // Enabled, start, end, crossfade. This is the one sample stored with a loop, and it ends 200
    // frames before the sample does.
    bank.samples[2].loop = { true, 100, 300, 10 };
    // A default region that stands for whatever the bank held before. Applying a mapping replaces
    // it, and a refused mapping leaves it as the single entry.
    bank.regions.push_back ({});
    return bank;
}

// Loops are off unless withLoop turns them on. Velocity starts at 1, since a region with 0 is
// refused as invalid.
zep::SampleMappingRegion makeRegion (const juce::String& sampleId, int keyLow, int keyHigh)
{
    zep::SampleMappingRegion region;
    region.encryptedObjectId = sampleId;
    region.keyLow = keyLow;
    region.keyHigh = keyHigh;
    region.velocityLow = 1;
    region.velocityHigh = 127;
    region.rootMidiNote = 60;
    return region;
}

// Takes the region by value, so a region shared by several cases stays as it was.
zep::SampleMappingRegion withLoop (zep::SampleMappingRegion region, int start, int end, int crossfade = 0)
{
    region.loopEnabled = true;
    region.loopStartFrame = start;
    region.loopEndFrame = end;
    region.loopCrossfadeFrames = crossfade;
    return region;
}

zep::SampleMappingConfiguration makeMapping (std::vector<zep::SampleMappingRegion> regions)
{
    zep::SampleMappingConfiguration mapping;
    mapping.encryptedBankId = "bank";
    mapping.regions = std::move (regions);
    return mapping;
}

/** Gives a sample the shape the legacy loop-tuning migration leaves: its loop body 100..400
    copied behind frame 400 and looped there, with a second rate segment for the copy.
*/
void makeMigrated (zep::SampleAsset& sample)
{
    // The loop body is 300 frames long, so 100..400 moves to 400..700.
    sample.loop = { true, 400, 700, 0 };
    sample.rateSegments = { { 0.0, 400.0, 1.0, 1.0, 0.0, 400.0, true },
                            { 400.0, 700.0, 2.0, 2.0, 400.0, 300.0, true } };
    // Makes the sample end where the moved loop ends, as it would after preparation has cut it.
    sample.channelData[0].resize (700);
    sample.loopPreparedForRealtime = true;
}
} // namespace

//==============================================================================
TEST (SampleMappingAgainstBank, FitCases)
{
    struct Case
    {
        const char* name;
        // Runs on the case's own bank before the check, to give a sample a stored loop, a migrated
        // shape or a projection.
        std::function<void (zep::SampleBank&)> prepareBank;
        std::vector<zep::SampleMappingRegion> regions;
        const char* message; // null: fits
    };

    const auto noChange = [] (zep::SampleBank&) {};
    const auto piano = makeRegion ("piano", 0, 59);
    const auto organ = makeRegion ("organ", 60, 127);

    // Loop ends are exclusive: 1000 fits a sample of 1000 frames and 1001 doesn't. On the migrated
    // sample the loops 100..400 and 0..400 have different starts, yet don't conflict, because both
    // end at 400, where the moved loop begins, and both regions therefore get the moved loop.
    const Case cases[] = {
        { "two samples", noChange, { piano, organ }, nullptr },
        { "no regions", noChange, {}, nullptr },
        { "unknown sample",
          noChange,
          { piano, makeRegion ("harp", 60, 127) },
          "ZEP project: mapping references a sample that is not present in the shared library: harp" },
        { "sample id letter case",
          noChange,
          { makeRegion ("Piano", 0, 127) },
          "ZEP project: mapping references a sample that is not present in the shared library: Piano" },
        { "loop ends at the last frame", noChange, { withLoop (piano, 10, 1000) }, nullptr },
        { "loop one frame past the end",
          noChange,
          { withLoop (piano, 10, 1001) },
          "ZEP project: mapping sustain loop exceeds sample length: piano" },
        { "disabled loop past the end",
          noChange,
          { [&]
            {
                // With the loop off its bounds aren't held against the sample length, so 5000
                // passes for 1000 frames.
                auto r = withLoop (piano, 10, 5000);
                r.loopEnabled = false;
                return r;
            }() },
          nullptr },
        { "same sample, same root and loop",
          noChange,
          { withLoop (piano, 10, 500), withLoop (makeRegion ("piano", 60, 127), 10, 500) },
          nullptr },
        { "same sample, other root",
          noChange,
          { piano,
            []
            {
                // Root and loop are written to the sample, not to the region, so one sample can't
                // serve root 60 and root 61 in the same mapping.
                auto r = makeRegion ("piano", 60, 127);
                r.rootMidiNote = 61;
                return r;
            }() },
          "ZEP project: one sample cannot use conflicting root/loop metadata within one preset: piano" },
        { "same sample, other crossfade",
          noChange,
          { withLoop (piano, 10, 500, 2), withLoop (makeRegion ("piano", 60, 127), 10, 500, 3) },
          "ZEP project: one sample cannot use conflicting root/loop metadata within one preset: piano" },
        { "same sample, disabled loops differ",
          noChange,
          { [&]
            {
                // Disabled loops are still compared field by field, so a differing end frame is a
                // conflict even though neither region loops.
                auto r = piano;
                r.loopEndFrame = 7;
                return r;
            }(),
            makeRegion ("piano", 60, 127) },
          "ZEP project: one sample cannot use conflicting root/loop metadata within one preset: piano" },
        { "migrated sample keeps its moved loop",
          [] (auto& b) { makeMigrated (b.samples[0]); },
          { withLoop (piano, 100, 400) },
          nullptr },
        { "migrated sample, a region loop within it",
          [] (auto& b) { makeMigrated (b.samples[0]); },
          { withLoop (piano, 100, 399) },
          nullptr },
        { "migrated sample, both regions keep it",
          [] (auto& b) { makeMigrated (b.samples[0]); },
          { withLoop (piano, 100, 400), withLoop (makeRegion ("piano", 60, 127), 0, 400) },
          nullptr },
        { "migrated sample, loop off",
          [] (auto& b) { makeMigrated (b.samples[0]); },
          { piano },
          "ZEP project: mapping needs sample frames beyond the loop end stored with the sample: piano" },
        { "loop off where the stored loop ends with the sample",
          [] (auto& b) {
              // Here no frames lie beyond the stored loop end, and the mapping is refused all the
              // same. The rule looks at the stored loop, not at what is left of the sample, so it
              // gives the same answer before and after a cut.
              b.samples[0].loop = { true, 100, 1000, 0 };
          },
          { piano },
          "ZEP project: mapping needs sample frames beyond the loop end stored with the sample: piano" },
        { "a master keeps all its frames",
          [] (auto& b)
          {
              // A stored loop that ends at 300 would normally rule out an unlooped region. Sample
              // 0 is made a projection of this one, and a sample that serves as master isn't cut,
              // so the region fits.
              b.samples[1].loop = { true, 100, 300, 0 };
              b.samples[0].channelData[0].clear();
              b.samples[0].projection = std::make_shared<zep::SourcePlaybackProjection>();
              b.samples[0].projection->masterSampleIndex = 1;
              b.samples[0].projection->frameCount = 1500;
          },
          { makeRegion ("organ", 0, 127) },
          nullptr },
        { "projected sample counts its projection's frames",
          [] (auto& b)
          {
              // With its own channel data gone, the length has to come from the projection. A loop
              // end of 1500 would be too long for the 1000 frames the sample had before.
              b.samples[0].channelData[0].clear();
              b.samples[0].projection = std::make_shared<zep::SourcePlaybackProjection>();
              b.samples[0].projection->masterSampleIndex = 1;
              b.samples[0].projection->frameCount = 1500;
          },
          { withLoop (piano, 10, 1500) },
          nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new bank for each case, since prepareBank alters it.
        auto bank = makeMappingTestBank();
        c.prepareBank (bank);
        const auto result = zep::validateSampleMappingAgainstBank (makeMapping (c.regions), bank);

        if (c.message == nullptr)
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        else
            EXPECT_EQ (result.getErrorMessage(), c.message);
    }
}

TEST (SampleMappingAgainstBank, MappingAndBankIdFailuresComeFirst)
{
    const auto bank = makeMappingTestBank();

    // The sample "harp" is unknown as well, so the message shows that the mapping's own validity
    // is checked before any sample is looked up. The text arrives without the "ZEP project:"
    // prefix the other failures have.
    auto invalid = makeMapping ({ makeRegion ("harp", 0, 127) });
    invalid.regions[0].velocityLow = 0;
    EXPECT_EQ (zep::validateSampleMappingAgainstBank (invalid, bank).getErrorMessage(),
               "sampleMapping contains an invalid region");

    // Again "harp" is unknown, but the bank id is compared first.
    auto otherBank = makeMapping ({ makeRegion ("harp", 0, 127) });
    otherBank.encryptedBankId = "other";
    EXPECT_EQ (zep::validateSampleMappingAgainstBank (otherBank, bank).getErrorMessage(),
               "ZEP project: sample mapping bank id does not match the shared sample library");
}

TEST (SampleMappingAgainstBank, EffectiveLoop)
{
    auto sample = makeSample ("piano", 1000);
    makeMigrated (sample);
    const zep::SampleLoop moved{ true, 400, 700, 0 };

    EXPECT_EQ (zep::getEffectiveLoop (withLoop (makeRegion ("piano", 0, 127), 100, 400), sample), moved);
    // The moved loop replaces the region's loop as a whole: the crossfade of 8 is dropped for the
    // stored 0.
    EXPECT_EQ (zep::getEffectiveLoop (withLoop (makeRegion ("piano", 0, 127), 100, 400, 8), sample), moved);

    // A region with its loop off keeps its own bounds and isn't given the moved loop.
    const zep::SampleLoop disabled{ false, 100, 400, 0 };
    auto off = withLoop (makeRegion ("piano", 0, 127), 100, 400);
    off.loopEnabled = false;
    EXPECT_EQ (zep::getEffectiveLoop (off, sample), disabled);

    // Out of order, or a sample whose second segment is in Hz: the region's loop.
    const zep::SampleLoop reversed{ true, 500, 400, 0 };
    EXPECT_EQ (zep::getEffectiveLoop (withLoop (makeRegion ("piano", 0, 127), 500, 400), sample), reversed);

    // Changes the shared sample, so it has to come after the expectations that rely on the moved
    // loop.
    sample.rateSegments[1].multiplierMode = false;
    const zep::SampleLoop own{ true, 100, 400, 0 };
    EXPECT_EQ (zep::getEffectiveLoop (withLoop (makeRegion ("piano", 0, 127), 100, 400), sample), own);
}

//==============================================================================
TEST (SampleMappingApplication, LaysTheMappingOverTheBank)
{
    auto bank = makeMappingTestBank();
    // The first region names the second sample, so region order and sample order differ and the
    // index must come from the id. The fields set below are all unlike the defaults, so one that
    // isn't carried over shows up.
    auto low = withLoop (makeRegion ("organ", 0, 59), 200, 1200, 50);
    low.rootMidiNote = 55;
    low.coarseTuneSemitones = -2;
    low.tuneCents = 12.5f;
    low.gainDb = -4.0f;
    low.volumeEnvelopeReleaseMultiplier = 2.0f;
    low.filterResonanceMultiplier = 3.0f;
    auto high = makeRegion ("piano", 60, 127);
    high.rootMidiNote = 72;
    high.velocityHigh = 100;
    // Same sample and keys as the region before, split by velocity at 100 and 101. Its root has to
    // be 72 too, or the two would conflict.
    auto accent = makeRegion ("piano", 60, 127);
    accent.rootMidiNote = 72;
    accent.velocityLow = 101;
    // No sample has this id. The mapping is accepted nevertheless, and the region ends up with a
    // release index of -1.
    accent.releaseObjectId = "ignored";

    auto mapping = makeMapping ({ low, high, accent });
    mapping.amplitudeEnvelopeModel = zep::AmplitudeEnvelopeModel::bf528a;
    mapping.keyResponse = { 6.0f, 48, 80.0f };

    const auto result = zep::applySampleMappingToBank (mapping, bank);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    ASSERT_EQ (bank.regions.size(), 3u);
    EXPECT_EQ (bank.regions[0].sampleIndex, 1);
    EXPECT_EQ (bank.regions[1].sampleIndex, 0);
    EXPECT_EQ (bank.regions[2].sampleIndex, 0);

    for (const auto& region : bank.regions)
        EXPECT_EQ (region.releaseSampleIndex, -1);

    const auto& first = bank.regions[0];
    EXPECT_EQ (first.keyLow, 0);
    EXPECT_EQ (first.keyHigh, 59);
    EXPECT_EQ (first.coarseTuneSemitones, -2);
    EXPECT_EQ (first.tuneCents, 12.5f);
    EXPECT_EQ (first.gainDb, -4.0f);
    EXPECT_EQ (first.volumeEnvelopeReleaseMultiplier, 2.0f);
    EXPECT_EQ (first.filterResonanceMultiplier, 3.0f);
    // Not set in the mapping, so the neutral default must come through beside the two multipliers
    // that were set.
    EXPECT_EQ (first.filterCutoffMultiplier, 1.0f);
    EXPECT_EQ (bank.regions[2].velocityLow, 101);

    EXPECT_EQ (bank.amplitudeEnvelopeModel, zep::AmplitudeEnvelopeModel::bf528a);
    EXPECT_EQ (bank.keyResponse.lowKeyDbPerOctave, 6.0f);
    EXPECT_EQ (bank.keyResponse.referenceMidi, 48);
    EXPECT_EQ (bank.keyResponse.highPassHz, 80.0f);

    // Root and loop move from the region to its sample: 48 becomes 55 for "organ", and "piano"
    // takes 72 with its loop off.
    EXPECT_EQ (bank.samples[1].rootMidiNote, 55);
    EXPECT_EQ (bank.samples[1].loop, (zep::SampleLoop{ true, 200, 1200, 50 }));
    EXPECT_EQ (bank.samples[0].rootMidiNote, 72);
    EXPECT_FALSE (bank.samples[0].loop.enabled);

    // A sample no region names keeps what it had.
    EXPECT_EQ (bank.samples[2].rootMidiNote, 48);
    EXPECT_EQ (bank.samples[2].loop, (zep::SampleLoop{ true, 100, 300, 10 }));

    // Applying includes preparation, so the caller gets a bank that is ready to play.
    EXPECT_TRUE (bank.preparedForRealtime);
    // Arguments are note, then velocity. Velocities 100 and 101 on the same note must pick
    // different regions, and 0 matches none because the regions start at 1.
    EXPECT_EQ (bank.findRegion (40, 64), &bank.regions[0]);
    EXPECT_EQ (bank.findRegion (72, 100), &bank.regions[1]);
    EXPECT_EQ (bank.findRegion (72, 101), &bank.regions[2]);
    EXPECT_EQ (bank.findRegion (72, 0), nullptr);
}

TEST (SampleMappingApplication, MappingThatDoesNotFitChangesNothing)
{
    auto bank = makeMappingTestBank();
    // The first region fits and the second doesn't, by one frame. "organ" still having root 48
    // afterwards shows that the whole mapping is checked before anything is written.
    const auto mapping =
        makeMapping ({ makeRegion ("organ", 0, 59), withLoop (makeRegion ("piano", 60, 127), 0, 1001) });

    EXPECT_EQ (zep::applySampleMappingToBank (mapping, bank).getErrorMessage(),
               "ZEP project: mapping sustain loop exceeds sample length: piano");
    EXPECT_EQ (bank.regions.size(), 1u);
    EXPECT_EQ (bank.samples[1].rootMidiNote, 48);
    EXPECT_FALSE (bank.preparedForRealtime);
}

TEST (SampleMappingApplication, BankThatFailsPreparationIsReported)
{
    auto bank = makeMappingTestBank();
    // The fit check passes this bank; it is preparation that finds the NaN. The index 1 in the
    // message is the sample's place in the bank, not the frame, which is 5.
    bank.samples[1].channelData[0][5] = std::numeric_limits<float>::quiet_NaN();

    EXPECT_EQ (
        zep::applySampleMappingToBank (makeMapping ({ makeRegion ("organ", 0, 127) }), bank).getErrorMessage(),
        "ZEP project: mapped sample bank is not realtime-valid: sample contains non-finite or unbounded PCM at index 1");
    EXPECT_FALSE (bank.preparedForRealtime);
}

TEST (SampleMappingApplication, MigratedSampleKeepsItsRatesAndMovedLoop)
{
    auto bank = makeMappingTestBank();
    makeMigrated (bank.samples[0]);

    // The preset still names the loop as it was before migration, 100..400. Taken literally, it
    // would cut the sample at frame 400 and lose the copied loop body; mapped to 400..700, it
    // keeps all 700 frames.
    ASSERT_TRUE (
        zep::applySampleMappingToBank (makeMapping ({ withLoop (makeRegion ("piano", 0, 127), 100, 400) }), bank)
            .wasOk());
    EXPECT_EQ (bank.samples[0].loop, (zep::SampleLoop{ true, 400, 700, 0 }));
    EXPECT_EQ (bank.samples[0].rateSegments.size(), 2u);
    EXPECT_EQ (bank.samples[0].channelData[0].size(), 700u);
}

//==============================================================================
// Preparation cuts a looped sample at its loop end for good, and every read of a stored bank
// prepares it. Content in which some preset needs the frames after a sample's stored loop end is
// refused while it is still whole, so that it can never be written and later fail to load or
// play cut short.
TEST (SampleMappingApplication, FramesBeyondTheStoredLoopEndAreNeverNeeded)
{
    struct Case
    {
        const char* name;
        zep::SampleMappingRegion region;
        bool fits;
    };

    const auto bell = makeRegion ("bell", 0, 127); // stored loop 100..300 of 500 frames
    // What counts is the end: start and crossfade are free, and ending at 250 is fine because
    // those frames survive the cut at 300. A region without a loop would play on to the end of the
    // sample, so it is refused like a loop that ends at 400.
    const Case cases[] = {
        { "the stored loop", withLoop (bell, 100, 300, 10), true },
        { "another start and crossfade", withLoop (bell, 50, 300), true },
        { "a loop ending earlier", withLoop (bell, 100, 250), true },
        { "a loop ending later", withLoop (bell, 100, 400), false },
        { "no loop", bell, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto mapping = makeMapping ({ c.region });
        const auto refusal =
            "ZEP project: mapping needs sample frames beyond the loop end stored with the sample: bell";

        // As written: the whole sample is there, but a read will cut it at frame 300.
        auto whole = makeMappingTestBank();
        // The verdict here must match the one for the prepared bank below. If it were milder,
        // content could be stored that no longer applies once it has been read back.
        const auto written = zep::validateSampleMappingAgainstBank (mapping, whole);
        EXPECT_EQ (written.wasOk(), c.fits) << written.getErrorMessage();

        if (!c.fits)
        {
            EXPECT_EQ (written.getErrorMessage(), refusal);
        }

        // As read back: prepared, so cut at its stored loop end.
        auto read = makeMappingTestBank();
        juce::String error;
        ASSERT_TRUE (read.prepareForRealtime (error)) << error;
        // Confirms that the cut from 500 to 300 frames has really happened; otherwise the second
        // half would merely repeat the first.
        ASSERT_EQ (read.samples[2].channelData[0].size(), 300u);

        const auto applied = zep::applySampleMappingToBank (mapping, read);
        EXPECT_EQ (applied.wasOk(), c.fits) << applied.getErrorMessage();

        if (c.fits)
        {
            // The region's own loop end wins over the stored one, so the earlier end of 250
            // arrives in the sample.
            EXPECT_EQ (read.samples[2].loop.endFrame, c.region.loopEndFrame);
        }
    }
}

TEST (SampleMappingApplication, CopiesOfAnUncutBankTakeAnyLoop)
{
    // A sample stored without a loop is never cut by a read, so every preset's copy of the bank
    // may loop it anywhere, one after the other.
    auto cache = makeMappingTestBank();
    juce::String error;
    ASSERT_TRUE (cache.prepareForRealtime (error)) << error;

    // The order matters: 2000 comes after 800, so it fits only if the cut made for the earlier
    // copy didn't reach the cache.
    for (const auto end : { 1500, 800, 2000 })
    {
        SCOPED_TRACE (end);
        // The mapping is applied to a copy because it cuts the sample at the loop end. The copy's
        // frames must be independent of the cache, which has to keep all 2000 for the next preset.
        zep::SampleBank copy (cache);
        const auto result =
            zep::applySampleMappingToBank (makeMapping ({ withLoop (makeRegion ("organ", 0, 127), 100, end) }), copy);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (copy.samples[1].channelData[0].size(), (std::size_t) end);
        EXPECT_EQ (cache.samples[1].channelData[0].size(), 2000u);
    }
}
