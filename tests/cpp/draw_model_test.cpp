// The drawing module's texts, styles, symbols and clock, and the geometry
// and style JSON of drawn features.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/numfmt.h"
#include "field/draw_geojson.h"
#include "field/draw_model.h"
#include "tests/cpp/draw_fixtures.h"

namespace {

using namespace kiv::draw;
using kiv::json::Value;
using kiv_test::feature;

// Names parse only in exact lowercase, with no trimming. Enum values out of range are named
// "point" or "none". Every GeomType from 0 to 4 and every DrawTool from 0 to 8 round-trips through
// its name.
TEST(DrawNames, TextsParseExactlyAndFallBack) {
  EXPECT_EQ(parseGeomType("rectangle"), GeomType::Rectangle);
  EXPECT_EQ(parseGeomType("Point"), std::nullopt);
  EXPECT_EQ(parseGeomType(" point"), std::nullopt);
  EXPECT_EQ(parseGeomType(""), std::nullopt);
  EXPECT_EQ(parseDrawTool("none"), DrawTool::None);
  EXPECT_EQ(parseDrawTool("measure_bearing"), DrawTool::MeasureBearing);
  EXPECT_EQ(parseDrawTool("measure"), std::nullopt);
  EXPECT_STREQ(geomTypeName(static_cast<GeomType>(7)), "point");
  EXPECT_STREQ(geomTypeName(static_cast<GeomType>(-1)), "point");
  EXPECT_STREQ(geomTypeName(GeomType::Circle), "circle");
  EXPECT_STREQ(drawToolName(DrawTool::None), "none");
  EXPECT_STREQ(drawToolName(static_cast<DrawTool>(9)), "none");
  EXPECT_STREQ(drawToolName(DrawTool::MeasureArea), "measure_area");
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(parseGeomType(geomTypeName(static_cast<GeomType>(i))), static_cast<GeomType>(i));
  for (int i = 0; i <= 8; ++i) EXPECT_EQ(parseDrawTool(drawToolName(static_cast<DrawTool>(i))), static_cast<DrawTool>(i));
}

TEST(DrawStyles, BuiltInStylesAndSymbolLibrary) {
  EXPECT_EQ(styleToJson(lineStyle()).dump(), R"({"color":"#1D6FE0","width":2})");
  EXPECT_EQ(styleToJson(areaStyle()).dump(), R"({"color":"#1D6FE0","width":2,"fillOpacity":0.2,"fillColor":"#1D6FE0"})");
  const std::vector<SymbolDef>& symbols = symbolLibrary();
  // symbolLibrary returns the same object on each call.
  EXPECT_EQ(&symbols, &symbolLibrary());
  ASSERT_EQ(symbols.size(), 12u);
  std::string codes;
  for (const SymbolDef& s : symbols) codes += s.code + " ";
  EXPECT_EQ(codes, "BH TP CPT DPT SP WL CP_A CP_B CP_C STRATUM FAULT OUTCROP ");
  EXPECT_EQ(symbols[4].glyph, "\xE2\xAC\xA1");  // U+2B21 in UTF-8
  EXPECT_EQ(symbols[6].name, "A等控制点");
  EXPECT_EQ(symbols[6].category, "控制点");
  // STRATUM and FAULT are line symbols without a glyph.
  for (int i : {9, 10}) {
    EXPECT_EQ(symbols[i].geomType, GeomType::Line);
    EXPECT_EQ(symbols[i].glyph, "");
  }
  EXPECT_EQ(symbols[11].geomType, GeomType::Point);
}

TEST(DrawClock, WholeSecondsInUtc) {
  const std::string t = defaultClock();
  // A UTC timestamp in ISO form whose milliseconds are always .000.
  EXPECT_TRUE(std::regex_match(t, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z)"))) << t;
}

// A geometry as one comparable text.
std::string describe(const FeatureGeometry& g) {
  // Positions first, then " c" with the center and " r" with the radius, each only when set.
  std::string s = kiv_test::positionsText(g.coordinates);
  if (g.center) s.append(" c").append(kiv_test::positionsText({*g.center}));
  if (g.radius) s.append(" r").append(kiv::formatNumber(*g.radius));
  return s;
}

// Turns a kiv::json::Error into "error: <message> @<offset>". These cases fail on values rather
// than on parsing, so the offset is 0.
std::string readGeometry(const std::string& json) {
  try {
    return describe(geometryFromGeoJson(kiv::json::parse(json)));
  } catch (const kiv::json::Error& e) {
    return std::string("error: ") + e.what() + " @" + std::to_string(e.offset);
  }
}

TEST(DrawGeoJson, ReaderCases) {
  const struct {
    const char* json;
    const char* expected;
  } cases[] = {
      {R"({"type":"Point","coordinates":[116.3,39.9,50]})", "(116.3,39.9)"},
      {R"({"type":"Point"})", ""},
      {R"({"type":"Point","coordinates":[116.3]})", "error: 坐标格式非法 @0"},
      {R"({"type":"Point","coordinates":"116,39"})", "error: 坐标格式非法 @0"},
      {R"({"type":"Point","coordinates":["1",2]})", "error: 值不是数字类型 @0"},
      {R"({"type":"LineString","coordinates":[[0,0],[1,2]]})", "(0,0)(1,2)"},
      {R"({"type":"LineString","coordinates":5})", "error: 值不是数组类型 @0"},
      {R"({"type":"LineString","coordinates":[[0,0],[1]]})", "error: 坐标格式非法 @0"},
      {R"({"type":"LineString","coordinates":[]})", ""},
      {R"({"type":"Polygon","coordinates":[]})", ""},
      {R"({"type":"Polygon","coordinates":{}})", ""},
      {R"({"type":"Polygon"})", ""},
      {R"({"type":"Polygon","coordinates":[7]})", "error: 值不是数组类型 @0"},
      {R"({"type":"Polygon","coordinates":[[[0,0],[4,0],[0,4],[0,0]],[[1,1],[2,1],[1,2],[1,1]]]})",
       "(0,0)(4,0)(0,4)(0,0)"},
      {R"({"type":"Polygon","coordinates":[[[0,0],[4,0],[0,4]]]})", "(0,0)(4,0)(0,4)"},
      {R"({"type":"Circle","coordinates":[1,2],"radius":"5"})", "(1,2) c(1,2)"},
      {R"({"type":"Circle","radius":5})", " r5"},
      {R"({"type":"Circle","coordinates":[1,2],"radius":0.5})", "(1,2) c(1,2) r0.5"},
      {R"({"type":"point","coordinates":[1,2]})", ""},
      {R"({"type":"MultiPoint","coordinates":[[1,2]]})", ""},
      {R"({"coordinates":[1,2]})", "error: geometry.type 缺失 @0"},
      {R"({"type":3,"coordinates":[1,2]})", "error: geometry.type 缺失 @0"},
      {R"({"type":"Point","type":"LineString","coordinates":[1,2]})", "(1,2)"},
      {R"([1,2])", "error: geometry 不是对象 @0"},
      {R"(null)", "error: geometry 不是对象 @0"},
  };
  for (const auto& c : cases) EXPECT_EQ(readGeometry(c.json), c.expected) << c.json;
}

TEST(DrawGeoJson, WriterForms) {
  // A Point writes only its first position.
  EXPECT_EQ(geometryToGeoJson(feature(GeomType::Point, {{116.5, 40}, {1, 1}})).dump(),
            R"({"type":"Point","coordinates":[116.5,40]})");
  EXPECT_EQ(geometryToGeoJson(feature(GeomType::Point, {})).dump(), R"({"type":"Point","coordinates":[]})");
  EXPECT_EQ(geometryToGeoJson(feature(GeomType::Line, {})).dump(), R"({"type":"LineString","coordinates":[]})");
  // Numbers are printed JavaScript-style, so 1e21 is written as 1e+21.
  EXPECT_EQ(geometryToGeoJson(feature(GeomType::Line, {{0, 0}, {1e21, -0.5}})).dump(),
            R"({"type":"LineString","coordinates":[[0,0],[1e+21,-0.5]]})");
  // Rings are written as stored: an open ring stays open.
  EXPECT_EQ(geometryToGeoJson(feature(GeomType::Rectangle, {{0, 0}, {1, 0}, {1, 1}})).dump(),
            R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1]]]})");
  // A polygon is always wrapped in one ring, so an empty one writes [[]].
  EXPECT_EQ(geometryToGeoJson(feature(GeomType::Polygon, {})).dump(), R"({"type":"Polygon","coordinates":[[]]})");
  // A circle writes its center if set, otherwise its first position, otherwise [0,0]. An unset
  // radius is written as 0.
  EXPECT_EQ(geometryToGeoJson(feature(GeomType::Circle, {})).dump(), R"({"type":"Circle","coordinates":[0,0],"radius":0})");
  GeometryFeature circle = feature(GeomType::Circle, {{5, 6}});
  EXPECT_EQ(geometryToGeoJson(circle).dump(), R"({"type":"Circle","coordinates":[5,6],"radius":0})");
  circle.center = LngLat{7, 8};
  circle.radius = 2.5;
  EXPECT_EQ(geometryToGeoJson(circle).dump(), R"({"type":"Circle","coordinates":[7,8],"radius":2.5})");
  // A type value out of range writes an empty object.
  EXPECT_EQ(geometryToGeoJson(feature(static_cast<GeomType>(5), {{1, 2}})).dump(), "{}");
  EXPECT_EQ(pointGeoJson({120, 30.25}).dump(), R"({"type":"Point","coordinates":[120,30.25]})");
}

TEST(DrawGeoJson, WriterAndReaderRoundTrip) {
  GeometryFeature circle = feature(GeomType::Circle, {{1.5, 2}});
  circle.center = LngLat{1.5, 2};
  circle.radius = 3;
  for (const GeometryFeature& f : {feature(GeomType::Point, {{116.5, 40}}), feature(GeomType::Line, {{0, 0}, {0.1, 0.3}}),
                                   feature(GeomType::Polygon, {{0, 0}, {1, 0}, {0, 1}, {0, 0}}), circle}) {
    const FeatureGeometry g = geometryFromGeoJson(geometryToGeoJson(f));
    // The feature's coordinates, center and radius build the FeatureGeometry to compare against.
    EXPECT_EQ(describe(g), describe({f.coordinates, f.center, f.radius}));
  }
}

// Reads a style and writes it back. Errors give only the message, without an offset.
std::string readStyle(const std::string& json) {
  try {
    return styleToJson(styleFromJson(kiv::json::parse(json))).dump();
  } catch (const kiv::json::Error& e) {
    return std::string("error: ") + e.what();
  }
}

TEST(DrawStyleJson, ReaderKeepsKnownMembersOfTheirKindInFixedOrder) {
  const struct {
    const char* json;
    const char* expected;
  } cases[] = {
      {R"({"width":"2","labelOffset":[1]})", "{}"},
      {R"({"labelOffset":[1,"2"]})", "error: 值不是数字类型"},
      {R"({"labelOffset":["1",2]})", "error: 值不是数字类型"},
      {R"([{"color":"red"}])", "{}"},
      {R"("x")", "{}"},
      {R"({"labelOffset":[1,2,3],"label":"L","symbol":"BH","fillColor":"#fff","fillOpacity":1.5,"width":-1,"color":"red","x":1})",
       R"({"color":"red","width":-1,"fillOpacity":1.5,"fillColor":"#fff","symbol":"BH","label":"L","labelOffset":[1,2]})"},
      {R"({"color":"a","color":"b","fillOpacity":null,"symbol":1})", R"({"color":"a"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(readStyle(c.json), c.expected) << c.json;
  EXPECT_EQ(styleToJson(GeoStyle{}).dump(), "{}");
}

}  // namespace
