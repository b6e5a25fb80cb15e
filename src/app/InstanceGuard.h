#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace zep
{

/** Keeps the application to one running instance per user and lets a second start raise the
    first.

    The first guard on a folder takes an exclusive lock (flock) on "velmora-plinkett.lock" there
    and listens on the Unix socket "velmora-plinkett.socket" beside it, on the message thread. A
    connection from a process of the same user (checked through the peer's credentials) calls the
    handler; the guard reads nothing from it. A later guard on the same folder, while the first
    holds the lock, connects, sends one fixed byte and reports that another instance runs.

    Only the lock holder removes a socket left by an instance that ended without cleaning up. A
    socket path too long for a Unix socket address costs the raise, never the lock. A folder or
    lock file that cannot be opened lets the application run unguarded (said on stderr).

    These are the application's only direct operating-system calls. Message thread only. */
class InstanceGuard
{
public:
    /** $XDG_RUNTIME_DIR (private to the user) when it is set and is a folder, otherwise the
        settings folder. */
    static juce::File chooseFolder (const juce::File& settingsFolder);

    /** Takes the lock in `folder` (created, private to the user, when missing) or, when another
        instance holds it, tells that instance. `onAnotherInstanceStarted` runs on the message
        thread for each later start while this guard lives. */
    InstanceGuard (const juce::File& folder, std::function<void()> onAnotherInstanceStarted);
    ~InstanceGuard();

    /** True when another instance holds the lock: this one should end at once. */
    bool isAnotherInstanceRunning() const noexcept { return anotherInstanceRunning; }

    /** True when this guard holds the lock. */
    bool holdsLock() const noexcept { return lockFd >= 0 && !anotherInstanceRunning; }

    /** True when this guard accepts the raise requests of later starts. */
    bool isListening() const noexcept { return listenFd >= 0; }

    juce::File getLockFile() const { return folder.getChildFile ("velmora-plinkett.lock"); }
    juce::File getSocketFile() const { return folder.getChildFile ("velmora-plinkett.socket"); }

    /** The byte a later start sends. */
    static constexpr char raiseRequest = 'R';

private:
    void startListening();
    void acceptPending();
    static void notifyRunningInstance (const juce::File& socketFile);

    juce::File folder;
    std::function<void()> handler;
    int lockFd = -1;
    int listenFd = -1;
    bool anotherInstanceRunning = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceGuard)
};

} // namespace zep
