// Survey file import.
//
// The format is decided by the extension of the file name (the text after
// the last "/" or "\"), before the file is touched; a ".kmz" archive is
// refused without opening it. Samples for the coordinate system proposal:
// every CSV point (its four coordinates as present), the position of every
// KML point feature (lines and polygons give none), every GPX point, and the
// positions of GeoJSON position lists. A GeoJSON file with a deeper list (a
// Polygon's rings, a MultiLineString's lines) is not guessed at: its
// proposal is "unknown".
//
// The file's bytes become text by the encoding decision listed in
// exchange/text_encoding.h (surveyFileText): UTF-8 as it stands, or GB18030
// or the encoding a KML or GPX file declares, converted to UTF-8. The full
// result's text is written record by record, straight from the records; a
// result that could be too large for a JavaScript string is sized first and
// refused without building it.
#include "exchange/import.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/fs.h"
#include "exchange/geojson.h"
#include "exchange/records_json.h"
#include "exchange/text.h"
#include "exchange/text_encoding.h"

namespace kiv::io {

namespace {

using kiv::json::Value;
using Kind = Value::Kind;

constexpr const char* kUnrecognised = "无法自动识别坐标系，请手动选择";

std::string lowerExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : lowerAscii(name.substr(dot));
}

// Samples of the GeoJSON walk; false when a coordinates element is a list
// of lists (the file is then not guessed at).
bool gatherGeoJsonSamples(const Value& document, std::vector<CrsSample>& samples) {
  const Value* features = document.find("features");
  if (features == nullptr || features->kind != Kind::Array) return true;
  bool flat = true;
  for (const Value& feature : features->arrayItems) {
    const Value* geometry = feature.find("geometry");
    if (geometry == nullptr || geometry->kind != Kind::Object) continue;
    const Value* coordinates = geometry->find("coordinates");
    if (coordinates == nullptr || coordinates->kind != Kind::Array) continue;
    for (const Value& element : coordinates->arrayItems) {
      if (element.kind != Kind::Array || element.arrayItems.size() < 2) continue;
      const Value& lon = element.arrayItems[0];
      const Value& lat = element.arrayItems[1];
      if (lon.kind == Kind::Number && lat.kind == Kind::Number) {
        samples.push_back(CrsSample{lat.numberValue, lon.numberValue, std::nullopt, std::nullopt});
      } else {
        flat = false;
      }
    }
  }
  return flat;
}

CrsDetection detectFromText(ImportResult& result, const std::string& text) {
  std::vector<CrsSample> samples;
  if (result.format == "csv") {
    result.points = csvToPoints(text, CsvColumnMap{}, ',');
    samples.reserve(result.points.size());
    for (const CsvPoint& p : result.points) samples.push_back(CrsSample{p.lat, p.lon, p.x, p.y});
  } else if (result.format == "kml") {
    result.kmlFeatures = parseKml(text);
    for (const KmlFeature& f : result.kmlFeatures) {
      if (f.coordType != KmlCoordType::point) continue;
      for (const KmlCoordinate& c : f.coordinates) samples.push_back(CrsSample{c.lat, c.lon, std::nullopt, std::nullopt});
    }
  } else if (result.format == "gpx") {
    result.gpxTracks = parseGpx(text);
    std::size_t count = 0;
    for (const GpxTrack& t : result.gpxTracks) count += t.points.size();
    samples.reserve(count);
    for (const GpxTrack& t : result.gpxTracks) {
      for (const GpxTrackPoint& p : t.points) samples.push_back(CrsSample{p.lat, p.lon, std::nullopt, std::nullopt});
    }
  } else {
    GeoJsonImport read = parseGeoJson(text);
    result.geoJson = std::move(read.document);
    result.geoJsonSamples = std::move(read.samples);
    result.hasGeoJson = true;
    if (!gatherGeoJsonSamples(result.geoJson, samples)) {
      CrsDetection nested;
      nested.note = kUnrecognised;
      return nested;
    }
  }
  return detectCrsType(samples);
}

// The full result's JSON text, piece by piece: the head, then the records
// of the file's format one at a time (a GeoJSON document as one piece). The
// same pieces go to the size bound, to the exact count and to the text.
template <typename Sink>
void writeResultPieces(Sink& sink, const ImportResult& result) {
  sink.text(R"({"format":)");
  sink.string(result.format);
  sink.text(R"(,"crsInfo":)");
  sink.value(crsDetectionToJson(result.crs));
  if (result.format == "csv") {
    sink.text(R"(,"points":)");
    writeRecordsJson(sink, result.points);
  } else if (result.format == "kml") {
    sink.text(R"(,"kmlFeatures":)");
    writeRecordsJson(sink, result.kmlFeatures);
  } else if (result.format == "gpx") {
    sink.text(R"(,"gpxTracks":)");
    writeRecordsJson(sink, result.gpxTracks);
  } else if (result.format == "geojson") {
    sink.text(R"(,"geoJson":)");
    sink.value(result.geoJson);
  }
  sink.text("}");
}

template <typename Sink>
std::uint64_t resultJsonSize(const ImportResult& result) {
  Sink count;
  writeResultPieces(count, result);
  return count.bytes;
}

// `room` is reserved before writing: the text's size or a bound above it,
// or 0 to let the text grow as it is written.
std::string writeResultJson(const ImportResult& result, std::uint64_t room) {
  std::string out;
  out.reserve(static_cast<std::size_t>(room));
  kiv::json::JsonTextSink sink{out};
  writeResultPieces(sink, result);
  return out;
}

}  // namespace

std::string detectFormat(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  // A name that is only an extension (".kml", ".") names no format.
  if (name.empty() || name.rfind('.') == 0) return "unknown";
  const std::string extension = lowerExtension(name);
  if (extension == ".kml" || extension == ".kmz") return "kml";
  if (extension == ".gpx") return "gpx";
  if (extension == ".csv") return "csv";
  if (extension == ".geojson" || extension == ".json") return "geojson";
  return "unknown";
}

ImportResult importFile(const std::string& path) {
  ImportResult result;
  result.format = detectFormat(path);
  if (result.format == "unknown") throw std::runtime_error("Unsupported import format");
  if (lowerExtension(path) == ".kmz") {
    throw std::runtime_error("KMZ archives are not supported yet; use an extracted KML file");
  }
  static const std::string tooLarge = "导入文件过大（上限 " + std::to_string(kMaxImportFileBytes >> 20) + " MiB）: ";
  // KML and GPX are XML, whose declaration may name the file's encoding.
  const EncodingDeclaration declaration =
      result.format == "kml" || result.format == "gpx" ? EncodingDeclaration::kHonoured : EncodingDeclaration::kIgnored;
  const std::string text = surveyFileText(kiv::fs::readFileUtf8(path, kMaxImportFileBytes, tooLarge), path, declaration);
  result.crs = detectFromText(result, text);
  return result;
}

std::string importResultToJson(const ImportResult& result) { return writeResultJson(result, 0); }

// The text is made once. Only a result whose cheap bound passes the limit
// is counted exactly first (every number formatted once more), and refused
// when the count passes it too, before any of the text exists.
//
// The bound, when it fits the limit, is also the room reserved for the
// text: a reservation is backed by memory only where it is written, while
// a string grown by doubling writes each byte into fresh memory about
// twice, and fresh memory (a page fault per page) is the costliest part of
// writing a large text.
std::string importFileToJson(const std::string& path) {
  const ImportResult result = importFile(path);
  std::uint64_t room = resultJsonSize<kiv::json::JsonSizeBoundSink>(result);
  if (room > kMaxResultJsonBytes) {
    room = resultJsonSize<kiv::json::JsonSizeSink>(result);
    if (room > kMaxResultJsonBytes) throw std::runtime_error("导入结果过大: " + path);
  }
  return writeResultJson(result, room);
}

}  // namespace kiv::io
