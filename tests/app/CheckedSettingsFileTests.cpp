#include "app/CheckedSettingsFile.h"
#include "app/SettingsFileCheck.h"
#include "fixtures/SettingsFixtures.h"
#include "support/ChildProcessRun.h"
#include "support/MessageLoop.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/SettingsStartAndClose.h"
#include "support/UnwritableFolder.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>
#include <vector>

namespace
{

using zep::test::SettingsFolder;

/** "日" (U+65E5), which the framework writes as "&#26085;": eight bytes and one escape. */
const std::string characterBeyondAscii = "\xe6\x97\xa5";

std::string repeatedText (const std::string& text, int times)
{
    std::string result;
    result.reserve (text.size() * (size_t) times);

    for (int i = 0; i < times; ++i)
        result += text;

    return result;
}

/** A settings document whose values stand in "val" as they are: characters beyond ASCII
    unescaped, as a person editing the file by hand writes them. */
std::string settingsWithUnescapedValues (const std::vector<std::pair<std::string, std::string>>& values)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n";

    for (const auto& [name, value] : values)
        text += "  <VALUE name=\"" + name + "\" val=\"" + value + "\"/>\r\n";

    return text + "</PROPERTIES>\r\n";
}

std::string asBytes (const juce::MemoryBlock& block)
{
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

/** "keepMe" and a value of plain text that fills the file the framework writes to `fileBytes`. */
std::string keepMeAndOneValueFilling (size_t fileBytes)
{
    juce::StringPairArray values;
    values.set ("keepMe", "hello world");
    values.set ("big", {});
    const auto left = fileBytes - zep::writeSettingsDocument (values).getSize();
    values.set ("big", juce::String::repeatedString ("b", (int) left));
    return asBytes (zep::writeSettingsDocument (values));
}

/** A file as the framework writes it, of exactly `fileBytes` bytes and `count` values: the
    application's (its state of `stateBytes`, smaller than what its close saves) and plain text. */
std::string fullSettingsFile (int count, size_t fileBytes, int stateBytes)
{
    return asBytes (zep::writeSettingsDocument (zep::test::settingsFillingAFile (count, fileBytes, stateBytes)));
}

/** The values of a settings file as the framework reads them. */
juce::StringPairArray settingsValuesIn (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    return juce::PropertiesFile (file, options).getAllProperties();
}

/** How the guard names the values it leaves out of a save. */
std::string leftOutMessage (const juce::StringArray& names)
{
    const auto quoted = "\"" + names.joinIntoString ("\", \"") + "\"";
    return (names.size() == 1 ? "the settings value " + quoted + " is not saved"
                              : "the settings values " + quoted + " are not saved")
        .toStdString();
}

juce::StringPairArray withOneValue (const juce::String& name, const juce::String& value)
{
    juce::StringPairArray values;
    values.set (name, value);
    return values;
}

} // namespace

TEST (CheckedSettingsFile, AValuesShareOfTheSavedFileIsTheSameWhateverIsSavedBesideIt)
{
    // The guard adds up each value's bytes and escapes in the saved file to know, without writing
    // the file again, what leaving values out frees: the framework writes a header, one element a
    // value and a footer.
    auto values = zep::test::applicationSettings();
    values.set ("keepMe", "hello world");
    values.set ("note", juce::String::fromUTF8 (repeatedText (characterBeyondAscii, 300).c_str()));
    values.set ("layout", "<LAYOUT width=\"800\"><PANEL name=\"a &amp; b\">text</PANEL><PANEL/></LAYOUT>");
    values.set ("quoted", "< & > \" ' \t\r\n");
    values.set ("a name longer than the line the framework wraps its attributes at, and then some", "1");

    const auto measure = [] (const juce::StringPairArray& saved)
    {
        const auto bytes = asBytes (zep::writeSettingsDocument (saved));
        return std::pair ((long) bytes.size(), (long) std::count (bytes.begin(), bytes.end(), '&'));
    };
    const auto all = measure (values);
    const auto other = withOneValue ("other", "x");

    for (int i = 0; i < values.size(); ++i)
    {
        const auto name = values.getAllKeys()[i];
        SCOPED_TRACE (name);
        auto without = values;
        without.remove (i);
        auto beside = other;
        beside.set (name, values[name]);

        const auto share = measure (beside), alone = measure (other), rest = measure (without);
        EXPECT_EQ (all.first - rest.first, share.first - alone.first) << "bytes";
        EXPECT_EQ (all.second - rest.second, share.second - alone.second) << "escapes";
    }
}

TEST (CheckedSettingsFile, ACloseLeavesOutOnlyAsManyValuesAsTheNextStartNeeds)
{
    const auto sixteenMiB = (size_t) zep::maximumSettingsFileBytes;
    const struct
    {
        const char* name;
        std::string content;
        int leftOut; // of the values the application does not write itself
        std::vector<juce::String> leftOutNames; // when it matters which
    } rows[] = {
        // Escaped beside the instrument's state, the note asks more of the reader than settings may.
        { "keepMe and a note of 9,208 characters beyond ASCII",
          settingsWithUnescapedValues (
              { { "keepMe", "hello world" }, { "note", repeatedText (characterBeyondAscii, 9208) } }),
          1,
          { "note" } },
        // Read at a start, six such notes ask of the reader just under what settings may; beside
        // the state, four of them.
        { "keepMe and six notes of 1,875 characters beyond ASCII",
          settingsWithUnescapedValues ({ { "keepMe", "hello world" },
                                         { "note-1", repeatedText (characterBeyondAscii, 1875) },
                                         { "note-2", repeatedText (characterBeyondAscii, 1875) },
                                         { "note-3", repeatedText (characterBeyondAscii, 1875) },
                                         { "note-4", repeatedText (characterBeyondAscii, 1875) },
                                         { "note-5", repeatedText (characterBeyondAscii, 1875) },
                                         { "note-6", repeatedText (characterBeyondAscii, 1875) } }),
          2,
          {} },
        { "keepMe and a value filling the file to just under 16 MiB",
          keepMeAndOneValueFilling (sixteenMiB - 100),
          1,
          { "big" } },
        // The instrument's state grows by a few bytes: one value of some 17 KB makes room.
        { "exactly 16 MiB of 1000 values", fullSettingsFile (zep::maximumSettingsValues, sixteenMiB, 31995), 1, {} },
        // The state grows by some 41 KB; the other values hold some 24 KB each.
        { "16 MiB of 700 values, two of them in the way", fullSettingsFile (700, sixteenMiB, 1000), 2, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SettingsFolder folder;
        ASSERT_TRUE (zep::test::writeSettingsBytes (folder.file, row.content));
        const auto before = settingsValuesIn (folder.file);

        const auto run = zep::test::startCloseAndStartAgain (folder);

        EXPECT_EQ (run.result, zep::test::readAgain | zep::test::instrumentStateKept) << run.describe() << "\n"
                                                                                      << run.errors.substr (0, 2000);
        EXPECT_FALSE (folder.aside.exists()) << "refused at the next start";

        if (!run.result.has_value() || (*run.result & zep::test::readAgain) == 0)
            continue;

        const auto after = settingsValuesIn (folder.file);
        juce::StringArray leftOut;

        for (int i = 0; i < before.size(); ++i)
        {
            const auto name = before.getAllKeys()[i];

            if (zep::CheckedSettingsFile::isApplicationValue (name))
                continue;

            if (!after.containsKey (name))
                leftOut.add (name);
            else
                EXPECT_TRUE (after[name] == before[name]) << "changed: " << name;
        }

        EXPECT_EQ (leftOut.size(), row.leftOut) << leftOut.joinIntoString (", ").substring (0, 2000);

        if (!row.leftOutNames.empty())
            EXPECT_EQ (std::vector<juce::String> (leftOut.begin(), leftOut.end()), row.leftOutNames);

        if (!leftOut.isEmpty())
            EXPECT_NE (run.errors.find (leftOutMessage (leftOut)), std::string::npos) << run.errors.substr (0, 2000);
    }
}

namespace
{

/** A value of the settings that the application does not write itself, made at random, and
    whether a save that holds it (beside the application's own values) is read at the next start. */
struct ForeignValue
{
    juce::String name, value;
    bool harmless;
};

ForeignValue makeForeignValue (juce::Random& random, int number)
{
    const auto name = "value-" + juce::String (number);
    const auto text = [&random] (int most, const std::string& among)
    {
        std::string made ((size_t) random.nextInt (most + 1), 'a');

        for (auto& c : made)
            c = among[(size_t) random.nextInt ((int) among.size())];

        return made;
    };

    switch (random.nextInt (10))
    {
        // Each of these alone, beside the application's values, makes the file refused.
        case 0:
            return { name, juce::String::repeatedString ("x", (int) zep::maximumSettingsFileBytes - 20000), false };
        case 1:
            return { name, juce::String::fromUTF8 (repeatedText (characterBeyondAscii, 12000).c_str()), false };
        case 2:
            return { name, juce::String::repeatedString (">", 14000), false };
        // Nested too deeply once saved as its element's child; an element after text.
        case 3:
            return { name,
                     juce::String::repeatedString ("<A>", zep::maximumSettingsNesting)
                         + juce::String::repeatedString ("</A>", zep::maximumSettingsNesting),
                     false };
        case 4:
            return { name, "<NOTE>text<ITEM><A/></ITEM></NOTE>", false };
        // Harmless: text with a few characters to escape, a few characters beyond ASCII, XML.
        case 5:
        case 6:
            return { name, "note " + text (2000, "abcdefghij klmnopqrstuvwxyz0123456789") + text (3, "&<>\"'"), true };
        case 7:
            return { name, juce::String::fromUTF8 (repeatedText (characterBeyondAscii, 40).c_str()), true };
        case 8:
            return { name, "<NOTE id=\"" + juce::String (number) + "\"><ITEM value=\"a &amp; b\"/></NOTE>", true };
        default:
            return { name, "hello world " + juce::String (number), true };
    }
}

} // namespace

TEST (CheckedSettingsFile, EveryValueThatCanBeSavedIsSavedBesideTheOnesLeftOut)
{
    juce::Random random (20240611);

    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        std::vector<ForeignValue> values;
        auto huge = false; // at most one value of 16 MiB a round, to keep the rounds short

        while (values.size() < 12)
        {
            auto value = makeForeignValue (random, (int) values.size());
            const auto isHuge = value.value.length() > 1000000;

            if (!(isHuge && huge))
                values.push_back (value);

            huge = huge || isHuge;
        }

        // The settings as read at a start, then the application's close: its three values set,
        // each change guarded, and saved.
        SettingsFolder folder;
        const auto run = zep::test::runInChildProcess (
            [&]
            {
                zep::CheckedSettingsFile settings (folder.file, folder.options);

                for (const auto& value : values)
                    settings.getAllProperties().set (value.name, value.value);

                const auto application = zep::test::applicationSettings();

                for (int i = 0; i < application.size(); ++i)
                    settings.setValue (application.getAllKeys()[i], application.getAllValues()[i]);

                return settings.saveIfNeeded() ? 0 : 1;
            },
            120.0);

        ASSERT_EQ (run.result, 0) << run.describe() << "\n" << run.errors.substr (0, 2000);
        const auto saved = zep::test::settingsBytes (folder.file);
        EXPECT_EQ (zep::findSettingsDamage (saved.data(), saved.size()), "");
        const auto after = settingsValuesIn (folder.file);

        for (const auto& value : values)
        {
            SCOPED_TRACE (value.name + " = " + value.value.substring (0, 60));

            if (value.harmless)
            {
                EXPECT_TRUE (after[value.name] == value.value) << "not saved as it was";
            }
            else
            {
                EXPECT_FALSE (after.containsKey (value.name));
                EXPECT_NE (run.errors.find ("\"" + value.name.toStdString() + "\""), std::string::npos)
                    << "not named: " << run.errors.substr (0, 2000);
            }
        }
    }
}

TEST (CheckedSettingsFile, AChangeRefusedEvenWithoutTheOtherValuesIsNotSavedAndTheFileKeepsWhatItHeld)
{
    SettingsFolder folder;
    auto held = zep::test::applicationSettings();
    held.set ("keepMe", "hello world");
    const auto content = asBytes (zep::writeSettingsDocument (held));
    ASSERT_TRUE (zep::test::writeSettingsBytes (folder.file, content));

    const auto run = zep::test::runInChildProcess (
        [&folder]
        {
            const auto settings = zep::openSettingsFile (folder.options);
            settings->setValue ("audioSetup",
                                juce::String::repeatedString ("<A>", 100) + juce::String::repeatedString ("</A>", 100));
            return settings->saveIfNeeded() ? 1 : 0;
        },
        60.0);

    EXPECT_TRUE (run.result.has_value()) << run.describe();
    EXPECT_TRUE (zep::test::settingsBytes (folder.file) == content) << "kept as it was";
    EXPECT_NE (run.errors.find ("the settings are not saved to " + folder.file.getFullPathName().toStdString()),
               std::string::npos)
        << run.errors;
    EXPECT_NE (run.errors.find ("nested too deeply"), std::string::npos) << run.errors;
}

namespace
{

/** A settings document holding the values as text in "val", escaped as the framework escapes
    text: a value edited by hand into the file, which the framework reads as the text it is. */
std::string settingsHoldingText (const juce::StringPairArray& values)
{
    juce::XmlElement document ("PROPERTIES");

    for (int i = 0; i < values.size(); ++i)
    {
        auto* value = document.createNewChildElement ("VALUE");
        value->setAttribute ("name", values.getAllKeys()[i]);
        value->setAttribute ("val", values.getAllValues()[i]);
    }

    return document.toString().toStdString();
}

size_t countOf (const std::string& text, const std::string& phrase)
{
    size_t count = 0;

    for (auto at = text.find (phrase); at != std::string::npos; at = text.find (phrase, at + phrase.size()))
        ++count;

    return count;
}

} // namespace

TEST (CheckedSettingsFile, AValueThatGoesOnAfterAnElementIsNamedOnceAndSavedAsTheElementAlone)
{
    const auto* const savedAsElement = "is saved as the element it begins with";
    const struct
    {
        const char* name;
        juce::String value;
        const char* named; // how the guard names it, if at all
        juce::String readAgain; // what the next start reads; empty when the value is left out
    } rows[] = {
        { "text after an element", "<b>bold</b> text", savedAsElement, "<b>bold</b>" },
        { "an element after an element", "<b>bold</b><i>more</i>", savedAsElement, "<b>bold</b>" },
        { "a comment after an element", "<b>bold</b><!-- note -->", savedAsElement, "<b>bold</b>" },
        { "text after an element behind the XML declaration and a comment",
          "<?xml version=\"1.0\"?><!-- c --><NOTE id=\"2\"/> and more",
          savedAsElement,
          "<NOTE id=\"2\"/>" },
        // Read again, the element's own text would lose the white space of its character data.
        { "text after an element of white space as character data",
          "<a><![CDATA[ ]]></a> text",
          savedAsElement,
          "<a/>" },
        // The reader gives "<a/>", its attributes ended by a value without quotes; not well-formed
        // XML, the value is refused whatever is saved beside it, and named as such alone.
        { "an attribute without quotes", "<a x=1>hello</a>", "is not saved", {} },
        { "white space after an element", "<b>bold</b> \r\n\t ", nullptr, "<b>bold</b>" },
        { "an element alone", "<DEVICESETUP deviceType=\"JACK\"/>", nullptr, "<DEVICESETUP deviceType=\"JACK\"/>" },
        { "a heart before words", "<3 love this keyboard", nullptr, "<3 love this keyboard" },
        { "less than a time", "< 5 ms", nullptr, "< 5 ms" },
        { "a tag left open before text", "<b>Rock & Roll", nullptr, "<b>Rock & Roll" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);

        // The value as a start reads it from the file, then the close: the application's three
        // values set, each change guarded, and saved.
        SettingsFolder folder;
        const auto run = zep::test::runInChildProcess (
            [&]
            {
                zep::CheckedSettingsFile settings (folder.file, folder.options);
                settings.getAllProperties().set ("note", row.value);
                const auto application = zep::test::applicationSettings();

                for (int i = 0; i < application.size(); ++i)
                    settings.setValue (application.getAllKeys()[i], application.getAllValues()[i]);

                return settings.saveIfNeeded() ? 0 : 1;
            },
            60.0);

        ASSERT_EQ (run.result, 0) << run.describe() << "\n" << run.errors;
        EXPECT_EQ (zep::checkSettingsFile (folder.file), zep::SettingsFileState::usable) << "refused at the next start";

        // Named once, at the change that first saves it, and in no other words.
        EXPECT_EQ (countOf (run.errors, "\"note\""), row.named != nullptr ? 1u : 0u) << run.errors;

        if (row.named != nullptr)
            EXPECT_EQ (countOf (run.errors, "the settings value \"note\" " + std::string (row.named)), 1u)
                << run.errors;

        // Saved as the framework saves the value it held, byte for byte.
        juce::StringPairArray held;

        if (row.readAgain.isNotEmpty())
            held.set ("note", row.value);

        held.addArray (zep::test::applicationSettings());

        EXPECT_TRUE (zep::test::settingsBytes (folder.file) == asBytes (zep::writeSettingsDocument (held)))
            << zep::test::settingsBytes (folder.file).substr (0, 300);
        EXPECT_EQ (settingsValuesIn (folder.file)["note"], row.readAgain);
    }
}

TEST (CheckedSettingsFile, AValueThatGoesOnAfterAnElementIsNamedBesideTheValuesLeftOut)
{
    SettingsFolder folder;
    juce::StringPairArray values;
    values.set ("bold", "<b>bold</b> text");
    values.set ("keepMe", "hello world");
    values.set ("note", juce::String::fromUTF8 (repeatedText (characterBeyondAscii, 9208).c_str()));
    values.set ("italic", "<i>italic</i> and <b>bold</b>");
    ASSERT_TRUE (zep::test::writeSettingsBytes (folder.file, settingsHoldingText (values)));

    const auto run = zep::test::startCloseAndStartAgain (folder);

    EXPECT_EQ (run.result, zep::test::readAgain | zep::test::instrumentStateKept) << run.describe();
    EXPECT_EQ (countOf (run.errors, leftOutMessage ({ "note" })), 1u) << run.errors.substr (0, 2000);
    EXPECT_EQ (
        countOf (run.errors, "the settings values \"bold\", \"italic\" are saved as the elements they begin with"), 1u)
        << run.errors.substr (0, 2000);

    auto held = values;
    held.remove ("note");
    held.addArray (zep::test::applicationSettings());
    EXPECT_TRUE (zep::test::settingsBytes (folder.file) == asBytes (zep::writeSettingsDocument (held)));

    const auto after = settingsValuesIn (folder.file);
    EXPECT_EQ (after["bold"], "<b>bold</b>");
    EXPECT_EQ (after["italic"], "<i>italic</i>");
    EXPECT_EQ (after["keepMe"], "hello world");
    EXPECT_FALSE (after.containsKey ("note"));
}

TEST (CheckedSettingsFile, ASaveThatFailsIsNamedOnceForARunOfFailuresAndTheFileKeepsWhatItHeld)
{
    using zep::test::UnwritableBy;
    const struct
    {
        const char* name;
        UnwritableBy way;
        const char* reason; // as the system says it
    } rows[] = {
        { "a read-only folder", UnwritableBy::readOnlyFolder, "Permission denied" },
        { "a folder and file of another user", UnwritableBy::anotherUsersFolder, "Permission denied" },
        { "a read-only file system", UnwritableBy::readOnlyFileSystem, "Read-only file system" },
        { "a full disk", UnwritableBy::fullDisk, "File too large" },
    };
    constexpr int cannotBeSetUpHere = 77;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);

        // Settings read at a start: the application's values and one that goes on after its
        // element, which the first save that writes the file names.
        SettingsFolder folder;
        auto held = zep::test::applicationSettings();
        held.set ("bold", "<b>bold</b> text");
        const auto content = settingsHoldingText (held);
        ASSERT_TRUE (zep::test::writeSettingsBytes (folder.file, content));
        const auto state = [] (int step) { return zep::test::instrumentStateValue (32000 + step); };

        // Changes saved while the folder cannot be written, then once it can, then once it cannot
        // again; the close. Each step says how it went by its number when it went otherwise.
        const auto run = zep::test::runInChildProcess (
            [&]
            {
                zep::test::UnwritableFolder unwritable (folder.file.getParentDirectory(), row.way);

                if (!unwritable.deny())
                {
                    std::fprintf (stderr, "%s\n", unwritable.failure.toRawUTF8());
                    return cannotBeSetUpHere;
                }

                auto options = folder.options;
                options.millisecondsBeforeSaving = -1;
                zep::CheckedSettingsFile settings (folder.file, options);

                for (int step = 1; step <= 3; ++step)
                {
                    settings.setValue ("filterState", state (step));

                    if (settings.saveIfNeeded())
                        return step;
                }

                if (zep::test::settingsBytes (folder.file) != content || !unwritable.lift())
                    return 4;

                settings.setValue ("filterState", state (5));

                if (!settings.saveIfNeeded())
                    return 5;

                const auto written = zep::test::settingsBytes (folder.file);

                if (!unwritable.deny())
                    return 6;

                settings.setValue ("filterState", state (7));

                if (settings.saveIfNeeded() || zep::test::settingsBytes (folder.file) != written)
                    return 7;

                return 0;
            },
            60.0);

        // A read-only mount needs a mount namespace of the test's own, which a process in a chroot
        // (whose root is no mount of its own) cannot make private, and another user than root
        // only with the system's consent to a user namespace; another user's folder needs root.
        if (run.result == cannotBeSetUpHere && (row.way == UnwritableBy::readOnlyFileSystem || ::geteuid() != 0))
        {
            std::printf ("[ SKIPPED  ] %s cannot be set up here: %s", row.name, run.errors.c_str());
            continue;
        }

        ASSERT_EQ (run.result, 0) << run.describe() << "\n" << run.errors;

        // Named at the first failure of each run, with the file and the reason; the value saved
        // as its element named only once the file holding it was written, between the two runs.
        const auto failure = "Velmora Plinkett: the settings could not be saved to "
                             + folder.file.getFullPathName().toStdString() + " (" + row.reason
                             + "); the file keeps what it held.\n";
        const auto savedAsElement = std::string ("the settings value \"bold\" is saved as the element it begins with");
        EXPECT_EQ (countOf (run.errors, failure), 2u) << run.errors;
        EXPECT_EQ (countOf (run.errors, savedAsElement), 1u) << run.errors;
        EXPECT_EQ (countOf (run.errors, "Velmora Plinkett:"), 3u) << run.errors;
        EXPECT_LT (run.errors.find (failure), run.errors.find (savedAsElement)) << run.errors;
        EXPECT_LT (run.errors.find (savedAsElement), run.errors.rfind (failure)) << run.errors;

        // What the one save that succeeded wrote.
        const auto saved = settingsValuesIn (folder.file);
        EXPECT_EQ (saved["filterState"], state (5));
        EXPECT_EQ (saved["bold"], "<b>bold</b>");
    }
}

namespace
{

/** The names in a folder, hidden ones included. */
juce::StringArray namesInSettingsFolder (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (entry.getFileName());

    names.sort (false);
    return names;
}

} // namespace

TEST (CheckedSettingsFile, ASaveWritesTheBytesOfTheFrameworksOwnSave)
{
    // Settings as people and programs leave them, and as the application saves them at its close.
    auto files = juce::File (ZEP_SETTINGS_CORPUS_FOLDER).findChildFiles (juce::File::findFiles, false, "*.settings");
    ASSERT_GE (files.size(), 8);
    SettingsFolder closed;
    auto held = zep::test::applicationSettings();
    held.set ("bold", "<b>bold</b> text");
    held.set ("note", "<3 love this keyboard & more");
    ASSERT_TRUE (zep::test::writeSettingsBytes (closed.file, settingsHoldingText (held)));
    files.add (closed.file);

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        SettingsFolder application, framework;
        ASSERT_TRUE (file.copyFileTo (application.file));
        ASSERT_TRUE (file.copyFileTo (framework.file));

        {
            zep::CheckedSettingsFile settings (application.file, application.options);
            settings.setNeedsToBeSaved (true);
            ASSERT_TRUE (settings.save());
        }
        {
            juce::PropertiesFile settings (framework.file, framework.options);
            settings.setNeedsToBeSaved (true);
            ASSERT_TRUE (settings.save());
        }

        EXPECT_TRUE (zep::test::settingsBytes (application.file) == zep::test::settingsBytes (framework.file))
            << zep::test::settingsBytes (application.file).substr (0, 400);
    }
}

TEST (CheckedSettingsFile, ASaveTheDiskTakesOnlyInPartFailsAndTheFileKeepsWhatItHeld)
{
    // Settings read at a start; the close saves the instrument's changed state: a file of some
    // 42 KB, which the disk has room for but the last few bytes of, a page less, or all of.
    SettingsFolder folder;
    auto held = zep::test::applicationSettings (30000);
    held.set ("keepMe", "hello world");
    const auto content = asBytes (zep::writeSettingsDocument (held));
    auto changed = held;
    changed.set ("filterState", zep::test::instrumentStateValue (31000));
    const auto saved = asBytes (zep::writeSettingsDocument (changed));

    const struct
    {
        const char* name;
        size_t room; // bytes the disk takes of a file
    } rows[] = {
        { "one byte short", saved.size() - 1 },
        { "a page short", saved.size() - 4096 },
        { "room for every byte", saved.size() },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ASSERT_TRUE (zep::test::writeSettingsBytes (folder.file, content));

        const auto run = zep::test::runInChildProcess (
            [&]
            {
                zep::test::ScopedFileSizeLimit disk ((rlim_t) row.room);

                if (!disk.applied)
                    return 2;

                auto options = folder.options;
                options.millisecondsBeforeSaving = -1;
                zep::CheckedSettingsFile settings (folder.file, options);
                settings.setValue ("filterState", changed["filterState"]);
                return settings.saveIfNeeded() ? 1 : 0;
            },
            60.0);

        const auto fits = row.room >= saved.size();
        ASSERT_EQ (run.result, fits ? 1 : 0) << run.describe() << "\n" << run.errors;
        EXPECT_TRUE (zep::test::settingsBytes (folder.file) == (fits ? saved : content))
            << zep::test::settingsBytes (folder.file).size() << " bytes in the file";
        EXPECT_EQ (namesInSettingsFolder (folder.file.getParentDirectory()),
                   juce::StringArray (folder.file.getFileName()))
            << "no temporary file is left behind";

        // Named once (the close tries again and says nothing), with the file and the reason.
        const auto failure = "Velmora Plinkett: the settings could not be saved to "
                             + folder.file.getFullPathName().toStdString()
                             + " (File too large); the file keeps what it held.\n";
        EXPECT_EQ (run.errors, fits ? std::string() : failure);
    }
}

TEST (CheckedSettingsFile, ASaveThatFailsWhereThereWasNoFileSaysThatNothingWasSaved)
{
    // A first start: no settings file yet, and a folder that takes none.
    using zep::test::UnwritableBy;
    const struct
    {
        const char* name;
        std::optional<UnwritableBy> way; // none: the settings folder is a link to nowhere
        const char* reason;
    } rows[] = {
        { "a full disk", UnwritableBy::fullDisk, "File too large" },
        { "a read-only folder", UnwritableBy::readOnlyFolder, "Permission denied" },
        { "a settings folder that is a link to nowhere", std::nullopt, "File exists" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SettingsFolder folder;
        const auto settingsFolder = folder.file.getParentDirectory();

        if (!row.way.has_value())
        {
            ASSERT_TRUE (settingsFolder.deleteRecursively());
            ASSERT_TRUE (folder.root.getChildFile ("nowhere").createSymbolicLink (settingsFolder, false));
        }

        const auto run = zep::test::runInChildProcess (
            [&]
            {
                std::optional<zep::test::UnwritableFolder> unwritable;

                if (row.way.has_value() && !unwritable.emplace (settingsFolder, *row.way).deny())
                    return 2;

                auto options = folder.options;
                options.millisecondsBeforeSaving = -1;
                const auto settings = zep::openSettingsFile (options);
                settings->setValue ("filterState", zep::test::instrumentStateValue());
                return settings->saveIfNeeded() ? 1 : 0;
            },
            60.0);

        ASSERT_EQ (run.result, 0) << run.describe() << "\n" << run.errors;
        EXPECT_EQ (run.errors,
                   "Velmora Plinkett: the settings could not be saved to " + folder.file.getFullPathName().toStdString()
                       + " (" + row.reason + "); nothing was saved.\n");
        EXPECT_FALSE (folder.file.exists());

        if (row.way.has_value())
            EXPECT_TRUE (namesInSettingsFolder (settingsFolder).isEmpty()) << "no temporary file is left behind";
    }
}

TEST (CheckedSettingsFile, AFailedSaveOfSettingsReadAtAStartIsNotNamedAsDoneAtEveryClose)
{
    // A start and a close twice, the folder never writable: nothing is named as saved.
    SettingsFolder folder;
    auto held = zep::test::applicationSettings();
    held.set ("bold", "<b>bold</b> text");
    const auto content = settingsHoldingText (held);
    ASSERT_TRUE (zep::test::writeSettingsBytes (folder.file, content));

    for (int session = 1; session <= 2; ++session)
    {
        SCOPED_TRACE ("session " + std::to_string (session));
        const auto run = zep::test::runInChildProcess (
            [&folder]
            {
                zep::test::UnwritableFolder unwritable (folder.file.getParentDirectory(),
                                                        zep::test::UnwritableBy::readOnlyFolder);

                if (!unwritable.deny())
                    return 1;

                const auto settings = zep::openSettingsFile (folder.options);
                settings->setValue ("filterState", zep::test::instrumentStateValue (500));
                return settings->saveIfNeeded() ? 2 : 0;
            },
            60.0);

        ASSERT_EQ (run.result, 0) << run.describe() << "\n" << run.errors;
        EXPECT_EQ (countOf (run.errors, "\"bold\""), 0u) << run.errors;
        EXPECT_EQ (countOf (run.errors, "the settings could not be saved to"), 1u) << run.errors;
        EXPECT_TRUE (zep::test::settingsBytes (folder.file) == content) << "the file changed";
    }
}

TEST (CheckedSettingsFile, AChangeSavedByItsTimerNamesTheValueSavedAsItsElement)
{
    // The application's changes during a session are saved a moment later, by a timer.
    SettingsFolder folder;
    auto held = zep::test::applicationSettings();
    held.set ("bold", "<b>bold</b> text");
    ASSERT_TRUE (zep::test::writeSettingsBytes (folder.file, settingsHoldingText (held)));
    auto options = folder.options;
    options.millisecondsBeforeSaving = 1;

    testing::internal::CaptureStderr();
    {
        zep::CheckedSettingsFile settings (folder.file, options);
        settings.setValue ("shouldMuteInput", "0");
        EXPECT_TRUE (zep::test::pumpMessagesUntil ([&settings] { return !settings.needsToBeSaved(); }, 60000));
    }
    const auto errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ (countOf (errors, "the settings value \"bold\" is saved as the element it begins with"), 1u) << errors;
    EXPECT_EQ (settingsValuesIn (folder.file)["shouldMuteInput"], "0");
}
