// Input hash: a short, stable fingerprint of a user's input, 32-bit FNV-1a
// over UTF-16 code units written as eight lowercase hexadecimal digits.
//
// Each code unit is combined whole (one XOR of 16 bits, one multiply), not
// split into bytes: for ASCII text this is the usual byte-wise FNV-1a, for
// other text it is neither the hash of its UTF-8 nor of its UTF-16 bytes.
// UTF-8 input is decoded with the assistant's lenient decoder
// (text16::decodeLenient) as the units are hashed. It recognises repeats;
// it protects nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace kiv::ai_planner {

// FNV-1a state over 16-bit units.
class UnitHash {
 public:
  void add(char16_t unit) { state_ = (state_ ^ unit) * 16777619u; }
  std::uint32_t value() const { return state_; }
  // "%08x" of the state.
  std::string hex() const;

 private:
  std::uint32_t state_ = 2166136261u;
};

// The hash of UTF-16 code units.
std::string hashUnits(std::u16string_view units);

// The hash of a UTF-8 text's units; never fails.
std::string hashInputText(std::string_view text);

// A string value hashes as its text, any other value as its compact JSON.
std::string hashInput(const kiv::json::Value& value);

}  // namespace kiv::ai_planner
