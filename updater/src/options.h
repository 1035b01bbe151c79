#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wexa::updater
{

// The command line of one run.
struct Options {
    std::int64_t pid = 0;
    std::string installer;
    std::string manifest;
    std::string appDir;
    std::string appExe;
    std::string workDir;
    std::int64_t waitSec = 120;
    bool verifyOnly = false;
};

struct ParseResult {
    enum class Kind { Run, Help, Error };
    Kind kind = Kind::Run;
    Options options;
    std::string error; // the error line for Kind::Error
};

// Options take one or two leading dashes and their value as the next argument or after "=";
// "verify-only" takes no value, or "=true" / "=false". Parsing stops at the first argument
// that is not an option.
ParseResult parseOptions(const std::vector<std::string> &args);

// The list of options with their usage texts, as printed for help and after an error.
std::string usageText(const std::string &program);

} // namespace wexa::updater
