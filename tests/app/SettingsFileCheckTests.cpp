#include "app/SettingsFileCheck.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

juce::String nested (int depth)
{
    return juce::String::repeatedString ("<A>", depth) + juce::String::repeatedString ("</A>", depth);
}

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

    EXPECT_EQ (nesting (nested (5000)), 1001); // stops counting past the limit asked for
}

TEST (SettingsFileCheck, MovesADeeplyNestedOrHugeFileAsideAndKeepsAGoodOne)
{
    const auto folder = juce::File::createTempFile ("settings");
    folder.createDirectory();
    const auto file = folder.getChildFile ("Velmora Plinkett.settings");
    const auto aside = folder.getChildFile ("Velmora Plinkett.settings.damaged");

    EXPECT_TRUE (zep::checkSettingsFile (file)); // missing is fine

    const juce::String good =
        "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"filterState\" val=\"abc\"/></PROPERTIES>\n";
    ASSERT_TRUE (file.replaceWithText (good, false, false, "\n"));
    EXPECT_TRUE (zep::checkSettingsFile (file));
    EXPECT_EQ (file.loadFileAsString(), good);
    EXPECT_FALSE (aside.exists());

    const auto deep = "<PROPERTIES>" + nested (200000) + "</PROPERTIES>";
    ASSERT_TRUE (file.replaceWithText (deep, false, false, "\n"));
    EXPECT_FALSE (zep::checkSettingsFile (file));
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (aside.loadFileAsString(), deep);

    // Loading what is left gives empty settings and no crash.
    juce::PropertiesFile::Options options;
    juce::PropertiesFile properties (file, options);
    EXPECT_TRUE (properties.getAllProperties().size() == 0);

    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.writeText ("<PROPERTIES>", false, false, nullptr);
        const juce::HeapBlock<char> zeros (1024 * 1024, true);
        for (int i = 0; i < 17; ++i)
            out.write (zeros, 1024 * 1024);
    }
    EXPECT_GT (file.getSize(), zep::maximumSettingsFileBytes);
    EXPECT_FALSE (zep::checkSettingsFile (file));
    EXPECT_FALSE (file.exists());
    EXPECT_GT (aside.getSize(), zep::maximumSettingsFileBytes); // the older damaged file is replaced

    folder.deleteRecursively();
}

namespace
{

/** A temporary folder holding the application's settings file, and the options that place the
    file there. */
struct SettingsFolder
{
    juce::TemporaryFile folder;
    juce::File root = folder.getFile();
    juce::File file = root.getChildFile ("config/Velmora Plinkett.settings");
    juce::File aside = root.getChildFile ("config/Velmora Plinkett.settings.damaged");
    juce::PropertiesFile::Options options;

    SettingsFolder()
    {
        file.getParentDirectory().createDirectory();
        options.applicationName = "Velmora Plinkett";
        options.filenameSuffix = ".settings";
        options.folderName = file.getParentDirectory().getFullPathName();
    }

    ~SettingsFolder() { root.deleteRecursively(); }
};

std::string settingsBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return { static_cast<const char*> (bytes.getData()), bytes.getSize() };
}

/** Writes the bytes as the whole file; an empty string leaves an empty file. */
bool writeSettingsBytes (const juce::File& file, const std::string& bytes)
{
    return file.create().wasOk() && (bytes.empty() || file.replaceWithData (bytes.data(), bytes.size()));
}

/** A settings file as the application writes it. */
const std::string savedSettings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                                  "<PROPERTIES>\r\n"
                                  "  <VALUE name=\"audioSetup\">\r\n"
                                  "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\"/>\r\n"
                                  "  </VALUE>\r\n"
                                  "  <VALUE name=\"filterState\" val=\"9.ZEP_STATE\"/>\r\n"
                                  "  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\r\n"
                                  "</PROPERTIES>\r\n";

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
        const auto unrelated = folder.file.getSiblingFile ("Other.settings");
        ASSERT_TRUE (writeSettingsBytes (unrelated, savedSettings));
        ASSERT_TRUE (writeSettingsBytes (folder.file, row.content));

        testing::internal::CaptureStderr();
        const auto settings = zep::openSettingsFile (folder.options);
        const auto messages = testing::internal::GetCapturedStderr();

        EXPECT_EQ (settingsBytes (unrelated), savedSettings);

        if (row.damaged)
        {
            EXPECT_FALSE (folder.file.exists());
            EXPECT_TRUE (settingsBytes (folder.aside) == row.content) << "moved aside as it was";
            EXPECT_NE (messages.find (folder.aside.getFullPathName().toStdString()), std::string::npos) << messages;
            EXPECT_EQ (settings->getAllProperties().size(), 0);
        }
        else
        {
            EXPECT_TRUE (settingsBytes (folder.file) == row.content) << "kept as it was";
            EXPECT_FALSE (folder.aside.exists());
            EXPECT_EQ (messages, "");
            EXPECT_EQ (settings->getValue ("filterState"), "9.ZEP_STATE");
        }
    }
}

TEST (SettingsFileCheck, ASettingsFileThatIsALinkIsReadAndWrittenThroughTheLink)
{
    const struct
    {
        const char* name;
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
        ASSERT_TRUE (juce::File::createSymbolicLink (target.getSiblingFile ("link-to-mine"), "mine.xml", false));

        if (row.targetExists)
        {
            ASSERT_TRUE (writeSettingsBytes (target, savedSettings));
        }

        ASSERT_TRUE (juce::File::createSymbolicLink (folder.file, row.linkedPath, false));

        testing::internal::CaptureStderr();
        auto settings = zep::openSettingsFile (folder.options);
        EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ (settings->getValue ("filterState"), row.targetExists ? "9.ZEP_STATE" : "");

        settings->setValue ("filterState", "10.ZEP_STATE");
        EXPECT_TRUE (settings->save());

        EXPECT_TRUE (folder.file.isSymbolicLink());
        EXPECT_EQ (folder.file.getNativeLinkedTarget(), juce::String (row.linkedPath));
        EXPECT_TRUE (target.loadFileAsString().contains ("10.ZEP_STATE"));
        EXPECT_EQ (folder.file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
            << "nothing else is left beside the link";
    }
}

TEST (SettingsFileCheck, AFolderWhereTheSettingsFileBelongsIsKeptAndNothingCanBeSaved)
{
    SettingsFolder folder;
    ASSERT_TRUE (folder.file.createDirectory().wasOk());
    ASSERT_TRUE (folder.file.getChildFile ("inside").replaceWithText ("mine"));

    testing::internal::CaptureStderr();
    auto settings = zep::openSettingsFile (folder.options);
    const auto messages = testing::internal::GetCapturedStderr();

    EXPECT_NE (messages.find (folder.file.getFullPathName().toStdString()), std::string::npos) << messages;
    EXPECT_NE (messages.find ("nothing can be saved"), std::string::npos) << messages;
    EXPECT_EQ (settings->getAllProperties().size(), 0);

    settings->setValue ("filterState", "10.ZEP_STATE");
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
    ASSERT_TRUE (folder.root.getChildFile ("elsewhere/config").createDirectory().wasOk());
    ASSERT_TRUE (settingsFolder.deleteRecursively());
    ASSERT_TRUE (juce::File::createSymbolicLink (settingsFolder, "elsewhere/config", false));
    ASSERT_TRUE (writeSettingsBytes (target, savedSettings));
    ASSERT_TRUE (juce::File::createSymbolicLink (folder.file, "../mine.xml", false));
    ASSERT_TRUE (folder.file.existsAsFile());

    testing::internal::CaptureStderr();
    auto settings = zep::openSettingsFile (folder.options);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ (settings->getValue ("filterState"), "9.ZEP_STATE");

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
    ASSERT_EQ (::chmod (folder.file.getFullPathName().toRawUTF8(), 0), 0);

    testing::internal::CaptureStderr();
    const auto kept = zep::checkSettingsFile (folder.file);
    const auto messages = testing::internal::GetCapturedStderr();

    EXPECT_FALSE (kept);
    EXPECT_NE (messages.find ("it cannot be read"), std::string::npos) << messages;
    EXPECT_FALSE (folder.file.exists());
    EXPECT_TRUE (folder.aside.exists());
}
