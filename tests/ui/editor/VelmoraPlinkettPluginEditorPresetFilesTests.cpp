/*
 * Drives the editor's saving and opening of user preset files and checks what follows: the message
 * shown, the files on disk, the processor's state and the pictures drawn. Some tests hand a chosen
 * path straight to the editor's handler through the test access, then read and close the message
 * box it raised. Others let the editor open the framework's own file dialog and act on that
 * window. The desktop, the default look-and-feel and the typeface cache belong to the whole
 * process, so a box, dialog or look-and-feel left behind would reach the next test. Closing a
 * window takes effect through the message loop, so the helpers pump messages until the window has
 * really gone.
 */
#include "content/CheckedFileWriter.h"
#include "engine/OutputSampleRateParameter.h"
#include "fixtures/EditorVisitFixture.h"
#include "fixtures/InstalledCjkFont.h"
#include "processor/UserPresetFileReader.h"
#include "support/ReferencePictures.h"
#include "support/ScopedFileSizeLimit.h"
#include "ui/editor/UserPresetFileWriter.h"
#include "ui/foundation/EmbeddedFallbackTypeface.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace
{
using Access = VelmoraPlinkettPluginEditorTestAccess;
using zep::test::EditorVisitFixture;
namespace ids = zep::ParameterIds;
namespace ReadMessages = zep::UserPresetMessages;
namespace SaveMessages = zep::UserPresetSaveMessages;

/** A message box on the screen: its title and the text it gives screen readers. */
struct MessageBox
{
    juce::String title, text;
};

/** The message boxes on the screen, closed once read. */
std::vector<MessageBox> takeMessageBoxes()
{
    std::vector<MessageBox> boxes;
    // Safe pointers turn null when their box is deleted, which lets the wait below tell a deleted
    // box from one that is merely hidden.
    std::vector<juce::Component::SafePointer<juce::AlertWindow>> closed;
    auto& desktop = juce::Desktop::getInstance();

    // Counts downwards, so the indices still to come stay valid even if a box leaves the desktop
    // during the loop.
    for (int i = desktop.getNumComponents(); --i >= 0;)
    {
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
        {
            // Read before the box is told to close, while its name and description are certainly
            // still there.
            boxes.push_back ({ alert->getName(), alert->getDescription() });
            alert->exitModalState (0);
            closed.emplace_back (alert);
        }
    }

    // Pumps for a fixed time even when no box was found, so that work already queued gets done.
    // The wait after it ends at once in that case, since a condition over an empty list is true.
    zep::test::pumpMessagesFor (30);
    EXPECT_TRUE (zep::test::pumpMessagesUntil (
        [&closed] { return std::all_of (closed.begin(), closed.end(), [] (auto& box) { return box == nullptr; }); }))
        << "a message box closed with its button stays on the screen";
    return boxes;
}

/** The message box up now (the modal component); null when none is. */
juce::AlertWindow* messageBoxShown()
{
    // The cast gives null both when nothing is modal and when the modal component is some other
    // window, such as a file dialog. With several boxes up this is the foremost one.
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

/** The one message the last action showed, or "(none)" / "(several)". */
juce::String shownMessage()
{
    const auto boxes = takeMessageBoxes();

    // Zero and several boxes come back as text of their own, so a comparison with the expected
    // message fails with a readable value.
    if (boxes.size() != 1)
        return boxes.empty() ? "(none)" : "(several)";

    // Expects the English title, so this helper suits editors whose language was left alone; tests
    // that switch the language look at the box themselves. A wrong title is reported but the text
    // is still returned.
    EXPECT_EQ (boxes.front().title, "Preset file");
    return boxes.front().text;
}

/** A user preset folder of the test's own. */
struct PresetFiles : EditorVisitFixture
{
    // The folder member is declared at the end of the struct but is initialised before this body
    // runs, from the home folder of the base fixture.
    PresetFiles() { folder.createDirectory(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::String save (const juce::File& chosen)
    {
        // The last argument picks the direction: true saves to the chosen file, false opens it. A
        // save without complaint makes this method return "(none)".
        Access::handleChosenPresetFile (*editor, chosen, true);
        return shownMessage();
    }

    juce::String open (const juce::File& chosen)
    {
        Access::handleChosenPresetFile (*editor, chosen, false);
        return shownMessage();
    }

    // Text that is no JSON parses to an empty value, whose properties are empty too, so a missing
    // or damaged file fails the caller's comparison instead of crashing the test.
    juce::var savedJson (const juce::File& saved) { return juce::JSON::parse (saved.loadFileAsString()); }

    /** Saves under a name of 260 letters, which the editor refuses with a message box. */
    void saveWithTooLongName()
    {
        // Calls the handler directly instead of save(), which would close the box. The caller gets
        // it still up, to examine and to close.
        Access::handleChosenPresetFile (*editor, file (juce::String::repeatedString ("n", 260)), true);
    }

    juce::File folder = home.getFolder().getChildFile ("presets");
};

/** The file chooser the framework draws itself (without zenity or kdialog), once it shows; null
    when none shows. */
juce::Component* waitForChooserDialog()
{
    juce::Component* dialog = nullptr;
    // The result of the wait is dropped, because the return below tests the same condition again
    // and turns a timeout into null.
    zep::test::pumpMessagesUntil (
        [&dialog]
        {
            auto& desktop = juce::Desktop::getInstance();

            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
                    dialog = box;

            // Being on the desktop is not enough: the wait goes on until the dialog is showing, so
            // callers can resize it, focus it and paint it.
            return dialog != nullptr && dialog->isShowing();
        });
    return dialog != nullptr && dialog->isShowing() ? dialog : nullptr;
}

/** Whether a component is still one of the desktop's windows. */
bool dialogStillOnDesktop (const juce::Component* dialog)
{
    // The argument is compared as an address and not dereferenced, so a caller may pass the
    // pointer of a dialog that has already been destroyed.
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (desktop.getComponent (i) == dialog)
            return true;

    return false;
}

/** The first component of a type in a tree of components, the root included; null when none is. */
template <typename ComponentType>
ComponentType* findInTree (juce::Component& root)
{
    // Searches depth first: the root, then each child's whole subtree in child order. With several
    // matches the first in that order wins, so callers narrow the root to reach a particular
    // widget.
    if (auto* found = dynamic_cast<ComponentType*> (&root))
        return found;

    for (auto* child : root.getChildren())
        if (auto* found = findInTree<ComponentType> (*child))
            return found;

    return nullptr;
}

/** The standalone window's arrangement: a look-and-feel of its own is the default one, and the
    framework's widgets (a file chooser's name field and file list) take their default typeface
    from it. The framework's cache of resolved typefaces is cleared on both sides, so fonts
    resolved before or after see the default look-and-feel of their time. */
struct WindowLookAndFeel
{
    // Sets the new default before clearing the cache, so that a font resolved from here on asks
    // the new look-and-feel.
    WindowLookAndFeel()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        juce::Typeface::clearTypefaceCache();
    }

    ~WindowLookAndFeel()
    {
        // Runs before the look-and-feel member is destroyed, so the framework is not left with a
        // default that is gone. Null brings back the framework's own look-and-feel.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    zep::ZepLookAndFeel lookAndFeel;
};

/** The outline a font draws a text with, laid out on one line. */
juce::Path outlineOf (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement arrangement;
    // Each text starts at the same origin, so the outlines of two characters can be compared
    // directly: equal paths mean the same drawn shape.
    arrangement.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path outline;
    arrangement.createPath (outline);
    return outline;
}

// The parameter's float as a whole index counted from 0. A saved file holds the same choice one
// higher.
int releaseTimingIndex (EditorVisitFixture& fixture)
{
    return juce::roundToInt (fixture.value (ids::envelopeReleaseTiming));
}
} // namespace

// A name that already ends in the extension, in either case, is written as chosen; any other name
// gets ".vplk" appended. If the appended name exists, the save is refused, because the user picked
// a different name and was not asked about this one. For example "x" over "x.vplk" is refused,
// while "x.vplk" over itself is written. A dot elsewhere counts as part of the name: "x.piano"
// becomes "x.piano.vplk" and leaves "x.vplk" alone.
TEST (UserPresetFiles, TheSavedNameGetsTheExtensionAndNeverReplacesAnotherFileUnasked)
{
    // 250 bytes and ".vplk": as long as a name may be here.
    const auto longName = juce::String::repeatedString ("n", 250);
    const struct
    {
        juce::String chosen;
        juce::String existing; // a file there before; empty: none
        juce::String written; // empty: refused with the replace message
    } rows[] = {
        { "x", {}, "x.vplk" },
        { "x", "x.vplk", {} },
        { "x.vplk", {}, "x.vplk" },
        { "x.vplk", "x.vplk", "x.vplk" }, // the dialog's own overwrite warning confirmed this name
        { "x.VPLK", {}, "x.VPLK" },
        { "x.piano", {}, "x.piano.vplk" },
        { "x.piano", "x.piano.vplk", {} },
        { "x.piano", "x.vplk", "x.piano.vplk" },
        { "Vibes v1.2 final", {}, "Vibes v1.2 final.vplk" },
        { "My E.Piano", "My E.vplk", "My E.Piano.vplk" },
        { longName, {}, longName + ".vplk" },
        { longName, longName + ".vplk", {} },
    };

    PresetFiles fixture;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.chosen + (row.existing.isNotEmpty() ? " over " + row.existing : juce::String()));
        // The editor lives on through all rows; emptying the folder is what makes the file count
        // of each row stand on its own.
        fixture.folder.deleteRecursively();
        fixture.folder.createDirectory();
        // For an empty name this is no preset file, so it is used only where the row names an
        // existing file. The rows that expect a refusal all name one.
        const auto existing = fixture.file (row.existing);

        if (row.existing.isNotEmpty())
        {
            ASSERT_TRUE (zep::replaceFileContent (existing, "old").wasOk());
        }

        const auto message = fixture.save (fixture.file (row.chosen));
        // Counts folders as well as files, so a temporary file left behind by a save would show
        // up.
        const auto files = fixture.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories);

        if (row.written.isEmpty())
        {
            EXPECT_EQ (message, SaveMessages::confirmReplacing);
            EXPECT_EQ (existing.loadFileAsString(), "old");
            EXPECT_EQ (files, 1);
        }
        else
        {
            EXPECT_EQ (message, "(none)");
            // One file when the folder was empty or the save replaced the file there, two when an
            // unrelated file stays beside the new one: "x.piano" saved next to "x.vplk" gives two.
            EXPECT_EQ (files, row.existing.isEmpty() || row.existing == row.written ? 1 : 2);
            EXPECT_EQ (fixture.savedJson (fixture.file (row.written))["format"].toString(), "VPLK");

            if (row.existing.isNotEmpty() && row.existing != row.written)
                EXPECT_EQ (existing.loadFileAsString(), "old");
        }
    }
}

// The limit of 250 counts UTF-8 bytes without the extension, so a full name may reach 250 + 5 =
// 255 bytes. That is why 255 bytes pass when they end in ".vplk" (250 are left) but not when they
// are all name, and why 256 with the extension fail (251 are left).
TEST (UserPresetFiles, ANameLongerThanTheFolderTakesIsRefusedAsTooLong)
{
    // A name of `bytes` bytes of UTF-8: Chinese characters (three bytes each) up to the last two.
    const auto chinese = [] (int bytes)
    {
        // Whole characters first, then single-byte letters for the remainder: 250 gives 83
        // characters (249 bytes) and one "n", while 255 gives 85 characters and no letter.
        return juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe4\xb8\xad"), bytes / 3)
               + juce::String::repeatedString ("n", bytes % 3);
    };
    const auto ascii = [] (int bytes) { return juce::String::repeatedString ("n", bytes); };
    // Written out in full, so a change of wording or of the numbers in it fails here. The 83 is
    // 250 / 3 rounded down.
    const juce::String tooLong =
        "The preset name is too long: a name may be at most 250 bytes (250 English letters, or about "
        "83 Chinese or Japanese characters), not counting .vplk.";

    const struct
    {
        const char* name;
        juce::String chosen;
        bool saved;
    } rows[] = {
        { "250 bytes", ascii (250), true },
        { "251 bytes", ascii (251), false },
        { "255 bytes", ascii (255), false },
        { "256 bytes", ascii (256), false },
        { "250 bytes with .vplk", ascii (245) + ".vplk", true },
        { "251 bytes with .vplk", ascii (246) + ".vplk", true },
        { "255 bytes with .vplk", ascii (250) + ".VPLK", true },
        { "256 bytes with .vplk", ascii (251) + ".vplk", false },
        { "250 bytes of Chinese", chinese (250), true },
        { "251 bytes of Chinese", chinese (251), false },
        { "255 bytes of Chinese", chinese (255), false },
        { "256 bytes of Chinese", chinese (256), false },
        { "250 bytes of Chinese with .vplk", chinese (245) + ".vplk", true },
        { "251 bytes of Chinese with .vplk", chinese (246) + ".vplk", true },
        { "255 bytes of Chinese with .vplk", chinese (250) + ".vplk", true },
        { "256 bytes of Chinese with .vplk", chinese (251) + ".vplk", false },
    };

    PresetFiles fixture;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // The number at the start of each row's label is read back as the expected byte count, so
        // a slip in the helpers or in a row stops the test before it proves the wrong length. A
        // new row's label must start with its length.
        ASSERT_EQ (row.chosen.getNumBytesAsUTF8(), (size_t) juce::String (row.name).getIntValue());
        fixture.folder.deleteRecursively();
        fixture.folder.createDirectory();
        const auto chosen = fixture.file (row.chosen);

        EXPECT_EQ (fixture.save (chosen), row.saved ? juce::String ("(none)") : tooLong);
        EXPECT_EQ (fixture.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), row.saved ? 1 : 0);

        // Asks the program's own function which file the chosen name leads to, so names with and
        // without the extension are read back the same way.
        if (row.saved)
            EXPECT_EQ (fixture.savedJson (zep::userPresetFileForSaving (chosen))["format"].toString(), "VPLK");
    }
}

TEST (UserPresetFiles, ASavedFileHoldsTheSoundButNotTheOutputSettings)
{
    PresetFiles fixture;
    // The name carries its extension already, so the second and third save replace the file
    // without the replace message.
    const auto saved = fixture.file ("sound.vplk");

    for (const auto timing : { 0, 1, 2 })
    {
        SCOPED_TRACE (timing);
        fixture.setValue (ids::envelopeReleaseTiming, (float) timing);
        ASSERT_EQ (fixture.save (saved), "(none)");
        const auto json = fixture.savedJson (saved);
        // Refers into the parsed document above, which has to stay alive while the parameters are
        // read.
        const auto& parameters = json["parameters"];
        ASSERT_TRUE (parameters.isObject());

        // The type matters as well as the value: the choice has to be stored as a whole number,
        // not as a float. The indices 0, 1 and 2 are stored as 1, 2 and 3.
        EXPECT_TRUE (parameters[ids::envelopeReleaseTiming].isInt());
        EXPECT_EQ ((int) parameters[ids::envelopeReleaseTiming], timing + 1);

        // These belong to the instrument and not to the sound, so the properties must be absent
        // altogether, not merely hold a default.
        for (const auto* excluded :
             { ids::masterOutputDb, ids::outputLimiterEnabled, ids::outputLimiterThresholdDb, ids::aboutSecretEnabled })
        {
            EXPECT_FALSE (parameters.hasProperty (excluded)) << excluded;
        }

        // The file names the program it was made from, so the expected identifiers come from the
        // library entry now playing.
        const auto info =
            fixture.processor.getPresetLibrary().getProgram (fixture.processor.getCurrentLibraryProgram());
        EXPECT_EQ (json["sourcePresetId"].toString(), info.programId);
        EXPECT_EQ (json["sourceProjectId"].toString(), info.projectId);
        EXPECT_EQ (json["model"].toString(), zep::modelNameForPreset (info.programId));

        // Parsing hides layout and key order, so the raw text is checked too: a single line that
        // begins with the format and the two version numbers, in that order.
        const auto text = saved.loadFileAsString();
        EXPECT_FALSE (text.containsChar ('\n'));
        EXPECT_TRUE (text.startsWith ("{\"format\": \"VPLK\", \"parameterSchemaVersion\": 32, \"version\": 1, "));
    }
}

TEST (UserPresetFiles, SavingClearsTheModifiedMarkerAndTellsTheHost)
{
    PresetFiles fixture;
    fixture.setValue (ids::preDacGain, 0.37f);
    // The fixture's clock moves only by hand. The marker is read after the clock has advanced and
    // the editor has ticked, both before and after the save.
    fixture.now += 16.0;
    Access::tick (*fixture.editor);
    ASSERT_TRUE (Access::modifiedSincePreset (*fixture.editor));
    // Created after the parameter edit, so its counts cover the save alone: one change of state
    // and no change of program.
    zep::test::HostDisplayCounter host (fixture.processor);

    ASSERT_EQ (fixture.save (fixture.file ("a.vplk")), "(none)");
    fixture.now += 16.0;
    Access::tick (*fixture.editor);

    EXPECT_FALSE (Access::modifiedSincePreset (*fixture.editor));
    EXPECT_EQ (host.stateChanges, 1);
    EXPECT_EQ (host.programChanges, 0);
}

TEST (UserPresetFiles, SaveRefusalsWriteNothing)
{
    PresetFiles fixture;

    {
        SCOPED_TRACE ("a program still loading");
        // The save follows at once, with no messages pumped in between, so the program is still
        // loading when the editor is asked.
        fixture.processor.setCurrentProgram (fixture.otherPrograms (false).at (0));
        EXPECT_EQ (fixture.save (fixture.file ("loading.vplk")), ReadMessages::waitForLoading);
        EXPECT_FALSE (fixture.file ("loading.vplk").exists());
        // Lets the load finish, so the later cases are not refused for the same reason.
        ASSERT_TRUE (fixture.settled());
    }

    {
        SCOPED_TRACE ("a write cut short keeps the old file");
        const auto target = fixture.file ("full.vplk");
        ASSERT_TRUE (target.replaceWithText ("old"));
        {
            // The limit covers the write alone. It is lifted before the message box is read and
            // the messages are pumped, so nothing else that writes a file is cut short. That is
            // also why this case calls the handler directly instead of save().
            zep::test::ScopedFileSizeLimit full (16);
            ASSERT_TRUE (full.applied);
            Access::handleChosenPresetFile (*fixture.editor, target, true);
        }
        EXPECT_EQ (shownMessage(), SaveMessages::couldNotSave);
        EXPECT_EQ (target.loadFileAsString(), "old");
        // The old file is the only entry: the unfinished write leaves no partial file next to it.
        EXPECT_EQ (fixture.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }

    // The superuser may write into a read-only folder, so the refusal cannot be provoked under
    // that account and the case is skipped.
    if (::geteuid() != 0)
    {
        SCOPED_TRACE ("a read-only folder");
        const auto readOnly = fixture.file ("locked");
        readOnly.createDirectory();
        readOnly.setReadOnly (true);
        EXPECT_EQ (fixture.save (readOnly.getChildFile ("a.vplk")), SaveMessages::couldNotSave);
        EXPECT_FALSE (readOnly.getChildFile ("a.vplk").exists());
        // Makes the folder writable again, so the permission does not outlast this case.
        readOnly.setReadOnly (false);
    }

    {
        SCOPED_TRACE ("a program that is no factory preset");
        const auto& library = fixture.processor.getPresetLibrary();
        // Stays at -1 until a program without a project is found, which also ends the loop. The
        // assertion below then guards against using -1 as a program number.
        auto withoutProject = -1;

        for (int program = 0; program < library.getNumPrograms() && withoutProject < 0; ++program)
            if (library.getProgram (program).projectId.isEmpty())
                withoutProject = program;

        ASSERT_GE (withoutProject, 0);
        {
            // The state lock is held around the activation and released by the inner braces before
            // the save starts.
            const juce::ScopedLock lock (fixture.processor.getStateLock());
            ASSERT_TRUE (fixture.processor.activateProgram (withoutProject, false, nullptr, 0).wasOk());
        }
        EXPECT_EQ (fixture.save (fixture.file ("none.vplk")), SaveMessages::selectFactoryPreset);
        EXPECT_FALSE (fixture.file ("none.vplk").exists());
    }
}

// Saves one sound, switches to another program with other values, opens the browser and then the
// file, and finally cancels. Each value set before the save differs from the one set later, so
// every check shows which of the two states is playing.
TEST (UserPresetFiles, AnOpenedFileIsAPendingPickThatCancelUndoes)
{
    PresetFiles fixture;
    auto& editor = *fixture.editor;
    const auto saved = fixture.file ("round.vplk");
    const auto savedProgram = fixture.processor.getCurrentProgram();
    fixture.setValue (ids::preDacGain, 0.42f);
    fixture.setValue (ids::envelopeReleaseTiming, 2.0f);
    // This setting follows the host's rate instead of naming one. The file records that as a flag
    // of its own, and opening has to turn the flag back into the same setting.
    fixture.setValue (ids::reducerSampleRateHz, (float) zep::OutputSampleRateParameter::followRate);
    fixture.setValue (ids::masterOutputDb, -9.0f);
    ASSERT_EQ (fixture.save (saved), "(none)");
    EXPECT_TRUE ((bool) fixture.savedJson (saved)["reducerSampleRateFollowsHost"]);

    // Another program with other values plays when the browser opens.
    fixture.processor.setCurrentProgram (fixture.otherPrograms (false).at (0));
    ASSERT_TRUE (fixture.settled());
    fixture.setValue (ids::preDacGain, 0.8f);
    fixture.setValue (ids::envelopeReleaseTiming, 0.0f);
    fixture.setValue (ids::reducerSampleRateHz, 24000.0f);
    fixture.setValue (ids::masterOutputDb, -3.0f);
    const auto openingProgram = fixture.processor.getCurrentProgram();
    // Taken just before the browser opens, because that is the state a cancel has to bring back.
    const auto opening = fixture.state();
    Access::openPresetBrowser (editor);

    EXPECT_EQ (fixture.open (saved), "(none)");
    // Opening a file can start a program load, so the values are compared only after the load has
    // settled.
    ASSERT_TRUE (fixture.settled());

    EXPECT_EQ (fixture.processor.getCurrentProgram(), savedProgram);
    EXPECT_NEAR (fixture.value (ids::preDacGain), 0.42f, 1.0e-6f);
    EXPECT_EQ (releaseTimingIndex (fixture), 2);
    EXPECT_EQ (fixture.value (ids::reducerSampleRateHz), (float) zep::OutputSampleRateParameter::followRate);
    EXPECT_NEAR (fixture.value (ids::masterOutputDb), -3.0f, 1.0e-4f) << "the output level stays the instrument's";
    // The file plays already but counts as an unconfirmed choice: the browser stays open, with the
    // file's program as its pending pick.
    EXPECT_TRUE (Access::browserChoiceUnconfirmed (editor));
    EXPECT_EQ (Access::pendingBrowserProgram (editor), savedProgram);
    EXPECT_TRUE (fixture.browser().isVisible());
    fixture.now += 16.0;
    Access::tick (editor);
    // The gain of 0.42 was an edit when it was saved, yet it does not count as one now: the marker
    // compares with the opened file's sound.
    EXPECT_FALSE (Access::modifiedSincePreset (editor));

    // Escape cancels the pick, which loads the earlier program again, hence the second wait.
    fixture.press (juce::KeyPress::escapeKey);
    ASSERT_TRUE (fixture.settled());
    EXPECT_EQ (fixture.processor.getCurrentProgram(), openingProgram);
    EXPECT_NEAR (fixture.value (ids::preDacGain), 0.8f, 1.0e-6f);
    EXPECT_TRUE (zep::test::sameRestoredState (fixture.state(), opening));
}

TEST (UserPresetFiles, HostileFilesAreRefusedWithTheirMessageAndLeaveNothingPending)
{
    PresetFiles fixture;
    auto& editor = *fixture.editor;

    const auto padded = fixture.file ("large.vplk");
    // One byte over the limit, so the size alone decides. The row's label gives the resulting
    // length, 262,145.
    padded.replaceWithText (juce::String::repeatedString (" ", (int) zep::maximumUserPresetFileBytes + 1));
    const auto directory = fixture.file ("folder.vplk");
    directory.createDirectory();
    const auto nested = fixture.file ("nested.vplk");
    // 200,000 bytes in all, below the size limit, and the brackets balance. The file therefore
    // gets past the size check and it is the depth of nesting that has to be refused.
    nested.replaceWithText (juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000));
    const auto invalidText = fixture.file ("invalid.vplk");
    const char invalidUtf8[] = "{\"format\": \"VPLK\xff\xfe\", \"version\": 1}";
    // Written as raw bytes, so that no string conversion alters the invalid ones. The size leaves
    // out the literal's terminating zero.
    invalidText.replaceWithData (invalidUtf8, sizeof (invalidUtf8) - 1);

    const struct
    {
        const char* name;
        juce::File file;
        const char* message;
    } rows[] = {
        { "262,145 bytes", padded, ReadMessages::notAPresetFile },
        { "a directory", directory, ReadMessages::notAPresetFile },
        { "100,000 nested arrays", nested, ReadMessages::unsupportedOrDamaged },
        { "invalid UTF-8", invalidText, ReadMessages::unsupportedOrDamaged },
        { "no such file", fixture.file ("missing.vplk"), ReadMessages::notAPresetFile },
    };

    // An edit on top of the program, so a refusal that reloaded the program would show as a
    // changed state.
    fixture.setValue (ids::preDacGain, 0.37f);
    const auto program = fixture.processor.getCurrentProgram();
    const auto before = fixture.state();
    Access::openPresetBrowser (editor);

    // The rows share one editor and one open browser, so each also starts from whatever the
    // refusal before it left. Files that cannot be taken in at all get one message, files that are
    // read but not understood the other.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (fixture.open (row.file), row.message);
        EXPECT_FALSE (Access::browserChoiceUnconfirmed (editor));
        EXPECT_EQ (Access::pendingBrowserProgram (editor), program);
        EXPECT_FALSE (fixture.processor.isProgramRequestPending());
        EXPECT_TRUE (fixture.state() == before);
    }
}

TEST (UserPresetFiles, OneChooserAtATimeReleasedAfterItsDialogCloses)
{
    PresetFiles fixture;
    auto& editor = *fixture.editor;

    Access::choosePresetFile (editor, false);
    ASSERT_TRUE (Access::hasPresetFileChooser (editor));
    Access::choosePresetFile (editor, true); // ignored while the first is open

    // Without zenity or kdialog the framework draws its own dialog; cancel it.
    auto* dialog = waitForChooserDialog();
    ASSERT_NE (dialog, nullptr);
    // The title is that of the first request, which shows that the second one did not replace it.
    EXPECT_EQ (dialog->getName(), "Open preset (.vplk)");
    // Zero is the result of a cancelled dialog. The editor lets go of its chooser later, from the
    // message loop, so the next line waits for it.
    dialog->exitModalState (0);

    EXPECT_TRUE (zep::test::pumpMessagesUntil ([&editor] { return !Access::hasPresetFileChooser (editor); }));
    EXPECT_TRUE (takeMessageBoxes().empty()) << "a cancelled dialog shows nothing";
}

TEST (UserPresetFiles, FocusReturnsToTheBrowserWhenTheChooserCloses)
{
    PresetFiles fixture;
    auto& editor = *fixture.editor;
    auto& browser = fixture.browser();
    juce::DocumentWindow window ("Focus", juce::Colours::black, 0, true);
    // The fixture owns the editor, so the window merely borrows it and gives it back at the end of
    // the test.
    window.setContentNonOwned (&editor, true);
    window.setVisible (true);
    // The native window has to exist, as the focus and key events below are sent through it.
    ASSERT_NE (window.getPeer(), nullptr);
    Access::openPresetBrowser (editor);
    ASSERT_TRUE (browser.isVisible());
    // The focus may arrive a few messages after the browser opens, and the loop below needs the
    // browser to have it at the start.
    ASSERT_TRUE (zep::test::pumpMessagesUntil ([&browser] { return browser.hasKeyboardFocus (false); }));

    // Both directions run with the same open browser, so the second round also starts from the
    // focus that the first one gave back.
    for (const bool save : { true, false })
    {
        SCOPED_TRACE (save ? "save" : "open");
        Access::choosePresetFile (editor, save);
        auto* dialog = waitForChooserDialog();
        ASSERT_NE (dialog, nullptr);

        // The chooser takes the keyboard focus straight from the browser; the window hears that it
        // lost the focus only afterwards (how soon depends on the window manager).
        dialog->grabKeyboardFocus();
        ASSERT_FALSE (browser.hasKeyboardFocus (false));
        window.getPeer()->handleFocusLoss();

        // Cancelled, it leaves the browser open with the focus.
        dialog->exitModalState (0);
        ASSERT_TRUE (zep::test::pumpMessagesUntil ([&editor] { return !Access::hasPresetFileChooser (editor); }));
        EXPECT_TRUE (browser.isVisible()) << "a cancelled chooser leaves the browser open";
        EXPECT_TRUE (zep::test::pumpMessagesUntil ([&browser] { return browser.hasKeyboardFocus (false); }));

        // The window manager activates the window again: the window hands the focus to the browser
        // at once, so a key pressed right then reaches it.
        window.getPeer()->handleFocusGain();
        EXPECT_TRUE (browser.hasKeyboardFocus (false));
    }

    // So Escape reaches the browser and closes it.
    window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (browser.isVisible());
    window.clearContentComponent();
}

TEST (UserPresetFiles, PictureOfTheSaveDialogWithNamesBeyondTheEmbeddedFonts)
{
    // The reference picture depends on this font being installed, so the test stops early instead
    // of reporting a mere picture difference.
    ASSERT_TRUE (zep::test::installedCjkFontIsThere());
    ASSERT_EQ (dynamic_cast<zep::ZepLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr)
        << "the tests start with the framework's own default look-and-feel";

    const auto typedName = juce::String::fromUTF8 ("\xe6\x88\x91\xe7\x9a\x84\xe7\x94\xb5\xe9\x92\xa2\xe7\x90\xb4 "
                                                   "\xe9\x9f\xb3\xe8\x89\xb2"); // 我的电钢琴 音色
    const auto hangulAndHorse = juce::String::fromUTF8 ("\xed\x95\x9c\xea\xb5\xad \xe9\xa9\xac"); // 한국 马

    // The same dialog and the same picture wherever the editor runs.
    const struct
    {
        const char* name;
        bool windowLookAndFeel;
    } situations[] = {
        { "the standalone window, whose look-and-feel is the default one", true },
        { "a plug-in host, where the framework's own look-and-feel is the default one", false },
    };

    for (const auto& situation : situations)
    {
        SCOPED_TRACE (situation.name);
        PresetFiles fixture;
        // Declared after the fixture and so destroyed before it: the framework's default is back
        // in place by the time the editor goes. It stays empty for the plug-in host.
        std::optional<WindowLookAndFeel> window;
        if (situation.windowLookAndFeel)
            window.emplace();
        auto& editor = *fixture.editor;

        // Files whose names hold ideographs beyond the program's own texts and Hangul, in the
        // folder the dialog opens.
        const auto documents = fixture.home.getFolder().getChildFile ("Documents");
        ASSERT_TRUE (documents.createDirectory().wasOk());
        // Saved names for the dialog's list to draw. The content is of no interest here, because
        // the files are listed and not opened.
        for (const auto& name : { typedName, hangulAndHorse })
            ASSERT_TRUE (documents.getChildFile (name + ".vplk").replaceWithText ("{}"));

        Access::choosePresetFile (editor, true);
        auto* dialog = waitForChooserDialog();
        ASSERT_NE (dialog, nullptr);

        // Narrower than the width at which the list shows each file's size and date.
        dialog->setSize (460, 300);
        auto* browser = findInTree<juce::FileBrowserComponent> (*dialog);
        ASSERT_NE (browser, nullptr);
        // Searched for inside the browser part of the dialog, as the first widget of its type in
        // that subtree.
        auto* list = findInTree<juce::FileListComponent> (*browser);
        auto* nameField = findInTree<juce::TextEditor> (*browser);
        ASSERT_NE (list, nullptr);
        ASSERT_NE (nameField, nullptr);
        // The framework scans the folder in the background, so the list fills some time after the
        // dialog shows. Two rows mean that both files have arrived.
        EXPECT_TRUE (zep::test::pumpMessagesUntil ([list] { return list->getModel()->getNumRows() == 2; }));

        // The name field draws with the default typeface of the window's look-and-feel, or of the
        // editor's in a host: Noto Sans Medium in the wrapper of its fonts.
        const auto fieldTypeface = nameField->getFont().getTypefacePtr();
        // Null when the field draws with any other kind of typeface. The check below then fails
        // and prints the name of the typeface found.
        const auto* wrapper = dynamic_cast<zep::EmbeddedFallbackTypeface*> (fieldTypeface.get());
        const auto& lookAndFeel = window.has_value() ? window->lookAndFeel : Access::lookAndFeel (editor);
        EXPECT_TRUE (wrapper != nullptr && wrapper->getPrimary() == lookAndFeel.mediumTypeface)
            << "the name field draws with " << fieldTypeface->getName() << " " << fieldTypeface->getStyle();

        // Selects what the field holds, so that the typed name replaces it instead of being added
        // to it.
        nameField->selectAll();
        nameField->insertTextAtCaret (typedName);

        // No character of the name is drawn as the box of a character no font has.
        const auto box = outlineOf (nameField->getFont(), juce::String::charToString (0xe000));
        // An empty outline would differ from every visible character and make the loop below pass
        // without proving anything.
        ASSERT_FALSE (box.isEmpty());
        for (const auto character : typedName.removeCharacters (" "))
            EXPECT_FALSE (outlineOf (nameField->getFont(), juce::String::charToString (character)) == box)
                << juce::String::charToString (character) << " is drawn as the missing-glyph box";

        // Without the keyboard focus the field shows no blinking caret; the folder's path (a
        // temporary folder's) is left out of the picture.
        juce::Component::unfocusAllComponents();
        zep::test::pumpMessagesFor (50);
        const auto picture = zep::test::paintComponent (*dialog);
        // Converts from the browser's coordinates to the dialog's, which the picture uses. The cut
        // is made 4 pixels above the list.
        const auto shown = dialog->getLocalArea (browser, browser->getLocalBounds().withTrimmedTop (list->getY() - 4));
        // Both situations are held against the same reference, which is what proves that the
        // dialog looks alike in them.
        EXPECT_TRUE (
            zep::test::matchesReferencePicture (picture.getClippedImage (shown), "PresetSaveDialog-cjk-names"));

        dialog->exitModalState (0);
        EXPECT_TRUE (zep::test::pumpMessagesUntil ([&editor] { return !Access::hasPresetFileChooser (editor); }));
    }
}

TEST (UserPresetFiles, TheDialogDrawsWithTheEditorsLookAndFeelOnlyWhileItIsOpen)
{
    // Kept as an address, so the end of each row can check that this very object is the default
    // again and not just one of the same kind.
    auto* const frameworkDefault = &juce::LookAndFeel::getDefaultLookAndFeel();
    ASSERT_EQ (dynamic_cast<zep::ZepLookAndFeel*> (frameworkDefault), nullptr)
        << "the tests start with the framework's own default look-and-feel, as a plug-in host has";

    // The ways a dialog can end. A refused name differs from a cancel in that a message box
    // follows, and the editor's look-and-feel has to stay the default until that box has gone too.
    enum class Closing
    {
        cancelled,
        nameRefused,
        editorClosed
    };

    const struct
    {
        const char* name;
        Closing closing;
    } rows[] = {
        { "cancelled", Closing::cancelled },
        { "a name refused with a message", Closing::nameRefused },
        { "the editor closed with the dialog open", Closing::editorClosed },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        PresetFiles fixture;
        Access::choosePresetFile (*fixture.editor, true);
        auto* dialog = waitForChooserDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &Access::lookAndFeel (*fixture.editor));

        if (row.closing == Closing::editorClosed)
        {
            // No messages are pumped before the check, so the dialog has to be gone by the time
            // the editor's destructor returns.
            fixture.editor.reset();
            EXPECT_FALSE (dialogStillOnDesktop (dialog));
        }
        else
        {
            if (row.closing == Closing::nameRefused)
            {
                auto* nameField = findInTree<juce::TextEditor> (*dialog);
                ASSERT_NE (nameField, nullptr);
                // One letter over the limit of 250, so confirming the dialog leads to a refusal
                // and writes no file.
                nameField->setText (juce::String::repeatedString ("n", 251));
            }

            // One stands for the dialog's OK and zero for Cancel. Ending the modal state directly
            // takes the place of pressing a button.
            dialog->exitModalState (row.closing == Closing::nameRefused ? 1 : 0);
            auto& editor = *fixture.editor;
            EXPECT_TRUE (zep::test::pumpMessagesUntil ([&editor] { return !Access::hasPresetFileChooser (editor); }));
        }

        if (row.closing == Closing::nameRefused)
        {
            // The message box the refusal shows draws as one the editor's look-and-feel makes, with
            // its fonts, for as long as it is up.
            auto* shown = messageBoxShown();
            ASSERT_NE (shown, nullptr);
            auto& editorLook = Access::lookAndFeel (*fixture.editor);
            EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &editorLook);
            {
                // A box built directly by the editor's look-and-feel, with the same title, text,
                // icon and button, serves as the picture to match. An alert window puts itself on
                // the desktop when constructed, so the inner braces destroy it before the message
                // is read; otherwise two boxes would be found and the result would be "(several)".
                const std::unique_ptr<juce::AlertWindow> made (
                    editorLook.createAlertWindow (shown->getName(),
                                                  shown->getDescription(),
                                                  "OK",
                                                  {},
                                                  {},
                                                  juce::MessageBoxIconType::InfoIcon,
                                                  1,
                                                  nullptr));
                EXPECT_TRUE (
                    zep::test::picturesMatch (zep::test::paintComponent (*shown), zep::test::paintComponent (*made)));
            }
            const auto message = shownMessage();
            EXPECT_TRUE (message.startsWith ("The preset name is too long")) << message;
        }

        // Once the dialog and its message have gone, fonts of the default family are the framework's again.
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), frameworkDefault);
        // Builds a new font, so its typeface is resolved now. The cast gives null when that
        // typeface is not the wrapper of the editor's fonts.
        EXPECT_EQ (dynamic_cast<zep::EmbeddedFallbackTypeface*> (juce::Font (15.0f).getTypefacePtr().get()), nullptr);
    }
}

TEST (UserPresetFiles, PictureOfAPresetFileMessageInChineseAndJapanese)
{
    ASSERT_EQ (dynamic_cast<zep::ZepLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr)
        << "the tests start with the framework's own default look-and-feel, as a plug-in host has";

    const struct
    {
        zep::UiLanguage language;
        const char* title;
    } languages[] = {
        { zep::UiLanguage::chinese, "\xe9\xa2\x84\xe8\xae\xbe\xe6\x96\x87\xe4\xbb\xb6" }, // 预设文件
        { zep::UiLanguage::japanese,
          "\xe3\x83\x97\xe3\x83\xaa\xe3\x82\xbb\xe3\x83\x83\xe3\x83\x88\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4"
          "\xe3\x83\xab" }, // プリセットファイル
    };

    for (const auto& row : languages)
    {
        // Part of the reference picture's name, so each language has a picture of its own, shared
        // by the standalone window and the plug-in host.
        const auto code = juce::String (zep::uiLanguageCode ((int) row.language));

        // The same box and the same picture wherever the editor runs.
        for (const auto standalone : { true, false })
        {
            SCOPED_TRACE (code + (standalone ? " in the standalone window" : " in a plug-in host"));
            PresetFiles fixture;
            std::optional<WindowLookAndFeel> window;
            if (standalone)
                window.emplace();
            Access::applyUiLanguage (*fixture.editor, row.language);

            // Leaves the box up to be painted. The usual message helper would close it, and it
            // also expects the English title.
            fixture.saveWithTooLongName();
            const juce::Component::SafePointer<juce::AlertWindow> box (messageBoxShown());
            ASSERT_NE (box, nullptr);
            EXPECT_EQ (box->getName(), juce::String::fromUTF8 (row.title));
            // The title is translated, while the text given to screen readers is still expected to
            // begin in English here.
            EXPECT_TRUE (box->getDescription().startsWith ("The preset name is too long"));
            EXPECT_TRUE (
                zep::test::matchesReferencePicture (zep::test::paintComponent (*box), "PresetFileMessage-" + code));

            box->exitModalState (0);
            // Waits until the box is deleted, so the next round starts without a modal box and
            // with no look-and-feel held for this one.
            EXPECT_TRUE (zep::test::pumpMessagesUntil ([&box] { return box == nullptr; }));
        }
    }
}

TEST (UserPresetFiles, MessageBoxesOfSeveralEditorsDrawWithTheirFontsUntilTheLastHasGone)
{
    auto* const frameworkDefault = &juce::LookAndFeel::getDefaultLookAndFeel();
    ASSERT_EQ (dynamic_cast<zep::ZepLookAndFeel*> (frameworkDefault), nullptr)
        << "the tests start with the framework's own default look-and-feel, as a plug-in host has";

    // Two plug-in instances in one host share one framework; each shows a message box, then one
    // box goes first, with its editor or by its OK button.
    const struct
    {
        const char* name;
        // Index of the instance whose box goes first; 1 minus it gives the other. With 0, box 0
        // goes and box 1 has to keep its look, and the reverse with 1.
        int goesFirst;
        bool editorCloses;
    } rows[] = {
        { "the earlier editor closes with its box up", 0, true },
        { "the later editor closes with its box up", 1, true },
        { "the earlier box is closed with OK", 0, false },
        { "the later box is closed with OK", 1, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        PresetFiles instances[2];
        juce::Component::SafePointer<juce::AlertWindow> boxes[2];

        for (int i = 0; i < 2; ++i)
        {
            Access::applyUiLanguage (*instances[i].editor, zep::UiLanguage::chinese);
            instances[i].saveWithTooLongName();
            // Taken inside the loop, because the foremost modal box is the one just raised. After
            // both are up, the earlier one could no longer be reached this way.
            boxes[i] = messageBoxShown();
            ASSERT_NE (boxes[i], nullptr);
        }

        ASSERT_NE (boxes[0].getComponent(), boxes[1].getComponent());
        // References to the safe pointers, not copies of the addresses, so they read null once
        // their box is deleted.
        auto& first = boxes[row.goesFirst];
        auto& other = boxes[1 - row.goesFirst];

        if (row.editorCloses)
        {
            // Checked without pumping messages: the box has to be deleted together with its
            // editor, not at some later point.
            instances[row.goesFirst].editor.reset();
            EXPECT_EQ (first, nullptr) << "a plug-in's message box goes with its window";
        }
        else
        {
            first->exitModalState (0);
            EXPECT_TRUE (zep::test::pumpMessagesUntil ([&first] { return first == nullptr; }));
        }

        // The other box still draws as in the standalone window.
        ASSERT_NE (other, nullptr);
        // False asks whether the box is modal at all, not whether it is the foremost, since either
        // of the two may be the one that remains.
        EXPECT_TRUE (other->isCurrentlyModal (false));
        EXPECT_TRUE (
            zep::test::matchesReferencePicture (zep::test::paintComponent (*other), "PresetFileMessage-zh-CN"));

        other->exitModalState (0);
        EXPECT_TRUE (zep::test::pumpMessagesUntil ([&other] { return other == nullptr; }));

        // With the last box gone, fonts of the default family are the framework's again.
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), frameworkDefault);
        EXPECT_EQ (dynamic_cast<zep::EmbeddedFallbackTypeface*> (juce::Font (15.0f).getTypefacePtr().get()), nullptr);
    }
}

TEST (UserPresetFiles, ANewMessageTakesThePlaceOfTheBoxShown)
{
    const struct
    {
        const char* name;
        bool okPressed;
    } rows[] = {
        { "while the box is up", false },
        { "after OK was pressed, before the box has gone", true },
    };

    PresetFiles fixture;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Access::showPresetFileMessage (*fixture.editor, "first");
        const juce::Component::SafePointer<juce::AlertWindow> first (messageBoxShown());
        ASSERT_NE (first, nullptr);

        // Ends the modal state without pumping, so the box still exists, with its closing queued,
        // when the second message arrives.
        if (row.okPressed)
            first->exitModalState (0);

        Access::showPresetFileMessage (*fixture.editor, "second");
        // Null straight after the call, with no messages handled in between: the new message
        // deletes the old box itself.
        EXPECT_EQ (first, nullptr);
        auto* second = messageBoxShown();
        ASSERT_NE (second, nullptr);

        // What the framework does once the first box has left its modal state (a message posted
        // before this one) leaves the second.
        auto handled = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([handled] { *handled = true; });
        ASSERT_TRUE (zep::test::pumpMessagesUntil ([handled] { return *handled; }));
        // The same window as before, so the late closing of the first box has neither closed the
        // second nor led to another one.
        EXPECT_EQ (messageBoxShown(), second);
        // Also proves that there is exactly one box, and closes it so that the next row starts
        // with none.
        EXPECT_EQ (shownMessage(), "second");
    }
}
