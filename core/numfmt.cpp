// Doubles as JavaScript prints them (ECMAScript Number::toString, radix 10).
//
// Method: std::to_chars in scientific style with no precision yields the
// shortest round-trip digits (ties to the even digit), which are exactly the
// digits ECMAScript asks for. Those digits and their decimal exponent are then
// laid out by the ECMAScript rules: exponent form when the exponent is below
// -6 or above 20, else positional. Integers below 2^53 take a shortcut through
// the integer conversion: their shortest digits are their own digits.
#include "core/numfmt.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kiv {

namespace {

// Any integer of smaller magnitude is exactly representable, so no shorter
// digit string can read back as it: its text is its decimal integer form.
constexpr double kExactIntegerLimit = 9007199254740992.0;  // 2^53

char* writeZeros(char* out, int count) {
  std::memset(out, '0', static_cast<std::size_t>(count));
  return out + count;
}

// Lays out digits d[0..k) with decimal exponent e (value d0.d1d2... × 10^e)
// as ECMAScript does, after an optional sign already written.
char* layoutDigits(char* out, const char* d, int k, int e) {
  if (e < -6 || e > 20) {
    *out++ = d[0];
    if (k > 1) {
      *out++ = '.';
      std::memcpy(out, d + 1, static_cast<std::size_t>(k - 1));
      out += k - 1;
    }
    *out++ = 'e';
    *out++ = e < 0 ? '-' : '+';
    return std::to_chars(out, out + 4, e < 0 ? -e : e).ptr;
  }
  if (e < 0) {
    *out++ = '0';
    *out++ = '.';
    out = writeZeros(out, -e - 1);
    std::memcpy(out, d, static_cast<std::size_t>(k));
    return out + k;
  }
  const int n = e + 1;  // digits before the decimal point
  if (n < k) {
    std::memcpy(out, d, static_cast<std::size_t>(n));
    out += n;
    *out++ = '.';
    std::memcpy(out, d + n, static_cast<std::size_t>(k - n));
    return out + (k - n);
  }
  std::memcpy(out, d, static_cast<std::size_t>(k));
  return writeZeros(out + k, n - k);
}

// Writes the text of x at out (room for kMaxNumberText bytes); returns the end.
char* writeNumber(char* out, double x) {
  if (std::isnan(x)) {
    std::memcpy(out, "NaN", 3);
    return out + 3;
  }
  if (std::isinf(x)) {
    if (x < 0) *out++ = '-';
    std::memcpy(out, "Infinity", 8);
    return out + 8;
  }
  if (x == 0) {  // both zeros
    *out = '0';
    return out + 1;
  }
  if (std::fabs(x) < kExactIntegerLimit && x == std::trunc(x)) {
    return std::to_chars(out, out + kMaxNumberText, static_cast<std::int64_t>(x)).ptr;
  }

  // Shortest scientific form, e.g. "-1.2345e+02" or "5e-324".
  char sci[64];
  const char* end = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific).ptr;
  const char* p = sci;
  if (*p == '-') {
    *out++ = '-';
    ++p;
  }
  char digits[32];
  int k = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[k++] = *p;
  }
  while (k > 1 && digits[k - 1] == '0') --k;
  ++p;  // past 'e'; the exponent is signed and has two or three digits
  const bool negativeExponent = *p == '-';
  ++p;
  int e = 0;
  std::from_chars(p, end, e);
  if (negativeExponent) e = -e;
  return layoutDigits(out, digits, k, e);
}

}  // namespace

std::string formatNumber(double x) {
  char buffer[kMaxNumberText];
  return std::string(buffer, writeNumber(buffer, x));
}

void appendNumber(std::string& out, double x) {
  char buffer[kMaxNumberText];
  out.append(buffer, writeNumber(buffer, x));
}

std::size_t numberTextLength(double x) {
  char buffer[kMaxNumberText];
  return static_cast<std::size_t>(writeNumber(buffer, x) - buffer);
}

}  // namespace kiv
