/*
 * Reads the system clock in whole milliseconds and adds the offset set by setOffsetMs.
 */
#include "clock.h"

#include <chrono>

namespace wexa::server
{

std::int64_t Clock::nowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + _offsetMs;
}

} // namespace wexa::server
