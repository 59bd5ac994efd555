// Survey file text: the UTF-8 checks, the GB18030 conversion, the XML
// declaration, and the decision between reading a file as it stands,
// converting it and refusing it. (Files made by the iconv tool are imported
// in tests/js/import_encoding.test.mjs; random texts are surveyed in
// tests/js/encoding_survey.test.mjs.)
#include "exchange/text_encoding.h"

#include "exchange/import.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kiv::io::EncodingDeclaration;

// The decision as the import makes it: declarations are honoured in KML and
// GPX files alone.
std::string textOf(const std::string& bytes, const std::string& path) {
  // The format comes from the path alone, and the cases below expect "a.GPX" to count as GPX. A
  // declaration inside a CSV file or the bare path "p" is therefore only more bytes and is never
  // read as one.
  const std::string format = kiv::io::detectFormat(path);
  const bool xml = format == "kml" || format == "gpx";
  // The EncodingDeclaration argument is the only thing that differs between KML or GPX files and
  // all other paths in these tests, so both kinds go through the same survey.
  return kiv::io::surveyFileText(bytes, path, xml ? EncodingDeclaration::kHonoured : EncodingDeclaration::kIgnored);
}

// One expected result of tallyUtf8 for one text; why is printed beside any failing field so the
// broken case can be found among the others.
struct TallyCase {
  std::string text;
  // Counts every well-formed sequence of two, three or four bytes, so it includes the next two
  // counts. For example, "é孔😀" gives 3 here, 1 three-byte and 1 four-byte.
  std::uint64_t wellFormedMultiByte;
  std::uint64_t wellFormedThreeByte;
  std::uint64_t wellFormedFourByte;
  // Counts maximal subparts, not bad bytes. C0 80 counts 2 because the lead starts nothing and 80
  // is a lone continuation. F4 90 80 80 counts 4. E5 AD followed by "x" counts only 1.
  std::uint64_t illFormed;
  // Set when the text ends inside a sequence that could still be completed; such a tail is left
  // out of illFormed. In BF D7 BA C5, BF is ill-formed, D7 BA is well formed and C5 is the cut
  // tail.
  bool cutByEnd;
  const char* why;
};

// "\xE5\xAD\xE5\xAD\x94" shows the resumption rule. The second E5 does not fit the first sequence,
// so E5 AD counts once as ill-formed and E5 AD 94 counts as a whole three-byte character.
TEST(TallyUtf8, WellFormedSequencesAndMaximalSubparts) {
  const std::vector<TallyCase> cases{
      {"", 0, 0, 0, 0, false, "empty"},
      {"abc\r\n", 0, 0, 0, 0, false, "ASCII only"},
      {"\xC3\xA9\xE5\xAD\x94\xF0\x9F\x98\x80", 3, 1, 1, 0, false, "two, three and four bytes"},
      {"\xFF", 0, 0, 0, 1, false, "a byte that starts nothing"},
      {"\xC0\x80", 0, 0, 0, 2, false, "overlong lead, then a lone continuation"},
      {"\xE0\x80\x80", 0, 0, 0, 3, false, "overlong three-byte form"},
      {"\xED\xA0\x80", 0, 0, 0, 3, false, "surrogate"},
      {"\xF4\x90\x80\x80", 0, 0, 0, 4, false, "past U+10FFFF"},
      {"\xE5\xAD" "x", 0, 0, 0, 1, false, "a cut sequence inside the text counts once"},
      {"\xE5\xAD\xE5\xAD\x94", 1, 1, 0, 1, false, "the byte that does not fit starts the next sequence"},
      {"\xE5\xAD\x94\xE5\xAD", 1, 1, 0, 0, true, "cut off by the end: not counted"},
      {"a\xF0\x9F\x98", 0, 0, 0, 0, true, "cut off by the end after three of four bytes"},
      {"\xBF\xD7\xBA\xC5", 1, 0, 0, 1, true, "GBK 孔号: D7 BA happens to be well formed, C5 is cut off"},
  };
  // Each field is compared separately so that a failure shows which count is off rather than only
  // that the tallies differ.
  for (const TallyCase& c : cases) {
    const kiv::io::Utf8Tally tally = kiv::io::tallyUtf8(c.text);
    EXPECT_EQ(tally.wellFormedMultiByte, c.wellFormedMultiByte) << c.why;
    EXPECT_EQ(tally.wellFormedThreeByte, c.wellFormedThreeByte) << c.why;
    EXPECT_EQ(tally.wellFormedFourByte, c.wellFormedFourByte) << c.why;
    EXPECT_EQ(tally.illFormed, c.illFormed) << c.why;
    EXPECT_EQ(tally.cutByEnd, c.cutByEnd) << c.why;
  }
}

// The conversion gives all or nothing. "a\xBF" fails because a lead byte at the end has no second
// byte, and "\x81\x20" fails because 0x20 cannot follow 0x81.
TEST(Gb18030ToUtf8, OneTwoAndFourByteSequencesOrNothing) {
  EXPECT_EQ(kiv::io::gb18030ToUtf8("a\xBF\xD7\xBA\xC5"), "a孔号");
  // 81 30 81 30 is the first four-byte GB18030 code and stands for U+0080, which UTF-8 writes as
  // C2 80.
  EXPECT_EQ(kiv::io::gb18030ToUtf8("\x81\x30\x81\x30"), "\xC2\x80");  // four bytes, U+0080
  EXPECT_EQ(kiv::io::gb18030ToUtf8(""), "");
  for (const char* bad : {"\xFF", "a\xBF", "\x81\x20"}) EXPECT_FALSE(kiv::io::gb18030ToUtf8(bad).has_value()) << bad;
}

// With the path "p" no declaration is honoured, so only the bytes choose between keeping,
// converting and refusing.
TEST(SurveyFileText, Utf8StandsGbkIsConvertedOtherBytesAreRefused) {
  const std::string utf8 = "孔号,纬度\nK1,30\n";
  const std::string gbk = "\xBF\xD7\xBA\xC5,\xCE\xB3\xB6\xC8\nK1,30\n";
  // Well-formed UTF-8 is returned byte for byte.
  EXPECT_EQ(textOf(utf8, "p"), utf8);
  // The byte-order mark is kept in the returned text; dropping it is left to the readers.
  EXPECT_EQ(textOf("\xEF\xBB\xBF" + utf8, "p"), "\xEF\xBB\xBF" + utf8);  // the readers drop the mark
  // The GBK spelling of the same header converts to exactly the UTF-8 text above, so both
  // spellings reach the readers alike.
  EXPECT_EQ(textOf(gbk, "p"), utf8);
  // A mark says UTF-8 whatever follows it: the bytes stand.
  EXPECT_EQ(textOf("\xEF\xBB\xBF" + gbk, "p"), "\xEF\xBB\xBF" + gbk);
  // One damaged byte among well-formed characters, or a cut last character:
  // still UTF-8, unchanged.
  const std::string damaged = "孔号,纬度\nK\xFF,30\n";
  // A single FF among several well-formed multi-byte characters does not turn the file into GBK.
  // The text stays as it is, damage included.
  EXPECT_EQ(textOf(damaged, "p"), damaged);
  const std::string cut = utf8 + "\xE5\xAD";
  // A character cut by the end of the file counts as cutByEnd, not as damage, so the file is kept
  // unchanged.
  EXPECT_EQ(textOf(cut, "p"), cut);
  // "lat\n\xFF" has no well-formed multi-byte sequence, and FF fails as GBK too, so the only
  // outcome left is the error.
  try {
    textOf("lat\n\xFF", "/d/x.csv");
    ADD_FAILURE() << "no error for a lone 0xFF";
  } catch (const std::runtime_error& e) {
    // The message carries the path exactly as it was passed in, here "/d/x.csv".
    EXPECT_STREQ(e.what(), "文件编码无法识别（需要 UTF-8 或 GBK）: /d/x.csv");
  }
}

// The cases put characters and bad bytes at offsets 7, 8, 15 and 16, on either side of multiples
// of eight, so no position is skipped by the scan.
TEST(TallyUtf8, EveryByteCheckedAcrossTheEightByteSteps) {
  const std::string ascii16 = "0123456789abcdef";
  const std::vector<std::pair<std::string, bool>> cases{
      {"", true},
      {"abcdefg", true},
      {ascii16 + "x", true},
      {"abcdefg\xC3\xA9", true},                 // a character across the first eight-byte step
      {"abcdefgh\xFF", false},                   // right after a step
      {ascii16.substr(0, 15) + "\xFF", false},   // last byte of the second step
      {ascii16 + "\xC3\xA9" + ascii16, true},
      {ascii16 + "\xC3" + ascii16, false},       // a cut sequence inside the text
      {"abc\xE5\xAD", true},                     // cut off by the end: a file cut short
      {"abc\xF0\x9F\x98", true},
      {"\xC0\x80", false},                       // overlong
      {"\xED\xA0\x80", false},                   // surrogate
      {"\xBF\xD7\xBA\xC5", false},               // GBK 孔号
      {"\xCB\xAE\xD7\xBC", true},                // GBK 水准 happens to be UTF-8 "ˮ׼"
  };
  // Only whether illFormed is zero is checked. A sequence cut by the end, as in "abc\xE5\xAD",
  // therefore counts as well formed here.
  for (const auto& [text, wellFormed] : cases) EXPECT_EQ(kiv::io::tallyUtf8(text).illFormed == 0, wellFormed) << text;
}

TEST(Gb18030ToUtf8, ALoneByte0x80IsTheEuroSignAsCodePage936WritesIt) {
  EXPECT_EQ(kiv::io::gb18030ToUtf8("\x80"), "€");
  EXPECT_EQ(kiv::io::gb18030ToUtf8("a\x80" "b\xA2\xE3"), "a€b€");  // A2 E3 is GB18030's own euro
  EXPECT_EQ(kiv::io::gb18030ToUtf8("\x81\x80"), "亐");               // 0x80 as a second byte is no euro
  // A thousand 0x80 bytes give three thousand bytes out, so the output can grow well past the
  // input length.
  EXPECT_EQ(kiv::io::gb18030ToUtf8(std::string(1000, '\x80')), [] {  // three bytes out for each one in
    std::string euros;
    for (int i = 0; i < 1000; ++i) euros += "€";
    return euros;
  }());
  // A bad byte after a valid euro still yields nothing; no partly converted text is returned.
  EXPECT_FALSE(kiv::io::gb18030ToUtf8("\x80\xFF").has_value());
}

TEST(XmlDeclaredEncoding, OnlyTheQuotedValueOfADeclarationAtTheVeryStart) {
  // The value must be quoted with matching quotes and start at byte zero, inside "<?xml" itself.
  // Only an attribute named exactly encoding counts, and an empty value comes back as an empty
  // string rather than nothing. "GBK" plus 61 blanks, 64 bytes, is read; one more blank gives
  // nothing.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {R"(<?xml version="1.0" encoding="GBK"?><kml/>)", "GBK"},
      {"<?xml\tversion='1.0'\nencoding = 'gb2312' standalone='yes'?>", "gb2312"},
      {R"(<?xml version="1.0" myencoding="x" encoding="Shift_JIS"?>)", "Shift_JIS"},
      {R"(<?xml version="1.0" encoding=""?>)", ""},
      {R"(<?xml version="1.0" encoding="GBK//IGNORE"?>)", "GBK//IGNORE"},
      {"<?xml version=\"1.0\" encoding=\"GBK" + std::string(61, ' ') + "\"?>", "GBK" + std::string(61, ' ')},
      {"<?xml version=\"1.0\" encoding=\"GBK" + std::string(62, ' ') + "\"?>", std::nullopt},  // past 64 bytes
      {R"(<?xml version="1.0"?><a encoding="GBK"/>)", std::nullopt},   // not in the declaration
      {R"( <?xml version="1.0" encoding="GBK"?>)", std::nullopt},      // not at the start
      {R"(<?xml-stylesheet encoding="GBK"?>)", std::nullopt},          // another instruction
      {R"(<?xml version="1.0" encoding=GBK?>)", std::nullopt},         // unquoted
      {R"(<?xml version="1.0" encoding="GBK' ?>)", std::nullopt},      // quotes that do not match
      {R"(<?xml version="1.0" encoding="GBK")", std::nullopt},         // no end
      {"<?xml", std::nullopt},
  };
  // The name is returned raw, so blanks and suffixes such as "//IGNORE" are left for the caller to
  // judge.
  for (const auto& [text, expected] : cases) EXPECT_EQ(kiv::io::xmlDeclaredEncoding(text), expected) << text;
}

// What surveyFileText makes of a file's bytes: the text the readers get, or
// nothing for the encoding message.
std::optional<std::string> decided(const std::string& bytes, const std::string& path) {
  // Only std::runtime_error is turned into a refusal; any other exception escapes and fails the
  // test.
  try {
    return textOf(bytes, path);
  } catch (const std::runtime_error& e) {
    // The message check runs inside the catch, so a runtime_error with any other text still fails
    // the case even though nothing is returned.
    EXPECT_EQ(std::string(e.what()), "文件编码无法识别（需要 UTF-8 或 GBK）: " + path);
    return std::nullopt;
  }
}

// The declaration is ASCII, so the expected texts rebuild the whole file with the same name. This
// shows that conversion covers the whole file and leaves the declaration as it was written.
std::string declaring(const std::string& encoding, const std::string& name) {
  return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n" +
         "<kml><Placemark><name>" + name + "</name></Placemark></kml>";
}

struct DecisionCase {
  std::string bytes;
  std::string path;
  // Nothing means the bytes were refused with the encoding message that decided() checks.
  std::optional<std::string> text;  // nothing: refused
  const char* why;
};

TEST(SurveyFileText, DeclarationThenUtf8ThenDamagedUtf8ThenChineseThenRefusal) {
  // CB AE D7 BC B5 E3: the last pair keeps the whole run from being well-formed UTF-8.
  const std::string gbkShuiZhunDian = "\xCB\xAE\xD7\xBC\xB5\xE3";  // 水准点
  const std::string gbkShuiZhun = "\xCB\xAE\xD7\xBC";             // 水准, also well-formed UTF-8
  // E8 alone is an ill-formed UTF-8 lead and has no GBK partner in "ve", so only a Latin-1
  // declaration saves it.
  const std::string latinGeneve = "Gen\xE8ve";
  const std::vector<DecisionCase> cases{
      // A declared encoding, in a KML or GPX file only.
      {declaring("GBK", gbkShuiZhunDian), "a.kml", declaring("GBK", "水准点"), "GBK declared"},
      {declaring("gb2312", gbkShuiZhun), "a.GPX", declaring("gb2312", "水准"), "GBK bytes that are also UTF-8"},
      {declaring("GB18030", gbkShuiZhun), "a.csv", declaring("GB18030", "ˮ׼"), "no declaration outside KML and GPX"},
      {declaring("x-GBK", "水准"), "a.kml", declaring("x-GBK", "水准"), "UTF-8 that converts from GBK into nonsense"},
      {declaring("CP936", "水准点"), "a.kml", declaring("CP936", "水准点"), "UTF-8 that does not convert from GBK"},
      {declaring("Gbk", "\x80" + gbkShuiZhun), "a.kml", declaring("Gbk", "€水准"), "code page 936's euro"},
      {declaring("GBK", "K1"), "a.kml", declaring("GBK", "K1"), "ASCII"},
      {declaring("GBK", "\xFF"), "a.kml", std::nullopt, "neither GBK nor UTF-8"},
      {declaring("ISO-8859-1", latinGeneve), "a.kml", declaring("ISO-8859-1", "Genève"), "Latin-1 declared"},
      {declaring("latin1", std::string(600, '\xE9')), "a.kml", declaring("latin1", [] {
         // 600 bytes of E9 convert to 1200 bytes of "é", twice the input.
         std::string e;
         for (int i = 0; i < 600; ++i) e += "é";
         return e;
       }()), "twice the bytes out"},
      {declaring("windows-1252", "\x80"), "a.gpx", declaring("windows-1252", "€"), "any name iconv knows"},
      {declaring("windows-1252", "\x81"), "a.kml", std::nullopt, "a byte windows-1252 lacks, and not UTF-8"},
      {declaring("ASCII", "水准点"), "a.kml", declaring("ASCII", "水准点"), "does not convert, but is UTF-8"},
      {declaring("UTF-16", "K12"), "a.kml", declaring("UTF-16", "K12"), "bytes that cannot be the encoding declared"},
      {declaring("no-such-encoding", "水准点"), "a.kml", declaring("no-such-encoding", "水准点"),
       "a name iconv does not know: decided as undeclared"},
      {declaring("no-such-encoding", "\xE9"), "a.kml", std::nullopt, "a name iconv does not know, and not UTF-8"},
      {declaring("UTF-8//IGNORE", "K1"), "a.kml", declaring("UTF-8//IGNORE", "K1"), "no encoding name: decided as undeclared"},
      {declaring("UTF-8//IGNORE", "\xBF\xD7"), "a.kml", declaring("UTF-8//IGNORE", "孔"),
       "no encoding name: decided as undeclared"},
      {declaring("UTF8", "纬度\xFF"), "a.kml", declaring("UTF8", "纬度\xFF"), "UTF-8 spelled otherwise: as if undeclared"},
      {declaring(" Utf_8 ", "K\xFF纬度"), "a.gpx", declaring(" Utf_8 ", "K\xFF纬度"), "any case, blanks around"},
      {declaring("utf8", "\xD7\xAE"), "a.kml", declaring("utf8", "桩"), "UTF-8 spelled otherwise decides as undeclared"},
      {declaring("GBK", "纬度"), "a.kml", declaring("GBK", "纬度"), "declared GBK, but UTF-8 three-byte sequences"},
      {declaring("GBK", "\xF1\xBE\xBB\xBB"), "a.kml", declaring("GBK", "窬换"),
       "two hanzi that form a four-byte sequence: no evidence against a declaration"},
      {declaring("utf-8", "\xBF\xD7\xBA\xC5"), "a.kml", declaring("utf-8", "孔号"), "UTF-8 declared: the bytes decide"},
      {declaring("us-ascii", "\xBF\xD7\xBA\xC5"), "a.kml", declaring("us-ascii", "孔号"), "us-ascii over GBK"},
      {declaring(" us-ascii ", "K\xFF纬度"), "a.gpx", declaring(" us-ascii ", "K\xFF纬度"), "us-ascii over damaged UTF-8"},
      // A name trimmed of blanks; every name iconv takes as GBK; a name or
      // a conversion that says nothing of the bytes leaves them undeclared.
      {declaring("GBK ", gbkShuiZhunDian), "a.kml", declaring("GBK ", "水准点"), "blanks around the name"},
      {declaring(" gbk ", gbkShuiZhun), "a.kml", declaring(" gbk ", "水准"), "blanks around GBK over bytes that are UTF-8"},
      {declaring(" latin1", latinGeneve), "a.gpx", declaring(" latin1", "Genève"), "blanks around another name"},
      {declaring("windows-936", "天津"), "a.kml", declaring("windows-936", "天津"), "windows-936 is GBK"},
      {declaring("EUC-CN", "纬度"), "a.gpx", declaring("EUC-CN", "纬度"), "EUC-CN is GBK"},
      {declaring("csGB2312", "天津"), "a.kml", declaring("csGB2312", "天津"), "csGB2312 is GBK"},
      {declaring("GB", "K1#"), "a.kml", declaring("GB", "K1£"), "GB is iconv's British ISO 646"},
      {declaring("GB-2312", "K12\xD7\xAE"), "a.kml", declaring("GB-2312", "K12桩"), "a name iconv does not know"},
      {declaring("Latin-1", "纬度\xFF"), "a.kml", declaring("Latin-1", "纬度\xFF"), "damaged UTF-8 under an unknown name"},
      {declaring("GBK", "纬度\xFF"), "a.kml", declaring("GBK", "纬度\xFF"), "damaged UTF-8 that does not convert from GBK"},
      {declaring("windows-1252", "纬度\x81"), "a.gpx", declaring("windows-1252", "纬度\x81"),
       "damaged UTF-8 that does not convert from windows-1252"},
      {declaring(" GBK" + std::string(60, ' '), gbkShuiZhun), "a.kml", declaring(" GBK" + std::string(60, ' '), "水准"),
       "a 64-byte value is read"},
      {declaring(" GBK" + std::string(61, ' '), gbkShuiZhun), "a.kml", declaring(" GBK" + std::string(61, ' '), "ˮ׼"),
       "a 65-byte value names nothing: decided as undeclared"},
      // The bytes alone.
      {"\xEF\xBB\xBF" + latinGeneve, "a.csv", "\xEF\xBB\xBF" + latinGeneve, "a byte-order mark decides"},
      {"Gen\xC3\xA8ve,K\xC3\xB6ln\n", "a.csv", "Genève,Köln\n", "UTF-8"},
      {gbkShuiZhun + "\n", "a.csv", "ˮ׼\n", "GBK bytes that are well-formed UTF-8 holding a modifier letter are UTF-8"},
      {"\xBF\xD7\xBA\xC5\n\x80\n", "a.csv", "孔号\n€\n", "GBK with code page 936's euro"},
      {"\xB5\xE3\xB5\xE3\xB5\xE3\x81\x40\n", "a.csv", "点点点丂\n", "three of four two-byte characters in GB2312"},
      {"\xB5\xE3\xB5\xE3\x81\x40\n", "a.csv", std::nullopt, "two of three"},
      {latinGeneve + ",K\xF6ln\n", "a.csv", std::nullopt, "Latin-1 is no GBK"},
      {latinGeneve + "\n", "a.kml", std::nullopt, "nor in an undeclared KML file"},
      {"Gen\xC3\xA8ve\xFF\n", "a.csv", "Gen\xC3\xA8ve\xFF\n", "one é and one damaged byte: a tie stays UTF-8"},
      {"\xFF\n", "a.csv", std::nullopt, "a lone 0xFF"},
      {"Bo\xF8\xE5sen\n", "a.csv", std::nullopt, "Latin-1 ø å: F8 leads no GB2312 character"},
      // Damaged UTF-8 Chinese: three-byte sequences outnumber the damage.
      {"纬度纬\xE5,1\n", "a.csv", "纬度纬\xE5,1\n", "a cut character"},
      {"code,设计x,设计y\nK1\x80,1,2\n", "a.csv", "code,设计x,设计y\nK1\x80,1,2\n", "a stray 0x80"},
      {"纬\xE5\xFF,1\n", "a.csv", std::nullopt, "one three-byte sequence against two ill-formed ones"},
      {"\xB0纬,1\n", "a.csv", "扮含,1\n", "one against one: a tie goes on to GB18030"},
      {"\xB0𡰡𡰡𡰡\xA1,1\n", "a.csv", "\xB0𡰡𡰡𡰡\xA1,1\n", "four-byte sequences count too"},
      // GBK hanzi that are, byte for byte, two-byte UTF-8 letters.
      {"K12\xD7\xAE,1\n", "a.csv", "K12桩,1\n", "桩 is Hebrew \"׮\" in UTF-8"},
      {"3#\xD5\xBE,1\n", "a.csv", "3#站,1\n", "站 is Armenian \"վ\""},
      {"\xC9\xBD\xD5\xA2\n", "a.gpx", "山闸\n", "a run that mixes scripts"},
      {"\xD7\xAE\xD7\xAE\n", "a.csv", "桩桩\n", "two letters of one script are no word"},
      {"\xD7\xAA\xD7\xAE\xD6\xB7\n", "a.csv", "\xD7\xAA\xD7\xAE\xD6\xB7\n", "three letters of one script are a word"},
      {"K1\xD7\xAE,K2\xD7\xAE,X\xD7\xAA\xD7\xAE\xD6\xB7\n", "a.csv", "K1桩,K2桩,X转桩址\n", "two runs outnumber a word"},
      {"שקף,עץ,רק\n", "a.csv", "砖拽祝,注抓,专拽\n", "what the rule gives up: Hebrew whose short words outnumber a word"},
      {"1#\xD5\xA2\xD5\xBE,\xC9\xB0\xCA\xAF\n", "a.csv", "1#闸站,砂石\n", "two-letter runs of one script"},
      {"1#\xD5\xA2\xD5\xBE\xD7\xAE\n", "a.csv", "1#闸站桩\n", "three letters of two scripts are no word"},
      {"K1\xD7\xA0\n", "a.csv", "K1\xD7\xA0\n", "נ: a second byte of A0 lies outside GB2312's rows"},
      {"P1-\xDB\xB3\n", "a.csv", "P1-\xDB\xB3\n", "an Extended Arabic-Indic digit, as a European letter"},
      {"K\xD9\xA1\n", "a.csv", "K\xD9\xA1\n", "an Arabic-Indic digit"},
      {"שקף,مرحبا\n", "a.csv", "שקף,مرحبا\n", "words of one script, every second byte A1..BF"},
      {"عرب,3#\xD5\xBE\n", "a.csv", "عرب,3#\xD5\xBE\n", "a word and a lone lookalike: a tie"},
      {"3#Ճ\n", "a.csv", "3#Ճ\n", "a lone letter whose second byte (83) lies outside GB2312's rows"},
      {"K\xCE\xA9,K\xD0\xA1\n", "a.csv", "KΩ,KС\n", "lone Greek and Cyrillic letters"},
      {"20°,±1,m²,µm,a·b,ʻokina,e\xCC\x81\n", "a.csv", "20°,±1,m²,µm,a·b,ʻokina,e\xCC\x81\n", "European signs and letters"},
      {"K1\xD7\xAE,纬\n", "a.csv", "K1\xD7\xAE,纬\n", "beside a three-byte character"},
      {"\xC2\xB7\n", "a.csv", "·\n", "路 is byte for byte \"·\": no rule settles it"},
      {"\xD7\xAE\xD5\xA2\xD7\xAE\n", "a.csv", "桩闸桩\n", "a mixed run whose first and last letters share a block"},
      {"1\xD9\xAB" "5,2\xD9\xAC" "000,50\xD9\xAA\n", "a.csv", "1٫5,2٬000,50٪\n",
       "the Arabic decimal and thousands separators and percent sign, as the digits"},
      // Look-alike GBK that is damaged: it converts as GBK or is refused.
      {"K1\xD7\xAE,K2\xD7\xAE\n\xFF\n", "a.csv", std::nullopt, "a stray byte"},
      {declaring("GBK", "K1\xD7\xAE\xFF"), "a.kml", std::nullopt, "a stray byte, declared GBK"},
      {"K1\xD7\xAE\nK2\xD7", "a.gpx", std::nullopt, "cut after the first byte of 桩"},
      {"K1\xD7\xAE\xE5\xAD", "a.csv", "K1桩瀛", "cut as UTF-8 but whole as GBK"},
      {"K1\xD7\xAE\x81\x40\n", "a.csv", "K1\xD7\xAE\x81\x40\n",
       "damaged as UTF-8 and whole as GBK, but not Chinese enough: as it stands"},
      {gbkShuiZhunDian + "\xFF\n", "a.csv", std::nullopt, "damaged GBK of other hanzi"},
      {"שקף\xFF\n", "a.csv", "שקף\xFF\n", "a damaged word of another script stays UTF-8"},
      {"ש\xFFקף\n", "a.csv", "ש\xFFקף\n", "damage inside a word leaves it a word"},
      {"بر\xD7\xFFج\n", "a.csv", "بر\xD7\xFFج\n", "a cut letter inside a word leaves it a word"},
      {"עץ\xFF\n", "a.csv", std::nullopt, "what the rule gives up, damaged: refused"},
      {"שקף\xFFشارع\n", "a.csv", "שקף\xFFشارع\n", "damage between words of two scripts ends neither"},
      {"K1\xD6\xB1\xD7\xAE\xBD\xE7\xD7\xAE\nK2\xD6\xB1\xD7\xAE\xBD\xE7\xD7\xAE\n\xFF\n", "a.csv", std::nullopt,
       "GBK 直桩界桩 and a stray byte: 界 is a hanzi, not damage inside a word"},
      {"K1\xD6\xB1\xD7\xAE\xBD\xE7\xFF\xD7\xAE\n", "a.csv", std::nullopt, "GBK 直桩界桩, a stray byte after 界"},
      {"K1\xD6\xB1\xD7\xAE\xFF\xBD\xE7\xD7\xAE\n", "a.csv", std::nullopt, "GBK 直桩界桩, a stray byte before 界"},
      {"K1\xBF\xD7\xBA\xD3\xD7\xAE\xD7\xAE\n\xFF\n", "a.csv", std::nullopt,
       "GBK 孔河桩桩 (read one byte off: Hebrew ׺ between halves of 孔 and 河) and a stray byte"},
      {"K1\xD6\xB1\xD7\xAE\x81\x80\xD7\xAE\xD7\xAE\n", "a.csv", "K1直桩亐桩桩\n", "亐 (81 80) is a hanzi between look-alikes"},
      {"عرب\xFFشارع,ب,عر\n", "a.csv", "عرب\xFFشارع,ب,عر\n", "damage between two words joins neither away"},
      {"שקףب\xFFשקף\n", "a.csv", "שקףب\xFFשקף\n", "damage after a run of two scripts"},
      {"K1\xC9\xBD\xD5\xA2\xFF\xC9\xB0,X\xD7\xAA\xD7\xAE\xD6\xB7\n", "a.csv", std::nullopt,
       "GBK 山闸, a stray byte, 砂 and X转桩址: damage after a mixed run joins nothing"},
  };
  // Each case goes through the same decided helper, so a refusal and a wrong text both show up as
  // a mismatch against c.text.
  for (const DecisionCase& c : cases) EXPECT_EQ(decided(c.bytes, c.path), c.text) << c.why;
}

// Every Arabic-Indic and Extended Arabic-Indic digit, and the percent sign
// and separators written with them, keeps a file UTF-8, as a European
// letter does, though it lies in the Arabic block and pairs into GB2312's
// rows (١ is D9 A1, GBK "佟"; ٫ is D9 AB, GBK "佾").
TEST(SurveyFileText, EveryArabicIndicDigitOrSignKeepsTheFileUtf8) {
  // Ten Arabic-Indic digits, the percent sign and the two separators, then ten Extended
  // Arabic-Indic digits: 23 characters of two UTF-8 bytes each.
  const std::string digits = "٠١٢٣٤٥٦٧٨٩٪٫٬۰۱۲۳۴۵۶۷۸۹";  // U+0660..066C, U+06F0..06F9: two bytes each
  // The loop below steps by two bytes. This check makes sure each slice holds exactly one
  // character and no cut falls inside a sequence.
  ASSERT_EQ(digits.size(), 46u);
  for (std::size_t at = 0; at < digits.size(); at += 2) {
    // A lone lookalike beside ASCII, as in "K١", is also a GBK hanzi byte for byte. The file must
    // still come back unchanged as UTF-8.
    const std::string name = "K" + digits.substr(at, 2) + "\n";
    EXPECT_EQ(decided(name, "a.csv"), name) << name;
  }
}

}  // namespace
