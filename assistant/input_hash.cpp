// Input hash (see input_hash.h).
#include "assistant/input_hash.h"

#include <cstdio>

#include "assistant/text16.h"

namespace kiv::ai_planner {

std::string UnitHash::hex() const {
  char digits[9];
  // The buffer holds eight padded digits plus the terminating null, so the output is never
  // truncated.
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(state_));
  return digits;
}

std::string hashUnits(std::u16string_view units) {
  UnitHash hash;
  for (const char16_t unit : units) hash.add(unit);
  return hash.hex();
}

std::string hashInputText(std::string_view text) {
  UnitHash hash;
  // Units are hashed as the decoder yields them, without building a UTF-16 string first.
  text16::decodeLenient(text, [&hash](char16_t unit) { hash.add(unit); });
  return hash.hex();
}

std::string hashInput(const kiv::json::Value& value) {
  if (value.kind == kiv::json::Value::Kind::String) return hashInputText(value.stringValue);
  // A string value and its bare text hash alike, while the number 1 hashes as the text "1".
  return hashInputText(value.dump());
}

}  // namespace kiv::ai_planner
