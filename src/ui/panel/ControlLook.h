#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zep
{
class ZepLookAndFeel;

/** The palette the panel and its controls share. */
namespace ControlColours
{
inline const juce::Colour panelBackground{ 0xff1b1f25 };
inline const juce::Colour controlFace{ 0xff15191e };
inline const juce::Colour border{ 0xff3b4149 };
inline const juce::Colour track{ 0xff515861 };
inline const juce::Colour mainText{ 0xfff3f1ec };
inline const juce::Colour captionText{ 0xfff3f5f7 };
inline const juce::Colour secondaryText{ 0xffaeb5bd };
inline const juce::Colour accent{ 0xffe34a46 };
} // namespace ControlColours

/** An English text in the look-and-feel's current UI language, as every control paints it. */
juce::String translateForLook (const ZepLookAndFeel& lookAndFeel, const juce::String& english);

/** The controls' text font (role 2) at a height. */
juce::Font makeControlFont (ZepLookAndFeel& lookAndFeel, float height);

/** Paints a choice box: the rounded face, the text fitted between the side margins and the
    chevron pointing down at chevronX, scaled by chevronScale.
*/
void paintChoiceBox (juce::Graphics& g,
                     juce::Rectangle<float> bounds,
                     const juce::String& text,
                     const juce::Font& font,
                     float sideMargin,
                     float minimumHorizontalScale,
                     float chevronX,
                     float chevronScale);

/** Paints a choice box as the panel's choice controls show one at any size: the text's font is
    0.41 of the height (5.5 to 14), the side margins and the chevron shrink with boxes lower than
    28 pixels, and the text is fitted to one line at a horizontal scale down to 0.72. */
void paintControlChoiceBox (juce::Graphics& g,
                            juce::Rectangle<float> bounds,
                            const juce::String& text,
                            ZepLookAndFeel& lookAndFeel);

/** A pixel value from the design's floating-point layout: the nearest integer, ties to even. */
int roundLayoutValue (double value) noexcept;

/** A normalised value as a control draws it: one that is not a number draws as 0. */
float drawableNormalised (float normalised) noexcept;
} // namespace zep
