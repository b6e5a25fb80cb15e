#pragma once

#include "processor/VelmoraPlinkettAudioProcessor.h"
#include "ui/editor/AboutTextBlock.h"
#include "ui/editor/KeyLights.h"
#include "ui/editor/KeyboardFocusReturn.h"
#include "ui/editor/PaintLayerCache.h"
#include "ui/editor/PresetCategories.h"
#include "ui/editor/RackMeter.h"
#include "ui/foundation/AlertWindowLayoutKeeper.h"
#include "ui/foundation/LanguageSelector.h"
#include "ui/foundation/MasterOutputSlider.h"
#include "ui/foundation/ScopedDefaultLookAndFeel.h"
#include "ui/foundation/VectorDocument.h"
#include "ui/foundation/ZepLookAndFeel.h"
#include "ui/panel/PresetBrowserComponent.h"
#include "ui/panel/ProductControlPanel.h"
#include "ui/panel/SpeakerIrPair.h"

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <optional>
#include <vector>

/** The instrument's editor and the root of its whole user interface.

    It owns its look-and-feel, the vector documents of the instrument page and the keyboard
    artwork, the master and distance sliders, the language selector and the settings button, and
    paints the instrument page in a design space of 1000 x 660 units stretched to its size. A
    16 ms timer brings it in step with the processor: output peaks, the modified-since-preset
    marker, the program shown, the rack meter, the control panel's reveal slide and the key
    lights. It reaches the processor only through the parameter tree, the processor's calls and
    its lock-free channels. Message thread only.
*/
class VelmoraPlinkettPluginEditor final : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    /** The monotonic clock in milliseconds; juce::Time::getMillisecondCounterHiRes unless a test
        drives its own. */
    using Clock = std::function<double()>;

    explicit VelmoraPlinkettPluginEditor (VelmoraPlinkettAudioProcessor& processor, Clock clock = {});
    ~VelmoraPlinkettPluginEditor() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void visibilityChanged() override;
    void focusLost (FocusChangeType cause) override;

    /** The standalone window's handler of the settings button; an empty function hides it. */
    void setDeviceSettingsCallback (std::function<void()> callback);

    /** The UI language the editor shows (a zep::UiLanguage value). */
    int getUiLanguage() const noexcept { return lookAndFeel.language; }

    /** Shows the language, saves it in the user's UI language file. */
    void setUiLanguage (zep::UiLanguage language);

    /** What losing the keyboard focus does: the about page forgets its pressed link, open
        gestures end and the audition note is silenced. The standalone window calls it when it
        stops being the active window. */
    void handleFocusLost();

    //==============================================================================
    /** The near/far speaker mix slider; the page painter draws it, so it paints nothing. */
    class DistanceSlider final : public juce::Slider
    {
    public:
        DistanceSlider();
        void paint (juce::Graphics&) override {}
    };

    /** The button that opens the audio and MIDI settings of the standalone window. */
    class DeviceSettingsButton final : public juce::Button
    {
    public:
        explicit DeviceSettingsButton (zep::ZepLookAndFeel& lookAndFeel);
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    private:
        zep::ZepLookAndFeel& lookAndFeel;
    };

    using AboutTextBlock = zep::AboutTextBlock;
    using AboutLink = zep::AboutLink;
    using AboutLinkArea = zep::AboutLinkArea;

    /** Opens an about-page address in the web browser; tests put a recorder in its place. */
    using UrlLauncher = std::function<void (const juce::String& url)>;

    using KeyLights = zep::KeyLights;
    using BaselineValue = VelmoraPlinkettAudioProcessor::BaselineValue;

    /** Whether live parameter values differ (by more than 1e-7, normalised) from the baseline,
        leaving out the about toggle, the master volume, the limiter and the two tuning
        parameters the standard-pitch input mode does not show; false for an empty baseline. */
    static bool differsFromBaseline (const std::vector<BaselineValue>& baseline, int standardPitchInputMode);

    /** A design-space value in pixels for an editor length: value × pixels / designUnits, halves
        rounded away from zero. */
    static int designToPixels (double value, int pixels, double designUnits) noexcept;

    /** The design-space area of an artwork at rest. */
    static juce::Rectangle<float> instrumentAreaFor (const juce::String& artworkName);

private:
    //==============================================================================
    // Construction and layout.
    void updateChildVisibility();
    juce::Rectangle<int> designToPixels (juce::Rectangle<float> area) const;
    juce::Rectangle<float> settingsButtonArea() const;
    void handlePageChanged();
    std::vector<zep::PresetCategory> buildPresetCategories() const;
    bool isPresetBrowserVisible() const;
    int getControlPanelPage() const;
    std::vector<zep::SpeakerIrPair> speakerPairs() const;

    // The timer (the control panel's tick runs in it).
    static constexpr int timerPeriodMs = 16;
    void timerCallback() override;
    void syncWithProcessorProgram (bool force);
    void endOpenGestures();
    void selectProgram (int hostProgram);
    void stepLcdLevel();
    void releaseAuditionNote();
    void updateDemoIndicator();
    void syncAboutSecretVisibility();
    void advanceRevealAnimation (double nowMs);
    void updateRackMeter (double nowMs);
    void repaintArtworkIfOutputMoved();
    juce::Rectangle<float> getInstrumentArea() const;
    juce::Rectangle<float> getDisplayedInstrumentArea() const;
    void repaintDesignArea (juce::Rectangle<float> area, float margin);

    // Painting.
    juce::AffineTransform designTransform() const;
    void paintBackdrop (juce::Graphics& g, bool withArtwork);
    void paintArtwork (juce::Graphics& g, zep::VectorDocument::FittedPart part);
    float artworkVolumeTint() const;
    juce::String artworkLayerKey() const;
    void paintMainPage (juce::Graphics& g);
    void paintAboutLayer (juce::Graphics& g);
    void paintSoundModuleOverlay (juce::Graphics& g, juce::Rectangle<float> area);
    juce::String currentArtworkName() const;
    const zep::VectorDocument& artworkDocument() const;
    juce::String presetDisplayName() const;
    juce::String instrumentName() const;

    // The UI language.
    zep::UiLanguage loadUiLanguage() const;
    void applyUiLanguage (zep::UiLanguage language);
    void saveUiLanguage (zep::UiLanguage language);

    // The about page.
    void refreshAboutTextBlocks();
    void setAboutPageShown (bool open);
    juce::String findAboutLinkAt (juce::Point<float> designPoint) const;
    void handleAboutPress (const juce::MouseEvent& event, juce::Point<float> designPoint);
    void handleAboutRelease (juce::Point<float> designPoint);
    bool updateAboutLinkHover (juce::Point<float> designPoint);
    bool clearAboutLinkHover();
    void clearAboutPressedLink();
    void enableAboutSecret();
    juce::Rectangle<float> getAboutVersionBounds() const;
    juce::String aboutBoundText (const juce::var& element) const;

    // Pointer input.
    juce::Point<float> designPointOf (const juce::MouseEvent& event) const;
    void repaintArtwork();
    bool instrumentArrowsActive() const;
    juce::Rectangle<float> logoBox();
    juce::Rectangle<float> presetFrame();
    juce::Rectangle<float> closeCrossBox();
    juce::Rectangle<float> previousInstrumentArrowBounds();
    juce::Rectangle<float> nextInstrumentArrowBounds();
    bool masterKnobHitAt (juce::Point<float> designPoint) const;
    bool rackPianoKnobHitAt (juce::Point<float> designPoint) const;
    int lcdLevelKeyAt (juce::Point<float> designPoint) const;
    bool artworkKeyAt (juce::Point<float> designPoint) const;
    void auditionKeyAt (juce::Point<float> designPoint);
    void beginMasterKnobDrag (juce::Point<float> designPoint);
    void pressLcdLevelKey (int direction);
    void pressRackPianoKnob (juce::Point<float> designPoint);
    void updateHover (juce::Point<float> designPoint);
    void stepCategory (int direction);
    void handleDeviceSettingsClick();

    // The preset browser's visit.
    void openPresetBrowser();
    void installBrowserCallbacks();
    void clearBrowserCallbacks();
    /** What Cancel does to the processor: stops a preview's demo song, puts back the state of the
        moment the browser opened when a choice is pending, and ends the visit. The about page
        opening over the browser and the editor's destruction run it too. */
    void restoreBrowserSnapshot();
    void stopPreviewDemoSong();
    void refreshAfterBrowser();
    void selectBrowserProgram (int program);
    void confirmBrowserChoice (int program);
    void cancelBrowserVisit();
    void auditionProgram (int program);
    void startPreviewDemoSong (int program);

    // User preset files.
    void choosePresetFile (bool save);
    /** What the chooser's completion does with the file chosen (none when it was cancelled). */
    void handleChosenPresetFile (const juce::File& chosen, bool save);
    juce::Result savePresetFile (const juce::File& target);
    /** Shows a message about a preset file in a box of the editor's own, in place of the one shown. */
    void showPresetFileMessage (const juce::String& message);
    /** Takes the preset file message box away, then ends the loan it drew with. */
    void closePresetFileMessage();

    juce::RangedAudioParameter* parameter (const char* id) const;
    int currentHostProgram() const;

    //==============================================================================
    VelmoraPlinkettAudioProcessor& instrumentProcessor;
    Clock clock;
    zep::ZepLookAndFeel lookAndFeel;
    zep::VectorDocument mainDocument{ "VelmoraPlinkettUI.zepui", 0 };
    zep::ProductControlPanel controlPanel;
    DistanceSlider distanceSlider;
    zep::MasterOutputSlider masterOutputSlider;
    zep::PresetBrowserComponent presetBrowser;
    /** While the framework draws the chooser's dialog itself, a window of its own that no
        component of the editor holds, the dialog and the message boxes it shows draw with the
        editor's look-and-feel and fonts (a plug-in host's default look-and-feel has no CJK
        glyphs for the names in it). */
    std::optional<zep::ScopedDefaultLookAndFeel> presetFileChooserLook;
    std::unique_ptr<juce::FileChooser> presetFileChooser;
    /** Where the keyboard focus was when the chooser opened: it goes back there once it closes. */
    zep::KeyboardFocusReturn presetFileChooserFocus;
    /** A message box draws with the default look-and-feel too, a window of its own like the
        chooser's dialog: the loan is taken before the box is made, so that its layout is measured
        with the editor's fonts as well, and ends only after the box has gone. The editor owns the
        box (a plug-in's message box goes with its window), so no box outlives the look-and-feel
        it was made and drawn with. */
    std::optional<zep::ScopedDefaultLookAndFeel> presetFileMessageLook;
    std::unique_ptr<juce::AlertWindow> presetFileMessage;
    /** Other editors' loans beginning or ending while the box is up leave it as it was made. */
    std::unique_ptr<zep::AlertWindowLayoutKeeper> presetFileMessageLayout;
    bool modifiedSincePreset = false;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> distanceAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> masterOutputAttachment;
    zep::VectorDocument modelX1Artwork{ "ModelX1.zepui", -12 };
    zep::VectorDocument modelX2Artwork{ "ModelX2.zepui", -12 };
    zep::VectorDocument modelBArtwork{ "ModelB.zepui", 0 };
    zep::VectorDocument ga26100Artwork{ "26100.zepui", 0 };
    zep::VectorDocument bf528Artwork{ "BF528.zepui", 0 };
    zep::VectorDocument classicRackPianoArtwork{ "ClassicRackPiano.zepui", 0 };
    bool masterKnobGestureOpen = false;
    int lcdLevelDirection = 0;
    double nextLcdRepeatMs = 0.0;
    zep::RackMeter rackMeter;
    double lastTickMs = 0.0;
    /** The master volume and the pre-DAC level (normalised) the artwork was last asked to show;
        -1 until the first tick. */
    float shownMasterValue = -1.0f, shownPreDacValue = -1.0f;
    zep::VectorDocument soundModulePianoArtwork{ "SoundModulePianoS.zepui", 0 };
    zep::VectorDocument noInstrumentArtwork{ "NoInstrument.zepui", 0 };
    zep::VectorDocument makerLogo{ "OrbelinLogo.zepui", 0 };
    zep::VectorDocument labLogo{ "VelmoraLabsLogo.zepui", 0 };
    juce::var aboutLayout;
    std::vector<AboutTextBlock> aboutBlocks;
    int aboutBlocksLanguage = -1;
    juce::String hoveredAboutLink;
    juce::String pressedAboutLink;
    juce::Point<float> aboutPressPosition;
    bool versionPressed = false;
    int versionClickCount = 0;
    UrlLauncher aboutUrlLauncher = [] (const juce::String& url) { juce::URL (url).launchInDefaultBrowser(); };
    zep::LanguageSelector languageSelector;
    DeviceSettingsButton deviceSettingsButton;
    std::function<void()> deviceSettingsCallback;
    KeyLights keyLights;
    std::vector<zep::PresetCategory> categories;
    int programCategory = 0;
    int followedProgram = -1;
    juce::MemoryBlock browserSnapshot;
    int pendingBrowserProgram = -1;
    bool browserChoiceUnconfirmed = false;
    bool aboutPageShown = false;
    bool aboutSecretVisible = false;
    bool autoSelectedFirstProgram = false;
    int heldAuditionNote = -1;
    bool heldNoteFromRackKnob = false;
    int lcdKeyHover = 0;
    int hoverTarget = 0;
    bool auditionActive = false;
    int rackKnobNoteIndex = 0;
    juce::Point<float> masterKnobDragStart;
    float masterKnobStartValue = 0.0f;
    double revealStartMs = 0.0;
    float revealFrom = 0.0f;
    float revealValue = 0.0f;
    float revealTarget = 0.0f;
    float revealProgress = 1.0f;
    bool revealAnimating = false;
    zep::PaintLayerCache backgroundLayer;
    zep::PaintLayerCache artworkLayer;
    bool layerCaching = true;
    /** The display refresh: it hands out window events left waiting in the connection's queue and
        runs the processor's request tick (one wake-up for all). */
    juce::VBlankAttachment frameAttachment;

    friend struct VelmoraPlinkettPluginEditorTestAccess;
    friend struct EditorPointerTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraPlinkettPluginEditor)
};
