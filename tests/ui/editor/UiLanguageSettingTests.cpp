#include "content/StrictJson.h"
#include "support/ChildProcessRun.h"
#include "ui/editor/UiLanguageSetting.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
juce::String settingFileText (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString();
}

/** A valid setting file naming Japanese, padded to exactly `size` bytes. */
std::string paddedJapaneseSetting (juce::int64 size)
{
    const std::string start = R"({"language": "ja", "pad": ")";
    const std::string end = "\"}";
    return start + std::string (static_cast<size_t> (size) - start.size() - end.size(), ' ') + end;
}

constexpr const char* failureLine = "ZEP: could not save UI language preference\n";

struct SettingFolder
{
    juce::TemporaryFile folder;
    juce::File file = folder.getFile().getChildFile ("ORBELIN Tonmere/Velmora Plinkett/ui-settings.json");

    ~SettingFolder()
    {
        folder.getFile().setReadOnly (false, true);
        folder.getFile().deleteRecursively();
    }
};
} // namespace

TEST (UiLanguageSetting, ReadsOnlyTheExactCodes)
{
    const struct
    {
        const char* name;
        std::optional<std::string> content;
        zep::UiLanguage language;
    } rows[] = {
        { "no file", std::nullopt, zep::UiLanguage::english },
        { "Japanese with another key", R"({"language": "ja", "other": 5})", zep::UiLanguage::japanese },
        { "Chinese", "{\r\n  \"language\": \"zh-CN\"\r\n}", zep::UiLanguage::chinese },
        { "English", R"({"language": "en"})", zep::UiLanguage::english },
        { "other letter case", R"({"language": "zh-cn"})", zep::UiLanguage::english },
        { "no language", R"({"other": "ja"})", zep::UiLanguage::english },
        { "number", R"({"language": 2})", zep::UiLanguage::english },
        { "array", R"(["ja"])", zep::UiLanguage::english },
        { "empty", "", zep::UiLanguage::english },
        { "malformed", R"({"language": "ja",})", zep::UiLanguage::english },
        { "deeply nested", std::string (100000, '[') + std::string (100000, ']'), zep::UiLanguage::english },
        { "as large as read", paddedJapaneseSetting (zep::maximumUiLanguageSettingBytes), zep::UiLanguage::japanese },
        { "larger than read",
          paddedJapaneseSetting (zep::maximumUiLanguageSettingBytes + 1),
          zep::UiLanguage::english },
    };

    for (const auto& row : rows)
    {
        SettingFolder folder;

        if (row.content)
        {
            folder.file.getParentDirectory().createDirectory();
            folder.file.replaceWithData (row.content->data(), row.content->size());
        }

        EXPECT_EQ (zep::readUiLanguageSetting (folder.file), row.language) << row.name;
    }
}

TEST (UiLanguageSetting, WritesMultiLineJsonWithCrLfKeepingOtherKeys)
{
    const struct
    {
        const char* name;
        std::optional<std::string> before;
        zep::UiLanguage choice;
        const char* after;
    } rows[] = {
        { "no file", std::nullopt, zep::UiLanguage::chinese, "{\r\n  \"language\": \"zh-CN\"\r\n}" },
        { "other key kept in place",
          R"({"language": "ja", "other": 5})",
          zep::UiLanguage::chinese,
          "{\r\n  \"language\": \"zh-CN\",\r\n  \"other\": 5\r\n}" },
        { "new key last",
          R"({"other": true})",
          zep::UiLanguage::japanese,
          "{\r\n  \"other\": true,\r\n  \"language\": \"ja\"\r\n}" },
        { "same language again",
          R"({"language": "en"})",
          zep::UiLanguage::english,
          "{\r\n  \"language\": \"en\"\r\n}" },
        { "array replaced", R"(["ja", 1])", zep::UiLanguage::japanese, "{\r\n  \"language\": \"ja\"\r\n}" },
        { "empty replaced", "", zep::UiLanguage::english, "{\r\n  \"language\": \"en\"\r\n}" },
        { "malformed replaced", "{\"language\": ", zep::UiLanguage::chinese, "{\r\n  \"language\": \"zh-CN\"\r\n}" },
        { "deep nesting replaced",
          "{\"a\": " + std::string (100000, '[') + std::string (100000, ']') + "}",
          zep::UiLanguage::japanese,
          "{\r\n  \"language\": \"ja\"\r\n}" },
        { "larger than read replaced",
          paddedJapaneseSetting (zep::maximumUiLanguageSettingBytes + 1),
          zep::UiLanguage::chinese,
          "{\r\n  \"language\": \"zh-CN\"\r\n}" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SettingFolder folder;

        if (row.before)
        {
            folder.file.getParentDirectory().createDirectory();
            folder.file.replaceWithData (row.before->data(), row.before->size());
        }

        testing::internal::CaptureStderr();
        EXPECT_TRUE (zep::writeUiLanguageSetting (folder.file, row.choice));
        EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ (settingFileText (folder.file), row.after);
        EXPECT_EQ (zep::readUiLanguageSetting (folder.file), row.choice);
        EXPECT_EQ (folder.file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
            << "no temporary file is left behind";
    }
}

TEST (UiLanguageSetting, WhatTheWriterWritesTheReaderReads)
{
    const auto object = [] (int members, const std::string& value)
    {
        std::string text = "{";

        for (int i = 0; i < members; ++i)
            text += (i > 0 ? ", \"key" : "\"key") + std::to_string (i) + "\": " + value;

        return text + "}";
    };

    std::string beyondAscii;

    for (int i = 0; i < 200000; ++i)
        beyondAscii += "\xe6\x97\xa5"; // 600 KB, which the writer escapes as 1.2 MB

    const struct
    {
        const char* name;
        std::string content;
        bool othersKept;
    } rows[] = {
        { "another key", object (1, "5"), true },
        { "4095 other keys", object (4095, "1"), true },
        { "4096 other keys, as many as are read", object (4096, "1"), false },
        { "a line of 600 KB beyond ASCII", object (1, "\"" + beyondAscii + "\""), false },
        { "as large as read", paddedJapaneseSetting (zep::maximumUiLanguageSettingBytes), false },
        { "nested as deeply as read", object (1, std::string (63, '[') + std::string (63, ']')), true },
        { "numbers at the ends of a double and a 64-bit integer",
          object (1, "[5e-324, -0.0, 123456789012345678901234567890, -9223372036854775808]"),
          true },
        // The writer keeps 16 digits, which round the largest double beyond it.
        { "the largest double", object (1, "1.7976931348623157e308"), false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SettingFolder folder;
        folder.file.getParentDirectory().createDirectory();
        ASSERT_TRUE (folder.file.replaceWithData (row.content.data(), row.content.size()));

        testing::internal::CaptureStderr();
        EXPECT_TRUE (zep::writeUiLanguageSetting (folder.file, zep::UiLanguage::japanese));
        const auto messages = testing::internal::GetCapturedStderr();

        EXPECT_EQ (zep::readUiLanguageSetting (folder.file), zep::UiLanguage::japanese);
        juce::var written;
        ASSERT_TRUE (zep::parseStrictJson (settingFileText (folder.file), written).wasOk());
        EXPECT_EQ (written.hasProperty ("key0") || written.hasProperty ("pad"), row.othersKept);
        EXPECT_EQ (messages.find ("are not kept") != std::string::npos, !row.othersKept) << messages;
    }
}

TEST (UiLanguageSetting, AFileThatCannotBeReplacedOrAFolderThatCannotBeMadeIsReported)
{
    const struct
    {
        const char* name;
        bool folderIsAFile;
    } rows[] = { { "the target is a folder with a file", false }, { "a file stands where the folder belongs", true } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SettingFolder folder;
        const auto blocker = row.folderIsAFile ? folder.file.getParentDirectory() : folder.file;
        blocker.getParentDirectory().createDirectory();

        if (row.folderIsAFile)
            ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
        else
            ASSERT_TRUE (blocker.createDirectory().wasOk()
                         && blocker.getChildFile ("inside").replaceWithText ("a folder that is not empty"));

        testing::internal::CaptureStderr();
        EXPECT_FALSE (zep::writeUiLanguageSetting (folder.file, zep::UiLanguage::japanese));
        EXPECT_EQ (testing::internal::GetCapturedStderr(), failureLine);
        EXPECT_EQ (blocker.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
            << "no temporary file is left behind";
        EXPECT_EQ (zep::readUiLanguageSetting (folder.file), zep::UiLanguage::english);
    }
}

TEST (UiLanguageSetting, AFolderThatCannotBeWrittenKeepsTheOldFileAndSaysSo)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into read-only folders";

    const struct
    {
        const char* name;
        bool fileBefore;
        bool lockParentOfFolder;
    } rows[] = {
        { "read-only folder with a file", true, false },
        { "folder cannot be created", false, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SettingFolder folder;
        const std::string before = "{\"language\": \"ja\"}";
        auto locked = folder.file.getParentDirectory();

        if (row.fileBefore)
        {
            locked.createDirectory();
            folder.file.replaceWithData (before.data(), before.size());
        }
        else
        {
            locked = folder.file.getParentDirectory().getParentDirectory();
            locked.createDirectory();
        }

        ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0500), 0);

        testing::internal::CaptureStderr();
        EXPECT_FALSE (zep::writeUiLanguageSetting (folder.file, zep::UiLanguage::chinese));
        EXPECT_EQ (testing::internal::GetCapturedStderr(), failureLine);

        ::chmod (locked.getFullPathName().toRawUTF8(), 0700);

        if (row.fileBefore)
        {
            EXPECT_EQ (settingFileText (folder.file), juce::String (before));
            EXPECT_EQ (zep::readUiLanguageSetting (folder.file), zep::UiLanguage::japanese);
        }
        else
        {
            EXPECT_FALSE (folder.file.exists());
        }
    }
}

TEST (UiLanguageSetting, AFifoOrADeviceInTheFilesPlaceReadsAsNoFileAndDoesNotBlockTheWriter)
{
    const struct
    {
        const char* name;
        bool linkToDevice; // otherwise a FIFO
    } rows[] = { { "a FIFO", false }, { "a link to a device that never ends", true } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SettingFolder folder;
        folder.file.getParentDirectory().createDirectory();
        const auto path = folder.file.getFullPathName();

        if (row.linkToDevice)
            ASSERT_TRUE (juce::File::createSymbolicLink (folder.file, "/dev/zero", false));
        else
            ASSERT_EQ (::mkfifo (path.toRawUTF8(), 0600), 0);

        // Reading a FIFO would wait for a writer for ever: the reads run in a child process.
        const auto read = zep::test::runInChildProcess (
            [&] { return static_cast<int> (zep::readUiLanguageSetting (folder.file)); }, 60.0);
        EXPECT_EQ (read.result, static_cast<int> (zep::UiLanguage::english)) << read.describe() << "\n" << read.errors;

        const auto written = zep::test::runInChildProcess (
            [&] { return zep::writeUiLanguageSetting (folder.file, zep::UiLanguage::japanese) ? 1 : 0; }, 60.0);
        EXPECT_EQ (written.result, 1) << written.describe() << "\n" << written.errors;

        // The language chosen takes the file's place, as it would where no file was. (Only a
        // regular file is read here: reading what else stands there could wait for ever.)
        struct stat status
        {
        };
        const auto isRegularFile = ::lstat (path.toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode);
        EXPECT_TRUE (isRegularFile);

        if (isRegularFile)
            EXPECT_EQ (settingFileText (folder.file), "{\r\n  \"language\": \"ja\"\r\n}");
    }
}
