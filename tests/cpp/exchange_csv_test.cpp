// CSV survey points: the reader's quote machine and line ends, header
// recognition, number cells, and the writer read back by our own reader.
// (Other readers check the writer in tests/js/csv-oracle.test.mjs.)
#include "exchange/csv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "exchange/text.h"

namespace {

using kiv::io::CsvPoint;
using kiv::io::CsvTable;
using Rows = std::vector<std::vector<std::string>>;

TEST(ExchangeText, TrimJoinLowerAndNumbers) {
  // trim removes ASCII white space, \v and \f included, from both ends, and keeps inner spaces.
  EXPECT_EQ(kiv::io::trim("\t\v\f\r\n x y \n"), "x y");
  EXPECT_EQ(kiv::io::trim("\xC2\xA0x"), "\xC2\xA0x");  // no-break space is not white space
  // Only ASCII letters are lowered; bytes above 0x7F pass through unchanged.
  EXPECT_EQ(kiv::io::lowerAscii("AbZ\xC3\x89"), "abz\xC3\x89");
  // Joining keeps empty pieces, so ", , " appears between a and b.
  EXPECT_EQ(kiv::io::joinWith({}, ","), "");
  EXPECT_EQ(kiv::io::joinWith({"a", "", "b"}, ", "), "a, , b");

  const double inf = std::numeric_limits<double>::infinity();
  // Leading space is skipped and trailing text ignored: "12.5m" reads 12.5 and "1,5" stops at the
  // comma, giving 1. "0x10" reads as hex 16, both infinity spellings are read, and "-0" keeps its
  // sign.
  const std::vector<std::pair<std::string, double>> numbers{
      {"12abc", 12}, {"0x10", 16}, {"inf", inf}, {"-Infinity", -inf}, {" 12.5 ", 12.5}, {"12.5m", 12.5},
      {"1e3", 1000}, {".5", 0.5},  {"-0", -0.0}, {"+3", 3},           {"1,5", 1}};
  for (const auto& [text, expected] : numbers) EXPECT_EQ(kiv::io::jsParseFloat(text), expected) << text;
  // Neither spelling of nan is read, an exponent needs a mantissa, a sign must touch its digits,
  // and a leading byte-order mark is not skipped.
  for (const char* text : {"abc", "", "   ", "nan", "NaN", "e5", "- 1", "\xEF\xBB\xBF" "1"}) {
    EXPECT_TRUE(std::isnan(kiv::io::jsParseFloat(text))) << text;
  }
  // An explicit end: nothing after the view is read.
  const std::string buffer = "12345";
  // Unlike jsParseFloat, readNumberPrefix does not skip a leading space.
  EXPECT_EQ(kiv::io::readNumberPrefix(std::string_view(buffer).substr(0, 2)), 12);
  EXPECT_TRUE(std::isnan(kiv::io::readNumberPrefix(" 1")));
  // A run of 100 digits is read in full, not cut off at a digit limit.
  EXPECT_EQ(kiv::io::readNumberPrefix(std::string(100, '1') + "x"), 1.1111111111111111e99);
}

TEST(ParseCsv, RowsLineEndsAndWidths) {
  struct Case {
    std::string text;
    std::vector<std::string> header;
    Rows rows;
  };
  // Lines with no text or only empty cells are dropped, header included. Lone \r, \r\n and \n each
  // end a line. Header cells are trimmed and data cells are not. A quote opens a quoted cell only
  // at a cell's start, and text after the closing quote is appended.
  const std::vector<Case> cases{
      {"", {}, {}},
      {"\n\r\n,,\n", {}, {}},
      {"a,b", {"a", "b"}, {}},
      {"a,b\n1\n\n,\n2,3,4", {"a", "b"}, {{"1"}, {"2", "3"}}},  // cut, never padded
      {"a\r1\r\n2\n3\r\r\n4", {"a"}, {{"1"}, {"2"}, {"3"}, {"4"}}},
      {" h1 ,\th2\n x , y \n   \n", {"h1", "h2"}, {{" x ", " y "}, {"   "}}},
      {"h\n\"x,\"\"y\"\"\nz\"\n", {"h"}, {{"x,\"y\"\nz"}}},
      {"h\n\"ab\"cd\n", {"h"}, {{"abcd"}}},
      {"h\nab\"c\"\n", {"h"}, {{"ab\"c\""}}},
      {"h\n \"q\"\n", {"h"}, {{" \"q\""}}},
      {"h\n\"\"\n\"\",1\n", {"h"}, {{""}}},
      {"\xEF\xBB\xBFlat\n1\n", {"lat"}, {{"1"}}},
      {"\xEF\xBB\xBF\xEF\xBB\xBFlat\n", {"\xEF\xBB\xBFlat"}, {}},  // only the first mark is dropped
      {"lat\n\xEF\xBB\xBF" "1\n", {"lat"}, {{"\xEF\xBB\xBF" "1"}}},
  };
  for (const Case& c : cases) {
    const CsvTable table = kiv::io::parseCsv(c.text, ',');
    EXPECT_EQ(table.header, c.header) << c.text;
    EXPECT_EQ(table.rows, c.rows) << c.text;
  }
  // The delimiter is a parameter, and a quoted cell keeps it as text.
  EXPECT_EQ(kiv::io::parseCsv("a;b\n1;\"2;3\"", ';').rows, (Rows{{"1", "2;3"}}));
}

TEST(ParseCsv, UnclosedQuotedCellFails) {
  // Each input ends inside a quote, for example an opening quote, then an escaped quote, with no
  // close.
  for (const char* text : {"a\n\"open", "\"\"\"", "a\n\"x\"\"", "\""}) {
    try {
      kiv::io::parseCsv(text, ',');
      ADD_FAILURE() << "no error for " << text;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Unclosed quoted CSV field");
    }
  }
}

TEST(AutoMatchColumns, HeaderAliasesAndPrecedence) {
  const kiv::io::CsvColumnMap m = kiv::io::autoMatchColumns(
      {"code", "LAT", "经度", "设计坐标X", "设计Y", "设计孔深", "kind of hole", "remarks", "hole", "lat_lon"});
  // The later header "hole" wins over the earlier "code".
  EXPECT_EQ(m.code, "hole");  // the later header wins
  EXPECT_EQ(m.lat, "LAT");    // the header text itself, not the key
  EXPECT_EQ(m.lon, "经度");
  EXPECT_EQ(m.x, "设计坐标X");
  EXPECT_EQ(m.y, "设计Y");
  EXPECT_EQ(m.depth, "设计孔深");
  EXPECT_EQ(m.type, "kind of hole");
  EXPECT_EQ(m.note, "remarks");
  // A header still holding a byte-order mark matches no key.
  EXPECT_EQ(kiv::io::autoMatchColumns({"\xEF\xBB\xBFlat"}).lat, "");
  // Only "shendu(m)" is checked here; the other headers are not expected to take depth.
  EXPECT_EQ(kiv::io::autoMatchColumns({"point_code", "eastern_m", "northern y", "shendu(m)"}).depth, "shendu(m)");
}

TEST(CsvToPoints, CellsCodesTypesAndTheCallersMap) {
  const std::string text =
      " Lat ,lon,My Depth,kind,备注,E\n"
      "30.5, 120.25 ,12abc,,n1,5\n"
      "\n"
      "inf,abc,0x10,well,,6\n";
  kiv::io::CsvColumnMap caller;
  caller.depth = "My Depth";
  // Header matching is case-insensitive and trims, so " Lat " is recognised and takes lat over the
  // caller's "E".
  caller.lat = "E";  // a recognised header overrides the caller's choice
  // A header name that is not present leaves x without a value.
  caller.x = "nothing";
  const std::vector<CsvPoint> points = kiv::io::csvToPoints(text, caller, ',');
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].code, "P1");
  // A blank code is replaced by P plus a number, and the dropped empty line does not take a
  // number, so the second point is P2.
  EXPECT_EQ(points[1].code, "P2");  // counted after the dropped empty line
  EXPECT_EQ(points[0].lat, 30.5);
  EXPECT_EQ(points[0].lon, 120.25);
  // Cells read by prefix: "12abc" gives 12 and "0x10" gives 16.
  EXPECT_EQ(points[0].depth, 12);
  EXPECT_EQ(points[1].depth, 16);
  EXPECT_EQ(points[1].lat, std::numeric_limits<double>::infinity());
  // "abc" reads as NaN and is stored as no value, while "inf" is kept as infinity.
  EXPECT_FALSE(points[1].lon.has_value());
  EXPECT_FALSE(points[0].x.has_value());
  // An empty type cell becomes "borehole".
  EXPECT_EQ(points[0].type, "borehole");
  EXPECT_EQ(points[1].type, "well");
  EXPECT_EQ(points[0].note, "n1");

  const std::vector<CsvPoint> blankCode = kiv::io::csvToPoints("孔号,x\n ,1\n", {}, ',');
  ASSERT_EQ(blankCode.size(), 1u);
  EXPECT_EQ(blankCode[0].code, " ");  // data cells are not trimmed
  // A header with no data rows gives no points.
  EXPECT_TRUE(kiv::io::csvToPoints("孔号,纬度\n", {}, ',').empty());
  EXPECT_TRUE(kiv::io::csvToPoints("", {}, ',').empty());
}

TEST(PointsToCsv, QuotingNumbersAndRoundTrip) {
  CsvPoint full;
  full.code = "K\"1";
  full.lat = 31.2;
  full.lon = 120;
  full.x = 38512345.6;
  full.y = 3456789;
  full.depth = 30.0;
  full.type = "";
  full.note = "a;b\r\nc";
  CsvPoint bare;
  bare.code = "K2";
  bare.note = "a,b";
  // The writer puts a fixed header row first and joins rows with \r\n, with no line end after the
  // last one. A cell is quoted only when it holds a quote, the delimiter or a line break, and
  // quotes inside are doubled; "a,b" stays bare under ';'. 30.0 prints as 30, an empty type is
  // written as borehole, and missing values are empty cells.
  EXPECT_EQ(kiv::io::pointsToCsv({full, bare}, ';'),
            "孔号;纬度;经度;设计X;设计Y;设计孔深;类型;备注\r\n"
            "\"K\"\"1\";31.2;120;38512345.6;3456789;30;borehole;\"a;b\r\nc\"\r\n"
            "K2;;;;;;borehole;a,b");
  // With no points only the header row is written.
  EXPECT_EQ(kiv::io::pointsToCsv({}, ','), "孔号,纬度,经度,设计X,设计Y,设计孔深,类型,备注");

  // Written, then read back with an empty map: every column, depths included.
  for (char delimiter : {',', ';', '\t'}) {
    // The written header matches the reader's aliases, so an empty map recovers every column for
    // each delimiter.
    const std::vector<CsvPoint> back = kiv::io::csvToPoints(kiv::io::pointsToCsv({full, bare}, delimiter), {}, delimiter);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].code, full.code);
    EXPECT_EQ(back[0].lat, full.lat);
    EXPECT_EQ(back[0].lon, full.lon);
    EXPECT_EQ(back[0].x, full.x);
    EXPECT_EQ(back[0].y, full.y);
    EXPECT_EQ(back[0].depth, full.depth);
    EXPECT_EQ(back[0].type, "borehole");
    EXPECT_EQ(back[0].note, full.note);
    EXPECT_FALSE(back[1].lat.has_value());
    EXPECT_EQ(back[1].note, bare.note);
  }
  // Numbers of 1e21 and above print in exponent form.
  EXPECT_EQ(kiv::io::formatNumber(1e21), "1e+21");
}

// A spreadsheet's "CSV UTF-8" starts with a byte-order mark; whichever
// column comes first must still be recognised.
TEST(CsvToPoints, AByteOrderMarkHidesNoColumn) {
  for (const std::string text : {"孔号,纬度,经度\nK1,30.5,120.25\n", "纬度,孔号,经度\n30.5,K1,120.25\n"}) {
    // Each header order is read both bare and with a byte-order mark in front.
    for (const std::string& file : {text, "\xEF\xBB\xBF" + text}) {
      const std::vector<CsvPoint> points = kiv::io::csvToPoints(file, {}, ',');
      ASSERT_EQ(points.size(), 1u) << file;
      EXPECT_EQ(points[0].code, "K1") << file;
      EXPECT_EQ(points[0].lat, 30.5) << file;
      EXPECT_EQ(points[0].lon, 120.25) << file;
    }
  }
}

// Rows are not padded: cells beyond a short row's end read as empty, and a
// header of many columns over many short rows costs no cell per column.
TEST(CsvToPoints, ShortRowsReadMissingCellsAsEmpty) {
  // 10000 filler headers sit between lat and the other recognised columns.
  std::string text = "纬度";
  for (int i = 0; i < 10000; ++i) text += ",h" + std::to_string(i);
  text += ",孔号,类型,备注,经度\n";
  for (int i = 0; i < 1000; ++i) text += "30\n";
  const kiv::io::CsvTable table = kiv::io::parseCsv(text, ',');
  ASSERT_EQ(table.rows.size(), 1000u);
  // Each row keeps its single cell, with nothing added for the missing columns.
  EXPECT_EQ(table.rows[0].size(), 1u);
  const std::vector<CsvPoint> points = kiv::io::csvToPoints(text, {}, ',');
  ASSERT_EQ(points.size(), 1000u);
  // With no code cell the codes count from P1, so the last of 1000 rows is P1000.
  EXPECT_EQ(points[999].code, "P1000");
  EXPECT_EQ(points[999].lat, 30);
  // The lon column lies beyond the row's end, so it reads as empty and has no value.
  EXPECT_FALSE(points[999].lon.has_value());
  EXPECT_EQ(points[999].type, "borehole");
  EXPECT_EQ(points[999].note, "");
}

}  // namespace
