// Survey file text: the UTF-8 tally that decides whether a file is read as
// it stands, the GB18030 conversion, and the choice between them. (Files
// made by the iconv tool are imported in tests/js/import_encoding.test.mjs.)
#include "exchange/text_encoding.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct TallyCase {
  std::string text;
  std::uint64_t wellFormedMultiByte;
  std::uint64_t illFormed;
  const char* why;
};

TEST(TallyUtf8, WellFormedSequencesAndMaximalSubparts) {
  const std::vector<TallyCase> cases{
      {"", 0, 0, "empty"},
      {"abc\r\n", 0, 0, "ASCII only"},
      {"\xC3\xA9\xE5\xAD\x94\xF0\x9F\x98\x80", 3, 0, "two, three and four bytes"},
      {"\xFF", 0, 1, "a byte that starts nothing"},
      {"\xC0\x80", 0, 2, "overlong lead, then a lone continuation"},
      {"\xE0\x80\x80", 0, 3, "overlong three-byte form"},
      {"\xED\xA0\x80", 0, 3, "surrogate"},
      {"\xF4\x90\x80\x80", 0, 4, "past U+10FFFF"},
      {"\xE5\xAD" "x", 0, 1, "a cut sequence inside the text counts once"},
      {"\xE5\xAD\xE5\xAD\x94", 1, 1, "the byte that does not fit starts the next sequence"},
      {"\xE5\xAD\x94\xE5\xAD", 1, 0, "cut off by the end: not counted"},
      {"a\xF0\x9F\x98", 0, 0, "cut off by the end after three of four bytes"},
      {"\xBF\xD7\xBA\xC5", 1, 1, "GBK 孔号: D7 BA happens to be well formed, C5 is cut off"},
  };
  for (const TallyCase& c : cases) {
    const kiv::io::Utf8Tally tally = kiv::io::tallyUtf8(c.text);
    EXPECT_EQ(tally.wellFormedMultiByte, c.wellFormedMultiByte) << c.why;
    EXPECT_EQ(tally.illFormed, c.illFormed) << c.why;
  }
}

TEST(Gb18030ToUtf8, OneTwoAndFourByteSequencesOrNothing) {
  EXPECT_EQ(kiv::io::gb18030ToUtf8("a\xBF\xD7\xBA\xC5"), "a孔号");
  EXPECT_EQ(kiv::io::gb18030ToUtf8("\x81\x30\x81\x30"), "\xC2\x80");  // four bytes, U+0080
  EXPECT_EQ(kiv::io::gb18030ToUtf8(""), "");
  for (const char* bad : {"\xFF", "a\xBF", "\x81\x20"}) EXPECT_FALSE(kiv::io::gb18030ToUtf8(bad).has_value()) << bad;
}

TEST(SurveyFileText, Utf8StandsGbkIsConvertedOtherBytesAreRefused) {
  const std::string utf8 = "孔号,纬度\nK1,30\n";
  const std::string gbk = "\xBF\xD7\xBA\xC5,\xCE\xB3\xB6\xC8\nK1,30\n";
  EXPECT_EQ(kiv::io::surveyFileText(utf8, "p"), utf8);
  EXPECT_EQ(kiv::io::surveyFileText("\xEF\xBB\xBF" + utf8, "p"), "\xEF\xBB\xBF" + utf8);  // the readers drop the mark
  EXPECT_EQ(kiv::io::surveyFileText(gbk, "p"), utf8);
  EXPECT_EQ(kiv::io::surveyFileText("\xEF\xBB\xBF" + gbk, "p"), utf8);
  // One damaged byte among well-formed characters, or a cut last character:
  // still UTF-8, unchanged.
  const std::string damaged = "孔号,纬度\nK\xFF,30\n";
  EXPECT_EQ(kiv::io::surveyFileText(damaged, "p"), damaged);
  const std::string cut = utf8 + "\xE5\xAD";
  EXPECT_EQ(kiv::io::surveyFileText(cut, "p"), cut);
  try {
    kiv::io::surveyFileText("lat\n\xFF", "/d/x.csv");
    ADD_FAILURE() << "no error for a lone 0xFF";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "文件编码无法识别（需要 UTF-8 或 GBK）: /d/x.csv");
  }
}

}  // namespace
