#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace zep::render
{
/** What the command line of zep_render asks for. */
struct RenderOptions
{
    juce::File midiFile, outputFile, allFolder;
    juce::String presetId, songName;
    int sampleRate = 48000;
    int blockSize = 512;
    int polyphony = 0; // 0: the polyphony parameter
    std::vector<std::pair<juce::String, double>> parameterValues;
    juce::Array<juce::File> responseFiles;
    bool list = false;
    bool haveMidi = false;
    bool help = false; // --help: print the usage and do nothing else

    bool isFactoryMode() const
    {
        return list || allFolder != juce::File() || presetId.isNotEmpty() || songName.isNotEmpty();
    }
};

/** The options, or what was wrong with the command line (naming the option). */
using ParsedRenderOptions = std::variant<RenderOptions, juce::String>;

/** Reads the arguments (without the program name); files are relative to workingDirectory. */
ParsedRenderOptions parseRenderOptions (const juce::StringArray& arguments, const juce::File& workingDirectory);

/** Fails when the output file is one of the input files (the MIDI file or a speaker response),
    also when reached through another name: a hard or symbolic link, a linked folder.
*/
juce::Result checkOutputIsNoInput (const RenderOptions& options);

/** A whole decimal integer (an optional sign and digits, nothing else) within [minimum, maximum]. */
std::optional<long long> parseWholeInteger (const juce::String& text, long long minimum, long long maximum);

/** A whole finite decimal number (sign, digits, point, exponent; nothing else). */
std::optional<double> parseWholeNumber (const juce::String& text);

/** A value given with --set, as a parameter takes it. */
struct ParameterSetting
{
    float value; ///< within the parameter's range
    bool clamped; ///< whether the value given lies beyond it
};

/** A value for a parameter whose range is start..end. The parameter holds a float: a value that
    rounds to the float of a bound is that bound ("0.1" is the bound 0.1f, which as a double is a
    little above 0.1), and any other beyond a bound is clamped to it. */
ParameterSetting fitToParameterRange (double value, float start, float end);

extern const char* const renderUsage;
} // namespace zep::render
