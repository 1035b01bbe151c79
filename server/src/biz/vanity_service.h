#pragma once

#include "http_types.h"
#include "json.h"
#include "server_context.h"

namespace wexa::server::biz
{

// Special Wexa numbers for sale. A number is for sale while nobody holds it; buying one makes
// it the buyer's Wexa number (the unique column decides between concurrent buyers) and
// releases the old one.
class VanityService
{
public:
    explicit VanityService(ServerContext &ctx);

    Json list();
    Json purchase(const AuthUser &user, const Json &body);

private:
    ServerContext &_ctx;
};

} // namespace wexa::server::biz
