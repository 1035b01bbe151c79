// wexa-updater: verifies a downloaded update, installs it silently, restarts the program and
// rolls back when the new build does not come up.
#include "process.h"
#include "run_update.h"

#include <sodium.h>

#include <iostream>

#ifdef _WIN32
#include "file_io.h"

// windows.h first: the other Windows headers need its definitions.
#include <windows.h>

#include <shellapi.h>
#endif

int main(int argc, char **argv)
{
    // Before anything is loaded: libraries only from the system folder, never from the work
    // directory this copy runs from.
    wexa::updater::restrictLibrarySearch();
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
    return wexa::updater::updaterMain(argc > 0 ? argv[0] : "wexa-updater", args,
                                      wexa::updater::processEnvironment());
}
