/*
 * Maps the parcel endpoints onto one ExpressService that they share. Each handler takes path
 * parameters and body from the request, passes them on with the authenticated user and wraps the
 * outcome in ok(). Ownership is left to the service, which refuses by throwing ApiError.
 */
#include "express_service.h"
#include "module_routes.h"
#include "services.h"
#include "validate.h"

#include <memory>

namespace wexa::server::biz
{

void addExpressRoutes(Services &s)
{
    using A = Router::Access;
    // Every handler copies this pointer, so the service lives on after this function returns, for
    // as long as a handler holds it.
    auto express = std::make_shared<ExpressService>(s.ctx);
    auto &r = s.router;
    r.add("GET", "/v1/biz/express", A::User,
          [express](const HttpRequest &, const AuthUser &user) { return ok(express->list(user)); });
    r.add("POST", "/v1/biz/express", A::User,
          [express](const HttpRequest &req, const AuthUser &user) {
              return ok(express->add(user, bodyObject(req)));
          });
    r.add("DELETE", "/v1/biz/express/:id", A::User,
          [express](const HttpRequest &req, const AuthUser &user) {
              express->remove(user, req.params.at("id"));
              return ok();
          });
    r.add("GET", "/v1/biz/express/:id/events", A::User,
          [express](const HttpRequest &req, const AuthUser &user) {
              return ok(express->events(user, req.params.at("id")));
          });
    r.add("POST", "/v1/biz/express/:id/events", A::User,
          [express](const HttpRequest &req, const AuthUser &user) {
              express->addEvent(user, req.params.at("id"), bodyObject(req));
              return ok();
          });
    // Both ids are needed: the service deletes an event only under the parcel it belongs to.
    r.add("DELETE", "/v1/biz/express/:id/events/:event", A::User,
          [express](const HttpRequest &req, const AuthUser &user) {
              express->removeEvent(user, req.params.at("id"), req.params.at("event"));
              return ok();
          });
}

} // namespace wexa::server::biz
