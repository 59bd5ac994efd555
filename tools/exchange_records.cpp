// Shared plumbing of the survey file verbs.
#include "tools/exchange_records.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <iterator>

namespace kivtool {

// Links the survey file verbs to standard input and output. readStandardInput reads all of stdin.
// runExchangeVerb runs a body and writes its text only when the body returns normally, so a
// failing body leaves stdout empty and its message goes to stderr. optionalNumber and textOr read
// one member each. The three *FromJson functions walk a JSON array and build records member by
// member. In those records, absent text members become empty strings. A KML or GPX coordinate
// whose lat or lon is absent or null is kept as NaN rather than dropped, so the number of
// coordinates matches the input.
std::string readStandardInput() {
  return std::string((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
}

int runExchangeVerb(const std::function<std::string()>& body) {
  std::string output;
  try {
    // output is assigned only after body returns, so nothing partial is written when it throws.
    output = body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ERR %s\n", e.what());
    return 1;
  }
  std::fwrite(output.data(), 1, output.size(), stdout);
  // A failed flush, such as a closed pipe, turns an otherwise successful run into exit status 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

std::optional<double> optionalNumber(const kiv::json::Value& object, const char* key) {
  const kiv::json::Value* v = object.find(key);
  // Absent and null both give no value; a member of any other kind is handed to asNumber.
  if (v == nullptr || v->kind == kiv::json::Value::Kind::Null) return std::nullopt;
  return v->asNumber();
}

std::string textOr(const kiv::json::Value& object, const char* key, const std::string& fallback) {
  const kiv::json::Value* v = object.find(key);
  // Any present member, whatever its kind, goes to asString; the fallback applies only when the
  // key is missing.
  return v == nullptr ? fallback : v->asString();
}

std::vector<kiv::io::CsvPoint> csvPointsFromJson(const kiv::json::Value& array) {
  std::vector<kiv::io::CsvPoint> points;
  for (const kiv::json::Value& item : array.asArray()) {
    kiv::io::CsvPoint p;
    // Absent code, type and note become empty strings; absent or null coordinates stay as empty
    // optionals.
    p.code = textOr(item, "code", "");
    p.lat = optionalNumber(item, "lat");
    p.lon = optionalNumber(item, "lon");
    p.x = optionalNumber(item, "x");
    p.y = optionalNumber(item, "y");
    p.depth = optionalNumber(item, "depth");
    p.type = textOr(item, "type", "");
    p.note = textOr(item, "note", "");
    points.push_back(std::move(p));
  }
  return points;
}

namespace {

double numberOrNaN(const kiv::json::Value& object, const char* key) {
  // Absent or null gives a quiet NaN; for example, {"lat":null} yields NaN for "lat".
  return optionalNumber(object, key).value_or(__builtin_nan(""));
}

}  // namespace

std::vector<kiv::io::KmlFeature> kmlFeaturesFromJson(const kiv::json::Value& array) {
  std::vector<kiv::io::KmlFeature> features;
  for (const kiv::json::Value& item : array.asArray()) {
    kiv::io::KmlFeature f;
    f.name = textOr(item, "name", "");
    // description is assigned only when the key exists; otherwise the field keeps its constructed
    // value.
    if (item.find("description") != nullptr) f.description = textOr(item, "description", "");
    const std::string type = textOr(item, "coordType", "point");
    // "point" is used when coordType is absent, and any text other than "line" or "polygon" also
    // gives point.
    f.coordType = type == "line" ? kiv::io::KmlCoordType::line
                  : type == "polygon" ? kiv::io::KmlCoordType::polygon
                                      : kiv::io::KmlCoordType::point;
    // With no coordinates member, the feature is kept with an empty coordinate list.
    if (const kiv::json::Value* coordinates = item.find("coordinates")) {
      for (const kiv::json::Value& c : coordinates->asArray()) {
        f.coordinates.push_back({numberOrNaN(c, "lat"), numberOrNaN(c, "lon"), optionalNumber(c, "alt")});
      }
    }
    features.push_back(std::move(f));
  }
  return features;
}

std::vector<kiv::io::GpxTrack> gpxTracksFromJson(const kiv::json::Value& array) {
  std::vector<kiv::io::GpxTrack> tracks;
  for (const kiv::json::Value& item : array.asArray()) {
    kiv::io::GpxTrack t;
    t.name = textOr(item, "name", "");
    if (const kiv::json::Value* points = item.find("points")) {
      for (const kiv::json::Value& p : points->asArray()) {
        // ele stays empty when absent or null; time and name default to empty strings.
        t.points.push_back({numberOrNaN(p, "lat"), numberOrNaN(p, "lon"), optionalNumber(p, "ele"),
                            textOr(p, "time", ""), textOr(p, "name", "")});
      }
    }
    tracks.push_back(std::move(t));
  }
  return tracks;
}

}  // namespace kivtool
