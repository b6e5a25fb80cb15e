#pragma once

#include "ui/foundation/ZepLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zep
{

/** Lends a look-and-feel of ours to the framework as its default one while this lives, where the
    default is not one of ours already.

    The framework's windows that belong to no component of ours (the file chooser's dialog box it
    draws itself, and the message boxes that dialog shows) draw with the default look-and-feel,
    and every font of the default sans-serif family takes its typeface from it. In the standalone
    window that is the window's look-and-feel, for the whole run, and nothing is lent; in a plug-in
    host it is the framework's own, whose typeface has no Chinese, Japanese or Korean glyphs.

    Loans end in any order (the editors of several plug-in instances share one framework): the
    default is the look-and-feel of the latest loan still held, and the default from before the
    first loan comes back when the last one ends. Each change clears the framework's cache of
    resolved typefaces first, so fonts made from then on (those of the windows the framework tells
    of the change at once included) take the typeface of the new default. Message thread. */
class ScopedDefaultLookAndFeel final
{
public:
    /** The look-and-feel must outlive this. */
    explicit ScopedDefaultLookAndFeel (ZepLookAndFeel& lookAndFeel);
    ~ScopedDefaultLookAndFeel();

    /** Whether this lends its look-and-feel (false where the default was one of ours). */
    bool isLending() const noexcept { return lent != nullptr; }

private:
    ZepLookAndFeel* lent = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopedDefaultLookAndFeel)
};

} // namespace zep
