#include "render/SequenceRendering.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
using zep::render::BlockRenderer;

/** A renderer that keeps the bytes of every block's MIDI buffer and sounds nothing. */
struct RecordingRenderer
{
    std::vector<juce::Array<juce::uint8>> blocks;
    // The callback holds this object's address, so a recording must stay where it was built: a
    // copy's renderer would still fill the original's blocks. With no voices and no tail reported,
    // nothing prolongs a render past its events.
    BlockRenderer renderer{ [this] (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
                            { blocks.push_back (midi.data); },
                            [] { return 0; },
                            0.0 };
};

// The sink accepts every block, so a failure comes from the renderer and not from the output. The
// totals in rendered are dropped; callers look at the recorded blocks.
juce::Result renderOf (const juce::MidiMessageSequence& sequence, RecordingRenderer& recording)
{
    zep::render::RenderedSequence rendered;
    return zep::render::renderSequence (
        sequence,
        1000,
        100,
        recording.renderer,
        [] (const juce::AudioBuffer<float>&) { return juce::Result::ok(); },
        rendered);
}

TEST (SequenceRendering, HandsEachBlockItsEventsInTimeOrderAsTheFrameworkWouldStoreThem)
{
    // At 1000 Hz in blocks of 100: three notes at one sample, a meta event, events in the next block.
    juce::MidiMessageSequence sequence;
    const juce::uint8 sysex[] = { 0x7e, 0x01, 0x02 };

    // 0.05 s is sample 50 of the first block for all three, so their order there can come only
    // from the order of adding.
    for (const auto note : { 60, 64, 67 })
        sequence.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0.05);

    sequence.addEvent (juce::MidiMessage::textMetaEvent (1, "text"), 0.06);
    // 99.9 rounds to sample 100, so this event belongs to the second block at offset 0. Truncation
    // would put it at the end of the first. The controller at 100.4 rounds to the same sample and
    // must follow it.
    sequence.addEvent (juce::MidiMessage::createSysExMessage (sysex, 3), 0.0999);
    sequence.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0.1004);
    sequence.addEvent (juce::MidiMessage::noteOff (1, 60), 0.15);

    // The events fall in the first two blocks, at offsets 50, then 0, 0 and 50. The third buffer
    // stays empty.
    std::vector<juce::MidiBuffer> expected (3);

    // Builds the reference with MidiBuffer's own addEvent, so the comparison is byte for byte with
    // the framework's layout. Meta events are left out, as they are not played.
    for (const auto* event : sequence)
        if (const auto sample = juce::roundToInt (event->message.getTimeStamp() * 1000.0);
            !event->message.isMetaEvent())
            expected[(size_t) (sample / 100)].addEvent (event->message, sample % 100);

    RecordingRenderer recording;
    ASSERT_TRUE (renderOf (sequence, recording).wasOk());
    ASSERT_GE (recording.blocks.size(), 2u);

    // Blocks past the expected ones are the tail and must carry no MIDI, so they are compared with
    // an empty array.
    for (size_t block = 0; block < recording.blocks.size(); ++block)
        EXPECT_EQ (recording.blocks[block], block < expected.size() ? expected[block].data : juce::Array<juce::uint8>())
            << "block " << block;
}

TEST (SequenceRendering, EndsAfterTheLastEventPlayedNotAfterTheTracksEnd)
{
    juce::MidiMessageSequence sequence;
    sequence.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    sequence.addEvent (juce::MidiMessage::noteOff (1, 60), 0.25);
    // Counting this event would stretch the render to about 10000 blocks.
    sequence.addEvent (juce::MidiMessage::endOfTrack(), 1000.0);
    EXPECT_DOUBLE_EQ (zep::render::lastPlayedEventSeconds (sequence), 0.25);

    RecordingRenderer recording;
    ASSERT_TRUE (renderOf (sequence, recording).wasOk());
    // The note-off is at sample 250, in the third block, and with no voices sounding the render
    // needs no more.
    EXPECT_EQ (recording.blocks.size(), 3u); // through the block holding the note-off, then the quiet tail
}

TEST (SequenceRendering, WaitsForANoteDelayedPastTheLastEventAsForAnUndelayedOne)
{
    // At 1000 Hz in blocks of 100: a note held from time 0 whose voice starts delay samples later.
    juce::MidiMessageSequence held;
    held.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);

    // The wait is 30000 samples from when the note acts, rounded up to whole blocks: a delay of 30
    // gives 30030, hence 30100, and 250 gives 30250, hence 30300. At 31000 the voice starts after
    // the held limit counted from the note-on would already have run out.
    const struct
    {
        const char* name;
        std::int64_t delay, expectedSamples;
    } cases[] = {
        { "no delay: the held limit after the note-on", 0, 30'000 },
        { "within the first block", 30, 30'100 },
        { "a quarter of a second", 250, 30'300 },
        { "longer than the held limit", 31'000, 61'000 },
    };

    for (const auto& testCase : cases)
    {
        std::int64_t samples = 0;
        // Reports no voice until more samples than the delay have been rendered, then one that
        // never ends. A renderer that took the early silence for the end would stop too soon.
        BlockRenderer renderer{ [&] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
                                { samples += buffer.getNumSamples(); },
                                [&] { return samples > testCase.delay ? 1 : 0; },
                                0.0,
                                testCase.delay };
        zep::render::RenderedSequence rendered;
        ASSERT_TRUE (zep::render::renderSequence (
                         held,
                         1000,
                         100,
                         renderer,
                         [] (const juce::AudioBuffer<float>&) { return juce::Result::ok(); },
                         rendered)
                         .wasOk());
        EXPECT_EQ (rendered.samples, testCase.expectedSamples) << testCase.name;
        // The note has no note-off, so its voice is still sounding when the limit stops the
        // render.
        EXPECT_EQ (rendered.voicesCut, 1) << testCase.name;
        // An upper bound, not the exact length: the last event at 0, the delay, 30 s of held
        // voices and two blocks. For a delay of 30 it is 30230, against 30100 rendered.
        EXPECT_EQ (zep::render::longestRender (held, 1000, 100, renderer), testCase.delay + 30'000 + 200)
            << testCase.name;
    }

    // 3000 samples at 1000 Hz is the 3.000 s in the message. The bound is 33200, over the limit of
    // 30000.
    BlockRenderer delayed{ [] (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}, [] { return 0; }, 0.0, 3'000 };
    const auto refused = zep::render::checkRenderLength (held, 1000, 100, delayed, 30'000);
    EXPECT_TRUE (refused.getErrorMessage().startsWith (
        "the last event played is at 0 s and acted on 3.000 s later (the note delay); with the voices"))
        << refused.getErrorMessage();
}

TEST (SequenceRendering, RefusesUpFrontARenderLongerThanTheLimit)
{
    RecordingRenderer recording;
    const auto withLastEventAt = [] (double seconds)
    {
        juce::MidiMessageSequence sequence;
        sequence.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
        sequence.addEvent (juce::MidiMessage::noteOff (1, 60), seconds);
        // An end-of-track far beyond any limit, which must not count towards the length.
        sequence.addEvent (juce::MidiMessage::endOfTrack(), 1.0e300);
        return sequence;
    };

    // At 1000 Hz: the last event, 30 s of held voices, no stage tail, two blocks of 100.
    const auto longest = 10'000 + 30'000 + 200;
    EXPECT_EQ (zep::render::longestRender (withLastEventAt (10.0), 1000, 100, recording.renderer), longest);
    EXPECT_TRUE (
        zep::render::checkRenderLength (withLastEventAt (10.0), 1000, 100, recording.renderer, longest).wasOk());

    // The limit is inclusive: 40200 samples pass at a limit of 40200 and are refused at 40199.
    const auto refused =
        zep::render::checkRenderLength (withLastEventAt (10.0), 1000, 100, recording.renderer, longest - 1);
    EXPECT_TRUE (refused.getErrorMessage().startsWith ("the last event played is at 10 s"))
        << refused.getErrorMessage();

    // 1.0e300 s is far outside what a 64-bit sample count can hold, so the length must be caught
    // before a plain conversion. A length clamped to the largest value would still exceed this
    // limit by one.
    const auto beyond = zep::render::checkRenderLength (
        withLastEventAt (1.0e300), 1000, 100, recording.renderer, std::numeric_limits<std::int64_t>::max() - 1);
    EXPECT_TRUE (beyond.failed());
    // The checks must decide from the sequence alone, without rendering a block.
    EXPECT_TRUE (recording.blocks.empty());
}
} // namespace
