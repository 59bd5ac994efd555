// GeoJSON reading for the import and writing of points and tracks.
//
// The reader checks only what the import relies on: a FeatureCollection
// whose features are objects of type "Feature" with a geometry object that
// has a string "type" and some "coordinates" (any geometry type, any
// coordinates), or a null geometry (a feature without a location). A
// byte-order mark before the JSON text is dropped. Samples come from the
// elements of "coordinates" that are positions (arrays starting with two
// numbers), so LineString and MultiPoint give samples and a Point (a single
// position) gives none.
//
// The writers build compact text directly, numbers by kiv::formatNumber and
// strings by jsonEscape (control bytes escaped, every other byte copied).
#include "exchange/geojson.h"

#include <cmath>
#include <stdexcept>

#include "core/numfmt.h"
#include "exchange/text.h"

namespace kiv::io {

namespace {

using kiv::json::Value;
using Kind = Value::Kind;

bool isKind(const Value* v, Kind kind) { return v != nullptr && v->kind == kind; }

bool isStringEqual(const Value* v, std::string_view text) { return isKind(v, Kind::String) && v->stringValue == text; }

// The feature's geometry; nullptr for a null geometry, which RFC 7946
// allows for a feature without a location (it gives no samples). A missing
// geometry member is still refused.
const Value* checkFeature(const Value& feature) {
  const Value* geometry = feature.find("geometry");
  if (feature.kind != Kind::Object || !isStringEqual(feature.find("type"), "Feature") || geometry == nullptr) {
    throw std::runtime_error("Invalid GeoJSON feature");
  }
  if (geometry->kind == Kind::Null) return nullptr;
  if (geometry->kind != Kind::Object || !isKind(geometry->find("type"), Kind::String) || geometry->find("coordinates") == nullptr) {
    throw std::runtime_error("Invalid GeoJSON feature");
  }
  return geometry;
}

void addSamples(const Value& coordinates, std::vector<CrsSample>& samples) {
  if (coordinates.kind != Kind::Array) return;
  for (const Value& position : coordinates.arrayItems) {
    if (position.kind != Kind::Array || position.arrayItems.size() < 2) continue;
    const Value& lon = position.arrayItems[0];
    const Value& lat = position.arrayItems[1];
    if (lon.kind == Kind::Number && lat.kind == Kind::Number) {
      samples.push_back(CrsSample{lat.numberValue, lon.numberValue, std::nullopt, std::nullopt});
    }
  }
}

// A JSON string: the seven short escapes, other bytes below 0x20 as
// \u00xx, every other byte (UTF-8 included) copied.
void appendEscaped(std::string& out, std::string_view text) {
  out += '"';
  out += kiv::json::escapeJson(text);
  out += '"';
}

void appendPosition(std::string& out, double lon, double lat) {
  out += '[';
  kiv::appendNumber(out, lon);
  out += ',';
  kiv::appendNumber(out, lat);
  out += ']';
}

bool isFiniteValue(const std::optional<double>& v) { return v && std::isfinite(*v); }

void appendPointFeature(std::string& out, const CsvPoint& p) {
  out += R"({"type":"Feature","properties":{"code":)";
  appendEscaped(out, p.code);
  out += R"(,"type":)";
  appendEscaped(out, p.type.empty() ? std::string_view("borehole") : std::string_view(p.type));
  if (isFiniteValue(p.depth)) {
    out += R"(,"depth":)";
    kiv::appendNumber(out, *p.depth);
  }
  if (!p.note.empty()) {
    out += R"(,"note":)";
    appendEscaped(out, p.note);
  }
  out += R"(},"geometry":)";
  if (isFiniteValue(p.lon) && isFiniteValue(p.lat)) {
    out += R"({"type":"Point","coordinates":)";
    appendPosition(out, *p.lon, *p.lat);
    out += '}';
  } else {
    out += "null";
  }
  out += '}';
}

}  // namespace

GeoJsonImport parseGeoJson(const std::string& text) {
  GeoJsonImport result;
  try {
    result.document = kiv::json::parse(withoutByteOrderMark(text));
  } catch (const kiv::json::Error& e) {
    throw std::runtime_error(std::string("GeoJSON 解析失败: ") + e.what());
  }
  const Value& document = result.document;
  const Value* features = document.find("features");
  if (document.kind != Kind::Object || !isStringEqual(document.find("type"), "FeatureCollection") ||
      !isKind(features, Kind::Array)) {
    throw std::runtime_error("GeoJSON must be a FeatureCollection");
  }
  for (const Value& feature : features->arrayItems) {
    if (const Value* geometry = checkFeature(feature)) addSamples(*geometry->find("coordinates"), result.samples);
  }
  return result;
}

std::string trackToGeoJson(const GpxTrack& track) {
  std::string coordinates = "[";
  std::size_t written = 0;
  for (const GpxTrackPoint& p : track.points) {
    if (!std::isfinite(p.lon) || !std::isfinite(p.lat)) continue;
    if (written++ > 0) coordinates += ',';
    appendPosition(coordinates, p.lon, p.lat);
  }
  coordinates += ']';
  std::string out = R"({"type":"Feature","properties":{"name":)";
  appendEscaped(out, track.name.view());
  out += R"(,"pointCount":)";
  out += std::to_string(written);
  out += R"(},"geometry":{"type":"LineString","coordinates":)";
  out += coordinates;
  out += "}}";
  return out;
}

std::string pointsToGeoJson(const std::vector<CsvPoint>& points) {
  std::string out = R"({"type":"FeatureCollection","features":[)";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) out += ',';
    appendPointFeature(out, points[i]);
  }
  out += "]}";
  return out;
}

}  // namespace kiv::io
