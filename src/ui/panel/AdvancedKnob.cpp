/*
 * Places a precision knob and draws a caption over it, in one of two forms chosen once from the
 * caption at construction. Both forms scale from a design height, 98 units for the compact one and
 * 129 for the other, so the layout in resized and the caption in paintOverChildren have to keep
 * the same proportions.
 */
#include "ui/panel/AdvancedKnob.h"

#include "ui/panel/ControlLook.h"

namespace zep
{
namespace
{
bool isEnvelopeStageCaption (const juce::String& caption)
{
    // Compared with the untranslated caption, case included; translation happens only when
    // painting.
    return caption == "Attack" || caption == "Decay" || caption == "Sustain" || caption == "Release";
}
} // namespace

AdvancedKnob::AdvancedKnob (juce::AudioProcessorParameter& parameter,
                            ZepLookAndFeel& sharedLookAndFeel,
                            const juce::String& parameterId,
                            const juce::String& rowCaption)
    : knob (parameter, sharedLookAndFeel, parameterId, " ")
    , lookAndFeel (sharedLookAndFeel)
    , caption (rowCaption)
    , compact (isEnvelopeStageCaption (rowCaption))
{
    addAndMakeVisible (knob);
    knob.setFormatted (true);
    knob.refreshText (true);
    knob.tagForEditor ("zep-advanced-" + parameterId, caption);

    if (compact)
    {
        knob.setCompact (true);
        knob.getValueEditor().setComponentID ("zep-advanced-value-" + parameterId);
        // Called directly because setBounds brings about a new layout only when the size changes.
        knob.resized();
    }
}

void AdvancedKnob::resized()
{
    if (compact)
    {
        knob.setBounds (getLocalBounds());
        return;
    }

    // At a height of 258 the scale is 2, so the knob is 172 wide and centred.
    const auto s = getHeight() / 129.0;
    const auto width = roundLayoutValue (86.0 * s);
    knob.setBounds ((getWidth() - width) / 2, 0, width, getHeight());
}

void AdvancedKnob::paintOverChildren (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    // Translated at each paint, so a change of language needs only a repaint.
    const auto text = translateForLook (lookAndFeel, caption);
    g.setColour (ControlColours::captionText);

    if (compact)
    {
        const auto s = h / 98.0f;
        g.setFont (makeControlFont (lookAndFeel, 12.0f * s));
        g.drawFittedText (text,
                          juce::Rectangle<float> (0.0f, h - 37.0f * s, w, 15.0f * s).toNearestInt(),
                          juce::Justification::centred,
                          1,
                          0.8f);
        return;
    }

    const auto s = h / 129.0f;
    g.setFont (makeControlFont (lookAndFeel, 15.0f * s));
    // At a height of 258 the caption lies from y = 178 to 210.
    g.drawText (text, juce::Rectangle<float> (0.0f, 89.0f * s, w, 16.0f * s), juce::Justification::centred, true);
}
} // namespace zep
