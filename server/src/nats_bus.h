#pragma once

#include "bus.h"

#include <nats/nats.h>

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

namespace wexa::server
{

// The bus through a NATS server: a subject per user ("wexa.user.<id>") that the nodes holding
// the user's channels subscribe to, and one subject all nodes share ("wexa.nodes"). A node
// never receives what it published itself.
class NatsBus final : public Bus
{
public:
    // Connects at once; throws std::runtime_error when the server cannot be reached. Later
    // disconnects reconnect without end.
    explicit NatsBus(const std::string &url);
    ~NatsBus() override;
    NatsBus(const NatsBus &) = delete;
    NatsBus &operator=(const NatsBus &) = delete;

    const std::string &node() const override { return _node; }
    bool shared() const override { return true; }
    void start(Post post, Receive receive, std::function<void()> rejoined) override;
    void stop() override;
    void toUser(const std::string &userId, const BusEvent &event) override;
    void toNodes(const BusEvent &event) override;
    void follow(const std::string &userId) override;
    void unfollow(const std::string &userId) override;

private:
    static void onMessage(natsConnection *, natsSubscription *, natsMsg *msg, void *closure);
    static void onDisconnected(natsConnection *, void *closure);
    static void onReconnected(natsConnection *, void *closure);
    void publish(const std::string &subject, const BusEvent &event);
    void post(std::function<void()> work);

    std::string _node;
    natsOptions *_options = nullptr;
    natsConnection *_connection = nullptr;
    natsSubscription *_nodes = nullptr;
    std::unordered_map<std::string, natsSubscription *> _users; // network thread only
    bool _publishFailing = false;                               // network thread only

    std::atomic<bool> _closing = false;
    std::mutex _mutex; // guards what the client's threads read
    Post _post;
    Receive _receive;
    std::function<void()> _rejoined;
};

} // namespace wexa::server
