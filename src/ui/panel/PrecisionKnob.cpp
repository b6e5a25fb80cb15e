/*
 * Draws a rotary control and turns vertical drags, double-clicks, wheel steps and typed text into
 * changes of one parameter. These routes write the parameter first and then call refreshText,
 * which reads the value back, so the text shows what the parameter accepted. The drag object
 * doubles as the gesture state: while it is active, writes join its gesture, and otherwise
 * setValueInsideGesture opens one. The dial is an empty child that marks out the area; paint draws
 * the knob around it. setFormatted and setCompact just store a flag, so refreshText or a new
 * layout must follow them.
 */
#include "ui/panel/PrecisionKnob.h"

#include "ui/panel/ControlActions.h"
#include "ui/panel/ControlLook.h"
#include "ui/panel/EditorComponentTag.h"
#include "ui/panel/ParameterValueText.h"

#include <cmath>
#include <limits>

namespace zep
{
namespace
{
// Angles run clockwise from twelve o'clock, in radians. The end lies past a full turn (2 pi) so
// that the arc runs over the top; a value of 0.5 gives 3.927 + 2.356 = 6.283, straight up.
constexpr float arcStart = 3.926991f; // 5 pi / 4: seven o'clock
constexpr float arcEnd = 8.63938f; // 11 pi / 4: five o'clock, 270 degrees later
constexpr float arcSweep = 4.712389f;

juce::Point<float> pointAt (juce::Point<float> centre, float angle, float radius)
{
    // Screen y grows downwards, hence the minus: angle 0 lies above the centre and pi / 2 to its
    // right.
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

} // namespace

PrecisionKnob::PrecisionKnob (juce::AudioProcessorParameter& parameterToControl,
                              ZepLookAndFeel& sharedLookAndFeel,
                              const juce::String& id,
                              const juce::String& knobLabel)
    : parameter (parameterToControl)
    , lookAndFeel (sharedLookAndFeel)
    , lastValue (std::numeric_limits<float>::quiet_NaN())
    , parameterId (id)
    , label (knobLabel)
    , showingWatcher (*this, [this] { drag.end(); })
{
    addAndMakeVisible (dial);
    addAndMakeVisible (valueEditor);
    addAndMakeVisible (caption);
    // Presses on the dial and caption fall through to the knob, whose own mouse methods handle
    // them.
    dial.setInterceptsMouseClicks (false, false);
    caption.setInterceptsMouseClicks (false, false);

    caption.setText (label, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, ControlColours::captionText);

    valueEditor.setJustification (juce::Justification::centred);
    valueEditor.setInputRestrictions (24, "0123456789+-. HzdbitmskK%/");
    // Without a caption the value text draws its own box; with one it stays transparent.
    const auto boxed = label.isEmpty();
    valueEditor.setColour (juce::TextEditor::backgroundColourId,
                           boxed ? ControlColours::controlFace : juce::Colours::transparentBlack);
    valueEditor.setColour (juce::TextEditor::outlineColourId,
                           boxed ? ControlColours::border : juce::Colours::transparentBlack);
    valueEditor.setColour (juce::TextEditor::focusedOutlineColourId,
                           boxed ? ControlColours::accent : juce::Colours::transparentBlack);
    valueEditor.setColour (juce::TextEditor::textColourId, ControlColours::mainText);
    caption.setVisible (!label.isEmpty());

    valueEditor.onEditEnd = [this] { commit(); };

    if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (&parameter))
        valueEditor.attachParameter (*ranged,
                                     parameterId,
                                     [this]
                                     {
                                         refreshText (true);
                                         repaint();
                                     });

    // The wheel over the text steps the knob too. mouseWheelMove reads just the modifier keys from
    // the event, so its coordinates need no conversion.
    valueEditor.onWheel = [this] (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
    { mouseWheelMove (event, wheel); };

    refreshText (true);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

PrecisionKnob::~PrecisionKnob() = default;

void PrecisionKnob::refreshText (bool force)
{
    const auto normalised = parameter.getValue();

    // lastValue starts as NaN, which differs from every number, so the first call repaints
    // whatever the value is.
    if (normalised != lastValue)
    {
        lastValue = normalised;
        repaint();
    }

    caption.setText (translateForLook (lookAndFeel, label), juce::dontSendNotification);

    // The value was noted above but the text stays as typed. The comparison below looks at the
    // text itself, so a later call still brings it up to date.
    if (!force && valueEditor.isEditingText())
        return;

    const auto text = (formatted ? translateForLook (lookAndFeel, formatParameterValue (parameter, parameterId))
                                 : formatPlainKnobValue (parameter, parameterId))
                      + tuneKnobUnit (label, parameterId);

    if (text != valueEditor.getText())
        valueEditor.setText (text, false);
}

void PrecisionKnob::tagForEditor (const juce::String& prefix, const juce::String& name)
{
    tagEditorComponent (dial, prefix + "-face", "knob", name + " knob", parameterId, 0.0f);

    if (label.isNotEmpty())
        tagEditorComponent (caption, prefix + "-caption", "text", name + " caption", {}, 15.0f);

    tagEditorComponent (valueEditor, prefix + "-value", "text", name + " value", parameterId, 10.0f);
}

void PrecisionKnob::setValueInsideGesture (float normalised)
{
    // A press already holds a gesture (the second click of a double-click): the change joins it.
    if (drag.isActive())
    {
        parameter.setValueNotifyingHost (normalised);
        return;
    }

    zep::setInsideGesture (parameter, normalised);
}

void PrecisionKnob::commit()
{
    const auto text = valueEditor.getText();

    if (formatted)
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (&parameter))
            if (const auto value = parseParameterText (*ranged, parameterId, text))
                setValueInsideGesture (*value);
    }
    else if (containsDigit (text))
    {
        // A cleared or unreadable field changes nothing, as in formatted mode.
        setValueInsideGesture (juce::jlimit (0.0f, 1.0f, parameter.getValueForText (text)));
    }

    // Puts the parameter's own text back, which also replaces input that was not accepted.
    refreshText (true);
    repaint();
}

void PrecisionKnob::mouseDown (const juce::MouseEvent& event)
{
    // A second button pressed during a drag must not start another gesture or move the start
    // point.
    if (drag.isActive())
        return;

    drag.begin (event.position.y);
}

void PrecisionKnob::mouseDrag (const juce::MouseEvent& event)
{
    if (!drag.isActive())
        return;

    // A knob 129 pixels high needs 309.6 pixels for the full range, or 1548 with Shift; one 30
    // pixels high would need 72 and gets the minimum of 80.
    const auto heights = heightsForFullRange * (event.mods.isShiftDown() ? fineDragFactor : 1.0f);
    const auto distance = juce::jmax (minimumDragDistance, static_cast<float> (getHeight()) * heights);
    // Measured from the press and not from the last event, so rounding does not build up and a
    // change of Shift rescales the whole distance. Starting at 0.5, moving up 77.4 of 309.6 pixels
    // gives 0.75.
    const auto value =
        juce::jlimit (0.0f, 1.0f, drag.getStartValue() + (drag.getStartCoordinate() - event.position.y) / distance);
    // Written directly, as the gesture opened by the press is still running.
    parameter.setValueNotifyingHost (value);
    refreshText (true);
    repaint();
}

void PrecisionKnob::mouseUp (const juce::MouseEvent&) { drag.end(); }

void PrecisionKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    setValueInsideGesture (parameter.getDefaultValue());
    refreshText (true);
    repaint();
}

void PrecisionKnob::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (drag.isActive() || wheel.deltaY == 0.0f || wheel.isInertial)
        return;

    valueEditor.leaveTextEditing();

    if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (&parameter))
    {
        const auto value =
            stepParameterByWheel (wheelAccumulator, *ranged, parameterId, event.mods, false, wheel.deltaY);

        // An unchanged value is not written, so the host gets no empty gesture.
        if (value && *value != parameter.getValue())
            setValueInsideGesture (*value);
    }

    refreshText (true);
    repaint();
}

void PrecisionKnob::paint (juce::Graphics& g)
{
    const auto area = dial.getBounds().toFloat();
    const auto centre = area.getCentre();
    const auto d = juce::jmax (12.0f, juce::jmin (area.getWidth(), area.getHeight()));
    const auto faceRadius = 0.37f * d;
    // On larger dials the arc's stroke reaches 0.5125 d from the centre, slightly beyond the dial.
    // It is not cut off there because the knob paints it and not the dial.
    const auto arcRadius = 0.49f * d;
    const auto value = drawableNormalised (parameter.getValue());
    const auto valueAngle = arcStart + value * arcSweep;

    g.setColour (ControlColours::controlFace);
    g.fillEllipse (juce::Rectangle<float> (2.0f * faceRadius, 2.0f * faceRadius).withCentre (centre));
    g.setColour (ControlColours::border);
    g.drawEllipse (juce::Rectangle<float> (2.0f * faceRadius, 2.0f * faceRadius).withCentre (centre),
                   juce::jmax (0.8f, 0.018f * d));

    const juce::PathStrokeType arcStroke (
        juce::jmax (1.2f, 0.045f * d), juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path trackArc;
    trackArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, arcStart, arcEnd, true);
    g.setColour (ControlColours::track);
    g.strokePath (trackArc, arcStroke);

    juce::Path valueArc;
    valueArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, arcStart, valueAngle, true);
    g.setColour (ControlColours::accent);
    g.strokePath (valueArc, arcStroke);

    g.setColour (ControlColours::mainText);
    g.drawLine (juce::Line<float> (pointAt (centre, valueAngle, 0.25f * faceRadius),
                                   pointAt (centre, valueAngle, 0.72f * faceRadius)),
                juce::jmax (1.0f, 0.028f * d));
}

void PrecisionKnob::resized()
{
    if (compact)
        layoutCompact();
    else
        layoutNormal();
}

void PrecisionKnob::layoutCompact()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // One unit is 1/98 of the height here; at 98 pixels the value text takes y 78 to 97.
    const auto s = juce::jmax (0.01, h / 98.0);
    const auto k = roundLayoutValue (juce::jmin (57.0 * s, w - 8.0 * s));

    dial.setBounds (roundLayoutValue ((w - k) * 0.5), roundLayoutValue (2.0 * s), k, k);
    caption.setVisible (false);
    valueEditor.setBounds (0, roundLayoutValue (h - 20.0 * s), w, roundLayoutValue (19.0 * s));
    valueEditor.applyFontToAllText (makeControlFont (lookAndFeel, static_cast<float> (13.0 * s)));
}

void PrecisionKnob::layoutNormal()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The floor keeps the division below valid at height 0. From 2 pixels up, heightInUnits is
    // 129, so l is 18 with a caption and 21 without.
    const auto s = juce::jmax (0.01, h / 129.0);
    const auto heightInUnits = h / s;
    const auto labelled = label.isNotEmpty();
    const auto l =
        labelled ? juce::jlimit (14.0, 18.0, heightInUnits * 0.14) : juce::jlimit (15.0, 21.0, heightInUnits * 0.25);
    const auto extra = labelled ? 5.0 : 0.0;
    const auto top = labelled ? 7.0 : 2.0;
    const auto side = labelled ? 22.0 : 10.0;

    const auto textWidth = roundLayoutValue (juce::jmax (36.0 * s, w - side * s));
    // At 86 by 129 with a caption, the dial is min (78, 90) = 78 wide and ends at y 85, the
    // caption takes 89 to 105 and the value text 106 to 124.
    const auto k =
        roundLayoutValue (juce::jmax (12.0 * s, juce::jmin (w - 8.0 * s, h - (l + (labelled ? 21.0 : 6.0)) * s)));

    dial.setBounds ((w - k) / 2, roundLayoutValue (top * s), k, k);
    // The compact layout hides the caption, so it has to be shown again here.
    caption.setVisible (labelled);
    caption.setBounds (
        (w - textWidth) / 2, roundLayoutValue (h - (l + extra + 17.0) * s), textWidth, roundLayoutValue (16.0 * s));
    valueEditor.setBounds (
        (w - textWidth) / 2, roundLayoutValue (h - (extra + l) * s), textWidth, roundLayoutValue (l * s));

    const auto editorFont = makeControlFont (lookAndFeel, static_cast<float> (juce::jlimit (8.0, 11.0, 0.56 * l) * s));

    if (valueEditor.getFont() != editorFont)
        valueEditor.applyFontToAllText (editorFont);

    const auto captionFont = makeControlFont (lookAndFeel, juce::jmax (6.0f, w * 15.0f / 86.0f));

    if (caption.getFont() != captionFont)
    {
        caption.setFont (captionFont);
        caption.repaint();
    }
}
} // namespace zep
