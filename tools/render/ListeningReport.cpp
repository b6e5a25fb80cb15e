/*
 * Measures rendered WAV files and writes the figures as a Markdown table and a CSV.
 * writeListeningReport drives the work: it checks the two targets, reads each item's WAV from the
 * folder, and lets measureListening fill a ListeningFigures through the loudness, stereo, spectrum
 * and click helpers. Seam clicks are added there too, since they come from the sample bank and not
 * from the audio. The finished rows go to both formatters, and the Markdown one also needs the
 * median over the phrase rows, so nothing is formatted until every item has been measured. The
 * WAVs must already be in the folder.
 */
#include "ListeningReport.h"

#include "SafeWavFile.h"

#include "content/CheckedFileWriter.h"
#include "content/SampleMappingApplication.h"
#include "processor/PresetAudition.h"

#include <algorithm>
#include <cmath>
#include <ebur128.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>
#include <memory>
#include <set>
#include <utility>

namespace zep::render
{
namespace
{
// Serves as the floor for decibel figures and as the value for silence, so the reports hold a
// finite number instead of minus infinity. Its negation is the ceiling of the side/mid ratio.
constexpr double absentDb = -120.0;

// Takes a linear gain: 0.5 gives about -6.0, and anything below 0.000001 is held at -120. Zero
// never reaches the logarithm.
double toDb (double gain) { return gain > 0.0 ? std::max (absentDb, 20.0 * std::log10 (gain)) : absentDb; }

double finiteOr (double value, double fallback) { return std::isfinite (value) ? value : fallback; }

struct Ebur128Deleter
{
    // ebur128_destroy wants the address of the pointer because it nulls it after freeing; here
    // that only touches the local parameter.
    void operator() (ebur128_state* state) const { ebur128_destroy (&state); }
};

/** Integrated loudness, loudness range and true peak, through libebur128. */
void measureLoudness (const juce::AudioBuffer<float>& audio, double sampleRate, ListeningFigures& figures)
{
    const auto numChannels = (unsigned int) audio.getNumChannels();
    std::unique_ptr<ebur128_state, Ebur128Deleter> state (ebur128_init (
        numChannels, (unsigned long) sampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK));

    // Without a state the loudness fields keep the defaults of ListeningFigures, and the other
    // measurements still run.
    if (state == nullptr)
        return;

    constexpr int chunk = 4096;
    // libebur128 reads interleaved samples, while the JUCE buffer holds one array per channel, so
    // each chunk is copied into this layout. The last chunk may be shorter, and its frame count is
    // passed instead of the chunk size.
    std::vector<float> interleaved ((std::size_t) chunk * numChannels);

    for (int start = 0; start < audio.getNumSamples(); start += chunk)
    {
        const auto frames = std::min (chunk, audio.getNumSamples() - start);

        for (int i = 0; i < frames; ++i)
            for (unsigned int channel = 0; channel < numChannels; ++channel)
                interleaved[(std::size_t) i * numChannels + channel] = audio.getSample ((int) channel, start + i);

        ebur128_add_frames_float (state.get(), interleaved.data(), (std::size_t) frames);
    }

    auto loudness = 0.0, range = 0.0, peak = 0.0;

    // When no block passes the loudness gate, libebur128 succeeds but returns minus infinity;
    // finiteOr turns that into the floor.
    if (ebur128_loudness_global (state.get(), &loudness) == EBUR128_SUCCESS)
        figures.integratedLufs = std::max (absentDb, finiteOr (loudness, absentDb));

    if (ebur128_loudness_range (state.get(), &range) == EBUR128_SUCCESS)
        figures.loudnessRangeLu = finiteOr (range, 0.0);

    // The library reports a linear peak per channel. The loudest channel wins, and only the result
    // is converted to decibels.
    for (unsigned int channel = 0; channel < numChannels; ++channel)
        if (auto channelPeak = 0.0; ebur128_true_peak (state.get(), channel, &channelPeak) == EBUR128_SUCCESS)
            peak = std::max (peak, channelPeak);

    figures.truePeakDbtp = toDb (peak);
}

/** The median correlation of the 100 ms windows louder than -60 dBFS, and side against mid. */
void measureStereo (const juce::AudioBuffer<float>& audio, double sampleRate, ListeningFigures& figures)
{
    // Mono has no stereo image to measure, so both stereo figures keep their defaults.
    if (audio.getNumChannels() < 2)
        return;

    const auto* left = audio.getReadPointer (0);
    const auto* right = audio.getReadPointer (1);
    const auto window = std::max (1, (int) std::lround (0.1 * sampleRate));
    constexpr auto audibleMeanSquare = 1.0e-6; // -60 dBFS
    std::vector<double> correlations;
    auto midEnergy = 0.0, sideEnergy = 0.0;

    // Only whole windows are used, 4800 samples each at 48 kHz; a shorter remainder at the end is
    // left out of both figures.
    for (int start = 0; start + window <= audio.getNumSamples(); start += window)
    {
        auto ll = 0.0, rr = 0.0, lr = 0.0;

        for (int i = start; i < start + window; ++i)
        {
            ll += (double) left[i] * left[i];
            rr += (double) right[i] * right[i];
            lr += (double) left[i] * right[i];
        }

        // With mid = (L + R) / 2 and side = (L - R) / 2, the energies follow from the three sums
        // already gathered, without a second pass. Quiet windows count here too, unlike in the
        // correlation.
        midEnergy += 0.25 * (ll + rr + 2.0 * lr);
        // For nearly identical channels, rounding can push the difference slightly below zero,
        // hence the clamp.
        sideEnergy += 0.25 * std::max (0.0, ll + rr - 2.0 * lr);

        // The mean square is taken over both channels, hence twice the window length. A window
        // with one silent channel has no defined correlation, and skipping it avoids a division by
        // zero.
        if ((ll + rr) / (2.0 * window) > audibleMeanSquare && ll > 0.0 && rr > 0.0)
            correlations.push_back (lr / std::sqrt (ll * rr));
    }

    if (!correlations.empty())
    {
        // A full sort isn't needed for one middle element. For an even count this takes the upper
        // of the two middle values, for example index 2 of 4.
        const auto middle = correlations.begin() + (std::ptrdiff_t) correlations.size() / 2;
        std::nth_element (correlations.begin(), middle, correlations.end());
        figures.medianCorrelation = *middle;
    }

    // Side energy at a hundredth of the mid energy gives -20 dB. With no mid at all, as for
    // opposite-phase channels, the figure is +120; with no side energy the default stays.
    if (sideEnergy > 0.0)
        figures.sideToMidDb =
            midEnergy > 0.0 ? std::clamp (10.0 * std::log10 (sideEnergy / midEnergy), absentDb, -absentDb) : -absentDb;
}

/** The centroid of the mid signal's magnitude spectrum, summed over Hann-windowed frames. */
double spectralCentroid (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // Frames are 4096 samples long and overlap by half. A signal shorter than one frame yields no
    // frames and so a centroid of 0.
    constexpr int order = 12, size = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> hann (size, juce::dsp::WindowingFunction<float>::hann, false);
    // The JUCE transform works in place and needs twice the FFT size; the upper half is workspace.
    std::vector<float> frame (2 * size);
    std::vector<double> magnitudes (size / 2 + 1, 0.0);
    const auto numChannels = std::min (2, audio.getNumChannels());

    for (int start = 0; start + size <= audio.getNumSamples(); start += size / 2)
    {
        // The previous transform left its magnitudes here, and the channels are added onto the
        // frame, so it must start from zero.
        std::fill (frame.begin(), frame.end(), 0.0f);

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < size; ++i)
                frame[(std::size_t) i] += audio.getSample (channel, start + i) / (float) numChannels;

        hann.multiplyWithWindowingTable (frame.data(), size);
        fft.performFrequencyOnlyForwardTransform (frame.data(), true);

        for (std::size_t bin = 0; bin < magnitudes.size(); ++bin)
            magnitudes[bin] += frame[bin];
    }

    auto weighted = 0.0, total = 0.0;

    for (std::size_t bin = 0; bin < magnitudes.size(); ++bin)
    {
        // A bin index becomes a frequency as bin * sampleRate / size: at 48 kHz, bin 100 is
        // 1171.875 Hz. The overall scale of the magnitudes cancels in the final division.
        weighted += magnitudes[bin] * (double) bin * sampleRate / size;
        total += magnitudes[bin];
    }

    return total > 0.0 ? weighted / total : 0.0;
}

/** The largest step from one sample to the next of the channel over [from, to), within the signal. */
double largestStep (const float* x, int numSamples, int from, int to)
{
    auto largest = 0.0;

    // Starting at 1 or later keeps x[i - 1] inside the buffer. A range wholly outside the signal
    // gives 0.
    for (auto i = std::max (1, from); i < std::min (numSamples, to); ++i)
        largest = std::max (largest, std::abs ((double) x[i] - x[i - 1]));

    return largest;
}

juce::String number (double value, int decimals) { return juce::String (value, decimals); }
} // namespace

// Counts note starts and ends where the waveform jumps far more than it does just before and
// after. Comparing with the surroundings keeps bright material, whose steps are large throughout,
// from counting as clicks.
int countBoundaryClicks (const juce::AudioBuffer<float>& audio,
                         double sampleRate,
                         const juce::MidiMessageSequence& notes)
{
    // A set merges events that fall on the same sample, so a chord struck together is one moment.
    // Time stamps are taken as seconds.
    std::set<int> moments;

    for (int i = 0; i < notes.getNumEvents(); ++i)
        if (const auto& message = notes.getEventPointer (i)->message; message.isNoteOnOrOff())
            moments.insert ((int) std::llround (message.getTimeStamp() * sampleRate));

    const auto ms = [sampleRate] (double milliseconds)
    { return (int) std::lround (milliseconds * 0.001 * sampleRate); };
    constexpr auto audible = 1.0e-3; // -60 dBFS
    auto clicks = 0;

    for (const auto moment : moments)
    {
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        {
            const auto* x = audio.getReadPointer (channel);
            const auto n = audio.getNumSamples();
            // The window reaches from 1 ms before the moment to 3 ms after it; the reference is
            // the 12 ms on either side of that window.
            const auto across = largestStep (x, n, moment - ms (1.0), moment + ms (3.0));
            const auto around = std::max (largestStep (x, n, moment - ms (13.0), moment - ms (1.0)),
                                          largestStep (x, n, moment + ms (3.0), moment + ms (15.0)));

            // A step of 0.05 counts against surroundings of 0.02 but not against 0.03. Near the
            // start or end of the audio, a missing side contributes 0 and the other side decides.
            if (across > audible && across > 2.0 * around)
            {
                ++clicks;
                // A moment counts once, even when several channels click.
                break;
            }
        }
    }

    return clicks;
}

// Fills every figure that can be had from audio and notes; seamClicks is left for the caller, who
// has the bank.
ListeningFigures
    measureListening (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::MidiMessageSequence& notes)
{
    ListeningFigures figures;
    figures.seconds = audio.getNumSamples() / sampleRate;
    measureLoudness (audio, sampleRate, figures);
    measureStereo (audio, sampleRate, figures);
    figures.centroidHz = spectralCentroid (audio, sampleRate);
    figures.boundaryClicks = countBoundaryClicks (audio, sampleRate, notes);
    return figures;
}

// Expects the bank with this mapping already applied. The search covers the whole bank, so its
// results are narrowed to samples that the mapping's regions refer to.
int countSeamClicks (const SampleBank& voicedBank, const SampleMappingConfiguration& mapping)
{
    std::set<juce::String> played;

    for (const auto& region : mapping.regions)
        played.insert (region.encryptedObjectId);

    const auto clicking = findClickingLoopSeams (voicedBank);
    return (int) std::count_if (
        clicking.begin(), clicking.end(), [&] (const auto& seam) { return played.count (seam.sampleId) > 0; });
}

// Only preset phrases enter the median, so songs don't shift the reference. An even count averages
// the middle pair: -20 and -18 give -19. With no phrases the result is the floor.
double medianPhraseLoudness (const std::vector<ListeningRow>& rows)
{
    std::vector<double> loudness;

    for (const auto& row : rows)
        if (row.isPresetPhrase)
            loudness.push_back (row.figures.integratedLufs);

    if (loudness.empty())
        return absentDb;

    std::sort (loudness.begin(), loudness.end());
    const auto half = loudness.size() / 2;
    return loudness.size() % 2 == 1 ? loudness[half] : 0.5 * (loudness[half - 1] + loudness[half]);
}

juce::String formatListeningTable (const std::vector<ListeningRow>& rows)
{
    const auto median = medianPhraseLoudness (rows);
    juce::String table;
    table << "| rendering | preset | LUFS | vs median | LRA | dBTP | L/R corr | side/mid dB | centroid Hz "
             "| seam clicks | note clicks | s |\n"
          << "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";

    // The cells must follow the order of the header above. The distance from the median stays
    // blank for rows that aren't phrases, because they took no part in it.
    for (const auto& row : rows)
    {
        const auto& f = row.figures;
        table << "| " << row.name << " | " << row.presetName << " | " << number (f.integratedLufs, 1) << " | "
              << (row.isPresetPhrase ? number (f.integratedLufs - median, 1) : juce::String ("")) << " | "
              << number (f.loudnessRangeLu, 1) << " | " << number (f.truePeakDbtp, 1) << " | "
              << number (f.medianCorrelation, 2) << " | " << number (f.sideToMidDb, 1) << " | "
              << juce::String (juce::roundToInt (f.centroidHz)) << " | " << f.seamClicks << " | " << f.boundaryClicks
              << " | " << number (f.seconds, 1) << " |\n";
    }

    return table;
}

juce::String formatListeningCsv (const std::vector<ListeningRow>& rows)
{
    // Doubles inner quotes and wraps the field, so commas and quotes in a name don't split the
    // column: a "b" becomes "a ""b""".
    const auto quoted = [] (const juce::String& text) { return "\"" + text.replace ("\"", "\"\"") + "\""; };
    juce::String csv ("rendering,preset,integrated_lufs,loudness_range_lu,true_peak_dbtp,median_correlation,"
                      "side_to_mid_db,centroid_hz,seam_clicks,note_clicks,seconds\n");

    for (const auto& row : rows)
    {
        const auto& f = row.figures;
        csv << quoted (row.name) << "," << quoted (row.presetName) << "," << number (f.integratedLufs, 2) << ","
            << number (f.loudnessRangeLu, 2) << "," << number (f.truePeakDbtp, 2) << ","
            << number (f.medianCorrelation, 3) << "," << number (f.sideToMidDb, 2) << "," << number (f.centroidHz, 0)
            << "," << f.seamClicks << "," << f.boundaryClicks << "," << number (f.seconds, 3) << "\n";
    }

    return csv;
}

// Stops at the first target that is refused. The names must match those writeListeningReport
// writes, or the check would cover the wrong files.
juce::Result checkListeningReportTargets (const juce::File& folder)
{
    for (const auto* name : { "report.md", "report.csv" })
        if (const auto checked = SafeWavFile::checkTarget (folder.getChildFile (name)); checked.failed())
            return checked;

    return juce::Result::ok();
}

juce::Result writeListeningReport (const juce::File& folder,
                                   const KeyboardProject& project,
                                   const std::vector<ListeningItem>& items)
{
    // Checked before any measuring, so a refused target fails early and nothing is written.
    if (const auto checked = checkListeningReportTargets (folder); checked.failed())
        return checked;

    if (project.combo.bank == nullptr)
        return juce::Result::fail ("the listening report needs the project's bank");

    juce::WavAudioFormat wav;
    std::vector<ListeningRow> rows;

    for (const auto& item : items)
    {
        const auto file = folder.getChildFile (item.name + ".wav");
        // The reader takes over the released stream, and the true flag has the format delete it if
        // opening fails.
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (file.createInputStream().release(), true));

        // AudioBuffer counts samples in int, so a longer file is refused before the narrowing cast
        // below.
        if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int>::max())
            return juce::Result::fail ("the listening report cannot read " + file.getFullPathName());

        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

        ListeningRow row{
            item.name, item.preset != nullptr ? item.preset->displayName : juce::String(), item.isPresetPhrase, {}
        };
        row.figures = measureListening (audio, reader->sampleRate, item.notes);

        if (item.preset != nullptr)
        {
            // The mapping is applied to a fresh copy for each item that has a preset, not to the
            // project's own bank object. Items without a preset keep the default seam count.
            SampleBank voiced (*project.combo.bank);

            if (const auto applied = applySampleMappingToBank (item.preset->sampleMapping, voiced); applied.failed())
                return applied;

            row.figures.seamClicks = countSeamClicks (voiced, item.preset->sampleMapping);
        }

        rows.push_back (std::move (row));
    }

    const auto table = formatListeningTable (rows);
    juce::String markdown;
    markdown << "# Listening report\n\n"
             << "Every factory preset's audition phrase and every demo song on its preset, rendered by zep_render "
                "--all. Loudness (EBU R128, libebur128): integrated LUFS, its distance from the median of the "
                "phrases, loudness range; true peak; the median L/R correlation of the audible 100 ms windows; "
                "side against mid energy; the spectral centroid of the mid signal; clicking loop seams among the "
                "samples the preset plays; note starts and ends where the output clicks.\n\n"
             << "Median phrase loudness: " << number (medianPhraseLoudness (rows), 1) << " LUFS\n\n"
             << table;

    // Both texts are complete before the first write. The Markdown goes first, and a failure there
    // means the CSV isn't attempted.
    const std::pair<juce::File, juce::String> reports[] = { { folder.getChildFile ("report.md"), markdown },
                                                            { folder.getChildFile ("report.csv"),
                                                              formatListeningCsv (rows) } };

    for (const auto& [file, text] : reports)
        if (const auto written = replaceFileContent (file, text); written.failed())
            return juce::Result::fail ("cannot write the listening report " + file.getFullPathName() + ": "
                                       + written.getErrorMessage());

    // Printed only once both files are written. Passing the table as an argument keeps percent
    // signs in names from being read as format codes.
    std::printf ("%s", table.toRawUTF8());
    return juce::Result::ok();
}
} // namespace zep::render
