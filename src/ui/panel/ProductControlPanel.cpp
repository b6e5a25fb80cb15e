/*
 * Navigation clicks and outside callers meet in showPage, which lets the old page finish, may keep
 * a picture of it, moves currentPage and then has showCurrentPageOnly bring visibility, tab
 * toggles and layout in line. The cross-fade is stepped from outside through setRevealProgress,
 * with paint drawing the kept picture under the fading page. Separately, timerCallback moves trace
 * frames from the telemetry into traceFrame and refreshes the current page while the panel shows.
 * These paths share currentPage, so the pages must exist before the first showPage, and the timer
 * must stop before they are destroyed.
 */
#include "ui/panel/ProductControlPanel.h"

#include "ui/panel/BasicPage.h"
#include "ui/panel/ControlLook.h"
#include "ui/panel/EditorComponentTag.h"
#include "ui/panel/NavigationButton.h"
#include "ui/panel/ParameterPage.h"
#include "ui/panel/ParameterReadout.h"
#include "ui/panel/PrecisionKnob.h"

namespace zep
{
namespace
{
const char* const navigationCaptions[ProductControlPanel::numPages] = { "BASIC",
                                                                        "AMP / VOICE",
                                                                        "FILTER",
                                                                        "LFO",
                                                                        "FX / OUTPUT" };

double systemClock() { return juce::Time::getMillisecondCounterHiRes(); }
} // namespace

ProductControlPanel::ProductControlPanel (juce::AudioProcessorValueTreeState& parameterTree,
                                          ZepLookAndFeel& sharedLookAndFeel,
                                          VoiceTelemetry& voiceTelemetry,
                                          SpeakerPairProvider speakerPairs)
    : parameters (parameterTree)
    , lookAndFeel (sharedLookAndFeel)
    , telemetry (voiceTelemetry)
    , showingState (*this)
    , clock (systemClock)
{
    // Count 0 is the same state the timer sets for a stale frame, so the panel reports no voices
    // until a frame has been taken.
    traceFrame.frame.count = 0;
    traceFrame.captureTimeMs = 0.0;
    traceFrame.displayLimitHz = 20947.5f;
    setComponentID ("zep-product-control-panel");
    setOpaque (true);

    // The host itself lets clicks through while its child pages still receive them.
    pageHost.setInterceptsMouseClicks (false, true);
    addAndMakeVisible (pageHost);

    pages.push_back (std::make_unique<BasicPage> (parameters, lookAndFeel, speakerPairs));

    // The basic page took index 0, so each variant number is also the page's index in the vector.
    for (int variant = 1; variant <= 4; ++variant)
        pages.push_back (std::make_unique<ParameterPage> (parameters, lookAndFeel, variant, traceFrame, speakerPairs));

    for (int i = 0; i < numPages; ++i)
    {
        auto& button = *(navigationButtons[(std::size_t) i] =
                             std::make_unique<NavigationButton> (navigationCaptions[i], lookAndFeel));
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // A click must not flip the toggle by itself: showCurrentPageOnly sets it from
        // currentPage, which keeps the lit tab and the visible page in step.
        button.setClickingTogglesState (false);
        button.onClick = [this, i] { showPage (i); };
        tagEditorComponent (button, "zep-page-tab-" + juce::String (i), "button", navigationCaptions[i], {}, 0.0f);
        addAndMakeVisible (button);
    }

    for (auto& page : pages)
        pageHost.addAndMakeVisible (*page);

    // currentPage is already 0, so this takes the early branch of showPage: it sets visibility,
    // toggles and layout without calling pageShown or onPageChanged.
    showPage (0);
    startTimer (timerPeriodMs);
}

ProductControlPanel::~ProductControlPanel()
{
    // The timer goes first because its callback dereferences the pages, and the telemetry is told
    // to stop since no later tick would withdraw the request.
    stopTimer();
    telemetry.setTracesWanted (false);
    transitionSnapshot = {};

    // Buttons and then pages are destroyed in reverse order of creation, while the members the
    // pages were built from still exist.
    for (auto it = navigationButtons.rbegin(); it != navigationButtons.rend(); ++it)
        it->reset();

    while (!pages.empty())
        pages.pop_back();
}

ProductControlPanel::PageBase& ProductControlPanel::getPage (int pageIndex)
{
    // Out-of-range indices are clamped, not rejected: with five pages, 9 gives page 4 and -1 gives
    // page 0.
    return *pages[(std::size_t) juce::jlimit (0, getNumPages() - 1, pageIndex)];
}

ProductControlPanel::NavigationButton& ProductControlPanel::getNavigationButton (int index)
{
    return *navigationButtons[(std::size_t) juce::jlimit (0, numPages - 1, index)];
}

void ProductControlPanel::setClock (std::function<double()> newClock)
{
    // A null function restores the system clock, so clock can always be called; timerCallback
    // calls it without a check.
    clock = newClock != nullptr ? std::move (newClock) : std::function<double()> (systemClock);

    for (auto& page : pages)
        if (auto* parameterPage = dynamic_cast<ParameterPage*> (page.get()))
            parameterPage->setClock (clock);
}

void ProductControlPanel::showCurrentPageOnly()
{
    for (int i = 0; i < getNumPages(); ++i)
        pages[(std::size_t) i]->setVisible (i == currentPage);

    for (int i = 0; i < numPages; ++i)
        navigationButtons[(std::size_t) i]->setToggleState (i == currentPage, juce::dontSendNotification);

    // Called directly because a page change leaves the panel's bounds as they were, and the
    // framework calls resized only when the size changes.
    resized();
    repaint();
}

// Finds how many image pixels the picture gets per layout unit: the component's scale times the
// window's platform scale when there is a window, and at least 2. A scale of 1.25 gives 2; 1.5 on
// a platform scale of 2 gives 3.
float ProductControlPanel::snapshotScale()
{
    auto scale = juce::Component::getApproximateScaleFactorForComponent (this);

    if (auto* peer = getPeer())
        scale *= static_cast<float> (peer->getPlatformScaleFactor());

    return juce::jmax (2.0f, scale);
}

void ProductControlPanel::showPage (int pageIndex)
{
    const auto target = juce::jlimit (0, getNumPages() - 1, pageIndex);

    // Asking for the current page again only reapplies its state: no page callbacks run, and a
    // reveal in progress keeps its picture and progress.
    if (target == currentPage)
    {
        showCurrentPageOnly();
        return;
    }

    auto& oldPage = *pages[(std::size_t) currentPage];
    // Runs before the picture is taken and before currentPage moves, so edits the page ends here
    // are closed while it is still current.
    oldPage.pageAboutToHide();

    // True when exactly one side is the basic page: 0 to 3 and 2 to 0 qualify, 2 to 4 does not.
    const auto betweenBasicAndParameters = (currentPage == 0) != (target == 0);

    if (betweenBasicAndParameters && getWidth() > 0 && !oldPage.getLocalBounds().isEmpty())
        transitionSnapshot = oldPage.createComponentSnapshot (oldPage.getLocalBounds(), true, snapshotScale());
    else
        transitionSnapshot = {};

    // A page left in the middle of a reveal would otherwise keep ignoring clicks when it is shown
    // again without a reveal (from another parameter page).
    oldPage.setAlpha (1.0f);
    oldPage.setInterceptsMouseClicks (true, true);
    currentPage = target;
    pages[(std::size_t) currentPage]->pageShown();
    // At 1 the new page is fully shown and paint ignores the picture; the fade starts only when
    // setRevealProgress is given a lower value.
    revealProgress = 1.0f;

    showCurrentPageOnly();

    // Comes last so that the handler sees the new index, layout and picture, and can begin the
    // reveal from here.
    if (onPageChanged)
        onPageChanged();
}

void ProductControlPanel::setRevealProgress (float progress)
{
    revealProgress = juce::jlimit (0.0f, 1.0f, progress);
    auto& page = *pages[(std::size_t) currentPage];
    page.setAlpha (revealProgress);

    const auto takesClicks = revealProgress >= 1.0f;
    page.setInterceptsMouseClicks (takesClicks, takesClicks);

    if (takesClicks)
        transitionSnapshot = {};

    repaint();
}

void ProductControlPanel::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // The row is 30 units high, at least 15 pixels, but never more than a third of the panel,
    // which wins over the minimum. At 1000 by 380 it is 30, leaving 350 for the pages; a width of
    // 400 would give 12 and is raised to 15.
    auto n = juce::jmax (15, roundLayoutValue (w * 30.0 / 1000.0));
    n = juce::jmin (n, h / 3);
    n = juce::jmin (n, h);

    const auto p = h - n;
    const auto b = juce::jmax (1, w / 5);

    for (int i = 0; i < numPages; ++i)
    {
        // The last button takes what the integer division leaves over: at width 1003 four buttons
        // are 200 wide and the last is 203.
        const auto width = i < numPages - 1 ? b : w - 4 * b;
        navigationButtons[(std::size_t) i]->setBounds (i * b, p, width, n);
    }

    pageHost.setBounds (0, 0, w, p);

    for (int i = 0; i < getNumPages(); ++i)
    {
        // Page height follows the width alone, not the host's height: at width 500 the basic page
        // is 100 high and the others 175. A page taller than the host is clipped by it.
        const auto pageHeight = juce::jmax (0, roundLayoutValue (w * (i == 0 ? 200.0 : 350.0) / 1000.0));
        pages[(std::size_t) i]->setBounds (0, 0, pageHost.getWidth(), pageHeight);
    }
}

void ProductControlPanel::paint (juce::Graphics& g)
{
    g.fillAll (ControlColours::panelBackground);

    // A component paints before its children, so the picture lies under the current page, its
    // opacity falling as the page's alpha rises.
    if (revealProgress < 1.0f && transitionSnapshot.isValid())
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (pageHost.getBounds());
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.setOpacity (1.0f - revealProgress);
        // Undoes the capture scale and follows a resize since: a picture 2000 pixels wide on a
        // panel 1000 wide is drawn at 0.5.
        const auto scale = static_cast<float> (getWidth()) / static_cast<float> (transitionSnapshot.getWidth());
        g.drawImageTransformed (transitionSnapshot, juce::AffineTransform::scale (scale));
    }
}

void ProductControlPanel::timerCallback()
{
    const auto showing = showingState.isShowing();
    const auto validPage = currentPage >= 0 && currentPage < getNumPages();

    // Decided afresh on each tick, so hiding the panel or moving to a page without traces
    // withdraws the request at the next one.
    telemetry.setTracesWanted (showing && validPage && pages[(std::size_t) currentPage]->wantsVoiceTraces());
    telemetry.takeNewestFrame (traceFrame);

    // The clock must share the time base of captureTimeMs. A frame captured at 1000 ms survives a
    // tick at 1250 and is emptied by one at 1251.
    if (clock() - traceFrame.captureTimeMs > traceStalenessMs)
        traceFrame.frame.count = 0;

    if (showing && validPage)
        pages[(std::size_t) currentPage]->refreshFromParameters();
}

//==============================================================================
void refreshComponentTree (juce::Component& component)
{
    // Called directly because a language change alters text but not bounds, so the framework would
    // not trigger a layout.
    component.resized();

    if (auto* knob = dynamic_cast<PrecisionKnob*> (&component))
        knob->refreshText (false);
    else if (auto* readout = dynamic_cast<ParameterReadout*> (&component))
        readout->refreshText();

    for (auto* child : component.getChildren())
        refreshComponentTree (*child);

    component.repaint();
}
} // namespace zep
