#include "processor/DemoSongTable.h"
#include "ui/editor/VelmoraPlinkettPluginEditor.h"

// The preset browser's visit: every pick is applied to the processor at once so that it can be
// heard, only Confirm keeps it, and Cancel puts back the state of the moment the browser opened.

void VelmoraPlinkettPluginEditor::openPresetBrowser()
{
    releaseAuditionNote();

    if (categories.empty() || presetBrowser.isVisible())
        return;

    browserSnapshot.reset();
    instrumentProcessor.getStateInformation (browserSnapshot);

    if (browserSnapshot.getSize() == 0)
        return;

    // The program playing counts as already picked, so a click on it loads nothing.
    pendingBrowserProgram = currentHostProgram();
    browserChoiceUnconfirmed = false;

    distanceSlider.setVisible (false);
    presetBrowser.setSelection (pendingBrowserProgram, programCategory);
    updateChildVisibility();
    repaint();
}

void VelmoraPlinkettPluginEditor::installBrowserCallbacks()
{
    presetBrowser.onSelect = [this] (int program) { selectBrowserProgram (program); };
    presetBrowser.onConfirm = [this] (int program) { confirmBrowserChoice (program); };
    presetBrowser.onCancel = [this] { cancelBrowserVisit(); };
    presetBrowser.isAuditionable = [this] (int program) { return instrumentProcessor.hasDemoSong (program); };
    presetBrowser.onAudition = [this] (int program) { auditionProgram (program); };
    presetBrowser.onSave = [this] { choosePresetFile (true); };
    presetBrowser.onOpen = [this] { choosePresetFile (false); };
}

void VelmoraPlinkettPluginEditor::clearBrowserCallbacks()
{
    presetBrowser.onSelect = nullptr;
    presetBrowser.onSave = nullptr;
    presetBrowser.onOpen = nullptr;
    presetBrowser.isAuditionable = nullptr;
    presetBrowser.onAudition = nullptr;
    presetBrowser.onConfirm = nullptr;
    presetBrowser.onCancel = nullptr;
}

//==============================================================================
void VelmoraPlinkettPluginEditor::stopPreviewDemoSong()
{
    instrumentProcessor.getDemoSongRequest().stopUnlessProtected();
}

void VelmoraPlinkettPluginEditor::refreshAfterBrowser()
{
    updateChildVisibility();
    repaint();
}

void VelmoraPlinkettPluginEditor::selectBrowserProgram (int program)
{
    if (program < 0 || program == pendingBrowserProgram)
        return;

    stopPreviewDemoSong();
    pendingBrowserProgram = program;
    browserChoiceUnconfirmed = true;
    selectProgram (program);
}

void VelmoraPlinkettPluginEditor::confirmBrowserChoice (int program)
{
    stopPreviewDemoSong();

    if (program >= 0 && program != pendingBrowserProgram)
    {
        pendingBrowserProgram = program;
        browserChoiceUnconfirmed = true;
        selectProgram (program);
    }

    browserSnapshot.reset();
    browserChoiceUnconfirmed = false;
    refreshAfterBrowser();
}

void VelmoraPlinkettPluginEditor::cancelBrowserVisit()
{
    restoreBrowserSnapshot();
    refreshAfterBrowser();
}

void VelmoraPlinkettPluginEditor::restoreBrowserSnapshot()
{
    stopPreviewDemoSong();

    if (browserChoiceUnconfirmed && browserSnapshot.getSize() > 0)
    {
        instrumentProcessor.setStateInformation (browserSnapshot.getData(), (int) browserSnapshot.getSize());
        instrumentProcessor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
    }

    browserChoiceUnconfirmed = false;
    pendingBrowserProgram = -1;
    browserSnapshot.reset();
}

//==============================================================================
void VelmoraPlinkettPluginEditor::auditionProgram (int program)
{
    using Request = zep::DemoSongRequest;
    auto& request = instrumentProcessor.getDemoSongRequest();

    if (Request::isPreviewSongBusy (request.getWord(), request.getAcknowledgedWord()))
        stopPreviewDemoSong();
    else if (instrumentProcessor.hasDemoSong (program))
        startPreviewDemoSong (program);

    updateDemoIndicator();
}

void VelmoraPlinkettPluginEditor::startPreviewDemoSong (int program)
{
    const juce::ScopedLock lock (instrumentProcessor.getStateLock());

    // A program request still waiting must not replace the program the song is played with later.
    const auto serial = instrumentProcessor.nextRequestSerial();
    const auto libraryProgram = instrumentProcessor.libraryProgramForHostProgram (program);

    if (libraryProgram != instrumentProcessor.getCurrentLibraryProgram())
    {
        if (instrumentProcessor.activateProgram (libraryProgram, true, nullptr, serial).failed())
            return;

        // The browser may have opened on a program no entry lists and so auditions one that was
        // never picked: it is a choice all the same, which Cancel must be able to undo.
        pendingBrowserProgram = program;
        browserChoiceUnconfirmed = true;
    }

    const auto song = instrumentProcessor.indexOfDemoSong (
        zep::demoSongKeyForPreset (instrumentProcessor.getPresetLibrary().getProgram (libraryProgram).programId));
    instrumentProcessor.getDemoSongRequest().playFromPreview (song, (int) instrumentProcessor.getDemoSongs().size());
}
