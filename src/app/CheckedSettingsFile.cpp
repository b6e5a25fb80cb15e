#include "app/CheckedSettingsFile.h"

#include "app/SettingsFileCheck.h"

#include <cstdio>

namespace zep
{
namespace
{
/** Why the settings file written from these values would be refused; empty when it would be read. */
juce::String findSavedDamage (const juce::StringPairArray& values)
{
    if (auto damage = findSettingsValueDamage (values); damage.isNotEmpty())
        return damage;

    const auto written = writeSettingsDocument (values);
    return findSettingsDamage (written.getData(), written.getSize());
}
} // namespace

CheckedSettingsFile::CheckedSettingsFile (const juce::File& file, const Options& options)
    : juce::PropertiesFile (file, options)
{
}

bool CheckedSettingsFile::isApplicationValue (const juce::String& name)
{
    return name == "audioSetup" || name == "filterState" || name == "shouldMuteInput";
}

void CheckedSettingsFile::propertyChanged()
{
    // Called with the change made and the settings' lock held.
    auto& values = getAllProperties();
    auto damage = findSavedDamage (values);

    if (damage.isNotEmpty())
    {
        juce::StringArray dropped;

        for (int i = values.size(); --i >= 0;)
        {
            if (!isApplicationValue (values.getAllKeys()[i]))
            {
                dropped.insert (0, values.getAllKeys()[i]);
                values.remove (i);
            }
        }

        const auto reason = damage;
        damage = dropped.isEmpty() ? damage : findSavedDamage (values);

        if (!dropped.isEmpty())
            std::fprintf (stderr,
                          "Velmora Plinkett: the settings %s \"%s\" %s not saved: saved with %s, the settings file "
                          "would not be read at the next start (%s).\n",
                          dropped.size() == 1 ? "value" : "values",
                          dropped.joinIntoString ("\", \"").toRawUTF8(),
                          dropped.size() == 1 ? "is" : "are",
                          dropped.size() == 1 ? "it" : "them",
                          reason.toRawUTF8());
    }

    if (damage.isNotEmpty())
    {
        // Saved as they are, the settings would be refused and moved aside at the next start: the
        // file keeps what it held.
        std::fprintf (stderr,
                      "Velmora Plinkett: the settings are not saved to %s: the file would not be read at the next "
                      "start (%s); it keeps what it held.\n",
                      getFile().getFullPathName().toRawUTF8(),
                      damage.toRawUTF8());
        setNeedsToBeSaved (false);
        sendChangeMessage();
        return;
    }

    juce::PropertiesFile::propertyChanged();
}

} // namespace zep
