// Display texts of a photo's position and bearing.
//
// jsToFixed is ECMAScript's Number.prototype.toFixed: the value is taken as
// the exact binary fraction the double holds (mantissa M, exponent e), so
// n = M * 5^f * 2^(e-53+f) is an exact whole number before rounding, and no
// platform formatting or floating multiplication can move a digit. The
// classic presentation holds that product as words of nine decimal digits;
// for the fraction digits the kernel uses (and up to kMaxFixedDigits) it
// fits a 128-bit integer, which gives the same n.
//
// formatBearing is the compass-point look-up Math.round(x / 45) % 8 of
// JavaScript: round half up toward +infinity, a remainder with the sign of
// the dividend, and a look-up that finds nothing for a negative index.
#include "field/photo_text.h"

#include <cmath>
#include <cstdint>

#include "core/numfmt.h"

namespace kiv::photo {

namespace {

// Doubles from 2^52 on are whole numbers; below it, floor() is exact.
constexpr double kTwoPow52 = 4503599627370496.0;
constexpr int kMaxFixedDigits = 9;

constexpr const char* kDirections[8] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};

std::string decimalDigits(unsigned __int128 n) {
  if (n == 0) return "0";
  std::string reversed;
  while (n != 0) {
    reversed.push_back(static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

// The whole number nearest to x * 10^f for 0 <= x < 1e21, a tie going up.
unsigned __int128 scaledNearest(double x, int f) {
  if (x == 0) return 0;
  int e = 0;
  const double m = std::frexp(x, &e);  // x = m * 2^e, m in [0.5, 1)
  // M = m * 2^53 is exact: m has 53 significant bits.
  unsigned __int128 n = static_cast<std::uint64_t>(std::ldexp(m, 53));
  for (int i = 0; i < f; ++i) n *= 5;
  const int shift = e - 53 + f;  // n * 2^shift is the exact product
  if (shift >= 0) return n << shift;
  const int right = -shift;
  // x < 1e21 < 2^70 and f <= 9 keep n below 2^80: everything at or past bit
  // 80 is zero, so a longer shift leaves 0 with a zero half bit.
  if (right > 80) return 0;
  const bool half = ((n >> (right - 1)) & 1) != 0;
  return (n >> right) + (half ? 1 : 0);
}

std::string jsToFixed(double x, int f) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  f = f < 0 ? 0 : (f > kMaxFixedDigits ? kMaxFixedDigits : f);
  std::string sign;
  if (x < 0) {  // negative zero is not below zero
    sign = "-";
    x = -x;
  }
  if (x >= 1e21) return sign + kiv::formatNumber(x);
  std::string m = decimalDigits(scaledNearest(x, f));
  if (f != 0) {
    std::size_t k = m.size();
    const std::size_t fraction = static_cast<std::size_t>(f);
    if (k <= fraction) {
      m.insert(0, fraction + 1 - k, '0');
      k = fraction + 1;
    }
    m = m.substr(0, k - fraction) + "." + m.substr(k - fraction);
  }
  return sign + m;
}

// The whole number nearest to d, an exact half going up (Math.round).
double roundHalfUp(double d) {
  if (std::fabs(d) >= kTwoPow52) return d;
  const double whole = std::floor(d);
  return d - whole >= 0.5 ? whole + 1 : whole;
}

const char* compassPoint(double bearing) {
  const double d = bearing / 45;
  if (!std::isfinite(d)) return "undefined";
  const double remainder = std::fmod(roundHalfUp(d), 8);  // sign of the dividend
  // The remainder is a whole number in [-7, 7]; negative zero counts as 0.
  if (remainder < 0 || remainder > 7) return "undefined";
  return kDirections[static_cast<int>(remainder)];
}

std::string dmsText(double v, const char* positiveLetter, const char* negativeLetter) {
  const double a = std::fabs(v);
  const double degrees = a >= kTwoPow52 ? a : std::floor(a);
  const double fraction = a - degrees;
  const double minutesExact = fraction * 60;
  const double minutes = minutesExact >= kTwoPow52 ? minutesExact : std::floor(minutesExact);
  const double seconds = 3600 * (fraction - minutes / 60);
  std::string minutesText = kiv::formatNumber(minutes);
  if (minutesText.size() < 2) minutesText = "0" + minutesText;
  return kiv::formatNumber(degrees) + "\u00B0" + minutesText + "'" + jsToFixed(seconds, 1) + "\"" +
         (v >= 0 ? positiveLetter : negativeLetter);
}

}  // namespace

std::string formatBearing(double bearingDegrees) {
  return jsToFixed(bearingDegrees, 1) + "\u00B0 (" + compassPoint(bearingDegrees) + ")";
}

std::string formatCoordinates(double latitude, double longitude) {
  return dmsText(latitude, "N", "S") + "  " + dmsText(longitude, "E", "W");
}

}  // namespace kiv::photo
