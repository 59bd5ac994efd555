// Where compact JSON text made of pieces goes: appended to a string, sized
// exactly, or only bounded from above. A writer templated over the sink
// makes a large document's text straight from its records, and the same
// writer sizes it first when it must know the size before building it.
//
// Pieces: raw text (brackets, keys and colons, commas), a string value, a
// number value and a whole Value, each written as Value::dump writes it.
//
// The bound is there to be cheap: a number counts as the longest text a
// number can have and a string as though every byte took a six-byte \u
// escape, so it costs no number formatting and no look at a string's bytes.
// A text whose bound fits a limit needs no exact count; one whose bound
// does not is sized exactly (JsonSizeSink) before it is refused or built.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/numfmt.h"

namespace kiv::json {

struct JsonTextSink {
  std::string& out;
  void text(std::string_view piece) { out += piece; }
  void string(std::string_view s) { appendStringValue(out, s); }
  void number(double x) { appendNumberValue(out, x); }
  void value(const Value& piece) { piece.dumpTo(out); }
};

struct JsonSizeSink {
  std::uint64_t bytes = 0;
  void text(std::string_view piece) { bytes += piece.size(); }
  void string(std::string_view s) { bytes += stringValueSize(s); }
  void number(double x) { bytes += numberValueSize(x); }
  void value(const Value& piece) { bytes += piece.dumpSize(); }
};

struct JsonSizeBoundSink {
  // "\u00xx" for each byte of a string, within its two quotation marks.
  static constexpr std::uint64_t kMaxEscapedByte = 6;

  std::uint64_t bytes = 0;
  void text(std::string_view piece) { bytes += piece.size(); }
  void string(std::string_view s) { bytes += 2 + kMaxEscapedByte * s.size(); }
  void number(double) { bytes += kMaxNumberText; }
  // Whole values are the small pieces of a document (and a GeoJSON
  // document, already a tree): their exact size is bound enough.
  void value(const Value& piece) { bytes += piece.dumpSize(); }
};

}  // namespace kiv::json
