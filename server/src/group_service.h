#pragma once

#include "conversation_service.h"
#include "http_types.h"
#include "json.h"
#include "server_context.h"

#include <string>
#include <vector>

namespace wexa::server
{

// Groups: creation, invitations, name and announcement, members, leaving and dissolving.
class GroupService
{
public:
    static constexpr std::size_t maxMembers = 500;
    static constexpr std::int64_t inviteTtlMs = 7LL * 24 * 3600 * 1000;

    GroupService(ServerContext &ctx, ConversationService &conversations)
        : _ctx(ctx), _conversations(conversations)
    {
    }

    Json create(const AuthUser &user, const Json &body);
    Json join(const AuthUser &user, const Json &body);
    Json invite(const AuthUser &user, const std::string &groupId);
    Json update(const AuthUser &user, const std::string &groupId, const Json &body);
    Json updateMembers(const AuthUser &user, const std::string &groupId, const Json &body);
    void leave(const AuthUser &user, const std::string &groupId);
    void dissolve(const AuthUser &user, const std::string &groupId);

private:
    // The owner of a live group the user belongs to; 20001 otherwise.
    std::string requireGroupMember(const std::string &groupId, const std::string &userId);
    // Adds users; 20017 for anyone who blocked the adder (none when joining by invitation).
    void addMembers(const std::string &groupId, const std::vector<std::string> &userIds,
                    const std::string &adderId);
    // A member's invitations end with their membership.
    void dropInvitesOf(const std::string &groupId, const std::string &userId);
    std::size_t memberCount(const std::string &groupId);

    ServerContext &_ctx;
    ConversationService &_conversations;
};

} // namespace wexa::server
