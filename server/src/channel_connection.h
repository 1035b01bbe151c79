#pragma once

#include <cstdint>
#include <string>

namespace wexa::server
{

// One open channel as the hub sees it; the transport implements the I/O.
class ChannelConnection
{
public:
    virtual ~ChannelConnection() = default;
    // Queues one binary frame. A connection that cannot keep up is dropped by the transport.
    virtual void sendFrame(std::string bytes) = 0;
    // Closes once the frames queued so far are sent.
    virtual void closeAfterFlush() = 0;

    // Owned by the hub.
    std::string connectionId;
    std::string userId;
    std::string sessionId;
    std::int64_t wexaNo = 0;
    bool authenticated = false;
    // Frame budget (token bucket) against floods.
    double frameBudget = 0;
    std::int64_t budgetAt = 0;
};

} // namespace wexa::server
