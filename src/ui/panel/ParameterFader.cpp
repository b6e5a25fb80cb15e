/*
 * Edits one parameter through pointer, arrow keys, wheel and typed text, and draws from the
 * parameter's current value rather than from a copy. A press opens a gesture in drag, mouseDrag()
 * writes values inside it, and release or hiding closes it. Keys and wheel go through
 * setFromAction(), which joins an open drag or uses a gesture of its own. Each path that changes
 * the value ends in refreshText(), which updates the text and repaints if the thumb has moved.
 */
#include "ui/panel/ParameterFader.h"

#include "ui/panel/ControlActions.h"
#include "ui/panel/ControlLook.h"
#include "ui/panel/ParameterValueText.h"

namespace zep
{
ParameterFader::ParameterFader (juce::RangedAudioParameter& parameterToControl,
                                ZepLookAndFeel& sharedLookAndFeel,
                                const juce::String& id,
                                const juce::String& faderLabel)
    : parameter (parameterToControl)
    , lookAndFeel (sharedLookAndFeel)
    , parameterId (id)
    , label (faderLabel)
    , showingWatcher (*this,
                      [this]
                      {
                          // showingWatcher is declared last, so it is built after the drag and the
                          // editor its callback uses, and destroyed before them.
                          drag.end();
                          valueEditor.leaveTextEditing();
                      })
{
    addAndMakeVisible (valueEditor);
    valueEditor.setComponentID ("zep-advanced-value-" + parameterId);
    valueEditor.setJustification (juce::Justification::centredRight);
    valueEditor.setIndents (0, 0);
    useTransparentValueBox (valueEditor);
    valueEditor.onEditEnd = [this]
    {
        commitTypedValue (valueEditor, parameter, parameterId);
        refreshText();
    };
    valueEditor.attachParameter (parameter, parameterId, [this] { refreshText(); });
    // Wheel events over the value text step the fader just like those over its track.
    valueEditor.onWheel = [this] (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
    { mouseWheelMove (event, wheel); };

    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    setWantsKeyboardFocus (true);
    refreshText();
}

ParameterFader::~ParameterFader() = default;

void ParameterFader::refreshText()
{
    showFormattedValue (valueEditor, lookAndFeel, parameter, parameterId);

    // The page refreshes every fader on each tick; only a moved thumb needs painting.
    const auto value = drawableNormalised (parameter.getValue());

    if (value != shownValue)
    {
        shownValue = value;
        repaint();
    }
}

float ParameterFader::scale() const noexcept { return static_cast<float> (getHeight()) / 54.0f; }

juce::Rectangle<float> ParameterFader::trackArea() const noexcept
{
    const auto s = scale();
    // A 202 by 54 fader has scale 1 and a track 194 wide. The minimum width of 1 keeps the
    // divisions in mouseDrag() finite.
    return { 4.0f * s, 38.0f * s, juce::jmax (1.0f, static_cast<float> (getWidth()) - 8.0f * s), 3.0f * s };
}

void ParameterFader::mouseDown (const juce::MouseEvent& event)
{
    if (!event.mods.isLeftButtonDown() || drag.isActive())
        return;

    valueEditor.leaveTextEditing();
    grabKeyboardFocus();
    drag.begin (event.position.x);
    // Handling the press as a drag makes a plain click jump at once; with Shift the offset is
    // still zero, so the value stays put.
    mouseDrag (event);
}

void ParameterFader::mouseDrag (const juce::MouseEvent& event)
{
    if (!drag.isActive())
        return;

    const auto track = trackArea();
    // With Shift, ten track widths cover the full range: on a 194 wide track, 19.4 pixels move the
    // value by 0.01. Both forms start from the press or the track, not from the last value, so
    // rounding does not add up.
    const auto value =
        event.mods.isShiftDown()
            ? drag.getStartValue() + (event.position.x - drag.getStartCoordinate()) / (track.getWidth() * 10.0f)
            : (event.position.x - track.getX()) / track.getWidth();
    const auto clamped = juce::jlimit (0.0f, 1.0f, value);
    // Converting to the real value and back snaps it to the range's interval.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (parameter.convertFrom0to1 (clamped)));
    refreshText();
}

void ParameterFader::setFromAction (float normalised)
{
    // During a drag the press's gesture is open: the change joins it.
    if (drag.isActive())
        parameter.setValueNotifyingHost (normalised);
    else
        setInsideGesture (parameter, normalised);
}

void ParameterFader::mouseUp (const juce::MouseEvent&) { drag.end(); }

float ParameterFader::arrowTarget (bool raise, bool fine) const
{
    const auto current = parameter.getValue();
    const auto step = fine ? fineArrowStep : arrowStep;
    const auto target = juce::jlimit (0.0f, 1.0f, current + (raise ? step : -step));
    const auto& range = parameter.getNormalisableRange();

    // A step smaller than the range's interval would be snapped back to where it started: such a
    // press moves one interval instead.
    if (target != current && range.interval > 0.0f
        && parameter.convertFrom0to1 (target) == parameter.convertFrom0to1 (current))
    {
        // With a linear range of 0 to 100, interval 1 and value 50, an arrow press aims at 50.2,
        // which snaps back to 50; this makes it 51.
        const auto real = parameter.convertFrom0to1 (current) + (raise ? range.interval : -range.interval);
        return range.convertTo0to1 (range.snapToLegalValue (juce::jlimit (range.start, range.end, real)));
    }

    return target;
}

bool ParameterFader::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();

    // Other keys are left unhandled so that parent components can receive them.
    if (code != juce::KeyPress::leftKey && code != juce::KeyPress::rightKey)
        return false;

    setFromAction (arrowTarget (code == juce::KeyPress::rightKey, key.getModifiers().isShiftDown()));
    refreshText();
    return true;
}

void ParameterFader::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY == 0.0f || wheel.isInertial)
        return;

    valueEditor.leaveTextEditing();

    // wheelAccumulator carries over between events, and an event that yields no value leaves the
    // parameter alone.
    if (const auto value =
            stepParameterByWheel (wheelAccumulator, parameter, parameterId, event.mods, false, wheel.deltaY))
        setFromAction (*value);

    refreshText();
}

void ParameterFader::paint (juce::Graphics& g)
{
    const auto s = scale();
    g.setColour (ControlColours::captionText);
    g.setFont (makeControlFont (lookAndFeel, 12.0f * s));
    g.drawFittedText (
        translateForLook (lookAndFeel, label),
        juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (getWidth() / 2), 23.0f * s).toNearestInt(),
        juce::Justification::centredLeft,
        1,
        0.75f);

    const auto track = trackArea();
    const auto value = drawableNormalised (parameter.getValue());
    const auto thumbX = track.getX() + value * track.getWidth();

    g.setColour (ControlColours::border);
    g.fillRoundedRectangle (track, 2.0f * s);
    g.setColour (ControlColours::accent);
    g.fillRoundedRectangle (track.withRight (thumbX), 2.0f * s);
    g.setColour (ControlColours::mainText);
    g.fillEllipse (juce::Rectangle<float> (7.0f * s, 7.0f * s).withCentre ({ thumbX, track.getY() + 1.5f * s }));
}

void ParameterFader::resized()
{
    const auto s = scale();
    // Half the width at most keeps the box off the caption: at 202 by 54 it is 101 wide, at 480 by
    // 54 it is 170.
    const auto width = juce::jmin (roundLayoutValue (170.0 * s), getWidth() / 2);
    valueEditor.setBounds (getWidth() - width, 0, width, roundLayoutValue (23.0 * s));
    valueEditor.applyFontToAllText (makeControlFont (lookAndFeel, 17.0f * s));
}
} // namespace zep
