#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wexa::server
{

// What one node tells the others: a frame for a user's connections, the end of a user's
// channels, or the node's own presence (who has channels on it, that it is alive).
struct BusEvent {
    enum class Kind : std::uint8_t {
        frame = 1,     // body: an encoded channel frame for the user's connections
        kick,          // body: the reason; the user's channels close
        sessionsEnded, // the user's channels of ended sessions close
        online,        // the user's first channel opened on the node
        offline,       // the user's last channel on the node closed
        hello,         // a node joined (or came back): the others answer with a snapshot
        alive,         // heartbeat
        bye,           // the node stops
        snapshot,      // body: the node's online users, one per line; replaces what was known
        snapshotMore,  // body: more of the snapshot before it
    };
    Kind kind = Kind::frame;
    std::string node;   // the node that published it
    std::string userId; // the user it is about; empty for the node events
    std::string body;
};

std::string encodeBusEvent(const BusEvent &event);
// None when the bytes are not one event (a foreign publisher on the subjects).
std::optional<BusEvent> decodeBusEvent(std::string_view bytes);
// User ids that can be a subject token; others stay on their node.
bool isBusUserId(std::string_view userId);

// How nodes reach each other. Without a cluster the bus is local: there is no other node, so
// every publish is a no-op and nothing arrives.
class Bus
{
public:
    using Post = std::function<void(std::function<void()>)>;
    using Receive = std::function<void(BusEvent)>;

    virtual ~Bus() = default;
    // This process's name on the bus; a restarted node is a new node.
    virtual const std::string &node() const = 0;
    // Other nodes may be listening.
    virtual bool shared() const = 0;
    // From now on events of other nodes arrive through post (on the network thread) into
    // receive; rejoined is called the same way after the bus connection came back.
    virtual void start(Post post, Receive receive, std::function<void()> rejoined) = 0;
    // Nothing arrives after this returns.
    virtual void stop() = 0;
    virtual void toUser(const std::string &userId, const BusEvent &event) = 0;
    virtual void toNodes(const BusEvent &event) = 0;
    // This node has channels of the user: their events arrive here until unfollow.
    virtual void follow(const std::string &userId) = 0;
    virtual void unfollow(const std::string &userId) = 0;
};

// The bus of a single node.
class LocalBus final : public Bus
{
public:
    const std::string &node() const override { return _node; }
    bool shared() const override { return false; }
    void start(Post, Receive, std::function<void()>) override {}
    void stop() override {}
    void toUser(const std::string &, const BusEvent &) override {}
    void toNodes(const BusEvent &) override {}
    void follow(const std::string &) override {}
    void unfollow(const std::string &) override {}

private:
    std::string _node;
};

// The local bus for an empty url, else a NATS connection (throws when it cannot connect).
std::unique_ptr<Bus> makeBus(const std::string &url);

} // namespace wexa::server
