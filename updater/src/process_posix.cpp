/*
 * Implements Child with fork, exec and waitpid, the handle being the child's process id. start
 * returns only after the exec has succeeded or failed, so a program that cannot be run is an Error
 * there and not an odd exit code from wait.
 */
#include "manifest.h"
#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wexa::updater
{

void restrictLibrarySearch() {}

std::string systemProgram(const std::string &name)
{
    return name;
}

Child Child::start(const std::string &program, const std::vector<std::string> &args,
                   const std::string &workingDir)
{
    // Owns the strings that pointers refers to, so it must not change after they are collected.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> pointers;
    for (std::string &a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);

    // The child reports a failed exec through this pipe; a successful one closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw Error(std::string("pipe: ") + std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid < 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        throw Error(std::string("fork: ") + std::strerror(error));
    }
    if (pid == 0) {
        ::close(report[0]);
        int error = 0;
        // The directory changes before the exec, so a relative program path containing a slash is
        // resolved from workingDir.
        if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0)
            error = errno;
        else {
            ::execvp(program.c_str(), pointers.data());
            error = errno;
        }
        [[maybe_unused]] auto written = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    // The parent's write end is closed by now; otherwise read would never see the end of the pipe
    // after a successful exec.
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // A full int is the child's errno; 0 bytes mean the exec went through. The failed child is
    // reaped here so that no zombie remains.
    if (got == sizeof error) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        throw Error("exec: " + quoted(program) + ": " + std::strerror(error));
    }
    Child child;
    child._handle = pid;
    return child;
}

int Child::wait()
{
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(pid_t(_handle), &status, 0);
    } while (done < 0 && errno == EINTR);
    _handle = 0;
    if (done < 0)
        return 128;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child killed by signal 9 gives 137.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

Child::Child(Child &&other) noexcept : _handle(other._handle)
{
    other._handle = 0;
}

Child::~Child() = default; // an unwaited child is left to run on its own

} // namespace wexa::updater
