/*
 * Lays out and draws three side-by-side boxes and connects the controls in them to the parameter
 * tree. The constructor binds each control to its parameter, tags it and adds it as a child.
 * boxBounds is the one source of the box rectangles, so that painting and control placement agree
 * at any size. Design measurements are for a page 1000 units wide and scale with the width alone.
 * Later parameter changes reach the controls through refreshFromParameters, which compares raw
 * values with a cached copy before it touches anything.
 */
#include "ui/panel/BasicPage.h"

#include "ui/panel/ControlLook.h"
#include "ui/panel/EditorComponentTag.h"

namespace zep
{
namespace
{
/** The ten parameters whose raw values the page compares on each refresh. */
const char* const watchedIds[] = { "standardPitchInputMode",
                                   "standardPitchCents",
                                   "standardPitchA4Hz",
                                   "standardPitchCrystalKHz",
                                   "velocityCurve",
                                   "velocitySensitivity",
                                   "irEnabled",
                                   "irIndex",
                                   "farIrIndex",
                                   "irWet" };

// Captions and labels run in the order boxBounds returns its boxes, and the texts stay in English
// here because paint translates them on each call, which lets a language change show at the next
// repaint.
const char* const boxCaptions[] = { "Pitch", "Velocity", "Speaker" };
const char* const boxLabels[] = { "Type", "Curve", "Type" };

// The id must name a parameter of the tree: a debug build asserts on an unknown one, and the
// pointer is then dereferenced in every build.
juce::RangedAudioParameter& parameterOf (juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    auto* parameter = parameters.getParameter (id);
    jassert (parameter != nullptr);
    return *parameter;
}

// The order of the ids is fixed by the callers: the constructor tags knob 0 as cents, knob 1 as A4
// in Hz and knob 2 as the crystal, so a reordering here needs the same change there.
std::vector<std::unique_ptr<PrecisionKnob>> makePitchKnobs (juce::AudioProcessorValueTreeState& parameters,
                                                            ZepLookAndFeel& lookAndFeel)
{
    std::vector<std::unique_ptr<PrecisionKnob>> knobs;

    for (const auto* id : { "standardPitchCents", "standardPitchA4Hz", "standardPitchCrystalKHz" })
        knobs.push_back (std::make_unique<PrecisionKnob> (parameterOf (parameters, id), lookAndFeel, id, "Tune"));

    return knobs;
}

bool sameValue (float a, float b) noexcept { return a == b; } // a NaN never equals
} // namespace

// The controls' initialisers read the members parameters and lookAndFeel, so the class must keep
// those two declared before the controls, since C++ initialises members in the order of
// declaration.
ProductControlPanel::BasicPage::BasicPage (juce::AudioProcessorValueTreeState& parameterTree,
                                           ZepLookAndFeel& sharedLookAndFeel,
                                           SpeakerPairProvider speakerPairs)
    : parameters (parameterTree)
    , lookAndFeel (sharedLookAndFeel)
    , pitchModeChoice (parameterOf (parameters, "standardPitchInputMode"), lookAndFeel, "standardPitchInputMode")
    , pitchTuneKnob (parameterOf (parameters, "standardPitchInputMode"), makePitchKnobs (parameters, lookAndFeel))
    , velocityToggle (parameterOf (parameters, "velocityCurve"), 1)
    , velocityCurveChoice (parameterOf (parameters, "velocityCurve"), lookAndFeel, "velocityCurve")
    , velocitySensitivityKnob (parameterOf (parameters, "velocitySensitivity"),
                               lookAndFeel,
                               "velocitySensitivity",
                               "Sensitivity")
    , speakerToggle (parameterOf (parameters, "irEnabled"), 0)
    , speakerPairChoice (parameterOf (parameters, "irIndex"),
                         parameterOf (parameters, "farIrIndex"),
                         lookAndFeel,
                         speakerPairs)
    , speakerMixKnob (parameterOf (parameters, "irWet"), lookAndFeel, "irWet", "Mix")
{
    for (int i = 0; i < pitchTuneKnob.getNumKnobs(); ++i)
        pitchTuneKnob.getKnob (i).setVisible (true);

    pitchTuneKnob.showKnobForMode();
    speakerPairChoice.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // Capturing this is sound because the toggle is a member and its callback dies with the page,
    // while the speaker pair provider is captured by copy and so outlives the constructor's
    // argument.
    speakerToggle.onSwitchOn = [this, speakerPairs] { selectDefaultSpeakerPair (parameters, speakerPairs); };

    struct Tag
    {
        juce::Component& control;
        const char* id;
        const char* type;
        const char* name;
        const char* parameterId;
    };

    // The entries hold references to the page's controls and the table lives only during
    // construction. Two controls name velocityCurve, because the on/off dot and the curve choice
    // both work on that one parameter.
    const Tag tags[] = {
        { pitchModeChoice, "zep-basic-pitch-mode", "button", "Pitch mode", "standardPitchInputMode" },
        { pitchTuneKnob, "zep-basic-pitch-tune", "knob", "Pitch tune", "standardPitchCents" },
        { velocityToggle, "zep-basic-velocity-enable", "button", "Velocity enable", "velocityCurve" },
        { velocityCurveChoice, "zep-basic-velocity-curve", "button", "Velocity curve", "velocityCurve" },
        { velocitySensitivityKnob,
          "zep-basic-velocity-sensitivity",
          "knob",
          "Velocity sensitivity",
          "velocitySensitivity" },
        { speakerToggle, "zep-basic-speaker-enable", "button", "Speaker enable", "irEnabled" },
        { speakerPairChoice, "zep-basic-speaker-type", "button", "Speaker IR type", "irIndex" },
        { speakerMixKnob, "zep-basic-speaker-mix", "knob", "Speaker mix", "irWet" },
    };

    for (const auto& tag : tags)
    {
        tagEditorComponent (tag.control, tag.id, tag.type, tag.name, tag.parameterId, 0.0f);
        addAndMakeVisible (tag.control);
    }

    pitchTuneKnob.getKnob (0).tagForEditor ("zep-basic-pitch-tune-cents", "Pitch tune cents");
    pitchTuneKnob.getKnob (1).tagForEditor ("zep-basic-pitch-tune-hz", "Pitch tune A4 Hz");
    pitchTuneKnob.getKnob (2).tagForEditor ("zep-basic-pitch-tune-crystal", "Pitch tune crystal");
    velocitySensitivityKnob.tagForEditor ("zep-basic-velocity-sensitivity", "Velocity sensitivity");
    speakerMixKnob.tagForEditor ("zep-basic-speaker-mix", "Speaker mix");
}

ProductControlPanel::BasicPage::~BasicPage() = default;

// At a width of 1000 the margin is 16 and the gap 18, so the inner width is 968 and b is (968 -
// 36) / 3 = 310 after integer division. The boxes start at 16, 344 and 672, and the last one takes
// the rounding remainder with a width of 312, which ends it exactly at the right margin, 984.
std::array<juce::Rectangle<int>, 3> ProductControlPanel::BasicPage::boxBounds() const
{
    const auto s = getWidth() / 1000.0;
    const auto r = [s] (double v) { return roundLayoutValue (v * s); };
    const auto mx = r (16), my = r (10), gap = r (18);
    const auto innerWidth = juce::jmax (0, getWidth() - 2 * mx);
    const auto innerHeight = juce::jmax (0, getHeight() - 2 * my);
    const auto b = juce::jmax (1, (innerWidth - 2 * gap) / 3);

    return { juce::Rectangle<int> (mx, my, b, innerHeight),
             juce::Rectangle<int> (mx + (b + gap), my, b, innerHeight),
             juce::Rectangle<int> (mx + 2 * (b + gap), my, innerWidth - 2 * (b + gap), innerHeight) };
}

// Vertical offsets scale with the page's width too, so a change of height alone moves nothing
// here. At a width of 1000 the first box ends at 326, which puts its choice at x 43 and its knob
// from 206 to 292.
void ProductControlPanel::BasicPage::resized()
{
    const auto s = getWidth() / 1000.0;
    const auto r = [s] (double v) { return roundLayoutValue (v * s); };
    const auto boxes = boxBounds();
    const auto my = r (10);

    juce::Component* const choices[] = { &pitchModeChoice, &velocityCurveChoice, &speakerPairChoice };
    juce::Component* const knobs[] = { &pitchTuneKnob, &velocitySensitivityKnob, &speakerMixKnob };

    for (std::size_t i = 0; i < 3; ++i)
    {
        const auto& box = boxes[i];
        choices[i]->setBounds (box.getX() + r (27), my + r (71), r (125), r (31));
        knobs[i]->setBounds (box.getRight() - r (120), my + r (40), r (86), r (129));
    }

    velocityToggle.setBounds (boxes[1].getRight() - r (35), my + r (7), r (20), r (20));
    speakerToggle.setBounds (boxes[2].getRight() - r (35), my + r (7), r (20), r (20));
}

// Corner radii and line positions use the unrounded float scale, while text rectangles go through
// the same rounding as the controls.
void ProductControlPanel::BasicPage::paint (juce::Graphics& g)
{
    const auto s = static_cast<float> (getWidth()) / 1000.0f;
    const auto r = [s] (double v) { return roundLayoutValue (v * s); };
    const auto boxes = boxBounds();

    g.fillAll (ControlColours::panelBackground);

    for (std::size_t i = 0; i < 3; ++i)
    {
        const auto box = boxes[i].toFloat();
        const auto x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();

        g.setColour (juce::Colour (0xff25292f));
        g.fillRoundedRectangle (box, 4.0f * s);
        g.setColour (ControlColours::border);
        // The outline is inset by half a pixel so that a one-pixel stroke, which is centred on its
        // path, stays inside the box; the limits keep a very small box from getting a negative
        // size.
        g.drawRoundedRectangle (x + 0.5f,
                                y + 0.5f,
                                juce::jmax (0.0f, w - 1.0f),
                                juce::jmax (0.0f, h - 1.0f),
                                4.0f * s,
                                juce::jmax (1.0f, s));

        const auto separatorLeft = x + 13.0f * s;
        const auto separatorRight = x + w - 13.0f * s;

        // A box narrower than the two 13-unit insets has no room for the separator, so none is
        // drawn.
        if (separatorRight > separatorLeft)
        {
            g.setColour (juce::Colour (0xff2b3037));
            g.fillRect (juce::Rectangle<float> (separatorLeft,
                                                static_cast<float> (roundLayoutValue (y + 34.0 * s)),
                                                separatorRight - separatorLeft,
                                                1.0f));
        }

        const auto bx = boxes[i].getX(), by = boxes[i].getY(), bw = boxes[i].getWidth(), bh = boxes[i].getHeight();

        g.setColour (ControlColours::mainText);
        // The lower limit keeps small pages legible: at a width of 500 the scaled caption height
        // would be 8 and becomes 10, and the label's 7.5 below becomes 8.
        g.setFont (makeControlFont (lookAndFeel, juce::jmax (10.0f, 16.0f * s)));
        g.drawText (translateForLook (lookAndFeel, boxCaptions[i]),
                    juce::Rectangle<int> (bx + r (14),
                                          by + r (7),
                                          juce::jmax (0, bw - 2 * r (14)),
                                          juce::jmin (juce::jmax (0, bh - 2 * r (7)), r (20))),
                    juce::Justification::centredLeft,
                    false);

        g.setColour (ControlColours::captionText);
        g.setFont (makeControlFont (lookAndFeel, juce::jmax (8.0f, 15.0f * s)));
        g.drawText (translateForLook (lookAndFeel, boxLabels[i]),
                    juce::Rectangle<int> (
                        roundLayoutValue (x + 20.0 * s), roundLayoutValue (y + h - 53.0 * s), r (135), r (20)),
                    juce::Justification::centred,
                    false);
    }
}

// Safe to call often, since an unchanged page costs ten loads and one comparison. The array sizes
// here and in CachedValues must match the length of watchedIds.
void ProductControlPanel::BasicPage::refreshFromParameters()
{
    std::array<float, 10> current{};

    for (std::size_t i = 0; i < current.size(); ++i)
    {
        const auto* raw = parameters.getRawParameterValue (watchedIds[i]);
        current[i] = raw != nullptr ? raw->load() : 0.0f;
    }

    // The first call always gets past this test because the cache is not yet valid. So does each
    // call while a value is NaN, since sameValue then fails.
    if (cachedValues.valid && std::equal (current.begin(), current.end(), cachedValues.values.begin(), sameValue))
        return;

    cachedValues.values = current;
    cachedValues.valid = true;

    pitchTuneKnob.showKnobForMode();
    velocitySensitivityKnob.refreshText (false);
    speakerMixKnob.refreshText (false);

    // Everything is refreshed together rather than by parameter, because one value can concern
    // several controls: velocityCurve belongs to both a toggle and a choice, and the speaker
    // choice is built on two indices.
    for (auto* control : std::initializer_list<juce::Component*>{
             &pitchModeChoice, &velocityToggle, &velocityCurveChoice, &speakerToggle, &speakerPairChoice })
        control->repaint();
}
} // namespace zep
