#pragma once

#include "http_types.h"
#include "json.h"
#include "server_context.h"

#include <string>

namespace wexa::server::biz
{

// Dating profiles, likes and mutual likes. People are shown by Wexa number and age only.
class DatingService
{
public:
    explicit DatingService(ServerContext &ctx);

    Json profile(const AuthUser &user);
    Json saveProfile(const AuthUser &user, const Json &body);
    Json candidates(const AuthUser &user);
    Json matches(const AuthUser &user);
    void like(const AuthUser &user, const Json &body);

private:
    Json profiles(const AuthUser &user, const char *where, int limit);
    bool hasProfile(const std::string &userId);
    ServerContext &_ctx;
};

} // namespace wexa::server::biz
