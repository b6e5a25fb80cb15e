/*
 * Runs a function in a forked copy of the test process, so that a crash, an endless loop or
 * runaway memory use ends the copy and not the tests. The child writes its result and its stderr
 * to two temporary files, and the parent polls until the child ends or the deadline passes. The
 * parent then turns the files and the wait status into a ChildProcessRun, which describe() puts
 * into words.
 */
#include "support/ChildProcessRun.h"

#include "support/SanitizedBuild.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zep::test
{
std::string ChildProcessRun::describe() const
{
    // A result exists only after a clean end, so it is asked for first. The deadline comes before
    // the signal because that run returns with its signal not filled in.
    if (result.has_value())
        return "returned " + std::to_string (*result);

    if (killedAtDeadline)
        return "killed at the deadline";

    if (signal != 0)
        return "crashed with signal " + std::to_string (signal);

    return "ended with status " + std::to_string (exitStatus) + " before returning";
}

ChildProcessRun runInChildProcess (const std::function<int()>& function, double deadlineSeconds)
{
    // The function's result comes back through a file: an exit status alone could not tell it from
    // a sanitizer's report ending the child.
    const juce::TemporaryFile errorFile, resultFile;
    const auto errorPath = errorFile.getFile().getFullPathName();
    const auto resultPath = resultFile.getFile().getFullPathName();
    // Empties the output buffers before the fork. Otherwise the child would inherit pending text
    // and print it a second time.
    std::fflush (nullptr);
    const auto child = ::fork();

    if (child == 0)
    {
        const auto errors = ::open (errorPath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2 (errors, STDERR_FILENO);

        // Sanitizers reserve far more address space than 4 GiB, so the limit applies to plain
        // builds only.
        if (!isSanitizedBuild)
        {
            constexpr rlim_t fourGiB = rlim_t (4) << 30;
            const rlimit limit{ fourGiB, fourGiB };
            ::setrlimit (RLIMIT_AS, &limit);
        }

        // An exception must not leave the function: the test framework would catch it in the
        // child and go on running the other tests there.
        int result = 0;

        try
        {
            result = function();
        }
        catch (const std::exception& exception)
        {
            std::fprintf (stderr, "uncaught exception: %s\n", exception.what());
            // Ends the child by SIGABRT, so the parent reports a crash.
            std::abort();
        }
        catch (...)
        {
            std::abort();
        }

        const auto text = std::to_string (result);
        std::fflush (nullptr);
        const auto results = ::open (resultPath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Status 0 promises that the whole number was written.
        const auto written = ::write (results, text.data(), text.size()) == (ssize_t) text.size();
        ::_exit (written ? 0 : 1); // no exit handlers: they belong to the test process
    }

    ChildProcessRun run;
    int status = 0;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + deadlineSeconds * 1000.0;

    // waitpid gives 0 while the child still runs, and the loop asks about every 5 ms. If fork
    // failed, child is -1: the loop is skipped and the exit status becomes -1.
    while (child > 0 && ::waitpid (child, &status, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            // The second waitpid blocks until the killed child is collected, so no zombie process
            // stays behind.
            run.killedAtDeadline = true;
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
            break;
        }

        ::usleep (5000);
    }

    run.errors = errorFile.getFile().loadFileAsString().toStdString();

    if (run.killedAtDeadline)
        return run;

    run.signal = child > 0 && WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    run.exitStatus = child > 0 && WIFEXITED (status) ? WEXITSTATUS (status) : -1;

    // All three conditions are needed: a function that calls exit(0) itself ends with status 0 but
    // leaves the result file empty, and so yields no result.
    if (run.signal == 0 && run.exitStatus == 0 && resultFile.getFile().getSize() > 0)
        run.result = resultFile.getFile().loadFileAsString().getIntValue();

    return run;
}
} // namespace zep::test
