#pragma once

#include "http_types.h"
#include "json.h"
#include "server_context.h"

#include <string>

namespace wexa::server::biz
{

// Apps of the open platform. The secret comes from the system's secure random source, is kept
// sealed at rest and is shown to its owner only.
class OpenAppService
{
public:
    static constexpr int maxApps = 20;

    explicit OpenAppService(ServerContext &ctx);

    Json list(const AuthUser &user);
    Json create(const AuthUser &user, const Json &body);
    void remove(const AuthUser &user, const std::string &appId);

private:
    std::string sealKey() const;
    ServerContext &_ctx;
};

} // namespace wexa::server::biz
