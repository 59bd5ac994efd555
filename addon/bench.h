// The convention the benchmark functions share: the iteration count comes
// from a JavaScript number, the time is taken with the steady clock around
// the whole loop and reported as totalMicros, and the result starts with
// `iterations` and carries a checksum over the work done, which also keeps
// the loop from being optimised away.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace kiv_napi {

// A finite number of at least 1 with its fraction cut off (2.5 runs twice).
// 2^63 and beyond cannot be held as a whole count and are refused like 0,
// negatives, NaN and the infinities.
inline std::uint64_t benchIterationCount(double iterations) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (!(iterations >= 1.0 && iterations < kTwoTo63)) throw std::invalid_argument("iterations 必须是正整数");
  return static_cast<std::uint64_t>(iterations);
}

// Microseconds between two steady-clock readings, as nanoseconds / 1000.0.
inline double elapsedMicros(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()) / 1000.0;
}

}  // namespace kiv_napi
