// Saturating conversion of JSON numbers (doubles) to integer fields.
//
// A cast of a double outside the target's range, or of NaN, is undefined
// behaviour in C++. Counts, time limits and retry numbers read from host
// JSON therefore go through one rule: truncate toward zero (as a cast of an
// in-range value does, so -1.5 gives -1), then clamp to the target's range,
// so +Infinity and 1e400 give the maximum and -Infinity the minimum. NaN,
// which has no place in the range, gives 0.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

namespace kiv {

template <typename Int>
Int saturatingTruncate(double value) {
  static_assert(std::is_integral_v<Int> && std::is_signed_v<Int>, "a signed integer type");
  if (std::isnan(value)) return 0;
  const double truncated = std::trunc(value);
  // -2^(bits-1) is exact as a double; 2^(bits-1) is the first value past the
  // maximum, also exact, so both comparisons are exact.
  constexpr double kLowest = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double kPastMax = -kLowest;
  if (truncated <= kLowest) return std::numeric_limits<Int>::min();
  if (truncated >= kPastMax) return std::numeric_limits<Int>::max();
  return static_cast<Int>(truncated);
}

}  // namespace kiv
