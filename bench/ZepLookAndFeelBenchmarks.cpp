#include "ui/foundation/ZepLookAndFeel.h"

#include "fixtures/ProcessLifetimeLookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
zep::ZepLookAndFeel& sharedLookAndFeel() { return zep::test::processLifetimeLookAndFeel(); }
} // namespace

// Every paint of every control asks for its font: one cache lookup under the lock and a Font.
static void makeFont (benchmark::State& state)
{
    auto& lookAndFeel = sharedLookAndFeel();
    const auto role = static_cast<int> (state.range (0));

    for (auto _ : state)
    {
        auto font = lookAndFeel.makeFont (role, false, false, 13.0f);
        benchmark::DoNotOptimize (font);
    }
}
BENCHMARK (makeFont)->Arg (2)->Arg (0)->Arg (3);

// Every paint translates its texts; the table is parsed on the first non-English call only.
static void translateUiText (benchmark::State& state)
{
    const juce::String keys[] = { "Master", "Limiter threshold", "Not a translated text" };
    const auto& key = keys[state.range (0)];
    const auto language = static_cast<int> (state.range (1));
    benchmark::DoNotOptimize (zep::translateUiText (key, language));

    for (auto _ : state)
    {
        auto text = zep::translateUiText (key, language);
        benchmark::DoNotOptimize (text);
    }
}
BENCHMARK (translateUiText)->Args ({ 0, 0 })->Args ({ 0, 1 })->Args ({ 1, 2 })->Args ({ 2, 2 });

// Drawing a short caption that mixes Latin and Chinese through the fallback typeface.
static void drawMixedCaption (benchmark::State& state)
{
    auto& lookAndFeel = sharedLookAndFeel();
    juce::Image image (juce::Image::ARGB, 200, 40, true);
    juce::Graphics g (image);
    g.setFont (lookAndFeel.makeFont (zep::ZepLookAndFeel::arimo, false, false, 13.0f));
    const auto text = juce::String::fromUTF8 ("DAC \xe9\x99\x8d\xe8\xb4\xa8 -12.5 dB");

    for (auto _ : state)
        g.drawText (text, image.getBounds().toFloat(), juce::Justification::centredLeft, true);
}
BENCHMARK (drawMixedCaption);
