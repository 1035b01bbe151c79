#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wexa::updater
{

// Limits where this process loads libraries from to the system folder (Windows; nothing
// elsewhere). Called first thing in main.
void restrictLibrarySearch();

// The full path of a program of the system (robocopy) in the system folder on Windows; the
// plain name, looked up in PATH, elsewhere (where the stand-ins take its place).
std::string systemProgram(const std::string &name);

// A started child process that can be waited for once.
class Child
{
public:
    // Starts program with args in workingDir (empty: the current one). Error when it cannot be
    // started. On Windows program must be a full path (nothing is looked up, so no program
    // planted beside the updater or in the working directory can stand in for it); elsewhere
    // a plain name is looked up in PATH.
    static Child start(const std::string &program, const std::vector<std::string> &args,
                       const std::string &workingDir);

    // Waits for the end; the exit code (128 + signal for a process ended by a signal).
    int wait();

    Child(Child &&other) noexcept;
    Child &operator=(Child &&other) = delete;
    Child(const Child &) = delete;
    ~Child();

private:
    Child() = default;
    std::intptr_t _handle = 0;
};

// Runs program and waits for it; its exit code.
int runAndWait(const std::string &program, const std::vector<std::string> &args,
               const std::string &workingDir = {});

// "exit status N": the text of a non-zero exit.
std::string exitText(int code);

} // namespace wexa::updater
