/*
 * Shows one parameter as a box of named choices and turns clicks and wheel steps into parameter
 * changes. The constructor fixes the list of names, and two stored functions convert between a
 * position in that list and the parameter's 0 to 1 value, so the mouse and paint code deal in menu
 * positions. A click hands the list to the animated menu, whose result comes back through
 * writeIndex. The parameter and the look are held by reference and must outlive the control.
 */
#include "ui/panel/PrecisionChoice.h"

#include "engine/ParameterIds.h"
#include "ui/panel/ControlActions.h"
#include "ui/panel/ControlLook.h"
#include "ui/panel/ParameterValueText.h"

#include <array>

namespace zep
{
namespace
{
namespace ids = ParameterIds;

struct ChoiceNames
{
    std::initializer_list<const char*> parameterIds;
    std::initializer_list<const char*> names;
};

// The number of names also sets the spacing of the values written, so a list must have as many
// names as its parameter has choices. With four filter names, Low-pass at index 1 is written as
// 1/3. Parameters not listed here use their own value strings.
const std::array<ChoiceNames, 9> choiceNameTable{ {
    { { ids::standardPitchInputMode }, { "Cents", "A4 Hz", "Crystal kHz" } },
    { { ids::envelopeCurve,
        ids::envelopeDecayCurve,
        ids::envelopeReleaseCurve,
        ids::filterEnvelopeCurve,
        ids::filterEnvelopeDecayCurve,
        ids::filterEnvelopeReleaseCurve },
      { "Linear", "Exponential" } },
    { { ids::lfoWaveform }, { "Sine", "Triangle" } },
    { { ids::filterType }, { "Bypass", "Low-pass", "High-pass", "Band-pass" } },
    { { ids::filterVelocityMode }, { "Linear", "Logarithmic", "Exponential" } },
    { { ids::velocityCurve }, { "Linear", "Soft", "Hard", "Power", "Fixed" } },
    { { ids::sampleInterpolationMode }, { "Zero order", "Linear / FIR", "Smooth", "Hold + 1-pole" } },
    { { ids::reducerMode }, { "Zero order", "Linear", "Smooth" } },
    { { ids::reducerPostFilterSlope }, { "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct" } },
} };

// The velocity curve's menu swaps its last two entries against the parameter's choices.
int velocityMenuSwap (int index) { return index >= 3 ? 7 - index : index; }
} // namespace

juce::StringArray PrecisionChoice::choiceNamesFor (const juce::String& parameterId,
                                                   const juce::RangedAudioParameter& parameter)
{
    for (const auto& entry : choiceNameTable)
        for (const auto* id : entry.parameterIds)
            if (parameterId == id)
            {
                juce::StringArray names;

                for (const auto* name : entry.names)
                    names.add (name);

                return names;
            }

    return parameter.getAllValueStrings();
}

PrecisionChoice::PrecisionChoice (juce::RangedAudioParameter& parameter,
                                  ZepLookAndFeel& sharedLookAndFeel,
                                  const juce::String& parameterId)
    : lookAndFeel (sharedLookAndFeel)
    , choiceNames (choiceNamesFor (parameterId, parameter))
    , showingWatcher (*this, [this] { menu.reset(); })
{
    const auto count = choiceNames.size();
    const auto isVelocity = parameterId == ids::velocityCurve;

    indexReader = [&parameter, count, isVelocity]
    {
        const auto index = nearestChoiceIndex (parameter.getValue(), count);
        // The swap is its own inverse (3 gives 4, 4 gives 3), so the same function serves here and
        // in the writer.
        return isVelocity ? velocityMenuSwap (index) : index;
    };

    indexWriter = [&parameter, count, isVelocity] (int menuIndex)
    {
        if (count == 0)
            return;

        const auto index = isVelocity ? velocityMenuSwap (menuIndex) : menuIndex;
        // A single choice would divide by zero here, so it is written as 0.
        const auto normalised = count == 1 ? 0.0f : static_cast<float> (index) / static_cast<float> (count - 1);
        setInsideGesture (parameter, juce::jlimit (0.0f, 1.0f, normalised));
    };

    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// The menu goes first, while the members its callback uses still exist.
PrecisionChoice::~PrecisionChoice() { menu.reset(); }

int PrecisionChoice::clampedIndex() const
{
    // The inner limit keeps the upper bound at 0 for an empty list, so the range stays valid.
    return juce::jlimit (0, juce::jmax (0, choiceNames.size() - 1), readIndex());
}

void PrecisionChoice::mouseUp (const juce::MouseEvent&)
{
    if (choiceNames.isEmpty())
        return;

    AnimatedChoiceMenu::openOrClose (
        menu,
        *this,
        lookAndFeel,
        choiceNames,
        clampedIndex(),
        [this] (int menuIndex)
        {
            writeIndex (menuIndex);
            repaint();
        },
        minimumMenuWidth);
}

void PrecisionChoice::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const auto count = choiceNames.size();

    if (count == 0)
        return;

    const auto direction = wheel.deltaY >= 0.0f ? 1 : -1;
    // Steps stop at the first and last choice instead of wrapping round.
    writeIndex (juce::jlimit (0, count - 1, clampedIndex() + direction));
    repaint();
}

void PrecisionChoice::paint (juce::Graphics& g)
{
    const auto text =
        choiceNames.isEmpty() ? juce::String ("-") : translateForLook (lookAndFeel, choiceNames[clampedIndex()]);

    paintControlChoiceBox (g, getLocalBounds().toFloat(), text, lookAndFeel);
}
} // namespace zep
