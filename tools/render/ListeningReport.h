#pragma once

#include "content/KeyboardProject.h"
#include "content/PresetProfile.h"
#include "engine/SampleBank.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

namespace zep::render
{
/** What a listener checks in one stereo rendering. Levels in dB; a level that is not there at all
    (silence, an exactly mono signal's side) reads -120, side without any mid reads +120.
*/
struct ListeningFigures
{
    double seconds = 0.0;
    /** EBU R128 integrated loudness (LUFS) and loudness range (LU). */
    double integratedLufs = -120.0, loudnessRangeLu = 0.0;
    /** The highest inter-sample peak of either channel (dBTP). */
    double truePeakDbtp = -120.0;
    /** The median L/R correlation of the audible 100 ms windows (1 for mono). */
    double medianCorrelation = 1.0;
    /** The energy of the side signal against the mid signal, over the whole rendering (dB). */
    double sideToMidDb = -120.0;
    /** The spectral centroid of the mid signal (Hz). */
    double centroidHz = 0.0;
    /** Loop seams that click among the samples the preset plays. */
    int seamClicks = 0;
    /** Note starts and ends where the output jumps more abruptly than it moves around them. */
    int boundaryClicks = 0;
};

/** Measures a stereo rendering of the notes (loudness through libebur128). seamClicks is left 0. */
ListeningFigures
    measureListening (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::MidiMessageSequence& notes);

/** The note starts and ends (counted once per moment) at which either channel clicks: its largest
    step from one sample to the next within 1 ms before to 3 ms after the moment is more than twice
    the largest in the 12 ms either side, and above -60 dBFS. A jump in level is a click; a steep
    but continuous onset is not.
*/
int countBoundaryClicks (const juce::AudioBuffer<float>& audio,
                         double sampleRate,
                         const juce::MidiMessageSequence& notes);

/** The clicking loop seams (the audition's seam check) among the samples the mapping plays. */
int countSeamClicks (const SampleBank& voicedBank, const SampleMappingConfiguration& mapping);

/** One line of the listening report: a rendering, the preset it plays, its figures. */
struct ListeningRow
{
    juce::String name, presetName;
    bool isPresetPhrase = false;
    ListeningFigures figures;
};

/** The median integrated loudness of the preset phrases among the rows. */
double medianPhraseLoudness (const std::vector<ListeningRow>& rows);

/** The rows as a Markdown table (with each phrase's distance from the median loudness). */
juce::String formatListeningTable (const std::vector<ListeningRow>& rows);

/** The rows as CSV, one header line and one line per row. */
juce::String formatListeningCsv (const std::vector<ListeningRow>& rows);

/** A rendering of the listening set: FOLDER/name.wav, the notes it played and the preset. */
struct ListeningItem
{
    juce::String name;
    const PresetProfile* preset = nullptr;
    juce::MidiMessageSequence notes;
    bool isPresetPhrase = false;
};

/** Fails when report.md or report.csv in the folder exists and is not a regular file (a link, a
    folder, a device): those are left alone.
*/
juce::Result checkListeningReportTargets (const juce::File& folder);

/** Reads back every item's WAV file from the folder, measures it, and writes report.md and
    report.csv there (unless checkListeningReportTargets refuses them), in turn, each whole or not
    at all: the first that cannot be written whole fails the report, named with the system's reason,
    and keeps what it held.
*/
juce::Result writeListeningReport (const juce::File& folder,
                                   const KeyboardProject& project,
                                   const std::vector<ListeningItem>& items);
} // namespace zep::render
