/*
 * Serves friends, friend requests, blocks and user lookup straight from the database, without a
 * service class between. A request starts in sendRequest as a pending row, shows up in requestsTo
 * for its recipient, and is settled by respond, which on acceptance writes the friendship as two
 * mirrored rows. Lists and checks then read just the caller's side, and removing a friend has to
 * delete both. Accounts marked deleted keep their rows, so the queries that should hide them
 * filter on the flag themselves.
 */
#include "crypto.h"
#include "errors.h"
#include "services.h"
#include "users.h"
#include "validate.h"

namespace wexa::server
{

namespace
{
// One direction is enough to look at, because respond inserts both rows and the DELETE route
// removes both.
bool areFriends(Database &db, const std::string &a, const std::string &b)
{
    auto q = db.prepare("SELECT 1 FROM friends WHERE user_id=? AND friend_id=?");
    q.bind(1, a);
    q.bind(2, b);
    return q.executeStep();
}

// The remark comes from the caller's own row, so each side keeps its own name for the other.
// Deleted friends drop out of the list although the friends row remains, and COALESCE gives an
// empty string for an account without a phone number.
Json friendsOf(Database &db, const std::string &userId)
{
    auto q =
        db.prepare("SELECT u.id, u.wexa_no, COALESCE(u.phone, ''), f.remark, u.nickname, "
                   "u.avatar_file_id, f.created_at FROM friends f JOIN users u ON u.id = "
                   "f.friend_id WHERE f.user_id=? AND u.deleted=0 ORDER BY f.created_at, u.id");
    q.bind(1, userId);
    Json list = Json::array();
    while (q.executeStep())
        list.push_back(Json{{"user_id", q.getColumn(0).getString()},
                            {"wexa_no", q.getColumn(1).getInt64()},
                            {"account", maskPhone(q.getColumn(2).getString(), true)},
                            {"remark", q.getColumn(3).getString()},
                            {"nickname", q.getColumn(4).getString()},
                            {"avatar_file_id", q.getColumn(5).getString()},
                            {"created_at", q.getColumn(6).getInt64()}});
    return Json{{"friends", list}};
}

// Lists what still awaits an answer: status 0 is pending, and respond sets 1 for accepted or 2 for
// rejected. Newest come first, with the id settling ties so that the order is stable.
Json requestsTo(Database &db, const std::string &userId)
{
    auto q = db.prepare("SELECT r.id, r.from_id, u.wexa_no, COALESCE(u.phone, ''), r.message, "
                        "u.nickname, r.created_at FROM friend_requests r JOIN users u ON u.id = "
                        "r.from_id WHERE r.to_id=? AND r.status=0 AND u.deleted=0 "
                        "ORDER BY r.created_at DESC, r.id");
    q.bind(1, userId);
    Json list = Json::array();
    while (q.executeStep())
        list.push_back(Json{{"id", q.getColumn(0).getString()},
                            {"from_id", q.getColumn(1).getString()},
                            {"from_wexa_no", q.getColumn(2).getInt64()},
                            {"from_account", maskPhone(q.getColumn(3).getString())},
                            {"message", q.getColumn(4).getString()},
                            {"from_nickname", q.getColumn(5).getString()},
                            {"created_at", q.getColumn(6).getInt64()}});
    return Json{{"requests", list}};
}

// The checks run before anything is written: the target exists, is not the sender, is not yet a
// friend and has not blocked the sender. Only then is a pending request refreshed or a new one
// inserted.
void sendRequest(ServerContext &ctx, const AuthUser &user, const Json &body)
{
    const auto wexaNo = intField(body, "to_wexa_no", 1, INT64_MAX);
    const auto message = optTextField(body, "message", 200, true).value_or("");
    const auto target = userByWexaNo(ctx.db, wexaNo);
    if (!target || target->deleted)
        throw ApiError(code::userNotFound, "user not found");
    if (target->id == user.userId)
        throw ApiError(code::self, "不能添加自己为好友");
    if (areFriends(ctx.db, user.userId, target->id))
        throw ApiError(code::alreadyFriends, "already friends");
    // The direction matters: this asks whether the target blocked the sender, not whether the
    // sender blocked the target.
    auto blocked = ctx.db.prepare("SELECT 1 FROM blocks WHERE user_id=? AND blocked_id=?");
    blocked.bind(1, target->id);
    blocked.bind(2, user.userId);
    if (blocked.executeStep())
        throw ApiError(code::blocked, "the user has blocked you");
    // Ends the SELECT so that it is not left open while the writes below run.
    blocked.reset();
    // One pending request per pair: asking again refreshes it.
    auto pending = ctx.db.prepare(
        "UPDATE friend_requests SET message=?, created_at=? WHERE from_id=? AND to_id=? AND "
        "status=0");
    pending.bind(1, message);
    pending.bind(2, ctx.clock.nowMs());
    pending.bind(3, user.userId);
    pending.bind(4, target->id);
    // A changed row means the pending request was refreshed under its old id, so an id the
    // recipient has already listed still works. A rejected request has status 2, does not match,
    // and leads to a new row.
    if (pending.exec() > 0)
        return;
    // The status is not listed and so takes the column's default; the queries for pending requests
    // look for 0.
    auto q = ctx.db.prepare("INSERT INTO friend_requests(id, from_id, to_id, message, created_at) "
                            "VALUES(?, ?, ?, ?, ?)");
    q.bind(1, "r" + crypto::randomHex(12));
    q.bind(2, user.userId);
    q.bind(3, target->id);
    q.bind(4, message);
    q.bind(5, ctx.clock.nowMs());
    q.exec();
}

// Settles one request addressed to the caller. A request that is unknown, meant for someone else
// or already answered gets the same not-found error, so a second accept or reject fails instead of
// changing the first answer.
void respond(ServerContext &ctx, const AuthUser &user, const std::string &id, bool accept)
{
    auto q =
        ctx.db.prepare("SELECT from_id FROM friend_requests WHERE id=? AND to_id=? AND status=0");
    q.bind(1, id);
    q.bind(2, user.userId);
    // The id's form is tested first, so the query is not run for a malformed one.
    if (!validId(id) || !q.executeStep())
        throw ApiError(code::requestNotFound, "friend request not found");
    // The sender's id is copied out before the reset, after which the column can no longer be
    // read.
    const auto from = q.getColumn(0).getString();
    q.reset();
    // The new status, both friend rows and the crossing request are committed together, so an
    // accepted request does not appear without its friendship.
    Transaction tx(ctx.db);
    auto done = ctx.db.prepare("UPDATE friend_requests SET status=? WHERE id=?");
    done.bind(1, accept ? 1 : 2);
    done.bind(2, id);
    done.exec();
    // The sender is looked up only when accepting; a rejection goes through without it.
    if (accept && requireUser(ctx.db, from).id == from) {
        const auto now = ctx.clock.nowMs();
        // If A accepts B, this writes (A, B) and (B, A) with the same time. A row that already
        // exists is left as it is, keeping its remark and date.
        for (const auto &[a, b] : {std::pair{user.userId, from}, std::pair{from, user.userId}}) {
            auto f = ctx.db.prepare("INSERT INTO friends(user_id, friend_id, created_at) "
                                    "VALUES(?, ?, ?) ON CONFLICT DO NOTHING");
            f.bind(1, a);
            f.bind(2, b);
            f.bind(3, now);
            f.exec();
        }
        // A crossing request the other way is settled too.
        auto cross = ctx.db.prepare(
            "UPDATE friend_requests SET status=1 WHERE from_id=? AND to_id=? AND status=0");
        // If A had also asked B, accepting B's request marks A's as accepted, and it leaves B's
        // pending list.
        cross.bind(1, user.userId);
        cross.bind(2, from);
        cross.exec();
    }
    tx.commit();
}

// Finds one user by phone number or by account number, after trimming spaces at both ends. The
// phone test comes first, so digits that form a phone number are not tried as an account number,
// even when nobody has that phone. Text that is neither ends in the same not-found error.
Json searchUser(ServerContext &ctx, const HttpRequest &req)
{
    const auto it = req.query.find("q");
    std::string q = it == req.query.end() ? "" : it->second;
    while (!q.empty() && q.front() == ' ')
        q.erase(q.begin());
    while (!q.empty() && q.back() == ' ')
        q.pop_back();
    std::optional<UserRow> user;
    if (isPhone(q)) {
        user = userByPhone(ctx.db, q);
        if (user && !user->searchableByPhone)
            user.reset(); // the same answer as for nobody
    } else if (isDigits(q) && q.size() <= 15) {
        user = userByWexaNo(ctx.db, std::stoll(q));
    }
    if (!user || user->deleted)
        throw ApiError(code::userNotFound, "user not found");
    return Json{{"user", userJson(*user, false)}};
}
} // namespace

void addSocialRoutes(Services &s)
{
    using A = Router::Access;
    auto &r = s.router;
    // The handlers capture this reference by reference, which binds them to the ServerContext
    // itself and not to the local name, so they stay valid after this function returns. The
    // context has to outlive the router.
    auto &ctx = s.ctx;

    r.add("GET", "/v1/friends", A::User, [&ctx](const HttpRequest &, const AuthUser &user) {
        return ok(friendsOf(ctx.db, user.userId));
    });
    r.add("GET", "/v1/friends/requests", A::User, [&ctx](const HttpRequest &, const AuthUser &u) {
        return ok(requestsTo(ctx.db, u.userId));
    });
    r.add("POST", "/v1/friends/requests", A::User,
          [&ctx](const HttpRequest &req, const AuthUser &user) {
              sendRequest(ctx, user, bodyObject(req));
              return ok();
          });
    // Registers two routes with one handler. The flag is captured by value because it belongs to a
    // single loop pass and is gone when a request arrives.
    for (const char *word : {"accept", "reject"}) {
        const bool accept = std::string(word) == "accept";
        r.add("POST", std::string("/v1/friends/requests/:id/") + word, A::User,
              [&ctx, accept](const HttpRequest &req, const AuthUser &user) {
                  respond(ctx, user, req.params.at("id"), accept);
                  return ok();
              });
    }
    r.add("PUT", "/v1/friends/:id/remark", A::User,
          [&ctx](const HttpRequest &req, const AuthUser &user) {
              const auto remark = textField(bodyObject(req), "remark", 32);
              auto q =
                  ctx.db.prepare("UPDATE friends SET remark=? WHERE user_id=? AND friend_id=?");
              q.bind(1, remark);
              q.bind(2, user.userId);
              q.bind(3, req.params.at("id"));
              // The update doubles as the friendship check: no row changed means the id is not
              // among the caller's friends.
              if (q.exec() == 0)
                  throw ApiError(code::notFriends, "not a friend");
              return ok();
          });
    // The numbered parameters let two bound values serve four places and remove both mirrored
    // rows. Removing someone who is not a friend still answers ok.
    r.add("DELETE", "/v1/friends/:id", A::User, [&ctx](const HttpRequest &req, const AuthUser &u) {
        auto q = ctx.db.prepare("DELETE FROM friends WHERE (user_id=?1 AND friend_id=?2) OR "
                                "(user_id=?2 AND friend_id=?1)");
        q.bind(1, u.userId);
        q.bind(2, req.params.at("id"));
        q.exec();
        return ok();
    });

    // Unlike the friend list this keeps deleted accounts, whose phone is NULL; COALESCE turns that
    // into an empty string.
    r.add("GET", "/v1/blocks", A::User, [&ctx](const HttpRequest &, const AuthUser &user) {
        auto q = ctx.db.prepare("SELECT u.id, u.wexa_no, COALESCE(u.phone, ''), u.nickname, "
                                "b.created_at FROM blocks b JOIN users u ON u.id = b.blocked_id "
                                "WHERE b.user_id=? ORDER BY b.created_at, u.id");
        q.bind(1, user.userId);
        Json list = Json::array();
        while (q.executeStep())
            list.push_back(Json{{"user_id", q.getColumn(0).getString()},
                                {"wexa_no", q.getColumn(1).getInt64()},
                                {"account", maskPhone(q.getColumn(2).getString())},
                                {"nickname", q.getColumn(3).getString()},
                                {"created_at", q.getColumn(4).getInt64()}});
        return ok(Json{{"blocks", list}});
    });
    r.add("POST", "/v1/blocks", A::User, [&s, &ctx](const HttpRequest &req, const AuthUser &user) {
        const auto target = textField(bodyObject(req), "user_id", 64);
        if (target == user.userId)
            throw ApiError(code::self, "cannot block yourself");
        // The returned user is not needed; the call is here for its check, ahead of the insert.
        requireUser(ctx.db, target);
        auto q =
            ctx.db.prepare("INSERT INTO blocks(user_id, blocked_id, created_at) VALUES(?, ?, ?) "
                           "ON CONFLICT DO NOTHING");
        // Blocking the same user again keeps the first row and its date, and still succeeds.
        q.bind(1, user.userId);
        q.bind(2, target);
        q.bind(3, ctx.clock.nowMs());
        q.exec();
        s.hub.hidePresence(user.userId, target);
        return ok();
    });
    r.add("DELETE", "/v1/blocks/:id", A::User, [&ctx](const HttpRequest &req, const AuthUser &u) {
        auto q = ctx.db.prepare("DELETE FROM blocks WHERE user_id=? AND blocked_id=?");
        q.bind(1, u.userId);
        q.bind(2, req.params.at("id"));
        q.exec();
        return ok();
    });

    r.add("GET", "/v1/users/search", A::User,
          [&ctx](const HttpRequest &req, const AuthUser &) { return ok(searchUser(ctx, req)); });
    // The lookup by number does not consult searchableByPhone, which governs only the phone
    // search.
    r.add("GET", "/v1/users/by-wexa-no/:no", A::User,
          [&ctx](const HttpRequest &req, const AuthUser &) {
              const auto &no = req.params.at("no");
              const auto user = isDigits(no) && no.size() <= 15
                                    ? userByWexaNo(ctx.db, std::stoll(no))
                                    : std::nullopt;
              if (!user || user->deleted)
                  throw ApiError(code::userNotFound, "user not found");
              return ok(Json{{"user", userJson(*user, false)}});
          });
}

} // namespace wexa::server
