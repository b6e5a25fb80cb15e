#include "fixtures/CompiledInFactoryProject.h"
#include "processor/PresetAudition.h"
#include "render/ListeningReport.h"
#include "render/RenderLength.h"
#include "render/SequenceRendering.h"
#include "support/SanitizedBuild.h"
#include "ui/foundation/EmbeddedResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <thread>

namespace
{
using zep::render::ListeningRow;

constexpr int sampleRate = 48000, blockSize = 512;

/** One preset's audition phrase, rendered offline as zep_render renders it, and measured. */
struct PhraseRendering
{
    const zep::PresetProfile* preset = nullptr;
    ListeningRow row;
    bool stereoSamples = false;
    /** Where the last note-off falls, where the last voice stopped, and where the render ended. */
    std::int64_t lastEvent = 0, voicesEnded = 0, length = 0;
    /** The voices still sounding when the render ended. */
    int voicesAtEnd = 0;
    /** The silent run at the end of the rendering (samples below -90 dBFS). */
    std::int64_t trailingSilence = 0;
    /** Why the phrase could not be rendered, if it could not. */
    juce::String error;
};

bool playsStereoSamples (const zep::SampleBank& bank, const zep::PresetProfile& preset)
{
    for (const auto& region : preset.sampleMapping.regions)
        for (const auto& sample : bank.samples)
            if (sample.id == region.encryptedObjectId && sample.numChannels > 1)
                return true;

    return false;
}

PhraseRendering renderPhrase (const zep::KeyboardProject& project, const zep::PresetProfile& preset)
{
    PhraseRendering result;
    result.preset = &preset;
    result.stereoSamples = playsStereoSamples (*project.combo.bank, preset);

    const std::vector<zep::ImpulseResponseData> responses (project.impulseResponses.begin(),
                                                           project.impulseResponses.end());
    zep::OfflinePresetPlayer player;
    if (const auto prepared = player.prepare (*project.combo.bank, preset, responses, sampleRate, blockSize);
        prepared.failed())
    {
        result.error = preset.id + ": " + prepared.getErrorMessage();
        return result;
    }

    zep::render::BlockRenderer renderer{ [&] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
                                         { player.renderBlock (buffer, midi); },
                                         [&] { return player.getActiveVoiceCount(); },
                                         player.getStageTailSeconds() };
    const auto phrase = zep::render::auditionPhrase();
    std::vector<float> left, right;
    zep::render::RenderedSequence rendered;
    const auto done = zep::render::renderSequence (
        phrase,
        sampleRate,
        blockSize,
        renderer,
        [&] (const juce::AudioBuffer<float>& block)
        {
            if (player.getActiveVoiceCount() > 0)
                result.voicesEnded = (std::int64_t) left.size() + block.getNumSamples();

            left.insert (left.end(), block.getReadPointer (0), block.getReadPointer (0) + block.getNumSamples());
            right.insert (right.end(), block.getReadPointer (1), block.getReadPointer (1) + block.getNumSamples());
            return juce::Result::ok();
        },
        rendered);

    if (done.failed())
        result.error = preset.id + ": " + done.getErrorMessage();

    result.voicesAtEnd = player.getActiveVoiceCount();
    result.lastEvent = (std::int64_t) std::ceil (phrase.getEndTime() * sampleRate);
    result.length = rendered.samples;

    for (auto i = (std::int64_t) left.size(); i > 0; --i, ++result.trailingSilence)
        if (std::abs (left[(std::size_t) i - 1]) >= zep::render::RenderLength::silenceLevel
            || std::abs (right[(std::size_t) i - 1]) >= zep::render::RenderLength::silenceLevel)
            break;

    float* channels[] = { left.data(), right.data() };
    const juce::AudioBuffer<float> audio (channels, 2, (int) left.size());
    result.row = { preset.id, preset.displayName, true, zep::render::measureListening (audio, sampleRate, phrase) };
    result.row.figures.seamClicks = zep::render::countSeamClicks (player.getVoicedBank(), preset.sampleMapping);
    return result;
}

/** The presets whose phrases the cases measure: all of them, except under the sanitizers, where
    the point is memory and thread safety and the first preset of each category and every preset
    with stereo samples stand for the set (each case then holds for them).
*/
std::vector<const zep::PresetProfile*> presetsToMeasure (const zep::KeyboardProject& project)
{
    std::set<juce::String> firstOfCategory;

    const auto translations = zep::loadEmbeddedJson ("PresetTranslations.json");

    if (const auto* categories = translations["categories"].getArray())
        for (const auto& category : *categories)
            firstOfCategory.insert (category["presets"][0]["id"].toString());

    std::vector<const zep::PresetProfile*> chosen;

    for (const auto& preset : project.presets)
        if (!zep::test::isSanitizedBuild || firstOfCategory.count (preset.id) > 0
            || playsStereoSamples (*project.combo.bank, preset))
            chosen.push_back (&preset);

    return chosen;
}

/** The phrases, rendered several at a time. */
std::vector<PhraseRendering> renderFactoryPhrases()
{
    const auto& decoded = zep::test::compiledInFactoryProject();
    EXPECT_TRUE (decoded.read.wasOk()) << decoded.read.getErrorMessage();
    const auto presets = presetsToMeasure (decoded.project);
    std::vector<PhraseRendering> rendered (presets.size());
    std::atomic<std::size_t> next{ 0 };
    std::vector<std::thread> workers;

    for (unsigned int i = 0; i < std::clamp (std::thread::hardware_concurrency(), 1u, 6u); ++i)
        workers.emplace_back (
            [&]
            {
                for (auto index = next++; index < presets.size(); index = next++)
                    rendered[index] = renderPhrase (decoded.project, *presets[index]);
            });

    for (auto& worker : workers)
        worker.join();

    for (const auto& phrase : rendered)
        EXPECT_TRUE (phrase.error.isEmpty()) << phrase.error;

    return rendered;
}

std::vector<ListeningRow> rowsOf (const std::vector<PhraseRendering>& phrases)
{
    std::vector<ListeningRow> rows;

    for (const auto& phrase : phrases)
        rows.push_back (phrase.row);

    return rows;
}

/** The failures, one a line, then the whole table, so that a failing check shows the set. */
juce::String withTable (const juce::StringArray& failures, const std::vector<PhraseRendering>& phrases)
{
    return failures.joinIntoString ("\n") + "\n\n" + zep::render::formatListeningTable (rowsOf (phrases));
}

/** Every phrase lands within 2 LU of the median, and no soft variant is louder than its sibling. */
juce::StringArray loudnessFailures (const std::vector<PhraseRendering>& phrases)
{
    const auto median = zep::render::medianPhraseLoudness (rowsOf (phrases));
    juce::StringArray failures;
    std::map<juce::String, double> loudnessByName;

    for (const auto& phrase : phrases)
    {
        const auto lufs = phrase.row.figures.integratedLufs;
        loudnessByName[phrase.preset->displayName] = lufs;

        if (std::abs (lufs - median) > 2.0)
            failures.add (phrase.preset->displayName + ": " + juce::String (lufs, 1) + " LUFS, "
                          + juce::String (lufs - median, 1) + " LU from the median");
    }

    for (const auto& [name, lufs] : loudnessByName)
        if (name.endsWith (" Soft") && loudnessByName.count (name.dropLastCharacters (5)) > 0
            && lufs > loudnessByName[name.dropLastCharacters (5)])
            failures.add (name + " is louder than " + name.dropLastCharacters (5));

    return failures;
}

/** Presets with stereo samples are correlated (at least 0.3) with the side 6 dB or more below the mid. */
juce::StringArray stereoFailures (const std::vector<PhraseRendering>& phrases)
{
    juce::StringArray failures;

    for (const auto& phrase : phrases)
    {
        if (!phrase.stereoSamples)
            continue;

        const auto& figures = phrase.row.figures;

        if (figures.medianCorrelation < 0.3 || figures.sideToMidDb > -6.0)
            failures.add (phrase.preset->displayName + ": correlation " + juce::String (figures.medianCorrelation, 2)
                          + ", side " + juce::String (figures.sideToMidDb, 1) + " dB re mid");
    }

    return failures;
}

/** No phrase clicks at a loop seam or a note boundary, and none has a true peak above -1 dBTP. */
juce::StringArray cleanlinessFailures (const std::vector<PhraseRendering>& phrases)
{
    juce::StringArray failures;

    for (const auto& phrase : phrases)
    {
        const auto& figures = phrase.row.figures;

        if (figures.seamClicks > 0 || figures.boundaryClicks > 0)
            failures.add (phrase.preset->displayName + ": " + juce::String (figures.seamClicks) + " seam and "
                          + juce::String (figures.boundaryClicks) + " note clicks");

        if (figures.truePeakDbtp > -1.0)
            failures.add (phrase.preset->displayName + ": true peak " + juce::String (figures.truePeakDbtp, 2)
                          + " dBTP");
    }

    return failures;
}

/** No render ends while voices sound, nor later than a second after its output fell silent once
    the notes were off.
*/
juce::StringArray endingFailures (const std::vector<PhraseRendering>& phrases)
{
    juce::StringArray failures;
    const auto quiet = (std::int64_t) (zep::render::quietSecondsToEnd * sampleRate);

    for (const auto& phrase : phrases)
    {
        const auto& name = phrase.preset->displayName;
        // The silence may have begun while a note was still held (a note that decays to nothing
        // while its key is down); the render still plays through the last note-off and the release.
        const auto quietFrom = phrase.length - phrase.trailingSilence;
        const auto latestEnd = std::max ({ phrase.lastEvent, phrase.voicesEnded, quietFrom + quiet }) + blockSize;

        if (phrase.voicesAtEnd > 0)
            failures.add (name + ": voices still sounded when the render ended");

        if (phrase.trailingSilence == 0 || phrase.length > latestEnd)
            failures.add (name + ": ends with " + juce::String ((double) phrase.trailingSilence / sampleRate, 3)
                          + " s below -90 dBFS after " + juce::String ((double) phrase.length / sampleRate, 2) + " s");
    }

    return failures;
}
} // namespace

// One case renders the set once (a few seconds of rendering) and holds it to every check.
TEST (FactoryListeningSet, EveryPhraseIsMatchedInLoudnessNaturalInStereoCleanAndEndsSoonAfterItsTail)
{
    const auto phrases = renderFactoryPhrases();
    ASSERT_GE (phrases.size(), zep::test::isSanitizedBuild ? 6u : 25u);
    EXPECT_GE (std::count_if (phrases.begin(), phrases.end(), [] (const auto& phrase) { return phrase.stereoSamples; }),
               3);

    const struct
    {
        const char* what;
        juce::StringArray (*failures) (const std::vector<PhraseRendering>&);
    } checks[] = {
        { "loudness", loudnessFailures },
        { "stereo image", stereoFailures },
        { "clicks and peaks", cleanlinessFailures },
        { "where the render ends", endingFailures },
    };

    for (const auto& check : checks)
    {
        const auto failures = check.failures (phrases);
        EXPECT_TRUE (failures.isEmpty()) << check.what << ":\n" << withTable (failures, phrases);
    }
}
