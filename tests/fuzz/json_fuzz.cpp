// libFuzzer target: parse, then write back, on arbitrary bytes.
//
// Build and run by hand with clang (not part of the CMake build):
//   clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined \
//     -fno-sanitize-recover=undefined -I. tests/fuzz/json_fuzz.cpp \
//     core/json.cpp core/numfmt.cpp -o build/json_fuzz
//   mkdir -p build/json_corpus
//   build/json_fuzz -max_total_time=60 -dict=tests/fuzz/json.dict build/json_corpus
//
// Beyond "no crash, no leak, no undefined behaviour" it checks what the
// writers promise: a failure's offset lies within the text; the compact and
// the indented text of any parsed value parse again to the same value
// (non-finite numbers read back as null, -0 as 0) and write the same compact
// text again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json.h"

namespace {

using kiv::json::Value;

// The value the compact text of `written` reads back as.
bool sameAfterRoundTrip(const Value& written, const Value& read) {
  if (written.kind == Value::Kind::Number && !std::isfinite(written.numberValue)) {
    return read.kind == Value::Kind::Null;
  }
  if (written.kind != read.kind) return false;
  switch (written.kind) {
    case Value::Kind::Null:
      return true;
    case Value::Kind::Boolean:
      return written.boolValue == read.boolValue;
    case Value::Kind::Number:
      // Equal, and a zero of either sign reads back as +0.
      return written.numberValue == read.numberValue && (read.numberValue != 0 || !std::signbit(read.numberValue));
    case Value::Kind::String:
      return written.stringValue == read.stringValue;
    case Value::Kind::Array:
      if (written.arrayItems.size() != read.arrayItems.size()) return false;
      for (std::size_t i = 0; i < written.arrayItems.size(); ++i) {
        if (!sameAfterRoundTrip(written.arrayItems[i], read.arrayItems[i])) return false;
      }
      return true;
    case Value::Kind::Object:
      if (written.objectMembers.size() != read.objectMembers.size()) return false;
      for (std::size_t i = 0; i < written.objectMembers.size(); ++i) {
        if (written.objectMembers[i].first != read.objectMembers[i].first ||
            !sameAfterRoundTrip(written.objectMembers[i].second, read.objectMembers[i].second)) {
          return false;
        }
      }
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Value value;
  try {
    value = kiv::json::parse(text);
  } catch (const kiv::json::Error& e) {
    if (e.offset > size) std::abort();
    return 0;
  }
  const std::string compact = value.dump();
  const Value again = kiv::json::parse(compact);  // must not throw
  if (!sameAfterRoundTrip(value, again) || again.dump() != compact) std::abort();
  const Value fromPretty = kiv::json::parse(value.dumpPretty(2));
  if (fromPretty.dump() != compact) std::abort();
  return 0;
}
