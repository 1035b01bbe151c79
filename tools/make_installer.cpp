// make-installer: a stand-in for the silent Windows installer that the updater runs.
//   make-installer SOURCE-DIR OUTPUT   writes OUTPUT: a copy of this program with SOURCE-DIR's
//                                      content appended, which is then the installer.
//   <installer> /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /NOCANCEL /CLOSEAPPLICATIONS
//               /DIR=<dir> /LOG=<file>  installs the content into <dir>.
// Exit codes as the real installer's: 0 installed, 1 bad command line, 4 failure while
// installing. The appended content: entries of kind ('d', 'f' or 'x' for an executable),
// path length, path ('/'-separated), size and bytes, then the offset where they begin and a
// closing mark.
#include "file_io.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// These are the last 8 bytes of an installer. With the 8-byte offset before them they form the
// 16-byte trailer that payloadStart looks for.
constexpr char kMark[8] = {'W', 'E', 'X', 'A', 'S', 'E', 'T', '1'};

std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the lowest byte first whatever the host's byte order: 300 (0x012C) becomes 2C 01 and six
// zero bytes.
void putNumber(std::string &out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(char((value >> (8 * i)) & 0xFF));
}

std::uint64_t numberAt(const std::string &data, std::size_t at)
{
    if (at + 8 > data.size())
        throw std::runtime_error("truncated");
    std::uint64_t value = 0;
    // The cast to unsigned char matters where char is signed: a byte such as 0xFF would otherwise
    // widen to a negative number and set all the higher bits.
    for (int i = 0; i < 8; ++i)
        value |= std::uint64_t(static_cast<unsigned char>(data[at + std::size_t(i)])) << (8 * i);
    return value;
}

// Where the appended content begins, or 0 for the plain program.
std::size_t payloadStart(const std::string &self)
{
    // The length test comes first, since both subtractions from the size would wrap on a shorter
    // file.
    if (self.size() < 16 || std::memcmp(self.data() + self.size() - 8, kMark, 8) != 0)
        return 0;
    return std::size_t(numberAt(self, self.size() - 16));
}

bool executable(const fs::path &path)
{
    return (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// Builds the installer in memory: the program, the entries, then the trailer. A file "a.txt" of 3
// bytes takes 1 + 8 + 5 + 8 + 3 = 25 bytes. Any change to this layout must be made in extract as
// well.
int make(const fs::path &source, const fs::path &output)
{
    if (!fs::is_directory(source)) {
        std::cerr << "make-installer: " << source.string() << " is not a directory\n";
        return 2;
    }
    std::string self = readAll(wexa::updater::programPath());
    if (const std::size_t start = payloadStart(self))
        self.resize(start);
    // Entries begin right after the program, so a program of 50000 bytes gives offset 50000. It is
    // above 0, which payloadStart reserves for "no content".
    const std::uint64_t start = self.size();
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(source)) {
        const std::u8string rel = fs::relative(entry.path(), source).generic_u8string();
        // Directories are stored as well, with size 0 and no bytes, so that empty ones are
        // recreated.
        const bool dir = entry.is_directory();
        self.push_back(dir ? 'd' : executable(entry.path()) ? 'x' : 'f');
        putNumber(self, rel.size());
        self.append(rel.begin(), rel.end());
        const std::string content = dir ? std::string() : readAll(entry.path());
        putNumber(self, content.size());
        self += content;
    }
    putNumber(self, start);
    self.append(kMark, sizeof kMark);
    // Written under a temporary name and renamed at the end, so a failed write leaves no half-made
    // file at the output path. The inner block closes the stream before the permissions and the
    // rename.
    const fs::path tmp = output.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << self;
        if (!out.flush()) {
            std::cerr << "make-installer: cannot write " << tmp.string() << "\n";
            return 2;
        }
    }
    // The output is itself a program to be run, and a newly created file has no execute
    // permission.
    fs::permissions(tmp, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    fs::rename(tmp, output);
    return 0;
}

// Without a /LOG= switch the path is empty, the stream does not open and say() does nothing. Lines
// are appended, and std::endl flushes every one, so the log can be followed while the installation
// runs.
class Log
{
public:
    explicit Log(const fs::path &path) : _out(path, std::ios::app) {}
    void say(const std::string &text)
    {
        if (!_out.is_open())
            return;
        const std::time_t t = std::time(nullptr);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
        _out << stamp << "   " << text << std::endl;
    }

private:
    std::ofstream _out;
};

// Walks the entries in the order make wrote them, moving "at" past each field. It throws on
// failure, and files written before that stay in place.
void extract(const std::string &self, std::size_t at, const fs::path &dir)
{
    // The trailer's 16 bytes are not part of the entries.
    const std::size_t end = self.size() - 16;
    while (at < end) {
        const char kind = self[at++];
        const std::size_t pathSize = std::size_t(numberAt(self, at));
        at += 8;
        const std::string rel = self.substr(at, pathSize);
        at += pathSize;
        const std::size_t size = std::size_t(numberAt(self, at));
        at += 8;
        if (at + size > end)
            throw std::runtime_error("truncated");
        const fs::path target = dir / fs::path(std::u8string(rel.begin(), rel.end()));
        if (kind == 'd') {
            fs::create_directories(target);
        } else {
            // Creates the parents itself, so a file does not depend on its directory's entry
            // having come first.
            fs::create_directories(target.parent_path());
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            out.write(self.data() + at, std::streamsize(size));
            if (!out.flush())
                throw std::runtime_error("cannot write " + target.string());
            // Adds the owner's execute bit to the file's existing permissions instead of replacing
            // them.
            if (kind == 'x')
                fs::permissions(target, fs::perms::owner_exec, fs::perm_options::add);
        }
        at += size;
    }
}

// Command line errors return 1 before the log is opened or the target touched; exceptions while
// installing are logged and return 4.
int install(const std::string &self, std::size_t start, const std::vector<std::string> &args)
{
    fs::path dir;
    fs::path logPath;
    for (const std::string &arg : args) {
        // Accepted without effect, as there are no windows or restarts to suppress here; any other
        // unknown switch is refused.
        if (arg == "/VERYSILENT" || arg == "/SILENT" || arg == "/SUPPRESSMSGBOXES" ||
            arg == "/NORESTART" || arg == "/NOCANCEL" || arg == "/CLOSEAPPLICATIONS" ||
            arg == "/SP-")
            continue;
        // rfind with position 0 tests for a prefix, and 5 is the length of both "/DIR=" and
        // "/LOG=". "/DIR=/tmp/Wexa" gives /tmp/Wexa; if a switch is repeated, the last one counts.
        if (arg.rfind("/DIR=", 0) == 0)
            dir = fs::path(std::u8string(arg.begin() + 5, arg.end()));
        else if (arg.rfind("/LOG=", 0) == 0)
            logPath = fs::path(std::u8string(arg.begin() + 5, arg.end()));
        else {
            std::cerr << "unknown switch: " << arg << "\n";
            return 1;
        }
    }
    if (dir.empty()) {
        std::cerr << "no /DIR= given\n";
        return 1;
    }
    Log log(logPath);
    log.say("Setup started: " + wexa::updater::programPath().string());
    log.say("Installing into " + dir.string());
    try {
        // An existing directory is no error: stored files overwrite those of the same name, and
        // others are left alone.
        fs::create_directories(dir);
        extract(self, start, dir);
    } catch (const std::exception &e) {
        log.say(std::string("Installation failed: ") + e.what());
        return 4;
    }
    log.say("Installation process succeeded.");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string self = readAll(wexa::updater::programPath());
    // One executable plays both parts: with content attached it installs, without it it packs.
    if (const std::size_t start = payloadStart(self))
        return install(self, start, args);
    if (args.size() != 2) {
        std::cerr << "usage: make-installer SOURCE-DIR OUTPUT\n";
        return 2;
    }
    try {
        return make(args[0], args[1]);
    } catch (const std::exception &e) {
        std::cerr << "make-installer: " << e.what() << "\n";
        return 2;
    }
}
