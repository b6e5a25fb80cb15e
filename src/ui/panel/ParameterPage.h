#pragma once

#include "ui/panel/CurveDisplay.h"
#include "ui/panel/ParameterPageContents.h"
#include "ui/panel/ProductControlPanel.h"

#include <limits>

namespace zep
{
/** The panel's pages "AMP / VOICE", "FILTER", "LFO" and "FX / OUTPUT" (layout variants 1 to 4):
    rows of parameter controls at fixed places of the editor's design space, section tabs that
    switch between groups of rows, a curve display and painted captions and dividers. A parameter
    page covers design y 280 to 630; with s = width / 1000 a design rectangle (x, y, w, h) lands
    at (x s, (y - 280) s, w s, h s), each rounded to the nearest integer, ties to even.

    Each tick it greys the rows that another parameter makes ineffective, refreshes the value
    texts that changed and repaints the curve display so that live traces move. */
class ProductControlPanel::ParameterPage final : public ProductControlPanel::PageBase
{
public:
    using Style = pagecontents::Style;

    struct Row
    {
        juce::String parameterId;
        juce::String label;
        Style style;
        std::unique_ptr<juce::Component> control;
        /** Where the row was last placed, design units; empty until then. */
        juce::Rectangle<float> designBounds;
        /** The value the control last showed; NaN before the first refresh. */
        float lastValue = std::numeric_limits<float>::quiet_NaN();
    };

    class SectionTab;

    ParameterPage (juce::AudioProcessorValueTreeState& parameters,
                   ZepLookAndFeel& lookAndFeel,
                   int layoutVariant,
                   const VoiceTelemetry::Slot& traceFrame,
                   SpeakerPairProvider speakerPairs);
    ~ParameterPage() override;

    /** Shows a section (a tab click): open curve edits end first. */
    void selectSection (int sectionIndex);

    void refreshFromParameters() override;
    void pageShown() override;
    void pageAboutToHide() override;
    bool wantsVoiceTraces() override;
    void setAmplitudeEnvelopeModel (std::int32_t model) override;

    /** The clock of the curve display's trace ages. */
    void setClock (std::function<double()> clock);

    int getLayoutVariant() const noexcept { return layoutVariant; }
    int getSelectedSection() const noexcept { return selectedSection; }
    int getNumSections() const noexcept { return sectionCaptions.size(); }
    juce::Button& getSectionTab (int index) { return *sectionTabs[(std::size_t) index]; }
    const std::vector<Row>& getRows() const noexcept { return rows; }
    /** The row of a parameter, or null. */
    const Row* findRow (const juce::String& parameterId) const;
    CurveDisplay& getCurveDisplay() noexcept { return curveDisplay; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void add (const char* parameterId, const char* label, Style style);
    void place (std::size_t rowIndex, pagecontents::DesignRect bounds);
    void placeCurveDisplay();
    void applyEnablement (std::size_t rowIndex);
    void paintCaption (juce::Graphics& g, const juce::String& text, juce::Colour colour, float x, float y, float size);
    juce::Rectangle<int> toComponentBounds (pagecontents::DesignRect bounds) const;

    juce::AudioProcessorValueTreeState& parameters;
    ZepLookAndFeel& lookAndFeel;
    int layoutVariant;
    int selectedSection = 0;
    std::vector<Row> rows;
    juce::StringArray sectionCaptions;
    std::vector<std::unique_ptr<juce::Button>> sectionTabs;
    CurveDisplay curveDisplay;
    SpeakerPairProvider speakerPairs;

    const pagecontents::PageContents& contents;

    /** Per row: its parameter, its enablement rule and the raw value of the parameter the rule
        reads (both null for rows without one). */
    struct RowLinks
    {
        juce::RangedAudioParameter* parameter = nullptr;
        const pagecontents::EnablementRule* rule = nullptr;
        std::atomic<float>* controllingValue = nullptr;
    };
    std::vector<RowLinks> rowLinks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterPage)
};
} // namespace zep
