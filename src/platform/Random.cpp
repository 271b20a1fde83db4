/*
 * All callers share one mutex-guarded Mersenne Twister with a fixed starting seed.
 */
#include "platform/Random.h"

#include <mutex>
#include <random>

namespace plat {
namespace {
std::mutex gMutex;
std::mt19937 gEngine{20261212u};
}  // namespace

std::uint32_t random() {
    std::lock_guard<std::mutex> lock(gMutex);
    // Masking drops the top bit, so results span 0 to 2^31−1.
    return gEngine() & 0x7fffffffu;
}

void seedRandom(std::uint64_t seed) {
    std::lock_guard<std::mutex> lock(gMutex);
    gEngine.seed(static_cast<std::uint32_t>(seed ^ (seed >> 32)));
}

}  // namespace plat
