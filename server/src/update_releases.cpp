/*
 * Serves the release directory: it returns the parsed manifest, turns an installer name into a
 * path, and notices when the manifest was replaced. Noticing works by comparing the file's time
 * and size with those kept from an earlier call; only a difference leads to a read through
 * manifest(). changed() is the one method that alters the object, and it takes no lock, so its
 * calls must not overlap.
 */
#include "update_releases.h"

#include "errors.h"

#include <fstream>
#include <sstream>

namespace wexa::server
{

namespace fs = std::filesystem;

namespace
{
constexpr std::uintmax_t kMaxManifestBytes = 64 * 1024;
}

Json UpdateReleases::manifest() const
{
    const fs::path path = fs::path(_dir) / "manifest.json";
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (!enabled() || ec)
        throw ApiError(code::notFound, "暂无可用的更新");
    if (size > kMaxManifestBytes)
        throw ApiError(code::internal, "更新清单过大");
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Json doc = Json::parse(text.str(), nullptr, false);
    if (!doc.is_object())
        throw ApiError(code::internal, "更新清单不是 JSON 对象");
    return doc;
}

std::optional<fs::path> UpdateReleases::file(const std::string &name) const
{
    // The name has to stay a single component: a separator or an absolute path joined to _dir
    // would lead out of the directory. Names with a leading dot are refused as well.
    if (!enabled() || name.empty() || name == "." || name == ".." || name.size() > 200 ||
        name.find_first_of("/\\:") != std::string::npos || name[0] == '.')
        return std::nullopt;
    const fs::path path = fs::path(_dir) / name;
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link is refused even when its target is
    // a regular file.
    if (!fs::is_regular_file(fs::symlink_status(path, ec)))
        return std::nullopt;
    return path;
}

std::optional<Json> UpdateReleases::changed()
{
    if (!enabled())
        return std::nullopt;
    const fs::path path = fs::path(_dir) / "manifest.json";
    std::error_code ec;
    const auto stamp = fs::last_write_time(path, ec);
    const auto size = ec ? 0 : fs::file_size(path, ec);
    // A missing file leaves the kept values alone; if none was ever seen, the first manifest to
    // appear is only noted.
    if (ec)
        return std::nullopt;
    const bool first = !_seen;
    if (!first && stamp == _stamp && size == _size)
        return std::nullopt;
    // Recorded before the manifest is read, so one that fails to parse is not read again until its
    // time or size changes.
    _seen = true;
    _stamp = stamp;
    _size = size;
    if (first)
        return std::nullopt;
    try {
        const Json doc = manifest();
        const Json &payload = doc.at("payload");
        return Json{{"product", payload.value("product", "wexa")},
                    {"platform", payload.value("platform", "")},
                    {"version", payload.value("version", "")}};
    } catch (const std::exception &) {
        return std::nullopt; // a manifest being written or a broken one: nothing to announce
    }
}

} // namespace wexa::server
