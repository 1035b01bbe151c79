/*
 * Turns bus events into bytes and back, and picks the bus for a url. The decoder takes the fields
 * in the order the encoder wrote them and refuses lengths, kinds and ids out of bounds, so a
 * change to one side needs the same change to the other.
 */
#include "bus.h"

#include "nats_bus.h"

namespace wexa::server
{

namespace
{
constexpr std::uint8_t busEventVersion = 1;
constexpr std::size_t maxBusNodeBytes = 64;
constexpr std::size_t maxBusUserBytes = 64;

// n must fit in 16 bits, as higher bits are dropped. 300 is written as 44 and 1, since 1 * 256 +
// 44 = 300.
void putLength(std::string &out, std::size_t n)
{
    out.push_back(static_cast<char>(n & 0xff));
    out.push_back(static_cast<char>((n >> 8) & 0xff));
}

// Takes one text with its length off the front of the input. On false the length bytes may already
// be gone, so the caller must give up on the whole event.
bool takeText(std::string_view &in, std::size_t max, std::string &out)
{
    if (in.size() < 2)
        return false;
    const std::size_t n = std::size_t(static_cast<unsigned char>(in[0])) |
                          (std::size_t(static_cast<unsigned char>(in[1])) << 8);
    in.remove_prefix(2);
    if (n > max || n > in.size())
        return false;
    out.assign(in.substr(0, n));
    in.remove_prefix(n);
    return true;
}
} // namespace

bool isBusUserId(std::string_view userId)
{
    if (userId.empty() || userId.size() > maxBusUserBytes)
        return false;
    for (const char c : userId) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// version, kind, node, user (each text: 2-byte length, little end first), then the body.
std::string encodeBusEvent(const BusEvent &event)
{
    std::string out;
    // Six bytes are the version, the kind and two 2-byte lengths.
    out.reserve(6 + event.node.size() + event.userId.size() + event.body.size());
    out.push_back(static_cast<char>(busEventVersion));
    out.push_back(static_cast<char>(event.kind));
    putLength(out, event.node.size());
    out += event.node;
    putLength(out, event.userId.size());
    out += event.userId;
    out += event.body;
    return out;
}

std::optional<BusEvent> decodeBusEvent(std::string_view in)
{
    if (in.size() < 2 || static_cast<std::uint8_t>(in[0]) != busEventVersion)
        return std::nullopt;
    const auto kind = static_cast<std::uint8_t>(in[1]);
    // Tested before the cast, so that event.kind is one of the listed kinds, 1 to 10. A kind added
    // after snapshotMore needs this bound moved.
    if (kind < std::uint8_t(BusEvent::Kind::frame) ||
        kind > std::uint8_t(BusEvent::Kind::snapshotMore))
        return std::nullopt;
    in.remove_prefix(2);
    BusEvent event;
    event.kind = static_cast<BusEvent::Kind>(kind);
    // The node must be named, while an empty user id passes, as node events have none.
    if (!takeText(in, maxBusNodeBytes, event.node) || event.node.empty() ||
        !takeText(in, maxBusUserBytes, event.userId))
        return std::nullopt;
    if (!event.userId.empty() && !isBusUserId(event.userId))
        return std::nullopt;
    // The body has no length of its own: it is whatever remains, so it must stay last and may be
    // empty.
    event.body.assign(in);
    return event;
}

std::unique_ptr<Bus> makeBus(const std::string &url)
{
    if (url.empty())
        return std::make_unique<LocalBus>();
    return std::make_unique<NatsBus>(url);
}

} // namespace wexa::server
