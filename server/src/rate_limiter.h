#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace wexa::server
{

// Requests per key (a client address, an account) in a sliding window, as a token bucket:
// `limit` at once, refilled at `limit` per window. A limit of 0 turns the limiter off.
// Monotonic time, so the development clock cannot empty or fill it.
class RateLimiter
{
public:
    RateLimiter(int limit, std::chrono::milliseconds window) : _limit(limit), _window(window) {}

    // Takes one token; false (and nothing taken) when the key has none left.
    bool allow(const std::string &key);
    bool enabled() const { return _limit > 0; }

private:
    struct Bucket {
        double tokens = 0;
        std::int64_t at = 0;
    };
    double refill(Bucket &bucket, std::int64_t now) const;
    void prune(std::int64_t now);

    int _limit;
    std::chrono::milliseconds _window;
    std::unordered_map<std::string, Bucket> _buckets;
    std::int64_t _prunedAt = 0;
};

} // namespace wexa::server
