#pragma once

#include "ui/panel/ShowingWatcher.h"
#include "ui/panel/WheelValueEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zep
{
/** The value text of a knob, fader or readout. In display mode it shows the value and can be
    dragged up and down to change the parameter (one change gesture per drag, opened once the
    pointer has moved 3 pixels); a double-click turns it into a text field whose text the owner
    commits when editing ends: on Return, focus loss, a wheel event, the owner's call, or when the
    editor stops showing. There is no cancel: every end of editing commits.

    The owner formats and parses the text; the editor only moves the value and reports.
*/
class DoubleClickValueEditor final : public WheelValueEditor
{
public:
    DoubleClickValueEditor();
    ~DoubleClickValueEditor() override;

    /** Called each time text editing ends; the owner reads the text and commits it. */
    std::function<void()> onEditEnd;

    /** Lets drags change the parameter; the callback runs after each change a drag made. */
    void attachParameter (juce::RangedAudioParameter& parameter,
                          const juce::String& parameterId,
                          std::function<void()> onValueChanged);

    /** Ends text editing, committing the typed text, when it is on. */
    void leaveTextEditing();

    bool isEditingText() const noexcept { return editing; }

    /** Pixels of vertical drag that move the value over its whole range at normal sensitivity. */
    static constexpr float pixelsForFullRange = 240.0f;

    /** Pixels the pointer must move up or down before a press becomes a drag. */
    static constexpr float dragThreshold = 3.0f;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusLost (FocusChangeType cause) override;

private:
    void enterTextEditing();
    void endOpenGesture();
    float dragStartPosition() const;
    float normalisedForDragPosition (bool movedUp) const;

    juce::RangedAudioParameter* parameter = nullptr;
    juce::String parameterId;
    std::function<void()> onValueChanged;
    float dragStartY = 0.0f;
    float lastDragY = 0.0f;
    float dragPosition = 0.0f;
    bool pressed = false;
    bool gestureOpen = false;
    bool editing = false;
    ShowingWatcher showingWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DoubleClickValueEditor)
};
} // namespace zep
