/*
 * Takes uploaded files into the media directory, records them in the media table and serves them
 * to users who may see them. uploadLimit decides from method, path and kind how large a body may
 * be; upload then checks a body that is already on disk and moves it under a new id. download
 * tests visibility before it looks up the type, and returns a path instead of the bytes. Refusals
 * leave these request methods as ApiError exceptions.
 */
#include "media_service.h"

#include "crypto.h"
#include "errors.h"
#include "media_types.h"
#include "validate.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

namespace wexa::server
{

namespace
{
// "type/subtype" with token characters, parameters dropped; none when malformed.
std::optional<std::string> cleanMime(std::string_view value)
{
    // Without a semicolon find gives npos and substr keeps the whole value. "Image/PNG ; q=1" ends
    // up as "image/png".
    value = value.substr(0, value.find(';'));
    while (!value.empty() && value.back() == ' ')
        value.remove_suffix(1);
    if (value.empty() || value.size() > 100)
        return std::nullopt;
    int slashes = 0;
    for (char c : value) {
        if (c == '/') {
            ++slashes;
            continue;
        }
        const bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == '_';
        if (!token)
            return std::nullopt;
    }
    // Exactly one slash with text on both sides: "image", "image/" and "a/b/c" are refused.
    if (slashes != 1 || value.front() == '/' || value.back() == '/')
        return std::nullopt;
    std::string out(value);
    // mediaTypeFits compares with lower-case names exactly, so capitals have to go here.
    for (auto &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}
} // namespace

// Each SELECT is one ground for access, and a single row from one of them is enough, so
// overlapping grounds do no harm. The avatar ground does not look at the user at all. The numbered
// parameters let two binds fill every place.
bool mediaVisibleTo(Database &db, const std::string &mediaId, const std::string &userId)
{
    // Through a conversation only while it lives: a dissolved group shares nothing.
    auto q =
        db.prepare("SELECT 1 FROM media WHERE id=?1 AND owner_id=?2 "
                   "UNION ALL SELECT 1 FROM users WHERE avatar_file_id=?1 AND deleted=0 "
                   // pictures of a moment: for its author and the author's friends
                   "UNION ALL SELECT 1 FROM biz_moment_media bm JOIN biz_moments mo ON mo.id = "
                   "bm.moment_id WHERE bm.media_id=?1 AND (mo.author_id=?2 OR mo.author_id IN "
                   "(SELECT friend_id FROM friends WHERE user_id=?2)) "
                   "UNION ALL SELECT 1 FROM message_media mm JOIN members m ON m.conversation_id = "
                   "mm.conversation_id JOIN conversations c ON c.id = mm.conversation_id "
                   "WHERE mm.media_id=?1 AND m.user_id=?2 AND c.dissolved=0 LIMIT 1");
    q.bind(1, mediaId);
    q.bind(2, userId);
    return q.executeStep();
}

std::optional<std::uint64_t> MediaService::limitOfKind(const std::string &kind)
{
    // One unit is 1048576 bytes, so an image may have 20971520.
    constexpr std::uint64_t mb = 1024 * 1024;
    if (kind == "image")
        return 20 * mb;
    if (kind == "video")
        return 100 * mb;
    if (kind == "file")
        return 50 * mb;
    if (kind == "voice")
        return 10 * mb;
    return std::nullopt;
}

// No value means the request is not an upload; an upload with a missing or unknown kind throws
// instead, so the two cases stay apart.
std::optional<std::uint64_t> MediaService::uploadLimit(const HttpRequest &request) const
{
    if (request.method != "POST" || request.path != "/v1/media")
        return std::nullopt;
    const auto kind = request.query.find("kind");
    const auto limit = kind == request.query.end() ? std::nullopt : limitOfKind(kind->second);
    if (!limit)
        throw ApiError(code::badRequest, "kind must be image, video, file or voice");
    return limit;
}

HttpResponse MediaService::upload(const HttpRequest &request, const AuthUser &user)
{
    const auto kind = request.query.at("kind");
    const auto mime = cleanMime(request.contentType);
    if (!mime)
        throw ApiError(code::unsupportedMedia, "invalid content type");
    std::int64_t duration = 0;
    if (!request.durationMs.empty()) {
        const auto &d = request.durationMs;
        // from_chars stops at the first character that is not part of the number, so the end must
        // be checked too: "12x" is refused. The longest duration is 86400000 ms, one day; an
        // absent header leaves 0.
        const auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), duration);
        if (ec != std::errc() || end != d.data() + d.size() || duration < 0 ||
            duration > 24LL * 3600 * 1000)
            throw ApiError(code::badRequest, "invalid X-Duration-Ms");
    }
    if (request.uploadPath.empty() || request.uploadSize == 0)
        throw ApiError(code::badRequest, "empty file");
    // A file shorter than the buffer is cut to the bytes really read, so zero padding is never
    // taken for content. The inner block closes the file before it is moved.
    std::string head(mediaSniffBytes, '\0');
    {
        std::ifstream in(request.uploadPath, std::ios::binary);
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    }
    if (!mediaTypeFits(kind, *mime, head))
        throw ApiError(code::unsupportedMedia, "the content type does not fit the kind or file");

    // The id is the stored file's name: random hex, nothing taken from the request.
    const auto id = crypto::randomHex(16);
    const auto target = std::filesystem::path(_ctx.mediaDir) / id;
    // The move comes before the insert, so the row never appears ahead of its file. A rename works
    // only within one file system; main keeps the incoming directory below the media directory.
    std::filesystem::rename(request.uploadPath, target);
    auto q = _ctx.db.prepare("INSERT INTO media(id, owner_id, kind, mime, size, duration, "
                             "created_at) VALUES(?, ?, ?, ?, ?, ?, ?)");
    q.bind(1, id);
    q.bind(2, user.userId);
    q.bind(3, kind);
    q.bind(4, *mime);
    q.bind(5, static_cast<std::int64_t>(request.uploadSize));
    q.bind(6, duration);
    q.bind(7, _ctx.clock.nowMs());
    q.exec();
    return ok(Json{{"id", id},
                   {"size", request.uploadSize},
                   {"mime", *mime},
                   {"duration", duration},
                   {"kind", kind}});
}

HttpResponse MediaService::download(const HttpRequest &request, const AuthUser &user)
{
    const auto &id = request.params.at("id");
    if (!validId(id) || !mediaVisibleTo(_ctx.db, id, user.userId))
        throw ApiError(code::notFound, "not found"); // the same answer whether it exists or not
    // Not every ground in mediaVisibleTo reads the media table, so a visible id may still have no
    // row here.
    auto q = _ctx.db.prepare("SELECT mime FROM media WHERE id=?");
    q.bind(1, id);
    if (!q.executeStep())
        throw ApiError(code::notFound, "not found");
    HttpResponse response;
    response.contentType = q.getColumn(0).getString();
    response.filePath = (std::filesystem::path(_ctx.mediaDir) / id).string();
    // For kind "file" the stored type is only the uploader's word, so browsers are told not to
    // guess another and to save rather than show it. "private" keeps shared caches from storing
    // what only some users may see; the user's own cache may keep it for a day.
    response.headers = {{"X-Content-Type-Options", "nosniff"},
                        {"Content-Disposition", "attachment"},
                        {"Cache-Control", "private, max-age=86400"}};
    return response;
}

// A malformed id and an unknown one give the same empty result. No visibility is checked here; a
// caller can compare the owner returned.
std::optional<std::pair<std::string, std::string>> MediaService::kindAndOwner(const std::string &id)
{
    if (!validId(id))
        return std::nullopt;
    auto q = _ctx.db.prepare("SELECT kind, owner_id FROM media WHERE id=?");
    q.bind(1, id);
    if (!q.executeStep())
        return std::nullopt;
    return std::pair{q.getColumn(0).getString(), q.getColumn(1).getString()};
}

} // namespace wexa::server
