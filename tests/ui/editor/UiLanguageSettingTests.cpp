/*
 * Writes and reads the language setting as a real JSON file in temporary folders. The read tests
 * put a file in place and expect English for whatever cannot be used. The write tests compare the
 * bytes on disk, the text on the standard error stream and the number of files left in the folder,
 * over ordinary files, damaged or oversized ones, and paths that cannot be written. Two rules run
 * through them: a setting that was written can be read back, and a loss of the other keys is
 * reported.
 */
#include "content/StrictJson.h"
#include "support/ChildProcessRun.h"
#include "support/ScopedFileSizeLimit.h"
#include "ui/editor/UiLanguageSetting.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Takes the bytes as they are, with no change of line ends, so that CR LF can be compared exactly.
// A file that cannot be loaded gives an empty text.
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
    // The fixed parts take 27 and 2 bytes, so 1048576 bytes need 1048547 spaces. A size below 29
    // would wrap the unsigned subtraction round to a huge count.
    return start + std::string (static_cast<size_t> (size) - start.size() - end.size(), ' ') + end;
}

/** An object of that many members "key0", "key1" ..., each holding the JSON value given. */
std::string objectOfMembers (int members, const std::string& value)
{
    // Two members of value 1 give {"key0": 1, "key1": 1}, and none give {}. The value is pasted in
    // as it stands, so a string must bring its own quotes.
    std::string text = "{";

    for (int i = 0; i < members; ++i)
        text += (i > 0 ? ", \"key" : "\"key") + std::to_string (i) + "\": " + value;

    return text + "}";
}

// Repeats a whole string, since std::string's own fill constructor repeats one char and cannot
// repeat a character of several UTF-8 bytes.
std::string repeatedText (const std::string& text, int times)
{
    std::string repeated;

    for (int i = 0; i < times; ++i)
        repeated += text;

    return repeated;
}

/** Catches what the process writes to its standard error stream in a pipe, which, unlike a file,
    no file-size limit cuts short. */
class ScopedStderrPipe
{
public:
    ScopedStderrPipe()
    {
        // Text still buffered belongs to the old stream and has to leave before descriptor 2 is
        // pointed at the pipe.
        std::fflush (stderr);
        [[maybe_unused]] const auto piped = ::pipe (ends);
        // Keeps a second descriptor for the real stream; dup2 closes descriptor 2, and without the
        // copy there would be no way back.
        savedStderr = ::dup (STDERR_FILENO);
        ::dup2 (ends[1], STDERR_FILENO);
    }

    ~ScopedStderrPipe()
    {
        // Harmless after take, because restore does its work once. The read end is closed here and
        // nowhere else.
        restore();
        ::close (ends[0]);
    }

    // Ends the capture and returns what was written. The stream has to be restored first: read
    // reports the end of the pipe once no write end is open, and would otherwise wait for ever.
    // Nothing drains the pipe before this call, so the text must fit the pipe's own buffer.
    std::string take()
    {
        restore();
        std::string text;
        char buffer[256];

        for (ssize_t n; (n = ::read (ends[0], buffer, sizeof (buffer))) > 0;)
            text.append (buffer, (size_t) n);

        return text;
    }

private:
    void restore()
    {
        // A negative value means the stream is already back, so a second call neither flushes nor
        // closes anything twice.
        if (savedStderr < 0)
            return;

        // Flushed while descriptor 2 is still the pipe, so that buffered text lands in the capture
        // and not on the real stream.
        std::fflush (stderr);
        ::dup2 (savedStderr, STDERR_FILENO);
        ::close (savedStderr);
        ::close (ends[1]);
        savedStderr = -1;
    }

    // The read end comes first, the write end second, as pipe fills them.
    int ends[2]{ -1, -1 };
    int savedStderr = -1;
};

// Compared with the whole captured text, so a further message beside it fails the test as well.
constexpr const char* failureLine = "ZEP: could not save UI language preference\n";

// A temporary path of its own for each test row, with the setting file two folders below it.
// Nothing is created up front, so a test that calls the writer at once also checks that missing
// folders are made.
struct SettingFolder
{
    juce::TemporaryFile folder;
    // Computed from the member above, which must stay declared first.
    juce::File file = folder.getFile().getChildFile ("ORBELIN Tonmere/Velmora Plinkett/ui-settings.json");

    ~SettingFolder()
    {
        // Write permission is given back throughout the tree before the deletion, since files in a
        // read-only folder cannot be removed.
        folder.getFile().setReadOnly (false, true);
        folder.getFile().deleteRecursively();
    }
};
} // namespace

TEST (UiLanguageSetting, ReadsOnlyTheExactCodes)
{
    // The rows that must fail mostly contain "ja", so English can come from the fallback alone and
    // not from a lucky read. The last two sit on either side of the size limit: a file of exactly
    // the maximum is read, one byte more is not.
    const struct
    {
        const char* name;
        // No value means no file at all, which differs from an empty string, where a file of zero
        // bytes exists.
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
            // The folder has to exist before the file can be written into it.
            folder.file.getParentDirectory().createDirectory();
            folder.file.replaceWithData (row.content->data(), row.content->size());
        }

        EXPECT_EQ (zep::readUiLanguageSetting (folder.file), row.language) << row.name;
    }
}

TEST (UiLanguageSetting, WritesMultiLineJsonWithCrLfKeepingOtherKeys)
{
    // The byte positions can be counted: the malformed text is 13 bytes long, so its end is byte
    // 13. In the deep one, 6 bytes come before the first bracket; the object and 63 arrays make
    // the 64 levels accepted, and the next bracket stands at byte 6 + 63 = 69. An empty file is
    // replaced without a message, unlike the other unusable ones.
    const struct
    {
        const char* name;
        std::optional<std::string> before;
        zep::UiLanguage choice;
        const char* after;
        const char* whyNotRead = nullptr; // a file there that is not read is named as replaced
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
        { "array replaced",
          R"(["ja", 1])",
          zep::UiLanguage::japanese,
          "{\r\n  \"language\": \"ja\"\r\n}",
          "not a JSON object" },
        { "empty replaced", "", zep::UiLanguage::english, "{\r\n  \"language\": \"en\"\r\n}" },
        { "malformed replaced",
          "{\"language\": ",
          zep::UiLanguage::chinese,
          "{\r\n  \"language\": \"zh-CN\"\r\n}",
          "Invalid JSON at byte 13: unexpected end of text" },
        { "deep nesting replaced",
          "{\"a\": " + std::string (100000, '[') + std::string (100000, ']') + "}",
          zep::UiLanguage::japanese,
          "{\r\n  \"language\": \"ja\"\r\n}",
          "Invalid JSON at byte 69: nesting too deep" },
        { "larger than read replaced",
          paddedJapaneseSetting (zep::maximumUiLanguageSettingBytes + 1),
          zep::UiLanguage::chinese,
          "{\r\n  \"language\": \"zh-CN\"\r\n}",
          "larger than 1048576 bytes" },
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

        // The capture encloses the writer alone, so the comparison below can demand the exact
        // text, or none.
        testing::internal::CaptureStderr();
        EXPECT_TRUE (zep::writeUiLanguageSetting (folder.file, row.choice));
        EXPECT_EQ (testing::internal::GetCapturedStderr(),
                   row.whyNotRead == nullptr
                       ? std::string()
                       : "ZEP: the other properties of the UI language preference "
                             + folder.file.getFullPathName().toStdString() + " are not kept: it was not read ("
                             + row.whyNotRead + "); only the language is written\n");
        // An exact comparison that also fixes the order: an existing language key keeps its place,
        // and a new one goes last.
        EXPECT_EQ (settingFileText (folder.file), row.after);
        EXPECT_EQ (zep::readUiLanguageSetting (folder.file), row.choice);
        EXPECT_EQ (folder.file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
            << "no temporary file is left behind";
    }
}

TEST (UiLanguageSetting, WhatTheWriterWritesTheReaderReads)
{
    const auto& object = objectOfMembers;
    const auto beyondAscii = repeatedText ("\xe6\x97\xa5", 200000); // 600 KB, which the writer escapes as 1.2 MB

    // The language counts as a member too: 4095 others make 4096 and fit, 4096 others make 4097
    // and do not. The file that is as large as may be read grows by 9 bytes when it is laid out on
    // several lines with CR LF, reaching 1048585, so its padding is given up.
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
        // The strict parser must accept the whole text; a setting that merely yields the right
        // language would not be enough.
        ASSERT_TRUE (zep::parseStrictJson (settingFileText (folder.file), written).wasOk());
        // The padded row calls its other key "pad" and the rest use "key0", so one of the two
        // stands for all the other content.
        EXPECT_EQ (written.hasProperty ("key0") || written.hasProperty ("pad"), row.othersKept);
        // Checked in both directions: a loss must be announced, and no loss may be announced when
        // the keys were kept.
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
        // What stands in the way is either a folder under the setting file's own name or a file
        // under the name of the folder that should hold it. The first holds a file because an
        // empty folder could simply be deleted to make room.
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
        // The one entry counted is the blocker itself.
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
        // The folder that will lose its write permission: the setting's own in the first row, the
        // one above it in the second.
        auto locked = folder.file.getParentDirectory();

        if (row.fileBefore)
        {
            locked.createDirectory();
            folder.file.replaceWithData (before.data(), before.size());
        }
        else
        {
            // Locking one level higher leaves the setting's folder missing and impossible to
            // create.
            locked = folder.file.getParentDirectory().getParentDirectory();
            locked.createDirectory();
        }

        // Mode 0500 lets the owner list and enter the folder but not add, rename or remove
        // entries. The old file itself stays writable, so a writer that changed it in place would
        // succeed, and the failure expected below would not come.
        ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0500), 0);

        testing::internal::CaptureStderr();
        EXPECT_FALSE (zep::writeUiLanguageSetting (folder.file, zep::UiLanguage::chinese));
        EXPECT_EQ (testing::internal::GetCapturedStderr(), failureLine);

        ::chmod (locked.getFullPathName().toRawUTF8(), 0700);

        if (row.fileBefore)
        {
            // The old text has to survive byte for byte, so a failed write may not truncate it
            // first.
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
        // The child hands back an int, hence the casts of the language on both sides.
        EXPECT_EQ (read.result, static_cast<int> (zep::UiLanguage::english)) << read.describe() << "\n" << read.errors;

        const auto written = zep::test::runInChildProcess (
            [&] { return zep::writeUiLanguageSetting (folder.file, zep::UiLanguage::japanese) ? 1 : 0; }, 60.0);
        // Memory changed in the child does not reach this process, but the file it wrote does, so
        // the result is examined on disk from here on.
        EXPECT_EQ (written.result, 1) << written.describe() << "\n" << written.errors;

        // The language chosen takes the file's place, as it would where no file was. (Only a
        // regular file is read here: reading what else stands there could wait for ever.)
        struct stat status
        {
        };
        // lstat describes the link itself, where stat would follow it to the device; a symbolic
        // link left in place therefore fails the check.
        const auto isRegularFile = ::lstat (path.toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode);
        EXPECT_TRUE (isRegularFile);

        if (isRegularFile)
            EXPECT_EQ (settingFileText (folder.file), "{\r\n  \"language\": \"ja\"\r\n}");
    }
}

TEST (UiLanguageSetting, EachLanguageWrittenOverEachKindOfFileIsReadBackWhole)
{
    const auto objectOf = [] (int members) { return objectOfMembers (members, "1"); };
    const auto chineseLine = repeatedText ("\xe4\xb8\xad", 180000); // 540 KB, which the writer escapes as 1.08 MB

    // The content of each row either survives whole or is dropped whole, and the loss text is a
    // part of the reason the writer must give. The short Chinese line shows that escaping alone
    // loses nothing; its long counterpart fails for size.
    const struct
    {
        const char* name;
        std::string content;
        const char* loss; // what the line on the standard error stream names; null: all is kept
        bool unreadable = false; // the file's owner may not read it
    } rows[] = {
        { "a normal file",
          R"({"language": "ja", "volume": 0.25, "recent": ["a", 1, null, true], "window": {"x": -3}})",
          nullptr },
        { "a short line of Chinese", "{\"note\": \"\xe4\xb8\xad\xe6\x96\x87\", \"other\": 5}", nullptr },
        { "4095 other members", objectOf (4095), nullptr },
        { "4096 other members", objectOf (4096), "too many object members" },
        { "a 540 KB line of Chinese", "{\"note\": \"" + chineseLine + "\"}", "larger than 1048576 bytes" },
        { "5000 members", objectOf (5000), "too many object members" },
        { "2 MB", paddedJapaneseSetting (2 * 1024 * 1024), "larger than 1048576 bytes" },
        { "not strict JSON", R"({"language": "ja", "other": 5,})", "Invalid JSON at byte" },
        { "nested too deeply", "{\"a\": " + std::string (64, '[') + std::string (64, ']') + "}", "nesting too deep" },
        { "not UTF-8", "{\"other\": \"\xff\"}", "invalid UTF-8" },
        { "not an object", R"(["ja", 5])", "not a JSON object" },
        { "a file that cannot be read", R"({"language": "ja", "other": 5})", "could not be read", true },
    };

    // One row over one file; a row that fails leaves the others to run.
    const auto writeOver = [] (zep::UiLanguage language, const auto& row)
    {
        // Returns from the lambda and so leaves out this row only, where GTEST_SKIP would mark the
        // whole test as skipped.
        if (row.unreadable && ::geteuid() == 0)
            return; // the superuser reads every file

        SettingFolder folder;
        folder.file.getParentDirectory().createDirectory();
        ASSERT_TRUE (folder.file.replaceWithData (row.content.data(), row.content.size()));

        // Mode 0200 allows writing but not reading, so the old content cannot be recovered while
        // the file can still be replaced.
        if (row.unreadable)
            ASSERT_EQ (::chmod (folder.file.getFullPathName().toRawUTF8(), 0200), 0);

        juce::var before;
        // Parsed from the row and not from the disk, which works for the unreadable file too. It
        // may fail for the damaged rows, and the result is then left unused.
        const auto beforeRead = zep::parseStrictJson (row.content.data(), row.content.size(), before).wasOk();

        testing::internal::CaptureStderr();
        EXPECT_TRUE (zep::writeUiLanguageSetting (folder.file, language));
        const auto messages = testing::internal::GetCapturedStderr();

        if (row.loss == nullptr)
        {
            EXPECT_EQ (messages, "");
        }
        else
        {
            // One line break means one message: a loss is told once, with its path and its reason
            // together.
            EXPECT_EQ (std::count (messages.begin(), messages.end(), '\n'), 1) << messages;
            EXPECT_NE (messages.find ("ZEP: the other properties of the UI language preference "
                                      + folder.file.getFullPathName().toStdString() + " are not kept"),
                       std::string::npos)
                << messages;
            EXPECT_NE (messages.find (row.loss), std::string::npos) << messages;
        }

        EXPECT_EQ (zep::readUiLanguageSetting (folder.file), language);
        // The writer has to respect the reader's limit, or the next read would fall back to
        // English.
        EXPECT_LE (folder.file.getSize(), zep::maximumUiLanguageSettingBytes);
        juce::var written;
        const auto writtenText = settingFileText (folder.file);
        ASSERT_TRUE (zep::parseStrictJson (writtenText, written).wasOk())
            << writtenText.length() << " characters written";
        ASSERT_NE (written.getDynamicObject(), nullptr);
        const auto& members = written.getDynamicObject()->getProperties();

        // Every other member of the file before is there as it was, or none is.
        juce::NamedValueSet kept;

        // Stays empty for a row with a loss, so the checks below then demand that the language is
        // the sole member.
        if (row.loss == nullptr && beforeRead)
            for (const auto& member : before.getDynamicObject()->getProperties())
                if (member.name.toString() != "language")
                    kept.set (member.name, member.value);

        // The extra one is the language. The normal file has three other members, so four are
        // expected in all.
        EXPECT_EQ (members.size(), kept.size() + 1);
        EXPECT_EQ (members["language"].toString(), zep::uiLanguageCode (static_cast<int> (language)));

        // Compared as JSON text, so that arrays and nested objects are judged by their content;
        // two separately parsed objects are different instances even when they hold the same.
        for (const auto& member : kept)
            EXPECT_EQ (juce::JSON::toString (members[member.name]), juce::JSON::toString (member.value))
                << member.name.toString();
    };

    // Every language meets every row in a fresh folder, so no run sees the file of another. The
    // trace names the pair that failed.
    for (const auto language : { zep::UiLanguage::english, zep::UiLanguage::chinese, zep::UiLanguage::japanese })
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE (juce::String (zep::uiLanguageCode (static_cast<int> (language))) + ", " + row.name);
            writeOver (language, row);
        }
    }
}

TEST (UiLanguageSetting, AFullDiskIsReportedAndTheFileKeepsWhatItHeld)
{
    // The folder is made and deleted by hand here, and the setting lies directly in it.
    juce::TemporaryFile folder;
    const auto target = folder.getFile().getChildFile ("ui-settings.json");
    folder.getFile().createDirectory();
    const juce::String oldText = "{\"language\": \"ja\"}";
    // Without a byte order mark or a change of line ends, the file holds exactly the bytes of
    // oldText.
    ASSERT_TRUE (target.replaceWithText (oldText, false, false, nullptr));

    // GoogleTest captures the stream in a file, which the size limit below would cut short as
    // well, so this test uses the pipe.
    ScopedStderrPipe errors;
    {
        // The limit ends with this block; the checks after it run under normal conditions.
        zep::test::ScopedFileSizeLimit full (4);
        EXPECT_FALSE (zep::writeUiLanguageSetting (target, zep::UiLanguage::chinese));
    }
    EXPECT_EQ (errors.take(), failureLine);
    // The new text has to be completed elsewhere before it takes the old one's place, since a
    // write cut off in the target itself would leave neither.
    EXPECT_EQ (settingFileText (target), oldText);
    // A half-written temporary file beside the target would make this count two.
    EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    folder.getFile().deleteRecursively();
}
