/*
 * Connects the dating endpoints to one DatingService, whose constructor creates the tables. Each
 * handler holds a shared pointer to it, so the service lives as long as the router keeps a
 * handler, and the server context it refers to must outlive them.
 */
#include "dating_service.h"
#include "module_routes.h"
#include "services.h"
#include "validate.h"

#include <memory>

namespace wexa::server::biz
{

void addDatingRoutes(Services &s)
{
    using A = Router::Access;
    auto dating = std::make_shared<DatingService>(s.ctx);
    auto &r = s.router;
    r.add(
        "GET", "/v1/biz/dating/profile", A::User,
        [dating](const HttpRequest &, const AuthUser &user) { return ok(dating->profile(user)); });
    r.add("PUT", "/v1/biz/dating/profile", A::User,
          [dating](const HttpRequest &req, const AuthUser &user) {
              return ok(dating->saveProfile(user, bodyObject(req)));
          });
    r.add("GET", "/v1/biz/dating/candidates", A::User,
          [dating](const HttpRequest &, const AuthUser &user) {
              return ok(dating->candidates(user));
          });
    r.add(
        "GET", "/v1/biz/dating/matches", A::User,
        [dating](const HttpRequest &, const AuthUser &user) { return ok(dating->matches(user)); });
    r.add("POST", "/v1/biz/dating/like", A::User,
          [dating](const HttpRequest &req, const AuthUser &user) {
              // like returns nothing: a refusal leaves as an exception, so reaching the next line
              // means the like was stored.
              dating->like(user, bodyObject(req));
              return ok();
          });
}

} // namespace wexa::server::biz
