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
    BlockRenderer renderer{ [this] (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
                            { blocks.push_back (midi.data); },
                            [] { return 0; },
                            0.0 };
};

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

    for (const auto note : { 60, 64, 67 })
        sequence.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0.05);

    sequence.addEvent (juce::MidiMessage::textMetaEvent (1, "text"), 0.06);
    sequence.addEvent (juce::MidiMessage::createSysExMessage (sysex, 3), 0.0999);
    sequence.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0.1004);
    sequence.addEvent (juce::MidiMessage::noteOff (1, 60), 0.15);

    std::vector<juce::MidiBuffer> expected (3);

    for (const auto* event : sequence)
        if (const auto sample = juce::roundToInt (event->message.getTimeStamp() * 1000.0);
            !event->message.isMetaEvent())
            expected[(size_t) (sample / 100)].addEvent (event->message, sample % 100);

    RecordingRenderer recording;
    ASSERT_TRUE (renderOf (sequence, recording).wasOk());
    ASSERT_GE (recording.blocks.size(), 2u);

    for (size_t block = 0; block < recording.blocks.size(); ++block)
        EXPECT_EQ (recording.blocks[block], block < expected.size() ? expected[block].data : juce::Array<juce::uint8>())
            << "block " << block;
}

TEST (SequenceRendering, EndsAfterTheLastEventPlayedNotAfterTheTracksEnd)
{
    juce::MidiMessageSequence sequence;
    sequence.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    sequence.addEvent (juce::MidiMessage::noteOff (1, 60), 0.25);
    sequence.addEvent (juce::MidiMessage::endOfTrack(), 1000.0);
    EXPECT_DOUBLE_EQ (zep::render::lastPlayedEventSeconds (sequence), 0.25);

    RecordingRenderer recording;
    ASSERT_TRUE (renderOf (sequence, recording).wasOk());
    EXPECT_EQ (recording.blocks.size(), 3u); // through the block holding the note-off, then the quiet tail
}

TEST (SequenceRendering, RefusesUpFrontARenderLongerThanTheLimit)
{
    RecordingRenderer recording;
    const auto withLastEventAt = [] (double seconds)
    {
        juce::MidiMessageSequence sequence;
        sequence.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
        sequence.addEvent (juce::MidiMessage::noteOff (1, 60), seconds);
        sequence.addEvent (juce::MidiMessage::endOfTrack(), 1.0e300);
        return sequence;
    };

    // At 1000 Hz: the last event, 30 s of held voices, no stage tail, two blocks of 100.
    const auto longest = 10'000 + 30'000 + 200;
    EXPECT_EQ (zep::render::longestRender (withLastEventAt (10.0), 1000, 100, recording.renderer), longest);
    EXPECT_TRUE (
        zep::render::checkRenderLength (withLastEventAt (10.0), 1000, 100, recording.renderer, longest).wasOk());

    const auto refused =
        zep::render::checkRenderLength (withLastEventAt (10.0), 1000, 100, recording.renderer, longest - 1);
    EXPECT_TRUE (refused.getErrorMessage().startsWith ("the last event played is at 10 s"))
        << refused.getErrorMessage();

    const auto beyond = zep::render::checkRenderLength (
        withLastEventAt (1.0e300), 1000, 100, recording.renderer, std::numeric_limits<std::int64_t>::max() - 1);
    EXPECT_TRUE (beyond.failed());
    EXPECT_TRUE (recording.blocks.empty());
}
} // namespace
