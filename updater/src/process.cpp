/*
 * Runs a child to its end through Child::start and wait, and words exit codes for messages.
 */
#include "process.h"

namespace wexa::updater
{

int runAndWait(const std::string &program, const std::vector<std::string> &args,
               const std::string &workingDir)
{
    return Child::start(program, args, workingDir).wait();
}

std::string exitText(int code)
{
    return "exit status " + std::to_string(code);
}

} // namespace wexa::updater
