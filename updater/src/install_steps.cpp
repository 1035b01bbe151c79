/*
 * Carries out the single steps of an update: waiting until the program's file is released, copying
 * directory trees, starting and watching the program, thinning out backups, stamping times and
 * comparing versions. The functions share no state, so their order is up to the caller. Processes
 * go through Child and runAndWait. waitAppExit reports by its return value, robocopy and
 * launchAndWatch throw Error, while launch and pruneBackups swallow failures.
 */
#include "install_steps.h"

#include "file_io.h"
#include "manifest.h"
#include "process.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace wexa::updater
{

namespace fs = std::filesystem;

namespace
{

// Both calls fill a tm owned by the caller instead of a shared static one; they take their
// arguments in opposite order.
std::tm localTime(std::chrono::system_clock::time_point at)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return tm;
}

std::string format(std::chrono::system_clock::time_point at, const char *pattern)
{
    const std::tm tm = localTime(at);
    // The longer pattern in use yields 19 characters for a four-digit year, plus the terminator.
    char buf[32];
    std::strftime(buf, sizeof buf, pattern, &tm);
    return buf;
}

// "r+b" needs an existing file and leaves its content alone, unlike "wb", which would truncate the
// program. A missing file also counts as not writable.
bool canOpenForWriting(const std::string &path)
{
#ifdef _WIN32
    std::FILE *f = _wfopen(pathOf(path).c_str(), L"r+b");
#else
    std::FILE *f = std::fopen(path.c_str(), "r+b");
#endif
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

std::int64_t partValue(const std::string &part)
{
    const char *begin = part.data();
    const char *end = begin + part.size();
    // from_chars accepts "-" but not "+", so a single plus is skipped: "+5" gives 5, "-5" gives
    // -5, and "+-5" stays whole and gives 0.
    if (begin != end && (*begin == '+' || *begin == '-') && begin + 1 != end && begin[1] != '+' &&
        begin[1] != '-') {
        if (*begin == '+')
            ++begin;
    }
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // The whole part must be a number that fits: "5x", an empty part and an overflow all give 0.
    return ec == std::errc() && ptr == end && begin != end ? value : 0;
}

std::array<std::int64_t, 3> partsOf(const std::string &version)
{
    std::array<std::int64_t, 3> parts{};
    std::size_t start = 0;
    // "1.2" gives {1, 2, 0}, and a fourth part is ignored. A trailing dot leaves start equal to
    // the size, which substr still accepts.
    for (std::size_t i = 0; i < parts.size() && start <= version.size(); ++i) {
        const std::size_t dot = version.find('.', start);
        parts[i] = partValue(version.substr(start, dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

} // namespace

bool waitAppExit(const std::string &appExe, std::chrono::milliseconds limit,
                 std::chrono::milliseconds poll)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Tried before the deadline is looked at, so even a zero limit gets one attempt.
        if (canOpenForWriting(appExe))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(poll);
    }
}

void robocopy(const std::string &program, const std::string &source, const std::string &destination,
              bool mirror)
{
    std::vector<std::string> args{source, destination, "/E",  "/NFL", "/NDL",
                                  "/NJH", "/NJS",      "/NP", "/R:2", "/W:2"};
    if (mirror)
        args.push_back("/MIR");
    // Robocopy's codes are bit flags: values below 8 report copied, extra or mismatched files, so
    // 1 is a normal success.
    const int code = runAndWait(program, args);
    if (code > 7)
        throw Error("robocopy " + exitText(code));
}

void launch(const std::string &appExe)
{
    try {
        Child::start(appExe, {}, utf8Of(pathOf(appExe).parent_path()));
    } catch (const Error &) {
    }
}

void launchAndWatch(const std::string &appExe, std::chrono::milliseconds watch)
{
    auto child =
        std::make_shared<Child>(Child::start(appExe, {}, utf8Of(pathOf(appExe).parent_path())));
    // One result, posted by a background wait; abandoned when the watch ends first.
    auto result = std::make_shared<std::promise<int>>();
    // A future from a promise does not block in its destructor, so returning on a timeout is
    // immediate. The thread holds shared ownership of child and promise, which keeps both valid
    // after that return.
    std::future<int> ended = result->get_future();
    std::thread([child, result] { result->set_value(child->wait()); }).detach();
    if (ended.wait_for(watch) == std::future_status::timeout)
        return;
    // Ending within the watch time is a failure even with code 0.
    const int code = ended.get();
    throw Error(code == 0 ? "主程序提前退出" : exitText(code));
}

void pruneBackups(const std::string &workDir) noexcept
{
    // Runs after a successful update: nothing here may turn that into a failure.
    try {
        std::error_code ec;
        fs::directory_iterator it(pathOf(workDir) / "backup", ec);
        std::vector<std::pair<fs::file_time_type, fs::path>> dirs;
        // On a listing error ec ends the loop and the check below returns before anything is
        // deleted.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code e;
            if (!it->is_directory(e) || e)
                continue;
            const auto time = it->last_write_time(e);
            if (!e)
                dirs.emplace_back(time, it->path());
        }
        if (ec || dirs.size() < 3)
            return;
        // Newest first, so deletion starts at index 2: of five directories the three oldest go.
        std::sort(dirs.begin(), dirs.end(),
                  [](const auto &a, const auto &b) { return a.first > b.first; });
        for (std::size_t i = 2; i < dirs.size(); ++i) {
            std::error_code ignored;
            fs::remove_all(dirs[i].second, ignored);
        }
    } catch (...) {
    }
}

std::string backupStamp(std::chrono::system_clock::time_point at)
{
    return format(at, "%Y%m%d-%H%M%S");
}

std::string logStamp(std::chrono::system_clock::time_point at)
{
    return format(at, "%Y-%m-%d %H:%M:%S");
}

// Compares numerically from the left: 1.10.0 is newer than 1.9.5 because 10 > 9. Equal versions
// are not newer.
bool versionNewer(const std::string &version, const std::string &current)
{
    const auto a = partsOf(version);
    const auto b = partsOf(current);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return a[i] > b[i];
    }
    return false;
}

} // namespace wexa::updater
