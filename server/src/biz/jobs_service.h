#pragma once

#include "http_types.h"
#include "json.h"
#include "server_context.h"

#include <string>

namespace wexa::server::biz
{

// The job board: positions, applications to them and the publisher's decisions.
class JobsService
{
public:
    explicit JobsService(ServerContext &ctx);

    Json list(const AuthUser &user, bool mine);
    Json create(const AuthUser &user, const Json &body);
    void apply(const AuthUser &user, const std::string &jobId, const Json &body);
    void close(const AuthUser &user, const std::string &jobId);
    // Applications the user sent and those that reached the user's positions.
    Json applications(const AuthUser &user);
    void decide(const AuthUser &user, const std::string &applicationId, bool approve);

private:
    Json jobJson(const std::string &jobId, const std::string &viewerId);
    ServerContext &_ctx;
};

} // namespace wexa::server::biz
