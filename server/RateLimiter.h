#pragma once
// Token buckets by key (a client address, a device id), in memory: each key may spend `burst`
// requests at once and gets `perSecond` back every second. The number of keys is bounded: when
// there are too many, the full ones (idle long enough to have refilled) are forgotten, and if
// that is not enough, all of them (limits then start afresh rather than memory growing).
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace promo {

class RateLimiter {
  public:
    using Clock = std::chrono::steady_clock;
    // perSecond <= 0: no limit.
    RateLimiter(double perSecond, double burst, std::size_t maxKeys = 100000);

    // 0 when `key` may make a request now (one token is spent); otherwise the whole seconds to
    // wait before it may (for Retry-After).
    int take(const std::string& key, Clock::time_point now = Clock::now());
    bool enabled() const { return perSecond_ > 0; }

  private:
    struct Bucket {
        double tokens;
        Clock::time_point at;
    };
    static constexpr std::size_t kShards = 16;
    struct Shard {
        std::mutex mutex;
        std::unordered_map<std::string, Bucket> buckets;
    };
    double perSecond_, burst_;
    std::size_t maxKeysPerShard_;
    Shard shards_[kShards];
};

}  // namespace promo
