/*
 * Converts between UTF-8 strings and paths, locates the running executable and reads files. All
 * reading goes through forEachChunk, which passes blocks to a callback; readFile is the same loop
 * with a callback that collects them up to a limit. Failures to open or read surface as Error with
 * the path in the message.
 */
#include "file_io.h"

#include "manifest.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace wexa::updater
{

namespace
{

// Closes the file on every way out, including when a callback throws.
struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr openForReading(const std::string &path)
{
#ifdef _WIN32
    std::FILE *f = _wfopen(pathOf(path).c_str(), L"rb");
#else
    std::FILE *f = std::fopen(path.c_str(), "rb");
#endif
    if (!f)
        throw Error("open " + path + ": " + std::strerror(errno));
    return FilePtr(f);
}

} // namespace

std::filesystem::path programPath()
{
#ifdef _WIN32
    // Large enough for the longest Windows path; the call returns the length written, and resize
    // cuts the buffer to it.
    std::wstring buffer(32768, L'\0');
    buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size())));
    return buffer;
#else
    return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

std::filesystem::path pathOf(const std::string &utf8)
{
    // The char8_t type marks the bytes as UTF-8; a plain string would be read in the Windows code
    // page.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string readFile(const std::string &path, std::size_t maxBytes)
{
    std::string out;
    forEachChunk(path, [&](const unsigned char *data, std::size_t n) {
        // Checked before appending, so the result stays within maxBytes; a file of exactly that
        // size passes.
        if (out.size() + n > maxBytes)
            throw Error("read " + path + ": file too large");
        out.append(reinterpret_cast<const char *>(data), n);
    });
    return out;
}

void forEachChunk(const std::string &path,
                  const std::function<void(const unsigned char *, std::size_t)> &fn)
{
    const FilePtr file = openForReading(path);
    std::vector<unsigned char> buffer(256 * 1024);
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (n > 0)
            fn(buffer.data(), n);
        // A short read means the end or an error, and ferror tells which. An empty file ends here
        // without a call to fn.
        if (n < buffer.size()) {
            if (std::ferror(file.get()))
                throw Error("read " + path + ": " + std::strerror(errno));
            return;
        }
    }
}

} // namespace wexa::updater
