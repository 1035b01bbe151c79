/*
 * Supplies the channel's real sleep and random source and computes the jittered delay between
 * attempts.
 */
#include "ws_timing.h"

#include <QCoro/QCoroTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace wexa
{

WsTiming WsTiming::standard()
{
    WsTiming timing;
    timing.sleep = [](std::chrono::milliseconds delay) { return QCoro::sleepFor(delay); };
    timing.random = [] { return QRandomGenerator::global()->generateDouble(); };
    return timing;
}

std::chrono::milliseconds wsBackoffDelay(int attempt, double u)
{
    attempt = std::clamp(attempt, 1, kWsMaxAttempt);
    // Attempt 3 gives 1000 << 2 = 4000; u = 0.25 then adds a jitter of -400, so the delay is 3600
    // ms.
    const qint64 base = std::min<qint64>(1000LL << (attempt - 1), 30000);
    const auto jitter = std::llround(static_cast<double>(base) * 0.2 * (2 * u - 1));
    return std::chrono::milliseconds(std::max<qint64>(200, base + jitter));
}

} // namespace wexa
