#include "ui/panel/PresetBrowserComponent.h"

#include "fixtures/PresetBrowserFixtures.h"
#include "fixtures/ProcessLifetimeLookAndFeel.h"
#include "ui/foundation/UiLanguage.h"
#include "ui/foundation/ZepLookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
zep::ZepLookAndFeel& sharedLookAndFeel() { return zep::test::processLifetimeLookAndFeel(); }

/** A browser over the fixture catalogue, opened on a program. Leaked with the framework. */
zep::PresetBrowserComponent& openBrowser (int program, int width, int height)
{
    static auto* browser = []
    {
        auto* created = new zep::PresetBrowserComponent (sharedLookAndFeel());
        created->setCategories (zep::test::makeBrowserCategories());
        return created;
    }();

    browser->setBounds (0, 0, width, height);
    browser->setSelection (program, 0);
    return *browser;
}
} // namespace

// A whole frame of the overlay with eight rows in view and a laid-out description: what every
// animation frame of the scrolling list paints (the goal is well under 8 ms at 1000 x 660).
static void paintWholeBrowser (benchmark::State& state)
{
    sharedLookAndFeel().language = static_cast<int> (state.range (2));
    const auto width = static_cast<int> (state.range (0)), height = static_cast<int> (state.range (1));
    auto& browser = openBrowser (10, width, height); // rows 3 to 10 in view
    browser.setDemoPlaybackState (true, 0.25f);
    juce::Image image (juce::Image::ARGB, width, height, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        browser.paintEntireComponent (g, false);
    }

    state.counters["rows in view"] = 8;
}
BENCHMARK (paintWholeBrowser)
    ->Args ({ 1000, 660, 0 })
    ->Args ({ 1000, 660, 1 })
    ->Args ({ 2000, 1320, 0 })
    ->Unit (benchmark::kMillisecond);

// The worst description: one that does not fit even at the smallest size, so it is laid out at
// all seven sizes from 13 down to 10. Changing the language forces a new layout each time.
static void layOutOverflowingDescription (benchmark::State& state)
{
    auto& lookAndFeel = sharedLookAndFeel();
    auto& browser = openBrowser (5, 1000, 660);
    int language = 0;

    for (auto _ : state)
    {
        lookAndFeel.language = language;
        language = 1 - language; // the Chinese text is missing, so both languages show the English one
        browser.updateDescriptionLayout();
        benchmark::DoNotOptimize (browser.getDescriptionLayout().getHeight());
    }

    state.counters["font size"] = browser.getDescriptionFontSize();
}
BENCHMARK (layOutOverflowingDescription)->Unit (benchmark::kMicrosecond);
