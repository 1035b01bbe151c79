#pragma once

#include "json.h"

#include <filesystem>
#include <optional>
#include <string>

namespace wexa::server
{

// The release directory (--updates-dir): "manifest.json", the signed manifest as the release
// tooling wrote it, and the installers it names. The server passes the manifest on as it is
// and never signs anything.
class UpdateReleases
{
public:
    explicit UpdateReleases(std::string dir) : _dir(std::move(dir)) {}

    bool enabled() const { return !_dir.empty(); }
    // The current manifest; ApiError notFound when there is none, internal when it is not a
    // JSON object.
    Json manifest() const;
    // A plain file name in the directory that exists as a regular file, else none.
    std::optional<std::filesystem::path> file(const std::string &name) const;
    // The payload of "update.push" when the manifest changed since the last call (the first
    // call only takes note of the current one).
    std::optional<Json> changed();

private:
    std::string _dir;
    bool _seen = false;
    std::filesystem::file_time_type _stamp{};
    std::uintmax_t _size = 0;
};

} // namespace wexa::server
