// Makes the factory content from its reviewed description, resources/factory/FactoryDescription.json:
// the keyboard project "dorvik_first_release.zepproj" (every sample, master recording and
// speaker response synthesised here) and "PresetTranslations.json" (the browser's categories and
// the preset texts in three languages), so that the two can never disagree about an id.
//
//   make_factory_project --description FILE [--project OUT.zepproj] [--translations OUT.json]
//
// The output depends only on the description: every sample is computed in double precision from
// fixed parameters, every noise comes from a seeded generator, and the enciphered bank is written
// with a fixed nonce. Before anything is written the content is checked as the instrument will
// use it: every preset is voiced and auditioned through the voice engine and the output stages
// (finite, audible, no clipping, no click at a loop wrap); a project is auditioned as it reads
// back from the bytes written. Any failure ends the tool with status 1 and writes nothing.

#include "content/PresetProfile.h"
#include "content/SampleGroupDefinition.h"
#include "content/SampleMappingApplication.h"
#include "content/SharedSourceRecipes.h"
#include "engine/ConvolutionEngine.h"
#include "engine/SampleBank.h"
#include "processor/PresetAudition.h"

#if __has_include("content/KeyboardProjectCodec.h")
#include "content/KeyboardProject.h"
#include "content/KeyboardProjectCodec.h"
// The codec header decides this at compile time. Without it the tool still builds, checks the
// content and writes translations, but a --project option ends in an error.
#define ZEP_FACTORY_HAS_PROJECT_CODEC 1
#else
#define ZEP_FACTORY_HAS_PROJECT_CODEC 0
#endif

#include <cmath>
#include <cstdio>
#include <juce_core/juce_core.h>
#include <map>
#include <optional>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr std::uint64_t recipeBudgetBytes = 268435456; // the library's decoded-bank limit

// Carries a failure from any depth up to main, which prints the message and returns 1. The helpers
// therefore need no error return values.
struct GeneratorError
{
    juce::String message;
};

// Being noreturn lets functions end in a call to it without returning a value, as responseIndex
// does.
[[noreturn]] void fail (const juce::String& message) { throw GeneratorError{ message }; }

void require (const juce::Result& result, const juce::String& context)
{
    if (result.failed())
        fail (context + ": " + result.getErrorMessage());
}

//==============================================================================
// Reading the description.

const juce::var& member (const juce::var& object, const char* name)
{
    // A missing key fails here with its name. Indexing the var directly, as done for optional
    // entries such as "stereo" or "tone", gives a void value instead, which the callers test with
    // isObject or getArray.
    if (!object.isObject() || !object.hasProperty (name))
        fail (juce::String ("the description lacks \"") + name + "\"");

    // The reference points into the parsed description, so that tree has to outlive its users;
    // main keeps it until the work is done.
    return object[name];
}

// The fallback covers only an absent property. One that is present with the wrong type, such as a
// text or a boolean, still fails, so a mistyped value is not replaced by the default unnoticed.
double number (const juce::var& object, const char* name, std::optional<double> fallback = std::nullopt)
{
    if (fallback && (!object.isObject() || !object.hasProperty (name)))
        return *fallback;

    const auto& value = member (object, name);

    if (!(value.isInt() || value.isInt64() || value.isDouble()))
        fail (juce::String ("\"") + name + "\" must be a number");

    return (double) value;
}

juce::String text (const juce::var& object, const char* name)
{
    const auto& value = member (object, name);

    if (!value.isString())
        fail (juce::String ("\"") + name + "\" must be a text");

    return value.toString();
}

const juce::Array<juce::var>& list (const juce::var& object, const char* name)
{
    const auto* array = member (object, name).getArray();

    if (array == nullptr)
        fail (juce::String ("\"") + name + "\" must be a list");

    return *array;
}

std::vector<double> numbers (const juce::var& object, const char* name)
{
    std::vector<double> values;

    for (const auto& value : list (object, name))
        values.push_back ((double) value);

    return values;
}

// Equal temperament around note 69 at 440 Hz: note 81 gives 880 Hz and note 57 gives 220 Hz.
double noteFrequency (double midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69.0) / 12.0); }

//==============================================================================
// Deterministic noise: xorshift64*, never the C library's generators.

class Noise
{
public:
    // The multiplication spreads neighbouring seeds apart, and the added constant gives seed 0 a
    // state other than zero. The shifts and exclusive-ors in next() could never leave a zero
    // state.
    explicit Noise (std::uint64_t seed) : state (seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}

    /** Uniform in -1..1. */
    double next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const auto value = state * 0x2545F4914F6CDD1Dull;
        // Keeps the upper 53 bits, which a double holds exactly, and divides by 2^52 to get 0 up
        // to but not including 2. After the subtraction the range includes -1 and stops just short
        // of 1.
        return (double) (value >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    std::uint64_t state;
};

//==============================================================================
// Tone synthesis. A note is a sum of partials whose amplitudes decay after the strike and then
// settle smoothly on fixed values at the freeze time; every partial completes a whole number of
// cycles over the loop length, so from the freeze on the waveform repeats exactly and the loop
// needs no crossfade. Inharmonic partials (stretched piano strings, bars) keep their stretch to
// within the loop's frequency grid.

struct Partial
{
    // The ratio is relative to the fundamental before any stretching, and decayScale multiplies
    // the decay time, so 0.5 makes the partial die away twice as fast.
    double ratio = 1.0, amplitude = 1.0, decayScale = 1.0;
};

/** How the second channel of a stereo recording differs from the first. Both hear one body (the
    same partials, phases and hammer), but the second hears each partial a little later, at a
    slightly different level and detuned while the note decays, by amounts that grow with the
    partial's frequency: the bass stays nearly in phase, the treble decorrelates. Low notes lean
    to the first channel and high notes to the second, as a piano heard from the player's seat.
*/
struct StereoImage
{
    // With these defaults the second channel equals the first. The corner frequency is a divisor
    // in synthesise, so it has a default other than zero.
    double delayMs = 0.0, delayScatter = 0.0, phaseScatter = 0.0, levelDb = 0.0, detuneCents = 0.0, cornerHz = 4000.0,
           panDb = 0.0;
};

// Times are in seconds and become whole frames in the builders. The level is the peak the finished
// note is scaled to, so partial amplitudes and the hammer matter only relative to each other.
struct Voicing
{
    std::vector<Partial> partials;
    double inharmonicity = 0.0, decaySeconds = 0.5, brightDecay = 0.0, freezeSeconds = 0.3, loopSeconds = 0.1,
           hammer = 0.0, level = 0.8;
    StereoImage stereo;
};

// The partials come from one of three forms, tried in order: explicit modes of ratio, amplitude
// and decay scale, the word "piano", or a list of harmonic amplitudes. A stereo object is
// optional, but once it is there all seven of its values are required.
Voicing readVoicing (const juce::var& entry)
{
    Voicing voicing;
    voicing.inharmonicity = number (entry, "inharmonicity", 0.0);
    voicing.decaySeconds = number (entry, "decaySeconds");
    voicing.brightDecay = number (entry, "brightDecay", 0.0);
    voicing.freezeSeconds = number (entry, "freezeSeconds");
    voicing.loopSeconds = number (entry, "loopSeconds", 0.05);
    voicing.hammer = number (entry, "hammer", 0.0);
    voicing.level = number (entry, "level");

    if (const auto& stereo = entry["stereo"]; stereo.isObject())
        voicing.stereo = { number (stereo, "delayMs"), number (stereo, "delayScatter"), number (stereo, "phaseScatter"),
                           number (stereo, "levelDb"), number (stereo, "detuneCents"),  number (stereo, "cornerHz"),
                           number (stereo, "panDb") };

    // Modes win over harmonics when both are given. In the piano form the division by sin (pi / 7)
    // sets the fundamental to 1; the second harmonic then gets 0.782 / 2 / 0.434, about 0.90, and
    // the seventh practically 0.
    if (entry.hasProperty ("modes"))
    {
        for (const auto& mode : list (entry, "modes"))
            voicing.partials.push_back ({ (double) mode[0], (double) mode[1], (double) mode[2] });
    }
    else if (entry["harmonics"].toString() == "piano")
    {
        // A string struck at a seventh of its length: the seventh harmonic and its multiples are
        // missing, the rest fall off as 1/n.
        for (int n = 1; n <= 40; ++n)
            voicing.partials.push_back (
                { (double) n, std::abs (std::sin (pi * n / 7.0)) / n / std::sin (pi / 7.0), 1.0 });
    }
    else
    {
        // The position in the list is the harmonic number, so a missing harmonic has to be written
        // as 0 to keep the later ones in place. synthesise skips such an entry.
        auto n = 1;

        for (const auto amplitude : numbers (entry, "harmonics"))
            voicing.partials.push_back ({ (double) n++, amplitude, 1.0 });
    }

    // Both times are divisors in the envelope. The lower bound on the freeze also keeps the 1.5 ms
    // onset well ahead of the loop.
    if (voicing.partials.empty() || voicing.freezeSeconds <= 0.05 || voicing.decaySeconds <= 0.0)
        fail ("a voicing needs partials, a freeze time above 50 ms and a decay");

    return voicing;
}

/** A smooth ramp from 0 at t = 0 to 1 at t = length. */
double smoothStep (double t, double length)
{
    // The clamp makes times before 0 give 0 and times past the length give 1, which the far
    // speaker's tail uses by passing t - 0.003. The slope is zero at both ends, and halfway the
    // value is 0.5.
    const auto x = juce::jlimit (0.0, 1.0, t / length);
    return x * x * (3.0 - 2.0 * x);
}

/** Rounds to the grid of a storage depth, so the checks hear what the stored bank plays. */
float quantise (double value, int bitDepth)
{
    // Any depth other than 8 uses the 16-bit grid. The scale is symmetric, so -1 and 1 are both
    // reachable: at 8 bits, 0.5 becomes 63.5 steps, rounds to 64 and is stored as 64 / 127, about
    // 0.504.
    const auto steps = bitDepth == 8 ? 127.0 : 32767.0;
    return (float) (std::round (juce::jlimit (-1.0, 1.0, value) * steps) / steps);
}

/** The channels of one note, peak-normalised to the voicing's level; cycles is the whole number
    of fundamental cycles over loopFrames, and keyPosition (-1 lowest to 1 highest key) places a
    stereo note across the image.
*/
std::vector<std::vector<double>> synthesise (const Voicing& voicing,
                                             double sampleRate,
                                             int numChannels,
                                             std::int64_t loopFrames,
                                             double cycles,
                                             std::int64_t freezeFrame,
                                             std::int64_t totalFrames,
                                             std::uint64_t seed,
                                             double keyPosition = 0.0)
{
    // Two things make the loop exact: each partial's angle repeats every loopFrames, counted from
    // frame 0, and the envelope stays constant from freezeFrame on. Any stretch of loopFrames
    // frames after the freeze can therefore be looped. The hammer noise does not repeat, so it has
    // to be over by then.
    const auto freezeSeconds = (double) freezeFrame / sampleRate;
    // Dividing by this leaves partial 1 at a ratio of exactly 1, so inharmonicity moves the upper
    // partials and not the pitch of the note.
    const auto stretchOfFundamental = std::sqrt (1.0 + voicing.inharmonicity);
    // The noise stops at 80% of the freeze time at the latest. The 80 ms cap takes over from a
    // freeze of 0.1 s.
    const auto hammerSeconds = std::min (0.08, 0.8 * freezeSeconds);
    const auto& stereo = voicing.stereo;
    std::vector<std::vector<double>> rendered ((std::size_t) numChannels);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto& out = rendered[(std::size_t) channel];
        out.assign ((std::size_t) totalFrames, 0.0);
        // The phases belong to the body, which every channel hears; the differences of the
        // later channels from the first come from a generator of their own.
        Noise phases (seed * 31 + 1);
        Noise differences (seed * 31 + (std::uint64_t) channel * 7 + 1);
        // Each channel takes half of the pan, with opposite signs. With panDb 6 the highest key
        // gets -3 dB in the first channel and +3 dB in the second, the lowest key the reverse, and
        // a key in the middle no change.
        const auto channelGain =
            numChannels > 1 ? juce::Decibels::decibelsToGain ((channel == 0 ? -0.5 : 0.5) * stereo.panDb * keyPosition)
                            : 1.0;
        auto partialIndex = 0;

        for (const auto& partial : voicing.partials)
        {
            ++partialIndex;
            const auto n = partial.ratio;
            const auto stretched = n * std::sqrt (1.0 + voicing.inharmonicity * n * n) / stretchOfFundamental;
            // Rounding to whole cycles is what lets an inharmonic partial loop. With inharmonicity
            // 0.0004, partial 10 is stretched to about 10.196; over 11 fundamental cycles that is
            // 112.16, so it plays 112 cycles instead of the harmonic 110.
            const auto partialCycles = std::round (stretched * cycles);
            const auto frequency = partialCycles * sampleRate / (double) loopFrames;
            // Drawn before the skip below, so a partial that is left out still uses up its phase
            // and the later partials keep theirs.
            const auto phase = pi * phases.next();

            // Less than one cycle would be a constant offset, and partials near half the sample
            // rate are dropped before they can alias. At 48 kHz the limit is 21.6 kHz.
            if (partialCycles < 1.0 || frequency > 0.45 * sampleRate || partial.amplitude <= 0.0)
                continue;

            auto amplitude = partial.amplitude * channelGain;
            auto phaseOffset = 0.0, detuneHz = 0.0;

            if (channel > 0)
            {
                // 0 in the bass, 1 from the corner frequency up.
                const auto height = std::min (1.0, frequency / stereo.cornerHz);
                // Each partial that gets here takes four draws, in the order delay, phase, level
                // and detuning. Adding, removing or reordering a draw changes the second channel
                // of every stereo sample that has partials after it.
                const auto delaySeconds = stereo.delayMs * 0.001 * (1.0 + stereo.delayScatter * differences.next());
                phaseOffset =
                    2.0 * pi * frequency * delaySeconds + pi * stereo.phaseScatter * height * differences.next();
                amplitude *= juce::Decibels::decibelsToGain (stereo.levelDb * height * differences.next());
                // Turns cents into a difference in Hz. Five cents at 1000 Hz, with full height and
                // a draw near 1, is about 2.9 Hz.
                detuneHz = frequency * (std::exp2 (stereo.detuneCents * height * differences.next() / 1200.0) - 1.0);
            }

            // brightDecay shortens the decay by position in the partial list, not by frequency.
            // With 0.5 the first partial keeps its full time and the third gets 1 / (1 + 0.5 * 2),
            // which is half. Reordering modes therefore changes the sound.
            const auto tau =
                voicing.decaySeconds * partial.decayScale / (1.0 + voicing.brightDecay * (partialIndex - 1));
            const auto step = 2.0 * pi * partialCycles / (double) loopFrames;

            for (std::int64_t i = 0; i < totalFrames; ++i)
            {
                // Holding the time at the freeze frame stops the envelope and the detuning
                // together. What is left of the detuning is a constant phase, which does not
                // disturb the loop.
                const auto t = std::min ((double) i, (double) freezeFrame) / sampleRate;
                // Decays at full rate after the strike and settles with zero slope at the freeze;
                // a detuning glides back to the loop's grid by then in the same way.
                const auto settled = t - t * t / (2.0 * freezeSeconds);
                // At the freeze the settled time is half the freeze time. With a freeze of 0.3 s
                // and a tau of 0.5 s the partial therefore holds at exp (-0.15 / 0.5), about 0.74,
                // for the rest of the sample.
                const auto envelope = std::exp (-settled / tau);
                const auto glide = 2.0 * pi * detuneHz * settled;
                out[(std::size_t) i] +=
                    amplitude * envelope * std::sin (step * (double) (i % loopFrames) + phase + phaseOffset + glide);
            }
        }

        if (voicing.hammer > 0.0)
        {
            // One hammer for every channel, heard a little later by the later ones.
            Noise noise (seed * 131 + 17);
            auto lowPassed = 0.0;
            // Coefficient of a one-pole low-pass at 3500 Hz, which takes the hiss out of the white
            // noise. The filter starts from 0 for each channel.
            const auto coefficient = std::exp (-2.0 * pi * 3500.0 / sampleRate);
            const auto delay = (std::int64_t) std::llround (channel * stereo.delayMs * 0.001 * sampleRate);

            for (std::int64_t i = 0; i < totalFrames && (double) i / sampleRate < hammerSeconds; ++i)
            {
                const auto t = (double) i / sampleRate;
                lowPassed = coefficient * lowPassed + (1.0 - coefficient) * noise.next();
                // Falls from 1 at the strike to 0 at hammerSeconds, so that ending the loop there
                // leaves no step on top of the exponential decay.
                const auto window = 0.5 * (1.0 + std::cos (pi * t / hammerSeconds));

                // The delay moves the writes but not the reads of the noise, so the later channels
                // get the same burst and only the end of the buffer needs checking.
                if (i + delay < totalFrames)
                    out[(std::size_t) (i + delay)] +=
                        channelGain * voicing.hammer * 6.0 * lowPassed * std::exp (-t / 0.012) * window;
            }
        }

        // A short onset, so that the first frame does not jump.
        const auto onsetFrames = (std::int64_t) std::ceil (0.0015 * sampleRate);

        // Frame 0 becomes 0 whatever the phases add up to. The ramp is counted in frames of the
        // sample's own rate, for example 72 frames at 48 kHz.
        for (std::int64_t i = 0; i < onsetFrames && i < totalFrames; ++i)
            out[(std::size_t) i] *= smoothStep ((double) i, (double) onsetFrames);
    }

    // One peak is taken over all channels, so the scaling keeps the level difference between them
    // that the stereo image set up.
    auto peak = 0.0;

    for (const auto& out : rendered)
        for (const auto value : out)
            peak = std::max (peak, std::abs (value));

    // This happens when no partial passes the frequency limits and there is no hammer, and it also
    // protects the division by the peak below.
    if (!(peak > 0.0))
        fail ("a synthesised note is silent");

    for (auto& out : rendered)
        for (auto& value : out)
            value *= voicing.level / peak;

    return rendered;
}

std::vector<float> toStored (const std::vector<double>& values, int bitDepth)
{
    std::vector<float> stored;
    stored.reserve (values.size());

    for (const auto value : values)
        stored.push_back (quantise (value, bitDepth));

    return stored;
}

//==============================================================================
// Instruments: the samples of one keyboard voice, each with the region that plays it.

using RegionList = std::vector<zep::SampleMappingRegion>;

zep::SampleMappingRegion
    regionFor (const juce::String& sampleId, int root, double tuneCents, const zep::SampleLoop& loop)
{
    // The region refers to its sample by id alone, so it can be made for a recipe whose audio does
    // not exist yet. The key range is left for makeMapping, which knows the neighbouring roots.
    zep::SampleMappingRegion region;
    region.encryptedObjectId = sampleId;
    region.rootMidiNote = root;
    region.tuneCents = (float) tuneCents;
    region.loopEnabled = loop.enabled;
    region.loopStartFrame = loop.startFrame;
    region.loopEndFrame = loop.endFrame;
    region.loopCrossfadeFrames = loop.crossfadeFrames;
    return region;
}

/** Where a root lies among an instrument's roots: -1 at the lowest, 1 at the highest. */
double keyPosition (const std::vector<double>& roots, double root)
{
    // For roots 36, 60 and 84, root 48 gives 2 * 12 / 48 - 1 = -0.5. A single root sits in the
    // middle at 0, which also avoids dividing by zero. The list must not be empty; the caller is
    // already looping over it.
    const auto [lowest, highest] = std::minmax_element (roots.begin(), roots.end());
    return *highest > *lowest ? 2.0 * (root - *lowest) / (*highest - *lowest) - 1.0 : 0.0;
}

/** Stored samples, one per root, each looped over whole cycles from its freeze time on. */
RegionList buildSampledInstrument (const juce::var& entry, zep::SampleBank& bank)
{
    const auto id = text (entry, "id");
    const auto sampleRate = number (entry, "sampleRate");
    const auto bitDepth = (int) number (entry, "bitDepth");
    const auto numChannels = (int) number (entry, "channels", 1.0);
    const auto voicing = readVoicing (entry);
    const auto roots = numbers (entry, "roots");
    const auto* sampleIds = entry["sampleIds"].getArray();
    RegionList regions;

    for (std::size_t i = 0; i < roots.size(); ++i)
    {
        const auto root = (int) roots[i];
        const auto frequency = noteFrequency (root);
        // The loop needs whole cycles and whole frames. Root 60 at 48 kHz with a 0.05 s loop needs
        // 13.08 cycles, so 14 are used; they last 2568.56 frames, rounded to 2569. The note then
        // sounds at 261.58 Hz instead of 261.63, and the region's tuning makes up the 0.3 cents.
        const auto cycles = std::ceil (voicing.loopSeconds * frequency);
        const auto loopFrames = (std::int64_t) std::llround (cycles * sampleRate / frequency);
        const auto freezeFrame = (std::int64_t) std::llround (voicing.freezeSeconds * sampleRate);
        const auto played = cycles * sampleRate / (double) loopFrames;

        zep::SampleAsset sample;
        // Explicit ids are matched to roots by position. Without them the id is the instrument's
        // id and the root, such as "name.60".
        sample.id = sampleIds != nullptr ? (*sampleIds)[(int) i].toString() : id + "." + juce::String (root);
        sample.sourceSampleRate = sampleRate;
        sample.rootMidiNote = root;
        sample.storageBitDepth = bitDepth;
        sample.numChannels = numChannels;
        // The loop runs from the freeze to the last frame, since the sample is synthesised to
        // exactly freezeFrame + loopFrames.
        sample.loop = { true, (std::int32_t) freezeFrame, (std::int32_t) (freezeFrame + loopFrames), 0 };

        // The seed combines 24 bits of the instrument id's hash with the root, so the phases
        // differ from root to root but repeat between runs. Renaming an instrument changes the
        // audio of its samples.
        const auto channels =
            synthesise (voicing,
                        sampleRate,
                        numChannels,
                        loopFrames,
                        cycles,
                        freezeFrame,
                        freezeFrame + loopFrames,
                        (std::uint64_t) (juce::String (id).hashCode64() & 0xffffff) * 1000 + (std::uint64_t) root,
                        keyPosition (roots, root));

        for (int channel = 0; channel < numChannels; ++channel)
            sample.channelData[(std::size_t) channel] = toStored (channels[(std::size_t) channel], bitDepth);

        // Has to come before the move below, because it still reads the sample's id and loop.
        regions.push_back (regionFor (sample.id, root, 1200.0 * std::log2 (frequency / played), sample.loop));
        bank.samples.push_back (std::move (sample));
    }

    return regions;
}

/** The colouring a master went through on its way to the bank, as the colour compensation
    undoes it: the kernel applied periodically inside the loop (zeros before the first frame),
    subtracted, then a gentle saturation.
*/
std::vector<double>
    colour (const std::vector<double>& clean, const juce::var& colourSettings, int loopStart, int loopEnd)
{
    const auto gain = number (colourSettings, "gain"), amount = number (colourSettings, "amount"),
               drive = number (colourSettings, "drive"), normalisation = number (colourSettings, "normalisationGain");
    const auto kernel = numbers (colourSettings, "kernel");
    const auto half = (int) kernel.size() / 2;
    const auto loopLength = loopEnd - loopStart;
    // The result ends at the loop end, so frames of the clean master beyond it are dropped.
    std::vector<double> coloured ((std::size_t) loopEnd);

    for (int i = 0; i < loopEnd; ++i)
    {
        auto filtered = 0.0;

        for (int m = 0; m < (int) kernel.size(); ++m)
        {
            // Inside the loop, reads before its start or past its end wrap around. The remainder
            // of a negative number is negative in C++, hence the second addition: with the loop at
            // 100 and length 50, index 98 gives -2, then 48, and so reads frame 148.
            auto j = i - half + m;

            if (i >= loopStart)
                j = loopStart + (((j - loopStart) % loopLength) + loopLength) % loopLength;
            else if (j < 0 || j >= loopEnd)
                continue;

            filtered += kernel[(std::size_t) m] * clean[(std::size_t) j];
        }

        // The kernel reads only the clean signal, never the coloured output, so the frames do not
        // feed into each other.
        const auto y = clean[(std::size_t) i] - amount * filtered;
        // For small signals tanh (drive * x) / drive is close to x, so drive sets how early the
        // saturation begins and not the basic gain. At drive 0 the formula would divide by zero,
        // and the linear branch takes its place.
        coloured[(std::size_t) i] =
            drive > 0.0 ? normalisation * std::tanh (drive * gain * y) / drive : normalisation * gain * y;
    }

    return coloured;
}

/** One master recording and the recipes that rebuild a sample per root from it: algorithm 1 reads
    the master directly, algorithm 2 through a gm stage, which reads the master with its colouring
    removed when the master is coloured. Every recipe is rendered into memory by the reader.
*/
RegionList buildRecipeInstrument (const juce::var& entry, zep::SampleBank& bank, juce::Array<juce::var>& recipes)
{
    // Works in two passes. The first plans each root's loop and finds how far into the master any
    // of them reads; only then is the master's length known and can it be synthesised. The second
    // pass writes one recipe and one region per plan.
    const auto id = text (entry, "id");
    const auto& masterSettings = member (entry, "master");
    const auto masterId = text (masterSettings, "id");
    const auto sampleRate = number (masterSettings, "sampleRate");
    const auto bitDepth = (int) number (masterSettings, "bitDepth");
    const auto masterRoot = (int) number (masterSettings, "root");
    const auto algorithm = (int) number (entry, "algorithm");
    const auto voicing = readVoicing (masterSettings);
    // The master's pitch is rounded to a whole number of frames per cycle, so it repeats exactly
    // after its freeze. At 48 kHz, root 60 takes 183.47 frames and gets 183.
    const auto period = (std::int64_t) std::llround (sampleRate / noteFrequency (masterRoot));
    const auto freezeFrame = (std::int64_t) std::llround (voicing.freezeSeconds * sampleRate);
    const auto filter = member (entry, "filter");
    const auto gainFrames = member (entry, "gainFrames"), gains = member (entry, "gains");
    const auto& colourSettings = masterSettings["colour"];
    const auto coloured = colourSettings.isObject();

    if (algorithm == 1 && coloured)
        fail (id + ": only a gm stage reads a coloured master");

    struct Plan
    {
        int root;
        std::int64_t loopStart, loopEnd;
        double ratio, tuneCents;
    };

    std::vector<Plan> plans;
    auto furthestRead = 0.0;

    for (const auto rootValue : numbers (entry, "roots"))
    {
        const auto root = (int) rootValue;
        const auto frequency = noteFrequency (root);
        // The recipe's pitch is rounded to whole frames too. From the 183-frame master, root 72
        // needs 91.73 frames and gets 92, a ratio of 183 / 92, about 1.989 master frames per
        // output frame. It sounds at 521.7 Hz, and its region is tuned up by about 5 cents to
        // compensate.
        const auto projectedPeriod = std::max<std::int64_t> (2, std::llround (sampleRate / frequency));
        const auto ratio = (double) period / (double) projectedPeriod;
        // Enough whole periods for a loop of at least 40 ms. With 92 frames at 48 kHz that is 1920
        // / 92 = 20.9, so 21 periods or 1932 frames.
        const auto periods = (std::int64_t) std::ceil (0.04 * sampleRate / (double) projectedPeriod);
        // The loop starts once every read of the master lies past its freeze.
        const auto loopStart = (std::int64_t) std::ceil ((double) (freezeFrame + 2) / ratio);
        // One projected period advances the read position by exactly one master period, so a loop
        // of whole projected periods joins without a step.
        const auto loopEnd = loopStart + periods * projectedPeriod;

        if (ratio < 0.1 || ratio > 8.0)
            fail (id + ": root " + juce::String (root) + " lies too far from the master");

        // A gain still moving inside the loop would jump back at each wrap. The curve's last frame
        // may coincide with the loop start but not lie beyond it, and an empty curve passes.
        if (!gainFrames.getArray()->isEmpty() && (double) gainFrames.getArray()->getLast() > (double) loopStart)
            fail (id + ": the gain curve must settle before every loop starts");

        plans.push_back ({ root,
                           loopStart,
                           loopEnd,
                           ratio,
                           1200.0 * std::log2 (frequency * (double) projectedPeriod / sampleRate) });
        // Converts the loop end into master frames and adds a margin of four. The largest value
        // over all roots decides the master's length.
        furthestRead = std::max (furthestRead, (double) loopEnd * ratio + 4.0);
    }

    // A coloured master ends with its colour loop, a whole number of periods, past every read.
    const auto colourLoopStart = (std::int64_t) (freezeFrame + period);
    // The length is rounded up to whole periods because colour() wraps its kernel around inside
    // this loop; a partial period would put a seam into the coloured signal.
    const auto colourLoopEnd =
        colourLoopStart
        + period * (std::int64_t) std::ceil ((furthestRead + 4.0 - (double) colourLoopStart) / (double) period);
    const auto masterFrames = coloured ? colourLoopEnd : (std::int64_t) std::ceil (furthestRead) + 64;

    // With one cycle per period, inharmonic partials are rounded to whole harmonics. The auto
    // copies the channel out of the temporary result, where a reference would be left dangling.
    auto clean = synthesise (voicing,
                             sampleRate,
                             1,
                             period,
                             1.0,
                             freezeFrame,
                             masterFrames,
                             (std::uint64_t) (juce::String (id).hashCode64() & 0xffffff))[0];
    juce::var colourDescriptor;

    if (coloured)
    {
        // Describes the colouring to the reader of the recipes. The loop points and settings have
        // to be the same ones passed to colour() below, or the compensation would not match what
        // was done to the master.
        auto* descriptor = new juce::DynamicObject();
        descriptor->setProperty ("version", 1);
        descriptor->setProperty ("gain", number (colourSettings, "gain"));
        descriptor->setProperty ("amount", number (colourSettings, "amount"));
        descriptor->setProperty ("drive", number (colourSettings, "drive"));
        descriptor->setProperty ("normalisationGain", number (colourSettings, "normalisationGain"));
        descriptor->setProperty ("loopStart", (int) colourLoopStart);
        descriptor->setProperty ("loopEnd", (int) colourLoopEnd);
        descriptor->setProperty ("kernel", member (colourSettings, "kernel").clone());
        colourDescriptor = descriptor;
        clean = colour (clean, colourSettings, (int) colourLoopStart, (int) colourLoopEnd);
    }

    zep::SampleAsset master;
    master.id = masterId;
    master.sourceSampleRate = sampleRate;
    master.rootMidiNote = masterRoot;
    master.storageBitDepth = bitDepth;
    // Quantised after colouring, so the stored steps are those of the coloured signal.
    master.channelData[0] = toStored (clean, bitDepth);
    bank.samples.push_back (std::move (master));

    RegionList regions;

    for (const auto& plan : plans)
    {
        auto* recipe = new juce::DynamicObject();
        // The region built at the end of this loop uses the same id, and this is how the mapping
        // finds the rendered sample.
        const auto recipeId = id + "." + juce::String (plan.root);
        recipe->setProperty ("id", recipeId);
        recipe->setProperty ("sourceId", masterId);

        if (coloured)
            recipe->setProperty ("coloredMasterIds", juce::Array<juce::var>{ masterId });

        recipe->setProperty ("frameCount", (int) plan.loopEnd);
        recipe->setProperty ("root", plan.root);
        recipe->setProperty ("loopStart", (int) plan.loopStart);
        recipe->setProperty ("loopEnd", (int) plan.loopEnd);
        // The change of pitch is applied in one place only. Algorithm 1 resamples here; with
        // algorithm 2 the stage carries the ratio and this step reads the stage's output at 1.0,
        // otherwise the note would be transposed twice.
        recipe->setProperty ("sourceRatio", algorithm == 1 ? plan.ratio : 1.0);
        recipe->setProperty ("sourceOffset", 0.0);
        recipe->setProperty ("sourceSkip", 0.0);
        recipe->setProperty ("legacyRateRatio", 1.0);
        // Centres the filter on the frame being read.
        recipe->setProperty ("legacyOffset", algorithm == 1 ? 1.0 : 0.0);
        recipe->setProperty ("legacyLoopStart", 0.0);
        recipe->setProperty ("legacyLoopEnd", 1000000.0);
        // The clones give each recipe its own arrays. Copying the var would only add another
        // reference to the same object.
        recipe->setProperty ("filter", filter.clone());
        recipe->setProperty ("gainFrames", gainFrames.clone());
        recipe->setProperty ("gains", gains.clone());
        recipe->setProperty ("sourceSampleRate", sampleRate);

        if (algorithm == 2)
        {
            // The var that receives a DynamicObject takes over its ownership by reference
            // counting, so neither the stage nor the recipe is deleted by hand.
            auto* stage = new juce::DynamicObject();
            stage->setProperty ("sourceId", masterId);
            stage->setProperty ("ratio", plan.ratio);
            stage->setProperty ("offset", 0.0);
            stage->setProperty ("loopStart", (int) plan.loopStart);
            stage->setProperty ("loopEnd", (int) plan.loopEnd);
            // No crossfade: the stage loop is already whole periods of the master.
            stage->setProperty ("fadeShift", 0.0);
            stage->setProperty ("fadeStart", 1000000.0);
            stage->setProperty ("fadeLength", 1.0);
            // A single coefficient of 1 and a constant gain of 1 leave the stage neutral. The
            // instrument's own filter and gain curve act in the recipe around it and so are not
            // applied twice.
            stage->setProperty ("filter", juce::Array<juce::var>{ 1.0 });
            stage->setProperty ("gainFrames", juce::Array<juce::var>{ 0.0 });
            stage->setProperty ("gains", juce::Array<juce::var>{ 1.0 });
            recipe->setProperty ("algorithmVersion", 2);
            recipe->setProperty ("gmStage", stage);

            // All recipes of this instrument share one descriptor object, so changing it through
            // one recipe would change it for all.
            if (coloured)
                recipe->setProperty ("sourceColor", colourDescriptor);

            // The reader renders the loop from the stage's own loop through the calibration.
            if (entry.hasProperty ("loopCalibration"))
                recipe->setProperty ("loopCalibration", entry["loopCalibration"].clone());
        }
        else if (entry.hasProperty ("loopCalibration"))
        {
            fail (id + ": only a gm stage has a loop to calibrate");
        }

        recipe->setProperty ("prepareInMemory", true);
        recipes.add (recipe);
        // The region repeats the recipe's loop points, and its tuning corrects the rounding of the
        // projected period.
        regions.push_back (regionFor (recipeId,
                                      plan.root,
                                      plan.tuneCents,
                                      { true, (std::int32_t) plan.loopStart, (std::int32_t) plan.loopEnd, 0 }));
    }

    return regions;
}

/** Regions over the whole keyboard, split halfway between neighbouring roots. */
zep::SampleMappingConfiguration
    makeMapping (const juce::var& group, const RegionList& instrument, const juce::String& bankId)
{
    zep::SampleMappingConfiguration mapping;
    mapping.encryptedBankId = bankId;
    // A copy, since several groups may use one instrument with different gains and key responses.
    mapping.regions = instrument;
    std::stable_sort (mapping.regions.begin(),
                      mapping.regions.end(),
                      [] (const auto& a, const auto& b) { return a.rootMidiNote < b.rootMidiNote; });

    for (std::size_t i = 0; i < mapping.regions.size(); ++i)
    {
        auto& region = mapping.regions[i];
        // Integer division puts the split without gap or overlap. Between roots 60 and 67 the sum
        // 127 halves to 63, so the lower region ends at key 63 and the upper one begins at 64. The
        // outermost regions reach keys 0 and 127.
        region.keyLow = i == 0 ? 0 : (mapping.regions[i - 1].rootMidiNote + region.rootMidiNote) / 2 + 1;
        region.keyHigh =
            i + 1 == mapping.regions.size() ? 127 : (region.rootMidiNote + mapping.regions[i + 1].rootMidiNote) / 2;
        region.gainDb = (float) number (group, "gainDb", 0.0);
    }

    // A missing model or "standard" keeps the mapping's default. Any other unknown name fails, so
    // a spelling mistake cannot pass for the default.
    const auto model = group["amplitudeEnvelopeModel"].toString();

    if (model == "bf528a")
        mapping.amplitudeEnvelopeModel = zep::AmplitudeEnvelopeModel::bf528a;
    else if (model.isNotEmpty() && model != "standard")
        fail ("unknown amplitude-envelope model " + model);

    if (const auto& response = group["keyResponse"]; response.isObject())
        mapping.keyResponse = { (float) number (response, "lowKeyDbPerOctave"),
                                (std::int32_t) number (response, "referenceMidi"),
                                (float) number (response, "highPassHz") };

    return mapping;
}

//==============================================================================
// Speaker responses: a parametric small loudspeaker. Near: the driver's high-pass, its cone
// resonance, its upper roll-off and a faint cabinet echo, mono. Far: the near response heard
// again over a few early reflections, with a decaying diffuse tail, decorrelated per channel.

constexpr double responseRate = 48000.0;

struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;

    double process (double x)
    {
        // Transposed direct form II, where two state values hold the history. The order counts: z1
        // takes the old z2 before z2 is overwritten. Each filter object therefore belongs to a
        // single signal.
        const auto y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    static Biquad make (double b0, double b1, double b2, double a0, double a1, double a2)
    {
        // Dividing by a0 here saves the division for each sample in process. The state values are
        // not listed and start at 0.
        return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    }

    static Biquad highPass (double hz, double q)
    {
        const auto w = 2.0 * pi * hz / responseRate, alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
        // The three numerator terms add up to zero, so a constant input dies out completely. In
        // lowPass the numerator and denominator sums are equal, which passes a constant at unity
        // gain.
        return make ((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }

    static Biquad lowPass (double hz, double q)
    {
        const auto w = 2.0 * pi * hz / responseRate, alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
        return make ((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }

    static Biquad peak (double hz, double q, double db)
    {
        const auto w = 2.0 * pi * hz / responseRate, alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
        // The exponent uses 40 because the factor acts in both numerator and denominator, giving a
        // * a at the centre. For 6 dB, a is about 1.41 and the gain about 2.0.
        const auto a = std::pow (10.0, db / 40.0);
        return make (1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a);
    }
};

std::vector<Biquad> driverFilters (const juce::var& entry)
{
    // Two low-passes in series, the second 1.4 times higher, give a steeper roll-off than one.
    // Each call returns filters with cleared state.
    return { Biquad::highPass (number (entry, "lowHz"), 0.9),
             Biquad::peak (number (entry, "resonanceHz"), number (entry, "resonanceQ"), number (entry, "resonanceDb")),
             Biquad::lowPass (number (entry, "highHz"), 0.75),
             Biquad::lowPass (number (entry, "highHz") * 1.4, 0.6) };
}

// Takes the filters by value, so the state built up in one run does not reach the caller's copy.
// For each sample the filters run in list order, one feeding the next.
std::vector<double> throughFilters (std::vector<Biquad> filters, const std::vector<double>& input)
{
    std::vector<double> output (input.size());

    for (std::size_t i = 0; i < input.size(); ++i)
    {
        auto value = input[i];

        for (auto& filter : filters)
            value = filter.process (value);

        output[i] = value;
    }

    return output;
}

void fadeOutTail (std::vector<double>& response, double fraction)
{
    // With 1000 frames and a fraction of 0.25 the fade begins at frame 750 with a factor of 1,
    // passes 0.5 at frame 875 and ends just above 0. Without it a response cut off at its fixed
    // length could end in a step.
    const auto start = (std::size_t) ((1.0 - fraction) * (double) response.size());

    for (auto i = start; i < response.size(); ++i)
        response[i] *= 0.5 * (1.0 + std::cos (pi * (double) (i - start) / (double) (response.size() - start)));
}

double magnitudeAt (const std::vector<double>& response, double hz)
{
    // One term of a Fourier transform, summed directly at the wanted frequency. The frequency need
    // not fit a whole number of cycles into the response.
    auto re = 0.0, im = 0.0;

    for (std::size_t i = 0; i < response.size(); ++i)
    {
        re += response[i] * std::cos (2.0 * pi * hz * (double) i / responseRate);
        im -= response[i] * std::sin (2.0 * pi * hz * (double) i / responseRate);
    }

    return std::sqrt (re * re + im * im);
}

/** Unity gain at 1 kHz (averaged over the channels), then no sample beyond 0.98. */
void normalise (std::vector<std::vector<double>>& channels)
{
    // One gain and one peak serve all channels, so the balance between left and right is kept.
    auto gain = 0.0, peak = 0.0;

    for (const auto& channel : channels)
        gain += magnitudeAt (channel, 1000.0) / (double) channels.size();

    // Scales each value and measures the scaled peak in the same pass. If that peak is 1.4, the
    // next step multiplies by 0.7, and the gain at 1 kHz then ends up below unity.
    for (auto& channel : channels)
        for (auto& value : channel)
            peak = std::max (peak, std::abs (value /= gain));

    if (peak > 0.98)
        for (auto& channel : channels)
            for (auto& value : channel)
                value *= 0.98 / peak;
}

struct SpeakerResponse
{
    juce::String id, displayName;
    std::vector<std::vector<double>> channels;
};

std::vector<SpeakerResponse> buildSpeakers (const juce::var& description)
{
    // The output order follows the description, and responseIndex turns that order into parameter
    // values. Near responses are also remembered by id together with their settings, since a far
    // response needs both.
    std::vector<SpeakerResponse> speakers;
    std::map<juce::String, std::pair<std::vector<double>, juce::var>> nearResponses;

    for (const auto& entry : list (description, "speakers"))
    {
        SpeakerResponse speaker{ text (entry, "id"), text (entry, "displayName"), {} };
        const auto frames = (std::size_t) std::llround (number (entry, "seconds") * responseRate);
        const auto placement = text (entry, "placement");

        if (placement == "near")
        {
            // Sending a single 1 through the filters yields their impulse response, cut to the
            // requested length.
            std::vector<double> impulse (frames, 0.0);
            impulse[0] = 1.0;
            auto driver = throughFilters (driverFilters (entry), impulse);
            const auto echoFrames = (std::size_t) std::llround (number (entry, "cabinetMs") * 0.001 * responseRate);
            auto response = driver;

            // Reads from the untouched driver response, so there is a single echo. Reading from
            // the response being written would make the echo repeat itself.
            for (auto i = echoFrames; i < frames; ++i)
                response[i] += number (entry, "cabinetGain") * driver[i - echoFrames];

            fadeOutTail (response, 0.3);
            speaker.channels = { response };
            normalise (speaker.channels);
            // Stored after normalising, so the far response starts from a near one at its final
            // level.
            nearResponses[speaker.id] = { speaker.channels[0], entry };
        }
        else if (placement == "far")
        {
            const auto found = nearResponses.find (text (entry, "near"));

            if (found == nearResponses.end())
                fail ("far speaker " + speaker.id + " needs its near response listed before it");

            const auto& [near, nearSettings] = found->second;
            const auto tailSeconds = number (entry, "tailSeconds"), tailLevel = number (entry, "tailLevel");

            for (int channel = 0; channel < 2; ++channel)
            {
                std::vector<double> response (frames, 0.0);
                // Adds a scaled copy starting at the delay, and stops at the end of whichever is
                // shorter, the response or the source. The near response may therefore have
                // another length than the far one.
                auto addDelayed = [&] (const std::vector<double>& source, double milliseconds, double gain)
                {
                    const auto delay = (std::size_t) std::llround (milliseconds * 0.001 * responseRate);

                    for (std::size_t i = 0; i + delay < frames && i < source.size(); ++i)
                        response[i + delay] += gain * source[i];
                };

                addDelayed (near, 0.0, 0.7);
                auto reflected = near;
                auto reflection = 0;

                for (const auto& echo : list (entry, "reflections"))
                {
                    // Each reflection comes back duller than the one before.
                    const auto coefficient = std::exp (-2.0 * pi * 7000.0 / (1.0 + reflection++) / responseRate);
                    auto state = 0.0;

                    for (auto& value : reflected)
                        value = state = coefficient * state + (1.0 - coefficient) * value;

                    // Each entry holds the delay in milliseconds, then the gain for the first
                    // channel and the gain for the second.
                    addDelayed (reflected, (double) echo[0], (double) echo[channel + 1]);
                }

                // Doubling the seed and adding the channel gives the two sides different noise,
                // and whole-number seeds never overlap: 5 uses 10 and 11, 6 uses 12 and 13.
                Noise noise ((std::uint64_t) number (entry, "seed") * 2 + (std::uint64_t) channel);
                std::vector<double> tail (frames);

                for (std::size_t i = 0; i < frames; ++i)
                {
                    const auto t = (double) i / responseRate;
                    // exp (-6.91) is about 0.001, so the tail has dropped by 60 dB at tailSeconds.
                    // The smooth step keeps it silent for the first 3 ms and brings it in fully by
                    // 7 ms, after the direct sound.
                    tail[i] =
                        tailLevel * noise.next() * std::exp (-6.91 * t / tailSeconds) * smoothStep (t - 0.003, 0.004);
                }

                // The diffuse sound comes from the same loudspeaker, so its noise goes through the
                // near speaker's filters.
                const auto diffuse = throughFilters (driverFilters (nearSettings), tail);

                for (std::size_t i = 0; i < frames; ++i)
                    response[i] += diffuse[i];

                fadeOutTail (response, 0.25);
                speaker.channels.push_back (response);
            }

            normalise (speaker.channels);
        }
        else
        {
            fail ("speaker placement must be near or far: " + placement);
        }

        speakers.push_back (std::move (speaker));
    }

    return speakers;
}

std::vector<zep::ImpulseResponseData> toResponseData (const std::vector<SpeakerResponse>& speakers)
{
    std::vector<zep::ImpulseResponseData> responses;

    for (const auto& speaker : speakers)
    {
        zep::ImpulseResponseData response;
        response.id = speaker.id;
        response.displayName = speaker.displayName;
        response.sourceSampleRate = responseRate;
        // The size is taken from the first channel; buildSpeakers gives all channels of a speaker
        // the same length.
        response.audio.setSize ((int) speaker.channels.size(), (int) speaker.channels[0].size());

        for (int channel = 0; channel < response.audio.getNumChannels(); ++channel)
            for (int i = 0; i < response.audio.getNumSamples(); ++i)
                response.audio.setSample (channel, i, (float) speaker.channels[(std::size_t) channel][(std::size_t) i]);

        responses.push_back (std::move (response));
    }

    return responses;
}

int responseIndex (const std::vector<zep::ImpulseResponseData>& responses, const juce::String& id)
{
    // Index 0 is reserved for the identity response, which is not in the list, so the first
    // speaker built is 1.
    if (id == "identity")
        return 0;

    for (std::size_t i = 0; i < responses.size(); ++i)
        if (responses[i].id == id)
            return (int) i + 1;

    fail ("unknown speaker response " + id);
}

//==============================================================================
// Presets and groups.

void applyTone (zep::ParameterSnapshot& tone, const juce::var& values)
{
    // A category or preset without a "tone" arrives here as a void value and changes nothing.
    if (!values.isObject())
        return;

    for (const auto& property : values.getDynamicObject()->getProperties())
    {
        // Only the named values are written, which lets several calls be layered with the later
        // one winning. An unknown name is an error, since it would otherwise have no effect and go
        // unnoticed.
        const auto* field = zep::findSnapshotField (property.name.toString());

        if (field == nullptr)
            fail ("unknown tone value " + property.name.toString());

        if (field->floatMember != nullptr)
            tone.*(field->floatMember) = (float) (double) property.value;
        else if (field->integerMember != nullptr)
            tone.*(field->integerMember) = (std::int32_t) (int) property.value;
        else
            tone.*(field->boolMember) = (bool) property.value;
    }
}

// The recipes stay void when no instrument uses them. The groups and presets hold copies of their
// mappings, and regions refer to samples by id.
struct Factory
{
    zep::SampleBank bank; // plain samples and masters as stored, without regions
    juce::var recipes;
    std::vector<zep::PresetProfile> presets;
    std::vector<zep::SampleGroupDefinition> groups;
    std::vector<SpeakerResponse> speakers;
    std::vector<zep::ImpulseResponseData> responses;
};

Factory buildFactory (const juce::var& description)
{
    Factory factory;
    factory.bank.bankId = text (member (description, "bank"), "id");
    factory.bank.displayName = text (member (description, "bank"), "displayName");
    // The order of the steps follows their dependencies: presets need response indices and groups,
    // groups need the regions of their instrument, and instruments put their samples into the
    // bank.
    factory.speakers = buildSpeakers (description);
    factory.responses = toResponseData (factory.speakers);

    juce::Array<juce::var> recipes;
    std::map<juce::String, RegionList> instruments;

    for (const auto& entry : list (description, "instruments"))
    {
        const auto kind = text (entry, "kind");
        // Any kind other than "recipes" is treated as a sampled instrument. Both builders append
        // to the same bank, so its sample order follows the description.
        instruments[text (entry, "id")] = kind == "recipes" ? buildRecipeInstrument (entry, factory.bank, recipes)
                                                            : buildSampledInstrument (entry, factory.bank);
    }

    if (!recipes.isEmpty())
        factory.recipes = recipes;

    std::map<juce::String, std::size_t> groupIndex;

    for (const auto& entry : list (description, "groups"))
    {
        const auto instrument = instruments.find (text (entry, "instrument"));

        if (instrument == instruments.end())
            fail ("group " + text (entry, "id") + " names an unknown instrument");

        // Taken just before the push, so it equals the new group's position. An index stays valid
        // when the vector grows, where a pointer might not.
        groupIndex[text (entry, "id")] = factory.groups.size();
        factory.groups.push_back ({ text (entry, "id"),
                                    text (entry, "displayName"),
                                    makeMapping (entry, instrument->second, factory.bank.bankId),
                                    {} });
    }

    for (const auto& category : list (description, "categories"))
    {
        for (const auto& entry : list (category, "presets"))
        {
            zep::PresetProfile preset;
            preset.id = text (entry, "id");
            preset.displayName = list (entry, "names")[0].toString();
            preset.origin = zep::PresetProfile::builtInOrigin;

            const auto group = groupIndex.find (text (entry, "group"));

            if (group == groupIndex.end())
                fail ("preset " + preset.id + " names an unknown group");

            preset.sampleMapping = factory.groups[group->second].mapping;
            // The groups were created with empty preset lists and are filled here, in the order of
            // the description.
            factory.groups[group->second].presetIds.push_back (preset.id);

            // A preset's own speakers replace the category's pair as a whole. The first id is near
            // and the second far.
            const auto& speakers = entry.hasProperty ("speakers") ? entry["speakers"] : member (category, "speakers");
            preset.speakerIrId = speakers[0].toString();
            preset.farSpeakerIrId = speakers[1].toString();

            // Three layers, from general to specific: the base tone, the category, then the
            // preset. If all three set the same value, the preset's stays.
            applyTone (preset.audio, member (description, "baseTone"));
            applyTone (preset.audio, category["tone"]);
            applyTone (preset.audio, entry["tone"]);
            // Set after the tones, so an index given in a tone value is overwritten by the one
            // belonging to the speaker id.
            preset.audio.irIndex = responseIndex (factory.responses, preset.speakerIrId);
            preset.audio.farIrIndex = responseIndex (factory.responses, preset.farSpeakerIrId);

            require (preset.validate(), "preset " + preset.id);
            factory.presets.push_back (std::move (preset));
        }
    }

    // Has to wait until all presets are attached, because the groups' preset lists are checked
    // against the presets.
    require (zep::validateSampleGroups (factory.groups, factory.presets, 256), "sample groups");
    return factory;
}

/** The bank as the project reader rebuilds it: the stored samples, then the recipe samples. */
std::unique_ptr<zep::SampleBank> rebuildBank (const Factory& factory)
{
    // Rendering adds to a copy, so the factory keeps the bank with stored samples alone. main uses
    // the difference in size to count the rendered samples.
    auto bank = std::make_unique<zep::SampleBank> (factory.bank);
    require (zep::applySharedSourceRecipes (factory.recipes, *bank, recipeBudgetBytes), "recipes");
    return bank;
}

void auditionEveryPreset (const zep::SampleBank& bank,
                          const std::vector<zep::PresetProfile>& presets,
                          const std::vector<zep::ImpulseResponseData>& responses)
{
    for (const auto& preset : presets)
        require (zep::auditionPreset (bank, preset, responses), "audition");
}

//==============================================================================
// PresetTranslations.json, written with its texts as UTF-8 rather than escaped, so that a
// reviewer reads them and the font check finds their characters.

void writeJson (juce::MemoryOutputStream& out, const juce::var& value, int indent)
{
    const auto pad = juce::String::repeatedString (" ", indent + 2),
               closingPad = juce::String::repeatedString (" ", indent);

    if (const auto* array = value.getArray())
    {
        // Arrays without objects, such as lists of names, go on a single line. One object anywhere
        // in the array switches to one element per line.
        const auto simple =
            std::none_of (array->begin(), array->end(), [] (const juce::var& v) { return v.isObject(); });

        if (simple)
        {
            out << "[";

            for (int i = 0; i < array->size(); ++i)
            {
                out << (i == 0 ? "" : ", ");
                writeJson (out, (*array)[i], indent);
            }

            out << "]";
            return;
        }

        out << "[\n";

        for (int i = 0; i < array->size(); ++i)
        {
            out << pad;
            writeJson (out, (*array)[i], indent + 2);
            out << (i + 1 < array->size() ? ",\n" : "\n");
        }

        out << closingPad << "]";
    }
    else if (auto* object = value.getDynamicObject())
    {
        out << "{\n";
        const auto& properties = object->getProperties();

        for (int i = 0; i < properties.size(); ++i)
        {
            out << pad;
            // The key takes the same path as a text value, so it gets the same quoting and
            // escaping.
            writeJson (out, properties.getName (i).toString(), indent + 2);
            out << ": ";
            writeJson (out, properties.getValueAt (i), indent + 2);
            out << (i + 1 < properties.size() ? ",\n" : "\n");
        }

        out << closingPad << "}";
    }
    else if (value.isString())
    {
        out << "\"";

        for (auto c : value.toString())
        {
            if (c == '"' || c == '\\')
                out << "\\" << juce::String::charToString (c);
            else if (c == '\n')
                out << "\\n";
            else if (c < 0x20)
                out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
            else
                out << juce::String::charToString (c);
        }

        out << "\"";
    }
    else
    {
        out << juce::JSON::toString (value);
    }
}

juce::String makePresetTranslations (const juce::var& description)
{
    auto* root = new juce::DynamicObject();
    root->setProperty ("schemaVersion", 1);
    // Names and descriptions are matched to these languages by position, which is why each preset
    // must supply exactly three of both.
    root->setProperty ("languages", juce::Array<juce::var>{ "en", "zh-CN", "ja" });
    juce::Array<juce::var> categories;

    for (const auto& category : list (description, "categories"))
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("id", text (category, "id"));
        entry->setProperty ("artwork", text (category, "artwork"));
        entry->setProperty ("names", member (category, "names").clone());
        juce::Array<juce::var> presets;

        // The loop variable hides the category's entry inside this loop. After the loop, entry
        // means the category object again, and the finished presets are attached to that.
        for (const auto& entry : list (category, "presets"))
        {
            if (list (entry, "names").size() != 3 || list (entry, "descriptions").size() != 3)
                fail ("preset " + text (entry, "id")
                      + " needs a name and a description in each of the three languages");

            auto* preset = new juce::DynamicObject();
            preset->setProperty ("id", text (entry, "id"));
            preset->setProperty ("sourceName", list (entry, "names")[0]);
            preset->setProperty ("names", member (entry, "names").clone());
            preset->setProperty ("descriptions", member (entry, "descriptions").clone());
            preset->setProperty ("modelId", text (category, "id"));

            if (entry.hasProperty ("artwork"))
                preset->setProperty ("artwork", text (entry, "artwork"));

            presets.add (preset);
        }

        entry->setProperty ("presets", presets);
        categories.add (entry);
    }

    root->setProperty ("categories", categories);
    juce::MemoryOutputStream out;
    // The var takes over the root object, which is released once the text has been written.
    writeJson (out, juce::var (root), 0);
    out << "\n";
    return out.toString();
}

//==============================================================================
// The project container.

#if ZEP_FACTORY_HAS_PROJECT_CODEC
constexpr std::uint64_t embeddedNonce = 0x44524f564b494b31; // fixed, so the bytes are reproducible

juce::MemoryBlock writeProject (const juce::var& description, const Factory& factory, const zep::SampleBank& rebuilt)
{
    const zep::KeyboardProjectReadLimits limits;
    zep::KeyboardProject project;
    const auto& model = member (description, "model");
    project.model.projectId = text (model, "projectId");
    project.model.displayName = text (model, "displayName");
    project.model.manufacturer = text (model, "manufacturer");
    project.presets = factory.presets;
    project.sampleGroups = factory.groups;
    // Needs at least one preset. The first one is also the one whose mapping is applied to the
    // project's bank below.
    project.currentPresetId = factory.presets.front().id;
    project.sourceRecipes = factory.recipes;

    const auto& provenance = member (description, "provenance");

    for (const auto& response : factory.responses)
    {
        zep::ProjectImpulseResponse projectResponse;
        // Copies the audio and names through the base type, leaving the licence fields to be
        // filled from the shared provenance.
        static_cast<zep::ImpulseResponseData&> (projectResponse) = response;
        projectResponse.licenseSpdx = text (provenance, "licenseSpdx");
        projectResponse.copyrightNotice = text (provenance, "copyrightNotice");
        project.impulseResponses.push_back (std::move (projectResponse));
    }

    // The project owns its bank, and applying the mapping changes it, so it works on a copy of the
    // rebuilt one.
    project.combo.bank = std::make_unique<zep::SampleBank> (rebuilt);
    require (zep::applySampleMappingToBank (factory.presets.front().sampleMapping, *project.combo.bank),
             "voicing the bank with the current preset");
    require (zep::KeyboardProjectCodec::synchroniseSpeakerIrIndices (project), "speaker responses");

    // The container stays in memory until it has been read back and auditioned. A failure on the
    // way throws before the caller has anything to write.
    juce::MemoryBlock container;
    require (zep::KeyboardProjectCodec::writeToMemory (project, container, limits, embeddedNonce),
             "writing the project");

    zep::KeyboardProject decoded;
    require (zep::KeyboardProjectCodec::readFromData (container.getData(), container.getSize(), decoded, limits),
             "reading the project back");

    // The sizes are compared first because the loop below indexes the factory's presets with
    // positions from the decoded list.
    if (decoded.presets.size() != factory.presets.size() || decoded.impulseResponses.size() != factory.responses.size())
        fail ("the project read back differs from the one written");

    // The audition takes plain response data, so only the base part of each decoded response is
    // copied.
    std::vector<zep::ImpulseResponseData> decodedResponses (decoded.impulseResponses.begin(),
                                                            decoded.impulseResponses.end());

    for (std::size_t i = 0; i < decoded.presets.size(); ++i)
    {
        if (decoded.presets[i].id != factory.presets[i].id)
            fail ("the project read back lists its presets in another order");

        require (zep::auditionPreset (*decoded.combo.bank, decoded.presets[i], decodedResponses),
                 "audition after reading back");
    }

    return container;
}
#endif

//==============================================================================

bool writeIfChanged (const juce::File& file, const void* data, std::size_t size)
{
    juce::MemoryBlock existing;

    // An identical file is left alone and counts as success, so its modification time does not
    // change. Otherwise the parent folder is created if needed and the content replaced.
    if (file.existsAsFile() && file.loadFileAsData (existing) && existing.getSize() == size
        && std::memcmp (existing.getData(), data, size) == 0)
        return true;

    return file.getParentDirectory().createDirectory() && file.replaceWithData (data, size);
}

constexpr const char* usage =
    "usage: make_factory_project --description FILE [--project OUT.zepproj] [--translations OUT.json]";
} // namespace

int main (int argc, char** argv)
{
    juce::File descriptionFile, projectFile, translationsFile;

    // Options are read in pairs of name and value, so their order does not matter. A relative path
    // is resolved against the working directory, and an absolute one is used as it is.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String name (argv[i]);
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[i + 1]));

        if (name == "--description")
            descriptionFile = file;
        else if (name == "--project")
            projectFile = file;
        else if (name == "--translations")
            translationsFile = file;
        else
            descriptionFile = juce::File();
    }

    // argc includes the program name, so complete pairs give an odd count and an even one means
    // that a value is missing. Wrong usage returns 2, failed generation 1.
    if (argc % 2 == 0 || descriptionFile == juce::File())
    {
        std::fprintf (stderr, "%s\n", usage);
        return 2;
    }

    try
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        // An unreadable file or invalid JSON yields a value that is not an object, so the check
        // below covers both.
        const auto description = juce::JSON::parse (descriptionFile.loadFileAsString());

        if (!description.isObject())
            fail ("cannot read the description " + descriptionFile.getFullPathName());

        const auto factory = buildFactory (description);
        const auto bank = rebuildBank (factory);

        // A written project is auditioned as it reads back; otherwise the bank as built is.
        if (projectFile == juce::File())
            auditionEveryPreset (*bank, factory.presets, factory.responses);

        // Built before the project is written, so a preset with missing texts stops the run while
        // no output file has been touched.
        const auto translations = makePresetTranslations (description);

        std::printf ("%d presets, %d sample groups, %d samples (%d from %d recipes), %d speaker responses checked\n",
                     (int) factory.presets.size(),
                     (int) factory.groups.size(),
                     (int) bank->samples.size(),
                     (int) (bank->samples.size() - factory.bank.samples.size()),
                     factory.recipes.isArray() ? factory.recipes.size() : 0,
                     (int) factory.responses.size());

        if (projectFile != juce::File())
        {
#if ZEP_FACTORY_HAS_PROJECT_CODEC
            const auto container = writeProject (description, factory, *bank);

            if (!writeIfChanged (projectFile, container.getData(), container.getSize()))
                fail ("cannot write " + projectFile.getFullPathName());

            std::printf (
                "project: %d bytes, %s\n", (int) container.getSize(), projectFile.getFullPathName().toRawUTF8());
#else
            fail ("this build has no keyboard project codec to write " + projectFile.getFullPathName());
#endif
        }

        if (translationsFile != juce::File())
        {
            // Points into the string's own storage, so translations has to stay alive until the
            // write is done. The byte count includes the terminating zero, which the subtraction
            // keeps out of the file.
            const auto bytes = translations.toUTF8();

            if (!writeIfChanged (translationsFile, bytes.getAddress(), bytes.sizeInBytes() - 1))
                fail ("cannot write " + translationsFile.getFullPathName());
        }

        std::printf ("done in %.1f s\n", (juce::Time::getMillisecondCounterHiRes() - started) * 0.001);
        return 0;
    }
    catch (const GeneratorError& error)
    {
        std::fprintf (stderr, "make_factory_project: %s\n", error.message.toRawUTF8());
        return 1;
    }
}
