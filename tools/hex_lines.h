// Hex lines for kivtool verbs that oracle tests drive: a text travels as
// groups of hex digits (two per byte, four per UTF-16 unit), so any unit
// value, line breaks and lone surrogates included, fits on one line.
#pragma once

#include <cstdio>
#include <string>
#include <type_traits>

namespace kivtool {

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads groups of `digits` hex digits; false on a malformed line.
template <typename Unit>
inline bool parseHex(const std::string& line, std::size_t digits, std::basic_string<Unit>& out) {
  if (line.size() % digits != 0) return false;
  for (std::size_t i = 0; i < line.size(); i += digits) {
    unsigned value = 0;
    for (std::size_t k = 0; k < digits; ++k) {
      const int v = hexValue(line[i + k]);
      if (v < 0) return false;
      value = value * 16 + static_cast<unsigned>(v);
    }
    out.push_back(static_cast<Unit>(value));
  }
  return true;
}

template <typename Unit>
inline std::string formatHex(const std::basic_string<Unit>& units, int digits) {
  std::string out;
  char buf[8];
  for (const Unit u : units) {
    std::snprintf(buf, sizeof buf, "%0*x", digits, static_cast<unsigned>(static_cast<std::make_unsigned_t<Unit>>(u)));
    out += buf;
  }
  return out;
}

}  // namespace kivtool
