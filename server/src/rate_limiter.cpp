/*
 * Keeps a token bucket per key. allow() prunes now and then, finds or creates the bucket, refills
 * it for the time since its last use and takes one token if a whole one is there.
 */
#include "rate_limiter.h"

#include <algorithm>

namespace wexa::server
{

namespace
{
constexpr std::size_t pruneAbove = 10000;

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

double RateLimiter::refill(Bucket &bucket, std::int64_t now) const
{
    // A limit of 60 per 60000 ms gives 0.001 tokens per ms: an empty bucket allows again after a
    // second.
    const double perMs = double(_limit) / double(_window.count());
    bucket.tokens = std::min(double(_limit), bucket.tokens + double(now - bucket.at) * perMs);
    bucket.at = now;
    return bucket.tokens;
}

void RateLimiter::prune(std::int64_t now)
{
    // Full buckets carry no information; dropping them bounds the memory an address sweep costs.
    for (auto it = _buckets.begin(); it != _buckets.end();)
        it = refill(it->second, now) >= _limit ? _buckets.erase(it) : std::next(it);
}

bool RateLimiter::allow(const std::string &key)
{
    if (_limit <= 0)
        return true;
    const auto now = nowMs();
    // A sweep walks the whole map, so it runs at most once a second.
    if (_buckets.size() > pruneAbove && now - _prunedAt >= 1000) {
        _prunedAt = now;
        prune(now);
    }
    auto [it, fresh] = _buckets.try_emplace(key, Bucket{double(_limit), now});
    if (!fresh)
        refill(it->second, now);
    if (it->second.tokens < 1)
        return false;
    it->second.tokens -= 1;
    return true;
}

} // namespace wexa::server
