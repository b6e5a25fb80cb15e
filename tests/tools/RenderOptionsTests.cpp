/*
 * Checks how the renderer's command line becomes either a set of options or an error message, and
 * how values and paths are judged afterwards. The parser returns a variant, so each case first
 * asks which of the two it holds. Parsing accepts an output that is also an input; a separate
 * check on the parsed options refuses it, tested here with real files and links. The last case
 * runs the bounds of every plugin parameter through the number parser and the range fitting.
 */
#include "fixtures/ParameterTreeHost.h"
#include "render/RenderOptions.h"

#include <charconv>
#include <cmath>
#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
// Splits at spaces with no quoting, so no argument here can contain a space, and an empty string
// gives an empty argument list. Relative paths are resolved against /tmp.
zep::render::ParsedRenderOptions parse (const juce::String& commandLine)
{
    return zep::render::parseRenderOptions (juce::StringArray::fromTokens (commandLine, " ", ""), juce::File ("/tmp"));
}

TEST (RenderOptions, EachUsageErrorNamesTheOptionAndWhatWasWrong)
{
    // Each message is a fragment that the error must contain, so only some cases spell out the
    // full range. Numeric limits are tried just outside their ends, such as 7999 Hz or 257 voices,
    // and with trailing characters that a lenient parser would ignore.
    const struct
    {
        const char* commandLine;
        const char* message;
    } cases[] = {
        { "--midi a.mid --out a.wav --rate 48000abc",
          "--rate: '48000abc' is not a whole number of Hz from 8000 to 384000" },
        { "--midi a.mid --out a.wav --rate 44100.9", "--rate: '44100.9'" },
        { "--midi a.mid --out a.wav --rate 7999", "from 8000 to 384000" },
        { "--midi a.mid --out a.wav --block 512x", "--block: '512x' is not a whole number of samples from 1 to 65536" },
        { "--midi a.mid --out a.wav --block 0", "--block: '0'" },
        { "--midi a.mid --out a.wav --polyphony 4x",
          "--polyphony: '4x' is not a whole number of voices from 1 to 256" },
        { "--midi a.mid --out a.wav --polyphony 257", "--polyphony: '257'" },
        { "--midi a.mid --out a.wav --set masterGainDb=--5", "--set masterGainDb: '--5' is not a number" },
        { "--midi a.mid --out a.wav --set masterGainDb=1.2.3", "--set masterGainDb: '1.2.3' is not a number" },
        { "--midi a.mid --out a.wav --set masterGainDb=inf", "'inf' is not a number" },
        { "--midi a.mid --out a.wav --set masterGainDb=", "'' is not a number" },
        { "--midi a.mid --out a.wav --set masterGainDb", "--set: expected PARAMETER_ID=VALUE" },
        { "--midi a.mid --out a.wav --sett x=1", "unknown option '--sett'" },
        { "--midi a.mid --out", "--out needs a value" },
        { "--midi a.mid", "nothing to do: give --out, --all or --list" },
        { "--list --midi a.mid", "--midi and --ir need --out" },
        { "--out a.wav", "--out needs --midi, --preset or --song" },
        { "--preset p1", "--preset and --song need --out" },
        { "--list --all folder", "cannot be combined" },
        { "--song modelx --midi a.mid --out a.wav", "--midi and --song cannot be combined" },
        { "--preset p1 --out a.wav --ir r.wav", "--ir cannot be used with --preset" },
        { "", "nothing to do" },
        { "--midi a.mid --midi b.mid --out a.wav", "--midi is given more than once" },
        { "--midi a.mid --out a.wav --out b.wav", "--out is given more than once" },
        { "--all x --all y", "--all is given more than once" },
        { "--midi a.mid --out a.wav --rate 44100 --rate 48000", "--rate is given more than once" },
        { "--midi a.mid --out a.wav/", "--out: 'a.wav/' ends in a slash, so it names a folder" },
        { "--midi a.mid/ --out a.wav", "--midi: 'a.mid/' ends in a slash" },
        { "--midi a.mid --out a.wav --ir r.wav/", "--ir: 'r.wav/' ends in a slash" },
    };

    for (const auto& testCase : cases)
    {
        const auto parsed = parse (testCase.commandLine);
        const auto* error = std::get_if<juce::String> (&parsed);
        // Stops the test if the line was accepted, since there is then no error text to read
        // below.
        ASSERT_NE (error, nullptr) << testCase.commandLine;
        EXPECT_TRUE (error->contains (testCase.message)) << testCase.commandLine << " -> " << *error;
    }
}

TEST (RenderOptions, ReadsWholeNumbersAndFilesRelativeToTheWorkingFolder)
{
    // Mixes forms that must be accepted: a leading plus sign, an exponent, and an absolute path
    // beside relative ones. Only the relative ones get the working folder in front.
    const auto parsed = parse (
        "--midi a.mid --out /x/a.wav --rate 44100 --block +256 --polyphony 8 --set masterGainDb=-5.5e0 --ir r.wav");
    const auto* options = std::get_if<zep::render::RenderOptions> (&parsed);
    // The message is evaluated only when the check fails, which is when the variant does hold a
    // string; at any other time this get would throw.
    ASSERT_NE (options, nullptr) << std::get<juce::String> (parsed);
    EXPECT_EQ (options->sampleRate, 44100);
    EXPECT_EQ (options->blockSize, 256);
    EXPECT_EQ (options->polyphony, 8);
    EXPECT_EQ (options->midiFile, juce::File ("/tmp/a.mid"));
    EXPECT_EQ (options->outputFile, juce::File ("/x/a.wav"));
    ASSERT_EQ (options->parameterValues.size(), 1u);
    EXPECT_EQ (options->parameterValues[0].first, "masterGainDb");
    EXPECT_DOUBLE_EQ (options->parameterValues[0].second, -5.5);
    EXPECT_EQ (options->responseFiles.size(), 1);
    EXPECT_FALSE (options->isFactoryMode());
}

// Text that is not wholly a number within the limits gives an empty result, so a caller cannot
// mistake it for a value such as 0.
TEST (RenderOptions, WholeNumberParsersTakeNothingButTheNumber)
{
    using zep::render::parseWholeInteger;
    using zep::render::parseWholeNumber;
    EXPECT_EQ (parseWholeInteger ("42", 0, 100), 42);
    EXPECT_EQ (parseWholeInteger ("-3", -5, 5), -3);
    EXPECT_FALSE (parseWholeInteger (" 42", 0, 100));
    EXPECT_FALSE (parseWholeInteger ("42 ", 0, 100));
    EXPECT_FALSE (parseWholeInteger ("0x10", 0, 100));
    // Twenty digits do not fit in 64 bits; the text must be refused, not wrapped round into the
    // range.
    EXPECT_FALSE (parseWholeInteger ("99999999999999999999", 0, 100));
    // One plus sign is allowed, as "+256" shows above, but not a second sign after it.
    EXPECT_FALSE (parseWholeInteger ("+-1", -5, 5));
    EXPECT_EQ (parseWholeNumber ("1e3"), 1000.0);
    EXPECT_EQ (parseWholeNumber (".5"), 0.5);
    // Too large for a double: refused, so that no infinity gets through as a number.
    EXPECT_FALSE (parseWholeNumber ("1e999"));
    EXPECT_FALSE (parseWholeNumber ("nan"));
    EXPECT_FALSE (parseWholeNumber ("1,5"));
}
} // namespace

TEST (RenderOptions, HelpAsksForNothingElse)
{
    // The last line would be a usage error without --help, since --midi alone gives nothing to do;
    // asking for help must win over that.
    for (const auto* commandLine : { "--help", "-h", "--midi a.mid --help" })
    {
        const auto parsed = parse (commandLine);
        const auto* options = std::get_if<zep::render::RenderOptions> (&parsed);
        ASSERT_NE (options, nullptr) << commandLine;
        EXPECT_TRUE (options->help) << commandLine;
    }

    // The counterpart: an ordinary command line must not set the flag.
    const auto parsed = parse ("--midi a.mid --out a.wav");
    ASSERT_NE (std::get_if<zep::render::RenderOptions> (&parsed), nullptr);
    EXPECT_FALSE (std::get<zep::render::RenderOptions> (parsed).help);
}

TEST (RenderOptions, AnOutputThatIsAnInputIsRefusedAlsoThroughLinks)
{
    // This only picks an unused path; the folder itself is made on the next line.
    const auto folder = juce::File::createTempFile ("renderoptions");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = [&] (const char* name) { return folder.getChildFile (name); };
    ASSERT_TRUE (file ("a.mid").replaceWithText ("a"));
    ASSERT_TRUE (file ("r.wav").replaceWithText ("r"));
    ASSERT_TRUE (file ("other.wav").replaceWithText ("o"));
    // A hard link is a second name for the same file and has no target to resolve, so comparing
    // paths, even resolved ones, cannot reveal it; the files' identity must be compared.
    ASSERT_EQ (::link (file ("a.mid").getFullPathName().toRawUTF8(), file ("hard.mid").getFullPathName().toRawUTF8()),
               0);
    ASSERT_TRUE (file ("a.mid").createSymbolicLink (file ("symbolic.mid"), false));
    // The link "here" points back at the folder that holds it, so here/a.mid reaches a.mid through
    // a linked parent while the last part of the path is no link.
    ASSERT_TRUE (folder.createSymbolicLink (file ("here"), false));

    // The refused cases reach an input by the same name, a hard link, a symbolic link on either
    // side, or the second of two --ir files. The accepted ones show that an existing file may be
    // overwritten if it is no input, and that a missing output or input is no error at this stage.
    const struct
    {
        const char* commandLine;
        bool refused;
    } cases[] = {
        { "--midi a.mid --out a.mid", true },
        { "--midi a.mid --out hard.mid", true },
        { "--midi symbolic.mid --out a.mid", true },
        { "--midi a.mid --out here/a.mid", true },
        { "--midi a.mid --out r.wav --ir other.wav --ir r.wav", true },
        { "--preset p --midi a.mid --out hard.mid", true },
        { "--midi a.mid --out other.wav --ir r.wav", false },
        { "--midi a.mid --out new.wav", false },
        { "--midi missing.mid --out other.wav", false },
    };

    for (const auto& testCase : cases)
    {
        // Calls the parser directly because the helper above resolves against /tmp, while these
        // names must lead to the files just made.
        const auto parsed =
            zep::render::parseRenderOptions (juce::StringArray::fromTokens (testCase.commandLine, " ", ""), folder);
        const auto* options = std::get_if<zep::render::RenderOptions> (&parsed);
        ASSERT_NE (options, nullptr) << testCase.commandLine;
        // The check looks at the files on disk, so it has to run while the folder and its links
        // still exist.
        const auto checked = zep::render::checkOutputIsNoInput (*options);
        EXPECT_EQ (checked.failed(), testCase.refused) << testCase.commandLine << ": " << checked.getErrorMessage();

        if (testCase.refused)
        {
            EXPECT_TRUE (checked.getErrorMessage().contains (" is the input file ")) << checked.getErrorMessage();
        }
    }

    // By default this does not follow symbolic links, so "here" is removed as a link and not
    // entered.
    folder.deleteRecursively();
}

TEST (RenderOptions, EveryParameterTakesItsBoundsAsWrittenInDecimal)
{
    // A bound as a user writes it: the shortest decimal of the parameter's float, such as "0.1".
    const auto written = [] (float bound)
    {
        char text[64];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // float. It adds no terminating zero, so the string is built from the length.
        const auto end = std::to_chars (text, text + sizeof (text), bound).ptr;
        return *zep::render::parseWholeNumber (juce::String (text, (size_t) (end - text)));
    };

    zep::test::ParameterTreeHost host;
    // Counts the parameters tested, for the check after the loop.
    int checked = 0;

    for (auto* parameter : host.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        const auto& range = ranged->getNormalisableRange();
        SCOPED_TRACE (ranged->getParameterID());

        for (const auto bound : { range.start, range.end })
        {
            // The text "0.1" read as a double is 0.1, but the float 0.1f is about 0.1000000015.
            // Compared as doubles, a lower bound of 0.1f would make the user's "0.1" too small and
            // clamp it. The fit has to treat the two as equal and return the float bound itself.
            const auto setting = zep::render::fitToParameterRange (written (bound), range.start, range.end);
            EXPECT_FALSE (setting.clamped) << written (bound);
            EXPECT_EQ (setting.value, bound);
        }

        // Just beyond a bound, even at the float's own precision, is clamped.
        const auto below = std::nextafter (range.start, -INFINITY), above = std::nextafter (range.end, INFINITY);
        EXPECT_TRUE (zep::render::fitToParameterRange (below, range.start, range.end).clamped);
        EXPECT_TRUE (zep::render::fitToParameterRange (above, range.start, range.end).clamped);
        // 1e300 is outside the range of a float, so it must be limited to the bound before any
        // conversion.
        EXPECT_EQ (zep::render::fitToParameterRange (1e300, range.start, range.end).value, range.end);
        EXPECT_EQ (zep::render::fitToParameterRange (-1e300, range.start, range.end).value, range.start);
        ++checked;
    }

    // Keeps the test from passing with nothing checked if the host has no parameters or only a
    // few.
    EXPECT_GT (checked, 50);
}
