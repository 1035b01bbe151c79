#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wexa::updater
{

// A started child process that can be waited for once.
class Child
{
public:
    // Starts program (looked up in PATH when it has no directory) with args in workingDir
    // (empty: the current one). Error when it cannot be started.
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
