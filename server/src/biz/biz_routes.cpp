/*
 * Lets a module register its routes under one key and create its tables on the way, and gives
 * handlers two small lookups. Constructing BizRoutes comes first, so the tables exist before a
 * route is added.
 */
#include "biz_routes.h"

#include "biz_modules.h"
#include "errors.h"
#include "services.h"
#include "validate.h"

namespace wexa::server
{

BizRoutes::BizRoutes(Services &services, std::string moduleKey, const char *schema)
    : _services(services), _module(std::move(moduleKey))
{
    // A mistyped key is a programming error, so it stops the registration before tables are
    // created.
    if (!isBizModule(_module))
        throw std::logic_error("unknown business module " + _module);
    if (schema)
        biz::ensureTables(_services.ctx.db, schema);
}

void BizRoutes::add(const std::string &method, const std::string &pattern, Handler handler)
{
    // The module switch is checked for every business path by the router's guard.
    _services.router.add(method, pattern, Router::Access::User, std::move(handler));
}

namespace biz
{

std::string idParam(const HttpRequest &request, const char *name)
{
    const auto it = request.params.find(name);
    // A missing and a malformed id get the same answer, and handlers receive only well-formed ids.
    if (it == request.params.end() || !validId(it->second))
        throw ApiError(code::bizNotFound, "not found");
    return it->second;
}

std::int64_t wexaNoOf(Services &services, const std::string &userId)
{
    auto q = services.ctx.db.cached("SELECT wexa_no FROM users WHERE id=?");
    q.bind(1, userId);
    return q.executeStep() ? q.getColumn(0).getInt64() : 0;
}

} // namespace biz
} // namespace wexa::server
