#pragma once

#include "http_types.h"
#include "json.h"
#include "server_context.h"

#include <string>

namespace wexa::server::biz
{

// Internal mail between users, addressed by Wexa number.
class MailService
{
public:
    explicit MailService(ServerContext &ctx);

    Json list(const AuthUser &user, bool sent);
    void send(const AuthUser &user, const Json &body);
    // Only the recipient marks a mail read; the first read time stays.
    void markRead(const AuthUser &user, const std::string &mailId);

private:
    ServerContext &_ctx;
};

} // namespace wexa::server::biz
