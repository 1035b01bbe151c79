/*
 * Stores one dating profile per user and one row per like, and derives matches from two likes in
 * opposite directions instead of storing them. Profile, candidates and matches share one select
 * and differ only in the condition, order and limit they append. The viewer is parameter 1
 * throughout, so each returned profile also says whether the viewer likes that person and is liked
 * back. A user needs a profile before candidates appear or a like is accepted.
 */
#include "dating_service.h"

#include "biz_common.h"
#include "errors.h"
#include "validate.h"

#include <ctime>

namespace wexa::server::biz
{

namespace
{
// The primary keys carry the rules: user_id alone allows one profile per user, which the upsert in
// saveProfile relies on, and the pair of user_id and liked_id allows one like per direction, which
// like() uses to detect a repeat.
const char *const datingSchema = R"sql(
CREATE TABLE IF NOT EXISTS biz_dating_profiles(
  user_id TEXT PRIMARY KEY,
  gender TEXT NOT NULL,
  birth_year INTEGER NOT NULL,
  city TEXT NOT NULL,
  bio TEXT NOT NULL,
  looking_for TEXT NOT NULL,
  updated_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS biz_dating_likes(
  user_id TEXT NOT NULL,
  liked_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(user_id, liked_id));
)sql";

// ?1 is the viewer.
#define WEXA_DATING_LIKED                                                                          \
    "EXISTS(SELECT 1 FROM biz_dating_likes l WHERE l.user_id = ?1 AND l.liked_id = p.user_id)"
// The same test with the two sides swapped. Both macros need the profile table to be named p in
// the query around them.
#define WEXA_DATING_LIKES_ME                                                                       \
    "EXISTS(SELECT 1 FROM biz_dating_likes l WHERE l.user_id = p.user_id AND l.liked_id = ?1)"
// Ends inside the WHERE clause, so whatever is appended must start with AND or with a later clause
// such as ORDER BY. The join leaves out profiles of deleted users. The column order must match the
// indexes read in profiles().
const char *const profileSelect =
    "SELECT p.user_id, u.wexa_no, p.gender, p.birth_year, p.city, p.bio, p.looking_for, " //
    WEXA_DATING_LIKED " AS liked, " WEXA_DATING_LIKES_ME
    " AS likes_me FROM biz_dating_profiles p JOIN users u ON u.id = p.user_id WHERE u.deleted = 0 ";

// Takes the year in UTC. tm_year counts from 1900, so 124 becomes 2024.
int currentYear(std::int64_t nowMs)
{
    const std::time_t seconds = static_cast<std::time_t>(nowMs / 1000);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    return parts.tm_year + 1900;
}
} // namespace

DatingService::DatingService(ServerContext &ctx) : _ctx(ctx)
{
    ensureTables(_ctx.db, datingSchema);
}

// where becomes part of the SQL text, so it must be a literal from this code and never request
// data; only the viewer's id is bound. Since ?1 is a numbered parameter, one bind fills all its
// uses.
Json DatingService::profiles(const AuthUser &user, const char *where, int limit)
{
    auto q = _ctx.db.prepare(std::string(profileSelect)
                                 .append(where)
                                 .append(" LIMIT ")
                                 .append(std::to_string(limit))
                                 .c_str());
    q.bind(1, user.userId);
    Json list = Json::array();
    while (q.executeStep())
        list.push_back(Json{{"user_id", q.getColumn(0).getString()},
                            {"wexa_no", q.getColumn(1).getInt64()},
                            {"gender", q.getColumn(2).getString()},
                            {"birth_year", q.getColumn(3).getInt()},
                            {"city", q.getColumn(4).getString()},
                            {"bio", q.getColumn(5).getString()},
                            {"looking_for", q.getColumn(6).getString()},
                            {"liked", q.getColumn(7).getInt() != 0},
                            {"likes_me", q.getColumn(8).getInt() != 0}});
    return list;
}

bool DatingService::hasProfile(const std::string &userId)
{
    auto q = _ctx.db.prepare("SELECT 1 FROM biz_dating_profiles WHERE user_id=?");
    q.bind(1, userId);
    return q.executeStep();
}

Json DatingService::profile(const AuthUser &user)
{
    // A user without a profile gets an empty list here and a null profile in the answer.
    auto own = profiles(user, "AND p.user_id = ?1", 1);
    return Json{{"profile", own.empty() ? Json(nullptr) : own[0]}};
}

Json DatingService::saveProfile(const AuthUser &user, const Json &body)
{
    const auto gender = textField(body, "gender", 8);
    if (gender != "male" && gender != "female")
        throw ApiError(code::badRequest, "gender must be male or female");
    // The upper bound follows the server clock, so the current year is the latest one accepted.
    const auto birthYear = intField(body, "birth_year", 1900, currentYear(_ctx.clock.nowMs()));
    // A second save hits the conflict on user_id and replaces every column but the key, so earlier
    // values are not merged with the new ones. The answer is read back from the table through
    // profile().
    auto q = _ctx.db.prepare(
        "INSERT INTO biz_dating_profiles(user_id, gender, birth_year, city, bio, looking_for, "
        "updated_at) VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT(user_id) DO UPDATE SET "
        "gender=excluded.gender, birth_year=excluded.birth_year, city=excluded.city, "
        "bio=excluded.bio, looking_for=excluded.looking_for, updated_at=excluded.updated_at");
    q.bind(1, user.userId);
    q.bind(2, gender);
    q.bind(3, birthYear);
    q.bind(4, optionalText(body, "city", 30));
    q.bind(5, optionalText(body, "bio", 300, true));
    q.bind(6, optionalText(body, "looking_for", 100));
    q.bind(7, _ctx.clock.nowMs());
    q.exec();
    return profile(user);
}

// People the viewer already likes stay in the list with liked set to true. likes_me is 0 or 1, so
// descending order puts the 1s first, and the latest updated profile leads within each group.
Json DatingService::candidates(const AuthUser &user)
{
    if (!hasProfile(user.userId))
        return Json{{"candidates", Json::array()}};
    // Those who already like the viewer first; nobody either side has blocked.
    return Json{
        {"candidates", profiles(user,
                                "AND p.user_id <> ?1 AND NOT EXISTS(SELECT 1 FROM blocks b WHERE "
                                "(b.user_id = ?1 AND b.blocked_id = p.user_id) OR (b.user_id = "
                                "p.user_id AND b.blocked_id = ?1)) ORDER BY likes_me DESC, "
                                "p.updated_at DESC",
                                50)}};
}

Json DatingService::matches(const AuthUser &user)
{
    return Json{{"matches", profiles(user,
                                     // A select's names are not visible in its WHERE
                                     // on every engine.
                                     "AND p.user_id <> ?1 AND " WEXA_DATING_LIKED
                                     " AND " WEXA_DATING_LIKES_ME " ORDER BY p.updated_at DESC",
                                     200)}};
}

void DatingService::like(const AuthUser &user, const Json &body)
{
    const auto target = textField(body, "user_id", 64);
    if (!hasProfile(user.userId))
        throw ApiError(code::bizRefused, "请先创建婚恋资料");
    if (target == user.userId)
        throw ApiError(code::bizForbidden, "cannot like oneself");
    // The form of the id is tested before the lookup, and both failures give the same answer.
    if (!validId(target) || !hasProfile(target))
        throw ApiError(code::bizNotFound, "profile not found");
    if (blockedEitherWay(_ctx.db, user.userId, target))
        throw ApiError(code::bizForbidden, "blocked");
    auto q = _ctx.db.prepare(
        "INSERT INTO biz_dating_likes(user_id, liked_id, created_at) VALUES(?, ?, ?) "
        "ON CONFLICT DO NOTHING");
    q.bind(1, user.userId);
    q.bind(2, target);
    q.bind(3, _ctx.clock.nowMs());
    // exec returns the number of changed rows. A like that already exists makes the insert do
    // nothing, so 0 means a repeat.
    if (q.exec() == 0)
        throw ApiError(code::bizRepeated, "already liked");
}

} // namespace wexa::server::biz
