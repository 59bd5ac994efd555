// Which survey point role a CSV header names.
//
// The roles are recognised by eight fixed patterns, each an alternation of
// anchored literals (tried in this order; the first that matches wins):
//   code   ^孔号$ | ^code$ | ^hole$ | ^point.*code
//   lat    ^纬度$ | ^lat$ | ^ywei$
//   lon    ^经度$ | ^lon$ | ^jingwei$
//   x      ^X坐标$ | ^设计.*[Xx]$ | ^eastern
//   y      ^Y坐标$ | ^设计.*[Yy]$ | ^northern
//   depth  ^孔深$ | ^设计孔深$ | ^depth$ | ^shendu
//   type   ^类型$ | ^type$ | ^kind
//   note   ^备注$ | ^note$ | ^remark
// with the meaning an ECMAScript regular expression gives them under the
// case-insensitive flag, matched on bytes: letters compare without ASCII
// case, "^" and "$" anchor at the whole key, and "." is any byte but a line
// feed or a carriage return. They are written as plain predicates rather
// than handed to a backtracking engine, so that a header cell of any length
// takes linear time and no stack.
//
// "设计孔深" (the depth label our CSV writer uses) is recognised, so that a
// file we write reads back with its depths.
#pragma once

#include <string_view>

namespace kiv::io {

enum class HeaderRole { kCode, kLat, kLon, kX, kY, kDepth, kType, kNote, kNone };

inline constexpr int kHeaderRoleCount = 8;

// The role of a header key: the first pattern that matches, or kNone.
HeaderRole matchHeaderRole(std::string_view key);

// Whether the pattern of one role matches the key.
bool headerMatchesRole(std::string_view key, HeaderRole role);

}  // namespace kiv::io
