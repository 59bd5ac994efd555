// The kernel's JSON document: value, parser and writers.
//
// Value is a plain structure with all six members always present (not a
// union); only the member of its kind carries meaning. Objects are ordered
// lists of (key, value) pairs that keep duplicate keys; find() returns the
// first. Strings are raw bytes, meant as UTF-8 but never validated.
//
// parse() reads one JSON text with a few leniencies (a leading "+", a lax
// run of number characters of which the longest number prefix counts, raw
// control bytes in strings, lone surrogate escapes) and reports failures as
// Error with a fixed message and the byte offset where it stopped. Nesting is
// bounded at kMaxDepth levels so no text can exhaust the stack.
//
// dump()/dumpPretty() write compact and indented text; numbers through
// kiv::formatNumber, non-finite numbers as null. The writers keep their own
// stack, so any depth a kernel builder makes is written without recursion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::json {

// Deepest nesting of arrays and objects that parse() accepts.
inline constexpr std::size_t kMaxDepth = 1000;

class Error : public std::runtime_error {
 public:
  Error(const std::string& message, std::uint64_t offset) : std::runtime_error(message), offset(offset) {}

  // Byte offset in the parsed text where parsing stopped; 0 from an accessor.
  std::uint64_t offset;
};

struct Value {
  enum class Kind : std::int32_t { Null = 0, Boolean = 1, Number = 2, String = 3, Array = 4, Object = 5 };
  using Member = std::pair<std::string, Value>;

  Kind kind = Kind::Null;
  bool boolValue = false;
  double numberValue = 0;
  std::string stringValue;
  std::vector<Value> arrayItems;
  std::vector<Member> objectMembers;

  // Deep copies; a move leaves the source's kind, boolean and number and
  // empties its string, elements and members. Defined out of line: Member
  // holds a Value, so the vectors can only be destroyed once Value is complete.
  Value() = default;
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  static Value null();
  static Value boolean(bool b);
  static Value number(double x);
  static Value string(std::string s);
  static Value array(std::vector<Value> items);
  static Value object(std::vector<Member> members);

  // Kind-checked reads; a wrong kind throws Error with offset 0.
  bool asBool() const;
  double asNumber() const;
  const std::string& asString() const;
  const std::vector<Value>& asArray() const;
  const std::vector<Member>& asObject() const;

  // First member with exactly this key; nullptr for a missing key and for
  // any value that is not an Object. Never throws.
  const Value* find(std::string_view key) const;
  bool has(std::string_view key) const { return find(key) != nullptr; }
  // Elements of an Array, members of an Object (duplicates counted), else 0.
  std::uint64_t size() const;

  std::string dump() const;
  void dumpTo(std::string& out) const;
  // dump().size(), counted without building the text.
  std::uint64_t dumpSize() const;
  // One item per line, `indent` blanks per level; scalars and empty
  // containers as in dump(). A negative pad throws std::length_error before
  // anything is written.
  std::string dumpPretty(int indent) const;
  void dumpPrettyTo(std::string& out, int indent, int depth) const;
};

Value parse(std::string_view text);

// Levels of arrays and objects in `value`: 0 for a scalar, 1 for [] and
// [1], 2 for [[]]. parse() reads back exactly the texts of depth up to
// kMaxDepth.
std::size_t nestingDepth(const Value& value);

// For a writer whose document must be read back: throws
// Error("JSON 嵌套层级过深", 0), the parser's own message, when the text
// of `value` would be too deep for parse().
void requireParsableDepth(const Value& value);

// Pieces of compact text exactly as dump() writes a string value (quoted and
// escaped) and a number value (formatNumber's text, null when not finite),
// appended or only sized: for writers that make a large document's text
// straight from their own records, without a tree of it.
void appendStringValue(std::string& out, std::string_view s);
std::uint64_t stringValueSize(std::string_view s);
void appendNumberValue(std::string& out, double x);
std::uint64_t numberValueSize(double x);

// s escaped for use between the quotes of a JSON string (without quotes):
// the seven short escapes, other bytes below 0x20 as \u00xx, all else as is.
std::string escapeJson(std::string_view s);

}  // namespace kiv::json
