#pragma once

#include "app/WindowSizeHints.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zep
{

/** A size constrainer that lets another constrainer govern the inside of a window and adds the
    window's frame around it.

    checkBounds takes the additional border off the proposed bounds, lets the wrapped constrainer
    check what is left, puts the border back and keeps the edges that are not being dragged where
    they were. The window never grows beyond the limits it is checked against (for a window on the
    desktop, the usable area of its display): a dragged edge stops at the limits' edge and the
    other sizes follow at the inside's ratio. Without a wrapped constrainer it acts as a plain
    juce::ComponentBoundsConstrainer. */
class BorderedComponentBoundsConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    /** The constrainer of the inside; null when there is none. */
    virtual juce::ComponentBoundsConstrainer* getWrappedConstrainer() const = 0;

    /** The frame around the inside. */
    virtual juce::BorderSize<int> getAdditionalBorder() const = 0;

    void checkBounds (juce::Rectangle<int>& bounds,
                      const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits,
                      bool isStretchingTop,
                      bool isStretchingLeft,
                      bool isStretchingBottom,
                      bool isStretchingRight) override;

    void resizeStart() override;
    void resizeEnd() override;

    /** The largest area at the wrapped constrainer's aspect ratio that fits an inside area,
        centred in it (rounded to whole pixels); the area itself when no ratio is fixed. */
    juce::Rectangle<int> fitInside (juce::Rectangle<int> inside) const;

    /** The window sizes to tell the window manager for a window on a display's usable area:
        the wrapped constrainer's limits with the border added (the maximum made smaller where
        the area is smaller, at the inside's ratio), the border as the base size and the ratio as
        a fraction. Without a wrapped constrainer only the maximum, the area's size, is set. */
    WindowSizeHints getSizeHints (juce::Rectangle<int> usableArea) const;
};

/** The constrainer of a document window that shows a plug-in editor: the editor's own size limits
    and aspect ratio apply to the content area, and the window's border and title bar come on top
    of them. */
class DocumentWindowConstrainer final : public BorderedComponentBoundsConstrainer
{
public:
    explicit DocumentWindowConstrainer (juce::DocumentWindow& window) noexcept : owner (window) {}

    /** The editor's constrainer (possibly null) when the window's content is an editor; null
        otherwise. */
    juce::ComponentBoundsConstrainer* getWrappedConstrainer() const override;

    /** The window's border thickness with the title-bar height added to its top edge. */
    juce::BorderSize<int> getAdditionalBorder() const override;

private:
    juce::DocumentWindow& owner;
};

} // namespace zep
