// The assistant's text layer: the lenient decoder and its encoder, JavaScript
// trimming, the input hash over the decoder's units, and the regular
// expression helper (code-unit semantics, ECMAScript "$", long texts, limits).
// The helper (JIT first) is checked on long texts against PCRE2's
// interpreter called directly; Node's RegExp checks the intent patterns
// (tests/js).
#define PCRE2_CODE_UNIT_WIDTH 16
#include "assistant/text16.h"

#include <gtest/gtest.h>
#include <pcre2.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "assistant/input_hash.h"

#include "tests/cpp/refusal.h"

namespace {

using namespace kiv::text16;

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (const int v : values) s.push_back(static_cast<char>(v));
  return s;
}

TEST(Text16, WidenByteCases) {
  const struct {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"abc" + bytes({0xE4, 0xB8}), u"abc\uFFFD"},            // cut sequence ends the text
      {bytes({0xE4, 0x41, 0x42}), u"\uFFFDAB"},               // bad continuation: resume after the lead
      {bytes({0xE4, 0x41}), u"\uFFFD"},                       // would run past the end: "A" consumed
      {bytes({0xFF}), u"\uFFFD"},
      {bytes({0x80}), u"\uFFFD"},
      {bytes({0xF0, 0x9F, 0x98, 0x80}), u"\U0001F600"},
      {bytes({0xC0, 0x80}), std::u16string(1, u'\0')},        // overlong taken as it comes
      {bytes({0xED, 0xA0, 0x80}), std::u16string(1, char16_t(0xD800))},
      {bytes({0xF4, 0x90, 0x80, 0x80}), std::u16string(2, char16_t(0xDC00))},  // 0x110000 by arithmetic
      {bytes({0xF7, 0xBF, 0xBF, 0xBF}), std::u16string{char16_t(0xDFBF), char16_t(0xDFFF)}},
      {bytes({0xF8, 0x88, 0x80}), u"\uFFFD\uFFFD\uFFFD"},
      {"\xE4\xB8\xAD" "a", u"中a"},
  };
  for (const auto& c : cases) EXPECT_EQ(widen(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Text16, NarrowByteCases) {
  const struct {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"\U0001F600", bytes({0xF0, 0x9F, 0x98, 0x80})},
      {std::u16string{char16_t(0xD83D), u'A'}, bytes({0xEF, 0xBF, 0xBD, 'A'})},
      {std::u16string(1, char16_t(0xDE00)), bytes({0xEF, 0xBF, 0xBD})},
      {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, bytes({0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD})},
      {u"\u00E9\u4E2D\u007F", bytes({0xC3, 0xA9, 0xE4, 0xB8, 0xAD, 0x7F})},
  };
  for (const auto& c : cases) EXPECT_EQ(narrow(c.in), c.out);
}

TEST(Text16, TrimJsAndWhiteSpace) {
  EXPECT_EQ(trimJs(u"\u3000a\uFEFF"), u"a");
  EXPECT_EQ(trimJs(u"\u0085a"), u"\u0085a");
  EXPECT_EQ(trimJs(u"\u180Ea\u200B"), u"\u180Ea\u200B");
  EXPECT_EQ(trimJs(u" \t\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\r\n\v\f"), u"");
  EXPECT_EQ(trimJs(u" a b "), u"a b");
  // The fragments have the lengths their users rely on.
  EXPECT_EQ(kJsSpace.size(), 45u);
  EXPECT_EQ(kJsDot.size(), 13u);
}

TEST(Text16, InputHashByteCases) {
  using kiv::ai_planner::hashInputText;
  EXPECT_EQ(hashInputText(""), "811c9dc5");
  EXPECT_EQ(hashInputText("abc"), "1a47e90b");
  EXPECT_EQ(hashInputText("中"), "28619638");
  EXPECT_EQ(hashInputText("\xF0\x9F\x98\x80"), "cb31c4b8");  // D83D DE00
  // U+FFFD alone: E4 41, FF, a lone continuation byte.
  for (const std::string& s : {bytes({0xE4, 0x41}), bytes({0xFF}), bytes({0xBF})}) EXPECT_EQ(hashInputText(s), "77ae9e28");
  EXPECT_EQ(hashInputText(bytes({0xE4, 0x41, 0x42})), "deee9b2b");  // U+FFFD "A" "B"
  EXPECT_EQ(kiv::ai_planner::hashInput(kiv::json::Value::string("abc")), "1a47e90b");
  EXPECT_EQ(kiv::ai_planner::hashInput(kiv::json::Value::number(1)), hashInputText("1"));
  EXPECT_EQ(kiv::ai_planner::hashInput(kiv::json::parse("{\"b\":1,\"a\":[true]}")), hashInputText("{\"b\":1,\"a\":[true]}"));
}

// PCRE2's interpreter, called directly with PCRE2_NO_JIT and the helper's
// options: the reference answer for long texts.
std::optional<Match> interpreterSearch(const std::u16string& pattern, const std::u16string& text) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                                       PCRE2_MATCH_UNSET_BACKREF,
                                   &error, &offset, nullptr);
  if (code == nullptr) throw std::runtime_error("pattern");
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, PCRE2_NO_JIT, data,
                             nullptr);
  std::optional<Match> result;
  if (rc >= 0) result = Match{pcre2_get_ovector_pointer(data)[0], pcre2_get_ovector_pointer(data)[1]};
  pcre2_match_data_free(data);
  pcre2_code_free(code);
  if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) throw std::runtime_error("match");
  return result;
}

void expectSameAsInterpreter(const std::string& pattern, const std::u16string& text, std::size_t wantEnd) {
  const auto got = Regex(pattern, false).search(text);
  const auto want = interpreterSearch(widen(pattern), text);
  ASSERT_TRUE(got && want) << pattern;
  EXPECT_EQ(got->start, want->start);
  EXPECT_EQ(got->end, want->end);
  EXPECT_EQ(got->end, wantEnd);
}

TEST(Text16, RegexSeesCodeUnits) {
  const Regex listProjects(std::string("(列出|查看|显示|有哪些|所有)") + std::string(kJsDot) + "{0,4}项目", false);
  EXPECT_TRUE(listProjects.found(u"列出" + std::u16string(1, char16_t(0xD83D)) + u"项目"));
  EXPECT_FALSE(listProjects.found(u"列出😀😀😀项目"));  // six units between
  EXPECT_TRUE(listProjects.found(u"列出😀😀项目"));

  const Regex digits("^\\d+$", false);
  EXPECT_TRUE(digits.found(u"12"));
  EXPECT_FALSE(digits.found(u"12\n"));           // "$" is the end of the text only
  EXPECT_FALSE(digits.found(u"\uFF11\uFF12"));   // fullwidth digits are not \d
  EXPECT_FALSE(digits.found(u"\u0661"));         // nor Arabic-Indic ones

  // Case folding stays ASCII, as ECMAScript's non-unicode "i" has it.
  const Regex k("k", true);
  EXPECT_TRUE(k.found(u"K"));
  EXPECT_FALSE(k.found(u"\u212A"));
  EXPECT_FALSE(Regex("s", true).found(u"\u017F"));
  EXPECT_FALSE(Regex("i", true).found(u"\u0131"));
  EXPECT_TRUE(Regex("[^]", false).found(u"\n"));
  EXPECT_FALSE(Regex("[]", false).found(u"a"));
  EXPECT_TRUE(Regex("\\u4e2d", false).found(u"中"));
  EXPECT_TRUE(Regex("^(?:\\1(a))$", false).found(u"a"));  // unset back-reference matches empty
  // A pattern cannot switch itself to code points.
  EXPECT_NE(kiv_test::failure([] { Regex("(*UTF)a", false); }).find("正则表达式无效: "), std::string::npos);
}

TEST(Text16, RegexSearchPositions) {
  const Regex b("(?<=a)b", false);
  EXPECT_EQ(b.search(u"abab", 2)->start, 3u);   // units before `from` are context
  EXPECT_FALSE(b.search(u"ab", 3).has_value()); // past the end
  const Regex maybe("x*", false);
  EXPECT_EQ(maybe.search(u"ab", 1)->end, 1u);   // empty match at 1
  EXPECT_FALSE(maybe.search(u"ab", 1, true).has_value());
  EXPECT_EQ(maybe.search(u"axx", 1, true)->end, 3u);
}

TEST(Text16, RegexErrors) {
  EXPECT_EQ(kiv_test::failure([] { Regex("(", false); }).rfind("正则表达式无效: ", 0), 0u);
  EXPECT_EQ(kiv_test::failure([] { Regex("a{2,1}", false); }).rfind("正则表达式无效: ", 0), 0u);
  const Regex catastrophic("^(\\w+\\s?)+$", false);
  const std::string error = kiv_test::failure([&] { catastrophic.found(std::u16string(30, u'a') + u"!"); });
  EXPECT_EQ(error.rfind("正则表达式匹配失败: ", 0), 0u) << error;
}

TEST(Text16, LongTextsMatchAsTheInterpreterDoes) {
  std::u16string path = u"C:\\";
  for (int i = 0; i < 20000; ++i) path += u"a\\";
  expectSameAsInterpreter("[a-zA-Z]:\\\\(?:[^\\\\/:*?\"<>|\\r\\n]+\\\\)*[^\\\\/:*?\"<>|\\r\\n]*", path, path.size());
  const std::u16string sentence = u"list" + std::u16string(1000000, u' ') + u"projects";
  expectSameAsInterpreter("list" + std::string(kJsSpace) + "+projects?", sentence, sentence.size());
  // The tool registry's long arguments: a class repeated, and a group repeated
  // once per unit (the JIT's stack must hold a frame per unit). The group is
  // compared on 200,000 units: the interpreter's own answer on a million takes
  // seconds (the registry's test runs the million through the helper).
  const std::u16string letters(1000000, u'q');
  expectSameAsInterpreter("^[a-z]+$", letters, letters.size());
  std::u16string dashed(200000, u'a');
  for (std::size_t i = 0; i < dashed.size(); i += 7) dashed[i] = u'-';
  expectSameAsInterpreter("^(?:[a-z]|-)+$", dashed, dashed.size());
}

}  // namespace
