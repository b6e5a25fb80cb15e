/*
 * Runs instance guards on one folder within a single process and checks which of them holds the
 * lock, which one listens, and that a later guard makes the holder's handler run. The first guard
 * takes the lock and listens on a socket in the folder; a later one finds the lock taken and
 * raises the first. The handler runs as messages are pumped, so the tests wait for its count to
 * rise instead of reading it at once.
 */
#include "app/InstanceGuard.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

// createTempFile picks an unused name without creating anything, so the folder does not exist
// until a guard or a test makes it.
struct GuardFolder
{
    GuardFolder() { folder = juce::File::createTempFile ("guard"); }
    ~GuardFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

/** A Unix socket bound at a path and then abandoned, as a killed instance leaves it. */
void leaveStaleSocket (const juce::File& file)
{
    const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = file.getFullPathName().toStdString();
    // The copy below has no bound of its own: a path longer than sun_path would run past the
    // array's end.
    ASSERT_LT (path.size(), sizeof (address.sun_path));
    std::copy (path.begin(), path.end(), address.sun_path);
    // Closing the descriptor does not remove the bound file, and that makes the socket stale: the
    // path exists and nobody listens.
    ASSERT_EQ (::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
    ::close (fd);
}

} // namespace

TEST (InstanceGuard, ASecondGuardReportsTheRunningInstanceWhoseHandlerRuns)
{
    GuardFolder place;
    // Declared before the guard whose handler refers to it, so it outlives that handler.
    int raised = 0;
    zep::InstanceGuard first (place.folder, [&] { ++raised; });

    ASSERT_FALSE (first.isAnotherInstanceRunning());
    EXPECT_TRUE (first.holdsLock());
    EXPECT_TRUE (first.isListening());
    EXPECT_TRUE (place.folder.isDirectory());

    {
        zep::InstanceGuard second (place.folder, [] { FAIL() << "the second guard must not listen"; });
        EXPECT_TRUE (second.isAnotherInstanceRunning());
        EXPECT_FALSE (second.holdsLock());
        EXPECT_FALSE (second.isListening());
    }

    EXPECT_TRUE (zep::test::pumpMessagesUntil ([&] { return raised == 1; }));

    {
        zep::InstanceGuard third (place.folder, {});
        EXPECT_TRUE (third.isAnotherInstanceRunning());
    }

    EXPECT_TRUE (zep::test::pumpMessagesUntil ([&] { return raised == 2; }));
}

TEST (InstanceGuard, TheLockIsFreeAgainOnceTheHolderEnds)
{
    GuardFolder place;

    {
        zep::InstanceGuard first (place.folder, {});
        ASSERT_TRUE (first.holdsLock());
    }

    EXPECT_FALSE (place.folder.getChildFile ("velmora-plinkett.socket").exists());

    zep::InstanceGuard next (place.folder, {});
    EXPECT_TRUE (next.holdsLock());
}

TEST (InstanceGuard, TheHolderReplacesAStaleSocket)
{
    GuardFolder place;
    place.folder.createDirectory();
    leaveStaleSocket (place.folder.getChildFile ("velmora-plinkett.socket"));

    int raised = 0;
    zep::InstanceGuard first (place.folder, [&] { ++raised; });
    ASSERT_TRUE (first.holdsLock());
    EXPECT_TRUE (first.isListening());

    zep::InstanceGuard second (place.folder, {});
    EXPECT_TRUE (second.isAnotherInstanceRunning());
    EXPECT_TRUE (zep::test::pumpMessagesUntil ([&] { return raised == 1; }));
}

TEST (InstanceGuard, ASocketPathTooLongCostsTheRaiseButNotTheLock)
{
    GuardFolder place;
    // sun_path holds 108 bytes on Linux, so this name of 120 characters is too long by itself.
    const auto deep = place.folder.getChildFile (juce::String::repeatedString ("d", 120));

    zep::InstanceGuard first (deep, {});
    EXPECT_TRUE (first.holdsLock());
    EXPECT_FALSE (first.isListening());

    zep::InstanceGuard second (deep, {});
    EXPECT_TRUE (second.isAnotherInstanceRunning());
}

TEST (InstanceGuard, PrefersThePrivateRuntimeFolder)
{
    const auto settings = juce::File ("/nonexistent/settings");
    const auto* old = std::getenv ("XDG_RUNTIME_DIR");
    // Copied, since setenv() may invalidate the pointer that getenv() returned.
    const std::string previous = old != nullptr ? old : "";

    GuardFolder place;
    place.folder.createDirectory();
    ::setenv ("XDG_RUNTIME_DIR", place.folder.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (zep::InstanceGuard::chooseFolder (settings), place.folder);

    for (const char* unusable : { "", "relative/path", "/nonexistent/runtime" })
    {
        ::setenv ("XDG_RUNTIME_DIR", unusable, 1);
        EXPECT_EQ (zep::InstanceGuard::chooseFolder (settings), settings) << unusable;
    }

    if (old != nullptr)
        ::setenv ("XDG_RUNTIME_DIR", previous.c_str(), 1);
    else
        ::unsetenv ("XDG_RUNTIME_DIR");
}
