#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace wexa::updater
{

// A path from UTF-8 text (on Windows too).
std::filesystem::path pathOf(const std::string &utf8);
std::string utf8Of(const std::filesystem::path &path);

// The running program's own file.
std::filesystem::path programPath();

// The whole file, at most maxBytes; Error "open <path>: <reason>" and the like.
std::string readFile(const std::string &path, std::size_t maxBytes);

// Streams the file through fn in chunks.
void forEachChunk(const std::string &path,
                  const std::function<void(const unsigned char *, std::size_t)> &fn);

} // namespace wexa::updater
