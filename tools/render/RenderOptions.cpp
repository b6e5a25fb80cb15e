/*
 * Turns the arguments of zep_render into one RenderOptions value or a message saying what is
 * wrong. Parsing runs in two stages: a loop reads options from left to right and stops at the
 * first error, then checks over the whole set decide which mode was asked for and which options
 * fit it. The number parsers accept a text only when they consume all of it. Whether the output
 * would overwrite an input is a separate check that looks at the file system, and it needs options
 * that are already parsed.
 */
#include "RenderOptions.h"

#include "engine/ParameterLayout.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace zep::render
{
const char* const renderUsage =
    "usage: zep_render --midi FILE --out FILE.wav [--rate 48000] [--block 512] [--polyphony N]"
    " [--set PARAMETER_ID=VALUE]... [--ir RESPONSE.wav]...\n"
    "       zep_render --preset ID [--midi FILE | --song NAME] --out FILE.wav [options but --ir]\n"
    "       zep_render --song NAME --out FILE.wav [options but --ir]\n"
    "       zep_render --all FOLDER [--rate 48000] [--block 512]\n"
    "       zep_render --list\n"
    "       zep_render --help";

namespace
{
// std::from_chars accepts a leading minus but no plus, so one plus is dropped here. "+5" becomes
// "5", while "+-5" and "++5" stay whole and are refused by from_chars, as is a lone "+". The view
// points into the given string, which must outlive it.
std::string_view withoutPlus (const std::string& text)
{
    std::string_view view (text);

    if (view.size() > 1 && view.front() == '+' && view[1] != '-' && view[1] != '+')
        view.remove_prefix (1);

    return view;
}
} // namespace

std::optional<long long> parseWholeInteger (const juce::String& text, long long minimum, long long maximum)
{
    const auto utf8 = text.toStdString();
    const auto view = withoutPlus (utf8);
    long long value = 0;
    const auto [end, error] = std::from_chars (view.data(), view.data() + view.size(), value);

    // "12x" converts to 12 but leaves end at the x, so comparing end refuses it. A number too
    // large for long long sets error.
    if (view.empty() || error != std::errc() || end != view.data() + view.size() || value < minimum || value > maximum)
        return std::nullopt;

    return value;
}

std::optional<double> parseWholeNumber (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    const auto view = withoutPlus (utf8);

    // Only decimal notation: no "inf", "nan" or hexadecimal.
    if (view.empty() || view.find_first_not_of ("0123456789+-.eE") != std::string_view::npos)
        return std::nullopt;

    double value = 0.0;
    const auto [end, error] =
        std::from_chars (view.data(), view.data() + view.size(), value, std::chars_format::general);

    if (error != std::errc() || end != view.data() + view.size() || !std::isfinite (value))
        return std::nullopt;

    return value;
}

ParameterSetting fitToParameterRange (double value, float start, float end)
{
    // Clamping is done in double, before narrowing. With an end of 0.7f, which is about
    // 0.69999999, the value 0.7 is fitted to the end, yet both round to the same float, so it does
    // not count as clamped; 0.8 does.
    const auto fitted = juce::jlimit (static_cast<double> (start), static_cast<double> (end), value);
    // The magnitude is tested first because casting a double beyond the float range is undefined.
    const auto roundsToFitted = std::abs (value) <= std::numeric_limits<float>::max()
                                && static_cast<float> (value) == static_cast<float> (fitted);
    return { static_cast<float> (fitted), fitted != value && !roundsToFitted };
}

juce::Result checkOutputIsNoInput (const RenderOptions& options)
{
    struct stat output
    {
    };

    if (options.outputFile == juce::File() || ::stat (options.outputFile.getFullPathName().toRawUTF8(), &output) != 0)
        return juce::Result::ok(); // a file that does not exist yet is no input

    // A copy, so that the MIDI file can join the list while the options stay unchanged.
    auto inputs = options.responseFiles;

    if (options.haveMidi)
        inputs.insert (0, options.midiFile);

    for (const auto& input : inputs)
    {
        struct stat status
        {
        };

        // Two names are the same file when device and inode both match; inode numbers are unique
        // only within one device. An input that cannot be examined is skipped.
        if (::stat (input.getFullPathName().toRawUTF8(), &status) == 0 && status.st_dev == output.st_dev
            && status.st_ino == output.st_ino)
            return juce::Result::fail ("--out " + options.outputFile.getFullPathName() + " is the input file "
                                       + input.getFullPathName() + "; it would be overwritten");
    }

    return juce::Result::ok();
}

ParsedRenderOptions parseRenderOptions (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    RenderOptions options;
    auto haveOutput = false;
    juce::StringArray given;

    // Gives back an error text, or nothing after storing the number; on error the destination
    // keeps its default. As --polyphony starts at 1, a 0 in the options still means that it was
    // not given.
    const auto wholeOption = [] (const juce::String& name,
                                 const juce::String& value,
                                 long long minimum,
                                 long long maximum,
                                 const char* unit,
                                 int& destination) -> std::optional<juce::String>
    {
        if (const auto parsed = parseWholeInteger (value, minimum, maximum))
        {
            destination = static_cast<int> (*parsed);
            return std::nullopt;
        }

        return name + ": '" + value + "' is not a whole number " + unit + "from " + juce::String (minimum) + " to "
               + juce::String (maximum);
    };

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& name = arguments[i];

        // Returns fresh options, dropping what was read before and skipping the mode checks. An
        // error in an earlier argument is still reported first.
        if (name == "--help" || name == "-h")
        {
            RenderOptions help;
            help.help = true;
            return help;
        }

        if (name == "--list")
        {
            options.list = true;
            continue;
        }

        static const juce::StringArray valued{ "--midi", "--out",   "--preset",    "--song", "--all",
                                               "--rate", "--block", "--polyphony", "--set",  "--ir" };

        if (!valued.contains (name))
            return "unknown option '" + name + "'";

        if (i + 1 >= arguments.size())
            return name + " needs a value";

        // Takes the next argument whatever it looks like, so "--out --help" names a file called
        // --help.
        const auto& value = arguments[++i];

        // An empty preset or song would later look as if it had not been given.
        if (value.isEmpty())
            return name + " needs a value";

        // --set and --ir are absent because they may repeat; their values are kept in the order
        // given.
        static const juce::StringArray singleValued{ "--midi", "--out",  "--preset", "--song",
                                                     "--all",  "--rate", "--block",  "--polyphony" };

        if (singleValued.contains (name) && given.contains (name))
            return name + " is given more than once";

        given.add (name);

        // A path that ends in a slash names a folder (the last one may, for --all).
        if ((name == "--midi" || name == "--out" || name == "--ir") && value.endsWithChar ('/'))
            return name + ": '" + value + "' ends in a slash, so it names a folder, not a file";

        const auto file = workingDirectory.getChildFile (value);
        std::optional<juce::String> error;

        if (name == "--midi")
        {
            options.midiFile = file;
            options.haveMidi = true;
        }
        else if (name == "--out")
        {
            options.outputFile = file;
            haveOutput = true;
        }
        else if (name == "--preset")
            options.presetId = value;
        else if (name == "--song")
            options.songName = value;
        else if (name == "--all")
            options.allFolder = file;
        else if (name == "--rate")
            error = wholeOption (name, value, 8000, 384000, "of Hz ", options.sampleRate);
        else if (name == "--block")
            error = wholeOption (name, value, 1, 65536, "of samples ", options.blockSize);
        else if (name == "--polyphony")
            error = wholeOption (name, value, 1, zep::maximumPolyphony, "of voices ", options.polyphony);
        else if (name == "--set")
        {
            // Splits at the first equals sign, so "a=b=c" gives the number text "b=c", which is
            // then refused.
            const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto number = value.fromFirstOccurrenceOf ("=", false, false).trim();

            if (!value.containsChar ('=') || id.isEmpty())
                return "--set: expected PARAMETER_ID=VALUE, got '" + value + "'";

            const auto parsed = parseWholeNumber (number);

            if (!parsed)
                return "--set " + id + ": '" + number + "' is not a number";

            options.parameterValues.emplace_back (id, *parsed);
        }
        else if (name == "--ir")
            options.responseFiles.add (file);

        if (error)
            return *error;
    }

    const auto factoryMode = options.presetId.isNotEmpty() || options.songName.isNotEmpty();
    // Counts three exclusive modes. --out together with --preset or --song is one mode, hence a
    // single term for both.
    const auto modes =
        (int) options.list + (int) (options.allFolder != juce::File()) + (int) (haveOutput || factoryMode);

    if (modes == 0)
        return juce::String ("nothing to do: give --out, --all or --list");

    if (modes > 1)
        return juce::String ("--list, --all and --out/--preset/--song cannot be combined");

    if (haveOutput || factoryMode)
    {
        if (!haveOutput)
            return juce::String ("--preset and --song need --out FILE.wav");

        // A preset or a song is enough without --midi; otherwise there would be no notes to
        // render.
        if (!factoryMode && !options.haveMidi)
            return juce::String ("--out needs --midi, --preset or --song");

        if (options.haveMidi && options.songName.isNotEmpty())
            return juce::String ("--midi and --song cannot be combined");

        if (factoryMode && !options.responseFiles.isEmpty())
            return juce::String ("--ir cannot be used with --preset or --song (the preset brings its responses)");
    }
    else if (options.haveMidi || !options.responseFiles.isEmpty())
    {
        // Only --list or --all gets here, and neither takes a MIDI file or responses.
        return juce::String ("--midi and --ir need --out");
    }

    return options;
}
} // namespace zep::render
