// Doubles as JavaScript prints them.
//
// formatNumber gives the text of ECMAScript's Number::toString(x) with radix
// 10: the shortest digits that read back as exactly x, written positionally
// for 1e-7 < |x| < 1e21 and in exponent form ("1e+21", "1.5e-7") outside,
// "NaN", "Infinity", "-Infinity", and "0" for both zeros. It reads no locale.
#pragma once

#include <cstddef>
#include <string>

namespace kiv {

// The longest text formatNumber can produce ("-0.0000018449198372889998").
inline constexpr std::size_t kMaxNumberText = 25;

std::string formatNumber(double x);

// Appends formatNumber(x) to out without a temporary string; for writers
// that put many numbers into one text.
void appendNumber(std::string& out, double x);

// formatNumber(x).size(), without any string; for counting a text's size
// before writing it.
std::size_t numberTextLength(double x);

}  // namespace kiv
