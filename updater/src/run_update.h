#pragma once

#include "manifest.h"
#include "options.h"
#include "process.h"

#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

namespace wexa::updater
{

inline constexpr const char *kUpdaterVersion = "1.0.0";

// What a run depends on besides its command line; tests shorten the waits.
struct Environment {
    KeyTable keys = trustedKeys();
    // The version of the build this updater was installed with; no manifest at or below it
    // is installed (an old signed manifest cannot downgrade the program).
    std::string installedVersion = WEXA_INSTALLED_VERSION;
    std::string robocopy = systemProgram("robocopy");
    std::chrono::milliseconds watch{30000};
    std::chrono::milliseconds poll{500};
    std::ostream *out = nullptr; // standard output when null
    std::ostream *err = nullptr; // standard error when null
};

// Whether this build reads the test hooks (WEXA_UPDATER_WATCH_MS); never in a release build.
#ifndef WEXA_UPDATER_TEST_HOOKS
#define WEXA_UPDATER_TEST_HOOKS 0
#endif
inline constexpr bool kTestHooks = WEXA_UPDATER_TEST_HOOKS;

// The environment of the program; with testHooks, WEXA_UPDATER_WATCH_MS shortens the watch of
// the restarted program.
Environment processEnvironment(bool testHooks = kTestHooks);

// One update run from its options; the process exit code (0, 1 or 2).
int runUpdate(const Options &options, const Environment &env = {});

// The program: parses args (without the program name), prints usage texts; the exit code.
int updaterMain(const std::string &program, const std::vector<std::string> &args,
                const Environment &env = {});

} // namespace wexa::updater
