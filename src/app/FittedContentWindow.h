#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zep
{

/** A document window that shows its content whole at whatever size it is given.

    With a zep::BorderedComponentBoundsConstrainer as its constrainer, the content gets the
    largest area at the constrainer's aspect ratio inside the border and title bar, centred; the
    window's background fills the margins. A window manager may give the window any size
    (tiling, snapping, its own resizing): the content is scaled, never clipped or stretched.

    When the content changes its own size (an editor's corner resizer), the window takes that
    size with its border added, through its constrainer, and fits the content to what it got. The
    window always follows its content in this way, whatever was asked of setContent. */
class FittedContentWindow : public juce::DocumentWindow
{
public:
    using juce::DocumentWindow::DocumentWindow;

    /** The border and title bar, with the margins that centre the content at its ratio added. */
    juce::BorderSize<int> getContentComponentBorder() override;

    void childBoundsChanged (juce::Component* child) override;
};

} // namespace zep
