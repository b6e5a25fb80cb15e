#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace zep::test
{
/** Ways in which a folder cannot be written, as users meet them. */
enum class UnwritableBy
{
    readOnlyFolder, ///< the folder's mode lets nobody write in it
    anotherUsersFolder, ///< the folder and the files in it belong to another user (left by a start with sudo)
    readOnlyFileSystem, ///< the folder is on a file system mounted read-only
    fullDisk ///< no file written in it may grow (a limit on this process's file size, as a full disk)
};

/** Makes a folder unwritable for the calling process, in one of those ways, until `lift`; `deny`
    makes it so again. Meant for a child process of a test (zep::test::runInChildProcess), made
    before the process starts any thread: as root it takes from the calling thread the powers that
    let root write whatever the owners and modes of files say, and a read-only file system is a
    read-only mount of the folder in a mount namespace of the process's own (in a user namespace
    of its own when not root). */
class UnwritableFolder
{
public:
    UnwritableFolder (const juce::File& folder, UnwritableBy way);
    ~UnwritableFolder();

    /** Makes the folder unwritable; false, saying why in `failure`, when this way cannot be set
        up here (another user's folder needs root; a mount namespace, the system's consent). */
    bool deny();

    /** Makes the folder writable again. */
    bool lift();

    juce::String failure;

private:
    bool setUp (bool unwritable);
    bool failed (const char* what);

    juce::File folder;
    UnwritableBy way;
    struct State;
    std::unique_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (UnwritableFolder)
};
} // namespace zep::test
