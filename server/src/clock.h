#pragma once

#include <cstdint>

namespace wexa::server
{

// Server time in milliseconds since the epoch. In development mode tests shift it forward
// (POST /v1/dev/clock) to reach expiry and recall limits without waiting.
class Clock
{
public:
    std::int64_t nowMs() const;
    std::int64_t offsetMs() const { return _offsetMs; }
    void setOffsetMs(std::int64_t offset) { _offsetMs = offset; }

private:
    std::int64_t _offsetMs = 0;
};

} // namespace wexa::server
