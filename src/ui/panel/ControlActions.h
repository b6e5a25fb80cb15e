#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zep
{
class DoubleClickValueEditor;
class ZepLookAndFeel;

/** Sets a parameter inside its own change gesture, as one click, key, wheel step, typed value or
    menu choice does.
*/
void setInsideGesture (juce::AudioProcessorParameter& parameter, float normalised);

/** Gives a value editor the formatted, translated value text unless a text is being typed in it;
    the text is replaced only when it differs.
*/
void showFormattedValue (DoubleClickValueEditor& editor,
                         const ZepLookAndFeel& lookAndFeel,
                         juce::AudioProcessorParameter& parameter,
                         const juce::String& parameterId);

/** Sets the value typed into a value editor, inside one gesture, when the text reads as one. */
void commitTypedValue (DoubleClickValueEditor& editor,
                       juce::RangedAudioParameter& parameter,
                       const juce::String& parameterId);

/** Gives a fader's or readout's value editor its transparent box and main text colour. */
void useTransparentValueBox (DoubleClickValueEditor& editor);
} // namespace zep
