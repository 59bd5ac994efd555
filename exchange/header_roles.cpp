// Header role predicates: the role patterns as straight-line tests.
//
// Each alternative is one of three shapes: a whole-key literal (^lit$), a
// prefix (^lit), or a prefix and a suffix joined by ".*" within one line.
// The last is what ^point.*code and ^设计.*[Xx]$ need: the bytes between the
// prefix and the later literal must hold no line feed or carriage return.
// All comparisons fold ASCII letters only, as the byte-wise regular
// expression does; the bytes of Chinese literals compare exactly.
#include "exchange/header_roles.h"

#include <array>

namespace kiv::io {

namespace {

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldAscii(a[i]) != foldAscii(b[i])) return false;
  }
  return true;
}

bool startsWithFolded(std::string_view key, std::string_view prefix) {
  return key.size() >= prefix.size() && equalsFolded(key.substr(0, prefix.size()), prefix);
}

bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

// ^prefix.*infix : the infix starts somewhere after the prefix, with no line
// break between the end of the prefix and the start of the infix.
bool prefixThenInfix(std::string_view key, std::string_view prefix, std::string_view infix) {
  if (!startsWithFolded(key, prefix)) return false;
  for (std::size_t at = prefix.size(); at + infix.size() <= key.size(); ++at) {
    if (equalsFolded(key.substr(at, infix.size()), infix)) return true;
    if (isLineBreak(key[at])) return false;
  }
  return false;
}

// ^prefix.*[Ll]$ for one letter L: the key ends in the letter (any case)
// after the prefix, and nothing between them is a line break.
bool prefixThenFinalLetter(std::string_view key, std::string_view prefix, char letter) {
  if (key.size() < prefix.size() + 1 || !startsWithFolded(key, prefix)) return false;
  if (foldAscii(key.back()) != letter) return false;
  for (std::size_t at = prefix.size(); at + 1 < key.size(); ++at) {
    if (isLineBreak(key[at])) return false;
  }
  return true;
}

bool matchesCode(std::string_view k) {
  return k == "孔号" || equalsFolded(k, "code") || equalsFolded(k, "hole") || prefixThenInfix(k, "point", "code");
}
bool matchesLat(std::string_view k) { return k == "纬度" || equalsFolded(k, "lat") || equalsFolded(k, "ywei"); }
bool matchesLon(std::string_view k) { return k == "经度" || equalsFolded(k, "lon") || equalsFolded(k, "jingwei"); }
bool matchesX(std::string_view k) {
  return equalsFolded(k, "x坐标") || prefixThenFinalLetter(k, "设计", 'x') || startsWithFolded(k, "eastern");
}
bool matchesY(std::string_view k) {
  return equalsFolded(k, "y坐标") || prefixThenFinalLetter(k, "设计", 'y') || startsWithFolded(k, "northern");
}
bool matchesDepth(std::string_view k) {
  return k == "孔深" || k == "设计孔深" || equalsFolded(k, "depth") || startsWithFolded(k, "shendu");
}
bool matchesType(std::string_view k) { return k == "类型" || equalsFolded(k, "type") || startsWithFolded(k, "kind"); }
bool matchesNote(std::string_view k) { return k == "备注" || equalsFolded(k, "note") || startsWithFolded(k, "remark"); }

using Predicate = bool (*)(std::string_view);
constexpr std::array<Predicate, kHeaderRoleCount> kPredicates{
    matchesCode, matchesLat, matchesLon, matchesX, matchesY, matchesDepth, matchesType, matchesNote};

}  // namespace

bool headerMatchesRole(std::string_view key, HeaderRole role) {
  const int index = static_cast<int>(role);
  return index >= 0 && index < kHeaderRoleCount && kPredicates[static_cast<std::size_t>(index)](key);
}

HeaderRole matchHeaderRole(std::string_view key) {
  for (int i = 0; i < kHeaderRoleCount; ++i) {
    if (kPredicates[static_cast<std::size_t>(i)](key)) return static_cast<HeaderRole>(i);
  }
  return HeaderRole::kNone;
}

}  // namespace kiv::io
