// The JSON parser: every failure message with its offset, the leniencies,
// escapes and surrogates, number conversion and the nesting bound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/json.h"
#include "tests/cpp/oracle_seed.h"

namespace {

using kiv::json::Error;
using kiv::json::parse;
using kiv::json::Value;
using Kind = Value::Kind;

// One input that parse must refuse: the text, the exact what() message, and the byte offset that
// the Error carries in its offset field.
struct Failure {
  std::string text;
  const char* message;
  std::uint64_t offset;
};

TEST(JsonParse, FailuresCarryTheirMessageAndOffset) {
  const Failure cases[] = {
      {"", "缺少 JSON 值", 0},
      {"  ", "缺少 JSON 值", 2},
      {"[", "缺少 JSON 值", 1},
      {"[1,", "缺少 JSON 值", 3},
      {"{\"a\":", "缺少 JSON 值", 5},
      {"NaN", "非法 JSON 值", 0},
      {"Infinity", "非法 JSON 值", 0},
      {"]", "非法 JSON 值", 0},
      {"[1,]", "非法 JSON 值", 3},
      {":", "非法 JSON 值", 0},
      {"\xEF\xBB\xBF" "1", "非法 JSON 值", 0},
      {"\f1", "非法 JSON 值", 0},
      {"tru", "非法字面量", 0},
      {"[nul]", "非法字面量", 1},
      {"fals", "非法字面量", 0},
      {"True", "非法 JSON 值", 0},
      {"-", "非法数字", 1},
      {".", "非法数字", 1},
      {"e5", "非法数字", 2},
      {"-Infinity", "非法数字", 1},
      {"--1", "非法数字", 3},
      {"+-1", "非法数字", 3},
      {"[1 2]", "期望字符 ']'", 3},
      {"[1", "期望字符 ']'", 2},
      {"[true x]", "期望字符 ']'", 6},
      {"[truex]", "期望字符 ']'", 5},
      {"{\"a\":1 \"b\"}", "期望字符 '}'", 7},
      {"{\"a\":1", "期望字符 '}'", 6},
      {"{,}", "期望字符 '\"'", 1},
      {"{a:1}", "期望字符 '\"'", 1},
      {"{\"a\":1,}", "期望字符 '\"'", 7},
      {"{\"a\" 1}", "期望字符 ':'", 5},
      {"{\"a\"", "期望字符 ':'", 4},
      {"\"abc", "字符串未闭合", 4},
      {"{\"ab", "字符串未闭合", 4},
      {"\"\\", "转义未完成", 2},
      {"\"\\q\"", "非法转义字符", 3},
      {"\"\\U0041\"", "非法转义字符", 3},
      {"\"\\u12", "\\u 转义不完整", 3},
      {"\"\\ud83d\\u12", "\\u 转义不完整", 9},
      {"\"\\u12G4\"", "\\u 转义含非法十六进制字符", 6},
      {"\"\\ud83d\\uZ000\"", "\\u 转义含非法十六进制字符", 10},
      {"1 2", "JSON 末尾存在多余字符", 2},
      {"truex", "JSON 末尾存在多余字符", 4},
      {"nullnull", "JSON 末尾存在多余字符", 4},
      {"{} x", "JSON 末尾存在多余字符", 3},
      {"\"a\"\"b\"", "JSON 末尾存在多余字符", 3},
  };
  // ADD_FAILURE is non-fatal, so every case still runs after one parses by mistake. Only Error is
  // caught, so an exception of any other type escapes and fails the whole test.
  for (const Failure& c : cases) {
    try {
      parse(c.text);
      ADD_FAILURE() << "parsed: " << c.text;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
      EXPECT_EQ(e.offset, c.offset) << c.text;
    }
  }
}

// A number takes the whole run of number characters but converts only its longest valid prefix.
// "1.2.3" gives 1.2, "5e-1.5" gives 5e-1, and "1e+" gives 1, with no trailing-character error. A
// leading '+', leading zeros and a bare leading or trailing point are accepted.
TEST(JsonParse, NumbersAreReadLeniently) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"+5", 5},       {"007", 7},          {".5", 0.5},    {"5.", 5},      {"1.2.3", 1.2},
      {"12-3", 12},    {"1e", 1},           {"1e+", 1},     {"1E2", 100},   {"-1.5e-3", -0.0015},
      {" 1 ", 1},      {"1.e2", 100},       {"+.5", 0.5},   {"5e-1.5", 0.5},
      {"0.1", 0.1},    {"116.397128", 116.397128},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"4.9e-324", std::numeric_limits<double>::denorm_min()},
      {"2.4703282292062328e-324", std::numeric_limits<double>::denorm_min()},
      {"9007199254740993", 9007199254740992.0},  // ties to even
  };
  // The two denormal cases sit either side of half of denorm_min. 2.4703282292062328e-324 rounds
  // up to denorm_min here, while ...27e-324 becomes 0 in OutOfRangeNumbersSaturate.
  // 9007199254740993 is 2^53+1, which lies exactly between two doubles and rounds to the even
  // 2^53.
  for (const auto& c : cases) {
    const Value v = parse(c.text);
    EXPECT_EQ(v.kind, Kind::Number) << c.text;
    EXPECT_EQ(v.numberValue, c.value) << c.text;
  }
  // EXPECT_EQ with 0 also passes for +0.0, so signbit is what proves the minus sign survives.
  const Value negativeZero = parse("-0");
  EXPECT_EQ(negativeZero.numberValue, 0);
  EXPECT_TRUE(std::signbit(negativeZero.numberValue));
}

// Short decimals take a fast path; the C library's strtod (C locale) is the
// reference for them and for the longer ones around its limits.
TEST(JsonParse, DecimalsReadAsTheNearestDouble) {
  // Hand-picked texts sit at the 2^53 boundary, past 19 and 20 digits, at 22 and 23 leading
  // fraction zeros, and at exact halfway points. The random texts follow.
  std::vector<std::string> texts = {
      "9007199254740992", "9007199254740993", "1234567890123456789", "12345678901234567890",
      "0.0000000000000000000001", "0.00000000000000000000001", "123456789012345.678",
      "0.1", "0.30000000000000004", "99999999999999999999.5", "4503599627370495.5", "17.976931348623157",
  };
  const kiv_test::OracleSeed seed(7);
  // An mt19937 gives the same sequence for the same seed, so one seed value always reproduces the
  // same 20000 texts.
  std::mt19937 random(seed.value());
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // random() % 21 lies in 0..20, so each text has 1 to 21 digits.
    const int length = 1 + static_cast<int>(random() % 21);
    for (int d = 0; d < length; ++d) text += static_cast<char>('0' + random() % 10);
    // Three texts in four get a point at any position from 0 to size, which includes leading forms
    // such as ".123" and trailing forms such as "123.".
    if (random() % 4 != 0) text.insert(text.begin() + static_cast<std::ptrdiff_t>(random() % (text.size() + 1)), '.');
    if (text == ".") text += '0';
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    // Equality must be exact: the parser has to return the same double as strtod, including the
    // last bit.
    EXPECT_EQ(parse(text).numberValue, std::strtod(text.c_str(), nullptr)) << text;
  }
}

// Overflow gives an infinity with the input's sign, and underflow gives a zero with the input's
// sign. Exponents far beyond any integer type still saturate, and "-0.00e99999" stays -0 rather
// than becoming infinity.
TEST(JsonParse, OutOfRangeNumbersSaturate) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* text;
    double value;
    bool negative;
  } cases[] = {
      {"1e400", inf, false},
      {"-1e400", -inf, true},
      {"1.8e308", inf, false},
      {"123456789012345678901234567890e300", inf, false},
      {"1e99999999999999999999999999", inf, false},
      {"1e-400", 0, false},
      {"-1e-400", 0, true},
      {"2.4703282292062327e-324", 0, false},
      {"0.0000000000000000001e-310", 0, false},
      {"1e-99999999999999999999999999", 0, false},
      {"-0.00e99999", 0, true},
      {"0e-99999", 0, false},
  };
  for (const auto& c : cases) {
    const Value v = parse(c.text);
    EXPECT_EQ(v.numberValue, c.value) << c.text;
    EXPECT_EQ(std::signbit(v.numberValue), c.negative) << c.text;
  }
}

TEST(JsonParse, StringsKeepRawBytesAndDecodeEscapes) {
  const struct {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"\"\t\n\r\x01\xFF\"", "\t\n\r\x01\xFF"},
      {std::string("\"a\0b\"", 5), std::string("a\0b", 3)},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
      {R"("\ud83d")", "\xEF\xBF\xBD"},
      {R"("\ude00")", "\xED\xB8\x80"},
      {R"("\ud83d\u0041")", "\xEF\xBF\xBD" "A"},
      {R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"("\ud83dx")", "\xEF\xBF\xBD" "x"},
      {R"("\ud83d\n")", "\xEF\xBF\xBD\n"},
  };
  for (const auto& c : cases) {
    const Value v = parse(c.text);
    ASSERT_EQ(v.kind, Kind::String) << c.text;
    EXPECT_EQ(v.stringValue, c.bytes) << c.text;
  }
}

// Members keep their text order and duplicate keys are all kept. find("b") returns the first "b",
// the empty array, so its size is 0. Space, tab, CR and LF count as whitespace.
TEST(JsonParse, ContainersKeepOrderAndDuplicates) {
  const Value v = parse(" { \"b\" : [ ] , \"a\" : { } , \"b\" : [1, \"x\", true, false, null] } ");
  ASSERT_EQ(v.kind, Kind::Object);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v.objectMembers[0].first, "b");
  EXPECT_EQ(v.objectMembers[0].second.kind, Kind::Array);
  EXPECT_EQ(v.objectMembers[1].second.kind, Kind::Object);
  EXPECT_EQ(v.objectMembers[2].second.size(), 5u);
  EXPECT_EQ(v.find("b")->size(), 0u);
  EXPECT_EQ(parse("[ ]").kind, Kind::Array);
  EXPECT_EQ(parse("{\r\n\t}").kind, Kind::Object);
  EXPECT_EQ(parse("\t\r\nnull\n").kind, Kind::Null);
}

// Builds depth opens, then inner, then depth closes; nested(2, "[", "", "]") is "[[]]".
std::string nested(std::size_t depth, const char* open, const char* inner, const char* close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// kMaxDepth levels parse. The error is raised at the first bracket past the limit: for arrays at
// index limit, and for objects at 5*limit, because each level adds the 5 bytes {"k":. In the "[1,
// " case the innermost "[]" is level limit+1, and its '[' sits at 4*limit. The million-'[' text
// fails at offset limit.
TEST(JsonParse, NestingIsBoundedAtTheBracketThatGoesTooDeep) {
  const std::size_t limit = kiv::json::kMaxDepth;
  EXPECT_EQ(limit, 1000u);
  EXPECT_EQ(parse(nested(limit, "[", "", "]")).kind, Kind::Array);
  EXPECT_EQ(parse(nested(limit, "{\"k\":", "1", "}")).kind, Kind::Object);

  const struct {
    std::string text;
    std::uint64_t offset;
  } tooDeep[] = {
      {nested(limit + 1, "[", "", "]"), limit},
      {nested(limit + 1, "{\"k\":", "1", "}"), 5 * limit},
      {nested(limit, "[1, ", "[]", "]"), 4 * limit},  // an empty array counts as a level
      {std::string(1000000, '['), limit},
  };
  for (const auto& c : tooDeep) {
    try {
      parse(c.text);
      ADD_FAILURE() << "parsed " << c.text.size() << " bytes";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "JSON 嵌套层级过深");
      EXPECT_EQ(e.offset, c.offset);
    }
  }
}

// `depth` levels, objects and arrays taking turns, the innermost one empty.
Value alternating(std::size_t depth, bool innermostIsArray) {
  Value v = innermostIsArray ? Value::array({}) : Value::object({});
  for (std::size_t level = 1; level < depth; ++level) {
    v = level % 2 == 0 ? Value::array({std::move(v)}) : Value::object({{"k", std::move(v)}});
  }
  return v;
}

// A writer's check agrees with the parser: a value is refused exactly when
// the parser refuses its text.
TEST(JsonParse, RequireParsableDepthRefusesExactlyWhatParseRefuses) {
  const struct {
    const char* text;
    std::size_t depth;
  } measured[] = {{"1", 0}, {"[]", 1}, {"[1,2]", 1}, {"{\"a\":[]}", 2}, {"[[],[[{}]],3]", 4}, {"[{\"a\":1},[[2]]]", 3}};
  // A scalar has depth 0 and an empty container counts as 1. The depth is the deepest branch:
  // "[[],[[{}]],3]" is 1 + 3 = 4.
  for (const auto& c : measured) EXPECT_EQ(kiv::json::nestingDepth(parse(c.text)), c.depth) << c.text;

  const std::size_t limit = kiv::json::kMaxDepth;
  // Depths limit-1, limit and limit+1, each with both innermost kinds, cover the boundary from
  // both sides. requireParsableDepth reports offset 0 because it has no text to point into.
  for (std::size_t depth : {limit - 1, limit, limit + 1}) {
    for (bool innermostIsArray : {true, false}) {
      const Value v = alternating(depth, innermostIsArray);
      ASSERT_EQ(kiv::json::nestingDepth(v), depth);
      bool parses = true;
      try {
        parse(v.dump());
      } catch (const Error&) {
        parses = false;
      }
      bool allowed = true;
      try {
        kiv::json::requireParsableDepth(v);
      } catch (const Error& e) {
        allowed = false;
        EXPECT_STREQ(e.what(), "JSON 嵌套层级过深");
        EXPECT_EQ(e.offset, 0u);
      }
      EXPECT_EQ(allowed, parses) << "depth " << depth;
      EXPECT_EQ(allowed, depth <= limit) << "depth " << depth;
    }
  }
}

}  // namespace
