/*
 * Exposes parcel lockers over HTTP through one LockerService shared by the handlers. Deposit and
 * pickup are actions beneath a locker's path, so the locker id comes from the path and the parcel
 * or pickup code from the body. All these calls act for the authenticated user, and the service
 * decides whether the locker is theirs.
 */
#include "locker_service.h"
#include "module_routes.h"
#include "services.h"
#include "validate.h"

#include <memory>

namespace wexa::server::biz
{

void addLockerRoutes(Services &s)
{
    using A = Router::Access;
    // Copied into every handler, which keeps the service alive after registration ends.
    auto lockers = std::make_shared<LockerService>(s.ctx);
    auto &r = s.router;
    r.add("GET", "/v1/biz/lockers", A::User,
          [lockers](const HttpRequest &, const AuthUser &user) { return ok(lockers->list(user)); });
    r.add("POST", "/v1/biz/lockers", A::User,
          [lockers](const HttpRequest &req, const AuthUser &user) {
              return ok(lockers->create(user, bodyObject(req)));
          });
    r.add("GET", "/v1/biz/lockers/:id", A::User,
          [lockers](const HttpRequest &req, const AuthUser &user) {
              return ok(lockers->detail(user, req.params.at("id")));
          });
    r.add("DELETE", "/v1/biz/lockers/:id", A::User,
          [lockers](const HttpRequest &req, const AuthUser &user) {
              lockers->remove(user, req.params.at("id"));
              return ok();
          });
    r.add("POST", "/v1/biz/lockers/:id/deposit", A::User,
          [lockers](const HttpRequest &req, const AuthUser &user) {
              return ok(lockers->deposit(user, req.params.at("id"), bodyObject(req)));
          });
    r.add("POST", "/v1/biz/lockers/:id/pickup", A::User,
          [lockers](const HttpRequest &req, const AuthUser &user) {
              return ok(lockers->pickup(user, req.params.at("id"), bodyObject(req)));
          });
}

} // namespace wexa::server::biz
