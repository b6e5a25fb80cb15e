/*
 * Checks how a settings file is judged, moved aside, opened and saved. A test writes bytes into a
 * temporary settings folder, runs the check or opens the file, and compares what then stands at
 * the file's path, at its ".damaged" names and on stderr. Contents that could crash or hang the
 * framework's reader are tried in a child process, whose integer result carries the outcome back,
 * so a crash fails one row and not the whole run. A refused file has to turn up under its new name
 * unchanged, because a later save would otherwise write over what it held.
 */
#include "app/SettingsFileCheck.h"
#include "fixtures/SettingsFixtures.h"
#include "support/ChildProcessRun.h"
#include "support/SanitizedBuild.h"
#include "support/SettingsStartAndClose.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{

// One level costs seven characters, three to open and four to close: nested (2) is
// "<A><A></A></A>". The result has no text and no declaration, so tests can use it as a whole
// document, as a part of one or as a value.
juce::String nested (int depth)
{
    return juce::String::repeatedString ("<A>", depth) + juce::String::repeatedString ("</A>", depth);
}

// Measures with a limit of 1000 levels. The length goes in as bytes, which is more than the number
// of characters once the text holds anything beyond ASCII.
int nesting (const juce::String& text)
{
    return zep::measureXmlNesting (text.toRawUTF8(), text.getNumBytesAsUTF8(), 1000);
}

} // namespace

TEST (SettingsFileCheck, MeasuresElementNesting)
{
    struct Case
    {
        const char* text;
        // The most elements open at once, the root among them; one that closes itself adds none.
        // "<P><V ...><DEVICESETUP/></V></P>" gives 2, for P and V, while "<P><Q><R></R></Q></P>"
        // gives 3. Brackets inside comments, CDATA sections and quoted attribute values are not
        // tags, so those rows stay at 1.
        int depth;
    };

    const Case cases[] = {
        { "", 0 },
        { "<?xml version=\"1.0\"?>\n<PROPERTIES/>", 0 },
        { "<PROPERTIES><VALUE name=\"a\" val=\"x\"/></PROPERTIES>", 1 },
        { "<P><V name=\"audioSetup\"><DEVICESETUP type=\"JACK\"/></V></P>", 2 },
        { "<P><!-- <a><b><c> --></P>", 1 },
        { "<P><![CDATA[<a><b><c>]]></P>", 1 },
        { "<P v=\"<a><b>\" w='>'><Q/></P>", 1 },
        { "<!DOCTYPE x><P><Q><R></R></Q></P>", 3 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (nesting (c.text), c.depth) << c.text;

    // 1001 therefore means "more than 1000" and not the true depth of 5000.
    EXPECT_EQ (nesting (nested (5000)), 1001); // stops counting past the limit asked for
}

TEST (SettingsFileCheck, MovesADeeplyNestedOrHugeFileAsideAndKeepsAGoodOne)
{
    const auto folder = juce::File::createTempFile ("settings");
    folder.createDirectory();
    const auto file = folder.getChildFile ("Velmora Plinkett.settings");
    const auto aside = folder.getChildFile ("Velmora Plinkett.settings.damaged");

    EXPECT_EQ (zep::checkSettingsFile (file), zep::SettingsFileState::usable); // missing is fine

    const juce::String good =
        "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"filterState\" val=\"abc\"/></PROPERTIES>\n";
    ASSERT_TRUE (file.replaceWithText (good, false, false, "\n"));
    EXPECT_EQ (zep::checkSettingsFile (file), zep::SettingsFileState::usable);
    EXPECT_EQ (file.loadFileAsString(), good);
    EXPECT_FALSE (aside.exists());

    // 200,000 levels of seven characters and the 25 of the outer tags make 1,400,025 bytes, far
    // below the 16 MiB bound, so this file is refused for its depth and not for its size.
    const auto deep = "<PROPERTIES>" + nested (200000) + "</PROPERTIES>";
    ASSERT_TRUE (file.replaceWithText (deep, false, false, "\n"));
    EXPECT_EQ (zep::checkSettingsFile (file), zep::SettingsFileState::movedAside);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (aside.loadFileAsString(), deep);

    // Loading what is left gives empty settings and no crash.
    juce::PropertiesFile::Options options;
    juce::PropertiesFile properties (file, options);
    EXPECT_TRUE (properties.getAllProperties().size() == 0);

    {
        // The stream writes at the end of a file that exists, so this relies on the deep file
        // having been moved away. The block ends before the size is read, which flushes and closes
        // the stream.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.writeText ("<PROPERTIES>", false, false, nullptr);
        const juce::HeapBlock<char> zeros (1024 * 1024, true);
        // 17 MiB of zeros after the 12 bytes of the tag give 17,825,804 bytes, one MiB and a
        // little more than the bound of 16 MiB.
        for (int i = 0; i < 17; ++i)
            out.write (zeros, 1024 * 1024);
    }
    EXPECT_GT (file.getSize(), zep::maximumSettingsFileBytes);
    // The name ".damaged" is still taken by the deep file, so this one has to go to ".damaged.2".
    EXPECT_EQ (zep::checkSettingsFile (file), zep::SettingsFileState::movedAside);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (aside.loadFileAsString(), deep); // the older damaged file is kept
    EXPECT_GT (folder.getChildFile ("Velmora Plinkett.settings.damaged.2").getSize(), zep::maximumSettingsFileBytes);

    folder.deleteRecursively();
}

namespace
{

using zep::test::instrumentStateKept;
using zep::test::instrumentStateValue;
using zep::test::movedAsideAtStart;
using zep::test::readAgain;
using zep::test::settingsBytes;
using zep::test::SettingsFolder;
using zep::test::startCloseAndStartAgain;
using zep::test::writeSettingsBytes;

/** A settings file as the application writes it. */
const std::string savedSettings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                                  "<PROPERTIES>\r\n"
                                  "  <VALUE name=\"audioSetup\">\r\n"
                                  "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\"/>\r\n"
                                  "  </VALUE>\r\n"
                                  "  <VALUE name=\"filterState\" val=\"6.ZEP_STATE\"/>\r\n"
                                  "  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\r\n"
                                  "</PROPERTIES>\r\n";

// The fixed seed gives the same bytes at each run, so a failing row can be repeated. nextInt (256)
// excludes its bound and yields 0 to 255, the full range of a byte.
std::string randomBytes (size_t size)
{
    juce::Random random (38);
    std::string bytes (size, '\0');

    for (auto& byte : bytes)
        byte = static_cast<char> (random.nextInt (256));

    return bytes;
}

} // namespace

TEST (SettingsFileCheck, MovesAsideAFileThatDoesNotReadBackAsSettingsAndKeepsOneThatDoes)
{
    const struct
    {
        const char* name;
        std::string content;
        // The two short cuts lie on either side of the closing tag, which with its line end takes
        // 15 bytes. Cutting 5 leaves "</PROPERTI", after which the values are still read in full.
        // Cutting 16 removes the whole tag and one byte of the line end before it, so the root
        // element is left open and the file counts as damaged.
        bool damaged;
    } rows[] = {
        { "as the application writes it", savedSettings, false },
        { "only the end of its closing tag cut (read in full)",
          savedSettings.substr (0, savedSettings.size() - 5),
          false },
        { "truncated by a few bytes", savedSettings.substr (0, savedSettings.size() - 16), true },
        { "truncated mid-file", savedSettings.substr (0, savedSettings.size() / 2), true },
        { "empty", "", true },
        { "random bytes", randomBytes (1024), true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SettingsFolder folder;
        // A neighbour with good contents, to show that opening one settings file leaves the others
        // in its folder alone.
        const auto unrelated = folder.file.getSiblingFile ("Other.settings");
        ASSERT_TRUE (writeSettingsBytes (unrelated, savedSettings));
        ASSERT_TRUE (writeSettingsBytes (folder.file, row.content));

        // Capturing covers the one call under test, because the rows that are not damaged demand
        // an empty stream and a message from anywhere else would fail them.
        testing::internal::CaptureStderr();
        const auto settings = zep::openSettingsFile (folder.options);
        const auto messages = testing::internal::GetCapturedStderr();

        EXPECT_EQ (settingsBytes (unrelated), savedSettings);

        if (row.damaged)
        {
            EXPECT_FALSE (folder.file.exists());
            // Compared inside EXPECT_TRUE, so that a failure prints the short note and not a
            // thousand random bytes.
            EXPECT_TRUE (settingsBytes (folder.aside) == row.content) << "moved aside as it was";
            EXPECT_NE (messages.find (folder.aside.getFullPathName().toStdString()), std::string::npos) << messages;
            // The caller still gets a settings object after a refusal: an empty one, with which
            // the application can start.
            EXPECT_EQ (settings->getAllProperties().size(), 0);
        }
        else
        {
            EXPECT_TRUE (settingsBytes (folder.file) == row.content) << "kept as it was";
            EXPECT_FALSE (folder.aside.exists());
            EXPECT_EQ (messages, "");
            EXPECT_EQ (settings->getValue ("filterState"), "6.ZEP_STATE");
        }
    }
}

TEST (SettingsFileCheck, ASettingsFileThatIsALinkIsReadAndWrittenThroughTheLink)
{
    const struct
    {
        const char* name;
        // The link's text is relative to the folder the link lies in, which is one level below the
        // root; "../kept/mine.xml" therefore leads to "kept/mine.xml" under the root.
        const char* linkedPath; // from the settings folder
        bool targetExists;
    } rows[] = {
        { "a link to a file elsewhere", "../kept/mine.xml", true },
        { "a link to a link", "../kept/link-to-mine", true },
        { "a link to a file not there yet", "../kept/mine.xml", false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SettingsFolder folder;
        const auto target = folder.root.getChildFile ("kept/mine.xml");
        target.getParentDirectory().createDirectory();
        // Made in all three rows, though one of them uses it: the settings file then leads to this
        // link, and this link to "mine.xml" beside it.
        ASSERT_TRUE (juce::File::createSymbolicLink (target.getSiblingFile ("link-to-mine"), "mine.xml", false));

        if (row.targetExists)
        {
            ASSERT_TRUE (writeSettingsBytes (target, savedSettings));
        }

        ASSERT_TRUE (juce::File::createSymbolicLink (folder.file, row.linkedPath, false));

        testing::internal::CaptureStderr();
        auto settings = zep::openSettingsFile (folder.options);
        EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
        // A target that does not exist yet reads as empty settings without a message. It is not
        // damage, and the save below has to create it.
        EXPECT_EQ (settings->getValue ("filterState"), row.targetExists ? "6.ZEP_STATE" : "");

        settings->setValue ("filterState", "10.ZEP_STATE");
        EXPECT_TRUE (settings->save());

        // A save that renames a finished temporary file onto the link's own path would replace the
        // link with a plain file and leave the target as it was. The new value has to reach the
        // target while the link keeps its text.
        EXPECT_TRUE (folder.file.isSymbolicLink());
        EXPECT_EQ (folder.file.getNativeLinkedTarget(), juce::String (row.linkedPath));
        EXPECT_TRUE (target.loadFileAsString().contains ("10.ZEP_STATE"));
        // The one entry is the link, so neither a temporary file nor a ".damaged" copy is left in
        // the settings folder.
        EXPECT_EQ (folder.file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
            << "nothing else is left beside the link";
    }
}

TEST (SettingsFileCheck, AFolderWhereTheSettingsFileBelongsIsKeptAndNothingCanBeSaved)
{
    SettingsFolder folder;
    ASSERT_TRUE (folder.file.createDirectory().wasOk());
    // A file inside makes the folder worth keeping and shows later that its contents were not
    // touched.
    ASSERT_TRUE (folder.file.getChildFile ("inside").replaceWithText ("mine"));

    testing::internal::CaptureStderr();
    auto settings = zep::openSettingsFile (folder.options);
    const auto messages = testing::internal::GetCapturedStderr();

    // The message has to name the path as well as the consequence, since the user alone can clear
    // the folder away.
    EXPECT_NE (messages.find (folder.file.getFullPathName().toStdString()), std::string::npos) << messages;
    EXPECT_NE (messages.find ("nothing can be saved"), std::string::npos) << messages;
    EXPECT_EQ (settings->getAllProperties().size(), 0);

    settings->setValue ("filterState", "10.ZEP_STATE");
    // save() has to report the failure. Success here would hide that the changed value was lost.
    EXPECT_FALSE (settings->save());
    EXPECT_TRUE (folder.file.isDirectory());
    EXPECT_EQ (folder.file.getChildFile ("inside").loadFileAsString(), "mine");
    EXPECT_FALSE (folder.aside.exists());
}

TEST (SettingsFileCheck, ARelativeLinkLeadsFromTheFolderItReallyLiesIn)
{
    // The settings folder is itself a link (a configuration folder kept elsewhere), and the settings
    // file a relative link out of it: the system follows ".." from the folder the link really lies
    // in, and so must the application, or it reads and writes a file the link does not lead to.
    SettingsFolder folder;
    const auto settingsFolder = folder.file.getParentDirectory();
    const auto target = folder.root.getChildFile ("elsewhere/mine.xml");
    // The folder the link will lead to is made first. The settings folder is then deleted, as a
    // link cannot be created where something stands already.
    ASSERT_TRUE (folder.root.getChildFile ("elsewhere/config").createDirectory().wasOk());
    ASSERT_TRUE (settingsFolder.deleteRecursively());
    ASSERT_TRUE (juce::File::createSymbolicLink (settingsFolder, "elsewhere/config", false));
    ASSERT_TRUE (writeSettingsBytes (target, savedSettings));
    ASSERT_TRUE (juce::File::createSymbolicLink (folder.file, "../mine.xml", false));
    // Shows that the system itself follows the chain before the application is tried: from
    // "elsewhere/config", "../mine.xml" is "elsewhere/mine.xml". Resolving ".." on the text of the
    // path would give "mine.xml" in the root, the place checked at the end.
    ASSERT_TRUE (folder.file.existsAsFile());

    testing::internal::CaptureStderr();
    auto settings = zep::openSettingsFile (folder.options);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ (settings->getValue ("filterState"), "6.ZEP_STATE");

    settings->setValue ("filterState", "10.ZEP_STATE");
    EXPECT_TRUE (settings->save());
    EXPECT_TRUE (folder.file.isSymbolicLink());
    EXPECT_TRUE (target.loadFileAsString().contains ("10.ZEP_STATE"));
    EXPECT_FALSE (folder.root.getChildFile ("mine.xml").exists()) << "written where the link does not lead";
}

TEST (SettingsFileCheck, AFileThatCannotBeReadIsMovedAsideInsteadOfBeingSavedOver)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "every file can be read as root";

    SettingsFolder folder;
    ASSERT_TRUE (folder.file.replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES/>\n"));
    // Mode 0 takes reading from the owner too. Renaming depends on the rights to the folder and
    // not on those to the file, so the file can still be moved aside.
    ASSERT_EQ (::chmod (folder.file.getFullPathName().toRawUTF8(), 0), 0);

    testing::internal::CaptureStderr();
    const auto state = zep::checkSettingsFile (folder.file);
    const auto messages = testing::internal::GetCapturedStderr();

    // The file held good settings. It is moved all the same, because the application cannot see
    // them and would start empty and then save over them.
    EXPECT_EQ (state, zep::SettingsFileState::movedAside);
    EXPECT_NE (messages.find ("it cannot be read"), std::string::npos) << messages;
    EXPECT_FALSE (folder.file.exists());
    EXPECT_TRUE (folder.aside.exists());
}

namespace
{

/** What stands at a path, to compare before and after: a file's bytes, or what else it is. */
std::string whatStandsAt (const juce::File& file)
{
    struct stat status
    {
    };

    // lstat() looks at the link itself where stat() would follow it, so a link leading nowhere is
    // told apart from an empty place. A path that cannot be examined for another reason counts as
    // "nothing" too.
    if (::lstat (file.getFullPathName().toRawUTF8(), &status) != 0)
        return "nothing";

    if (S_ISLNK (status.st_mode))
        return "a link to " + file.getNativeLinkedTarget().toStdString();

    // The bytes are part of the answer, so comparing two answers also finds a file that was
    // rewritten in place.
    if (S_ISREG (status.st_mode))
        return "a file holding " + settingsBytes (file);

    // These are told apart by kind alone: a folder compares equal to itself even when what it
    // holds has changed.
    return S_ISFIFO (status.st_mode) ? "a FIFO" : S_ISDIR (status.st_mode) ? "a folder" : "something else";
}

// The first damaged file has no number and counting goes on from 2: number 1 gives ".damaged",
// number 2 gives ".damaged.2".
juce::File damagedName (const SettingsFolder& folder, int number)
{
    return folder.file.getSiblingFile (folder.file.getFileName() + ".damaged"
                                       + (number == 1 ? juce::String() : "." + juce::String (number)));
}

// Fails when the path is taken or the file system has no FIFOs. Opening a FIFO for reading waits
// until someone opens it for writing, so whatever reads one here without checking hangs.
bool makeFifo (const juce::File& file) { return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0; }

/** A settings document holding one value as the attribute "val" (escaped as the framework writes it). */
std::string settingsWithValue (const juce::String& name, const juce::String& value)
{
    juce::XmlElement document ("PROPERTIES");
    auto* element = document.createNewChildElement ("VALUE");
    element->setAttribute ("name", name);
    element->setAttribute ("val", value);
    return document.toString().toStdString();
}

/** UTF-16 (little-endian, with its byte-order mark) of ASCII text. */
std::string asUtf16 (const std::string& ascii)
{
    // Each character becomes its own byte and a zero byte, low byte first: "ab" gives ff fe 61 00
    // 62 00. This holds for ASCII, whose high byte is zero.
    std::string bytes = "\xff\xfe";

    for (const auto c : ascii)
        bytes += { c, '\0' };

    return bytes;
}

// Makes the file the declaration names, 32 MiB or up to a line more, and returns a document of
// three lines that refers to it. The document is tiny, so a bound on its own size cannot catch it;
// the declaration has to.
std::string withLargeFileBeside (const SettingsFolder& folder)
{
    juce::FileOutputStream out (folder.file.getSiblingFile ("large.dtd"));
    const std::string line = "<!ENTITY e \"x\"> x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x\n";

    for (size_t written = 0; written < 32 * 1024 * 1024; written += line.size())
        out.write (line.data(), line.size());

    return "<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES SYSTEM \"large.dtd\">\n"
           "<PROPERTIES><VALUE name=\"x\" val=\"&e;\"/></PROPERTIES>\n";
}

// A reader that follows the declaration opens the FIFO and waits, as nothing writes to it. The
// document uses "&e;" so that the entity has to be looked up.
std::string withFifoBeside (const SettingsFolder& folder)
{
    makeFifo (folder.file.getSiblingFile ("beside.dtd"));
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES SYSTEM \"beside.dtd\">\n"
           "<PROPERTIES><VALUE name=\"x\" val=\"&e;\"/></PROPERTIES>\n";
}

constexpr auto usable = zep::SettingsFileState::usable;
constexpr auto movedAside = zep::SettingsFileState::movedAside;

// The text of the entity "a" contains "&a;", so replacing it brings up the same entity again
// without end. The value refers to it once, which is enough to begin.
const std::string selfReferencingEntity = "<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES [<!ENTITY a \"&&a;\">]>\n"
                                          "<PROPERTIES><VALUE name=\"x\" val=\"&a;\"/></PROPERTIES>\n";

/** A settings document of `count` values, each "<prefix><n>" holding "<n>", written as the
    framework writes settings (built as text: the framework builds a long list of elements in time
    growing with its square). */
std::string settingsWithManyValues (int count, const std::string& namePrefix = "value-")
{
    // The document grows with the count in a straight line, and the names differ by their number,
    // so none replaces another when the file is read.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n";

    for (int n = 0; n < count; ++n)
        text += "  <VALUE name=\"" + namePrefix + std::to_string (n) + "\" val=\"" + std::to_string (n) + "\"/>\r\n";

    return text + "</PROPERTIES>\r\n";
}

/** A settings document holding one value written as it stands in "val": characters beyond ASCII
    and '>' as they are, not escaped as the framework would escape them. */
std::string settingsWithRawValue (const std::string& name, const std::string& value)
{
    // The value ends up between double quotes without escaping, so it must not hold a '"', and a
    // '<' or '&' in it would change the document around it.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n  <VALUE name=\"" + name + "\" val=\""
           + value + "\"/>\r\n</PROPERTIES>\r\n";
}

// Counts in copies, not bytes. For the character cut in two by the 8 KiB mark, 19 bytes come
// before the value, two spaces among them, which leaves 8173 of the 8192: 4086 characters of two
// bytes and one half of the next. With a single space the cut would fall between two characters.
std::string repeated (const std::string& text, int times)
{
    std::string result;

    for (int i = 0; i < times; ++i)
        result += text;

    return result;
}

/** The standard error stream without the framework's debug builds' notes on a tag name that is no
    XML name, which they make as they parse a text value that begins with '<' (such as "< 5 ms",
    read as an element "5" and then given up) and go on. */
std::string withoutFrameworkAssertions (const std::string& errors)
{
    const std::string note = "JUCE Assertion failure in juce_XmlElement.cpp:";
    std::string kept;
    std::istringstream lines (errors);

    for (std::string line; std::getline (lines, line);)
        if (line.rfind (note, 0) != 0)
            kept += line + "\n";

    return kept;
}

/** Checks the settings file in a child process and, when it is usable, reads it as the
    application then does (the framework's settings file, the saved device setup parsed as XML,
    the saved instrument state decoded); the check's result, unless something crashed or hung. */
zep::test::ChildProcessRun checkAndReadLikeTheApplication (const SettingsFolder& folder)
{
    // The rows include input that could overrun the stack or wait for good, and neither can be
    // caught inside the test's own process.
    return zep::test::runInChildProcess (
        [&folder]
        {
            const auto state = zep::checkSettingsFile (folder.file);

            // Reading follows a verdict of "usable" and nothing else, so a file wrongly accepted
            // shows up as a crash or a wait instead of a result. A file moved aside is not there
            // to be read.
            if (state == zep::SettingsFileState::usable)
            {
                const juce::PropertiesFile settings (folder.file, folder.options);
                // The results are thrown away here and below: what matters is that parsing and
                // decoding come to an end.
                settings.getXmlValue ("audioSetup");
                juce::MemoryBlock instrumentState;
                instrumentState.fromBase64Encoding (settings.getValue ("filterState"));
            }

            return static_cast<int> (state);
        },
        60.0);
}

} // namespace

TEST (SettingsFileCheck, MovesAsideAFileTheFrameworkWouldReadIntoACrashOrAWaitAndKeepsAGoodOne)
{
    using Writer = std::function<std::string (const SettingsFolder&)>; // the file's bytes; may make files beside it
    // The inner function takes a copy of the text, because it runs in the loop over the rows, long
    // after the argument is gone.
    const auto bytes = [] (const std::string& text) -> Writer
    { return [text] (const SettingsFolder&) { return text; }; };
    // The framework writes a state as its size in bytes, a dot and its characters, at six bits a
    // character. "2000000000.ABCDEFGH" thus claims two billion bytes where eight characters hold
    // six. "-5ABCDEFGH" has no dot and so no size; the framework gives up on it before it reserves
    // memory, and the file stays usable.
    const auto savedState = [&] (const juce::String& value)
    { return bytes (settingsWithValue ("filterState", value)); };
    // The value is escaped on its way into the file, so its brackets are not elements of the file
    // itself. The check has to look inside the value to find what is wrong with it.
    const auto deviceSetup = [&] (const juce::String& value)
    { return bytes (settingsWithValue ("audioSetup", value)); };
    // Far deeper than any settings; a value deep enough to exhaust the framework's reader's stack
    // needs so many escaped brackets that it is refused for them before it is parsed.
    const auto deepValue = 2000;
    // 2000 levels bring 8000 brackets in 14,000 characters, get past the bound on escapes and are
    // refused for their depth. 50,000 levels bring 200,000 and are refused for the escapes. The
    // row with 4096 escapes in some 4 MiB is refused as well, though it has fewer than the 8000,
    // so the bound depends on the length of the value and not on the count alone.
    const auto stackDeepValue = 50000;
    auto behindOverlongBracket = selfReferencingEntity;
    // c0 bc spells '<' (3c) in two bytes where one is enough, which UTF-8 forbids. A search for
    // the byte '<' misses it, while a decoder that accepts such forms still sees a declaration.
    // The text therefore has to be refused for its encoding before anything is looked for in it.
    behindOverlongBracket.replace (behindOverlongBracket.find ("<!DOCTYPE"), 1, "\xc0\xbc");

    const struct
    {
        const char* name;
        // Takes the folder, as the rows with a declaration naming another file have to create that
        // file first.
        Writer write;
        zep::SettingsFileState state;
        // A part of the message on stderr, empty for a usable file. It ties the row to the rule it
        // is meant for: a file refused for some other reason fails the row.
        const char* reason;
    } rows[] = {
        { "an entity that names itself", bytes (selfReferencingEntity), movedAside, "document type declaration" },
        { "a declaration naming a FIFO beside it", withFifoBeside, movedAside, "document type declaration" },
        { "a declaration naming a 32 MiB file beside it",
          withLargeFileBeside,
          movedAside,
          "document type declaration" },
        { "a declaration inside a value",
          deviceSetup ("<!DOCTYPE DEVICESETUP [<!ENTITY a \"&&a;\">]><DEVICESETUP deviceType=\"&a;\"/>"),
          movedAside,
          "document type declaration" },
        { "a value nested too deeply",
          deviceSetup (juce::String::repeatedString ("<A>", deepValue)
                       + juce::String::repeatedString ("</A>", deepValue)),
          movedAside,
          "nested too deeply" },
        { "a value deep enough to exhaust the reader's stack",
          deviceSetup (juce::String::repeatedString ("<A>", stackDeepValue)
                       + juce::String::repeatedString ("</A>", stackDeepValue)),
          movedAside,
          "escaped characters" },
        { "a few thousand escapes in a value of a few MiB",
          deviceSetup (juce::String::repeatedString ("<" + juce::String::repeatedString ("a", 1024), 4096)),
          movedAside,
          "escaped characters" },
        { "a processing instruction before text in an element",
          bytes ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><?x?>text</PROPERTIES>\n"),
          movedAside,
          "processing instructions" },
        { "a processing instruction before text in a value",
          deviceSetup ("<DEVICESETUP><?x?>text</DEVICESETUP>"),
          movedAside,
          "processing instructions" },
        { "an element after text in a value held as XML",
          bytes ("<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP>text<A><B/></A></DEVICESETUP></VALUE>"
                 "</PROPERTIES>\n"),
          movedAside,
          "element after text" },
        { "UTF-16 with a byte-order mark", bytes (asUtf16 (selfReferencingEntity)), movedAside, "not UTF-8" },
        { "a declaration behind an overlong '<'", bytes (behindOverlongBracket), movedAside, "not UTF-8" },
        { "a saved state of negative size", savedState ("-5.ABCDEFGH"), movedAside, "state cannot be decoded" },
        { "a saved state larger than its characters",
          savedState ("2000000000.ABCDEFGH"),
          movedAside,
          "state cannot be decoded" },
        { "a saved state whose size is not plain digits",
          savedState ("+6.ABCDEFGH"),
          movedAside,
          "state cannot be decoded" },
        { "a saved state as the framework writes it",
          savedState (juce::MemoryBlock ("ZEPSTATE", 8).toBase64Encoding()),
          usable,
          "" },
        { "a saved state without a size, which the framework ignores", savedState ("-5ABCDEFGH"), usable, "" },
        // The framework's reader steps one character past a hexadecimal escape cut short: past
        // the end of the text when it ends there.
        { "a hexadecimal escape cut short at the end", bytes ("<PROPERTIES>X&#X"), movedAside, "complete escape" },
        { "a hexadecimal escape cut short at the end of a value",
          deviceSetup ("<DEVICESETUP>&#x4"),
          movedAside,
          "complete escape" },
        // It looks up what follows an '&' up to the next ';' as an entity and parses one that
        // starts with '<' as elements: the escape complete in the file ends that text cut short.
        { "an escape cut short in what the reader looks up as an entity",
          bytes ("<PROPERTIES>&<VALUE name=\"audioSetup\"><A>&#x4;</A></VALUE></PROPERTIES>\n"),
          movedAside,
          "complete escape" },
        { "a decimal escape with letters in it",
          bytes ("<PROPERTIES><VALUE name=\"x\" val=\"&#6x;\"/></PROPERTIES>\n"),
          movedAside,
          "complete escape" },
        { "a character reference beyond the last code point",
          bytes ("<PROPERTIES><VALUE name=\"x\" val=\"&#xFFFFFFFF;\"/></PROPERTIES>\n"),
          movedAside,
          "complete escape" },
        // It reads the opening tag from the first 8 KiB of the file alone: there a long comment
        // hides the document (the settings would be empty and saved over the file) and a
        // character is cut in two.
        { "an opening tag after a comment of 9000 bytes",
          bytes ("<!-- " + std::string (9000, 'x') + " -->\n<PROPERTIES><VALUE name=\"x\" val=\"1\"/></PROPERTIES>\n"),
          movedAside,
          "first 8 KiB" },
        { "a character cut in two by the end of the first 8 KiB",
          bytes ("<PROPERTIES  note=\"" + repeated ("\xc3\xa9", 5000) + "\"/>\n"),
          movedAside,
          "first 8 KiB" },
        { "100,000 values", bytes (settingsWithManyValues (100000)), movedAside, "more than 1000 values" },
        { "1000 values", bytes (settingsWithManyValues (1000)), usable, "" },
        // Comments are passed over, as the framework's reader passes over them.
        { "a comment that mentions the XML declaration",
          bytes ("<?xml version=\"1.0\"?>\n<!-- made from <?xml version=\"1.0\"?> settings -->\n"
                 "<PROPERTIES><VALUE name=\"x\" val=\"1\"/></PROPERTIES>\n"),
          usable,
          "" },
        // Every value is parsed as XML again; one the parse keeps as text is text, also when it
        // begins with '<'. Where the parse would read such a text into trouble before it gives
        // up, it is refused.
        { "a value beginning with a heart", bytes (settingsWithValue ("note", "<3 love this keyboard")), usable, "" },
        { "a value beginning with '<' and a space", bytes (settingsWithValue ("note", "< 5 ms")), usable, "" },
        { "a value beginning with a tag left open", bytes (settingsWithValue ("note", "<b>Rock & Roll")), usable, "" },
        { "a text value the parse reads past the end of",
          bytes (settingsWithValue ("note", "<3 love='x &#x")),
          movedAside,
          "complete escape" },
        { "a text value with an instruction before text",
          bytes (settingsWithValue ("note", "<a><?x?>text")),
          movedAside,
          "processing instructions" },
        { "a value that is XML cut short by an escape",
          bytes (settingsWithValue ("note", "<a b='&#x4")),
          movedAside,
          "complete escape" },
        { "a value that is XML with a name the file's XML may not have",
          bytes (settingsWithValue ("note", "<3")),
          movedAside,
          "damaged XML" },
        // The framework looks every name up among those before it, in time growing with the names'
        // length: names are held to 256 bytes.
        { "a value named with 256 bytes",
          bytes (settingsWithValue (juce::String::repeatedString ("n", 256), "1")),
          usable,
          "" },
        { "a value named with 257 bytes",
          bytes (settingsWithValue (juce::String::repeatedString ("n", 257), "1")),
          movedAside,
          "name longer than 256 bytes" },
        { "1000 values with long names that share their start",
          bytes (settingsWithManyValues (1000, std::string (15900, 'n'))),
          movedAside,
          "name longer than 256 bytes" },
        { "a comment that mentions a document type, an instruction and an '&'",
          bytes ("<PROPERTIES>\n  <!-- no <!DOCTYPE PROPERTIES [<!ENTITY a \"b\">]> & no <?x?> here -->\n"
                 "  <VALUE name=\"x\" val=\"1\"/>\n</PROPERTIES>\n"),
          usable,
          "" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SettingsFolder folder;
        ASSERT_TRUE (writeSettingsBytes (folder.file, row.write (folder)));
        // Taken after the writer has run, so that the count below includes the files it made
        // beside the settings file.
        const auto before = whatStandsAt (folder.file);
        const auto beside =
            folder.file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories);

        const auto run = checkAndReadLikeTheApplication (folder);

        EXPECT_EQ (run.result, static_cast<int> (row.state)) << run.describe() << "\n" << run.errors;

        // When the verdict is already wrong, the checks on where the file went would add failures
        // that say nothing new.
        if (run.result != static_cast<int> (row.state))
            continue;

        if (row.state == zep::SettingsFileState::usable)
        {
            EXPECT_EQ (whatStandsAt (folder.file), before);
            // A usable file is accepted in silence, apart from the notes the framework's debug
            // builds print as they parse.
            EXPECT_EQ (withoutFrameworkAssertions (run.errors), "");
        }
        else
        {
            EXPECT_EQ (whatStandsAt (folder.file), "nothing");
            // The comparison includes the bytes, so neither the check nor the move may have
            // rewritten the file.
            EXPECT_TRUE (whatStandsAt (folder.aside) == before) << "moved aside as it was";
            EXPECT_NE (run.errors.find (row.reason), std::string::npos) << run.errors;
            EXPECT_NE (run.errors.find (folder.aside.getFullPathName().toStdString()), std::string::npos) << run.errors;
        }

        // Moving the file aside changes its name and not the number of entries, so the count holds
        // for both verdicts.
        EXPECT_EQ (folder.file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), beside)
            << "the files beside it stay";
    }
}

TEST (SettingsFileCheck, AMovedAsideFileTakesTheFirstFreeNumberedNameAndReplacesNothing)
{
    const struct
    {
        const char* name;
        // Runs after the damaged file is written and before the check, and takes names without
        // touching the settings file. A link leading nowhere takes its name too, although a test
        // for existence that follows links would call the name free.
        std::function<void (const SettingsFolder&)> occupy; // the names taken before
        int number; // of the name the file is moved to
    } rows[] = {
        { "an older damaged file", [] (const SettingsFolder& f) { writeSettingsBytes (f.aside, "older"); }, 2 },
        { "a folder", [] (const SettingsFolder& f) { f.aside.getChildFile ("inside").create(); }, 2 },
        { "a link leading nowhere",
          [] (const SettingsFolder& f) { juce::File::createSymbolicLink (f.aside, "nowhere", false); },
          2 },
        { "two older damaged files",
          [] (const SettingsFolder& f)
          {
              writeSettingsBytes (damagedName (f, 1), "older");
              writeSettingsBytes (damagedName (f, 2), "old");
          },
          3 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SettingsFolder folder;
        // Half of a good document: damaged beyond doubt, yet with contents that can be recognised
        // under the new name.
        const auto damaged = savedSettings.substr (0, savedSettings.size() / 2);
        ASSERT_TRUE (writeSettingsBytes (folder.file, damaged));
        row.occupy (folder);
        // What stands at the taken names, in order: the entry for number n is at n - 1. With
        // row.number 3 it holds two, for ".damaged" and ".damaged.2".
        std::vector<std::string> taken;

        for (int number = 1; number < row.number; ++number)
            taken.push_back (whatStandsAt (damagedName (folder, number)));

        const auto run = checkAndReadLikeTheApplication (folder);

        EXPECT_EQ (run.result, static_cast<int> (movedAside)) << run.describe() << "\n" << run.errors;

        if (run.result != static_cast<int> (movedAside))
            continue;

        const auto aside = damagedName (folder, row.number);
        EXPECT_EQ (whatStandsAt (folder.file), "nothing");
        EXPECT_EQ (whatStandsAt (aside), "a file holding " + damaged);
        // The full stop after the path belongs to the search: without it ".damaged.2" would also
        // be found in a message about ".damaged.20".
        EXPECT_NE (run.errors.find (aside.getFullPathName().toStdString() + "."), std::string::npos) << run.errors;

        for (int number = 1; number < row.number; ++number)
            EXPECT_EQ (whatStandsAt (damagedName (folder, number)), taken[(size_t) number - 1]) << "kept as it was";
    }
}

TEST (SettingsFileCheck, NothingIsReadFromOrSavedOverWhatCannotBeUsed)
{
    const struct
    {
        const char* name;
        // For the link it is the FIFO the link leads to, so the message has to name the thing that
        // is in the way and not just the settings file.
        std::function<juce::File (const SettingsFolder&)> make; // what the message names; none: cannot be made here
        const char* message;
    } rows[] = {
        { "a FIFO in its place",
          [] (const SettingsFolder& f) { return makeFifo (f.file) ? f.file : juce::File(); },
          "is not a regular file" },
        { "a link to a FIFO",
          [] (const SettingsFolder& f)
          {
              const auto fifo = f.root.getChildFile ("fifo");
              return makeFifo (fifo) && juce::File::createSymbolicLink (f.file, "../fifo", false) ? fifo : juce::File();
          },
          "is not a regular file" },
        { "a device in its place",
          [] (const SettingsFolder& f)
          {
              // Making a device node needs privileges that an ordinary user lacks, so this row is
              // often skipped.
              const auto made = ::mknod (f.file.getFullPathName().toRawUTF8(), S_IFCHR | 0600, makedev (1, 3)) == 0;
              return made ? f.file : juce::File();
          },
          "is not a regular file" },
        { "a damaged file when every name to move it to is taken",
          [] (const SettingsFolder& f)
          {
              // Takes the names from ".damaged" up to the highest number the application tries.
              // The damaged file then has nowhere to go and must stay where it is.
              for (int number = 1; number <= zep::maximumDamagedFileNumber; ++number)
                  writeSettingsBytes (damagedName (f, number), "older");

              return writeSettingsBytes (f.file, "damaged") ? f.file : juce::File();
          },
          "could not be moved aside" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SettingsFolder folder;
        const auto named = row.make (folder);

        // Reported and passed over, so that one thing this machine does not allow leaves the other
        // rows running.
        if (named == juce::File())
        {
            std::cout << "skipped (cannot be made here): " << row.name << std::endl;
            continue;
        }

        const auto before = whatStandsAt (folder.file);
        // The FIFO behind the link lies outside the settings folder, so the count below cannot
        // cover it. In the rows without it both looks give "nothing".
        const auto target = whatStandsAt (folder.root.getChildFile ("fifo"));
        const auto beside =
            folder.file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories);

        // The application's start and end: the settings read, changed and saved.
        const auto run = zep::test::runInChildProcess (
            [&folder]
            {
                // The settings object belongs to the child process, so opening a FIFO by mistake
                // would hold up the child and not the test.
                auto settings = zep::openSettingsFile (folder.options);
                const auto readSomething = settings->getAllProperties().size() != 0;
                settings->setValue ("filterState", "6.ZEP_STATE");
                const auto saved = settings->save();
                // Two answers in one number: 1 for having read something, 2 for having saved. 3
                // would mean both, and the row demands 0, neither.
                return (readSomething ? 1 : 0) + (saved ? 2 : 0);
            },
            60.0);

        // A child that crashed or ran out of time does not give 0 either, and describe() tells
        // which it was.
        EXPECT_EQ (run.result, 0) << run.describe() << " (1: read something, 2: saved)\n" << run.errors;
        EXPECT_NE (run.errors.find (named.getFullPathName().toStdString()), std::string::npos) << run.errors;
        EXPECT_NE (run.errors.find (row.message), std::string::npos) << run.errors;
        EXPECT_NE (run.errors.find ("nothing"), std::string::npos) << run.errors;
        EXPECT_EQ (whatStandsAt (folder.file), before);
        EXPECT_EQ (whatStandsAt (folder.root.getChildFile ("fifo")), target);
        EXPECT_EQ (folder.file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), beside)
            << "nothing was moved or saved beside it";
    }
}

TEST (SettingsFileCheck, SettingsReadAtAStartAndSavedAtItsCloseAreReadAtTheNextStart)
{
    // The file as the framework writes it, one value "padding" filling it to exactly 16 MiB.
    const auto frame = settingsWithValue ("padding", "");
    // The frame is the same document with an empty value, so its size is what everything but the
    // padding takes. A 'p' is one byte and needs no escape, so the difference in bytes is also the
    // number of characters to add.
    const auto sixteenMiB = settingsWithValue (
        "padding", juce::String::repeatedString ("p", (int) zep::maximumSettingsFileBytes - (int) frame.size()));
    // A document one byte longer would be refused for its size, and one byte shorter would not try
    // the bound itself.
    ASSERT_EQ (sixteenMiB.size(), (size_t) zep::maximumSettingsFileBytes);

    const struct
    {
        const char* name;
        // What grows is the saved form: '>' becomes "&gt;", so 12,000 of them take 48,000 bytes
        // instead of 12,000. A character of three bytes becomes a numeric escape of eight, so
        // 10,000 of them go from 30,000 bytes to 80,000. Both are within the bounds as read and
        // beyond them as saved.
        std::string content;
        // Flags joined with '|'. The loop compares the whole number, so a missing flag fails the
        // row, and so does one too many.
        int expected; // AtTheNextStart
        // With 1000 values the file is full: the instrument's state would be one more than the
        // bound, so one of the others has to give way.
        const char* message; // on stderr, at the start or at the close
    } rows[] = {
        { "settings as the application writes them", savedSettings, readAgain | instrumentStateKept, "" },
        // Saved, a value of XML becomes its element's child, one level deeper; the element after
        // its text makes the framework crash reading it back.
        { "XML nested 64 deep in a value",
          settingsWithValue ("layout", nested (64)),
          movedAsideAtStart,
          "as the application would save it again, its elements are nested too deeply" },
        { "an element after text in a value",
          settingsWithValue ("layout", "<a>t<b><c/></b></a>"),
          movedAsideAtStart,
          "as the application would save it again, one of its values holds an element after text" },
        // Saved with the instrument's state, a value that grows as the framework escapes it: it is
        // not saved, and the rest is.
        { "10,000 characters beyond ASCII in a value",
          settingsWithRawValue ("note", repeated ("\xe6\x97\xa5", 10000)),
          readAgain | instrumentStateKept,
          "the settings value \"note\" is not saved" },
        { "12,000 '>' in a value",
          settingsWithRawValue ("note", std::string (12000, '>')),
          readAgain | instrumentStateKept,
          "the settings value \"note\" is not saved" },
        { "a file of exactly 16 MiB",
          sixteenMiB,
          readAgain | instrumentStateKept,
          "the settings value \"padding\" is not saved" },
        { "1000 values",
          settingsWithManyValues (1000),
          readAgain | instrumentStateKept,
          "the settings value \"value-100\" is not saved" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SettingsFolder folder;
        ASSERT_TRUE (writeSettingsBytes (folder.file, row.content));

        // One run covers both starts, so a file that is accepted once and refused after its own
        // save is found here.
        const auto run = startCloseAndStartAgain (folder);

        EXPECT_EQ (run.result, row.expected) << run.describe() << "\n" << run.errors.substr (0, 2000);
        // An empty message is found in whatever stderr holds; the check for silence at the end of
        // the loop covers those rows. Printing stops after 2000 characters to keep a failure
        // readable.
        EXPECT_NE (run.errors.find (row.message), std::string::npos) << run.errors.substr (0, 2000);

        // A file refused at the first start is expected to be aside. In the other rows a file
        // there would mean that the application saved something it does not accept.
        if (row.expected != movedAsideAtStart)
            EXPECT_FALSE (folder.aside.exists()) << "refused at the next start";

        if (*row.message == '\0')
            EXPECT_EQ (withoutFrameworkAssertions (run.errors), "");
    }
}

TEST (SettingsFileCheck, AChangeTheNextStartWouldRefuseIsNotSavedAndTheFileKeepsWhatItHeld)
{
    SettingsFolder folder;
    ASSERT_TRUE (writeSettingsBytes (folder.file, savedSettings));

    testing::internal::CaptureStderr();
    {
        // The block ends the life of the settings before the capture is read, so a message printed
        // as they are destroyed is caught as well.
        auto settings = zep::openSettingsFile (folder.options);
        // Its 100 levels are more than a file may hold, yet the value is accepted in memory; the
        // refusal comes when it is to be written.
        settings->setValue ("audioSetup", nested (100));
        settings->saveIfNeeded();
    }
    const auto messages = testing::internal::GetCapturedStderr();

    // The old contents have to survive in full. Writing the file first and checking it afterwards
    // would already have lost them.
    EXPECT_TRUE (settingsBytes (folder.file) == savedSettings) << "kept as it was";
    EXPECT_NE (messages.find ("the settings are not saved to " + folder.file.getFullPathName().toStdString()),
               std::string::npos)
        << messages;
    EXPECT_NE (messages.find ("nested too deeply"), std::string::npos) << messages;
}

TEST (SettingsFileCheck, ATextValueTheReaderWouldSearchToItsEndTooOftenIsRefused)
{
    // In a tag that runs on after a comment the text does not close, the framework's reader searches
    // anew for the end of every later comment, to the end of the text, on its way to giving up.
    const auto commentsInATag = [] (int count)
    { return "<a " + juce::String::repeatedString ("<!--b='", count) + "<!--b x"; };
    const struct
    {
        const char* name;
        // A repeat adds seven characters and one bracket. 1000 of them make 7010 characters,
        // 13,000 make 91,010. As each search runs to the end of the text, thirteen times the
        // comments cost about 169 times the work, which is why the short text passes and the long
        // one does not.
        juce::String value;
        const char* damage;
    } rows[] = {
        { "a thousand comments left open in a tag", commentsInATag (1000), "" },
        { "thirteen thousand comments left open in a tag", commentsInATag (13000), "escaped characters and brackets" },
        { "as many brackets in a note that does not begin with one", "x" + commentsInATag (13000), "" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // The values are handed over in memory, so no escaping in a file and no bound on a file's
        // size plays a part in the answer.
        juce::StringPairArray values;
        values.set ("note", row.value);
        const auto damage = zep::findSettingsValueDamage (values);

        // The third value holds the same brackets as the second with an 'x' in front. It does not
        // begin with '<', is not parsed as XML, and so costs nothing to give up on.
        if (*row.damage == 0)
            EXPECT_EQ (damage, "");
        else
            EXPECT_TRUE (damage.contains (row.damage)) << damage;
    }
}

TEST (SettingsFileCheck, WritesSettingsAsTheFrameworkSavesThem)
{
    juce::StringPairArray values;
    // This one parses as XML, so it is written as an element inside its value and not as an
    // attribute. The "&amp;" in it has to be read and escaped again without being doubled.
    values.set ("audioSetup", "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"a &amp; b\"/>");
    values.set ("filterState", instrumentStateValue());
    values.set ("text", "\xe6\x97\xa5 < & > \" ' \t\r\n");
    // Begins like XML but is left open, so the parse fails and it has to be written as escaped
    // text.
    values.set ("notQuiteXml", "<a>");

    SettingsFolder folder;
    juce::PropertiesFile framework (folder.file, folder.options);
    // Adding to the array directly does not mark the settings as changed. save() writes them all
    // the same, where saveIfNeeded() would find nothing to do.
    framework.getAllProperties().addArray (values);
    ASSERT_TRUE (framework.save());

    // Equal to the last byte, order and line ends included. The check before a save judges a
    // document written this way, and its verdict holds for the real file just as long as the two
    // agree.
    const auto written = zep::writeSettingsDocument (values);
    EXPECT_EQ (settingsBytes (folder.file),
               std::string (static_cast<const char*> (written.getData()), written.getSize()));
}

TEST (SettingsFileCheck, ReadsEverySettingsFileOfTheCorpusAndReadsItAgainAsTheFrameworkSavesIt)
{
    // Settings the framework reads and saves safely, as people and programs leave them: values that
    // begin with '<' and are text, comments, real device setups, hand edits. None may be refused.
    const auto corpus =
        juce::File (ZEP_SETTINGS_CORPUS_FOLDER).findChildFiles (juce::File::findFiles, false, "*.settings");
    // A wrong folder gives an empty list, with which the loop would pass without having read
    // anything.
    ASSERT_GE (corpus.size(), 8);

    for (const auto& file : corpus)
    {
        SCOPED_TRACE (file.getFileName());
        SettingsFolder folder;
        // Works on a copy, since the file is saved again further down and the corpus must stay as
        // it is.
        ASSERT_TRUE (file.copyFileTo (folder.file));

        const auto run = zep::test::runInChildProcess (
            [&folder]
            {
                // Each step that can fail returns its own number, which the message at the end
                // explains. 0 is reached when the values survive the whole way round.
                if (zep::checkSettingsFile (folder.file) != zep::SettingsFileState::usable)
                    return 1;

                juce::PropertiesFile settings (folder.file, folder.options);

                // The framework does not report a file it cannot parse but gives empty settings,
                // so having no values counts as a failure.
                if (settings.getAllProperties().size() == 0)
                    return 2;

                // Saved, a value the framework parses as XML is held as its element, written on one line.
                auto read = settings.getAllProperties();

                // Replaces values under names that are there already, so the list of names being
                // walked does not change. A value that does not parse gives null and stays as it
                // is.
                for (const auto& name : read.getAllKeys())
                    if (const auto element = juce::parseXML (read[name]))
                        read.set (name,
                                  element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));

                settings.setNeedsToBeSaved (true);

                // The check runs a second time on what the framework wrote, because saving changes
                // the form: a value held as an attribute may come back as an element.
                if (!settings.save() || zep::checkSettingsFile (folder.file) != zep::SettingsFileState::usable)
                    return 3;

                juce::PropertiesFile saved (folder.file, folder.options);
                return saved.getAllProperties() == read ? 0 : 4;
            },
            60.0);

        EXPECT_EQ (run.result, 0)
            << run.describe() << " (1: refused, 2: read as empty, 3: refused as saved, 4: read otherwise once saved)\n"
            << run.errors;
        // Good settings are to pass without a message, so a warning fails the file even when its
        // values were read correctly.
        EXPECT_EQ (withoutFrameworkAssertions (run.errors), "");
    }
}

TEST (SettingsFileCheck, TheLargestFileWithinEveryBoundIsRead)
{
    const auto largest = zep::test::largestAcceptedSettings();
    ASSERT_EQ ((juce::int64) largest.getSize(), zep::maximumSettingsFileBytes);
    // An empty text means no damage. The file stands right at the bounds, so a limit tightened by
    // one byte, one value or one byte of a name shows up here.
    EXPECT_EQ (zep::findSettingsDamage (largest.getData(), largest.getSize()), "");

    SettingsFolder folder;
    ASSERT_TRUE (folder.file.replaceWithData (largest.getData(), largest.getSize()));
    // The framework's own class reads the file here, which shows that what the check accepts at
    // the bounds is also read in full.
    juce::PropertiesFile settings (folder.file, folder.options);
    const auto& values = settings.getAllProperties();
    EXPECT_EQ (values.size(), zep::maximumSettingsValues);

    // The values with these beginnings, such as "audioSetup", "filterState" and "shouldMuteInput",
    // have names the application sets. The rest are filled up to the longest name allowed.
    for (const auto& name : values.getAllKeys())
        if (!name.startsWith ("audio") && !name.startsWith ("filter") && !name.startsWith ("should"))
            EXPECT_EQ (name.getNumBytesAsUTF8(), zep::maximumSettingsValueNameBytes);
}
