/*
 * Adds the console's user routes: a page of accounts, one account, and one action on an account.
 * The single-account routes resolve the number in the path through targetOf; the action route
 * excludes deleted accounts there, then act checks the actor's rank, changes the row and returns
 * it as read back. Replies share the shape adminUserJson gives. The routes ask for A::Admin, while
 * the finer split between the founder and other administrators is made in act.
 */
#include "errors.h"
#include "services.h"
#include "users.h"
#include "validate.h"

namespace wexa::server
{

namespace
{
constexpr std::int64_t founderWexaNo = 1;

// The account states as the console shows them: 0 normal, 1 frozen, 2 deletion pending
// (not used by this server), 3 deleted.
int consoleStatus(const UserRow &u)
{
    // Deletion wins over the stored status, which deleting leaves alone: an account frozen (1) and
    // then deleted shows 3.
    return u.deleted ? 3 : u.status;
}

Json adminUserJson(const UserRow &u)
{
    return Json{{"id", u.id},
                {"wexa_no", u.wexaNo},
                {"account", u.phone},
                {"status", consoleStatus(u)},
                {"role", u.role},
                {"nickname", u.nickname},
                {"created_at", u.createdAt}};
}

// Deleted accounts stay visible to the console but can no longer be acted on.
UserRow targetOf(Services &s, const HttpRequest &req, bool deletedToo)
{
    const auto &no = req.params.at("no");
    // Fifteen digits reach at most 999999999999999, well inside 64 bits, so std::stoll cannot
    // overflow; longer or non-numeric input counts as no such user.
    const auto user =
        isDigits(no) && no.size() <= 15 ? userByWexaNo(s.ctx.db, std::stoll(no)) : std::nullopt;
    if (!user || (user->deleted && !deletedToo))
        throw ApiError(code::userNotFound, "user not found");
    return *user;
}

UserRow act(Services &s, const AuthUser &actor, UserRow target, const std::string &action)
{
    static const char *const actions[] = {"freeze", "unfreeze", "kick",
                                          "delete", "promote",  "demote"};
    // Checking the name here is what lets the final else below stand for demote.
    if (std::find(std::begin(actions), std::end(actions), action) == std::end(actions))
        throw ApiError(code::badRequest, "unknown action");
    // The founder is out of reach; other administrators and roles are the founder's to manage.
    const bool founder = actor.wexaNo == founderWexaNo;
    // The founder's own account is refused even to the founder. With administrators 7 and 9, 7 may
    // freeze an ordinary user but not 9 or itself, and may not promote anyone; number 1 may freeze
    // 9 and promote users.
    if (target.wexaNo == founderWexaNo || (target.role == "admin" && !founder) ||
        ((action == "promote" || action == "demote") && !founder))
        throw ApiError(code::forbiddenAdmin, "only the founder may manage administrators");

    auto &db = s.ctx.db;
    auto run = [&db, &target](const char *sql) {
        auto q = db.prepare(sql);
        q.bind(1, target.id);
        q.exec();
    };
    if (action == "freeze") {
        run("UPDATE users SET status=1 WHERE id=?");
        s.hub.kickUser(target.id, "frozen");
        s.auth.revokeUserSessions(target.id);
    } else if (action == "unfreeze") {
        run("UPDATE users SET status=0 WHERE id=?");
    } else if (action == "kick") {
        s.hub.kickUser(target.id, "kicked");
        s.auth.revokeUserSessions(target.id);
    } else if (action == "delete") {
        // The row stays for the conversations it appears in; the phone number is freed.
        run("UPDATE users SET deleted=1, phone=NULL, avatar_file_id='' WHERE id=?");
        s.hub.kickUser(target.id, "deleted");
        s.auth.revokeUserSessions(target.id);
    } else if (action == "promote") {
        run("UPDATE users SET role='admin' WHERE id=?");
    } else {
        run("UPDATE users SET role='user' WHERE id=?");
    }
    // Reads the row again because target still holds the values from before the update. No action
    // removes the row, so there is one to dereference.
    return *userById(db, target.id);
}
} // namespace

void addAdminRoutes(Services &s)
{
    using A = Router::Access;
    auto &r = s.router;

    r.add("GET", "/v1/admin/users", A::Admin, [&s](const HttpRequest &req, const AuthUser &) {
        const auto limit = queryInt(req, "limit", 100, 1, 500);
        const auto offset = queryInt(req, "offset", 0, 0, INT64_MAX);
        auto q = s.ctx.db.prepare("SELECT id FROM users ORDER BY wexa_no LIMIT ? OFFSET ?");
        q.bind(1, limit);
        q.bind(2, offset);
        // Collects the ids before loading the users, so the list query has run to its end when
        // userById starts. With limit=100, offset=200 gives the third page.
        std::vector<std::string> ids;
        while (q.executeStep())
            ids.push_back(q.getColumn(0).getString());
        Json list = Json::array();
        for (const auto &id : ids)
            list.push_back(adminUserJson(*userById(s.ctx.db, id)));
        return ok(Json{{"users", list}});
    });
    r.add("GET", "/v1/admin/users/:no", A::Admin, [&s](const HttpRequest &req, const AuthUser &) {
        return ok(Json{{"user", adminUserJson(targetOf(s, req, true))}});
    });
    r.add("POST", "/v1/admin/users/:no/:action", A::Admin,
          [&s](const HttpRequest &req, const AuthUser &user) {
              const auto done = act(s, user, targetOf(s, req, false), req.params.at("action"));
              return ok(Json{{"user", adminUserJson(done)}});
          });
}

} // namespace wexa::server
