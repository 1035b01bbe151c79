// Bus fuzz target: what another publisher on the bus's subjects may send. The input is a run of
// events, each a 2-byte length (low byte first) and that many bytes, applied in turn to one
// node's view of the other nodes' presence. Nothing may crash, a decoded event encodes back to
// the same bytes, and once every node has fallen silent nobody is online elsewhere.
#include "bus.h"
#include "cluster_presence.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

using namespace wexa::server;

namespace
{
void check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view in(reinterpret_cast<const char *>(data), size);
    ClusterPresence presence(5000);
    std::set<std::string> users;
    std::int64_t nowMs = 0;
    while (in.size() >= 2) {
        const std::size_t n =
            std::size_t(std::uint8_t(in[0])) | (std::size_t(std::uint8_t(in[1])) << 8);
        in.remove_prefix(2);
        const auto bytes = in.substr(0, n);
        in.remove_prefix(bytes.size());
        nowMs += 1000;
        const auto event = decodeBusEvent(bytes);
        if (!event)
            continue;
        check(encodeBusEvent(*event) == bytes);
        for (const auto &user : presence.apply(*event, nowMs).users)
            users.insert(user);
        if (!event->userId.empty())
            users.insert(event->userId);
        for (const auto &user : presence.expire(nowMs))
            users.insert(user);
    }
    presence.expire(nowMs + 60000);
    for (const auto &user : users)
        check(!presence.onlineElsewhere(user));
    return 0;
}
