#pragma once

#include "bus.h"
#include "channel_connection.h"
#include "cluster_presence.h"
#include "conversation_service.h"
#include "server_context.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace wexa::server
{

class AuthService;

// The real-time channel's logic: authentication, message fan-out, read marks, recalls,
// typing, presence and call signalling. Runs on the I/O thread; the transport calls in.
// With a shared bus (several nodes), what is meant for a user goes to the user's channels
// here and on the bus to the nodes that hold the user's other channels; presence is the
// union over the nodes.
class ChannelHub
{
public:
    // Connects to the bus of ctx.config.busUrl (throws when it cannot).
    ChannelHub(ServerContext &ctx, AuthService &auth, ConversationService &conversations);
    ~ChannelHub();

    void onOpen(const std::shared_ptr<ChannelConnection> &connection);
    // Handles one frame; gives how long the transport must wait before reading the next one
    // from this connection (the frame budget is spent: back-pressure instead of a close).
    std::chrono::nanoseconds onFrame(const std::shared_ptr<ChannelConnection> &connection,
                                     std::string_view bytes);
    void onClose(const std::shared_ptr<ChannelConnection> &connection);

    // Sends a frame of type with payload to every authenticated channel.
    void broadcast(const std::string &type, const std::string &payload);
    // Sends "kick" to every channel of the user and closes them, on every node.
    void kickUser(const std::string &userId, const std::string &reason);
    // Closes the user's channels whose session has ended, on every node.
    void dropEndedSessions(const std::string &userId);
    // Online on any node.
    bool isOnline(const std::string &userId) const;
    // After a block: the blocked user sees the blocker go offline.
    void hidePresence(const std::string &blockerId, const std::string &blockedId);

    // How the hub runs work after the frames that are ready now: the transport posts it to
    // its event loop. Without one, every msg.send is committed on its own at once. The bus's
    // events arrive the same way, from setting it until clearing it.
    void setDefer(std::function<void(std::function<void()>)> defer);
    // Other nodes may share the channels' users.
    bool clustered() const { return _bus->shared(); }
    // Called about every second while clustered: the heartbeat, and the silent nodes'
    // users go offline.
    void tick();
    // Commits the msg.send frames received so far in one transaction, then acknowledges and
    // pushes them.
    void flushSends();

private:
    using Connection = std::shared_ptr<ChannelConnection>;

    std::string frame(const std::string &type, const std::string &requestId,
                      const std::string &payload) const;
    void sendError(ChannelConnection &to, const std::string &requestId, int code,
                   const std::string &message);
    void toUser(const std::string &userId, const std::string &bytes,
                const ChannelConnection *except = nullptr);
    void toUser(const std::string &userId, const Frame &bytes,
                const ChannelConnection *except = nullptr);
    // To the user's channels on this node only.
    void toLocalUser(const std::string &userId, const Frame &bytes,
                     const ChannelConnection *except = nullptr);
    bool hasLocal(const std::string &userId) const { return _byUser.count(userId) > 0; }
    void kickLocal(const std::string &userId, const std::string &reason);
    void dropEndedLocal(const std::string &userId);
    void onBusEvent(BusEvent event);
    void publishNodes(BusEvent::Kind kind, const std::string &userId = {}, std::string body = {});
    // This node's online users, then a request for everybody else's.
    void join();
    void sendSnapshot();
    std::chrono::nanoseconds spendFrame(ChannelConnection &connection);
    void handleFrame(const Connection &connection, std::string_view bytes);
    void deferredFlush();

    void onAuth(const Connection &connection, const std::string &requestId,
                const std::string &payload);
    void onSend(const Connection &connection, const std::string &requestId,
                const std::string &payload);
    void onRead(const Connection &connection, const std::string &requestId,
                const std::string &payload);
    void onRecall(const Connection &connection, const std::string &requestId,
                  const std::string &payload);
    void onTyping(const Connection &connection, const std::string &requestId,
                  const std::string &payload);
    void onCallSignal(const Connection &connection, const std::string &type,
                      const std::string &requestId, const std::string &payload);
    // Tells the user's presence audience on this node.
    void announcePresence(const std::string &userId, bool online);

    ServerContext &_ctx;
    AuthService &_auth;
    ConversationService &_conversations;
    std::unordered_map<std::string, std::vector<Connection>> _byUser;
    struct PendingSend {
        Connection connection;
        std::string requestId;
        NewMessage message;
    };
    std::vector<PendingSend> _pendingSends;
    bool _flushScheduled = false;
    bool _sendsArrived = false; // since the last deferral
    std::function<void(std::function<void()>)> _defer;
    std::uint64_t _nextConnection = 1;
    std::unique_ptr<Bus> _bus;
    ClusterPresence _cluster;
};

} // namespace wexa::server
