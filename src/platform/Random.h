#pragma once
// The app's one source of random numbers (shuffles, random sounds, idle choices). Seedable so
// that tests and scripted runs repeat exactly.
#include <cstdint>

namespace plat {

// A non-negative random number, like the C library's random().
std::uint32_t random();
void seedRandom(std::uint64_t seed);

}  // namespace plat
