/*
 * Builds a page of controls from a PageContents table, then lays them out, paints their
 * surroundings and keeps them current. The constructor creates controls, tabs and rule links once;
 * contents.rows, rows and rowLinks share one index, so they must keep the same length and order.
 * Changing section or size runs resized(), which hides everything and shows what the selected
 * section places. refreshFromParameters() then works on visible rows alone, and paint() uses
 * control visibility and the design bounds stored by place() to draw the labels.
 */
#include "ui/panel/ParameterPage.h"

#include "ui/panel/AdvancedKnob.h"
#include "ui/panel/ControlLook.h"
#include "ui/panel/DotToggle.h"
#include "ui/panel/EditorComponentTag.h"
#include "ui/panel/ParameterFader.h"
#include "ui/panel/ParameterReadout.h"
#include "ui/panel/PrecisionChoice.h"
#include "ui/panel/SectionTab.h"

#include <cmath>
#include <cstring>

namespace zep
{
namespace
{
using namespace pagecontents;

constexpr float designTop = 280.0f;
constexpr float disabledAlpha = 0.3f;
const juce::Colour pageBackground{ 0xff202429 };

bool placedIn (const Placement& placement, int section)
{
    return placement.section == allSections || placement.section == section;
}
} // namespace

ProductControlPanel::ParameterPage::ParameterPage (juce::AudioProcessorValueTreeState& parameterTree,
                                                   ZepLookAndFeel& sharedLookAndFeel,
                                                   int variant,
                                                   const VoiceTelemetry::Slot& traceFrame,
                                                   SpeakerPairProvider speakerPairProvider)
    : parameters (parameterTree)
    , lookAndFeel (sharedLookAndFeel)
    , layoutVariant (variant)
    , curveDisplay (parameterTree, sharedLookAndFeel, traceFrame)
    , speakerPairs (std::move (speakerPairProvider))
    , contents (contentsOf (variant))
{
    setOpaque (true);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    setComponentID ("zep-advanced-page-" + juce::String (layoutVariant));

    for (std::size_t i = 0; i < contents.rows.size(); ++i)
    {
        // The section captions go in just before this row index, or after the loop when the index
        // is not below the row count. Tabs are created later from the full list, so the position
        // does not alter their order.
        if ((int) i == contents.captionsAfterRow)
            for (const auto* caption : contents.sectionCaptions)
                sectionCaptions.add (caption);

        const auto& spec = contents.rows[i];
        add (spec.parameterId, spec.label, spec.style);
    }

    if ((int) contents.rows.size() <= contents.captionsAfterRow)
        for (const auto* caption : contents.sectionCaptions)
            sectionCaptions.add (caption);

    for (int j = 0; j < sectionCaptions.size(); ++j)
    {
        auto tab = std::make_unique<SectionTab> (sectionCaptions[j], lookAndFeel);
        tab->onClick = [this, j] { selectSection (j); };
        tab->setComponentID ("zep-advanced-section-" + juce::String (layoutVariant) + "-" + juce::String (j));
        addAndMakeVisible (*tab);
        sectionTabs.push_back (std::move (tab));
    }

    for (const auto& row : rows)
    {
        RowLinks links;
        links.parameter = parameters.getParameter (row.parameterId);

        for (const auto& rule : enablementRules())
            if (row.parameterId == rule.parameterId)
            {
                // The rule pointer refers to the static rule table and the atomic to the parameter
                // tree's live value, so applyEnablement() needs no lookup by name on each tick.
                links.rule = &rule;
                links.controllingValue = parameters.getRawParameterValue (rule.controllingId);
                jassert (links.controllingValue != nullptr);
            }

        rowLinks.push_back (links);
    }

    addAndMakeVisible (curveDisplay);
    // Even without a size yet, this sets which controls are visible for section 0.
    resized();
}

ProductControlPanel::ParameterPage::~ParameterPage()
{
    // Tears down explicitly: first the provider, then the tabs whose callbacks use this page, then
    // the controls from last to first, an order that destroying the vector would not promise.
    speakerPairs = nullptr;
    sectionTabs.clear();

    while (!rows.empty())
        rows.pop_back();
}

void ProductControlPanel::ParameterPage::add (const char* parameterId, const char* label, Style style)
{
    // Every id in the table must exist in the parameter tree: the controls take the parameter by
    // reference.
    auto* parameter = parameters.getParameter (parameterId);
    jassert (parameter != nullptr);
    const juce::String id (parameterId);
    std::unique_ptr<juce::Component> control;

    switch (style)
    {
        case Style::readout:
            control = std::make_unique<ParameterReadout> (*parameter, lookAndFeel, id, label);
            break;
        case Style::fader:
            control = std::make_unique<ParameterFader> (*parameter, lookAndFeel, id, label);
            break;
        case Style::choice:
            control = std::make_unique<PrecisionChoice> (*parameter, lookAndFeel, id);
            break;
        case Style::toggle:
        {
            auto toggle = std::make_unique<DotToggle> (*parameter, 0);

            if (id == "irEnabled")
                toggle->onSwitchOn = [this] { selectDefaultSpeakerPair (parameters, speakerPairs); };

            control = std::move (toggle);
            break;
        }
        case Style::knob:
            control = std::make_unique<AdvancedKnob> (*parameter, lookAndFeel, id, label);
            break;
    }

    tagEditorComponent (*control, "zep-advanced-" + id, "parameter", label, id, 0.0f);
    // Added hidden; place() makes a control visible when the selected section includes it.
    addChildComponent (*control);
    rows.push_back ({ id, label, style, std::move (control), {}, std::numeric_limits<float>::quiet_NaN() });
}

// Rows are added and removed only in the constructor and destructor, so the pointer holds for the
// page's lifetime.
const ProductControlPanel::ParameterPage::Row*
    ProductControlPanel::ParameterPage::findRow (const juce::String& parameterId) const
{
    for (const auto& row : rows)
        if (row.parameterId == parameterId)
            return &row;

    return nullptr;
}

//==============================================================================
void ProductControlPanel::ParameterPage::selectSection (int sectionIndex)
{
    curveDisplay.stopEditing();
    // Clamps to existing tabs: with three sections, 5 becomes 2; without sections the result is 0.
    selectedSection = juce::jlimit (0, juce::jmax (0, getNumSections() - 1), sectionIndex);
    resized();
    repaint();
}

void ProductControlPanel::ParameterPage::pageShown()
{
    // Variant 2 starts at its first section on each showing; the other variants keep the section
    // last selected.
    if (layoutVariant == 2)
    {
        selectedSection = 0;
        resized();
    }
}

void ProductControlPanel::ParameterPage::pageAboutToHide() { curveDisplay.stopEditing(); }

bool ProductControlPanel::ParameterPage::wantsVoiceTraces()
{
    // Modes 0 to 3 are the two envelopes, the velocity cutoff and the LFO cycle; the reverb and
    // saturation curves, 4 and 5, request no traces.
    const auto mode = static_cast<int> (curveDisplay.getMode());
    return curveDisplay.isVisible() && mode >= 0 && mode <= 3;
}

void ProductControlPanel::ParameterPage::setAmplitudeEnvelopeModel (std::int32_t model)
{
    curveDisplay.setAmplitudeEnvelopeModel (model);
}

void ProductControlPanel::ParameterPage::setClock (std::function<double()> clock)
{
    curveDisplay.setClock (std::move (clock));
}

//==============================================================================
juce::Rectangle<int> ProductControlPanel::ParameterPage::toComponentBounds (DesignRect bounds) const
{
    // At width 500 the design rectangle (236, 466, 104, 98) becomes (118, 93, 52, 49). Width alone
    // sets the scale, whatever the height.
    const auto s = getWidth() / 1000.0;
    return { roundLayoutValue (bounds.x * s),
             roundLayoutValue ((bounds.y - designTop) * s),
             roundLayoutValue (bounds.w * s),
             roundLayoutValue (bounds.h * s) };
}

void ProductControlPanel::ParameterPage::place (std::size_t rowIndex, DesignRect bounds)
{
    auto& row = rows[rowIndex];
    // Keeps the full area, not the reduced control bounds, because paint() positions the labels
    // from it.
    row.designBounds = { bounds.x, bounds.y, bounds.w, bounds.h };

    auto controlBounds = bounds;

    // A labelled choice gives its top 20 units to the caption: (764, 571, 202, 51) leaves the
    // control (764, 591, 202, 31). A toggle's control takes 20 units of width and the page paints
    // its text beside it.
    if (row.style == Style::choice && row.label.isNotEmpty())
        controlBounds = { bounds.x, bounds.y + 20.0f, bounds.w, bounds.h - 20.0f };
    else if (row.style == Style::toggle)
        controlBounds = { bounds.x, bounds.y, 20.0f, bounds.h };

    row.control->setBounds (toComponentBounds (controlBounds));
    row.control->setVisible (true);
}

void ProductControlPanel::ParameterPage::placeCurveDisplay()
{
    // No match or a hiddenCurve entry leaves the display invisible, as resized() set it before.
    for (const auto& curve : contents.curves)
        if (curve.section == selectedSection && curve.mode != hiddenCurve)
        {
            curveDisplay.setMode (static_cast<CurveDisplay::Mode> (curve.mode));
            curveDisplay.setDesignWidth (curve.designWidth);
            curveDisplay.setBounds (toComponentBounds (curve.bounds));
            curveDisplay.setVisible (true);
        }
}

void ProductControlPanel::ParameterPage::resized()
{
    // Every control is hidden itself, not through a parent: that is what makes a control end its
    // gesture or commit its typed text when its section goes away.
    for (auto& row : rows)
        row.control->setVisible (false);

    curveDisplay.setVisible (false);

    const auto s = getWidth() / 1000.0;
    const auto n = static_cast<int> (sectionTabs.size());

    // Also keeps a page without tabs from dividing by zero. Two tabs over 748 units get 374 each,
    // starting at 222 and 596.
    if (n > 0)
    {
        const auto t = juce::jmax (0.0, static_cast<double> (contents.tabWidth) / n);

        for (int i = 0; i < n; ++i)
        {
            auto& tab = *sectionTabs[(std::size_t) i];
            tab.setBounds (roundLayoutValue ((i * t + contents.tabLeft) * s),
                           roundLayoutValue ((tabTop - designTop) * s),
                           roundLayoutValue (t * s),
                           roundLayoutValue (tabHeight * s));
            // A click notification here would run selectSection() and with it resized() again.
            tab.setToggleState (i == selectedSection, juce::dontSendNotification);
        }
    }

    // Every row belongs to exactly one of the two passes, placed before or after the curve by its
    // table flag.
    const auto placeRows = [this] (bool beforeCurve)
    {
        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            const auto& spec = contents.rows[i];

            if (spec.placedBeforeCurve != beforeCurve)
                continue;

            // If several placements matched, the last would win; the one row with two uses
            // different sections.
            for (int p = 0; p < spec.numPlacements; ++p)
                if (placedIn (spec.placements[p], selectedSection))
                    place (i, spec.placements[p].bounds);
        }
    };

    placeRows (true);
    placeCurveDisplay();
    placeRows (false);
}

//==============================================================================
void ProductControlPanel::ParameterPage::paintCaption (juce::Graphics& g,
                                                       const juce::String& text,
                                                       juce::Colour colour,
                                                       float x,
                                                       float y,
                                                       float size)
{
    g.setColour (colour);
    g.setFont (makeControlFont (lookAndFeel, size));
    // The text box runs from 9 above y to 13 below it and ends at design x 970, where longer text
    // is cut off with an ellipsis.
    g.drawText (translateForLook (lookAndFeel, text),
                juce::Rectangle<float> (x, y - 9.0f, 970.0f - x, 22.0f),
                juce::Justification::centredLeft,
                true);
}

void ProductControlPanel::ParameterPage::paint (juce::Graphics& g)
{
    g.fillAll (pageBackground);

    const auto s = static_cast<float> (getWidth()) / 1000.0f;
    // From here on drawing uses design units: at width 500, the point (236, 350) lands at (118,
    // 35).
    g.addTransform (juce::AffineTransform::scale (s).translated (0.0f, -designTop * s));

    for (const auto& row : rows)
    {
        if (!row.control->isVisible())
            continue;

        const auto x = row.designBounds.getX(), y = row.designBounds.getY(), w = row.designBounds.getWidth();

        if (row.style == Style::toggle)
        {
            g.setColour (row.control->isEnabled() ? ControlColours::mainText : ControlColours::secondaryText);
            g.setFont (makeControlFont (lookAndFeel, 17.0f));
            g.drawFittedText (translateForLook (lookAndFeel, row.label),
                              roundLayoutValue (x + 28.0f),
                              roundLayoutValue (y),
                              roundLayoutValue (juce::jmax (0.0f, w - 28.0f)),
                              28,
                              juce::Justification::centredLeft,
                              1,
                              0.8f);
        }
        else if (row.style == Style::choice && row.label.isNotEmpty())
        {
            // For a row at y 571 the caption box spans 566 to 588, clear of the control that
            // starts at 591.
            paintCaption (g, row.label, ControlColours::secondaryText, x, y + 4.0f, 12.0f);
        }
    }

    for (const auto& caption : contents.captions)
        if (caption.section == selectedSection)
            paintCaption (g,
                          caption.text,
                          caption.heading ? ControlColours::mainText : ControlColours::secondaryText,
                          caption.x,
                          caption.y,
                          caption.size);

    g.setColour (ControlColours::border);

    for (const auto& divider : contents.dividers)
        if (divider.section == selectedSection)
            g.fillRect (juce::Rectangle<float> (divider.x, dividerTop, 1.0f, dividerHeight));
}

//==============================================================================
void ProductControlPanel::ParameterPage::applyEnablement (std::size_t rowIndex)
{
    const auto& links = rowLinks[rowIndex];

    if (links.rule == nullptr || links.controllingValue == nullptr)
        return;

    const auto& rule = *links.rule;
    const auto value = links.controllingValue->load();
    // The raw value is in real units, not normalised, so a threshold of 0.5 separates the 0 and 1
    // of a switch.
    const auto enabled = rule.enabledAtOrAbove ? value >= rule.threshold : value < rule.threshold;
    auto& control = *rows[rowIndex].control;

    // Runs on each refresh, so it stops here unless the state changes, avoiding a repaint every
    // tick.
    if (control.isEnabled() == enabled)
        return;

    control.setEnabled (enabled);

    if (rule.withAlpha)
        control.setAlpha (enabled ? 1.0f : disabledAlpha);

    // The page itself must repaint, since it draws a toggle's label in a colour that depends on
    // the enabled state.
    repaint();
}

void ProductControlPanel::ParameterPage::refreshFromParameters()
{
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        auto& row = rows[i];

        // lastValue is left alone while a row is hidden, so a change made meanwhile is noticed on
        // the first refresh after it shows again.
        if (!row.control->isVisible())
            continue;

        applyEnablement (i);

        float value = 0.0f;

        if (row.style == Style::choice)
        {
            auto& choice = static_cast<PrecisionChoice&> (*row.control);
            const auto count = choice.getChoiceNames().size();
            value = static_cast<float> (juce::jlimit (0, juce::jmax (0, count - 1), choice.readIndex()));
        }
        else if (auto* parameter = rowLinks[i].parameter)
        {
            value = parameter->getValue();
        }

        // Kept outside the comparison below: a fader compares its own shownValue to decide whether
        // its thumb needs painting.
        if (row.style == Style::fader)
            static_cast<ParameterFader&> (*row.control).refreshText();

        // A NaN never equals, so the first pass always refreshes.
        if (value != row.lastValue)
        {
            row.lastValue = value;

            if (row.style == Style::readout)
                static_cast<ParameterReadout&> (*row.control).refreshText();
            else if (row.style == Style::knob)
                static_cast<AdvancedKnob&> (*row.control).getKnob().refreshText (false);

            row.control->repaint();
        }
    }

    if (curveDisplay.isVisible())
        curveDisplay.repaintIfChanged();
}
} // namespace zep
