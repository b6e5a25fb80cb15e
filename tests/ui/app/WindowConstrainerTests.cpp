/*
 * Checks how the standalone window keeps the editor's 1000:660 shape and size limits once a title
 * bar and border surround it. The fixture joins a processor, its editor, a fitted window and a
 * constrainer that adds the frame to the editor's own limits. Some tests call the constrainer
 * directly with requested bounds or a usable area; others resize the window or the editor and read
 * back where both ended up. Expected sizes count the frame as 8 pixels of width and 34 of height.
 */
#include "app/FittedContentWindow.h"
#include "app/WindowConstrainer.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{

/** A window laid out as the standalone application's: framework-drawn title bar 26 high,
    resizable through its edges (border 4), the instrument's editor as its content, shown whole at
    any size. */
struct WindowFixture
{
    // The constrainer is built on the window, so the window is declared before it. The title bar
    // height is set before the content, because passing true to setContentNonOwned sizes the
    // window around the editor.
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

    // Members die in reverse order, the constrainer before the window and the window before the
    // editor. Both links are cut here while everything is alive, so the window never holds a
    // pointer to a destroyed constrainer.
    ~WindowFixture()
    {
        window.setConstrainer (nullptr);
        window.clearContentComponent();
    }

    // Declared before the editor it creates, so that the editor is destroyed first.
    VelmoraPlinkettAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    zep::FittedContentWindow window;
    zep::DocumentWindowConstrainer constrainer;
};

/** How far a size is from 1000:660, in pixels of width. */
double offRatio (juce::Rectangle<int> area) { return std::abs (area.getWidth() - area.getHeight() * 1000.0 / 660.0); }

} // namespace

TEST (WindowConstrainer, AddsTheBorderAndTitleBarAroundTheEditorsLimits)
{
    WindowFixture fixture;

    // 1000 + 4 + 4 = 1008 wide and 660 + 30 + 4 = 694 high.
    EXPECT_EQ (fixture.window.getWidth(), 1008);
    EXPECT_EQ (fixture.window.getHeight(), 694);
    // Order is top, left, bottom, right; the top 30 is the 26 pixel title bar plus the 4 pixel
    // border.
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
        // The 8000 x 8000 limits are larger than any permitted window, so only the editor's ratio
        // and size range shape the result. For the right edge at 1208, the content is 1208 - 8 =
        // 1200 wide, and 1200 * 660 / 1000 gives 792 high.
        fixture.constrainer.checkBounds (bounds, previous, { 0, 0, 8000, 8000 }, c.top, c.left, c.bottom, c.right);

        EXPECT_EQ (bounds.getWidth() - 8, c.expectedContentSize.x);
        EXPECT_EQ (bounds.getHeight() - 34, c.expectedContentSize.y);

        // The edges opposite the dragged ones stay where they were.
        if (c.left)
            EXPECT_EQ (bounds.getRight(), previous.getRight());
        else
            EXPECT_EQ (bounds.getX(), previous.getX());

        // With the top edge dragged, the bottom stays at 100 + 694 = 794. The request leaves only
        // 330 - 34 = 296 for the content, below the minimum of 330, so the top edge has to give
        // way.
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

    // A Label is no plugin editor, so there is no constrainer to wrap and the limits set directly
    // on this one apply.
    EXPECT_EQ (constrainer.getWrappedConstrainer(), nullptr);

    juce::Rectangle<int> bounds (10, 10, 50, 50);
    constrainer.checkBounds (bounds, { 10, 10, 300, 300 }, { 0, 0, 2000, 2000 }, false, false, true, true);
    // The minimum applies to the whole window here, with no frame added: 50 x 50 grows to exactly
    // 200 x 100, its top-left corner fixed.
    EXPECT_EQ (bounds, juce::Rectangle<int> (10, 10, 200, 100));

    // The label is declared after the window and is destroyed first, so it is detached while it
    // still exists.
    window.clearContentComponent();
}

TEST (WindowConstrainer, KeepsTheWindowWithinTheLimits)
{
    WindowFixture fixture;

    const juce::Rectangle<int> screen (0, 0, 1280, 1024), small (0, 0, 1024, 600), tiny (0, 0, 400, 300);
    // Its right edge is at 136 + 1008 = 1144 and its bottom at 165 + 694 = 859; these are the
    // anchors when the left or top edge is dragged.
    const juce::Rectangle<int> previous (136, 165, 1008, 694);

    // A dragged edge ("t", "l", "b", "r") stops at the limits and the other edges follow at the
    // ratio: content 1136 x 750 is the largest at 1000:660 in the 1144 pixels right of x 136.
    // Without a drag the window keeps to the limits' size.
    const struct
    {
        const char* what;
        juce::Rectangle<int> limits;
        const char* dragged;
        juce::Rectangle<int> requested, expected;
    } cases[] = {
        { "bottom edge beyond", screen, "b", { 136, 165, 1008, 1235 }, { 136, 165, 1144, 784 } },
        { "top edge beyond", screen, "t", { 136, -135, 1008, 994 }, { 136, 75, 1144, 784 } },
        { "corner beyond", screen, "br", { 136, 165, 3000, 3000 }, { 136, 165, 1144, 784 } },
        { "left edge beyond", screen, "l", { -500, 165, 1644, 694 }, { 0, 165, 1144, 784 } },
        { "within the limits: unchanged", screen, "br", { 136, 165, 1108, 760 }, { 136, 165, 1108, 760 } },
        { "larger than a small screen", small, "", { 0, 0, 1008, 694 }, { 0, 0, 866, 600 } },
        { "a screen below the smallest size", tiny, "", { 0, 0, 1008, 694 }, { 0, 0, 400, 293 } },
    };

    // With the top edge dragged, the bottom stays at 859 and the height becomes 784, so y is 859 -
    // 784 = 75. On the small screen height decides: 600 - 34 = 566 of content needs about 858 of
    // width, plus 8 is 866. On the tiny one width decides: 392 of content gives about 259 of
    // height, plus 34 is 293, even though that is below the editor's minimum.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::String dragged (c.dragged);
        auto bounds = c.requested;
        fixture.constrainer.checkBounds (bounds,
                                         previous,
                                         c.limits,
                                         dragged.contains ("t"),
                                         dragged.contains ("l"),
                                         dragged.contains ("b"),
                                         dragged.contains ("r"));

        EXPECT_EQ (bounds, c.expected);
        EXPECT_TRUE (c.limits.contains (bounds)) << bounds.toString();
        // The ratio holds for the content, so the frame is taken off first. Rounding the height by
        // half a pixel shifts the matching width by about 0.76, which the tolerance of 1 allows.
        EXPECT_LE (offRatio (juce::BorderSize<int> (30, 4, 4, 4).subtractedFrom (bounds)), 1.0);
    }
}

TEST (WindowConstrainer, SizeHintsForTheWindowManager)
{
    WindowFixture fixture;

    const struct
    {
        juce::Rectangle<int> usableArea;
        juce::Point<int> minimum, maximum;
    } cases[] = {
        { { 0, 0, 1920, 1080 }, { 508, 364 }, { 1593, 1080 } },
        { { 0, 0, 1280, 1024 }, { 508, 364 }, { 1280, 874 } },
        { { 100, 50, 2560, 1600 }, { 508, 364 }, { 2008, 1354 } }, // the editor's largest size
        { { 0, 0, 800, 600 }, { 508, 364 }, { 800, 557 } },
        { { 0, 0, 400, 300 }, { 400, 293 }, { 400, 293 } }, // smaller than the smallest size
    };

    // For 1920 x 1080 the height decides: 1080 - 34 = 1046 of content needs about 1585 of width,
    // plus 8 is 1593. When the area cannot hold the editor's minimum, minimum and maximum become
    // the same size, so the minimum never exceeds the maximum.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.usableArea.toString());
        const auto hints = fixture.constrainer.getSizeHints (c.usableArea);

        EXPECT_EQ (juce::Point<int> (hints.minimumWidth, hints.minimumHeight), c.minimum);
        EXPECT_EQ (juce::Point<int> (hints.maximumWidth, hints.maximumHeight), c.maximum);
        // The base size is the frame alone; the ratio applies to what remains after subtracting
        // it.
        EXPECT_EQ (juce::Point<int> (hints.baseWidth, hints.baseHeight), juce::Point<int> (8, 34));
        // Cross-multiplying accepts any equal pair, such as 50:33, where both sides are 33000. A
        // pair of zeros would pass as well, which the next check rules out.
        EXPECT_EQ (hints.aspectNumerator * 660, hints.aspectDenominator * 1000); // 1000:660 reduced
        EXPECT_GT (hints.aspectDenominator, 0);
    }

    juce::DocumentWindow plainWindow ("plain", juce::Colours::black, juce::DocumentWindow::closeButton, false);
    zep::DocumentWindowConstrainer plain (plainWindow);
    const auto plainHints = plain.getSizeHints ({ 0, 0, 1280, 1024 });
    EXPECT_EQ (juce::Point<int> (plainHints.maximumWidth, plainHints.maximumHeight), juce::Point<int> (1280, 1024));
    // Without an editor there is no ratio to hold, shown by a zero denominator, and the maximum is
    // the full usable area.
    EXPECT_EQ (plainHints.aspectDenominator, 0);
}

TEST (FittedContentWindow, ShowsTheEditorWholeAndCentredAtAnyWindowSize)
{
    WindowFixture fixture;
    // The expected rectangles below rely on this start: the content area begins at (4, 30), inside
    // the frame.
    ASSERT_EQ (fixture.editor->getBounds(), juce::Rectangle<int> (4, 30, 1000, 660));

    const struct
    {
        int width, height;
        juce::Rectangle<int> expectedEditor;
    } cases[] = {
        { 1008, 694, { 4, 30, 1000, 660 } }, // the ratio itself: no margins
        { 300, 200, { 24, 30, 252, 166 } }, // below the smallest size: scaled down, not clipped
        { 600, 400, { 22, 30, 555, 366 } }, // too wide: margins left and right
        { 700, 1000, { 4, 284, 692, 457 } }, // too tall: margins above and below
        { 1920, 500, { 607, 30, 706, 466 } }, { 2500, 1700, { 4, 40, 2492, 1645 } }, // beyond the largest size
        { 509, 364, { 4, 30, 500, 330 } }, // a pixel off the ratio
    };

    // For 600 x 400 the content area is 592 x 366. A height of 366 allows a width of about 555,
    // and the 37 pixels left over split into 18 and 19, so x is 4 + 18 = 22.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        fixture.window.setBounds (50, 40, c.width, c.height);

        // The window keeps the size it was given (a window manager's choice is not fought).
        EXPECT_EQ (fixture.window.getBounds(), juce::Rectangle<int> (50, 40, c.width, c.height));

        const auto editor = fixture.editor->getBounds();
        EXPECT_EQ (editor, c.expectedEditor);
        EXPECT_LE (offRatio (editor), 1.0);

        const auto inside = juce::Rectangle<int> (4, 30, c.width - 8, c.height - 34);
        EXPECT_TRUE (inside.contains (editor));
        // An odd remainder cannot be halved evenly, so opposite margins may differ by one pixel.
        EXPECT_LE (std::abs ((editor.getX() - inside.getX()) - (inside.getRight() - editor.getRight())), 1);
        EXPECT_LE (std::abs ((editor.getY() - inside.getY()) - (inside.getBottom() - editor.getBottom())), 1);
    }
}

TEST (FittedContentWindow, FollowsTheEditorsOwnResizeWithinTheDisplay)
{
    WindowFixture fixture;
    fixture.window.setBounds (0, 0, 1008, 694);

    fixture.editor->setSize (1200, 792);
    // The resize goes from content to window here: the frame is added to 1200 x 792 and the
    // top-left corner stays put.
    EXPECT_EQ (fixture.window.getBounds(), juce::Rectangle<int> (0, 0, 1208, 826));
    EXPECT_EQ (fixture.editor->getBounds(), juce::Rectangle<int> (4, 30, 1200, 792));

    // The editor asks for its largest size; the window stays within the display's usable area
    // and shows the editor whole in what it got.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto usable = display->userArea;
    // Starting at the usable area's corner gives the window all of that area to grow into.
    fixture.window.setTopLeftPosition (usable.getPosition());
    fixture.editor->setSize (2000, 1320);

    const auto window = fixture.window.getBounds();
    EXPECT_TRUE (usable.contains (window)) << window.toString() << " in " << usable.toString();
    // The exact size depends on the display, so it is derived from the window: the editor must
    // fill everything inside the frame, with no margins.
    EXPECT_EQ (fixture.editor->getBounds(),
               juce::Rectangle<int> (4, 30, window.getWidth() - 8, window.getHeight() - 34));
    EXPECT_LE (offRatio (fixture.editor->getBounds()), 1.0);
}
