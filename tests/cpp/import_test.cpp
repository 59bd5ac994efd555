// Survey file import: format detection, refusals before the file is
// touched, and the coordinate system proposal of each format. (The binding's
// summary and the comparison with GDAL are in tests/js.)
#include "exchange/import.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "core/fs.h"
#include "process_limits.h"
#include "scratch_dir.h"

namespace {

using kiv::io::CrsType;

TEST(DetectFormat, Extensions) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"a.kml", "kml"},       {"A.KMZ", "kml"},          {"x/y.GPX", "gpx"},  {"s.Csv", "csv"},
      {"s.geojson", "geojson"}, {"survey.JSON", "geojson"}, {"a.txt", "unknown"}, {".kml", "unknown"},
      {".", "unknown"},       {"dir.csv/name", "unknown"}, {"dir\\.kml", "unknown"}, {"", "unknown"},
      {"dir/", "unknown"},    {"..kml", "kml"},          {"a.b.gpx", "gpx"},  {"a.kml.bak", "unknown"},
  };
  for (const auto& [path, format] : cases) EXPECT_EQ(kiv::io::detectFormat(path), format) << path;
}

std::string messageOf(const std::string& path) {
  try {
    kiv::io::importFile(path);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(ImportFile, RefusalsAndReadErrors) {
  kiv_test::ScratchDir dir;
  EXPECT_EQ(messageOf(dir.file("missing.txt")), "Unsupported import format");
  EXPECT_EQ(messageOf(dir.file("missing.csv")), "无法读取文件: " + dir.file("missing.csv"));
  kiv::fs::writeFileUtf8(dir.file("real.kmz"), "<kml/>");
  EXPECT_EQ(messageOf(dir.file("real.kmz")), "KMZ archives are not supported yet; use an extracted KML file");
  EXPECT_EQ(messageOf(dir.file("A.KMZ")), "KMZ archives are not supported yet; use an extracted KML file");
  kiv::fs::writeFileUtf8(dir.file("open.csv"), "a\n\"x");
  EXPECT_EQ(messageOf(dir.file("open.csv")), "Unclosed quoted CSV field");
  kiv::fs::writeFileUtf8(dir.file("feature.json"), R"({"type":"Feature"})");
  EXPECT_EQ(messageOf(dir.file("feature.json")), "GeoJSON must be a FeatureCollection");
}

struct Proposal {
  std::string name;
  std::string text;
  CrsType type;
  std::string note;
};

TEST(ImportFile, ProposalByFormat) {
  kiv_test::ScratchDir dir;
  const std::string wgs = "推测为 WGS-84 经纬度坐标";
  const std::string unrecognised = "无法自动识别坐标系，请手动选择";
  const std::string line = R"({"type":"Feature","geometry":{"type":"LineString","coordinates":[[120,30],[121,31]]}})";
  const std::string polygon = R"({"type":"Feature","geometry":{"type":"Polygon","coordinates":[[[0,0],[1,0],[0,1],[0,0]]]}})";
  const std::string point = R"({"type":"Feature","geometry":{"type":"Point","coordinates":[120,30]}})";
  const auto collection = [](const std::string& f) { return R"({"type":"FeatureCollection","features":[)" + f + "]}"; };
  const std::vector<Proposal> cases{
      {"empty.csv", "", CrsType::kUnknown, ""},
      {"geo.csv", "纬度,经度\n30,120\n31,121\n", CrsType::kWgs84, wgs},
      {"plane.csv", "设计X,设计Y\n38512345.6,3456789\n", CrsType::kLocal, "推测为高斯-克吕格 38 度带，中央子午线 114°"},
      {"lines.kml", "<Placemark><LineString><coordinates>120,30 121,31</coordinates></LineString></Placemark>",
       CrsType::kUnknown, ""},
      {"points.kml", "<Placemark><Point><coordinates>120,30</coordinates></Point></Placemark>", CrsType::kWgs84, wgs},
      {"track.gpx", "<trk><trkseg><trkpt lat=\"30\" lon=\"120\"></trkpt></trkseg></trk>", CrsType::kWgs84, wgs},
      {"lines.geojson", collection(line + "," + line), CrsType::kWgs84, wgs},
      {"nested.geojson", collection(line + "," + polygon), CrsType::kUnknown, unrecognised},
      {"points.json", collection(point), CrsType::kUnknown, ""},
  };
  for (const Proposal& c : cases) {
    kiv::fs::writeFileUtf8(dir.file(c.name), c.text);
    const kiv::io::ImportResult result = kiv::io::importFile(dir.file(c.name));
    EXPECT_EQ(result.crs.type, c.type) << c.name;
    EXPECT_EQ(result.crs.note, c.note) << c.name;
    EXPECT_EQ(result.hasGeoJson, result.format == "geojson") << c.name;
  }
}

TEST(ImportFile, FullJsonForms) {
  kiv_test::ScratchDir dir;
  kiv::fs::writeFileUtf8(dir.file("p.csv"), "孔号,纬度,经度\nK1,inf,120\n");
  EXPECT_EQ(kiv::io::importFileToJson(dir.file("p.csv")),
            R"({"format":"csv","crsInfo":{"type":"unknown","note":"无法自动识别坐标系，请手动选择"},)"
            R"("points":[{"code":"K1","lat":null,"lon":120,"type":"borehole","note":""}]})");
  kiv::fs::writeFileUtf8(dir.file("e.csv"), "");
  EXPECT_EQ(kiv::io::importFileToJson(dir.file("e.csv")), R"({"format":"csv","crsInfo":{"type":"unknown"},"points":[]})");
  kiv::fs::writeFileUtf8(dir.file("f.kml"),
                         "<Placemark><name></name><description> </description><Point><coordinates>1,2,3</coordinates></Point></Placemark>");
  EXPECT_EQ(kiv::io::importFileToJson(dir.file("f.kml")),
            R"({"format":"kml","crsInfo":{"type":"wgs84","note":"推测为 WGS-84 经纬度坐标"},)"
            R"("kmlFeatures":[{"name":"","coordType":"point","coordinates":[{"lat":2,"lon":1,"alt":3}]}]})");
  kiv::fs::writeFileUtf8(dir.file("t.gpx"), "<trk><name> </name><trkseg><trkpt lat=\"1\" lon=\"2\"><time>t</time></trkpt></trkseg></trk>");
  EXPECT_EQ(kiv::io::importFileToJson(dir.file("t.gpx")),
            R"({"format":"gpx","crsInfo":{"type":"wgs84","note":"推测为 WGS-84 经纬度坐标"},)"
            R"("gpxTracks":[{"points":[{"lat":1,"lon":2,"time":"t"}]}]})");
  const std::string document = R"({"type":"FeatureCollection","features":[],"x":{"b":1,"a":[true,null]}})";
  kiv::fs::writeFileUtf8(dir.file("g.geojson"), document);
  EXPECT_EQ(kiv::io::importFileToJson(dir.file("g.geojson")),
            R"({"format":"geojson","crsInfo":{"type":"unknown"},"geoJson":)" + document + "}");
}

// GPX text of one track element of `segments` one-point segments under a
// name of `nameLength` bytes, then a second one-segment track whose name has
// `restLength` bytes. The reader holds a name once for all of its segments
// while the result repeats it for each: a large result from a small file.
std::string longNameGpx(std::uint64_t nameLength, std::uint64_t segments, std::uint64_t restLength) {
  const std::string segment = R"(<trkseg><trkpt lat="30" lon="120"></trkpt></trkseg>)";
  std::string text = "<gpx><trk><name>" + std::string(nameLength, 'n') + "</name>";
  for (std::uint64_t s = 0; s < segments; ++s) text += segment;
  return text + "</trk><trk><name>" + std::string(restLength, 'r') + "</name>" + segment + "</trk></gpx>";
}

std::uint64_t resultBytes(const std::string& path, const std::string& gpx) {
  kiv::fs::writeFileUtf8(path, gpx);
  return kiv::io::importFileToJson(path).size();
}

// Writes a GPX file whose full result has exactly `bytes` bytes. The size
// grows by the first name's length for each segment, and by one for each
// byte of either name; its terms are measured on small files.
void writeGpxWithResultOf(const std::string& path, std::uint64_t bytes) {
  const std::uint64_t base = resultBytes(path, longNameGpx(1, 1, 1));
  const std::uint64_t perSegment = resultBytes(path, longNameGpx(1, 2, 1)) - base;
  ASSERT_EQ(resultBytes(path, longNameGpx(2, 2, 1)), base + perSegment + 2);
  ASSERT_EQ(resultBytes(path, longNameGpx(1, 1, 2)), base + 1);
  constexpr std::uint64_t kSegments = 4096;
  const std::uint64_t rest = bytes - base - (kSegments - 1) * perSegment;  // = segments × (name - 1) + (rest name - 1)
  kiv::fs::writeFileUtf8(path, longNameGpx(rest / kSegments + 1, kSegments, rest % kSegments + 1));
}

// V8 in Node 20 holds at most 2^29 - 24 UTF-16 units in a string
// (buffer.constants.MAX_STRING_LENGTH). A result of that many bytes passes
// the size check, and fails here only because the child has no room to
// build it; one byte more is refused before anything is built, as are the
// results up to 512 MiB that the host cannot take.
TEST(ImportFileToJson, ResultsUpToTheLongestJavaScriptStringAndNoLonger) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve the address space an address-space limit would count";
#endif
  kiv_test::ScratchDir dir;
  const std::string path = dir.file("long-names.gpx");
  writeGpxWithResultOf(path, 1'000'000);
  ASSERT_EQ(kiv::io::importFileToJson(path).size(), 1'000'000u);  // the sizes come out exact

  constexpr std::uint64_t kLongestString = (std::uint64_t{1} << 29) - 24;
  const std::vector<std::pair<std::uint64_t, std::string>> cases{
      {kLongestString, "exception: std::bad_alloc"},
      {kLongestString + 1, "exception: 导入结果过大: " + path},
      {std::uint64_t{1} << 29, "exception: 导入结果过大: " + path},
  };
  for (const auto& [bytes, answer] : cases) {
    writeGpxWithResultOf(path, bytes);
    const std::optional<std::string> outcome = kiv_test::runInChild(std::chrono::seconds(60), [&] {
      const kiv_test::AddressSpaceRoom room(std::size_t{256} << 20);
      kiv::io::importFileToJson(path);
      return std::string("built");
    });
    EXPECT_EQ(outcome, answer) << bytes;
  }
}

}  // namespace
