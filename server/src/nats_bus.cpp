/*
 * Carries events between server nodes over NATS. Outgoing events are encoded and published on one
 * user's subject or on the subject all nodes share. Incoming ones are decoded and filtered on the
 * client library's threads, then handed as work to the function given to start. Before start and
 * after stop there is no such function, and incoming events are dropped. The subscription map has
 * no lock and belongs to the network thread, while _mutex guards the callbacks that the library's
 * threads use.
 */
#include "nats_bus.h"

#include "crypto.h"

#include <iostream>
#include <stdexcept>
#include <utility>

namespace wexa::server
{

namespace
{
const std::string userSubjectPrefix = "wexa.user.";
const char *const nodesSubject = "wexa.nodes";

bool isUserEvent(BusEvent::Kind kind)
{
    return kind == BusEvent::Kind::frame || kind == BusEvent::Kind::kick ||
           kind == BusEvent::Kind::sessionsEnded;
}

// The url without the credentials it may carry, for the log.
std::string withoutCredentials(const std::string &url)
{
    const auto scheme = url.find("://");
    const auto at = url.rfind('@');
    if (scheme == std::string::npos || at == std::string::npos || at < scheme)
        return url;
    return url.substr(0, scheme + 3) + "…@" + url.substr(at + 1);
}

// Each subject carries its own kinds; a user's subject only events about that user.
bool fitsSubject(std::string_view subject, const BusEvent &event)
{
    if (subject == nodesSubject) {
        const bool aboutUser =
            event.kind == BusEvent::Kind::online || event.kind == BusEvent::Kind::offline;
        // The equality works both ways: online and offline must name a user, and the other node
        // events must not.
        return !isUserEvent(event.kind) && aboutUser == !event.userId.empty();
    }
    return isUserEvent(event.kind) && subject.starts_with(userSubjectPrefix) &&
           subject.substr(userSubjectPrefix.size()) == event.userId;
}

} // namespace

NatsBus::NatsBus(const std::string &url) : _node("n" + crypto::randomHex(8))
{
    // A constructor that throws runs no destructor, so a failed step has to release the connection
    // and options itself before it throws.
    auto check = [this, &url](natsStatus status, const char *what) {
        if (status == NATS_OK)
            return;
        if (_connection)
            natsConnection_Destroy(_connection);
        if (_options)
            natsOptions_Destroy(_options);
        _connection = nullptr;
        _options = nullptr;
        throw std::runtime_error(std::string("bus ") + withoutCredentials(url) + ": " + what +
                                 ": " + natsStatus_GetText(status));
    };
    check(natsOptions_Create(&_options), "options");
    check(natsOptions_SetURL(_options, url.c_str()), "url");
    check(natsOptions_SetName(_options, ("wexa-server " + _node).c_str()), "name");
    // What this node publishes it has delivered to its own channels already.
    check(natsOptions_SetNoEcho(_options, true), "no echo");
    // One subscription per online user: a few delivery threads for all of them, not one each.
    check(natsOptions_UseGlobalMessageDelivery(_options, true), "delivery");
    // A negative count means no limit on attempts; the wait between them is 250 ms.
    check(natsOptions_SetMaxReconnect(_options, -1), "reconnect");
    check(natsOptions_SetReconnectWait(_options, 250), "reconnect wait");
    // A bus server that went away unannounced is noticed within seconds, not minutes.
    check(natsOptions_SetPingInterval(_options, 5000), "ping interval");
    check(natsOptions_SetMaxPingsOut(_options, 2), "pings");
    check(natsOptions_SetDisconnectedCB(_options, onDisconnected, this), "callback");
    check(natsOptions_SetReconnectedCB(_options, onReconnected, this), "callback");
    check(natsConnection_Connect(&_connection, _options), "cannot connect");
    // Events may arrive from here on, before start has been called; post drops them while _post is
    // empty.
    check(natsConnection_Subscribe(&_nodes, _connection, nodesSubject, onMessage, this),
          "subscribe");
    std::cout << "bus: node " << _node << " on " << withoutCredentials(url) << std::endl;
}

NatsBus::~NatsBus()
{
    // The order matters. stop() comes first, so callbacks still running can post no more work;
    // _closing is set before the close, so that onDisconnected does not report an intended one;
    // subscriptions and connection are closed before they are freed.
    stop();
    for (auto &[user, sub] : _users)
        natsSubscription_Destroy(sub);
    _users.clear();
    _closing = true;
    natsConnection_Close(_connection);
    natsSubscription_Destroy(_nodes);
    natsConnection_Destroy(_connection);
    natsOptions_Destroy(_options);
    // The client's delivery threads may still be inside onMessage: wait for them.
    nats_CloseAndWait(2000);
}

void NatsBus::start(Post post, Receive receive, std::function<void()> rejoined)
{
    // The constructor's subscription is already live, so a library thread may be reading _post
    // while it is set.
    std::lock_guard lock(_mutex);
    _post = std::move(post);
    _receive = std::move(receive);
    _rejoined = std::move(rejoined);
}

void NatsBus::stop()
{
    std::lock_guard lock(_mutex);
    // Only _post is cleared. Work posted earlier may still run, and it calls _receive or
    // _rejoined.
    _post = nullptr;
}

void NatsBus::post(std::function<void()> work)
{
    // The lock is held during the call, so once stop() has returned no call to _post is under way.
    // The mutex is not recursive: _post must not run the work on the spot if that work calls
    // start, stop or post.
    std::lock_guard lock(_mutex);
    if (_post)
        _post(std::move(work));
}

void NatsBus::onMessage(natsConnection *, natsSubscription *, natsMsg *msg, void *closure)
{
    auto *self = static_cast<NatsBus *>(closure);
    const std::string_view subject = natsMsg_GetSubject(msg);
    auto event = decodeBusEvent(
        std::string_view(natsMsg_GetData(msg), std::size_t(natsMsg_GetDataLength(msg))));
    natsMsg_Destroy(msg);
    // Bytes that do not decode are dropped, and so is an event bearing this node's own name,
    // whatever the no-echo option does.
    if (!event || event->node == self->_node)
        return;
    if (!fitsSubject(subject, *event))
        return;
    // The posted work runs on the network thread, never after stop() (the loop has ended).
    self->post([self, e = std::move(*event)]() mutable { self->_receive(std::move(e)); });
}

void NatsBus::onDisconnected(natsConnection *, void *closure)
{
    // The flag is atomic because the destructor sets it while this runs on a library thread.
    if (!static_cast<NatsBus *>(closure)->_closing)
        std::cerr << "bus: disconnected, reconnecting" << std::endl;
}

void NatsBus::onReconnected(natsConnection *, void *closure)
{
    auto *self = static_cast<NatsBus *>(closure);
    std::cerr << "bus: reconnected" << std::endl;
    // Going through post puts this on the same path as received events. _rejoined is tested when
    // the work runs, since start may have been given an empty function.
    self->post([self] {
        if (self->_rejoined)
            self->_rejoined();
    });
}

void NatsBus::publish(const std::string &subject, const BusEvent &event)
{
    const auto bytes = encodeBusEvent(event);
    const auto status = natsConnection_Publish(_connection, subject.c_str(), bytes.data(),
                                               static_cast<int>(bytes.size()));
    // While reconnecting the client buffers; past its buffer the event is lost, and the
    // clients' catch-up brings the messages.
    if (status != NATS_OK && !_publishFailing)
        std::cerr << "bus: publish failed: " << natsStatus_GetText(status) << std::endl;
    // Remembering the last result logs only the first failure of a run: fail, fail, success, fail
    // gives two lines.
    _publishFailing = status != NATS_OK;
}

void NatsBus::toUser(const std::string &userId, const BusEvent &event)
{
    // The id becomes part of a subject, where NATS gives '.', '*' and '>' meanings of their own.
    // An id that isBusUserId refuses is dropped without a word.
    if (isBusUserId(userId))
        publish(userSubjectPrefix + userId, event);
}

void NatsBus::toNodes(const BusEvent &event)
{
    publish(nodesSubject, event);
}

void NatsBus::follow(const std::string &userId)
{
    // Follows are not counted: a second one does nothing, and a single unfollow ends them all.
    if (!isBusUserId(userId) || _users.count(userId))
        return;
    natsSubscription *sub = nullptr;
    const auto subject = userSubjectPrefix + userId;
    const auto status =
        natsConnection_Subscribe(&sub, _connection, subject.c_str(), onMessage, this);
    // A failed subscription is not stored, so a later follow for the same user tries again.
    if (status != NATS_OK) {
        std::cerr << "bus: subscribe failed: " << natsStatus_GetText(status) << std::endl;
        return;
    }
    _users.emplace(userId, sub);
}

void NatsBus::unfollow(const std::string &userId)
{
    // An id that was never followed is ignored. The entry is erased last because the iterator
    // still supplies the subscription to end and free.
    const auto it = _users.find(userId);
    if (it == _users.end())
        return;
    natsSubscription_Unsubscribe(it->second);
    natsSubscription_Destroy(it->second);
    _users.erase(it);
}

} // namespace wexa::server
