/*
 * Maps the HTTP routes for conversations, sync, reports, groups and media onto the services that
 * do the work. The handlers stay thin: they take the id from the path and the parsed body, pass
 * them on with the signed-in user, and wrap the result in ok(). Rules about who may change a group
 * are therefore not checked here but left to the service called, which is why user goes along with
 * each call.
 */
#include "errors.h"
#include "services.h"
#include "validate.h"

namespace wexa::server
{

void addChatRoutes(Services &s)
{
    using A = Router::Access;
    auto &r = s.router;

    r.add("GET", "/v1/conversations", A::User, [&s](const HttpRequest &, const AuthUser &user) {
        return ok(s.conversations.list(user.userId));
    });
    r.add("POST", "/v1/conversations", A::User, [&s](const HttpRequest &req, const AuthUser &user) {
        const auto body = bodyObject(req);
        const auto type = textField(body, "type", 16);
        // Only a direct conversation reads peer_id here; for a group the whole body goes on, since
        // its fields are the group service's to read. Other types are refused rather than given a
        // default.
        if (type == "direct")
            return ok(s.conversations.createDirect(user, textField(body, "peer_id", 64)));
        if (type == "group")
            return ok(s.groups.create(user, body));
        throw ApiError(code::badRequest, "type must be direct or group");
    });
    r.add("GET", "/v1/sync", A::User, [&s](const HttpRequest &req, const AuthUser &user) {
        return ok(s.conversations.sync(user, req));
    });
    r.add("POST", "/v1/reports", A::User, [&s](const HttpRequest &req, const AuthUser &user) {
        s.conversations.report(user, bodyObject(req));
        return ok();
    });

    r.add("POST", "/v1/groups/join", A::User, [&s](const HttpRequest &req, const AuthUser &user) {
        return ok(s.groups.join(user, bodyObject(req)));
    });
    r.add("POST", "/v1/groups/:id/invite", A::User,
          [&s](const HttpRequest &req, const AuthUser &user) {
              return ok(s.groups.invite(user, req.params.at("id")));
          });
    r.add("PUT", "/v1/groups/:id", A::User, [&s](const HttpRequest &req, const AuthUser &user) {
        return ok(s.groups.update(user, req.params.at("id"), bodyObject(req)));
    });
    r.add("POST", "/v1/groups/:id/members", A::User,
          [&s](const HttpRequest &req, const AuthUser &user) {
              return ok(s.groups.updateMembers(user, req.params.at("id"), bodyObject(req)));
          });
    r.add("POST", "/v1/groups/:id/leave", A::User,
          [&s](const HttpRequest &req, const AuthUser &user) {
              s.groups.leave(user, req.params.at("id"));
              return ok();
          });
    r.add("POST", "/v1/groups/:id/dissolve", A::User,
          [&s](const HttpRequest &req, const AuthUser &user) {
              s.groups.dissolve(user, req.params.at("id"));
              return ok();
          });

    // Upload and download return the media service's response as it is, without ok() around it, so
    // status, headers and body are that service's to set.
    r.add("POST", "/v1/media", A::User,
          [&s](const HttpRequest &req, const AuthUser &user) { return s.media.upload(req, user); });
    r.add("GET", "/v1/media/:id", A::User, [&s](const HttpRequest &req, const AuthUser &user) {
        return s.media.download(req, user);
    });
}

} // namespace wexa::server
