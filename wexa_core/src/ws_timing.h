#pragma once

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace wexa
{

// The channel's clocks and dice, replaceable so that tests run in milliseconds.
struct WsTiming {
    std::chrono::milliseconds pingInterval{25000};
    std::chrono::milliseconds ackTimeout{10000};
    // Waits out a back-off delay. A replacement must not touch its own captures after its
    // first wait: the client may be gone by then.
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> sleep;
    // Uniform in [0, 1).
    std::function<double()> random;

    // The production values: 25 s pings, 10 s time-outs, real sleeps, the system's generator.
    static WsTiming standard();
};

// Delay before the next attempt: base 2^(attempt-1) s capped at 30 s, then ±20 % jitter from
// u in [0, 1), never below 200 ms.
std::chrono::milliseconds wsBackoffDelay(int attempt, double u);

// The attempt counter never grows past this (its base is the 30 s cap).
inline constexpr int kWsMaxAttempt = 6;

} // namespace wexa
