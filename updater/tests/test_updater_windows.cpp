// Where the updater takes the programs and libraries it runs from: robocopy from the system
// folder, every program by its full path, libraries from the system folder only; nothing planted
// beside the updater's copy or in a working directory stands in for them.
#include "file_io.h"
#include "manifest.h"
#include "process.h"
#include "run_update.h"
#include "updater_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace wexa::updater;
using namespace wexa::updater::testing;

namespace
{

TEST(UpdaterPrograms, RobocopyComesFromTheSystemFolder)
{
#ifdef _WIN32
    std::wstring dir(MAX_PATH, L'\0');
    dir.resize(GetSystemDirectoryW(dir.data(), UINT(dir.size())));
    EXPECT_EQ(pathOf(systemProgram("robocopy")), fs::path(dir) / L"robocopy.exe");
    EXPECT_TRUE(pathOf(Environment{}.robocopy).is_absolute());
#endif
    EXPECT_EQ(Environment{}.robocopy, systemProgram("robocopy"));
}

#ifdef _WIN32
TEST(UpdaterPrograms, APlainNameIsNotLookedUpInTheCurrentOrWorkingDirectory)
{
    UpdaterFixture f;
    const fs::path planted = f.standIn("robocopy", "behaviour=quit");
    const fs::path saved = fs::current_path();
    fs::current_path(planted.parent_path());
    for (const char *name : {"robocopy", "robocopy.exe"})
        EXPECT_THROW(runAndWait(name, {}, planted.parent_path().string()), Error) << name;
    fs::current_path(saved);
    EXPECT_EQ(f.report(), "");
    // By its full path it runs.
    EXPECT_EQ(runAndWait(planted.string(), {}), 0);
    EXPECT_EQ(f.report(), "robocopy started\n");
}

TEST(UpdaterPrograms, LibrariesComeOnlyFromTheSystemFolder)
{
    // The fixture library lies beside this program, as a planted one would beside the
    // updater's copy in the work directory.
    restrictLibrarySearch();
    EXPECT_EQ(LoadLibraryW(L"wexa_planted.dll"), nullptr);
    const HMODULE beside =
        LoadLibraryExW(L"wexa_planted.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    EXPECT_NE(beside, nullptr) << "the fixture library is missing";
    if (beside)
        FreeLibrary(beside);
}
#endif

TEST(UpdaterPrograms, TheWatchHookIsReadOnlyByTestBuilds)
{
#ifdef _WIN32
    _putenv_s("WEXA_UPDATER_WATCH_MS", "1500");
#else
    ::setenv("WEXA_UPDATER_WATCH_MS", "1500", 1);
#endif
    EXPECT_EQ(processEnvironment(false).watch, std::chrono::milliseconds(30000));
    EXPECT_EQ(processEnvironment(true).watch, std::chrono::milliseconds(1500));
    EXPECT_TRUE(kTestHooks); // this is a test build
}

} // namespace
