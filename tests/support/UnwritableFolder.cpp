#include "support/UnwritableFolder.h"

#include "support/ScopedFileSizeLimit.h"

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zep::test
{
namespace
{
bool isRoot() { return ::geteuid() == 0; }

/** Takes from the calling thread, or gives back, the powers by which root reads and writes files
    whatever their owners and modes say. Nothing for another user, who has none of them. */
bool holdPowersOverFiles (bool held)
{
    if (!isRoot())
        return true;

    __user_cap_header_struct header{ _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};

    if (::syscall (SYS_capget, &header, data) != 0)
        return false;

    for (const auto power : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
    {
        auto& word = data[CAP_TO_INDEX (power)];
        const auto bit = CAP_TO_MASK (power);
        word.effective = held ? (word.effective | (word.permitted & bit)) : (word.effective & ~bit);
    }

    return ::syscall (SYS_capset, &header, data) == 0;
}

/** The folder and the files directly in it. */
juce::Array<juce::File> folderAndItsFiles (const juce::File& folder)
{
    auto all = folder.findChildFiles (juce::File::findFilesAndDirectories, false);
    all.insert (0, folder);
    return all;
}
} // namespace

struct UnwritableFolder::State
{
    struct Kept
    {
        juce::File file;
        struct stat status;
    };

    std::vector<Kept> kept; ///< owners and modes to give back
    std::optional<ScopedFileSizeLimit> fileSizeLimit;
    bool ownMountNamespace = false;
};

UnwritableFolder::UnwritableFolder (const juce::File& folderToDeny, UnwritableBy wayToDeny)
    : folder (folderToDeny), way (wayToDeny), state (std::make_unique<State>())
{
}

UnwritableFolder::~UnwritableFolder() { lift(); }

bool UnwritableFolder::deny()
{
    failure.clear();
    return setUp (true);
}

bool UnwritableFolder::lift() { return setUp (false); }

bool UnwritableFolder::failed (const char* what)
{
    failure = juce::String (what) + ": " + juce::String (std::strerror (errno));
    return false;
}

bool UnwritableFolder::setUp (bool unwritable)
{
    const auto path = folder.getFullPathName().toStdString();

    switch (way)
    {
        case UnwritableBy::readOnlyFolder:
        case UnwritableBy::anotherUsersFolder:
        {
            const auto anotherUser = way == UnwritableBy::anotherUsersFolder;

            if (!unwritable)
            {
                auto given = holdPowersOverFiles (true);

                for (const auto& kept : state->kept)
                {
                    const auto file = kept.file.getFullPathName().toStdString();
                    given = ::lchown (file.c_str(), kept.status.st_uid, kept.status.st_gid) == 0 && given;
                    given = ::chmod (file.c_str(), kept.status.st_mode & 07777) == 0 && given;
                }

                state->kept.clear();
                return given;
            }

            if (anotherUser && !isRoot())
            {
                failure = "only root can give a folder to another user";
                return false;
            }

            constexpr uid_t nobody = 65534;

            for (const auto& file : folderAndItsFiles (folder))
            {
                State::Kept kept{ file, {} };
                const auto name = file.getFullPathName().toStdString();

                if (::lstat (name.c_str(), &kept.status) != 0)
                    return failed ("lstat");

                state->kept.push_back (kept);
                const auto isFolder = S_ISDIR (kept.status.st_mode);

                // Another user's: theirs to write, everyone's to read. Read-only: nobody's to write.
                const mode_t mode = anotherUser ? (isFolder ? 0755 : 0644) : (isFolder ? 0555 : 0444);

                if (anotherUser && ::lchown (name.c_str(), nobody, nobody) != 0)
                    return failed ("lchown");

                if (::chmod (name.c_str(), mode) != 0)
                    return failed ("chmod");
            }

            if (!holdPowersOverFiles (false))
                return failed ("capset");

            return true;
        }

        case UnwritableBy::readOnlyFileSystem:
        {
            if (!unwritable)
                return !state->ownMountNamespace || ::umount2 (path.c_str(), 0) == 0 || errno == EINVAL;

            if (!state->ownMountNamespace)
            {
                // Root may have a mount namespace of its own; another user, in a user namespace.
                if (::unshare (CLONE_NEWNS | (isRoot() ? 0 : CLONE_NEWUSER)) != 0)
                    return failed ("unshare");

                // Nothing mounted here may reach the system's namespace. In a chroot the root is no
                // mount point, and this fails.
                if (::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                    return failed ("mount --make-rprivate /");

                state->ownMountNamespace = true;
            }

            // A mount made in a user namespace keeps the flags it was locked with.
            struct statvfs fileSystem
            {
            };

            if (::statvfs (path.c_str(), &fileSystem) != 0)
                return failed ("statvfs");

            const auto kept =
                fileSystem.f_flag & (MS_NOSUID | MS_NODEV | MS_NOEXEC | MS_NOATIME | MS_NODIRATIME | MS_RELATIME);

            if (::mount (path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return failed ("mount --bind");

            if (::mount (nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | kept, nullptr) != 0)
                return failed ("mount -o remount,bind,ro");

            return true;
        }

        case UnwritableBy::fullDisk:
        {
            if (!unwritable)
            {
                state->fileSizeLimit.reset();
                return true;
            }

            // Smaller than any settings file the application saves, larger than what a test's
            // child process says on its standard error stream (a file too).
            state->fileSizeLimit.emplace (16 * 1024);

            if (!state->fileSizeLimit->applied)
                return failed ("setrlimit");

            return true;
        }
    }

    return false;
}
} // namespace zep::test
