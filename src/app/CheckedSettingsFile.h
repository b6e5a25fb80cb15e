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
    named on stderr, and so is a value of theirs that goes on after the element it begins with,
    which the framework saves as that element alone. Made by openSettingsFile for a file that may
    be read and written. */
class CheckedSettingsFile final : public juce::PropertiesFile
{
public:
    CheckedSettingsFile (const juce::File& file, const Options& options);

    /** Whether the application itself writes a value of this name: the device setup, whether the
        input is muted and the instrument's state. */
    static bool isApplicationValue (const juce::String& name);

protected:
    void propertyChanged() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckedSettingsFile)
};

} // namespace zep
