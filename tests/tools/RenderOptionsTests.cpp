#include "render/RenderOptions.h"

#include <gtest/gtest.h>

namespace
{
zep::render::ParsedRenderOptions parse (const juce::String& commandLine)
{
    return zep::render::parseRenderOptions (juce::StringArray::fromTokens (commandLine, " ", ""), juce::File ("/tmp"));
}

TEST (RenderOptions, EachUsageErrorNamesTheOptionAndWhatWasWrong)
{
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
    };

    for (const auto& testCase : cases)
    {
        const auto parsed = parse (testCase.commandLine);
        const auto* error = std::get_if<juce::String> (&parsed);
        ASSERT_NE (error, nullptr) << testCase.commandLine;
        EXPECT_TRUE (error->contains (testCase.message)) << testCase.commandLine << " -> " << *error;
    }
}

TEST (RenderOptions, ReadsWholeNumbersAndFilesRelativeToTheWorkingFolder)
{
    const auto parsed = parse (
        "--midi a.mid --out /x/a.wav --rate 44100 --block +256 --polyphony 8 --set masterGainDb=-5.5e0 --ir r.wav");
    const auto* options = std::get_if<zep::render::RenderOptions> (&parsed);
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

TEST (RenderOptions, WholeNumberParsersTakeNothingButTheNumber)
{
    using zep::render::parseWholeInteger;
    using zep::render::parseWholeNumber;
    EXPECT_EQ (parseWholeInteger ("42", 0, 100), 42);
    EXPECT_EQ (parseWholeInteger ("-3", -5, 5), -3);
    EXPECT_FALSE (parseWholeInteger (" 42", 0, 100));
    EXPECT_FALSE (parseWholeInteger ("42 ", 0, 100));
    EXPECT_FALSE (parseWholeInteger ("0x10", 0, 100));
    EXPECT_FALSE (parseWholeInteger ("99999999999999999999", 0, 100));
    EXPECT_FALSE (parseWholeInteger ("+-1", -5, 5));
    EXPECT_EQ (parseWholeNumber ("1e3"), 1000.0);
    EXPECT_EQ (parseWholeNumber (".5"), 0.5);
    EXPECT_FALSE (parseWholeNumber ("1e999"));
    EXPECT_FALSE (parseWholeNumber ("nan"));
    EXPECT_FALSE (parseWholeNumber ("1,5"));
}
} // namespace
