#include "biz_registry.h"

#include "biz_modules.h"
#include "errors.h"
#include "services.h"
#include "validate.h"

namespace wexa::server
{

void addBizRoutes(Services &s)
{
    using A = Router::Access;
    auto &db = s.ctx.db;
    // Every endpoint of a switched-off module answers 30006, whichever file registers it.
    s.router.setGuard(
        [&db](const HttpRequest &request, const AuthUser &) { checkModuleSwitch(db, request); });

    s.router.add("GET", "/v1/modules", A::Public,
                 [&db](const HttpRequest &, const AuthUser &) { return ok(modulesJson(db)); });
    // Administrators switch a module: {"enabled": bool}; answers the new list.
    s.router.add("PUT", "/v1/admin/modules/:key", A::Admin,
                 [&db](const HttpRequest &req, const AuthUser &) {
                     const auto &key = req.params.at("key");
                     if (!isBizModule(key))
                         throw ApiError(code::bizNotFound, "unknown module");
                     setModuleEnabled(db, key, boolField(bodyObject(req), "enabled"));
                     return ok(modulesJson(db));
                 });

    addMomentsRoutes(s);
    addMarketRoutes(s);
}

} // namespace wexa::server
