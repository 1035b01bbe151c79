#pragma once

#include "auth_service.h"
#include "channel_hub.h"
#include "conversation_service.h"
#include "group_service.h"
#include "media_service.h"
#include "router.h"
#include "server_context.h"
#include "update_releases.h"
#include "worker_pool.h"

namespace wexa::server
{

// Every service of a running server, wired together.
struct Services {
    explicit Services(ServerContext &context)
        : ctx(context), workers(static_cast<std::size_t>(context.config.hashThreads), 64),
          auth(context, workers), conversations(context), groups(context, conversations),
          media(context), hub(context, auth, conversations), router(auth),
          updates(context.config.updatesDir)
    {
        auth.onSessionsRevoked = [this](const std::string &userId) {
            hub.dropEndedSessions(userId);
        };
    }

    ServerContext &ctx;
    WorkerPool workers; // before the services that hand it work
    AuthService auth;
    ConversationService conversations;
    GroupService groups;
    MediaService media;
    ChannelHub hub;
    Router router;
    UpdateReleases updates;
};

// Route tables, one file per area.
void addAccountRoutes(Services &services);
void addChatRoutes(Services &services);
void addSocialRoutes(Services &services);
void addAdminRoutes(Services &services);
void addUpdateRoutes(Services &services);
// All of them, the business modules' too, as the server serves them.
void addAllRoutes(Services &services);

} // namespace wexa::server
