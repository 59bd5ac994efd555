// The JSON value: makers, kind-checked accessors, lookup, copy and move.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/json.h"

namespace {

using kiv::json::Error;
using kiv::json::Value;
using Kind = Value::Kind;

// Pins each Kind's number and its 4-byte size, so reordering the enumerators or changing the
// underlying type fails here.
TEST(JsonValue, KindNumbersAreFixed) {
  EXPECT_EQ(static_cast<int>(Kind::Null), 0);
  EXPECT_EQ(static_cast<int>(Kind::Boolean), 1);
  EXPECT_EQ(static_cast<int>(Kind::Number), 2);
  EXPECT_EQ(static_cast<int>(Kind::String), 3);
  EXPECT_EQ(static_cast<int>(Kind::Array), 4);
  EXPECT_EQ(static_cast<int>(Kind::Object), 5);
  EXPECT_EQ(sizeof(Kind), 4u);
}

// Each maker sets only its own member; the rest keep false, 0.0 or empty. numberValue is compared
// with 2.5 for Number and 0.0 for every other kind. number() accepts NaN and still marks the kind
// Number.
TEST(JsonValue, MakersLeaveOtherMembersEmpty) {
  const Value values[] = {Value::null(), Value::boolean(true), Value::number(2.5), Value::string("s"),
                          Value::array({Value::number(1)}), Value::object({{"k", Value::null()}})};
  for (const Value& v : values) {
    EXPECT_EQ(v.boolValue, v.kind == Kind::Boolean);
    EXPECT_EQ(v.numberValue, v.kind == Kind::Number ? 2.5 : 0.0);
    EXPECT_EQ(v.stringValue.empty(), v.kind != Kind::String);
    EXPECT_EQ(v.arrayItems.empty(), v.kind != Kind::Array);
    EXPECT_EQ(v.objectMembers.empty(), v.kind != Kind::Object);
  }
  const Value nan = Value::number(std::nan(""));
  EXPECT_EQ(nan.kind, Kind::Number);
  EXPECT_TRUE(std::isnan(nan.numberValue));
}

// Each accessor succeeds on its own kind and throws its own message with offset 0 on the other
// five kinds. Null has no accessor, so it only appears on the refused side. Captureless lambdas
// convert to the plain function pointer read.
TEST(JsonValue, AccessorsRefuseEveryOtherKindWithOffsetZero) {
  const Value values[] = {Value::null(), Value::boolean(false), Value::number(1), Value::string("1"),
                          Value::array({}), Value::object({})};
  struct Accessor {
    Kind kind;
    const char* message;
    void (*read)(const Value&);
  };
  const Accessor accessors[] = {
      {Kind::Boolean, "值不是布尔类型", [](const Value& v) { (void)v.asBool(); }},
      {Kind::Number, "值不是数字类型", [](const Value& v) { (void)v.asNumber(); }},
      {Kind::String, "值不是字符串类型", [](const Value& v) { (void)v.asString(); }},
      {Kind::Array, "值不是数组类型", [](const Value& v) { (void)v.asArray(); }},
      {Kind::Object, "值不是对象类型", [](const Value& v) { (void)v.asObject(); }},
  };
  for (const Accessor& a : accessors) {
    for (const Value& v : values) {
      if (v.kind == a.kind) {
        EXPECT_NO_THROW(a.read(v));
        continue;
      }
      try {
        a.read(v);
        ADD_FAILURE() << a.message << " not raised for kind " << static_cast<int>(v.kind);
      } catch (const Error& e) {
        EXPECT_STREQ(e.what(), a.message);
        EXPECT_EQ(e.offset, 0u);
      }
    }
  }
}

// Because Error derives from std::runtime_error, a handler for runtime_error also catches it. The
// offset stays a separate field, not part of the message.
TEST(JsonValue, ErrorIsARuntimeError) {
  const Error e("m", 7);
  const std::runtime_error& base = e;
  EXPECT_STREQ(base.what(), "m");
  EXPECT_EQ(e.offset, 7u);
}

// find compares whole keys byte for byte. "A" does not match, "a\0" (length 2) does not match "a",
// and the empty key is a real key. Of duplicates, the first wins, while asObject still holds all
// three members in order.
TEST(JsonValue, FindTakesTheFirstOfDuplicateKeysByExactBytes) {
  const Value v = Value::object({{"a", Value::number(1)}, {"", Value::number(3)}, {"a", Value::number(2)}});
  ASSERT_NE(v.find("a"), nullptr);
  EXPECT_EQ(v.find("a")->asNumber(), 1);
  EXPECT_EQ(v.size(), 3u);
  EXPECT_EQ(v.asObject()[2].second.asNumber(), 2);
  ASSERT_TRUE(v.has(""));
  EXPECT_EQ(v.find("")->asNumber(), 3);
  EXPECT_FALSE(v.has("A"));
  EXPECT_EQ(v.find(std::string("a\0", 2)), nullptr);
}

// find and has give null or false on any non-object instead of throwing. size counts items for an
// array but gives 0 for a string.
TEST(JsonValue, QueriesOnNonObjectsNeverThrow) {
  const Value values[] = {Value::null(), Value::string("abc"), Value::array({Value::string("a")}),
                          Value::number(1)};
  for (const Value& v : values) {
    EXPECT_EQ(v.find("a"), nullptr);
    EXPECT_FALSE(v.has("a"));
  }
  EXPECT_EQ(Value::string("abc").size(), 0u);
  EXPECT_EQ(Value::array({Value::null(), Value::null()}).size(), 2u);
}

// Changing the copy's nested string leaves the source unchanged, so the copy is deep. Assigning
// copy to itself through a reference keeps its contents.
TEST(JsonValue, CopyIsDeepAndMoveEmptiesTheSource) {
  Value source = Value::object({{"list", Value::array({Value::string("x")})}});
  Value copy = source;
  copy.objectMembers[0].second.arrayItems[0].stringValue = "changed";
  EXPECT_EQ(source.dump(), R"({"list":["x"]})");

  const Value& self = copy;
  copy = self;
  EXPECT_EQ(copy.dump(), R"({"list":["changed"]})");

  // This string is longer than typical small-string buffers, so the check is that a heap-held
  // string is emptied, not just copied.
  Value text = Value::string("a string too long for any small-string buffer");
  Value taken = std::move(text);
  EXPECT_EQ(text.kind, Kind::String);  // NOLINT(bugprone-use-after-move): the moved-from state is specified
  EXPECT_TRUE(text.stringValue.empty());
  EXPECT_EQ(taken.stringValue, "a string too long for any small-string buffer");

  // A moved-from value keeps its kind. A number keeps its value, 4, while an array loses its
  // items.
  Value number = Value::number(4);
  Value assigned;
  assigned = std::move(number);
  EXPECT_EQ(number.kind, Kind::Number);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(number.numberValue, 4);
  Value list = Value::array({Value::null()});
  assigned = std::move(list);
  EXPECT_TRUE(list.arrayItems.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(list.kind, Kind::Array);
}

}  // namespace
