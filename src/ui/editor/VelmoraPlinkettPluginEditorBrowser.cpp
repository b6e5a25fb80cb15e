#include "ui/editor/VelmoraPlinkettPluginEditor.h"

// The preset browser's visit: what opening the browser, each of its decisions and closing it do
// to the processor.

void VelmoraPlinkettPluginEditor::openPresetBrowser()
{
    releaseAuditionNote();

    if (categories.empty() || presetBrowser.isVisible())
        return;

    presetBrowser.setVisible (true);
    updateChildVisibility();
    repaint();
}

void VelmoraPlinkettPluginEditor::installBrowserCallbacks()
{
    // What each browser decision does to the processor comes with the browser hosting; until
    // then the browser reports into callbacks that change nothing.
    presetBrowser.onSelect = [] (int) {};
    presetBrowser.onSave = [] {};
    presetBrowser.onOpen = [] {};
    presetBrowser.isAuditionable = [this] (int program) { return instrumentProcessor.hasDemoSong (program); };
    presetBrowser.onAudition = [] (int) {};
    presetBrowser.onConfirm = [this] (int) { updateChildVisibility(); };
    presetBrowser.onCancel = [this] { updateChildVisibility(); };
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
