// The intent model's JSON, the rule helpers (word-bounded search, Chinese
// test, rule descriptors, point codes, values after keywords). Sentences
// through the whole parser are tested from JavaScript (tests/js/intent).
#include <gtest/gtest.h>

#include <string>

#include "assistant/intent.h"
#include "assistant/intent_detail.h"
#include "assistant/intent_extract.h"
#include "assistant/intent_parser.h"
#include "assistant/intent_rules.h"

namespace {

using kiv::json::Value;
using namespace kiv::ai_planner;
namespace detail = kiv::ai_planner::detail;

// Reads a value into an Intent and writes it back, so any field dropped or defaulted by the reader
// shows in the compared text.
std::string dumpIntent(const Value& v) { return toJson(intentFromJson(v)).dump(); }

// The text of an Intent read from a value that is not an object, or from an empty object; the
// fields come out in this fixed order, with output null and source "rule".
constexpr const char* kDefaultIntent =
    R"({"goal":"","inputs":{},"operations":[],"output":null,"constraints":{},"lockedFields":[],)"
    R"("questions":[],"assumptions":[],"riskActions":[],"source":"rule"})";

// Each case checks only that its fragment appears somewhere in the dump, so one input can be
// checked for several fields. A field of the wrong type falls back to its default rather than
// failing the read. Operations keep only their string items, so 1 and null are dropped. A numeric
// output becomes {"kind":""}, and a non-string format is left out. Of two "goal" members the first
// wins, and a non-string question is dropped.
TEST(IntentJson, LenientReader) {
  for (const char* text : {"null", "1", "\"s\"", "[1]", "{}"}) EXPECT_EQ(dumpIntent(kiv::json::parse(text)), kDefaultIntent) << text;
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"operations":[1,"a",null]})", R"("operations":["a"])"},
      {R"({"output":3})", R"("output":{"kind":""})"},
      {R"({"output":null})", R"("output":null)"},
      {R"({"output":{"format":"md"}})", R"("output":{"kind":"","format":"md"})"},
      {R"({"output":{"kind":"x","format":2}})", R"("output":{"kind":"x"})"},
      {R"({"inputs":[1]})", R"("inputs":{})"},
      {R"({"source":1})", R"("source":"rule")"},
      {R"({"goal":"a","goal":"b"})", R"("goal":"a")"},
      {R"({"constraints":{"k":[1]},"questions":["q",{}]})", R"("constraints":{"k":[1]})"},
      {R"({"constraints":{"k":[1]},"questions":["q",{}]})", R"("questions":["q"])"},
  };
  for (const auto& c : cases) EXPECT_NE(dumpIntent(kiv::json::parse(c.in)).find(c.out), std::string::npos) << c.in;
}

// Writing, reading and writing again gives the same text, and the inputs keep their member order
// b, a, b2 rather than a sorted one.
TEST(IntentJson, RoundTrip) {
  Intent intent;
  intent.goal = "新建项目";
  intent.inputs = kiv::json::parse(R"({"b":1,"a":{"x":[null]},"b2":"s"})");
  intent.operations = {"project.create", "report.generate"};
  intent.output = OutputSpec{"report", "md"};
  intent.constraints = kiv::json::parse(R"({"c":true})");
  intent.lockedFields = {"项目名称"};
  intent.questions = {"q"};
  intent.assumptions = {"a"};
  intent.riskActions = {"r1", "r2"};
  intent.source = "mixed";
  const std::string text = toJson(intent).dump();
  EXPECT_EQ(toJson(intentFromJson(kiv::json::parse(text))).dump(), text);
  // rfind at position 0 returning 0 is a starts-with check on the written text.
  EXPECT_EQ(text.rfind(R"({"goal":"新建项目","inputs":{"b":1,"a":{"x":[null]},"b2":"s"},"operations")", 0), 0u);
}

// A numeric currentProjectId is read as absent while an empty string is kept as a present value;
// defaults that are not an object become {}.
TEST(IntentJson, ParserContext) {
  const ParserContext a = parserContextFromJson(kiv::json::parse(R"({"currentProjectId":1,"defaults":[1]})"));
  EXPECT_FALSE(a.currentProjectId.has_value());
  EXPECT_EQ(a.defaults.dump(), "{}");
  const ParserContext b =
      parserContextFromJson(kiv::json::parse(R"({"currentProjectId":"","currentProjectName":"n","defaults":{"k":0}})"));
  EXPECT_EQ(b.currentProjectId, "");
  EXPECT_EQ(b.currentProjectName, "n");
  EXPECT_EQ(b.defaults.dump(), R"({"k":0})");
}

// Of duplicate "k" members setObjectKey replaces only the first and keeps its place, appends an
// unknown key at the end, and turns a null value into an object. appendUnique adds in order,
// skipping names already in the list and repeats within the added ones.
TEST(IntentJson, SetObjectKey) {
  Value twice = kiv::json::parse(R"({"k":1,"j":2,"k":3})");
  detail::setObjectKey(twice, "k", Value::string("x"));
  detail::setObjectKey(twice, "new", Value::null());
  EXPECT_EQ(twice.dump(), R"({"k":"x","j":2,"k":3,"new":null})");
  Value null;
  detail::setObjectKey(null, "a", Value::number(1));
  EXPECT_EQ(null.dump(), R"({"a":1})");
  std::vector<std::string> list{"a"};
  detail::appendUnique(list, {"b", "a", "b", "c"});
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b", "c"}));
}

// A match counts only when the characters on each side are not word characters. A Chinese
// character next to it counts as a boundary, while an underscore or a Latin letter does not.
TEST(IntentRules, SearchBoundedSentences) {
  const kiv::text16::Regex& listProjects = detail::pattern(2);
  const struct {
    const char16_t* text;
    bool bounded;
  } cases[] = {
      {u"please list projects", true},
      {u"xlist projects", false},
      {u"列出list projects吧", true},
      {u"list  projects_", false},
      {u"list projectsX", false},  // the rejected match is not shortened to "list project"
      {u"list projectsX list project", true},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::searchBounded(c.text, listProjects), c.bounded);
  // After an empty match the search moves on and still finds a bounded one.
  EXPECT_TRUE(detail::searchBounded(u"ab a", kiv::text16::Regex("a*", false)));
  EXPECT_FALSE(detail::searchBounded(u"bab", kiv::text16::Regex("a", false)));
}

// The cases place the CJK test on U+4E00 to U+9FA5 inclusive; U+3400 and U+9FA6 both fall outside
// it.
TEST(IntentRules, PublicHelpers) {
  EXPECT_FALSE(hasCjk("abc"));
  EXPECT_TRUE(hasCjk("a\u4E00"));
  EXPECT_TRUE(hasCjk("\u9FA5"));
  EXPECT_FALSE(hasCjk("\u3400\u9FA6"));
  ASSERT_EQ(ruleDescriptors().size(), 15u);
  EXPECT_EQ(ruleDescriptors()[0].id, "project.list");
  EXPECT_EQ(ruleDescriptors()[0].title, "列出项目");
  EXPECT_TRUE(ruleDescriptors()[0].test("列出项目"));
  EXPECT_FALSE(ruleDescriptors()[1].test("列出项目"));
  EXPECT_EQ(ruleDescriptors()[14].id, "memory.remember");
  const struct {
    const char* text;
    const char* code;
  } codes[] = {{"添加钻孔 zk_01", "ZK01"}, {"add point zk-1", "ZK-1"}, {"孔 TJ3 号", "TJ3"},
               {"abcde12345", "BCDE1234"}, {"x_y", ""}, {"钻孔", ""}};
  // The cases show the code upper-cased, an underscore dropped and a hyphen kept; no code is read
  // as "" through value_or.
  for (const auto& c : codes) EXPECT_EQ(extractPointCode(c.text).value_or(""), c.code) << c.text;
}

// The value starts after the first keyword found, past colons and spaces (U+3000 included), and
// stops at a comma, semicolon or line break. Punctuation alone gives no value.
TEST(IntentRules, ExtractAfter) {
  const struct {
    const char16_t* text;
    std::vector<std::string_view> keywords;
    const char* value;  // "" for none
  } cases[] = {
      {u"新建项目：城南二期，明天开工", {"项目", "project"}, "城南二期"},
      {u"新建项目数据", {"项目", "project"}, ""},
      {u"新建一个项目叫城南", {"项目", "project"}, "叫城南"},
      {u"删除离线地图包：abc，然后", {"离线包", "包"}, "abc"},
      {u"记住 、,一下", {"记住"}, ""},
      {u"项目 a\nb", {"项目"}, "a"},
      {u"项目 \u3000 x ; y", {"项目"}, "x"},
      {u"项目项目 z", {"项目"}, "项目 z"},  // only the first occurrence, the rest as it stands
  };
  for (const auto& c : cases) {
    // narrow gives the UTF-16 case text in a form the failure message can print.
    EXPECT_EQ(detail::extractAfter(c.text, c.keywords).value_or(""), c.value) << kiv::text16::narrow(c.text);
  }
}

TEST(IntentParser, GoalShowsUndecodableBytesAsReplacement) {
  // The leading U+3000, space and tab are trimmed from the goal, and the lone FF byte becomes one
  // U+FFFD; the rule still recognises the sentence.
  const Intent intent = IntentParser().parse("\xE3\x80\x80 \t\xFF列出项目\xE4\x41", ParserContext{});
  EXPECT_EQ(intent.goal, "\uFFFD列出项目\uFFFD");  // E4 41 at the end: the "A" is consumed
  EXPECT_EQ(intent.operations, std::vector<std::string>{"project.list"});
}

}  // namespace
