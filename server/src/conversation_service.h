#pragma once

#include "http_types.h"
#include "json.h"
#include "server_context.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace wexa::server
{

struct StoredMessage {
    std::string id;
    std::string conversationId;
    std::string senderId;
    std::string clientMsgId;
    std::int64_t seq = 0;
    std::int64_t serverTs = 0;
    int type = 1;
    std::string content = "{}";
    std::string replyTo;
    std::vector<std::string> mentions;
    int state = 0;
};

// A message as a client sends it on the channel.
struct NewMessage {
    std::string conversationId;
    std::string clientMsgId;
    int type = 1;
    std::string content;
    std::string replyTo;
    std::vector<std::string> mentions;
};

struct SendOutcome {
    StoredMessage message;
    bool duplicate = false;
    std::vector<std::string> recipients; // every member, the sender included
};

// What a batch of sends, stored in one transaction, looks up once per conversation and sender
// instead of once per message: whether the sender may write there, and the members. Lives no
// longer than that transaction.
class SendBatchLookups
{
public:
    struct Target {
        bool member = false;  // of a live conversation
        bool blocked = false; // direct, and the peer blocked the sender
        std::vector<std::string> members;
    };

private:
    friend class ConversationService;
    std::unordered_map<std::string, Target> _targets; // by conversation and sender
};

// Conversations, their members and messages: listing, direct conversations, sync, send,
// read marks, recalls and reports.
class ConversationService
{
public:
    static constexpr std::int64_t recallWindowMs = 2 * 60 * 1000;
    static constexpr std::size_t maxContentBytes = 32 * 1024;
    // Every member's client parses the content, so it must stay shallow.
    static constexpr std::size_t maxContentDepth = 32;

    explicit ConversationService(ServerContext &ctx) : _ctx(ctx) {}

    Json list(const std::string &userId);
    Json conversationJson(const std::string &conversationId, const std::string &viewerId);
    Json createDirect(const AuthUser &user, const std::string &peerId);
    Json sync(const AuthUser &user, const HttpRequest &request);
    void report(const AuthUser &user, const Json &body);

    // Within one transaction's batch, pass the batch's lookups.
    SendOutcome send(const std::string &senderId, const NewMessage &message,
                     SendBatchLookups *lookups = nullptr);
    // Stores a read mark (never lowered, never past the last message); gives the stored mark.
    std::int64_t markRead(const std::string &userId, const std::string &conversationId,
                          std::int64_t seq);
    // Recalls the sender's own message within the window; gives the recall time.
    std::int64_t recall(const std::string &userId, const std::string &conversationId,
                        const std::string &msgId);

    // 20001 unless the user is a member of a live conversation.
    void requireMember(const std::string &conversationId, const std::string &userId);
    bool isMember(const std::string &conversationId, const std::string &userId);
    std::vector<std::string> memberIds(const std::string &conversationId);
    // "direct" or "group"; none for an unknown or dissolved conversation.
    std::optional<std::string> typeOf(const std::string &conversationId);
    // Who may see the user's presence: friends, and members of live conversations in which
    // the user has written, less anyone the user blocked. Opening a conversation with
    // somebody is not enough to follow them.
    std::vector<std::string> presenceAudienceOf(const std::string &userId);
    // Whose presence the user may see: the reverse of presenceAudienceOf.
    std::vector<std::string> presenceVisibleTo(const std::string &userId);
    // Members who get the sender's typing: all others but those who blocked the sender;
    // 20001 unless the sender is a member of a live conversation.
    std::vector<std::string> typingAudience(const std::string &conversationId,
                                            const std::string &senderId);
    bool hasBlocked(const std::string &blocker, const std::string &blocked);
    bool blockedEitherWay(const std::string &a, const std::string &b);

    static Json messageJson(const StoredMessage &message);

private:
    SendBatchLookups::Target sendTarget(const std::string &conversationId,
                                        const std::string &senderId);
    std::optional<StoredMessage> messageById(const std::string &conversationId,
                                             const std::string &msgId);
    void linkMedia(const std::string &conversationId, const std::string &senderId,
                   const Json &content);
    void unlinkMedia(const std::string &conversationId, const std::string &recalledContent);

    ServerContext &_ctx;
};

} // namespace wexa::server
