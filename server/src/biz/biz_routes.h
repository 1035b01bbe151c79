#pragma once

#include "biz_common.h"
#include "router.h"

#include <cstdint>
#include <string>

namespace wexa::server
{

struct Services;

// Registers the endpoints of one business module: every route needs a signed-in user (the
// router's guard answers 30006 while the module is switched off, see biz_modules.h); the
// module's tables are created (idempotently) when the module registers.
class BizRoutes
{
public:
    using Handler = Router::Handler;

    // schema: "CREATE TABLE IF NOT EXISTS …" statements of the module's own tables, or null.
    BizRoutes(Services &services, std::string moduleKey, const char *schema = nullptr);

    void add(const std::string &method, const std::string &pattern, Handler handler);

    Services &services() { return _services; }

private:
    Services &_services;
    std::string _module;
};

// Helpers of the module handlers.
namespace biz
{
// The path parameter name as an id; anything that no row can have is 30002.
std::string idParam(const HttpRequest &request, const char *name);
// A user's Wexa number (0 when the user is gone).
std::int64_t wexaNoOf(Services &services, const std::string &userId);
} // namespace biz

} // namespace wexa::server
