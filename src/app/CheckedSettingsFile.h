#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace zep
{

/** The standalone application's settings file, kept such that what it saves is read again at its
    next start. Every change is checked as the framework would then write the file (the settings
    check of SettingsFileCheck.h, which the next start applies): when the file would be refused,
    as few of the values the application does not write itself are left out as the next start
    needs (those it refuses whatever stands beside them, then those that free the most of what the
    file's values share: its size, its escapes, their number), and when even leaving out all of
    them is not enough the change is not saved, so that the file keeps what it held. Either is
    named on stderr.

    It writes the file itself, as the framework writes it byte for byte but whole or not at all
    (replaceFileContent): a save that the disk takes only in part fails, and the file keeps what it
    held. Its saves (those of saveIfNeeded and save below, of the timer a change starts and of the
    destructor) say on stderr what became of them: once a save has written the file, the values of
    theirs that went on after the element they begin with, which the framework saves as that
    element alone; when a save fails, the file and the system's reason, once for a run of failed
    saves, and that the file keeps what it held (or, where there was none, that nothing was
    saved). The framework's own saveIfNeeded and save, called through a base class, save as the
    framework does (a file cut short by a full disk counted as saved) and say nothing: the
    application saves through this class alone, and hands the framework's standalone holder this
    file only to set values. The settings are kept in the framework's XML form. Made by
    openSettingsFile. */
class CheckedSettingsFile final : public juce::PropertiesFile
{
public:
    CheckedSettingsFile (const juce::File& file, const Options& options);

    /** Saves what has changed and not been saved yet, as the framework's destructor would. */
    ~CheckedSettingsFile() override;

    /** Saves the settings when they have changed since they were last written, and says what
        became of the save. True when nothing needed saving or the file was written. */
    bool saveIfNeeded();

    /** Saves the settings and says what became of the save. True when the file was written; false
        when it could not be, or when these settings belong to no file (Options::doNotSave). */
    bool save();

    /** Whether the application itself writes a value of this name: the device setup, whether the
        input is muted and the instrument's state. */
    static bool isApplicationValue (const juce::String& name);

protected:
    void propertyChanged() override;

private:
    /** Saves a moment after a change, as the framework's own timer would, through this class. */
    class SaveTimer final : public juce::Timer
    {
    public:
        explicit SaveTimer (CheckedSettingsFile& owner) : settings (owner) {}

        void timerCallback() override
        {
            stopTimer();
            settings.saveIfNeeded();
        }

    private:
        CheckedSettingsFile& settings;
    };

    /** Writes the settings to the file; the system's reason when it could not. */
    juce::Result writeFile();
    void sayWhatIsSavedOfValuesAfterTheirElement();
    void sayWhySavingFails (const juce::String& reason) const;

    const bool savesNothing;
    const int millisecondsBeforeSaving;
    juce::InterProcessLock* const processLock;
    juce::StringArray valuesSavedAsTheirElement; ///< named once a save has written them
    bool saveFailed = false; ///< the last save failed: a run of failures is named once
    SaveTimer saveTimer{ *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckedSettingsFile)
};

} // namespace zep
