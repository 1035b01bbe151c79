/*
 * Registers the endpoints for server information, sign-in and the user's own account. Each handler
 * checks the JSON body, calls the auth service or updates the users table, and wraps the result
 * with ok(); errors are thrown and become answers in the router. Handlers that pass a reply on to
 * the auth service are added with addAsync(), as the answer may come later. The /v1/me routes act
 * on the user id of the accepted token, never on an id from the body.
 */
#include "errors.h"
#include "services.h"
#include "users.h"
#include "validate.h"

namespace wexa::server
{

namespace
{
// Reads the row anew, so after an update the answer shows what was stored.
Json meUser(Services &s, const AuthUser &user)
{
    return Json{{"user", userJson(requireUser(s.ctx.db, user.userId), true)}};
}
} // namespace

void addAccountRoutes(Services &s)
{
    using A = Router::Access;
    auto &r = s.router;
    // The handlers capture s and ctx by reference and run long after this function has returned,
    // so the services must outlive the router's use of them.
    auto &ctx = s.ctx;

    r.add("GET", "/v1/ping", A::Public, [&ctx](const HttpRequest &, const AuthUser &) {
        return ok(Json{{"pong", "pong"}, {"server_ts", ctx.clock.nowMs()}});
    });
    r.add("GET", "/v1/version", A::Public, [](const HttpRequest &, const AuthUser &) {
        return ok(Json{{"version", WEXA_SERVER_VERSION}, {"api", "v1"}, {"name", "wexa-server"}});
    });
    // A setting that is not there is sent as an empty string, so the client finds all three fields
    // each time.
    r.add("GET", "/v1/site/info", A::Public, [&ctx](const HttpRequest &, const AuthUser &) {
        return ok(Json{{"company_name", ctx.db.setting("site.company_name").value_or("")},
                       {"icp_app", ctx.db.setting("site.icp_app").value_or("")},
                       {"support_phone", ctx.db.setting("site.support_phone").value_or("")}});
    });

    // The second argument keeps the purposes apart: this route asks for a "register" code, the
    // next one for a "reset" code. The remote address goes along with both.
    r.add("POST", "/v1/auth/register/send", A::Public,
          [&s](const HttpRequest &req, const AuthUser &) {
              return ok(s.auth.sendCode(bodyObject(req), "register", req.remoteAddress));
          });
    r.add("POST", "/v1/auth/password/reset/send", A::Public,
          [&s](const HttpRequest &req, const AuthUser &) {
              return ok(s.auth.sendCode(bodyObject(req), "reset", req.remoteAddress));
          });
    // The reply is moved into the service, which owns the duty to answer; nothing here may use it
    // afterwards.
    r.addAsync("POST", "/v1/auth/register", A::Public,
               [&s](const HttpRequest &req, const AuthUser &, Reply reply) {
                   s.auth.registerUser(bodyObject(req), req.remoteAddress, std::move(reply));
               });
    r.addAsync("POST", "/v1/auth/login", A::Public,
               [&s](const HttpRequest &req, const AuthUser &, Reply reply) {
                   s.auth.login(bodyObject(req), req.remoteAddress, std::move(reply));
               });
    r.add("POST", "/v1/auth/refresh", A::Public, [&s](const HttpRequest &req, const AuthUser &) {
        return ok(s.auth.refresh(bodyObject(req)));
    });
    // Public, so it works from the body alone and does not need an access token that is still
    // accepted.
    r.add("POST", "/v1/auth/logout", A::Public, [&s](const HttpRequest &req, const AuthUser &) {
        s.auth.logout(bodyObject(req));
        return ok();
    });
    r.addAsync("POST", "/v1/auth/password/reset", A::Public,
               [&s](const HttpRequest &req, const AuthUser &, Reply reply) {
                   s.auth.resetPassword(bodyObject(req), req.remoteAddress, std::move(reply));
               });

    r.add("GET", "/v1/me", A::User,
          [&s](const HttpRequest &, const AuthUser &user) { return ok(meUser(s, user)); });
    r.addAsync("POST", "/v1/me/password", A::User,
               [&s](const HttpRequest &req, const AuthUser &user, Reply reply) {
                   s.auth.changePassword(user, bodyObject(req), std::move(reply));
               });
    r.add("PUT", "/v1/me/profile", A::User, [&s](const HttpRequest &req, const AuthUser &user) {
        // Read before the statement is prepared, so a body that is refused changes nothing.
        const auto nickname = textField(bodyObject(req), "nickname", 32);
        auto q = s.ctx.db.prepare("UPDATE users SET nickname=? WHERE id=?");
        q.bind(1, nickname);
        q.bind(2, user.userId);
        q.exec();
        return ok(meUser(s, user));
    });
    r.add("PUT", "/v1/me/avatar", A::User, [&s](const HttpRequest &req, const AuthUser &user) {
        const auto fileId = textField(bodyObject(req), "file_id", 64);
        // An empty file_id skips the check and is stored as it is, which leaves the user without
        // an avatar file.
        if (!fileId.empty()) {
            // Only an image the user uploaded can become the avatar everybody may fetch.
            const auto media = s.media.kindAndOwner(fileId);
            // An unknown file, a file of another kind and somebody else's image all get the same
            // answer, so it does not reveal which file ids exist.
            if (!media || media->first != "image" || media->second != user.userId)
                throw ApiError(code::badRequest, "file_id must be an image you uploaded");
        }
        auto q = s.ctx.db.prepare("UPDATE users SET avatar_file_id=? WHERE id=?");
        q.bind(1, fileId);
        q.bind(2, user.userId);
        q.exec();
        return ok(meUser(s, user));
    });
    r.add("GET", "/v1/me/privacy", A::User, [&s](const HttpRequest &, const AuthUser &user) {
        const auto me = requireUser(s.ctx.db, user.userId);
        return ok(Json{{"searchable_by_phone", me.searchableByPhone}});
    });
    r.add("PUT", "/v1/me/privacy", A::User, [&s](const HttpRequest &req, const AuthUser &user) {
        const bool searchable = boolField(bodyObject(req), "searchable_by_phone");
        auto q = s.ctx.db.prepare("UPDATE users SET searchable_by_phone=? WHERE id=?");
        // Stored as the integer 1 or 0, while the answer below carries a JSON boolean.
        q.bind(1, searchable ? 1 : 0);
        q.bind(2, user.userId);
        q.exec();
        return ok(Json{{"searchable_by_phone", searchable}});
    });

    // Without dev the route is not added at all, rather than refused when called.
    if (ctx.config.dev) {
        // Development mode only: shifts the server clock so that tests reach time limits.
        r.add("POST", "/v1/dev/clock", A::Public, [&ctx](const HttpRequest &req, const AuthUser &) {
            // Up to 365 days either way. That is 31536000000 ms, more than 32 bits hold, hence the
            // LL.
            const auto offset =
                intField(bodyObject(req), "offset_ms", -365LL * 86400000, 365LL * 86400000);
            // Set before nowMs() is read, so server_ts in the answer already shows the shifted
            // time.
            ctx.clock.setOffsetMs(offset);
            return ok(Json{{"offset_ms", offset}, {"server_ts", ctx.clock.nowMs()}});
        });
    }
}

} // namespace wexa::server
