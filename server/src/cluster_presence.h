#pragma once

#include "bus.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace wexa::server
{

// Who is online on the other nodes, from their presence events. A node that falls silent
// (killed, cut off) is forgotten after `silence`, and so are its users.
class ClusterPresence
{
public:
    explicit ClusterPresence(std::int64_t silenceMs) : _silenceMs(silenceMs) {}

    struct Change {
        std::vector<std::string> users; // whose online-elsewhere state flipped
        bool unknownNode = false;       // from a node not heard of before: ask it for a snapshot
    };
    // A node event of another node, received at nowMs.
    Change apply(const BusEvent &event, std::int64_t nowMs);
    // Forgets the nodes silent since before nowMs - silence.
    std::vector<std::string> expire(std::int64_t nowMs);
    bool onlineElsewhere(const std::string &userId) const { return _nodesOf.count(userId) > 0; }

private:
    struct Node {
        std::unordered_set<std::string> users;
        std::int64_t heardAtMs = 0;
    };
    void add(const std::string &userId, Node &node, std::vector<std::string> &changed);
    void remove(const std::string &userId, Node &node, std::vector<std::string> &changed);
    void forget(const std::string &nodeId, std::vector<std::string> &changed);

    std::int64_t _silenceMs;
    std::unordered_map<std::string, Node> _nodes;
    std::unordered_map<std::string, int> _nodesOf; // user → how many other nodes hold them
};

} // namespace wexa::server
