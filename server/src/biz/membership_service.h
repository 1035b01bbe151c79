#pragma once

#include "http_types.h"
#include "json.h"
#include "server_context.h"

namespace wexa::server::biz
{

// Service membership: a plan extends the expiry from now or from the current expiry,
// whichever is later. No money moves; every purchase is recorded.
class MembershipService
{
public:
    static constexpr std::int64_t dayMs = 24LL * 3600 * 1000;

    explicit MembershipService(ServerContext &ctx);

    Json get(const AuthUser &user);
    Json buy(const AuthUser &user, const Json &body);

private:
    ServerContext &_ctx;
};

} // namespace wexa::server::biz
