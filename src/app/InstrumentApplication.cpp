// The standalone application: its application object, its one window around the framework's
// standalone plug-in holder, and the entry the framework's generated main() calls.

#include "app/AudioSettingsDialog.h"
#include "app/CheckedSettingsFile.h"
#include "app/FittedContentWindow.h"
#include "app/GraphicalDisplay.h"
#include "app/InstanceGuard.h"
#include "app/SettingsFileCheck.h"
#include "app/WindowConstrainer.h"
#include "app/WindowSizeHintsKeeper.h"
#include "ui/editor/VelmoraPlinkettPluginEditor.h"
#include "ui/foundation/ZepLookAndFeel.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cstdio>
#include <cstdlib>

namespace
{

constexpr const char* applicationName = "Velmora Plinkett";

/** The application's one window: the editor of the holder's processor as its resizable content,
    kept whole at any window size, the framework-drawn title bar and the audio/MIDI settings
    dialog. The window manager is told the sizes the window accepts. */
class InstrumentWindow final : public zep::FittedContentWindow
{
public:
    using Constrainer = zep::DocumentWindowConstrainer;

    explicit InstrumentWindow (juce::PropertiesFile* settingsFile)
        : zep::FittedContentWindow (applicationName,
                                    juce::Colour (0xff202327),
                                    juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                                    true)
        , constrainer (*this)
    {
        // The framework's own widgets (title bar, dialog, device selector) take their fonts from
        // the default look-and-feel only: while the window lives that is the window's one.
        juce::LookAndFeel::setDefaultLookAndFeel (&windowLookAndFeel);
        setLookAndFeel (&windowLookAndFeel);
        setUsingNativeTitleBar (false);
        setTitleBarHeight (26);

        holder =
            std::make_unique<juce::StandalonePluginHolder> (settingsFile,
                                                            false,
                                                            juce::String(),
                                                            nullptr,
                                                            juce::Array<juce::StandalonePluginHolder::PluginInOuts>(),
                                                            false);

        auto* editor = holder->processor != nullptr ? holder->processor->createEditorIfNeeded() : nullptr;

        if (auto* instrumentEditor = dynamic_cast<VelmoraPlinkettPluginEditor*> (editor))
        {
            instrumentEditor->setDeviceSettingsCallback ([this] { openSettingsDialog(); });
            setContentOwned (instrumentEditor, true);
            setResizable (true, false);
            setConstrainer (&constrainer);
            setBoundsConstrained (getBounds()); // no larger than the display
        }
        else
        {
            delete editor;
        }

        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    ~InstrumentWindow() override
    {
        delete settingsDialog.getComponent();

        // Deleting the editor may restore the program an unconfirmed browser choice replaced; the
        // state is saved after that. The processor forgets the editor first.
        if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (getContentComponent()))
            if (holder->processor != nullptr)
                holder->processor->editorBeingDeleted (editor);

        clearContentComponent();

        holder->savePluginState();
        holder->saveAudioDeviceState();
        holder = nullptr;

        setConstrainer (nullptr);
        setLookAndFeel (nullptr);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    void closeButtonPressed() override { juce::JUCEApplicationBase::getInstance()->systemRequestedQuit(); }

    // The hints' position and size follow the window; their largest size follows its display.
    void resized() override
    {
        zep::FittedContentWindow::resized();
        updateSizeHints();
    }

    void moved() override
    {
        zep::FittedContentWindow::moved();
        updateSizeHints();
    }

    void activeWindowStatusChanged() override
    {
        juce::DocumentWindow::activeWindowStatusChanged();

        if (!isActiveWindow())
            if (auto* editor = dynamic_cast<VelmoraPlinkettPluginEditor*> (getContentComponent()))
                editor->handleFocusLost();
    }

private:
    void updateSizeHints()
    {
        auto* peer = getPeer();

        if (peer == nullptr || getConstrainer() != &constrainer)
            return;

        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
            sizeHintsKeeper.keep (*this, constrainer.getSizeHints (display->userArea));
    }

    void openSettingsDialog()
    {
        auto language = static_cast<int> (zep::UiLanguage::english);

        if (auto* editor = dynamic_cast<VelmoraPlinkettPluginEditor*> (getContentComponent()))
            language = editor->getUiLanguage();

        zep::AudioSettingsDialog::open (settingsDialog, holder->deviceManager, windowLookAndFeel, language, this);
    }

    zep::ZepLookAndFeel windowLookAndFeel;
    Constrainer constrainer;
    std::unique_ptr<juce::StandalonePluginHolder> holder;
    juce::Component::SafePointer<juce::DialogWindow> settingsDialog;
    zep::WindowSizeHintsKeeper sizeHintsKeeper;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentWindow)
};

class InstrumentApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return applicationName; }
    const juce::String getApplicationVersion() override { return "1.5.1"; }

    // One instance per user is kept by the instance guard (the framework's own lock is one file
    // shared by every user and never raises the running window on this platform).
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        if (!zep::canOpenGraphicalDisplay())
        {
            std::fputs ("Velmora Plinkett needs a graphical display: no X display could be opened (is DISPLAY set?)\n",
                        stderr);
            setApplicationReturnValue (1);
            quit();
            return;
        }

        const auto settingsFolder =
            juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("ORBELIN Tonmere");

        instanceGuard = std::make_unique<zep::InstanceGuard> (zep::InstanceGuard::chooseFolder (settingsFolder),
                                                              [this] { anotherInstanceStarted ({}); });

        if (instanceGuard->isAnotherInstanceRunning())
        {
            instanceGuard = nullptr;
            quit();
            return;
        }

        juce::PropertiesFile::Options options;
        options.applicationName = applicationName;
        options.filenameSuffix = ".settings";
        options.folderName = settingsFolder.getFullPathName();
        options.osxLibrarySubFolder = "Application Support";

        settings = zep::openSettingsFile (options);
        mainWindow = std::make_unique<InstrumentWindow> (settings.get());
    }

    void shutdown() override
    {
        mainWindow = nullptr;

        if (settings != nullptr)
            settings->saveIfNeeded();
        instanceGuard = nullptr;
    }

    void anotherInstanceStarted (const juce::String&) override
    {
        if (mainWindow != nullptr)
        {
            mainWindow->setMinimised (false);
            mainWindow->toFront (true);
        }
    }

    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<zep::InstanceGuard> instanceGuard;
    std::unique_ptr<zep::CheckedSettingsFile> settings;
    std::unique_ptr<InstrumentWindow> mainWindow;
};

} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new InstrumentApplication(); }
