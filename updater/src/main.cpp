// wexa-updater: verifies a downloaded update, installs it silently, restarts the program and
// rolls back when the new build does not come up.
#include "run_update.h"

#include <sodium.h>

#include <cstdlib>
#include <iostream>

#ifdef _WIN32
#include "file_io.h"

#include <shellapi.h>
#include <windows.h>
#endif

int main(int argc, char **argv)
{
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
    if (sodium_init() < 0) {
        std::cerr << "libsodium init failed\n";
        return 2;
    }
#ifdef _WIN32
    // The ANSI argv cannot hold every path; take the wide command line as UTF-8.
    std::vector<std::string> args;
    int count = 0;
    if (wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            args.push_back(wexa::updater::utf8Of(std::filesystem::path(wide[i])));
        LocalFree(wide);
    }
#else
    std::vector<std::string> args(argv + 1, argv + argc);
#endif
    wexa::updater::Environment env;
    // Tests of the whole path shorten the watch of the restarted program.
    if (const char *watch = std::getenv("WEXA_UPDATER_WATCH_MS"); watch && *watch)
        env.watch = std::chrono::milliseconds(std::atoll(watch));
    return wexa::updater::updaterMain(argc > 0 ? argv[0] : "wexa-updater", args, env);
}
