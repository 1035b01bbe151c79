#pragma once

#include <cstdint>

namespace wexa::server
{

// Durations in milliseconds, as the server's times are.
inline constexpr std::int64_t kMinute = 60 * 1000;
inline constexpr std::int64_t kHour = 60 * kMinute;
inline constexpr std::int64_t kDay = 24 * kHour;

} // namespace wexa::server
