#include "content/CheckedFileWriter.h"
#include "engine/ParameterIds.h"
#include "processor/HostStateIds.h"
#include "processor/ParameterTreeValidation.h"
#include "processor/UserPresetFileReader.h"
#include "ui/editor/UserPresetFileWriter.h"
#include "ui/editor/VelmoraPlinkettPluginEditor.h"
#include "ui/foundation/UiLanguage.h"

// User preset files (".vplk"): the save and open icons of the preset browser go through one
// asynchronous file chooser; the editor writes a file from the current factory program and its
// parameters, and the processor's import opens one as a pending browser choice.

namespace
{
constexpr const char* filePattern = "*.vplk;*.VPLK";

juce::File startFolder()
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return documents.isDirectory() ? documents : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}
} // namespace

void VelmoraPlinkettPluginEditor::choosePresetFile (bool save)
{
    if (presetFileChooser != nullptr)
        return;

    releaseAuditionNote();

    const auto title =
        zep::translateUiText (save ? "Save preset (.vplk)" : "Open preset (.vplk)", lookAndFeel.language);
    auto start = startFolder();

    if (save)
        start = start.getChildFile (juce::File::createLegalFileName (presetDisplayName()) + ".vplk");

    // The editor's look-and-feel must be the default before the dialog's widgets make their fonts.
    if (!juce::FileChooser::isPlatformDialogAvailable())
        presetFileChooserLook.emplace (lookAndFeel);

    presetFileChooser = std::make_unique<juce::FileChooser> (title, start, filePattern, true);

    const auto flags = save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting
                            : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    // The browser (whose Escape closes it) has the focus again once the chooser has gone.
    presetFileChooserFocus.remember (*this);

    presetFileChooser->launchAsync (flags,
                                    [editor = juce::Component::SafePointer<VelmoraPlinkettPluginEditor> (this),
                                     save] (const juce::FileChooser& chooser)
                                    {
                                        // The dialog has gone; a message box that follows takes a loan of its own.
                                        if (editor != nullptr)
                                            editor->presetFileChooserLook.reset();

                                        juce::File chosen;

                                        for (const auto& url : chooser.getURLResults())
                                        {
                                            if (url.isLocalFile())
                                            {
                                                chosen = url.getLocalFile();
                                                break;
                                            }
                                        }

                                        // The chooser is still running this callback: it goes once the callback has
                                        // returned.
                                        juce::MessageManager::callAsync (
                                            [editor]
                                            {
                                                if (editor != nullptr)
                                                {
                                                    editor->presetFileChooser.reset();
                                                    editor->presetFileChooserFocus.giveBack();
                                                }
                                            });

                                        if (editor != nullptr)
                                            editor->handleChosenPresetFile (chosen, save);
                                    });
}

void VelmoraPlinkettPluginEditor::handleChosenPresetFile (const juce::File& chosen, bool save)
{
    if (chosen == juce::File())
        return;

    auto result = juce::Result::ok();

    if (save)
    {
        // A name longer than the folder takes is refused before anything is written (the write would
        // fail as if the location or the permission were wrong). A name the dialog confirmed was not
        // the one written when its extension changes, so an existing file of the new name is only
        // replaced when the user picks that name itself.
        const auto target = zep::userPresetFileForSaving (chosen);

        if (const auto tooLong = zep::userPresetNameTooLong (target); tooLong.isNotEmpty())
            result = juce::Result::fail (tooLong);
        else if (target != chosen && target.exists())
            result = juce::Result::fail (zep::UserPresetSaveMessages::confirmReplacing);
        else
            result = savePresetFile (target);
    }
    else
    {
        result = instrumentProcessor.importUserPresetFile (chosen.getFullPathName());
    }

    if (result.failed())
    {
        showPresetFileMessage (result.getErrorMessage());
        return;
    }

    if (!save)
    {
        // The opened preset is a pick of the browser visit: Confirm keeps it, Cancel undoes it.
        stopPreviewDemoSong();
        browserChoiceUnconfirmed = true;
        pendingBrowserProgram = currentHostProgram();
        syncWithProcessorProgram (true);
        presetBrowser.setSelection (pendingBrowserProgram, programCategory);
    }

    syncWithProcessorProgram (true);
    repaint();
}

juce::Result VelmoraPlinkettPluginEditor::savePresetFile (const juce::File& target)
{
    namespace Messages = zep::UserPresetSaveMessages;
    const juce::ScopedLock lock (instrumentProcessor.getStateLock());

    if (instrumentProcessor.isParameterTransactionActive() || instrumentProcessor.isProgramRequestPending())
        return juce::Result::fail (zep::UserPresetMessages::waitForLoading);

    const auto info =
        instrumentProcessor.getPresetLibrary().getProgram (instrumentProcessor.getCurrentLibraryProgram());
    const auto model = zep::modelNameForPreset (info.programId);

    if (info.origin != zep::PresetProfile::builtInOrigin || info.projectId.isEmpty() || model.isEmpty())
        return juce::Result::fail (Messages::selectFactoryPreset);

    juce::MemoryBlock bytes;
    instrumentProcessor.getStateInformation (bytes);
    const auto state = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    const auto savedParameters = state.getChildWithName (zep::HostStateIds::parametersType);

    if (!savedParameters.isValid()
        || !zep::validateParameterTree (savedParameters, instrumentProcessor.getParameterTree()))
        return juce::Result::fail (Messages::cannotCapture);

    const auto* rate =
        instrumentProcessor.getParameterTree().getRawParameterValue (zep::ParameterIds::reducerSampleRateHz);
    const auto text = zep::userPresetFileText (
        { info.programId, info.displayName, info.projectId, model }, state, rate != nullptr ? rate->load() : 0.0f);

    if (zep::replaceFileContent (target, text).failed())
        return juce::Result::fail (Messages::couldNotSave);

    instrumentProcessor.storeParameterBaseline (savedParameters);
    instrumentProcessor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    return juce::Result::ok();
}

void VelmoraPlinkettPluginEditor::showPresetFileMessage (const juce::String& message)
{
    // One box at a time: a new message takes the place of the one shown.
    closePresetFileMessage();

    // The default look-and-feel makes the box, as it makes the framework's own message boxes: the
    // standalone window's, or in a host the editor's while the loan lasts.
    presetFileMessageLook.emplace (lookAndFeel);
    presetFileMessage.reset (juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (
        zep::translateUiText ("Preset file", lookAndFeel.language),
        message,
        "OK",
        {},
        {},
        juce::MessageBoxIconType::InfoIcon,
        1,
        nullptr));

    // The framework's box does not hand its text to screen readers; its description does.
    presetFileMessage->setDescription (message);
    presetFileMessageLayout = std::make_unique<zep::AlertWindowLayoutKeeper> (*presetFileMessage);

    // The framework calls back once the box has left its modal state (OK pressed, or the box
    // deleted), from a message of its own after the button's click has returned, so the box may
    // go there. A box a newer message replaced has gone already, and the newer one stays.
    presetFileMessage->enterModalState (
        true,
        juce::ModalCallbackFunction::create (
            [editor = juce::Component::SafePointer<VelmoraPlinkettPluginEditor> (this),
             box = juce::Component::SafePointer<juce::AlertWindow> (presetFileMessage.get())] (int)
            {
                if (editor != nullptr && box != nullptr && editor->presetFileMessage.get() == box.getComponent())
                    editor->closePresetFileMessage();
            }),
        false);
}

void VelmoraPlinkettPluginEditor::closePresetFileMessage()
{
    presetFileMessageLayout.reset();
    presetFileMessage.reset();
    presetFileMessageLook.reset();
}
