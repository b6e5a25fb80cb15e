/*
 * Checks the formulas behind the curve plots for velocity cutoff, LFO, saturation and reverb as
 * plain numbers, with nothing drawn. The earlier tests fill a settings struct directly, pass it
 * with a position to a free function and compare the result with a known value. Plot levels run
 * from 0 at the bottom to 1 at the top. The last test comes in from the other side: it stores
 * values in a host's parameter tree, reads settings back from it and feeds those to the same
 * formulas.
 */
#include "fixtures/ParameterTreeHost.h"
#include "ui/panel/CurvePlotLaws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// The two ends are stored unsorted, so a minimum above the maximum reaches the law as it is; the
// falling curve case depends on that.
zep::VelocityCutoffSettings velocitySettings (float lo, float hi, float cutoff, std::int32_t mode)
{
    zep::VelocityCutoffSettings settings;
    settings.minimumCutoffHz = lo;
    settings.maximumCutoffHz = hi;
    settings.cutoffHz = cutoff;
    settings.velocityMode = mode;
    return settings;
}

constexpr std::int32_t linearMode = 0, logarithmicMode = 1, exponentialMode = 2;
} // namespace

TEST (CurvePlotLaws, CutoffOverVelocityInEachMode)
{
    // The position runs from 0 for the softest note to 1 for the hardest. It is not a raw
    // velocity: the next test shows that velocity 1/127 already stands at position 0.
    struct Case
    {
        const char* name;
        zep::VelocityCutoffSettings settings;
        double position, expectedHz;
    };

    // The exponential mode works in octaves from the cutoff. With 2000 and 16000 Hz over a cutoff
    // of 1000 the ends are 1 and 4 octaves up, and half way is 1 x 4^0.5 = 2 octaves, so 4000 Hz.
    // With a negative or mixed pair it adds instead: -3 and -1 give -2 octaves from 8000, so 2000
    // Hz, and -1 and 2 give 0.5 octaves from 1000.
    for (const auto& c : {
             // Linear mode is lo + (hi - lo) x position, so 10000 down to 100 gives 10000 - 9900 x
             // 0.25 = 7525. Logarithmic mode multiplies instead: 100 x 100^0.5 = 1000. In both
             // modes the cutoff of 9000 has no effect on the result.
             Case{ "linear, softest", velocitySettings (100, 10000, 9000, linearMode), 0.0, 100.0 },
             Case{ "linear, half way", velocitySettings (100, 10000, 9000, linearMode), 0.5, 5050.0 },
             Case{ "linear, hardest", velocitySettings (100, 10000, 9000, linearMode), 1.0, 10000.0 },
             Case{
                 "linear, minimum above maximum falls", velocitySettings (10000, 100, 9000, linearMode), 0.25, 7525.0 },
             Case{ "logarithmic, half way", velocitySettings (100, 10000, 9000, logarithmicMode), 0.5, 1000.0 },
             Case{ "exponential, both ends above the cutoff: ratio of octaves",
                   velocitySettings (2000, 16000, 1000, exponentialMode),
                   0.5,
                   4000.0 },
             Case{ "exponential, both ends below the cutoff: linear in octaves",
                   velocitySettings (1000, 4000, 8000, exponentialMode),
                   0.5,
                   2000.0 },
             Case{ "exponential, ends either side: linear in octaves",
                   velocitySettings (500, 4000, 1000, exponentialMode),
                   0.5,
                   1000.0 * std::sqrt (2.0) },
             Case{ "endpoints below 20 Hz read as 20", velocitySettings (0, 5, 9000, linearMode), 0.7, 20.0 },
         })
        EXPECT_NEAR (zep::velocityCutoffHz (c.settings, c.position), c.expectedHz, 1.0e-9 * c.expectedHz) << c.name;
}

TEST (CurvePlotLaws, CutoffAxisIsLogarithmicAndLimitedByTheRate)
{
    struct Case
    {
        const char* name;
        double hz, sampleRate, expectedLevel;
    };

    // The axis spans 20 Hz to 50 kHz, a ratio of 2500. 1 kHz is 50 times the bottom, and 50 is the
    // square root of 2500, so it lands exactly half way up.
    const auto levelOf = [] (double hz) { return std::log (hz / 20.0) / std::log (2500.0); };

    // Frequencies are capped at 0.475 of the sample rate before they are placed: 20947.5 Hz at
    // 44.1 kHz and 45600 Hz at 96 kHz. At 192 kHz that cap would be 91200 Hz, so the top of the
    // axis takes over. A rate of 0 means no cap rather than a cap of 0 Hz, which would flatten the
    // curve to the bottom.
    for (const auto& c : { Case{ "20 Hz at the bottom", 20.0, 44100.0, 0.0 },
                           Case{ "below 20 Hz", 19.0, 44100.0, 0.0 },
                           Case{ "100 Hz", 100.0, 44100.0, 0.20570405 },
                           Case{ "1 kHz half way", 1000.0, 44100.0, 0.5 },
                           Case{ "10 kHz", 10000.0, 44100.0, 0.79429597 },
                           Case{ "above the limit at 44.1 kHz", 40000.0, 44100.0, levelOf (0.475 * 44100.0) },
                           Case{ "limit at 96 kHz", 49000.0, 96000.0, levelOf (45600.0) },
                           Case{ "no rate: 50 kHz at the top", 50000.0, 0.0, 1.0 },
                           Case{ "a high rate still stops at 50 kHz", 80000.0, 192000.0, 1.0 } })
        EXPECT_NEAR (zep::cutoffPlotLevel (c.hz, c.sampleRate), c.expectedLevel, 1.0e-7) << c.name;

    // The left edge is the softest playable note, 1 of 127, and not velocity 0.
    EXPECT_DOUBLE_EQ (zep::velocityAtPlotFraction (0.0), 1.0 / 127.0);
    EXPECT_DOUBLE_EQ (zep::velocityAtPlotFraction (1.0), 1.0);

    // Velocity 1/127 must give the level of the minimum, 100 Hz, and velocity 1 that of the
    // maximum, 10 kHz. Together they pin the mapping from velocity to position at both ends.
    const auto settings = velocitySettings (100, 10000, 9000, linearMode);
    EXPECT_NEAR (zep::velocityCutoffLevel (settings, 1.0 / 127.0), 0.20570405, 1.0e-7);
    EXPECT_NEAR (zep::velocityCutoffLevel (settings, 0.0), 0.20570405, 1.0e-7) << "velocity 0 reads as 1";
    EXPECT_NEAR (zep::velocityCutoffLevel (settings, 1.0), levelOf (10000.0), 1.0e-9);
}

TEST (CurvePlotLaws, LfoShapesPeriodAndDotPhase)
{
    struct Case
    {
        const char* name;
        double phase;
        float waveform;
        double expected;
    };

    // The levels swing 0.38 either side of the middle, so the curve keeps a margin of 0.12 at top
    // and bottom. The triangle at phase 0.125 is half way up its rise: 0.5 + 0.38 x 0.5 = 0.69.
    // The waveform value selects a shape and does not blend: 0.5 gives the pure triangle level,
    // where a mix with the sine would be higher.
    for (const auto& c : { Case{ "sine start", 0.0, 0.0f, 0.5 },
                           Case{ "sine top", 0.25, 0.0f, 0.88 },
                           Case{ "sine bottom", 0.75, 0.0f, 0.12 },
                           Case{ "triangle top", 0.25, 1.0f, 0.88 },
                           Case{ "triangle is straight", 0.125, 1.0f, 0.69 },
                           Case{ "triangle falling", 0.625, 1.0f, 0.31 },
                           Case{ "waveform 0.5 is the triangle", 0.125, 0.5f, 0.69 } })
        EXPECT_NEAR (zep::lfoCycleLevel (c.phase, c.waveform), c.expected, 1.0e-12) << c.name;

    EXPECT_DOUBLE_EQ (zep::lfoPeriodSeconds (5.0f), 0.2);
    // A rate of 0 gives a finite period of 100 s instead of a division by zero.
    EXPECT_DOUBLE_EQ (zep::lfoPeriodSeconds (0.0f), 100.0);
    // The age is in milliseconds: 40 ms at 5 Hz is 0.2 of a cycle, and 0.9 + 0.2 = 1.1 wraps to
    // 0.1.
    EXPECT_NEAR (zep::lfoDotPhase (0.9f, 5.0f, 40.0, true), 0.1, 1.0e-6) << "wraps past the cycle end";
    EXPECT_NEAR (zep::lfoDotPhase (0.25f, 5.0f, 0.0, true), 0.25, 1.0e-7);
    EXPECT_DOUBLE_EQ (zep::lfoDotPhase (0.9f, 5.0f, 40.0, false), 0.0) << "inactive LFO";
}

TEST (CurvePlotLaws, SaturationRangeAndTransfer)
{
    zep::SaturationSettings loud;
    loud.outputDb = 6.0f;
    loud.mix = 1.0f;

    // The range is the output gain as a factor, 10^(6/20) = 1.995, but not less than 1. At -3 dB
    // the factor of about 0.708 is therefore reported as 1, and a quiet setting looks smaller in
    // the plot instead of being scaled up to fill it.
    EXPECT_NEAR (zep::saturationOutputRange (loud), 1.9952623, 1.0e-6) << "+6 dB: the caption shows 2.00";
    EXPECT_DOUBLE_EQ (zep::saturationOutputRange (zep::SaturationSettings{}), 1.0) << "-3 dB";
    // Position 1 is full positive input and position 0 full negative. The output is divided by the
    // range, so a gain above 1 ends at 0.5 + 0.48 = 0.98, inside the plot.
    EXPECT_NEAR (zep::saturationTransferLevel (loud, 1.0), 0.98, 1.0e-9);
    EXPECT_NEAR (zep::saturationTransferLevel (loud, 0.0), 0.02, 1.0e-9);

    const zep::SaturationSettings defaults;
    // Below 0 dB the range stays 1, so the gain itself shows: 0.5 + 0.48 x 0.708 is about 0.84 at
    // full input. Position 0.5 is zero input and must give the exact middle.
    const auto output = std::pow (10.0, -3.0 / 20.0);
    EXPECT_NEAR (zep::saturationTransferLevel (defaults, 1.0), 0.5 + 0.48 * output, 1.0e-6);
    EXPECT_DOUBLE_EQ (zep::saturationTransferLevel (defaults, 0.5), 0.5);

    for (const auto& settings : { defaults, loud, zep::SaturationSettings{ 30.0f, 1.0f, -24.0f } })
        for (int i = 0; i <= 100; ++i)
        {
            const auto level = zep::saturationTransferLevel (settings, i / 100.0);
            EXPECT_TRUE (level >= 0.0 && level <= 1.0) << "stays inside the plot at " << i;
        }

    // Position 0.75 is an input of 0.5. With almost no drive the curve must tend to a straight
    // line through the middle, so only the output gain scales the result.
    zep::SaturationSettings silentDrive;
    silentDrive.driveDb = -120.0f;
    silentDrive.mix = 1.0f;
    EXPECT_NEAR (zep::saturationTransferLevel (silentDrive, 0.75), 0.5 + 0.5 * 0.48 * output, 1.0e-9)
        << "no drive is the straight line, not 0 / 0";
}

TEST (CurvePlotLaws, ReverbModelEndLevelsAndBrightness)
{
    // The tolerances belong to each case because some ends are exact and others approximate. The
    // silent room uses 0.0 for its level, since -60 dB is a floor that must be met exactly.
    struct Case
    {
        const char* name;
        zep::RoomSettings settings;
        double endDb, endDbTolerance, endBrightness, brightnessTolerance;
    };

    // The three numbers are room size, damping and freeze, in that order. The freeze case also
    // sets full damping, which shows that freeze overrides it.
    for (const auto& c : { Case{ "freeze holds every band at 0 dB", { 0.0f, 1.0f, 1.0f }, 0.0, 1.0e-6, 1.0, 1.0e-6 },
                           Case{ "room 0, damping 0 is silent by 4 s", { 0.0f, 0.0f, 0.0f }, -60.0, 0.0, 0.0, 1.0e-6 },
                           Case{ "room 1, damping 0", { 1.0f, 0.0f, 0.0f }, -22.0, 1.0, 1.0, 1.0e-6 },
                           Case{ "room 1, damping 1 darkens", { 1.0f, 1.0f, 0.0f }, -26.64, 0.05, 0.0, 1.0e-6 } })
    {
        const auto samples = zep::buildRoomModel (c.settings);
        const auto& end = samples.back();

        EXPECT_NEAR (end.meanDb, c.endDb, c.endDbTolerance) << c.name;
        EXPECT_NEAR (end.brightness, c.endBrightness, c.brightnessTolerance) << c.name;
        EXPECT_FLOAT_EQ (samples.front().meanDb, 0.0f) << c.name << ": every comb starts at full energy";

        // The decay may stay level but must not rise from one sample to the next, and the mean
        // must not go below the floor of -60 dB.
        for (size_t i = 1; i < samples.size(); ++i)
        {
            EXPECT_LE (samples[i].amplitude, samples[i - 1].amplitude) << c.name << " sample " << i;
            EXPECT_GE (samples[i].meanDb, -60.0f) << c.name;
        }
    }

    const auto frozen = zep::buildRoomModel ({ 0.5f, 0.5f, 1.0f });

    for (const auto& sample : frozen)
        EXPECT_FLOAT_EQ (sample.amplitude, 1.0f) << "a frozen tank fills the plot";
}

// A host can store NaN; every plot reads it as the parameter's default instead of drawing
// paths and captions that are not numbers.
TEST (CurvePlotLaws, ValuesThatAreNotNumbersReadAsDefaults)
{
    zep::test::ParameterTreeHost host;
    auto& tree = host.getTree();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    // Two parameters are moved off their defaults first. Reading 9000 and 6 back below then shows
    // that NaN gives the default and not the last finite value.
    host.setValue ("filterMinimumCutoffHz", 300.0f);
    host.setValue ("saturationDriveDb", 12.0f);

    for (const auto* id : { "filterMinimumCutoffHz",
                            "filterMaximumCutoffHz",
                            "filterCutoffHz",
                            "filterVelocityMode",
                            "saturationDriveDb",
                            "saturationMix",
                            "saturationOutputDb",
                            "reverbRoomSize",
                            "reverbDamping",
                            "reverbFreeze",
                            "lfoEnabled",
                            "lfoWaveform",
                            "lfoRateHz" })
        tree.getRawParameterValue (id)->store (nan);

    // The record is kept for the loop further down, which checks that the laws stay finite when
    // fed with what was read.
    const auto velocity = zep::readVelocityCutoffSettings (tree, 44100.0);
    EXPECT_FLOAT_EQ (velocity.minimumCutoffHz, 9000.0f);
    EXPECT_FLOAT_EQ (velocity.maximumCutoffHz, 9000.0f);
    EXPECT_FLOAT_EQ (velocity.cutoffHz, 9000.0f);
    EXPECT_EQ (velocity.velocityMode, 0);

    const auto saturation = zep::readSaturationSettings (tree);
    EXPECT_FLOAT_EQ (saturation.driveDb, 6.0f);
    EXPECT_FLOAT_EQ (saturation.mix, 0.5f);
    EXPECT_FLOAT_EQ (saturation.outputDb, -3.0f);

    const auto room = zep::readRoomSettings (tree);
    EXPECT_FLOAT_EQ (room.roomSize, 0.5f);
    EXPECT_FLOAT_EQ (room.damping, 0.5f);
    EXPECT_FLOAT_EQ (room.freeze, 0.0f);

    const auto lfo = zep::readLfoSettings (tree);
    EXPECT_TRUE (lfo.enabled);
    EXPECT_FLOAT_EQ (lfo.waveform, 0.0f);
    EXPECT_FLOAT_EQ (lfo.rateHz, 5.0f);

    for (int i = 0; i <= 10; ++i)
    {
        EXPECT_TRUE (std::isfinite (zep::velocityCutoffLevel (velocity, i / 10.0)));
        EXPECT_TRUE (std::isfinite (zep::saturationTransferLevel (saturation, i / 10.0)));
    }

    for (const auto& sample : zep::buildRoomModel (room))
        EXPECT_TRUE (std::isfinite (sample.meanDb) && std::isfinite (sample.amplitude)
                     && std::isfinite (sample.brightness));

    // An unknown id has no default to fall back on, so it reads as 0.
    EXPECT_FLOAT_EQ (zep::readPlotValue (tree, "noSuchParameter"), 0.0f);
    host.setValue ("lfoRateHz", 2.0f);
    EXPECT_FLOAT_EQ (zep::readPlotValue (tree, "lfoRateHz"), 2.0f) << "finite values read as they are";
}
