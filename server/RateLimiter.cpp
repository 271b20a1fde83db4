/*
 * Each key hashes to one of kShards shards, and only that shard's mutex is held, so requests for
 * different keys seldom wait on each other. take() refills the key's bucket by the time since its
 * last visit, capped at the burst, then spends one token or computes the wait.
 */
#include "RateLimiter.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

namespace promo {

RateLimiter::RateLimiter(double perSecond, double burst, std::size_t maxKeys)
    : perSecond_(perSecond),
      burst_(std::max(1.0, burst)),
      maxKeysPerShard_(std::max<std::size_t>(1, maxKeys / kShards)) {}

int RateLimiter::take(const std::string& key, Clock::time_point now) {
    if (perSecond_ <= 0) return 0;
    Shard& shard = shards_[std::hash<std::string>{}(key) % kShards];
    std::lock_guard lock(shard.mutex);
    auto refill = [&](Bucket& b) {
        double seconds = std::chrono::duration<double>(now - b.at).count();
        if (seconds > 0) b.tokens = std::min(burst_, b.tokens + seconds * perSecond_);
        b.at = now;
    };
    auto it = shard.buckets.find(key);
    if (it == shard.buckets.end()) {
        if (shard.buckets.size() >= maxKeysPerShard_) {
            for (auto e = shard.buckets.begin(); e != shard.buckets.end();) {
                refill(e->second);
                // A full bucket is dropped because a new bucket for that key would start full
                // anyway, so forgetting it changes no later answer.
                e = e->second.tokens >= burst_ ? shard.buckets.erase(e) : std::next(e);
            }
            if (shard.buckets.size() >= maxKeysPerShard_) shard.buckets.clear();
        }
        it = shard.buckets.emplace(key, Bucket{burst_, now}).first;
    }
    Bucket& b = it->second;
    refill(b);
    if (b.tokens >= 1) {
        b.tokens -= 1;
        return 0;
    }
    // Seconds until one whole token is back, rounded up and at least 1: at 10 per second with 0.25
    // tokens left, (1 - 0.25) / 10 = 0.075 gives 1.
    return std::max(1, static_cast<int>(std::ceil((1 - b.tokens) / perSecond_)));
}

}  // namespace promo
