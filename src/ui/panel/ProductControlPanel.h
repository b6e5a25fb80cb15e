#pragma once

#include "processor/VoiceTelemetry.h"
#include "ui/foundation/ShowingState.h"
#include "ui/panel/SpeakerIrPair.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zep
{
class ZepLookAndFeel;

/** The parameter strip at the bottom of the editor: a basic page and four parameter pages over a
    row of five navigation buttons, a cross-fade between the basic page and a parameter page while
    the editor reveals it, and a 16 ms timer that hands the newest voice-trace frame from the
    processor to the curve displays and keeps the visible page in step with the parameters.

    Geometry is in the editor's design units (1000 wide), scaled by width / 1000: a basic page is
    200 units tall, a parameter page 350 and the navigation row 30.

    Message thread only. The voice telemetry is the one thing shared with the audio thread: the
    timer takes frames from its ring (the read index moves on only after the copy) and tells it
    whether traces are wanted.
*/
class ProductControlPanel : public juce::Component, public juce::Timer
{
public:
    /** A page of the panel: what the panel's timer and page switching ask of it. */
    class PageBase : public juce::Component
    {
    public:
        /** Shows the parameters' current values (every tick while the page shows). */
        virtual void refreshFromParameters() = 0;
        /** The page became the panel's current page. */
        virtual void pageShown() = 0;
        /** The page is about to stop being the current page: open edits end here. */
        virtual void pageAboutToHide() = 0;
        /** Whether the page shows live voice traces now. */
        virtual bool wantsVoiceTraces() = 0;
        /** The current program's amplitude-envelope model (a zep::AmplitudeEnvelopeModel value). */
        virtual void setAmplitudeEnvelopeModel (std::int32_t model) = 0;
    };

    class NavigationButton;
    class BasicPage;
    class ParameterPage;

    static constexpr int numPages = 5;
    /** Frames older than this are not drawn. */
    static constexpr double traceStalenessMs = 250.0;
    static constexpr int timerPeriodMs = 16;

    ProductControlPanel (juce::AudioProcessorValueTreeState& parameters,
                         ZepLookAndFeel& lookAndFeel,
                         VoiceTelemetry& telemetry,
                         SpeakerPairProvider speakerPairs);
    ~ProductControlPanel() override;

    /** Called at the end of every real page change (not when the page shown is asked for again). */
    std::function<void()> onPageChanged;

    /** Shows a page (clamped to 0..4). A change between the basic page and a parameter page keeps a
        picture of the page that was left for the cross-fade. */
    void showPage (int pageIndex);

    /** The reveal's progress, 0..1: the current page fades in over the picture of the page left and
        takes clicks only at 1, where the picture is released. */
    void setRevealProgress (float progress);

    int getCurrentPageIndex() const noexcept { return currentPage; }
    PageBase& getPage (int pageIndex);
    int getNumPages() const noexcept { return static_cast<int> (pages.size()); }
    NavigationButton& getNavigationButton (int index);
    float getRevealProgress() const noexcept { return revealProgress; }
    const juce::Image& getTransitionSnapshot() const noexcept { return transitionSnapshot; }

    /** The newest voice-trace frame taken from the telemetry (its count is 0 once it is stale). */
    const VoiceTelemetry::Slot& getTraceFrame() const noexcept { return traceFrame; }

    /** The clock of the staleness test and of the curve displays' trace ages, in ms;
        juce::Time::getMillisecondCounterHiRes unless a test drives its own. */
    void setClock (std::function<double()> newClock);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

private:
    void showCurrentPageOnly();
    float snapshotScale();

    juce::AudioProcessorValueTreeState& parameters;
    ZepLookAndFeel& lookAndFeel;
    VoiceTelemetry& telemetry;
    VoiceTelemetry::Slot traceFrame;
    ShowingState showingState;
    juce::Component pageHost;
    std::vector<std::unique_ptr<PageBase>> pages;
    std::array<std::unique_ptr<NavigationButton>, numPages> navigationButtons;
    int currentPage = 0;
    juce::Image transitionSnapshot;
    float revealProgress = 1.0f;
    std::function<double()> clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductControlPanel)
};

/** Lays out and repaints a component tree after the UI language changed: depth first, each
    component is laid out, knobs and readouts refresh their value text, its children follow and
    then it is repainted. */
void refreshComponentTree (juce::Component& component);
} // namespace zep
