/*
 * Checks the listening report against signals whose figures can be worked out by hand: sines,
 * silence, a note with shaped edges and rows with given loudness. The sine and note helpers supply
 * the audio and the matching note times, which go through measuring and click counting. The table
 * and CSV cases build their rows directly, without audio. The last case writes a real WAV file to
 * a temporary folder, reports on it once freely and then again under a file size limit, and
 * compares what is left on disk.
 */
#include "fixtures/CompiledInFactoryProject.h"
#include "render/ListeningReport.h"
#include "support/ScopedFileSizeLimit.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
constexpr double reportRate = 48000.0;
constexpr double pi = 3.14159265358979323846;

/** Seconds of a sine of the amplitude in both channels, the right one scaled by rightGain. */
juce::AudioBuffer<float> sine (double hz, double amplitude, double seconds, double rightGain = 1.0)
{
    // The cast drops any fraction of a sample; the durations used here give whole counts, such as
    // 20 s * 48000 = 960000.
    juce::AudioBuffer<float> audio (2, (int) (seconds * reportRate));

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        // The phase comes from the sample index, so every sine starts at a zero crossing and
        // rounding errors do not add up over long signals.
        const auto value = amplitude * std::sin (2.0 * pi * hz * i / reportRate);
        audio.setSample (0, i, (float) value);
        audio.setSample (1, i, (float) (rightGain * value));
    }

    return audio;
}

// Times are in seconds, so a caller that thinks in samples divides by the rate first.
juce::MidiMessageSequence noteBetween (double on, double off)
{
    juce::MidiMessageSequence notes;
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), on);
    notes.addEvent (juce::MidiMessage::noteOff (1, 60), off);
    // Links the note-on to its note-off; without this the sequence cannot tell when the key of a
    // note-on is released.
    notes.updateMatchedPairs();
    return notes;
}
} // namespace

TEST (ListeningReport, MeasuresLoudnessPeakStereoImageAndCentroidOfKnownSignals)
{
    // The EBU's first loudness reference: a 1 kHz sine at -23 dBFS in both channels reads -23 LUFS.
    const auto reference =
        zep::render::measureListening (sine (1000.0, std::pow (10.0, -23.0 / 20.0), 20.0), reportRate, {});
    EXPECT_NEAR (reference.integratedLufs, -23.0, 0.1);
    EXPECT_NEAR (reference.loudnessRangeLu, 0.0, 0.1);
    EXPECT_NEAR (reference.truePeakDbtp, -23.0, 0.1);
    EXPECT_NEAR (reference.medianCorrelation, 1.0, 1.0e-6);
    // Equal channels leave no side signal at all, and the logarithm of zero is replaced by the
    // floor of -120 dB, hence the exact comparison.
    EXPECT_EQ (reference.sideToMidDb, -120.0);
    EXPECT_NEAR (reference.centroidHz, 1000.0, 25.0);
    EXPECT_NEAR (reference.seconds, 20.0, 1.0e-9);

    // The right channel at half the level: side / mid = (1/4)^2 / (3/4)^2, correlation still 1.
    const auto unbalanced = zep::render::measureListening (sine (440.0, 0.5, 2.0, 0.5), reportRate, {});
    // With channels at 1 and 0.5, the mid is 0.75 and the side 0.25, a ratio of 1/3 or about -9.54
    // dB.
    EXPECT_NEAR (unbalanced.sideToMidDb, 20.0 * std::log10 (1.0 / 3.0), 0.01);
    EXPECT_NEAR (unbalanced.medianCorrelation, 1.0, 1.0e-6);

    // Opposite polarity: all side, correlation -1.
    const auto inverted = zep::render::measureListening (sine (440.0, 0.5, 2.0, -1.0), reportRate, {});
    EXPECT_NEAR (inverted.medianCorrelation, -1.0, 1.0e-6);
    // With no mid to divide by, the figure stops at +120 dB, the mirror of the floor for identical
    // channels.
    EXPECT_EQ (inverted.sideToMidDb, 120.0);

    // Silence has no loudness, no peak and no centroid.
    juce::AudioBuffer<float> silent (2, 48000);
    // A buffer made with a size has undefined contents, so it must be cleared to be silence.
    silent.clear();
    const auto silence = zep::render::measureListening (silent, reportRate, {});
    EXPECT_EQ (silence.integratedLufs, -120.0);
    EXPECT_EQ (silence.truePeakDbtp, -120.0);
    EXPECT_EQ (silence.centroidHz, 0.0);
}

TEST (ListeningReport, CountsTheNoteBoundariesWhereTheOutputJumps)
{
    // Each edge of the note is either faded or abrupt, and each abrupt edge counts as one click.
    // The four combinations show that the two edges are counted independently.
    const struct
    {
        const char* name;
        bool abruptStart, abruptEnd;
        int expectedClicks;
    } cases[] = {
        { "a note that fades in over 5 ms and out over 50 ms", false, false, 0 },
        { "a note that starts at full level", true, false, 1 },
        { "a note cut off in the middle of a cycle", false, true, 1 },
        { "both", true, true, 2 },
    };

    for (const auto& testCase : cases)
    {
        auto audio = sine (220.0, 0.3, 1.0);
        // At 220 Hz, sample 9656 is 44.257 cycles in, where the sine is at about 0.999 of its
        // amplitude. Sample 33617 is 154.078 cycles in, at about 0.47 of it, so a cut there jumps
        // by roughly 0.14. Other positions could fall on a zero crossing, where an abrupt edge
        // makes no jump to count.
        const auto on = 9656, off = 33617; // near a crest and away from a zero crossing

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            // The fades are 240 samples (5 ms) in and 2400 samples (50 ms) out. The fade-in is
            // over long before the note-off, so the second test can overwrite the gain without
            // losing part of it.
            auto gain = 1.0;

            if (i < on)
                gain = 0.0;
            else if (!testCase.abruptStart && i < on + 240)
                gain = (i - on) / 240.0;

            if (i >= off)
                gain = testCase.abruptEnd ? 0.0 : std::max (0.0, 1.0 - (i - off) / 2400.0);

            for (int channel = 0; channel < 2; ++channel)
                audio.setSample (channel, i, (float) (audio.getSample (channel, i) * gain));
        }

        EXPECT_EQ (
            zep::render::countBoundaryClicks (audio, reportRate, noteBetween (on / reportRate, off / reportRate)),
            testCase.expectedClicks)
            << testCase.name;
    }
}

TEST (ListeningReport, TablesEveryRowWithThePhrasesDistanceFromTheirMedian)
{
    std::vector<zep::render::ListeningRow> rows;

    for (const auto lufs : { -20.0, -23.0, -25.0 })
    {
        // The minus sign of the number follows the hyphen of the prefix, which gives ids such as
        // "preset--20.0".
        zep::render::ListeningRow row{
            "preset-" + juce::String (lufs, 1), "Preset " + juce::String (lufs, 1), true, {}
        };
        row.figures.integratedLufs = lufs;
        rows.push_back (row);
    }

    // This row is marked as no phrase, so it must stay out of the median: counted in, -10 would
    // make four values with -23 no longer in the middle. It shares a display name with the first
    // row, so the table checks tell the two apart by id.
    rows.push_back ({ "song-demo", "Preset -20.0", false, {} });
    rows.back().figures.integratedLufs = -10.0;

    EXPECT_DOUBLE_EQ (zep::render::medianPhraseLoudness (rows), -23.0);

    const auto table = zep::render::formatListeningTable (rows);
    // The last cell is the distance from the median, -20 - (-23) = 3.0; for the song it stays
    // empty.
    EXPECT_TRUE (table.contains ("| preset--20.0 | Preset -20.0 | -20.0 | 3.0 |")) << table;
    EXPECT_TRUE (table.contains ("| song-demo | Preset -20.0 | -10.0 |  |")) << table;

    const auto csv = zep::render::formatListeningCsv (rows);
    // One heading line and four rows.
    EXPECT_EQ (juce::StringArray::fromLines (csv.trimEnd()).size(), 5);
    EXPECT_TRUE (csv.startsWith ("rendering,preset,integrated_lufs,")) << csv;
}

TEST (ListeningReport, AReportTheDiskTakesOnlyInPartFailsAndLeavesNoFileCutShort)
{
    juce::TemporaryFile temporary;
    const auto folder = temporary.getFile();
    ASSERT_TRUE (folder.createDirectory().wasOk());

    // One rendering, a note of a sine.
    {
        std::unique_ptr<juce::OutputStream> out (folder.getChildFile ("tone.wav").createOutputStream().release());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), reportRate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream once it has been created, so the pointer gives it up only
        // after the check above; had creation failed, the pointer would still delete the stream.
        // The writer's destruction at the end of this block completes the WAV header and closes
        // the file before the report needs it.
        out.release();
        const auto audio = sine (440.0, 0.25, 1.0);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    const std::vector<zep::render::ListeningItem> items{ { "tone", nullptr, noteBetween (0.1, 0.6), false } };
    const auto& project = zep::test::compiledInFactoryProject().project;
    const juce::File reports[] = { folder.getChildFile ("report.md"), folder.getChildFile ("report.csv") };

    // The report as a disk with room takes it.
    ASSERT_TRUE (zep::render::writeListeningReport (folder, project, items).wasOk());
    juce::MemoryBlock whole[2];

    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE (reports[i].loadFileAsData (whole[i]));

    // A disk that takes none of the reports, or all of the first but its last byte.
    for (const auto limit : { (size_t) 0, whole[0].getSize() - 1 })
    {
        SCOPED_TRACE ("the disk holding " + std::to_string (limit) + " bytes");
        const char* const old[] = { "old report\n", "old,report\n" };

        // The old texts go in before the limit applies. The null line ending keeps "\n" as it is;
        // JUCE's default would write "\r\n" and the comparison below would fail.
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE (reports[i].replaceWithText (old[i], false, false, nullptr));

        auto result = juce::Result::ok();
        {
            // The limit lasts only for this block, so the checks and their messages run without
            // it; the result is declared outside to outlive it.
            zep::test::ScopedFileSizeLimit disk ((rlim_t) limit);
            ASSERT_TRUE (disk.applied);
            result = zep::render::writeListeningReport (folder, project, items);
        }

        // The report that does not fit fails the whole, named with the system's reason; neither
        // is cut short.
        EXPECT_TRUE (result.getErrorMessage().contains (reports[0].getFullPathName() + ": File too large"))
            << result.getErrorMessage();

        for (int i = 0; i < 2; ++i)
        {
            juce::MemoryBlock now;
            reports[i].loadFileAsData (now);
            EXPECT_EQ (now.toString(), juce::String (old[i])) << reports[i].getFileName();
        }

        // The three are the WAV file and the two reports.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3)
            << "no temporary file is left behind";
    }
}
