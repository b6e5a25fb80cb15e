/*
 * Builds the editor, lays its children out in a 1000 x 660 design space and handles changes of
 * control panel page and UI language. The constructor sets the children up and connects callbacks
 * and parameter attachments, then gives the window its size, which runs the first real layout,
 * applies the saved language and starts the timer. Layout depends on aboutPageShown, revealValue
 * and the browser's visibility, so code that changes one of them has to run updateChildVisibility,
 * and resized as well when revealValue moves. The destructor ends what reaches outside the editor
 * first, then cuts callbacks and attachments while the members they use still exist.
 */
#include "ui/editor/VelmoraPlinkettPluginEditor.h"

#include "engine/ConvolutionEngine.h"
#include "engine/ParameterIds.h"
#include "processor/PresetTranslations.h"
#include "ui/editor/UiLanguageSetting.h"
#include "ui/foundation/FrameworkTranslations.h"
#include "ui/foundation/QueuedWindowEvents.h"

#include <cmath>

namespace
{
namespace ids = zep::ParameterIds;

/** Child bounds in design units (1000 x 660). */
const juce::Rectangle<float> languageSelectorArea{ 804.0f, 17.0f, 116.0f, 25.0f };
const juce::Rectangle<float> masterOutputSliderArea{ 842.0f, 11.0f, 142.0f, 34.0f };
const juce::Rectangle<float> distanceSliderFallback{ 355.0f, 345.1f, 290.0f, 24.0f };
// On the about page the button moves left to make room for the language selector, which starts at
// x 804: from 738 it would reach 738 + 86 = 824, from 704 it ends at 790.
constexpr float settingsButtonX = 738.0f, settingsButtonAboutX = 704.0f;
constexpr float settingsButtonY = 16.0f, settingsButtonWidth = 86.0f, settingsButtonHeight = 26.0f;
constexpr float basicPanelTop = 430.0f, revealRise = 150.0f;
} // namespace

//==============================================================================
VelmoraPlinkettPluginEditor::DistanceSlider::DistanceSlider()
    : juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox)
{
    // This range holds only until distanceAttachment is made, as a SliderAttachment gives its
    // slider the parameter's own range.
    setRange (0.0, 1.0, 0.001);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setComponentID ("zep-distance-slider");
}

// Keeps a reference, so the look-and-feel must outlive the button; in the editor it is declared
// earlier and therefore destroyed later.
VelmoraPlinkettPluginEditor::DeviceSettingsButton::DeviceSettingsButton (zep::ZepLookAndFeel& lf)
    : juce::Button ("Settings"), lookAndFeel (lf)
{
}

//==============================================================================
VelmoraPlinkettPluginEditor::VelmoraPlinkettPluginEditor (VelmoraPlinkettAudioProcessor& processor, Clock clockToUse)
    : juce::AudioProcessorEditor (processor)
    , instrumentProcessor (processor)
    , clock (clockToUse ? std::move (clockToUse) : Clock ([] { return juce::Time::getMillisecondCounterHiRes(); }))
    , controlPanel (processor.getParameterTree(),
                    lookAndFeel,
                    processor.getVoiceTelemetry(),
                    [this] { return speakerPairs(); })
    , masterOutputSlider (lookAndFeel)
    , presetBrowser (lookAndFeel)
    , languageSelector (lookAndFeel)
    , deviceSettingsButton (lookAndFeel)
{
    controlPanel.setComponentID ("zep-product-control-panel");
    controlPanel.setOpaque (true);
    // The page is chosen before onPageChanged is connected, so this call does not run
    // handlePageChanged on a half-built editor.
    controlPanel.showPage (0);
    // The panel ticks in the editor's own tick (the same period), so the two cost the process one
    // wake-up instead of two at different moments.
    controlPanel.stopTimer();

    presetBrowser.setVisible (false);
    presetBrowser.setOpaque (false);
    presetBrowser.setWantsKeyboardFocus (true);
    presetBrowser.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // Has to be loaded before applyUiLanguage runs below: refreshAboutTextBlocks marks the
    // language as done even when the layout yields no paragraphs, so a later load would show none
    // until the language changed.
    aboutLayout = zep::loadEmbeddedJson ("AboutLayout.json");
    languageSelector.refresh();

    setLookAndFeel (&lookAndFeel);
    setOpaque (true);
    setWantsKeyboardFocus (false);

    addAndMakeVisible (distanceSlider);
    addAndMakeVisible (masterOutputSlider);

    auto& tree = instrumentProcessor.getParameterTree();
    masterOutputAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        tree, ids::masterOutputDb, masterOutputSlider);
    distanceAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        tree, ids::irDistanceMix, distanceSlider);

    // The slider's own paint is empty, so a new value becomes visible only when the editor
    // repaints.
    distanceSlider.onValueChange = [this] { repaint(); };

    addAndMakeVisible (controlPanel);
    controlPanel.onPageChanged = [this] { handlePageChanged(); };

    addAndMakeVisible (presetBrowser);
    // These two are added hidden; updateChildVisibility decides when they show.
    addChildComponent (languageSelector);
    addChildComponent (deviceSettingsButton);
    deviceSettingsButton.setComponentID ("zep-device-settings");
    deviceSettingsButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    deviceSettingsButton.onClick = [this] { handleDeviceSettingsClick(); };
    languageSelector.onLanguageChosen = [this] (zep::UiLanguage language) { setUiLanguage (language); };

    // addAndMakeVisible has just shown the browser, so it is hidden again here.
    presetBrowser.setVisible (false);
    installBrowserCallbacks();

    categories = buildPresetCategories();
    presetBrowser.setCategories (categories);

    syncWithProcessorProgram (true);

    setResizable (true, true);
    // Both limits keep the design's proportions, at half and at twice 1000 x 660, so they agree
    // with the fixed aspect ratio set next.
    setResizeLimits (500, 330, 2000, 1320);

    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio (1000.0 / 660.0);

    setSize (1000, 660);

    // Uses applyUiLanguage rather than setUiLanguage, so that opening an editor does not write the
    // setting file.
    applyUiLanguage (loadUiLanguage());

    keyLights.resync (instrumentProcessor.getKeyActivityFeed(), clock());

    // The callback uses this; frameAttachment is the last member declared, so it is destroyed
    // before the others.
    frameAttachment = juce::VBlankAttachment (this,
                                              [this]
                                              {
                                                  zep::dispatchQueuedWindowEvents();
                                                  instrumentProcessor.alignRequestTick();
                                              });

    // The panel's own timer is stopped and its tick runs in this one, so a different period here
    // would change the panel's pace.
    static_assert (timerPeriodMs == zep::ProductControlPanel::timerPeriodMs);
    startTimer (timerPeriodMs);
}

VelmoraPlinkettPluginEditor::~VelmoraPlinkettPluginEditor()
{
    // The processor lives on after its editor, so the request for meter data is withdrawn here.
    instrumentProcessor.getVoiceTelemetry().setRackMeterWanted (false);

    if (aboutPageShown)
    {
        // The parameter belongs to the processor and would stay on after the page has gone. The
        // gesture pair lets the host see the write as one complete edit, and nothing is sent when
        // it is already off.
        if (auto* secret = parameter (ids::aboutSecretEnabled); secret != nullptr && secret->getValue() != 0.0f)
        {
            secret->beginChangeGesture();
            secret->setValueNotifyingHost (0.0f);
            secret->endChangeGesture();
        }

        syncAboutSecretVisibility();
    }

    releaseAuditionNote();
    stopTimer();

    restoreBrowserSnapshot();

    // The callbacks capture this, so they are cut before the members they would use are taken
    // down.
    distanceSlider.onValueChange = nullptr;
    clearBrowserCallbacks();
    // The chooser goes before the look-and-feel loan its dialog may be drawing with.
    presetFileChooser.reset();
    presetFileChooserLook.reset();
    closePresetFileMessage();
    controlPanel.onPageChanged = nullptr;

    // An attachment listens to its slider and refers to it, so it has to go before the slider
    // does.
    distanceAttachment.reset();
    masterOutputAttachment.reset();

    // lookAndFeel is a member and dies before the Component base class, which must not still refer
    // to it by then.
    setLookAndFeel (nullptr);
}

//==============================================================================
int VelmoraPlinkettPluginEditor::designToPixels (double value, int pixels, double designUnits) noexcept
{
    // At a height of 330 pixels a y of 17 gives 17 x 330 / 660 = 8.5, which becomes 9.
    return (int) std::lround (value * (double) pixels / designUnits);
}

// Position and size are rounded separately, so a far edge can land a pixel away from its own
// rounded value. At a height of 330, y 17 and height 25 become 9 and 13, a bottom edge of 22,
// while 42 on its own would give 21.
juce::Rectangle<int> VelmoraPlinkettPluginEditor::designToPixels (juce::Rectangle<float> area) const
{
    return { designToPixels (area.getX(), getWidth(), 1000.0),
             designToPixels (area.getY(), getHeight(), 660.0),
             designToPixels (area.getWidth(), getWidth(), 1000.0),
             designToPixels (area.getHeight(), getHeight(), 660.0) };
}

juce::Rectangle<float> VelmoraPlinkettPluginEditor::settingsButtonArea() const
{
    return { aboutPageShown ? settingsButtonAboutX : settingsButtonX,
             settingsButtonY,
             settingsButtonWidth,
             settingsButtonHeight };
}

// Also called directly by handlePageChanged, with the size unchanged, to place the panel for the
// current revealValue.
void VelmoraPlinkettPluginEditor::resized()
{
    languageSelector.setBounds (designToPixels (languageSelectorArea));
    masterOutputSlider.setBounds (designToPixels (masterOutputSliderArea));
    deviceSettingsButton.setBounds (designToPixels (settingsButtonArea()));
    // The panel grows upwards with its bottom edge fixed at 660: the top is 430 at reveal 0, 355
    // at 0.5 and 280 at 1, which makes the height 230, 305 and 380.
    const auto panelTop = basicPanelTop - revealRise * revealValue;
    controlPanel.setBounds (designToPixels ({ 0.0f, panelTop, 1000.0f, 660.0f - panelTop }));
    // The slider lies over the document element of this name, so that the pointer meets it where
    // the page shows it; the constant is the fallback handed to the lookup.
    distanceSlider.setBounds (
        designToPixels (mainDocument.getElementBounds (juce::String::fromUTF8 ("滑杆"), distanceSliderFallback)));
    presetBrowser.setBounds (getLocalBounds());
}

void VelmoraPlinkettPluginEditor::updateChildVisibility()
{
    const auto browserVisible = isPresetBrowserVisible();

    deviceSettingsButton.setVisible (deviceSettingsCallback != nullptr && !browserVisible);
    // The button's place depends on aboutPageShown, which changes without a resize, so its bounds
    // are renewed here too.
    deviceSettingsButton.setBounds (designToPixels (settingsButtonArea()));
    languageSelector.setVisible (aboutPageShown);
    masterOutputSlider.setVisible (!aboutPageShown && !browserVisible);
    // The raised panel would cover the slider, whose fallback area ends at y 369.1 while the
    // panel's top climbs to 280. On the way back to page 0 it therefore stays hidden until the
    // slide has ended at exactly 0.
    distanceSlider.setVisible (!aboutPageShown && !browserVisible && getControlPanelPage() == 0 && !revealAnimating
                               && revealValue == 0.0f);
}

void VelmoraPlinkettPluginEditor::setDeviceSettingsCallback (std::function<void()> callback)
{
    deviceSettingsCallback = std::move (callback);
    updateChildVisibility();
}

bool VelmoraPlinkettPluginEditor::isPresetBrowserVisible() const { return presetBrowser.isVisible(); }

int VelmoraPlinkettPluginEditor::getControlPanelPage() const { return controlPanel.getCurrentPageIndex(); }

// The state lock is held until the pairs are built, because the processor's response list is read
// during that time. The control panel gets its pairs through this method.
std::vector<zep::SpeakerIrPair> VelmoraPlinkettPluginEditor::speakerPairs() const
{
    const juce::ScopedLock lock (instrumentProcessor.getStateLock());
    return zep::findSpeakerPairs (instrumentProcessor.getSpeakerStage().getImpulseResponses());
}

void VelmoraPlinkettPluginEditor::handlePageChanged()
{
    releaseAuditionNote();
    const auto now = clock();

    // Brings a running slide up to this moment first, so that a change of direction starts from
    // where the panel is now and not from the last tick.
    if (revealAnimating)
        advanceRevealAnimation (now);

    // Page 0 has the panel down and every other page has it raised, so moving between two other
    // pages keeps the target at 1.
    const auto newTarget = getControlPanelPage() != 0 ? 1.0f : 0.0f;

    // The slide under way already leads to the right place, so its start time and origin are left
    // alone and only the panel's own progress is set to finished.
    if (newTarget == revealTarget && revealAnimating)
    {
        controlPanel.setRevealProgress (1.0f);
    }
    else
    {
        // Starts from the present position: turning back at 0.4 slides from 0.4 to 0 without a
        // jump. If the panel is already at its target, progress is 1 at once and no slide begins.
        revealTarget = newTarget;
        revealFrom = revealValue;
        revealStartMs = now;
        revealProgress = revealValue == newTarget ? 1.0f : 0.0f;
        revealAnimating = revealValue != newTarget;
        controlPanel.setRevealProgress (revealProgress);
    }

    updateChildVisibility();
    resized();
    repaint();
}

std::vector<zep::PresetCategory> VelmoraPlinkettPluginEditor::buildPresetCategories() const
{
    std::vector<zep::HostProgramText> programs;
    const auto& library = instrumentProcessor.getPresetLibrary();

    // Programs are added in host order, so an entry's index is its host program number. The id
    // comes from the library through the mapped number, the name from the processor under the host
    // number.
    for (int program = 0; program < instrumentProcessor.getNumPrograms(); ++program)
        programs.push_back ({ library.getProgram (instrumentProcessor.libraryProgramForHostProgram (program)).programId,
                              instrumentProcessor.getProgramName (program) });

    return zep::buildPresetCategories (zep::presetTranslations(), programs);
}

// Gives null for an id the tree does not hold, which is why callers test the result before using
// it.
juce::RangedAudioParameter* VelmoraPlinkettPluginEditor::parameter (const char* id) const
{
    return instrumentProcessor.getParameterTree().getParameter (id);
}

// Clamps the processor's answer to the programs that exist: with 5 programs a current program of 7
// gives 4. Without programs the upper limit would be -1, so 0 is returned before jlimit is
// reached.
int VelmoraPlinkettPluginEditor::currentHostProgram() const
{
    const auto count = instrumentProcessor.getNumPrograms();
    return count < 1 ? 0 : juce::jlimit (0, count - 1, instrumentProcessor.getCurrentProgram());
}

//==============================================================================
zep::UiLanguage VelmoraPlinkettPluginEditor::loadUiLanguage() const
{
    return zep::readUiLanguageSetting (zep::getUiLanguageSettingFile());
}

void VelmoraPlinkettPluginEditor::applyUiLanguage (zep::UiLanguage language)
{
    // Set before anything is refreshed: refreshAboutTextBlocks compares this field with the
    // language its paragraphs were built for.
    lookAndFeel.language = static_cast<int> (language);
    zep::installFrameworkTranslations (static_cast<int> (language));
    refreshAboutTextBlocks();
    controlPanel.setRevealProgress (1.0f);
    zep::refreshComponentTree (controlPanel);
    controlPanel.getPage (controlPanel.getCurrentPageIndex()).refreshFromParameters();
    languageSelector.refresh();
    presetBrowser.repaint();
    repaint();
}

// The path of a choice made in the language selector: it shows the language and also stores it,
// which applyUiLanguage alone does not.
void VelmoraPlinkettPluginEditor::setUiLanguage (zep::UiLanguage language)
{
    applyUiLanguage (language);
    saveUiLanguage (language);
}

void VelmoraPlinkettPluginEditor::saveUiLanguage (zep::UiLanguage language)
{
    zep::writeUiLanguageSetting (zep::getUiLanguageSettingFile(), language);
}
