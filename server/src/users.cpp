/*
 * Looks up accounts, picks the next account number and builds the user object sent to clients. The
 * lookups share one column list and one row reader, and differ only in their WHERE clause. They
 * also return rows marked deleted; requireUser is the one that turns such a row into an error.
 */
#include "users.h"

#include "errors.h"
#include "validate.h"

namespace wexa::server
{

namespace
{
// readOne fetches these by position, so a column added or moved here needs the same change in its
// indexes. The trailing space separates the WHERE that callers append.
const char *const columns =
    "SELECT id, wexa_no, COALESCE(phone, ''), password_hash, role, status, nickname, "
    "avatar_file_id, searchable_by_phone, failed_logins, locked_until, deleted, created_at "
    "FROM users ";

std::optional<UserRow> readOne(Statement &q)
{
    if (!q.executeStep())
        return std::nullopt;
    UserRow u;
    u.id = q.getColumn(0).getString();
    u.wexaNo = q.getColumn(1).getInt64();
    u.phone = q.getColumn(2).getString();
    u.passwordHash = q.getColumn(3).getString();
    u.role = q.getColumn(4).getString();
    u.status = q.getColumn(5).getInt();
    u.nickname = q.getColumn(6).getString();
    u.avatarFileId = q.getColumn(7).getString();
    u.searchableByPhone = q.getColumn(8).getInt() != 0;
    u.failedLogins = q.getColumn(9).getInt();
    u.lockedUntil = q.getColumn(10).getInt64();
    u.deleted = q.getColumn(11).getInt() != 0;
    u.createdAt = q.getColumn(12).getInt64();
    return u;
}
} // namespace

std::int64_t nextWexaNo(Database &db)
{
    // With no ordinary numbers COALESCE gives 0, so the sequence starts at 1. If the highest is 41
    // and the catalogue holds 42, the loop finds 42 taken and returns 43.
    auto next = db.queryInt("SELECT COALESCE(MAX(wexa_no), 0) + 1 FROM users WHERE wexa_no "
                            "NOT IN (SELECT wexa_no FROM biz_vanity)");
    // The ordinary sequence steps over numbers of the catalogue.
    auto taken = db.prepare("SELECT 1 FROM users WHERE wexa_no=?1 UNION ALL "
                            "SELECT 1 FROM biz_vanity WHERE wexa_no=?1");
    for (;; ++next) {
        // SQLite refuses to bind to a statement that has been stepped and not reset.
        taken.reset();
        taken.bind(1, next);
        if (!taken.executeStep())
            return next;
    }
}

std::optional<UserRow> userById(Database &db, const std::string &id)
{
    auto q = db.prepare(std::string(columns) + "WHERE id=?");
    q.bind(1, id);
    return readOne(q);
}

std::optional<UserRow> userByWexaNo(Database &db, std::int64_t wexaNo)
{
    auto q = db.prepare(std::string(columns) + "WHERE wexa_no=?");
    q.bind(1, wexaNo);
    return readOne(q);
}

std::optional<UserRow> userByPhone(Database &db, const std::string &phone)
{
    auto q = db.prepare(std::string(columns) + "WHERE phone=?");
    q.bind(1, phone);
    return readOne(q);
}

UserRow requireUser(Database &db, const std::string &id)
{
    // A malformed id never reaches the database and gets the same error as an unknown or deleted
    // user.
    auto user = validId(id) ? userById(db, id) : std::nullopt;
    if (!user || user->deleted)
        throw ApiError(code::userNotFound, "user not found");
    return *user;
}

Json userJson(const UserRow &user, bool self)
{
    // maskPhone is called without its friend flag, so others get the stricter mask, even friends.
    return Json{{"id", user.id},
                {"wexa_no", user.wexaNo},
                {"account", self ? user.phone : maskPhone(user.phone)},
                {"role", user.role},
                {"nickname", user.nickname},
                {"avatar_file_id", user.avatarFileId}};
}

} // namespace wexa::server
