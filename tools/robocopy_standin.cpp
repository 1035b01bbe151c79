// A stand-in for the Windows file-copy tool on other systems: the same command line
// (source, destination, switches) and the same exit code bits, for the switches the updater
// uses. 1: files copied, 2: extra entries in the destination, 8: some copies failed,
// 16: nothing done (bad switch, missing source).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace
{

struct Run {
    bool recurse = false;
    bool mirror = false;
    int retries = 1000000; // the real tool's defaults
    int waitSec = 30;
    int code = 0;
};

bool sameFile(const fs::path &a, const fs::path &b)
{
    std::error_code ec;
    if (!fs::exists(b, ec) || fs::is_directory(b, ec))
        return false;
    return fs::file_size(a, ec) == fs::file_size(b, ec) &&
           fs::last_write_time(a, ec) == fs::last_write_time(b, ec);
}

void copyEntry(Run &run, const fs::directory_entry &entry, const fs::path &target)
{
    std::error_code ec;
    if (entry.is_symlink(ec)) {
        fs::remove(target, ec);
        fs::copy_symlink(entry.path(), target, ec);
        if (ec)
            run.code |= 8;
        else
            run.code |= 1;
        return;
    }
    if (sameFile(entry.path(), target))
        return;
    // Replaced by removing first: MinGW's runtime takes any two files of one drive for the
    // same file (no inode numbers) and refuses to copy one over the other.
    if (fs::is_directory(target, ec))
        fs::remove_all(target, ec);
    else
        fs::remove(target, ec);
    // A failed copy is tried again /R times after /W seconds (a file still held briefly).
    for (int attempt = 0;; ++attempt) {
        ec.clear();
        if (fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec) && !ec)
            break;
        if (attempt >= run.retries) {
            std::cerr << "ERROR copying " << entry.path() << ": " << ec.message() << "\n";
            run.code |= 8;
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(run.waitSec));
    }
    fs::last_write_time(target, fs::last_write_time(entry.path(), ec), ec);
    run.code |= 1;
}

void copyTree(Run &run, const fs::path &source, const fs::path &destination)
{
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) {
        std::cerr << "ERROR creating " << destination << ": " << ec.message() << "\n";
        run.code |= 8;
        return;
    }
    std::set<fs::path> seen;
    for (const fs::directory_entry &entry : fs::directory_iterator(source, ec)) {
        const fs::path target = destination / entry.path().filename();
        seen.insert(entry.path().filename());
        std::error_code e;
        if (entry.is_directory(e) && !entry.is_symlink(e)) {
            if (!run.recurse)
                continue;
            if (fs::exists(target, e) && !fs::is_directory(target, e))
                fs::remove(target, e);
            copyTree(run, entry.path(), target);
        } else {
            copyEntry(run, entry, target);
        }
    }
    if (ec) {
        run.code |= 8;
        return;
    }
    for (const fs::directory_entry &entry : fs::directory_iterator(destination, ec)) {
        if (seen.count(entry.path().filename()))
            continue;
        run.code |= 2;
        if (run.mirror) {
            std::error_code e;
            fs::remove_all(entry.path(), e);
            if (e)
                run.code |= 8;
        }
    }
}

bool knownSwitch(const std::string &s)
{
    static const std::set<std::string> plain{"/E", "/NFL", "/NDL", "/NJH", "/NJS", "/NP", "/MIR"};
    if (plain.count(s))
        return true;
    if (s.rfind("/R:", 0) == 0 || s.rfind("/W:", 0) == 0)
        return s.size() > 3 && s.find_first_not_of("0123456789", 3) == std::string::npos;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::cerr << "usage: robocopy <source> <destination> [switches]\n";
        return 16;
    }
    Run run;
    for (int i = 3; i < argc; ++i) {
        const std::string s = argv[i];
        if (!knownSwitch(s)) {
            std::cerr << "ERROR : Invalid Parameter #" << i << " : \"" << s << "\"\n";
            return 16;
        }
        if (s == "/E")
            run.recurse = true;
        if (s == "/MIR")
            run.recurse = run.mirror = true;
        if (s.rfind("/R:", 0) == 0)
            run.retries = std::stoi(s.substr(3));
        if (s.rfind("/W:", 0) == 0)
            run.waitSec = std::stoi(s.substr(3));
    }
    const fs::path source = argv[1];
    std::error_code ec;
    if (!fs::is_directory(source, ec)) {
        std::cerr << "ERROR : source directory " << source << " not found\n";
        return 16;
    }
    copyTree(run, source, argv[2]);
    return run.code;
}
