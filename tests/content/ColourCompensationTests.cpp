/*
 * Checks the step that takes a coloured mono master and its colour descriptor and computes the
 * clean samples up to the loop end, plus one guard frame equal to the loop start. The descriptor
 * goes in as JSON or as a SourceColour; the tests start from a valid one, change what they are
 * about and look at the result and at the output pointer. Refusals share one message, so the case
 * names tell which rule was meant. The round trip colours a known signal forwards and expects it
 * back.
 */
#include "content/ColourCompensation.h"
#include "fixtures/RecipeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zep
{
namespace
{
using test::makeJsonNumbers;
using test::withMember;

constexpr const char* failureMessage = "Invalid shared-master color compensation";

// The default of 500 frames leaves room behind the loop end 400 of baseColour(), and the loop end
// cases rely on exactly this length.
SampleAsset makeMaster (std::size_t frames = 500)
{
    return test::makeMonoMaster ("master", test::makeMasterSignal (frames));
}

// In order: gain, amount, drive, normalisationGain, loopStart, loopEnd, kernel. The kernel sums to
// 0.9, so sum * amount is 0.09, well below the bound of 0.25, and a case that changes one member
// isn't refused because of another.
SourceColour baseColour() { return SourceColour{ 0.95, 0.1, 0.2, 1.2, 100, 400, { 0.2, 0.5, 0.2 } }; }

// One member of a valid descriptor is given this value; a void var is used for the cases where the
// member is missing.
struct MemberCase
{
    const char* name;
    const char* member;
    juce::var value;
    bool accepted;
};

juce::var repeated (int count, const juce::var& value)
{
    juce::Array<juce::var> values;

    for (int i = 0; i < count; ++i)
        values.add (value);

    return values;
}

TEST (ColourCompensation, EachMemberRuleAcceptsOrRefusesItsBoundaryValues)
{
    // Puts the element between two valid taps: the count stays odd and the sum small, so the
    // element's type alone decides.
    const auto kernelWith = [] (const juce::var& element) {
        return juce::var (juce::Array<juce::var>{ 0.1, element, 0.1 });
    };

    // The loop end is exclusive: with 400, start 398 leaves frames 398 and 399, and start 399
    // leaves just one. The long kernels sum to 0.257 and 0.259, which times 0.1 is far below 0.25,
    // so it is the tap count that separates them.
    const MemberCase cases[] = {
        { "version 1.0 is the integer 1", "version", 1.0, true },
        { "version 2", "version", 2, false },
        { "version as text", "version", "1", false },
        { "version missing", "version", juce::var(), false },
        { "gain at its upper bound", "gain", 1.1, true },
        { "gain below 0.8", "gain", 0.79, false },
        { "gain as text", "gain", "0.9", false },
        { "amount 0", "amount", 0.0, true },
        { "negative amount", "amount", -0.01, false },
        { "drive 0 is no saturation", "drive", 0.0, true },
        { "drive above 0.3", "drive", 0.31, false },
        { "drive as a boolean", "drive", true, false },
        { "normalisation absent means 1", "normalisationGain", juce::var(), true },
        { "normalisation 0.05", "normalisationGain", 0.05, false },
        { "normalisation 100", "normalisationGain", 100.0, true },
        { "normalisation above 100", "normalisationGain", 101.0, false },
        { "negative loop start", "loopStart", -1, false },
        { "fractional loop start", "loopStart", 10.5, false },
        { "loop of two frames", "loopStart", 398, true },
        { "loop of one frame", "loopStart", 399, false },
        { "loop end at the master's end", "loopEnd", 500, true },
        { "loop end past the master's end", "loopEnd", 501, false },
        { "even kernel", "kernel", makeJsonNumbers ({ 0.5, 0.5 }), false },
        { "empty kernel", "kernel", juce::Array<juce::var>(), false },
        { "kernel of 257 taps", "kernel", repeated (257, 0.001), true },
        { "kernel of 259 taps", "kernel", repeated (259, 0.001), false },
        { "kernel with a text element", "kernel", kernelWith ("0.5"), false },
        { "kernel with a boolean element", "kernel", kernelWith (false), false },
        { "kernel that is not an array", "kernel", 0.5, false },
        // With amount 0.1 the bound sum * amount < 0.25 allows a sum just below 2.5.
        { "kernel sum 2.4", "kernel", makeJsonNumbers ({ 1.2, 0.0, 1.2 }), true },
        { "kernel sum exactly 2.5", "kernel", makeJsonNumbers ({ 1.25, 0.0, 1.25 }), false },
    };

    const auto master = makeMaster();
    const auto base = test::makeSourceColourJson (baseColour());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh null pointer for each case, so that a refused descriptor which still produced
        // output would be noticed.
        std::shared_ptr<std::vector<float>> restored;
        const auto result = applyColourCompensation (withMember (base, c.member, c.value), master, restored);
        EXPECT_EQ (result.wasOk(), c.accepted);

        if (!c.accepted)
        {
            EXPECT_EQ (result.getErrorMessage(), failureMessage);
            EXPECT_EQ (restored, nullptr);
        }
    }
}

TEST (ColourCompensation, KernelBoundIsStrictAtAmountTwoTenths)
{
    // 1.25 * 0.2 is exactly 0.25 in binary, so the strict bound is really tested.
    const auto master = makeMaster();
    auto colour = test::makeSourceColourJson (baseColour());
    colour = withMember (colour, "amount", 0.2);

    std::shared_ptr<std::vector<float>> restored;
    // The sums are 1.25 and 1.24; times 0.2 they give 0.25, which is refused, and 0.248, which
    // passes.
    EXPECT_FALSE (
        applyColourCompensation (withMember (colour, "kernel", makeJsonNumbers ({ 0.5, 0.25, 0.5 })), master, restored)
            .wasOk());
    EXPECT_TRUE (
        applyColourCompensation (withMember (colour, "kernel", makeJsonNumbers ({ 0.5, 0.24, 0.5 })), master, restored)
            .wasOk());
}

TEST (ColourCompensation, RefusesMastersItCannotRestore)
{
    const auto colour = test::makeSourceColourJson (baseColour());

    // The second channel copies the first, so nothing but the channel count can cause the refusal.
    auto stereo = makeMaster();
    stereo.numChannels = 2;
    stereo.channelData[1] = stereo.channelData[0];

    // The limit is 1,000,000 frames of master, inclusive. The loop still ends at 400 in both long
    // masters, so their length alone makes the difference.
    auto tooLong = makeMaster();
    tooLong.channelData[0].resize (1'000'001, 0.0f);

    auto longest = makeMaster();
    longest.channelData[0].resize (1'000'000, 0.0f);

    std::shared_ptr<std::vector<float>> restored;
    EXPECT_EQ (applyColourCompensation (colour, stereo, restored).getErrorMessage(), failureMessage);
    EXPECT_EQ (applyColourCompensation (colour, tooLong, restored).getErrorMessage(), failureMessage);
    EXPECT_TRUE (applyColourCompensation (colour, longest, restored).wasOk());
}

TEST (ColourCompensation, SaturationArgumentMustStayBelowPointNineNine)
{
    struct Case
    {
        const char* name;
        double normalisationGain;
        bool accepted;
    };

    // The first frame is 1.0: with drive 0.3 the argument is 0.3 / n.
    const Case cases[] = {
        { "level 1: argument 0.3", 1.0, true },
        { "level 0.3: argument 1", 0.3, false },
    };

    // Frame 0 lies before the loop start 100, so this also shows that the rule covers frames
    // outside the loop.
    auto master = makeMaster();
    master.channelData[0][0] = 1.0f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Gain 1 and amount 0 keep level and filter out of the way. Drive 0.3 is itself allowed,
        // as the first case shows; with n = 0.3 the argument becomes 0.3 / 0.3 = 1 and must be
        // refused.
        auto colour = baseColour();
        colour.drive = 0.3;
        colour.gain = 1.0;
        colour.normalisationGain = c.normalisationGain;
        colour.amount = 0.0;

        std::shared_ptr<std::vector<float>> restored;
        EXPECT_EQ (applyColourCompensation (colour, master, restored).wasOk(), c.accepted);
    }
}

TEST (ColourCompensation, ZeroKernelWithoutDriveIsAPlainDivisionAndTheGuardRepeatsTheLoopStart)
{
    // A single zero tap makes the filter add nothing and drive 0 leaves out the saturation, so
    // just the two level divisions remain.
    auto colour = baseColour();
    colour.kernel = { 0.0 };
    colour.drive = 0.0;

    const auto master = makeMaster();
    std::shared_ptr<std::vector<float>> restored;
    ASSERT_TRUE (applyColourCompensation (colour, master, restored).wasOk());
    // 400 frames up to the loop end and one guard frame.
    ASSERT_EQ (restored->size(), 401u);

    // The comparison is exact: the division must run in double, first by the normalisation gain
    // 1.2, then by the gain 0.95, and be rounded to float once at the end. Another order or
    // precision could change the last bit.
    for (std::size_t i = 0; i < 400; ++i)
        EXPECT_EQ ((*restored)[i], static_cast<float> (static_cast<double> (master.channelData[0][i]) / 1.2 / 0.95))
            << "frame " << i;

    EXPECT_EQ (restored->back(), (*restored)[100]);
}

TEST (ColourCompensation, RestoredValuesBeyondTwoFail)
{
    // Undoing the levels gives 0.5 / 0.1 / 0.95, about 5.3, and a filter share of 0.09 can't bring
    // that down to 2. Drive has to be 0 here: with 0.2 the saturation argument would be 0.2 * 0.5
    // / 0.1 = 1 and that rule would refuse the master first.
    auto colour = baseColour();
    colour.drive = 0.0;
    colour.normalisationGain = 0.1;

    const auto master = test::makeMonoMaster ("master", std::vector<float> (500, 0.5f));
    // The caller already holds a result. Comparing the pointers afterwards shows that a failure
    // doesn't replace it.
    auto restored = std::make_shared<std::vector<float>> (3, 7.0f);
    const auto before = restored;

    EXPECT_EQ (applyColourCompensation (colour, master, restored).getErrorMessage(), failureMessage);
    EXPECT_EQ (restored, before);
}

TEST (ColourCompensation, UndoesTheForwardColouring)
{
    struct Case
    {
        const char* name;
        SourceColour colour;
    };

    // An odd number of taps with both signs, since the cosine turns negative from i = 6 on.
    std::vector<double> longKernel (33);

    for (std::size_t i = 0; i < longKernel.size(); ++i)
        longKernel[i] = 0.05 * std::cos (0.3 * static_cast<double> (i));

    // The strongest case comes close to the filter bound: its kernel sums to 2.3, times 0.1 is
    // 0.23. The wide kernel has 33 taps against a loop of 5 frames, 1990 to 1994, so it reaches
    // past both ends of the loop. Loop ends have to stay within the 2000 frames of the clean
    // signal.
    const Case cases[] = {
        { "filter and saturation", { 0.9, 0.2, 0.25, 1.0, 300, 1700, { -0.3, 0.5, 0.4 } } },
        { "filter only", { 1.05, 0.15, 0.0, 1.0, 0, 1000, { 0.2, 0.6, 0.2, 0.1, -0.3 } } },
        { "level and strongest saturation", { 0.8, 0.1, 0.3, 1.6, 50, 1990, { 0.9, 0.5, 0.9 } } },
        { "33-tap kernel", { 1.0, 0.2, 0.1, 1.0, 512, 1536, longKernel } },
        { "kernel wider than the loop", { 1.0, 0.05, 0.2, 1.0, 1990, 1995, longKernel } },
        { "amount 0", { 0.95, 0.0, 0.2, 1.0, 10, 20, { 1.0 } } },
    };

    // A slow, a middle and a fast sine, so that errors of the filter show at low and high
    // frequencies. The peak can't exceed 0.5 + 0.2 + 0.05 = 0.75.
    std::vector<double> clean (2000);

    for (std::size_t i = 0; i < clean.size(); ++i)
    {
        const auto t = static_cast<double> (i);
        clean[i] = 0.5 * std::sin (0.013 * t) + 0.2 * std::sin (0.31 * t + 1.0) + 0.05 * std::sin (2.1 * t);
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto master = test::makeMonoMaster ("master", test::applyForwardColouring (c.colour, clean));

        std::shared_ptr<std::vector<float>> restored;
        ASSERT_TRUE (applyColourCompensation (test::makeSourceColourJson (c.colour), master, restored).wasOk());
        ASSERT_EQ (restored->size(), static_cast<std::size_t> (c.colour.loopEnd + 1));

        auto largestError = 0.0;

        for (std::size_t i = 0; i < static_cast<std::size_t> (c.colour.loopEnd); ++i)
            largestError = std::max (largestError, std::abs (static_cast<double> ((*restored)[i]) - clean[i]));

        // Rounding to float costs at most about 3e-8 at this level, so nearly all of the tolerance
        // is left for the inversion itself.
        EXPECT_LT (largestError, 1.0e-6);
        EXPECT_EQ (restored->back(), (*restored)[static_cast<std::size_t> (c.colour.loopStart)]);
    }
}

TEST (ColourCompensation, DescriptorsCompareByValueNotByText)
{
    // Reading a descriptor needs the master too, as the loop is checked against its length.
    const auto master = makeMaster();
    const auto written = test::makeSourceColourJson (baseColour());

    // Integers written as doubles, members in another order, an extra member that is ignored.
    const auto rewritten = test::makeJsonObject ({ { "kernel", makeJsonNumbers ({ 0.2, 0.5, 0.2 }) },
                                                   { "loopEnd", 400.0 },
                                                   { "loopStart", 100.0 },
                                                   { "version", 1.0 },
                                                   { "drive", 0.2 },
                                                   { "amount", 0.1 },
                                                   { "gain", 0.95 },
                                                   { "normalisationGain", 1.2 },
                                                   { "comment", "measured" } });

    const auto a = readSourceColour (written, master);
    const auto b = readSourceColour (rewritten, master);
    // Both must hold a value before they are dereferenced below.
    ASSERT_TRUE (a.has_value() && b.has_value());
    EXPECT_EQ (*a, *b);

    // A difference of 1e-7 is still a valid amount but another descriptor: equality has no
    // tolerance.
    const auto c = readSourceColour (withMember (written, "amount", 0.1000001), master);
    ASSERT_TRUE (c.has_value());
    EXPECT_NE (*a, *c);
}
} // namespace
} // namespace zep
