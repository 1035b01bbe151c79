/*
 * Keeps two views of remote presence in step: the set of users on each node, and per user the
 * number of nodes that hold them. Bus events enter through apply, which turns them into add,
 * remove or forget; expire sends silent nodes through the same forget. A user is reported as
 * changed when that number rises from zero or falls back to it, so someone online on two nodes who
 * leaves one causes no report.
 */
#include "cluster_presence.h"

#include <string_view>

namespace wexa::server
{

namespace
{
// A snapshot's body: user ids, one per line.
std::unordered_set<std::string> usersIn(std::string_view body)
{
    std::unordered_set<std::string> users;
    while (!body.empty()) {
        const auto end = body.find('\n');
        const auto line = body.substr(0, end);
        if (isBusUserId(line))
            users.emplace(line);
        body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
    }
    return users;
}
} // namespace

void ClusterPresence::add(const std::string &userId, Node &node, std::vector<std::string> &changed)
{
    // A repeated online event stops here; counted twice, it would keep the user online after their
    // one offline.
    if (!node.users.insert(userId).second)
        return;
    if (++_nodesOf[userId] == 1)
        changed.push_back(userId);
}

void ClusterPresence::remove(const std::string &userId, Node &node,
                             std::vector<std::string> &changed)
{
    if (node.users.erase(userId) == 0)
        return;
    const auto it = _nodesOf.find(userId);
    if (it == _nodesOf.end() || --it->second > 0)
        return;
    _nodesOf.erase(it);
    changed.push_back(userId);
}

void ClusterPresence::forget(const std::string &nodeId, std::vector<std::string> &changed)
{
    const auto it = _nodes.find(nodeId);
    if (it == _nodes.end())
        return;
    const auto users = std::move(it->second.users);
    it->second.users.clear();
    for (const auto &user : users) {
        const auto count = _nodesOf.find(user);
        if (count != _nodesOf.end() && --count->second == 0) {
            _nodesOf.erase(count);
            changed.push_back(user);
        }
    }
    _nodes.erase(it);
}

ClusterPresence::Change ClusterPresence::apply(const BusEvent &event, std::int64_t nowMs)
{
    Change change;
    if (event.kind == BusEvent::Kind::bye) {
        forget(event.node, change.users);
        return change;
    }
    auto found = _nodes.find(event.node);
    // A snapshot makes a node known; anything else from a stranger means its snapshot was
    // missed (this node started later, or the bus was cut).
    change.unknownNode = found == _nodes.end() && event.kind != BusEvent::Kind::snapshot;
    // Stored whatever the event was, so unknownNode is raised once and not again until the node is
    // forgotten.
    if (found == _nodes.end())
        found = _nodes.emplace(event.node, Node{}).first;
    auto &node = found->second;
    // Any kind of event proves the node alive, also those the switch ignores.
    node.heardAtMs = nowMs;
    switch (event.kind) {
    case BusEvent::Kind::online:
        add(event.userId, node, change.users);
        break;
    case BusEvent::Kind::offline:
        remove(event.userId, node, change.users);
        break;
    case BusEvent::Kind::snapshot: {
        const auto fresh = usersIn(event.body);
        // A copy, because remove erases from node.users during the loop. With old {a, b} and fresh
        // {b, c}, a is removed, c is added, and b is neither touched nor reported.
        const auto old = node.users;
        for (const auto &user : old)
            if (!fresh.count(user))
                remove(user, node, change.users);
        for (const auto &user : fresh)
            add(user, node, change.users);
        break;
    }
    case BusEvent::Kind::snapshotMore:
        // Adds without removing, so it extends the snapshot that came before it.
        for (const auto &user : usersIn(event.body))
            add(user, node, change.users);
        break;
    default:
        break;
    }
    return change;
}

std::vector<std::string> ClusterPresence::expire(std::int64_t nowMs)
{
    // Collected first: forget erases from _nodes, which would invalidate the iterator of the loop
    // below.
    std::vector<std::string> silent;
    for (const auto &[id, node] : _nodes)
        if (nowMs - node.heardAtMs > _silenceMs)
            silent.push_back(id);
    std::vector<std::string> changed;
    for (const auto &id : silent)
        forget(id, changed);
    return changed;
}

} // namespace wexa::server
