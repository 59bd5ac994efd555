// GeoJSON: the import reader's checks, messages and samples, and the
// writers, which never write a number JSON cannot hold. (Validators and GDAL
// check the writers in tests/js/import-oracle.test.mjs.)
#include "exchange/geojson.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Non-finite values that JSON cannot hold; the writer tests below feed them in to show they are
// left out of the output.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Wraps a comma-separated list of feature texts. An empty string gives a collection with an empty
// features array.
std::string collection(const std::string& features) { return R"({"type":"FeatureCollection","features":[)" + features + "]}"; }

// Returns the runtime_error message that parseGeoJson raises, or "" when the text is accepted. An
// empty result therefore means the parse succeeded.
std::string messageOf(const std::string& text) {
  try {
    kiv::io::parseGeoJson(text);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(ParseGeoJson, Refusals) {
  const std::string notCollection = "GeoJSON must be a FeatureCollection";
  const std::string badFeature = "Invalid GeoJSON feature";
  // Type names are matched case-sensitively: "featurecollection" and "feature" are refused. Any
  // feature that lacks geometry, has a non-object geometry, a non-string type or no coordinates
  // gets the same feature message.
  const std::vector<std::pair<std::string, std::string>> cases{
      {std::string(100000, '['), "GeoJSON 解析失败: JSON 嵌套层级过深"},
      {R"({"type":"Feature","geometry":null})", notCollection},
      {R"({"type":"featurecollection","features":[]})", notCollection},
      {R"({"type":"FeatureCollection"})", notCollection},
      {R"({"type":"FeatureCollection","features":{}})", notCollection},
      {"[]", notCollection},
      {collection(R"({"type":"Feature"})"), badFeature},
      {collection(R"({"type":"Feature","geometry":[]})"), badFeature},
      {collection(R"({"type":"feature","geometry":{"type":"Point","coordinates":[]}})"), badFeature},
      {collection(R"({"type":"Feature","geometry":{"type":1,"coordinates":[]}})"), badFeature},
      {collection(R"({"type":"Feature","geometry":{"type":"Point"}})"), badFeature},
      {collection(R"(1)"), badFeature},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(messageOf(text), message) << text.substr(0, 80);
  // Empty input fails inside the JSON parser. Its detail after the prefix is not pinned, so only
  // the prefix and a non-empty detail are checked.
  EXPECT_NE(messageOf("").find("GeoJSON 解析失败: "), std::string::npos);
  EXPECT_GT(messageOf("").size(), std::string("GeoJSON 解析失败: ").size());
}

TEST(ParseGeoJson, SamplesFromPositionLists) {
  const kiv::io::GeoJsonImport read = kiv::io::parseGeoJson(collection(
      R"({"type":"Feature","geometry":{"type":"Point","coordinates":[120,30]},"properties":{"a":1}},)"
      R"({"type":"Feature","geometry":{"type":"LineString","coordinates":[[120,30,5],[121,31],[122,32]]}},)"
      R"({"type":"Feature","geometry":{"type":"MultiPoint","coordinates":[[1,2],3,"x",[4],["5",6],[7,8]]}},)"
      R"({"type":"Feature","geometry":{"type":"Polygon","coordinates":[[[0,0],[1,0],[0,1],[0,0]]]}},)"
      R"({"type":"Feature","geometry":{"type":"Anything","coordinates":null}})"));
  // Five samples come from the position lists. samples[2] is the LineString's last position
  // (122,32), and samples[3] and [4] are the MultiPoint's [1,2] and [7,8]. The MultiPoint entries
  // 3, "x", [4] and ["5",6], the Polygon and the "Anything" feature add none.
  ASSERT_EQ(read.samples.size(), 5u);
  EXPECT_EQ(read.samples[0].lat, 30);
  EXPECT_EQ(read.samples[0].lon, 120);
  EXPECT_EQ(read.samples[2].lat, 32);
  EXPECT_EQ(read.samples[3].lon, 1);
  EXPECT_EQ(read.samples[4].lat, 8);
  EXPECT_FALSE(read.samples[0].x.has_value());
  EXPECT_EQ(read.document.find("features")->asArray()[0].find("properties")->find("a")->asNumber(), 1);
  // No features means no samples and no error.
  EXPECT_TRUE(kiv::io::parseGeoJson(collection("")).samples.empty());
}

TEST(GeoJsonWriters, TracksAndPoints) {
  kiv::io::GpxTrack track{"a\"b\x01\t/", {{30, 120, 5.0, "t", "n"}, {kNaN, 121, {}, "", ""}, {31, kInf, {}, "", ""}, {31.5, 121.25, {}, "", ""}}};
  EXPECT_EQ(kiv::io::trackToGeoJson(track),
            R"({"type":"Feature","properties":{"name":"a\"b\u0001\t/","pointCount":2},)"
            R"("geometry":{"type":"LineString","coordinates":[[120,30],[121.25,31.5]]}})");
  EXPECT_EQ(kiv::io::trackToGeoJson({"", {}}),
            R"({"type":"Feature","properties":{"name":"","pointCount":0},"geometry":{"type":"LineString","coordinates":[]}})");

  // With an empty type, "borehole" is written. A point without finite latitude and longitude gets
  // a null geometry. A NaN depth and empty notes are omitted.
  const kiv::io::CsvPoint full{"K1", 30.5, 120, {}, {}, 12, "well", "n"};
  // Empty type, no depth, empty note, only plane coordinates.
  const kiv::io::CsvPoint bare{"", {}, {}, 5, 6, {}, "", ""};
  const kiv::io::CsvPoint infinite{"K1", kInf, 120, {}, {}, kNaN, "well", "n"};
  EXPECT_EQ(kiv::io::pointsToGeoJson({full, bare, infinite}),
            R"({"type":"FeatureCollection","features":[)"
            R"({"type":"Feature","properties":{"code":"K1","type":"well","depth":12,"note":"n"},"geometry":{"type":"Point","coordinates":[120,30.5]}},)"
            R"({"type":"Feature","properties":{"code":"","type":"borehole"},"geometry":null},)"
            R"({"type":"Feature","properties":{"code":"K1","type":"well","note":"n"},"geometry":null}]})");
  EXPECT_EQ(kiv::io::pointsToGeoJson({}), R"({"type":"FeatureCollection","features":[]})");
}

TEST(ParseGeoJson, AByteOrderMarkIsDropped) {
  const kiv::io::GeoJsonImport read = kiv::io::parseGeoJson(
      "\xEF\xBB\xBF" + collection(R"({"type":"Feature","geometry":{"type":"LineString","coordinates":[[120,30],[121,31]]}})"));
  // Both LineString positions become samples once the leading mark is stripped.
  EXPECT_EQ(read.samples.size(), 2u);
  // Only at the very start: a mark inside the text is no white space.
  EXPECT_NE(messageOf(" \xEF\xBB\xBF" + collection("")).find("GeoJSON 解析失败: "), std::string::npos);
}

// RFC 7946 lets a feature have no location: its geometry is null. It gives
// no samples and stays in the document unchanged.
TEST(ParseGeoJson, NullGeometryIsAFeatureWithoutLocation) {
  const std::string text = collection(R"({"type":"Feature","properties":{"n":1},"geometry":null},)"
                                      R"({"type":"Feature","geometry":{"type":"LineString","coordinates":[[120,30],[121,31]]}})");
  const kiv::io::GeoJsonImport read = kiv::io::parseGeoJson(text);
  ASSERT_EQ(read.samples.size(), 2u);
  EXPECT_EQ(read.samples[0].lat, 30);
  // The null geometry survives, and the dump reproduces the input byte for byte.
  EXPECT_EQ(read.document.dump(), text);
}

}  // namespace
