// Moments: posts with up to nine pictures, likes and comments. A user sees their own posts
// and their friends'; only the author deletes a post.
#include "biz_registry.h"
#include "biz_routes.h"
#include "errors.h"
#include "services.h"
#include "validate.h"

#include <algorithm>

namespace wexa::server
{

namespace
{
// No foreign keys tie these tables together, so deleting a post must clear its pictures, likes and
// comments itself. The two-column keys allow one like per user and one picture per position.
// Paging relies on the unique created_at.
const char *const momentsSchema = R"sql(
CREATE TABLE IF NOT EXISTS biz_moments(
  id TEXT PRIMARY KEY,
  author_id TEXT NOT NULL,
  text TEXT NOT NULL,
  created_at INTEGER NOT NULL UNIQUE);
CREATE INDEX IF NOT EXISTS biz_moments_author ON biz_moments(author_id, created_at);
CREATE TABLE IF NOT EXISTS biz_moment_media(
  moment_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  media_id TEXT NOT NULL,
  PRIMARY KEY(moment_id, position));
CREATE INDEX IF NOT EXISTS biz_moment_media_id ON biz_moment_media(media_id);
CREATE TABLE IF NOT EXISTS biz_moment_likes(
  moment_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  PRIMARY KEY(moment_id, user_id));
CREATE TABLE IF NOT EXISTS biz_moment_comments(
  id TEXT PRIMARY KEY,
  moment_id TEXT NOT NULL,
  author_id TEXT NOT NULL,
  text TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS biz_moment_comments_moment ON biz_moment_comments(moment_id, created_at);
)sql";

constexpr std::size_t maxImages = 9;
constexpr std::size_t maxTextChars = 2000;
constexpr std::size_t maxCommentChars = 500;

// Posts the viewer may see: their own and their friends', by live authors.
constexpr const char *visibleWhere =
    "(m.author_id=?1 OR m.author_id IN (SELECT friend_id FROM friends WHERE user_id=?1)) "
    "AND EXISTS(SELECT 1 FROM users u WHERE u.id=m.author_id AND u.deleted=0)";

// Builds one post as the viewer sees it. The row must hold id, author_id, text and created_at in
// that order. The caller is still stepping through the row, so it is only read here, and pictures,
// likes and comments come from separate statements.
Json momentJson(Services &s, const std::string &viewer, Statement &row)
{
    auto &db = s.ctx.db;
    const auto id = row.getColumn(0).getString();
    const auto authorId = row.getColumn(1).getString();

    Json images = Json::array();
    auto media = db.cached("SELECT media_id FROM biz_moment_media WHERE moment_id=? "
                           "ORDER BY position");
    media.bind(1, id);
    while (media.executeStep())
        images.push_back(media.getColumn(0).getString());

    // One query gives the total and the viewer's own like: three likes, one of them the viewer's,
    // give 3 and 1. An aggregate without GROUP BY returns one row even when there are no likes;
    // SUM is then null and COALESCE makes it 0.
    auto likes = db.cached("SELECT COUNT(*), COALESCE(SUM(CASE WHEN user_id=?2 THEN 1 ELSE 0 END), "
                           "0) FROM biz_moment_likes "
                           "WHERE moment_id=?1");
    likes.bind(1, id);
    likes.bind(2, viewer);
    likes.executeStep();
    const auto likeCount = likes.getColumn(0).getInt64();
    const bool liked = likes.getColumn(1).getInt64() > 0;

    Json comments = Json::array();
    // Comments are included whoever wrote them; the viewer's friendships are not asked about here.
    // The id settles the order of comments made in the same millisecond.
    auto c = db.cached("SELECT u.wexa_no, c.text, c.created_at FROM biz_moment_comments c JOIN "
                       "users u ON u.id=c.author_id WHERE c.moment_id=? ORDER BY c.created_at, "
                       "c.id");
    c.bind(1, id);
    while (c.executeStep())
        comments.push_back(Json{{"author_wexa_no", c.getColumn(0).getInt64()},
                                {"text", c.getColumn(1).getString()},
                                {"created_at", c.getColumn(2).getInt64()}});

    return Json{{"id", id},
                {"author_id", authorId},
                {"author_wexa_no", biz::wexaNoOf(s, authorId)},
                {"text", row.getColumn(2).getString()},
                {"likes", likeCount},
                {"liked", liked},
                {"comments", comments},
                {"created_at", row.getColumn(3).getInt64()},
                {"image_file_ids", images}};
}

// The post when the viewer may see it, else 30002; its author's id.
std::string visibleAuthor(Services &s, const std::string &viewer, const std::string &momentId)
{
    // The shared condition uses ?1 for the viewer, so the post id takes ?2. A missing post and one
    // the viewer may not see fail alike, and the answer does not tell them apart.
    auto q = s.ctx.db.prepare((std::string("SELECT m.author_id FROM biz_moments m WHERE m.id=?2 "
                                           "AND ") +
                               visibleWhere)
                                  .c_str());
    q.bind(1, viewer);
    q.bind(2, momentId);
    if (!q.executeStep())
        throw ApiError(code::bizNotFound, "内容不存在或已删除");
    return q.getColumn(0).getString();
}

HttpResponse listMoments(Services &s, const HttpRequest &req, const AuthUser &user)
{
    const auto limit = queryInt(req, "limit", 20, 1, 50);
    // Zero, the default, sets no bound and gives the newest page. For the next page the client
    // passes the created_at of the last post it got; the strict comparison leaves that post out.
    const auto before = queryInt(req, "before", 0, 0, INT64_MAX);
    auto q = s.ctx.db.prepare(
        (std::string("SELECT m.id, m.author_id, m.text, m.created_at FROM biz_moments m WHERE ") +
         visibleWhere + " AND (?2 < 1 OR m.created_at < ?2) ORDER BY m.created_at DESC LIMIT ?3")
            .c_str());
    q.bind(1, user.userId);
    q.bind(2, before);
    // One row more than the page is requested, to learn whether another page exists: with limit
    // 20, a 21st row sets has_more and is not added to the list.
    q.bind(3, limit + 1);
    Json list = Json::array();
    bool more = false;
    while (q.executeStep()) {
        if (static_cast<std::int64_t>(list.size()) == limit) {
            more = true;
            break;
        }
        list.push_back(momentJson(s, user.userId, q));
    }
    return ok(Json{{"moments", list}, {"has_more", more}});
}

HttpResponse postMoment(Services &s, const HttpRequest &req, const AuthUser &user)
{
    auto &db = s.ctx.db;
    const auto body = bodyObject(req);
    const auto text = optTextField(body, "text", maxTextChars, true).value_or("");
    const auto images = idListField(body, "image_file_ids", maxImages);
    // Text of white space alone counts as no text, but it is accepted beside a picture.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos && images.empty())
        throw ApiError(code::badRequest, "a post needs text or pictures");
    for (const auto &mediaId : images) {
        // An unknown id gets the same answer as somebody else's picture. The check runs before the
        // transaction, so a refused post writes nothing.
        auto own = db.cached("SELECT 1 FROM media WHERE id=? AND owner_id=? AND kind='image'");
        own.bind(1, mediaId);
        own.bind(2, user.userId);
        if (!own.executeStep())
            throw ApiError(code::bizForbidden, "pictures must be your own uploaded images");
    }
    // Times are unique, so that paging by "before" never skips a post of the same millisecond.
    Transaction tx(db);
    auto last = db.cached("SELECT COALESCE(MAX(created_at), 0) FROM biz_moments");
    last.executeStep();
    // Takes the clock's time unless the newest post is already there or later: clock 5000 and
    // newest post 5000 give 5001. The same rule keeps the order when the clock goes back. With no
    // posts the floor is 1, so a stored time cannot be the 0 that means "no bound" in listMoments.
    const auto at = std::max(s.ctx.clock.nowMs(), last.getColumn(0).getInt64() + 1);
    // The value is already taken; this ends the read before the writes that follow.
    last.reset();
    const auto id = biz::newId("m");
    auto insert =
        db.cached("INSERT INTO biz_moments(id, author_id, text, created_at) VALUES(?,?,?,?)");
    insert.bind(1, id);
    insert.bind(2, user.userId);
    insert.bind(3, text);
    insert.bind(4, at);
    insert.exec();
    for (std::size_t i = 0; i < images.size(); ++i) {
        auto link =
            db.cached("INSERT INTO biz_moment_media(moment_id, position, media_id) VALUES(?,?,?)");
        link.bind(1, id);
        // Positions count from 0 in the order sent, and momentJson reads the pictures back in that
        // order.
        link.bind(2, static_cast<std::int64_t>(i));
        link.bind(3, images[i]);
        link.exec();
    }
    tx.commit();
    return ok(Json{{"id", id}, {"created_at", at}});
}

HttpResponse likeMoment(Services &s, const HttpRequest &req, const AuthUser &user)
{
    const auto id = biz::idParam(req, "id");
    // Called for its check alone: it throws when the user may not see the post, and the author id
    // it returns is not needed.
    visibleAuthor(s, user.userId, id);
    // A like toggles: the same call takes it back.
    auto &db = s.ctx.db;
    auto drop = db.cached("DELETE FROM biz_moment_likes WHERE moment_id=? AND user_id=?");
    drop.bind(1, id);
    drop.bind(2, user.userId);
    bool liked = false;
    // The count of deleted rows tells the earlier state: 1 means a like was just taken back, 0
    // means there was none and one is added.
    if (drop.exec() == 0) {
        auto add = db.cached("INSERT INTO biz_moment_likes(moment_id, user_id) VALUES(?,?)");
        add.bind(1, id);
        add.bind(2, user.userId);
        add.exec();
        liked = true;
    }
    return ok(Json{{"liked", liked}});
}

HttpResponse commentMoment(Services &s, const HttpRequest &req, const AuthUser &user)
{
    const auto id = biz::idParam(req, "id");
    const auto text = textField(bodyObject(req), "text", maxCommentChars, true);
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        throw ApiError(code::badRequest, "empty comment");
    // The insert below would accept any moment id, as the schema has no foreign key, so this check
    // must come first.
    visibleAuthor(s, user.userId, id);
    auto q = s.ctx.db.cached("INSERT INTO biz_moment_comments(id, moment_id, author_id, text, "
                             "created_at) VALUES(?,?,?,?,?)");
    q.bind(1, biz::newId("k"));
    q.bind(2, id);
    q.bind(3, user.userId);
    q.bind(4, text);
    q.bind(5, s.ctx.clock.nowMs());
    q.exec();
    return ok();
}

HttpResponse deleteMoment(Services &s, const HttpRequest &req, const AuthUser &user)
{
    const auto id = biz::idParam(req, "id");
    // Someone who may not see the post gets "not found" from visibleAuthor; a friend of the author
    // sees it and is refused here.
    if (visibleAuthor(s, user.userId, id) != user.userId)
        throw ApiError(code::bizForbidden, "only the author deletes a post");
    auto &db = s.ctx.db;
    Transaction tx(db);
    // Each statement takes the post id as its one parameter, so a new table that refers to posts
    // can simply be added to this list. Only the links to pictures go; the rows in media stay. The
    // single transaction keeps a failure halfway from leaving a post without its parts.
    for (const char *sql : {"DELETE FROM biz_moment_media WHERE moment_id=?",
                            "DELETE FROM biz_moment_likes WHERE moment_id=?",
                            "DELETE FROM biz_moment_comments WHERE moment_id=?",
                            "DELETE FROM biz_moments WHERE id=?"}) {
        auto q = db.cached(sql);
        q.bind(1, id);
        q.exec();
    }
    tx.commit();
    return ok();
}
} // namespace

void addMomentsRoutes(Services &services)
{
    BizRoutes r(services, "moments", momentsSchema);
    // The handlers' captures refer to the Services object itself, not to this local name, so that
    // object must live as long as the routes do.
    auto &s = services;
    r.add("GET", "/v1/biz/moments",
          [&s](const HttpRequest &req, const AuthUser &u) { return listMoments(s, req, u); });
    r.add("POST", "/v1/biz/moments",
          [&s](const HttpRequest &req, const AuthUser &u) { return postMoment(s, req, u); });
    r.add("POST", "/v1/biz/moments/:id/like",
          [&s](const HttpRequest &req, const AuthUser &u) { return likeMoment(s, req, u); });
    r.add("POST", "/v1/biz/moments/:id/comments",
          [&s](const HttpRequest &req, const AuthUser &u) { return commentMoment(s, req, u); });
    r.add("DELETE", "/v1/biz/moments/:id",
          [&s](const HttpRequest &req, const AuthUser &u) { return deleteMoment(s, req, u); });
}

} // namespace wexa::server
