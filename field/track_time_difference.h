// Differences of two epoch-millisecond values without overflow. Clock
// readings and fix times may be anything a 64-bit integer holds (a host
// can send any timestamp, a test can inject any clock), so their
// difference is taken in 128 bits: the result is the exact difference
// whenever it fits in 64 bits, and the nearest double otherwise.
#pragma once

#include <cstdint>

namespace kiv::trajectory {

// later - earlier, as the double nearest to the exact difference.
inline double differenceAsDouble(std::int64_t later, std::int64_t earlier) {
  return static_cast<double>(static_cast<__int128>(later) - static_cast<__int128>(earlier));
}

// Whether later - earlier > limit, compared exactly.
inline bool exceeds(std::int64_t later, std::int64_t earlier, std::int64_t limit) {
  return static_cast<__int128>(later) - static_cast<__int128>(earlier) > limit;
}

}  // namespace kiv::trajectory
