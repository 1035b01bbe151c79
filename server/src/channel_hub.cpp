/*
 * Turns incoming channel frames into database work and outgoing frames. onFrame charges the frame
 * budget and hands over to handleFrame, which admits only auth.req until onAuth has put the
 * connection into _byUser, the map the delivery code here reads. A msg.send is only queued;
 * flushSends stores the queue in one transaction and then answers, and other frame types flush
 * first to keep the arrival order. Delivery goes through toUser, to local channels and, on a
 * shared bus, to other nodes, whose events come back through onBusEvent. The hub takes no locks,
 * so calls and bus events must arrive on one thread, which setDefer arranges for the bus.
 */
#include "channel_hub.h"

#include "auth_service.h"
#include "call_signal.h"
#include "conversation_service.h"
#include "errors.h"
#include "json.h"
#include "validate.h"

#include "im/v1/auth.pb.h"
#include "im/v1/envelope.pb.h"
#include "im/v1/error.pb.h"
#include "im/v1/message.pb.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <utility>

namespace wexa::server
{

namespace
{
// A longer id is blanked, not refused: the request is still handled, but its answers carry an
// empty request id.
constexpr std::size_t maxRequestIdBytes = 128;
// Sends committed in one transaction at most; a longer run of ready frames commits in parts.
constexpr std::size_t maxSendBatch = 256;
// A node unheard of for this long is gone (it sends a heartbeat every second), and so are
// its users.
constexpr std::int64_t nodeSilenceMs = 5000;
// Snapshot parts stay well below the bus's message limit (1 MiB by default).
constexpr std::size_t snapshotPartBytes = 256 * 1024;

// The epoch is arbitrary, so only differences between two readings on the same node mean anything.
// Frame budgets use it in nanoseconds, the cluster's silence check in milliseconds.
std::int64_t steadyNs()
{
    // Monotonic time: the development clock may jump.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The type of an accepted signal is relayed to the callee unchanged, so this list also bounds
// which frame types one client can cause another to receive.
bool isCallSignal(const std::string &type)
{
    return type == "call.invite" || type == "call.answer" || type == "call.ice" ||
           type == "call.reject" || type == "call.hangup";
}

// The seq is signed in storage and unsigned on the wire, so the cast relies on stored values not
// being negative.
im::v1::ChatMessage toWire(const StoredMessage &m)
{
    im::v1::ChatMessage out;
    out.set_conversationid(m.conversationId);
    out.set_msgid(m.id);
    out.set_senderid(m.senderId);
    out.set_clientmsgid(m.clientMsgId);
    out.set_seq(static_cast<std::uint64_t>(m.seq));
    out.set_serverts(m.serverTs);
    out.set_type(m.type);
    out.set_content(m.content);
    out.set_replyto(m.replyTo);
    for (const auto &id : m.mentions)
        out.add_mentions(id);
    out.set_state(m.state);
    return out;
}
} // namespace

// The bus is made here but started only by setDefer, since its events need a loop to run on. If
// makeBus throws, no hub exists and the destructor does not run.
ChannelHub::ChannelHub(ServerContext &ctx, AuthService &auth, ConversationService &conversations)
    : _ctx(ctx), _auth(auth), _conversations(conversations), _bus(makeBus(ctx.config.busUrl)),
      _cluster(nodeSilenceMs)
{
}

// The bus callbacks capture this and use _cluster, which is declared after _bus and therefore
// destroyed before it. Stopping the bus in the body happens while every member still exists.
ChannelHub::~ChannelHub()
{
    _bus->stop();
}

void ChannelHub::setDefer(std::function<void(std::function<void()>)> defer)
{
    // Only the change from a set to a cleared defer on a shared bus says goodbye. The bye must go
    // out before stop, while the bus still runs; without it the other nodes would notice only
    // after nodeSilenceMs.
    if (!defer && _defer && _bus->shared()) {
        publishNodes(BusEvent::Kind::bye);
        _bus->stop();
    }
    _defer = std::move(defer);
    if (!_defer || !_bus->shared())
        return;
    _bus->start(
        _defer, [this](BusEvent event) { onBusEvent(std::move(event)); }, [this] { join(); });
    // The same join is also handed to the bus as its second callback, so a node can announce
    // itself again later and not just at the start.
    join();
}

// Does nothing on an unshared bus, so callers such as onAuth and onClose need no check of their
// own.
void ChannelHub::publishNodes(BusEvent::Kind kind, const std::string &userId, std::string body)
{
    if (_bus->shared())
        _bus->toNodes(BusEvent{kind, _bus->node(), userId, std::move(body)});
}

void ChannelHub::join()
{
    sendSnapshot();
    publishNodes(BusEvent::Kind::hello);
}

// Packs the local user ids, each ended by a newline, into parts of at most snapshotPartBytes. With
// 36-byte ids an entry takes 37 bytes: 7084 of them make 262108 bytes, and one more would make
// 262145, over the limit of 262144, so it opens the next part.
void ChannelHub::sendSnapshot()
{
    std::string part;
    bool first = true;
    for (const auto &[userId, connections] : _byUser) {
        // Ids that isBusUserId refuses are left out of the snapshot, so other nodes do not learn
        // of those users from it.
        if (!isBusUserId(userId))
            continue;
        if (part.size() + userId.size() + 1 > snapshotPartBytes) {
            // The exchange hands the full part over and leaves an empty string to go on with. Just
            // the first part is marked snapshot, so a receiver can tell a new list from its
            // continuation.
            publishNodes(first ? BusEvent::Kind::snapshot : BusEvent::Kind::snapshotMore, {},
                         std::exchange(part, {}));
            first = false;
        }
        part += userId;
        part += '\n';
    }
    // Sent even when part is empty: a node without users still publishes one empty snapshot.
    publishNodes(first ? BusEvent::Kind::snapshot : BusEvent::Kind::snapshotMore, {},
                 std::move(part));
}

void ChannelHub::tick()
{
    if (!_bus->shared())
        return;
    publishNodes(BusEvent::Kind::alive);
    // A user of a silent node who also has a channel here is still online, so nothing is announced
    // for them. The times given to expire and to apply must come from the same clock and unit.
    for (const auto &userId : _cluster.expire(steadyNs() / 1'000'000))
        if (!hasLocal(userId))
            announcePresence(userId, false);
}

// Delivery events are handled by the local variants only. Calling toUser, kickUser or
// dropEndedSessions here would publish the event again and send it round the nodes without end.
void ChannelHub::onBusEvent(BusEvent event)
{
    using Kind = BusEvent::Kind;
    switch (event.kind) {
    case Kind::frame:
        toLocalUser(event.userId, std::make_shared<const std::string>(std::move(event.body)));
        return;
    case Kind::kick:
        kickLocal(event.userId, event.body);
        return;
    case Kind::sessionsEnded:
        dropEndedLocal(event.userId);
        return;
    default:
        break;
    }
    // What remains is presence news. Local channels are told only about users without a channel
    // here, because a user connected to this node is online whatever other nodes report.
    const auto change = _cluster.apply(event, steadyNs() / 1'000'000);
    for (const auto &userId : change.users)
        if (!hasLocal(userId))
            announcePresence(userId, _cluster.onlineElsewhere(userId));
    if (event.kind == Kind::hello)
        sendSnapshot();
    else if (change.unknownNode)
        publishNodes(Kind::hello); // its snapshot was missed: everybody sends theirs again
}

// The payload is opaque bytes: serialized protobuf for most frames, JSON text for call signals.
// Pushes that answer no request pass an empty requestId.
std::string ChannelHub::frame(const std::string &type, const std::string &requestId,
                              const std::string &payload) const
{
    im::v1::Envelope envelope;
    envelope.set_ver(1);
    envelope.set_type(type);
    envelope.set_requestid(requestId);
    envelope.set_ts(_ctx.clock.nowMs());
    envelope.set_payload(payload);
    return envelope.SerializeAsString();
}

void ChannelHub::sendError(ChannelConnection &to, const std::string &requestId, int code,
                           const std::string &message)
{
    im::v1::Error error;
    error.set_code(code);
    error.set_msg(message);
    error.set_requestid(requestId);
    to.sendFrame(frame("error", requestId, error.SerializeAsString()));
}

// Leaves before copying the bytes into a shared frame when there is no one to reach: no local
// channel and no other nodes.
void ChannelHub::toUser(const std::string &userId, const std::string &bytes,
                        const ChannelConnection *except)
{
    if (!_bus->shared() && !hasLocal(userId))
        return;
    toUser(userId, std::make_shared<const std::string>(bytes), except);
}

void ChannelHub::toUser(const std::string &userId, const Frame &bytes,
                        const ChannelConnection *except)
{
    toLocalUser(userId, bytes, except);
    // The user's channels on other nodes; `except` is one of this node's.
    if (_bus->shared())
        _bus->toUser(userId, BusEvent{BusEvent::Kind::frame, _bus->node(), userId, *bytes});
}

void ChannelHub::toLocalUser(const std::string &userId, const Frame &bytes,
                             const ChannelConnection *except)
{
    const auto it = _byUser.find(userId);
    if (it == _byUser.end())
        return;
    // Copy: a send may drop a slow connection, which changes the list.
    const auto connections = it->second;
    // The copied list also holds shared pointers, so a connection dropped during the loop stays
    // alive until the loop ends.
    for (const auto &c : connections)
        if (c.get() != except)
            c->sendFrame(bytes);
}

bool ChannelHub::isOnline(const std::string &userId) const
{
    const auto it = _byUser.find(userId);
    return (it != _byUser.end() && !it->second.empty()) || _cluster.onlineElsewhere(userId);
}

void ChannelHub::onOpen(const Connection &connection)
{
    // Unique across the nodes too.
    connection->connectionId = (_bus->shared() ? "w" + _bus->node() + "-" : std::string("w")) +
                               std::to_string(_nextConnection++);
    // A new connection starts with a full bucket, so it may send a whole burst before the rate
    // limits it.
    connection->frameBudget = double(_ctx.config.channelFrameBurst);
    connection->budgetAtNs = steadyNs();
}

// Refills the bucket for the time since the last frame, capped at the burst, then takes one. With
// a rate of 50 per second and 0.5 left after the refill, the budget falls to -0.5 and the pause is
// 0.5 / 50 s = 10 ms. A rate of zero or less turns the limit off.
std::chrono::nanoseconds ChannelHub::spendFrame(ChannelConnection &c)
{
    const double rate = double(_ctx.config.channelFrameRate);
    if (rate <= 0)
        return {};
    const auto now = steadyNs();
    c.frameBudget = std::min(double(_ctx.config.channelFrameBurst),
                             c.frameBudget + double(now - c.budgetAtNs) * rate / 1e9);
    c.budgetAtNs = now;
    c.frameBudget -= 1;
    if (c.frameBudget >= 0)
        return {};
    // Overspent: the next frame waits until the budget is back at zero.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(-c.frameBudget * 1e9 / rate));
}

// The frame is handled even when the budget is overspent; the pause only delays reading the next
// one. Malformed and unauthenticated frames cost budget too.
std::chrono::nanoseconds ChannelHub::onFrame(const Connection &connection, std::string_view bytes)
{
    const auto pause = spendFrame(*connection);
    handleFrame(connection, bytes);
    return pause;
}

void ChannelHub::handleFrame(const Connection &connection, std::string_view bytes)
{
    im::v1::Envelope envelope;
    const bool parsed = envelope.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
    // Anything but another msg.send waits for the sends before it, so that every frame's
    // effects and answers keep the order in which the frames arrived.
    if (!parsed || envelope.type() != "msg.send")
        flushSends();
    if (!parsed) {
        sendError(*connection, "", code::badRequest, "malformed frame");
        connection->closeAfterFlush();
        return;
    }
    // The id is echoed in answers, so one that is too long or fails the UTF-8 check is dropped
    // before it can get into an outgoing frame.
    std::string requestId = envelope.requestid();
    if (requestId.size() > maxRequestIdBytes || !utf8Length(requestId))
        requestId.clear();
    const auto &type = envelope.type();
    // Handlers report failure by throwing. An ApiError reaches the client with its own code and
    // text; any other exception is logged here and the client sees just "internal error". The
    // connection stays open in both cases.
    try {
        if (!connection->authenticated) {
            if (type == "auth.req")
                onAuth(connection, requestId, envelope.payload());
            return; // nothing else counts before authentication
        }
        if (type == "msg.send")
            onSend(connection, requestId, envelope.payload());
        else if (type == "msg.read")
            onRead(connection, requestId, envelope.payload());
        else if (type == "msg.recall")
            onRecall(connection, requestId, envelope.payload());
        else if (type == "typing")
            onTyping(connection, requestId, envelope.payload());
        else if (isCallSignal(type))
            onCallSignal(connection, type, requestId, envelope.payload());
        else if (type == "ping" || type == "auth.req")
            return;
        else
            sendError(*connection, requestId, code::badRequest, "unknown frame type");
    } catch (const ApiError &e) {
        sendError(*connection, requestId, e.code, e.what());
    } catch (const std::exception &e) {
        std::cerr << "frame " << type << " failed: " << e.what() << std::endl;
        sendError(*connection, requestId, code::internal, "internal error");
    }
}

void ChannelHub::onAuth(const Connection &connection, const std::string &requestId,
                        const std::string &payload)
{
    im::v1::AuthRequest request;
    AuthUser user;
    // Caught here and not left to handleFrame, because a failed authentication must also close the
    // connection.
    try {
        if (!request.ParseFromString(payload))
            throw ApiError(code::badToken, "invalid token");
        user = _auth.authenticate(request.accesstoken());
    } catch (const ApiError &e) {
        sendError(*connection, requestId, e.code, e.what());
        connection->closeAfterFlush();
        return;
    }
    // The index operator creates an empty list for a new user. The limit below can only refuse
    // when the list already holds channels, so a refusal never leaves an empty entry, which
    // hasLocal would take for an online user.
    auto &list = _byUser[user.userId];
    if (_ctx.config.maxChannelsPerUser > 0 &&
        list.size() >= static_cast<std::size_t>(_ctx.config.maxChannelsPerUser)) {
        sendError(*connection, requestId, code::tooManyRequests, "too many open connections");
        connection->closeAfterFlush();
        return;
    }
    connection->authenticated = true;
    connection->userId = user.userId;
    connection->sessionId = user.sessionId;
    connection->wexaNo = user.wexaNo;
    // Must be read before push_back, after which the list is never empty.
    const bool first = list.empty();
    list.push_back(connection);
    if (first)
        _bus->follow(user.userId); // before the answer: what others send from now on arrives

    im::v1::AuthResponse response;
    response.set_userid(user.userId);
    response.set_wexano(user.wexaNo);
    // The client is given the connection id here. The login session's id stays in
    // connection->sessionId, where dropEndedLocal looks it up.
    response.set_sessionid(connection->connectionId);
    response.set_serverts(_ctx.clock.nowMs());
    connection->sendFrame(frame("auth.resp", requestId, response.SerializeAsString()));

    // Only online contacts are reported, so a client has to take a contact it hears nothing about
    // as offline.
    const auto contacts = _conversations.presenceVisibleTo(user.userId);
    for (const auto &contact : contacts) {
        if (!isOnline(contact))
            continue;
        im::v1::Presence presence;
        presence.set_userid(contact);
        presence.set_online(true);
        connection->sendFrame(frame("presence", "", presence.SerializeAsString()));
    }
    // Only the user's first channel on this node changes presence. Other nodes are always told,
    // but local contacts only if the user was not already online elsewhere, as they have seen that
    // before.
    if (first) {
        publishNodes(BusEvent::Kind::online, user.userId);
        if (!_cluster.onlineElsewhere(user.userId))
            announcePresence(user.userId, true);
    }
}

void ChannelHub::onClose(const Connection &connection)
{
    // An unauthenticated connection was never put into _byUser, so there is nothing to undo.
    if (!connection->authenticated)
        return;
    const auto it = _byUser.find(connection->userId);
    if (it == _byUser.end())
        return;
    auto &list = it->second;
    list.erase(std::remove(list.begin(), list.end(), connection), list.end());
    if (list.empty()) {
        // The entry must go with its last channel, since hasLocal tests only whether the key
        // exists. It also ends the life of it and list, so the lines below take the id from the
        // connection.
        _byUser.erase(it);
        _bus->unfollow(connection->userId);
        publishNodes(BusEvent::Kind::offline, connection->userId);
        if (!_cluster.onlineElsewhere(connection->userId))
            announcePresence(connection->userId, false);
    }
}

void ChannelHub::announcePresence(const std::string &userId, bool online)
{
    // With no channels here there is nobody to tell, and the audience lookup is saved.
    if (_byUser.empty())
        return;
    im::v1::Presence presence;
    presence.set_userid(userId);
    presence.set_online(online);
    // Every node tells its own channels: each sees the change of the union itself.
    const Frame bytes =
        std::make_shared<const std::string>(frame("presence", "", presence.SerializeAsString()));
    for (const auto &contact : _conversations.presenceAudienceOf(userId))
        toLocalUser(contact, bytes);
}

void ChannelHub::hidePresence(const std::string &blockerId, const std::string &blockedId)
{
    // A blocker who is already offline looks offline to the blocked user, so no frame is needed.
    if (!isOnline(blockerId))
        return;
    im::v1::Presence presence;
    presence.set_userid(blockerId);
    presence.set_online(false);
    toUser(blockedId, frame("presence", "", presence.SerializeAsString()));
}

// Only queues the message. Its ack or error comes from flushSends, so a rejected message does not
// throw here; only a payload that cannot be parsed does.
void ChannelHub::onSend(const Connection &connection, const std::string &requestId,
                        const std::string &payload)
{
    im::v1::MsgSend send;
    if (!send.ParseFromString(payload))
        throw ApiError(code::badMessage, "malformed msg.send");
    const auto &msg = send.msg();
    NewMessage in;
    in.conversationId = msg.conversationid();
    in.clientMsgId = msg.clientmsgid();
    in.type = msg.type();
    in.content = msg.content();
    in.replyTo = msg.replyto();
    in.mentions.assign(msg.mentions().begin(), msg.mentions().end());
    _pendingSends.push_back(PendingSend{connection, requestId, std::move(in)});
    // Reaching maxSendBatch flushes at once even if a deferred flush is scheduled; that one later
    // finds the queue empty and just resets its flag.
    if (_pendingSends.size() >= maxSendBatch || !_defer) {
        flushSends();
    } else if (!_flushScheduled) {
        _flushScheduled = true;
        // The next frame of this connection, when already buffered, completes after the
        // deferred flush; the flush's first turn waits for it.
        _sendsArrived = true;
        _defer([this] { deferredFlush(); });
    } else {
        _sendsArrived = true;
    }
}

// Example: a send schedules turn 1, which finds _sendsArrived set, clears it and posts turn 2. If
// another send came in between, turn 2 posts turn 3; if not, it commits both the queue and the end
// of this schedule. The wait is bounded, as onSend flushes a full batch itself.
void ChannelHub::deferredFlush()
{
    // Frames already buffered complete one by one through the event loop: while sends keep
    // arriving, wait another turn so that they join this batch.
    if (_sendsArrived && !_pendingSends.empty()) {
        _sendsArrived = false;
        _defer([this] { deferredFlush(); });
        return;
    }
    _flushScheduled = false;
    flushSends();
}

void ChannelHub::flushSends()
{
    if (_pendingSends.empty())
        return;
    // Taking the queue out first means that sends arriving from here on start a new batch. Each
    // entry holds a shared pointer, so its connection outlives the commit even if it closes
    // meanwhile.
    auto batch = std::exchange(_pendingSends, {});
    struct Result {
        SendOutcome outcome;
        int code = 0;
        std::string error;
    };
    std::vector<Result> results(batch.size());
    try {
        // Immediate: nodes sharing one database file wait for each other's batch here
        // instead of failing when a read turns into a write.
        Transaction tx(_ctx.db, Transaction::Immediate);
        SendBatchLookups lookups; // nothing of a batch changes members or blocks
        for (std::size_t i = 0; i < batch.size(); ++i) {
            auto &r = results[i];
            // A refused message fails alone: its error is kept in its result, the loop goes on and
            // the rest of the batch still commits.
            try {
                r.outcome =
                    _conversations.send(batch[i].connection->userId, batch[i].message, &lookups);
            } catch (const ApiError &e) {
                r.code = e.code;
                r.error = e.what();
            } catch (const std::exception &e) {
                std::cerr << "msg.send failed: " << e.what() << std::endl;
                r.code = code::internal;
                r.error = "internal error";
            }
        }
        tx.commit();
    } catch (const std::exception &e) {
        // Nothing of this batch is stored, so nothing of it is acknowledged.
        std::cerr << "msg.send batch failed: " << e.what() << std::endl;
        // Overwrites every result, including sends that had succeeded and those refused with a
        // code of their own, because the transaction was not committed.
        for (auto &r : results) {
            r.code = code::internal;
            r.error = "internal error";
        }
    }
    // Acknowledgements and pushes only now that the batch is committed.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        auto &connection = *batch[i].connection;
        const auto &requestId = batch[i].requestId;
        const auto &r = results[i];
        if (r.code != 0) {
            sendError(connection, requestId, r.code, r.error);
            continue;
        }
        const auto &message = r.outcome.message;
        im::v1::MsgAck ack;
        ack.set_clientmsgid(message.clientMsgId);
        ack.set_msgid(message.id);
        ack.set_seq(static_cast<std::uint64_t>(message.seq));
        ack.set_serverts(message.serverTs);
        connection.sendFrame(frame("msg.ack", requestId, ack.SerializeAsString()));
        // A repeated send is acknowledged with the message in its outcome, so the client can
        // settle its retry, but it is not pushed to the recipients again.
        if (r.outcome.duplicate)
            continue;
        im::v1::MsgPush push;
        *push.mutable_msg() = toWire(message);
        const Frame bytes =
            std::make_shared<const std::string>(frame("msg.push", "", push.SerializeAsString()));
        // The sending channel is skipped because it has the ack.
        for (const auto &member : r.outcome.recipients)
            toUser(member, bytes, &connection);
    }
}

void ChannelHub::onRead(const Connection &connection, const std::string &requestId,
                        const std::string &payload)
{
    im::v1::MsgRead read;
    // The wire seq is unsigned but is stored signed. 2^63 - 1 still passes; 2^63 is refused, as
    // the cast below could not represent it.
    if (!read.ParseFromString(payload) || read.seq() > static_cast<std::uint64_t>(INT64_MAX))
        throw ApiError(code::badRequest, "malformed msg.read");
    const auto stored = _conversations.markRead(connection->userId, read.conversationid(),
                                                static_cast<std::int64_t>(read.seq()));
    im::v1::MsgRead out;
    out.set_conversationid(read.conversationid());
    // Tells the members the mark that markRead returned, not the one the client asked for.
    out.set_seq(static_cast<std::uint64_t>(stored));
    out.set_readerid(connection->userId);
    const auto bytes = frame("msg.read", "", out.SerializeAsString());
    (void)requestId;
    for (const auto &member : _conversations.memberIds(read.conversationid()))
        toUser(member, bytes, connection.get());
}

void ChannelHub::onRecall(const Connection &connection, const std::string &requestId,
                          const std::string &payload)
{
    im::v1::MsgRecall recall;
    if (!recall.ParseFromString(payload))
        throw ApiError(code::badRequest, "malformed msg.recall");
    const auto ts =
        _conversations.recall(connection->userId, recall.conversationid(), recall.msgid());
    im::v1::MsgRecall out;
    out.set_conversationid(recall.conversationid());
    out.set_msgid(recall.msgid());
    out.set_operatorid(connection->userId);
    out.set_ts(ts);
    const auto body = out.SerializeAsString();
    // The requester's copy carries its request id and serves as the answer; the other channels get
    // the same body with an empty id.
    connection->sendFrame(frame("msg.recall", requestId, body));
    const auto bytes = frame("msg.recall", "", body);
    for (const auto &member : _conversations.memberIds(recall.conversationid()))
        toUser(member, bytes, connection.get());
}

void ChannelHub::onTyping(const Connection &connection, const std::string &requestId,
                          const std::string &payload)
{
    im::v1::Typing typing;
    if (!typing.ParseFromString(payload))
        throw ApiError(code::badRequest, "malformed typing");
    const auto audience =
        _conversations.typingAudience(typing.conversationid(), connection->userId);
    im::v1::Typing out;
    out.set_conversationid(typing.conversationid());
    // The user id comes from the connection, so whatever the client put in that field is not
    // relayed.
    out.set_userid(connection->userId);
    const auto bytes = frame("typing", "", out.SerializeAsString());
    (void)requestId;
    for (const auto &member : audience)
        toUser(member, bytes);
}

void ChannelHub::onCallSignal(const Connection &connection, const std::string &type,
                              const std::string &requestId, const std::string &payload)
{
    auto signal = readCallSignal(payload);
    if (!signal)
        throw ApiError(code::badRequest, "malformed call signal");
    const auto &conversationId = signal->conversationId;
    const auto &to = signal->toUserId;
    // Calls run between the two members of a direct conversation only.
    if (to == connection->userId || _conversations.typeOf(conversationId) != "direct" ||
        !_conversations.isMember(conversationId, connection->userId) ||
        !_conversations.isMember(conversationId, to))
        throw ApiError(code::notMember, "not a member of this conversation");
    // A block in either direction ends calls between the two.
    if (_conversations.blockedEitherWay(connection->userId, to))
        throw ApiError(code::blocked, "calls between you are blocked");
    // Checked after membership and blocks, so a caller who fails those gets their error and not
    // the callee's online state.
    if (!isOnline(to)) {
        // Only an invite is answered when the callee is offline; the other signals are dropped
        // silently. The call_id is null in the error if the invite had none.
        if (type == "call.invite") {
            Json error{{"code", code::peerOffline},
                       {"msg", "the callee is not online"},
                       {"conversation_id", conversationId},
                       {"call_id", signal->body.value("call_id", Json())}};
            connection->sendFrame(frame("call.error", requestId, error.dump()));
        }
        return;
    }
    signal->body["from_user_id"] = connection->userId; // never the client's own claim
    // With the replace handler, invalid UTF-8 in the client's strings becomes U+FFFD; the default
    // handler would throw and the signal would be lost.
    toUser(to, frame(type, requestId,
                     signal->body.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

void ChannelHub::broadcast(const std::string &type, const std::string &payload)
{
    // One frame is encoded and shared by all channels in _byUser, which holds only authenticated
    // ones.
    const Frame bytes = std::make_shared<const std::string>(frame(type, "", payload));
    for (const auto &[userId, connections] : _byUser) {
        for (const auto &c : connections)
            c->sendFrame(bytes);
    }
}

// Other nodes receive this as a kick event and run kickLocal, so it is not published a second
// time.
void ChannelHub::kickUser(const std::string &userId, const std::string &reason)
{
    kickLocal(userId, reason);
    if (_bus->shared())
        _bus->toUser(userId, BusEvent{BusEvent::Kind::kick, _bus->node(), userId, reason});
}

void ChannelHub::kickLocal(const std::string &userId, const std::string &reason)
{
    flushSends(); // what was sent before the end is committed and answered first
    const auto it = _byUser.find(userId);
    if (it == _byUser.end())
        return;
    im::v1::Kick kick;
    kick.set_reason(reason);
    const Frame bytes =
        std::make_shared<const std::string>(frame("kick", "", kick.SerializeAsString()));
    // The channels stay in _byUser until the transport reports them through onClose, which also
    // announces the user offline.
    const auto connections = it->second;
    for (const auto &c : connections) {
        c->sendFrame(bytes);
        c->closeAfterFlush();
    }
}

void ChannelHub::dropEndedSessions(const std::string &userId)
{
    dropEndedLocal(userId);
    if (_bus->shared())
        _bus->toUser(userId, BusEvent{BusEvent::Kind::sessionsEnded, _bus->node(), userId, {}});
}

void ChannelHub::dropEndedLocal(const std::string &userId)
{
    flushSends(); // what was sent before the end is committed and answered first
    const auto it = _byUser.find(userId);
    if (it == _byUser.end())
        return;
    im::v1::Kick kick;
    kick.set_reason("session_ended");
    const auto bytes = frame("kick", "", kick.SerializeAsString());
    const auto connections = it->second;
    for (const auto &c : connections) {
        // Checks each channel by the session it authenticated with, so the user's devices on live
        // sessions stay connected. A session whose row is gone counts as ended, just like a
        // revoked one.
        auto q = _ctx.db.prepare("SELECT 1 FROM sessions WHERE id=? AND revoked=0");
        q.bind(1, c->sessionId);
        if (q.executeStep())
            continue;
        c->sendFrame(bytes);
        c->closeAfterFlush();
    }
}

} // namespace wexa::server
