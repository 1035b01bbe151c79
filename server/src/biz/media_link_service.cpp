/*
 * Keeps a common list of music and video links. Sharing checks the fields and stores a row under
 * the sharer's id; listing returns the newest 200 links of one kind, whoever shared them, with the
 * sharer's number joined from users. Both use the same kind check, so whatever can be stored can
 * also be asked for. Links are handled as text and not fetched.
 */
#include "media_link_service.h"

#include "biz_common.h"
#include "errors.h"
#include "validate.h"

namespace wexa::server::biz
{

namespace
{
const char *const mediaLinkSchema = R"sql(
CREATE TABLE IF NOT EXISTS biz_media_links(
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  title TEXT NOT NULL,
  artist TEXT NOT NULL,
  url TEXT NOT NULL,
  sharer_id TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS biz_media_links_kind ON biz_media_links(kind, created_at);
)sql";

bool startsWith(const std::string &text, std::string_view prefix)
{
    return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}
} // namespace

MediaLinkService::MediaLinkService(ServerContext &ctx) : _ctx(ctx)
{
    ensureTables(_ctx.db, mediaLinkSchema);
}

bool MediaLinkService::validKind(const std::string &kind)
{
    return kind == "music" || kind == "video";
}

bool MediaLinkService::validUrl(const std::string &url)
{
    if (!startsWith(url, "http://") && !startsWith(url, "https://"))
        return false;
    // Refuses spaces, control characters and DEL. The unsigned type matters: as signed char, UTF-8
    // bytes from 0x80 up would be negative, fall under 0x20 and make every non-ASCII link fail.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f)
            return false;
    return validText(url, 1000);
}

Json MediaLinkService::list(const std::string &kind)
{
    if (!validKind(kind))
        throw ApiError(code::badRequest, "kind must be music or video");
    // Links of a deleted user drop out of the list but stay in the table.
    auto q = _ctx.db.prepare("SELECT m.id, m.kind, m.title, m.artist, m.url, u.wexa_no, "
                             "m.created_at FROM biz_media_links m JOIN users u ON u.id = "
                             "m.sharer_id WHERE m.kind=? AND u.deleted=0 ORDER BY m.created_at "
                             "DESC, m.id LIMIT 200");
    q.bind(1, kind);
    Json links = Json::array();
    while (q.executeStep())
        links.push_back(Json{{"id", q.getColumn(0).getString()},
                             {"kind", q.getColumn(1).getString()},
                             {"title", q.getColumn(2).getString()},
                             {"artist", q.getColumn(3).getString()},
                             {"url", q.getColumn(4).getString()},
                             {"sharer_wexa_no", q.getColumn(5).getInt64()},
                             {"created_at", q.getColumn(6).getInt64()}});
    return Json{{"links", links}};
}

void MediaLinkService::share(const AuthUser &user, const Json &body)
{
    const auto kind = textField(body, "kind", 8);
    if (!validKind(kind))
        throw ApiError(code::badRequest, "kind must be music or video");
    const auto title = requiredText(body, "title", 100);
    const auto artist = optionalText(body, "artist", 60);
    const auto url = requiredText(body, "url", 1000);
    if (!validUrl(url))
        throw ApiError(code::badRequest, "url must be an http or https link");
    auto q = _ctx.db.prepare("INSERT INTO biz_media_links(id, kind, title, artist, url, sharer_id, "
                             "created_at) VALUES(?, ?, ?, ?, ?, ?, ?)");
    q.bind(1, newId("k"));
    q.bind(2, kind);
    q.bind(3, title);
    q.bind(4, artist);
    q.bind(5, url);
    q.bind(6, user.userId);
    q.bind(7, _ctx.clock.nowMs());
    q.exec();
}

} // namespace wexa::server::biz
