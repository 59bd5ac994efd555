// The JSON writers: escapes, compact and indented layout, appending, the
// refused negative indent, values nested far deeper than parse allows, and
// the size of the compact text counted without writing it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "core/json.h"
#include "tests/cpp/oracle_seed.h"

namespace {

using kiv::json::escapeJson;
using kiv::json::parse;
using kiv::json::Value;

// The value {"a":[1,{"b":null}],"c":"x","d":[],"e":{}}.
Value sampleObject() {
  return Value::object({
      {"a", Value::array({Value::number(1), Value::object({{"b", Value::null()}})})},
      {"c", Value::string("x")},
      {"d", Value::array({})},
      {"e", Value::object({})},
  });
}

// An initializer list would copy the whole chain at every level.
Value wrapInArray(Value inner) {
  std::vector<Value> items;
  items.push_back(std::move(inner));
  return Value::array(std::move(items));
}

TEST(JsonDump, EscapesOnlyControlBytesQuoteAndBackslash) {
  EXPECT_EQ(escapeJson("\b\t\n\f\r\"\\"), R"(\b\t\n\f\r\"\\)");
  EXPECT_EQ(escapeJson(std::string("\x00\x01\x0B\x1B\x1F", 5)), R"(\u0000\u0001\u000b\u001b\u001f)");
  EXPECT_EQ(escapeJson("\x7F/\xC3\xA9\xFF "), "\x7F/\xC3\xA9\xFF ");
  EXPECT_EQ(escapeJson(""), "");
  // Long runs take the eight-byte scan: escapes at every position of a block.
  for (std::size_t at = 0; at < 20; ++at) {
    // Twenty bytes give two full eight-byte blocks and a four-byte tail, so the quote visits every
    // lane of the scan and the tail.
    std::string s(20, 'a');
    s[at] = '"';
    std::string expected(20, 'a');
    expected.replace(at, 1, "\\\"");
    EXPECT_EQ(escapeJson(s), expected) << at;
  }
}

TEST(JsonDump, CompactTextOfEveryKind) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(sampleObject().dump(), R"({"a":[1,{"b":null}],"c":"x","d":[],"e":{}})");
  // NaN and both infinities write null, -0.0 writes 0, and 1e21 is written with an exponent as
  // 1e+21.
  EXPECT_EQ(Value::array({Value::number(std::nan("")), Value::number(inf), Value::number(-inf),
                          Value::number(-0.0), Value::number(1e21), Value::number(0.5)})
                .dump(),
            "[null,null,null,0,1e+21,0.5]");
  // Duplicate keys stay, in their order, and the empty key is allowed.
  EXPECT_EQ(Value::object({{"a", Value::number(1)}, {"a", Value::number(2)}, {"", Value::boolean(false)}}).dump(),
            R"({"a":1,"a":2,"":false})");
  EXPECT_EQ(Value::object({{"k\"\n", Value::string(std::string("\0", 1))}}).dump(), R"({"k\"\n":"\u0000"})");
  EXPECT_EQ(Value::boolean(true).dump(), "true");
  EXPECT_EQ(Value::null().dump(), "null");
  EXPECT_EQ(Value::array({Value::array({Value::array({})})}).dump(), "[[[]]]");
}

TEST(JsonDump, PrettyLayout) {
  // Each level is indented by the pad times its depth, and a colon is followed by one space. Empty
  // containers stay on one line as [] and {}.
  EXPECT_EQ(sampleObject().dumpPretty(2),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    {\n"
            "      \"b\": null\n"
            "    }\n"
            "  ],\n"
            "  \"c\": \"x\",\n"
            "  \"d\": [],\n"
            "  \"e\": {}\n"
            "}");
  // A pad of 0 still breaks lines; it only drops the indentation.
  EXPECT_EQ(Value::array({Value::number(1), Value::number(2)}).dumpPretty(0), "[\n1,\n2\n]");
  EXPECT_EQ(Value::object({{"k", Value::number(1)}}).dumpPretty(0), "{\n\"k\": 1\n}");
  for (const Value& scalar : {Value::number(3), Value::string("s"), Value::null(), Value::array({}),
                              Value::object({})}) {
    // Scalars and empty containers print the same as the compact form.
    EXPECT_EQ(scalar.dumpPretty(2), scalar.dump());
  }
}

TEST(JsonDump, PrettyPadsGrowWithEveryLevel) {
  // Traced: the 7 sits inside six arrays, so with pad 2 it is indented 12 spaces. The closing
  // bracket of level i is indented 2i, with no newline after the outermost.
  Value v = Value::number(7);
  for (int i = 0; i < 6; ++i) v = wrapInArray(std::move(v));
  std::string expected;
  for (int i = 0; i < 6; ++i) expected += std::string(2 * i, ' ') + "[\n";
  expected += std::string(12, ' ') + "7\n";
  for (int i = 5; i >= 0; --i) expected += std::string(2 * i, ' ') + (i == 0 ? "]" : "]\n");
  EXPECT_EQ(v.dumpPretty(2), expected);
}

TEST(JsonDump, ToFormsAppend) {
  std::string out = "prefix:";
  sampleObject().dumpTo(out);
  EXPECT_EQ(out, std::string("prefix:") + sampleObject().dump());

  std::string nested = "x";
  // With a starting level of 1 and pad 2, the item gets (1+1)×2 = 4 spaces and the closing bracket
  // 2; the opening bracket is appended right after "x" with no pad.
  Value::array({Value::number(1)}).dumpPrettyTo(nested, 2, 1);
  EXPECT_EQ(nested, "x[\n    1\n  ]");
}

TEST(JsonDump, NegativePadIsRefusedBeforeWriting) {
  // A negative pad or level throws length_error before any byte is appended, for containers and
  // scalars alike.
  for (const Value& v : {sampleObject(), Value::number(1)}) {
    std::string out = "kept";
    EXPECT_THROW(v.dumpPrettyTo(out, -1, 0), std::length_error);
    EXPECT_THROW(v.dumpPrettyTo(out, 2, -1), std::length_error);
    EXPECT_EQ(out, "kept");
  }
  // The (void) discards the returned text; only the throw is checked.
  EXPECT_THROW((void)Value::null().dumpPretty(-2), std::length_error);
}

// Values deeper than the parser accepts can only come from kernel code; the
// writers keep their own stack, so depth is limited only by memory.
TEST(JsonDump, WritesValuesFarDeeperThanTheParserBound) {
  const std::size_t depth = 200000;
  Value v = Value::array({});
  // 200000 wraps around the innermost empty array give 200001 brackets on each side.
  for (std::size_t i = 0; i < depth; ++i) v = wrapInArray(std::move(v));
  const std::string compact = v.dump();
  EXPECT_EQ(compact, std::string(depth + 1, '[') + std::string(depth + 1, ']'));
  // Each of the 200000 one-item arrays writes "[\n", its item and "\n]", which is 4 bytes. The
  // innermost writes "[]", which is 2 bytes, so the total is 4×200000 + 2.
  EXPECT_EQ(v.dumpPretty(0).size(), 2 * depth + 2 + 2 * depth);

  // Take the chain apart from the top so that destruction does not recurse.
  while (!v.arrayItems.empty()) {
    // Moving the item into a local first keeps it alive while v is overwritten; each step then
    // frees a single level.
    Value inner = std::move(v.arrayItems[0]);
    v = std::move(inner);
  }
}

TEST(JsonDump, ParsedTextIsWrittenBackMemberForMember) {
  const std::string text = R"({"z":1,"a":[true,false,null,"\u00e9\n"],"z":{"y":-0.5e-7}})";
  EXPECT_EQ(parse(text).dump(), "{\"z\":1,\"a\":[true,false,null,\"\xC3\xA9\\n\"],\"z\":{\"y\":-5e-8}}");
}

TEST(JsonDump, SizeIsTheLengthOfTheCompactText) {
  const double inf = std::numeric_limits<double>::infinity();
  // The cases cover the number forms that print as null or with exponents, the smallest subnormal,
  // and 100 quotes that each take two bytes when escaped.
  const std::vector<Value> values{
      sampleObject(),
      Value::array({Value::number(std::nan("")), Value::number(inf), Value::number(-0.0), Value::number(1e21),
                    Value::number(-1.8449198372889998e-6), Value::number(5e-324), Value::number(123456789012345680000.0)}),
      Value::object({{"k\"\n", Value::string(std::string("\0\x1F\\\xC3\xA9", 5))}, {"", Value::boolean(false)}}),
      Value::string(std::string(100, '"')),
      Value::null(),
      Value::array({}),
      parse(R"({"z":1,"a":[true,false,null,"\u00e9\n"],"z":{"y":-0.5e-7}})"),
  };
  for (const Value& v : values) EXPECT_EQ(v.dumpSize(), v.dump().size()) << v.dump();
  Value deep = Value::array({});
  for (int i = 0; i < 100000; ++i) deep = wrapInArray(std::move(deep));
  // 100000 wraps plus the innermost array give 100001 brackets on each side, 200002 bytes.
  EXPECT_EQ(deep.dumpSize(), 200002u);
  while (!deep.arrayItems.empty()) {
    Value inner = std::move(deep.arrayItems[0]);
    deep = std::move(inner);
  }
}

// Random values of every kind: texts of any bytes (control bytes, quotes,
// backslashes, non-ASCII, ill-formed UTF-8, runs long enough for the
// eight-byte scan), numbers of any bit pattern and of the special forms.
class RandomValues {
 public:
  explicit RandomValues(std::uint64_t seed) : random_(seed) {}

  Value next(int depth = 0) {
    // From depth 4 on only the four scalar kinds can be drawn, so at most four container levels
    // nest. Each array or object gets 0 to 4 entries.
    switch (random_() % (depth >= 4 ? 4 : 6)) {
      case 0:
        return Value::null();
      case 1:
        return Value::boolean(random_() % 2 == 0);
      case 2:
        return Value::number(number());
      case 3:
        return Value::string(text());
      case 4: {
        std::vector<Value> items;
        for (std::uint64_t n = random_() % 5; n > 0; --n) items.push_back(next(depth + 1));
        return Value::array(std::move(items));
      }
      default: {
        std::vector<Value::Member> members;
        for (std::uint64_t n = random_() % 5; n > 0; --n) members.emplace_back(text(), next(depth + 1));
        return Value::object(std::move(members));
      }
    }
  }

 private:
  std::string text() {
    // One text in four may reach 99 bytes, long enough to reach the eight-byte scan; the others
    // stay under 10.
    const std::uint64_t length = random_() % 4 == 0 ? random_() % 100 : random_() % 10;
    std::string s;
    for (std::uint64_t i = 0; i < length; ++i) {
      // One byte in three comes from 0x00–0x1F so that escapes are frequent; the rest may be any
      // byte, ill-formed UTF-8 included.
      s += static_cast<char>(random_() % 3 == 0 ? random_() % 0x20 : random_() % 0x100);
    }
    return s;
  }

  double number() {
    static constexpr double kForms[] = {0.0, -0.0, 1e21, 1e-7, 1.5e-7, 5e-324, 0.1, -1.8449198372889998e-6,
                                        1.7976931348623157e308, std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity()};
    // Four equally likely sources: the listed special forms; any 64-bit pattern, which can give
    // NaN, infinities and subnormals; a signed integer divided by 2^0 to 2^59; and a decimal below
    // 100 with up to six fractional digits.
    switch (random_() % 4) {
      case 0:
        return kForms[random_() % std::size(kForms)];
      case 1:
        return std::bit_cast<double>(random_());
      case 2:
        return static_cast<double>(static_cast<std::int64_t>(random_())) / static_cast<double>(1ULL << (random_() % 60));
      default:
        return static_cast<double>(random_() % 100000000) / 1e6;
    }
  }

  // The whole corpus depends only on the seed passed to the constructor.
  std::mt19937_64 random_;
};

TEST(JsonDump, SizeIsTheLengthOfTheCompactTextOverARandomCorpus) {
  const kiv_test::OracleSeed seed(20261214);
  RandomValues values(seed.value());
  // ASSERT stops at the first value whose counted size differs, printing its text.
  for (int i = 0; i < 5000; ++i) {
    const Value v = values.next();
    const std::string text = v.dump();
    ASSERT_EQ(v.dumpSize(), text.size()) << text;
  }
}

}  // namespace
