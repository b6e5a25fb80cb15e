#include "app/WindowConstrainer.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{

/** A window laid out as the standalone application's: framework-drawn title bar 26 high,
    resizable through its edges, the instrument's editor as its content. */
struct WindowFixture
{
    WindowFixture()
        : window ("Velmora Plinkett",
                  juce::Colours::black,
                  juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                  false)
        , constrainer (window)
    {
        window.setUsingNativeTitleBar (false);
        window.setTitleBarHeight (26);
        editor.reset (processor.createEditor());
        window.setContentNonOwned (editor.get(), true);
        window.setResizable (true, false);
        window.setConstrainer (&constrainer);
    }

    ~WindowFixture()
    {
        window.setConstrainer (nullptr);
        window.clearContentComponent();
    }

    VelmoraPlinkettAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::DocumentWindow window;
    zep::DocumentWindowConstrainer constrainer;
};

} // namespace

TEST (WindowConstrainer, AddsTheBorderAndTitleBarAroundTheEditorsLimits)
{
    WindowFixture fixture;

    EXPECT_EQ (fixture.window.getWidth(), 1008);
    EXPECT_EQ (fixture.window.getHeight(), 694);
    EXPECT_EQ (fixture.constrainer.getAdditionalBorder(), juce::BorderSize<int> (30, 4, 4, 4));
    EXPECT_EQ (fixture.constrainer.getWrappedConstrainer(), fixture.editor->getConstrainer());

    struct Case
    {
        const char* what;
        juce::Rectangle<int> requested;
        bool top, left, bottom, right;
        juce::Point<int> expectedContentSize;
    };

    const juce::Rectangle<int> previous (100, 100, 1008, 694);

    // The content keeps 1000:660 between 500 x 330 and 2000 x 1320 whatever is asked.
    const Case cases[] = {
        { "unchanged", previous, false, false, true, true, { 1000, 660 } },
        { "right edge to 1208", { 100, 100, 1208, 694 }, false, false, false, true, { 1200, 792 } },
        { "corner far too small", { 100, 100, 108, 64 }, false, false, true, true, { 500, 330 } },
        { "corner far too large", { 100, 100, 5008, 4034 }, false, false, true, true, { 2000, 1320 } },
        { "left edge out by 100", { 0, 100, 1108, 694 }, false, true, false, false, { 1100, 726 } },
        { "top edge down by 364", { 100, 464, 1008, 330 }, true, false, false, false, { 500, 330 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto bounds = c.requested;
        fixture.constrainer.checkBounds (bounds, previous, { 0, 0, 8000, 8000 }, c.top, c.left, c.bottom, c.right);

        EXPECT_EQ (bounds.getWidth() - 8, c.expectedContentSize.x);
        EXPECT_EQ (bounds.getHeight() - 34, c.expectedContentSize.y);

        // The edges opposite the dragged ones stay where they were.
        if (c.left)
            EXPECT_EQ (bounds.getRight(), previous.getRight());
        else
            EXPECT_EQ (bounds.getX(), previous.getX());

        if (c.top)
            EXPECT_EQ (bounds.getBottom(), previous.getBottom());
        else
            EXPECT_EQ (bounds.getY(), previous.getY());
    }
}

TEST (WindowConstrainer, WithoutAnEditorActsAsAPlainConstrainer)
{
    juce::DocumentWindow window ("plain", juce::Colours::black, juce::DocumentWindow::closeButton, false);
    zep::DocumentWindowConstrainer constrainer (window);
    constrainer.setMinimumSize (200, 100);
    juce::Label content;
    content.setSize (300, 300);
    window.setContentNonOwned (&content, true);

    EXPECT_EQ (constrainer.getWrappedConstrainer(), nullptr);

    juce::Rectangle<int> bounds (10, 10, 50, 50);
    constrainer.checkBounds (bounds, { 10, 10, 300, 300 }, { 0, 0, 2000, 2000 }, false, false, true, true);
    EXPECT_EQ (bounds, juce::Rectangle<int> (10, 10, 200, 100));

    window.clearContentComponent();
}
