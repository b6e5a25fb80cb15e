#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zep::test
{
/** How a function run by runInChildProcess ended. */
struct ChildProcessRun
{
    std::optional<int> result; ///< what the function returned, when it returned
    bool killedAtDeadline = false; ///< still running at the deadline (blocked, say), and killed
    int signal = 0; ///< the signal that ended it (a crash)
    int exitStatus = 0; ///< the status it ended with otherwise (a sanitizer's report, an abort)
    std::string errors; ///< what it wrote to the standard error stream

    /** "returned 2", "crashed with signal 11" or "killed at the deadline", for a failure message. */
    std::string describe() const;
};

/** Runs the function in a child process (a copy of this one made by fork, so the test's state is
    there and nothing it does comes back) and waits for it: code that may crash or block for ever
    fails the case that runs it instead of ending or stopping the whole test run. The child's
    standard error stream is captured; outside the sanitizer builds its memory is limited to 4 GiB
    (a runaway allocation fails there instead of exhausting the machine). A child still running
    after `deadlineSeconds` is killed: a generous deadline, for hangs only. */
ChildProcessRun runInChildProcess (const std::function<int()>& function, double deadlineSeconds = 120.0);
} // namespace zep::test
