#include "app/CheckedSettingsFile.h"

#include "app/SettingsFileCheck.h"
#include "app/ValueParseModel.h"
#include "content/CheckedFileWriter.h"

#include <algorithm>
#include <cstdio>
#include <vector>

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

/** What a settings file the framework writes holds, or what a part of it adds: the limits the
    settings check sets on a whole file. The framework writes a header, one element a value and a
    footer, and a value's element is written the same whatever is written beside it, so the file's
    figures are those of its header and footer and of each value's element added up. */
struct SavedSize
{
    juce::uint64 bytes = 0;
    juce::uint64 escapes = 0; ///< the '&' among them
    juce::uint64 values = 0;

    SavedSize& operator+= (const SavedSize& part)
    {
        bytes += part.bytes;
        escapes += part.escapes;
        values += part.values;
        return *this;
    }

    SavedSize& operator-= (const SavedSize& part)
    {
        bytes -= part.bytes;
        escapes -= part.escapes;
        values -= part.values;
        return *this;
    }

    /** How much the framework's reader copies as it reads the file's escapes (see
        maximumSettingsEscapeWork). */
    juce::uint64 escapeWork() const { return escapes * bytes; }
};

SavedSize measureWritten (const juce::MemoryBlock& written, juce::uint64 values)
{
    const auto* text = static_cast<const char*> (written.getData());
    return { written.getSize(), static_cast<juce::uint64> (std::count (text, text + written.getSize(), '&')), values };
}

juce::StringPairArray withOneValue (const juce::String& name, const juce::String& value)
{
    juce::StringPairArray one (false);
    one.set (name, value);
    return one;
}

/** The header and footer of every settings file the framework writes for some values: what two
    files of one value each hold besides that value's element, and a file of both does not. */
const SavedSize& savedFrame()
{
    static const auto frame = []
    {
        const auto a = withOneValue ("a", {}), b = withOneValue ("b", {});
        auto both = a;
        both.addArray (b);

        auto twoFrames = measureWritten (writeSettingsDocument (a), 0);
        twoFrames += measureWritten (writeSettingsDocument (b), 0);
        return twoFrames -= measureWritten (writeSettingsDocument (both), 0);
    }();

    return frame;
}

/** The limits that a settings file's values share: each value takes its part of them. */
enum class SharedLimit
{
    none,
    size,
    escapes,
    values
};

SharedLimit exceededLimit (const SavedSize& file)
{
    if (file.bytes > static_cast<juce::uint64> (maximumSettingsFileBytes))
        return SharedLimit::size;

    if (file.escapeWork() > maximumSettingsEscapeWork)
        return SharedLimit::escapes;

    return file.values > static_cast<juce::uint64> (maximumSettingsValues) ? SharedLimit::values : SharedLimit::none;
}

/** Why the next start refuses a file beyond the limit, in the settings check's words. */
juce::String describe (SharedLimit limit)
{
    return limit == SharedLimit::size      ? juce::String (settingsTooLargeDamage)
           : limit == SharedLimit::escapes ? juce::String (settingsEscapeWorkDamage)
                                           : settingsTooManyValuesDamage();
}

/** How far leaving a value out takes the file towards the limit it exceeds. The size and the
    number of values fall with each value's bytes (any value makes room for one more), the work of
    the escapes with the product of the file's escapes and bytes. */
juce::uint64 freedBy (const SavedSize& share, const SavedSize& file, SharedLimit limit)
{
    if (limit != SharedLimit::escapes)
        return share.bytes;

    auto without = file;
    return file.escapeWork() - (without -= share).escapeWork();
}

/** A value of the settings to leave out of a save, and why the file saved with it would be refused. */
struct LeftOut
{
    int index;
    juce::String reason;
};

/** The values the application does not write itself that a save leaves out so that the next start
    reads the file, worked out from each value's share of it: first those a file holding nothing
    else would be refused for, then as few of the others as keep the file within the limits its
    values share, those that free the most first. `fits` is false when even leaving out every such
    value would not do (or a value the application writes itself is refused). */
struct SavePlan
{
    std::vector<LeftOut> leftOut;
    bool fits = false;
};

SavePlan planSave (const juce::StringPairArray& values)
{
    SavePlan plan;
    auto file = savedFrame();
    std::vector<std::pair<int, SavedSize>> mayStay; // the others, with their shares

    // Each value is written once on its own: the work grows with the file's size, not with the
    // number of values times it.
    for (int i = 0; i < values.size(); ++i)
    {
        const auto& name = values.getAllKeys()[i];
        const auto one = withOneValue (name, values.getAllValues()[i]);
        const auto foreign = !CheckedSettingsFile::isApplicationValue (name);

        // The framework parses a value as XML to write it: only a value its reader may read is written.
        auto damage = findSettingsValueDamage (one);
        SavedSize share;

        if (damage.isEmpty())
        {
            const auto written = writeSettingsDocument (one);
            share = measureWritten (written, 1);
            share -= savedFrame();

            // Refused on its own, a value is refused beside any others. The application's own
            // values are checked with the whole file, which they cannot leave.
            if (foreign)
                damage = findSettingsDamage (written.getData(), written.getSize());
        }

        if (damage.isNotEmpty())
        {
            if (!foreign)
                return plan;

            plan.leftOut.push_back ({ i, damage });
            continue;
        }

        file += share;

        if (foreign)
            mayStay.emplace_back (i, share);
    }

    // A settings file read at a start holds at most maximumSettingsValues values: a scan of them
    // for each value left out stays short.
    for (auto limit = exceededLimit (file); limit != SharedLimit::none; limit = exceededLimit (file))
    {
        if (mayStay.empty())
            return plan;

        const auto most =
            std::max_element (mayStay.begin(),
                              mayStay.end(),
                              [&] (const auto& a, const auto& b)
                              { return freedBy (a.second, file, limit) < freedBy (b.second, file, limit); });
        file -= most->second;
        plan.leftOut.push_back ({ most->first, describe (limit) });
        mayStay.erase (most);
    }

    plan.fits = true;
    return plan;
}

/** Removes the values from the settings (indices into them). */
void removeValues (juce::StringPairArray& values, std::vector<LeftOut> leftOut)
{
    std::sort (leftOut.begin(), leftOut.end(), [] (const auto& a, const auto& b) { return a.index > b.index; });

    for (const auto& value : leftOut)
        values.remove (value.index);
}

/** Says which values are left out of the save, and why, in the order the settings hold them. */
void nameLeftOut (const juce::StringPairArray& values, std::vector<LeftOut> leftOut)
{
    std::sort (leftOut.begin(), leftOut.end(), [] (const auto& a, const auto& b) { return a.index < b.index; });
    juce::StringArray reasons;

    for (const auto& value : leftOut)
        reasons.addIfNotAlreadyThere (value.reason);

    for (const auto& reason : reasons)
    {
        juce::StringArray names;

        for (const auto& value : leftOut)
            if (value.reason == reason)
                names.add (values.getAllKeys()[value.index]);

        std::fprintf (stderr,
                      "Velmora Plinkett: the settings %s \"%s\" %s not saved: saved with %s, the settings file "
                      "would not be read at the next start (%s).\n",
                      names.size() == 1 ? "value" : "values",
                      names.joinIntoString ("\", \"").toRawUTF8(),
                      names.size() == 1 ? "is" : "are",
                      names.size() == 1 ? "it" : "them",
                      reason.toRawUTF8());
    }
}

/** Leaves out of settings that the next start would refuse for `damage` what the plan finds, once
    the settings check confirms that the file saved without it is read; otherwise every value the
    application does not write itself. Either is named. What the file saved from the values left
    would still be refused for; empty when it would be read. */
juce::String leaveOutWhatTheNextStartRefuses (juce::StringPairArray& values, const juce::String& damage)
{
    const auto plan = planSave (values);

    if (plan.fits && !plan.leftOut.empty())
    {
        auto kept = values;
        removeValues (kept, plan.leftOut);

        if (findSavedDamage (kept).isEmpty())
        {
            nameLeftOut (values, plan.leftOut);
            values = kept;
            return {};
        }
    }

    std::vector<LeftOut> others;

    for (int i = 0; i < values.size(); ++i)
        if (!CheckedSettingsFile::isApplicationValue (values.getAllKeys()[i]))
            others.push_back ({ i, damage });

    if (others.empty())
        return damage;

    nameLeftOut (values, others);
    removeValues (values, others);
    return findSavedDamage (values);
}

/** The framework saves a value that its parse makes an element of as that element alone: its
    reader stops after the element, and whatever the value goes on with (text, more elements, a
    comment) is lost. Gives the names of the values the application does not write itself that go
    on so, in the order the settings hold them, and from then on holds each as what is saved of it
    (the file written from it is the same byte for byte): later changes save the same, and find it
    no more. */
juce::StringArray keepWhatIsSavedOfValuesAfterTheirElement (juce::StringPairArray& values)
{
    juce::StringArray names;

    for (int i = 0; i < values.size(); ++i)
    {
        const auto name = values.getAllKeys()[i], value = values.getAllValues()[i];

        if (CheckedSettingsFile::isApplicationValue (name) || !isReadAsXml (value))
            continue;

        const auto parse = modelValueParse (value, maximumSettingsNesting);

        if (!parse.goesOnAfterElement)
            continue;

        // The walk follows several locales; the save parses in the process's own.
        const auto element = juce::parseXML (value);

        if (element == nullptr)
            continue;

        names.add (name);

        // What is saved of it: the element's own text, which the next start reads for it, or where
        // that text read again gives an element saved otherwise (character data of white space is
        // lost), the value up to where the reader has the element, which gives the same one.
        const auto saved = writeSettingsDocument (withOneValue (name, value));

        for (const auto& kept : { element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
                                  value.substring (0, parse.elementEnd) })
        {
            if (kept.isNotEmpty() && writeSettingsDocument (withOneValue (name, kept)) == saved)
            {
                values.set (name, kept);
                break;
            }
        }
    }

    return names;
}

} // namespace

CheckedSettingsFile::CheckedSettingsFile (const juce::File& file, const Options& options)
    : juce::PropertiesFile (file, options)
    , savesNothing (options.doNotSave || file == juce::File())
    , millisecondsBeforeSaving (options.millisecondsBeforeSaving)
    , processLock (options.processLock)
{
    // The settings check reads and writes the framework's XML form alone.
    jassert (options.storageFormat == storeAsXML);
}

CheckedSettingsFile::~CheckedSettingsFile()
{
    // Saved and said here: the framework's destructor then finds nothing to save, also after a
    // save that failed (the file keeps what it held).
    saveIfNeeded();
    setNeedsToBeSaved (false);
}

bool CheckedSettingsFile::isApplicationValue (const juce::String& name)
{
    return name == "audioSetup" || name == "filterState" || name == "shouldMuteInput";
}

bool CheckedSettingsFile::saveIfNeeded()
{
    const juce::ScopedLock lock (getLock());
    return !needsToBeSaved() || save();
}

bool CheckedSettingsFile::save()
{
    const juce::ScopedLock lock (getLock());

    // Settings of no file: the start said why nothing can be saved.
    if (savesNothing)
        return juce::PropertiesFile::save();

    // Until the next change.
    saveTimer.stopTimer();
    const auto written = writeFile();

    if (written.wasOk())
    {
        setNeedsToBeSaved (false);
        saveFailed = false;
        sayWhatIsSavedOfValuesAfterTheirElement();
        return true;
    }

    if (!saveFailed)
        sayWhySavingFails (written.getErrorMessage());

    saveFailed = true;
    return false;
}

juce::Result CheckedSettingsFile::writeFile()
{
    const auto& file = getFile();

    if (file.isDirectory())
        return juce::Result::fail ("a folder is in its place");

    if (const auto folder = file.getParentDirectory().createDirectory(); folder.failed())
        return folder;

    const std::unique_ptr<juce::InterProcessLock::ScopedLockType> locked (
        processLock != nullptr ? new juce::InterProcessLock::ScopedLockType (*processLock) : nullptr);

    if (locked != nullptr && !locked->isLocked())
        return juce::Result::fail ("its lock cannot be taken");

    // The framework's settings file, byte for byte, written whole or not at all: its own save
    // counts a write the disk takes only in part as done, and renames the file cut short over the
    // settings.
    const auto document = writeSettingsDocument (getAllProperties());
    return replaceFileContent (file, document.getData(), document.getSize());
}

void CheckedSettingsFile::sayWhatIsSavedOfValuesAfterTheirElement()
{
    // A value left out of a later save is not in the file.
    juce::StringArray names;

    for (const auto& name : valuesSavedAsTheirElement)
        if (getAllProperties().containsKey (name))
            names.add (name);

    valuesSavedAsTheirElement.clear();

    if (names.isEmpty())
        return;

    const auto one = names.size() == 1;
    std::fprintf (stderr,
                  "Velmora Plinkett: the settings %s \"%s\" %s saved as the %s, without what follows %s: the "
                  "framework saves a value that begins with an element as that element alone.\n",
                  one ? "value" : "values",
                  names.joinIntoString ("\", \"").toRawUTF8(),
                  one ? "is" : "are",
                  one ? "element it begins with" : "elements they begin with",
                  one ? "it" : "them");
}

void CheckedSettingsFile::sayWhySavingFails (const juce::String& reason) const
{
    // Where there was no file (a first start), none keeps anything.
    std::fprintf (stderr,
                  "Velmora Plinkett: the settings could not be saved to %s (%s); %s.\n",
                  getFile().getFullPathName().toRawUTF8(),
                  reason.toRawUTF8(),
                  getFile().existsAsFile() ? "the file keeps what it held" : "nothing was saved");
}

void CheckedSettingsFile::propertyChanged()
{
    if (savesNothing)
    {
        juce::PropertiesFile::propertyChanged();
        return;
    }

    // Called with the change made and the settings' lock held.
    auto& values = getAllProperties();
    auto damage = findSavedDamage (values);

    if (damage.isNotEmpty())
        damage = leaveOutWhatTheNextStartRefuses (values, damage);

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

    for (const auto& name : keepWhatIsSavedOfValuesAfterTheirElement (values))
        valuesSavedAsTheirElement.addIfNotAlreadyThere (name);

    // As the framework's own change: told, then saved at once or a moment later; but through this
    // class's save, which says what became of it.
    sendChangeMessage();
    setNeedsToBeSaved (true);

    if (millisecondsBeforeSaving > 0)
        saveTimer.startTimer (millisecondsBeforeSaving);
    else if (millisecondsBeforeSaving == 0)
        saveIfNeeded();
}

} // namespace zep
