#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace wexa::server
{

// One encoded frame; a push fanned out to many connections is shared, not copied.
using Frame = std::shared_ptr<const std::string>;

// One open channel as the hub sees it; the transport implements the I/O.
class ChannelConnection
{
public:
    virtual ~ChannelConnection() = default;
    // Queues one binary frame. A connection that cannot keep up is dropped by the transport.
    virtual void sendFrame(Frame bytes) = 0;
    void sendFrame(std::string bytes)
    {
        sendFrame(std::make_shared<const std::string>(std::move(bytes)));
    }
    // Closes once the frames queued so far are sent.
    virtual void closeAfterFlush() = 0;

    // Owned by the hub.
    std::string connectionId;
    std::string userId;
    std::string sessionId;
    std::int64_t wexaNo = 0;
    bool authenticated = false;
    // Frame budget (token bucket): a connection that spends it is read more slowly.
    double frameBudget = 0;
    std::int64_t budgetAtNs = 0;
};

} // namespace wexa::server
