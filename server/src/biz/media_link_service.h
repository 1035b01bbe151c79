#pragma once

#include "http_types.h"
#include "json.h"
#include "server_context.h"

#include <string>

namespace wexa::server::biz
{

// The shared lists of music and video links.
class MediaLinkService
{
public:
    explicit MediaLinkService(ServerContext &ctx);

    static bool validKind(const std::string &kind);
    // An http or https URL without white space or control characters.
    static bool validUrl(const std::string &url);
    Json list(const std::string &kind);
    void share(const AuthUser &user, const Json &body);

private:
    ServerContext &_ctx;
};

} // namespace wexa::server::biz
