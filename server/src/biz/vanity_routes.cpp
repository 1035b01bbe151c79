/*
 * Lets signed-in users see the numbers for sale and buy one. Creating the shared service here also
 * creates its tables and fills the catalogue before the routes are added.
 */
#include "module_routes.h"
#include "services.h"
#include "validate.h"
#include "vanity_service.h"

#include <memory>

namespace wexa::server::biz
{

void addVanityRoutes(Services &s)
{
    using A = Router::Access;
    auto vanity = std::make_shared<VanityService>(s.ctx);
    auto &r = s.router;
    r.add("GET", "/v1/biz/vanity", A::User,
          [vanity](const HttpRequest &, const AuthUser &) { return ok(vanity->list()); });
    r.add("POST", "/v1/biz/vanity/purchase", A::User,
          [vanity](const HttpRequest &req, const AuthUser &user) {
              return ok(vanity->purchase(user, bodyObject(req)));
          });
}

} // namespace wexa::server::biz
