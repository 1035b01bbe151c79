/*
 * Offers a signed-in user their membership and its purchase over HTTP. Both handlers share one
 * service, whose construction creates the tables, and their captured pointers keep it alive after
 * this function returns.
 */
#include "membership_service.h"
#include "module_routes.h"
#include "services.h"
#include "validate.h"

#include <memory>

namespace wexa::server::biz
{

void addMembershipRoutes(Services &s)
{
    using A = Router::Access;
    auto membership = std::make_shared<MembershipService>(s.ctx);
    auto &r = s.router;
    r.add("GET", "/v1/biz/membership", A::User,
          [membership](const HttpRequest &, const AuthUser &user) {
              return ok(membership->get(user));
          });
    r.add("POST", "/v1/biz/membership", A::User,
          [membership](const HttpRequest &req, const AuthUser &user) {
              return ok(membership->buy(user, bodyObject(req)));
          });
}

} // namespace wexa::server::biz
