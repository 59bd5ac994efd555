// Readers of JSON input records whose members and elements the format
// requires: a missing one reads as JSON null, so the caller's kind-checked
// accessor raises the JSON module's wrong-kind error for it. Nothing reads
// past the end of an array or through a member that is not there.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace kiv_napi {

inline const kiv::json::Value& nullValue() {
  static const kiv::json::Value kNull;
  return kNull;
}

// The first member named `key`, or null when the value is not an Object or
// has no such member.
inline const kiv::json::Value& memberOrNull(const kiv::json::Value& value, std::string_view key) {
  const kiv::json::Value* member = value.find(key);
  return member != nullptr ? *member : nullValue();
}

// Element `index` of an array's items, or null past its end.
inline const kiv::json::Value& elementOrNull(const std::vector<kiv::json::Value>& items, std::size_t index) {
  return index < items.size() ? items[index] : nullValue();
}

}  // namespace kiv_napi
