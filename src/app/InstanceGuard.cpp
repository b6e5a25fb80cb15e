/*
 * Settles which of two roles a start plays by trying a file lock without waiting. The holder goes
 * on to startListening, which hands its socket to the message loop, so that acceptPending runs
 * when later starts connect. A start that finds the lock taken only calls notifyRunningInstance
 * and gives its descriptor back. The two descriptors double as state: -1 means not held, and the
 * destructor cleans up by that.
 */
#include "app/InstanceGuard.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zep
{
namespace
{
/** Fills a Unix socket address; false when the path does not fit. */
bool makeSocketAddress (const juce::File& file, sockaddr_un& address)
{
    const auto path = file.getFullPathName().toStdString();
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;

    // The terminating zero needs a place too: where sun_path holds 108 bytes, as on Linux, a path
    // of 107 fits and one of 108 is refused.
    if (path.size() >= sizeof (address.sun_path))
        return false;

    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
    return true;
}
} // namespace

juce::File InstanceGuard::chooseFolder (const juce::File& settingsFolder)
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    if (runtime.isNotEmpty() && juce::File::isAbsolutePath (runtime) && juce::File (runtime).isDirectory())
        return juce::File (runtime);

    return settingsFolder;
}

InstanceGuard::InstanceGuard (const juce::File& folderToUse, std::function<void()> onAnotherInstanceStarted)
    : folder (folderToUse), handler (std::move (onAnotherInstanceStarted))
{
    if (!folder.isDirectory())
    {
        if (folder.createDirectory().wasOk())
            ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    }

    const auto lockPath = getLockFile().getFullPathName();
    lockFd = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

    if (lockFd < 0)
    {
        std::fprintf (stderr,
                      "Velmora Plinkett: cannot open %s (%s); running without the one-instance check\n",
                      lockPath.toRawUTF8(),
                      std::strerror (errno));
        return;
    }

    // LOCK_NB makes a held lock fail with EWOULDBLOCK at once, where a plain LOCK_EX would hang
    // the second start until the first ends.
    if (::flock (lockFd, LOCK_EX | LOCK_NB) != 0)
    {
        if (errno == EWOULDBLOCK)
        {
            anotherInstanceRunning = true;
            notifyRunningInstance (getSocketFile());
        }
        else
        {
            std::fprintf (stderr,
                          "Velmora Plinkett: cannot lock %s (%s); running without the one-instance check\n",
                          lockPath.toRawUTF8(),
                          std::strerror (errno));
        }

        ::close (lockFd);
        lockFd = -1;
        return;
    }

    startListening();
}

InstanceGuard::~InstanceGuard()
{
    // The socket path is removed while the lock is still held. Once the lock is released, a new
    // instance may bind its own socket there, and a late unlink would remove that one.
    if (listenFd >= 0)
    {
        // The event loop lets go of the descriptor before it is closed, as the system may reuse
        // its number.
        juce::LinuxEventLoop::unregisterFdCallback (listenFd);
        ::close (listenFd);
        ::unlink (getSocketFile().getFullPathName().toRawUTF8());
    }

    // Closing the file releases the lock. The file itself stays: removing it could let two
    // instances lock two different files.
    if (lockFd >= 0)
        ::close (lockFd);
}

void InstanceGuard::startListening()
{
    sockaddr_un address;

    if (!makeSocketAddress (getSocketFile(), address))
    {
        std::fprintf (
            stderr,
            "Velmora Plinkett: the path %s is too long for a socket; a second start will not raise this window\n",
            getSocketFile().getFullPathName().toRawUTF8());
        return;
    }

    // Holding the lock, this instance owns the socket path: whatever is there was left behind.
    ::unlink (address.sun_path);

    listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (listenFd < 0)
        return;

    // bind creates the socket file with the mode the umask leaves: 0777 without 0177 is 0600,
    // owner only. The mask belongs to the whole process, so it is put back straight away.
    const auto previousMask = ::umask (0177);
    const bool bound = ::bind (listenFd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    ::umask (previousMask);

    if (!bound || ::listen (listenFd, 8) != 0)
    {
        std::fprintf (stderr,
                      "Velmora Plinkett: cannot listen on %s (%s); a second start will not raise this window\n",
                      address.sun_path,
                      std::strerror (errno));
        ::close (listenFd);
        listenFd = -1;
        return;
    }

    juce::LinuxEventLoop::registerFdCallback (listenFd, [this] (int) { acceptPending(); });
}

void InstanceGuard::acceptPending()
{
    for (;;)
    {
        // One callback may stand for several waiting connections, so the loop takes them all; the
        // non-blocking accept fails once none is left, which ends it.
        const int connection = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);

        if (connection < 0)
            return;

        ucred credentials{};
        socklen_t length = sizeof (credentials);
        const bool sameUser = ::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
                              && length == sizeof (credentials) && credentials.uid == ::getuid();
        ::close (connection);

        if (sameUser && handler != nullptr)
            handler();
    }
}

void InstanceGuard::notifyRunningInstance (const juce::File& socketFile)
{
    sockaddr_un address;

    if (!makeSocketAddress (socketFile, address))
        return;

    const int connection = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (connection < 0)
        return;

    if (::connect (connection, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
    {
        const char request = raiseRequest;
        // The other side closes without reading, and without MSG_NOSIGNAL a send after that would
        // raise SIGPIPE, which by default ends the process.
        [[maybe_unused]] const auto sent = ::send (connection, &request, 1, MSG_NOSIGNAL);
    }

    ::close (connection);
}

} // namespace zep
