/*
 * Registers the listing and sharing of media links, both served by one MediaLinkService that the
 * handlers keep alive. A missing kind is passed on as empty text, which the service refuses, so
 * callers must name one.
 */
#include "media_link_service.h"
#include "module_routes.h"
#include "services.h"
#include "validate.h"

#include <memory>

namespace wexa::server::biz
{

void addMediaLinkRoutes(Services &s)
{
    using A = Router::Access;
    auto media = std::make_shared<MediaLinkService>(s.ctx);
    auto &r = s.router;
    r.add("GET", "/v1/biz/media", A::User, [media](const HttpRequest &req, const AuthUser &) {
        return ok(media->list(req.query.count("kind") ? req.query.at("kind") : std::string()));
    });
    r.add("POST", "/v1/biz/media", A::User, [media](const HttpRequest &req, const AuthUser &user) {
        media->share(user, bodyObject(req));
        return ok();
    });
}

} // namespace wexa::server::biz
