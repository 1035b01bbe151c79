/*
 * Lets a signed-in user list, create and delete their own apps over HTTP. The handlers share one
 * service through captured pointers and leave the check of ownership to it.
 */
#include "module_routes.h"
#include "open_app_service.h"
#include "services.h"
#include "validate.h"

#include <memory>

namespace wexa::server::biz
{

void addOpenAppRoutes(Services &s)
{
    using A = Router::Access;
    auto apps = std::make_shared<OpenAppService>(s.ctx);
    auto &r = s.router;
    r.add("GET", "/v1/biz/apps", A::User,
          [apps](const HttpRequest &, const AuthUser &user) { return ok(apps->list(user)); });
    r.add("POST", "/v1/biz/apps", A::User, [apps](const HttpRequest &req, const AuthUser &user) {
        return ok(apps->create(user, bodyObject(req)));
    });
    r.add("DELETE", "/v1/biz/apps/:id", A::User,
          [apps](const HttpRequest &req, const AuthUser &user) {
              // The :id in the path supplies this parameter; at() would throw without it.
              apps->remove(user, req.params.at("id"));
              return ok();
          });
}

} // namespace wexa::server::biz
