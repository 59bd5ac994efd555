// JSON forms of the survey file records.
#include "exchange/records_json.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv::io {

namespace {

using kiv::json::Value;

void addOptionalNumber(std::vector<Value::Member>& members, const char* key, const std::optional<double>& v) {
  if (v) members.emplace_back(key, Value::number(*v));
}

// The members of a position, latitude first, with room for `extra` more.
std::vector<Value::Member> positionMembers(double lat, double lon, std::size_t extra) {
  // Members are moved in one by one: a braced list would copy them.
  std::vector<Value::Member> members;
  members.reserve(2 + extra);
  members.emplace_back("lat", Value::number(lat));
  members.emplace_back("lon", Value::number(lon));
  return members;
}

}  // namespace

Value crsDetectionToJson(const CrsDetection& crs) {
  std::vector<Value::Member> members{{"type", Value::string(crsTypeName(crs.type))}};
  if (crs.epsg) members.emplace_back("epsg", Value::number(*crs.epsg));
  addOptionalNumber(members, "centralMeridian", crs.centralMeridian);
  if (!crs.note.empty()) members.emplace_back("note", Value::string(crs.note));
  return Value::object(std::move(members));
}

Value csvPointToJson(const CsvPoint& point) {
  std::vector<Value::Member> members;
  members.reserve(8);
  members.emplace_back("code", Value::string(point.code));
  addOptionalNumber(members, "lat", point.lat);
  addOptionalNumber(members, "lon", point.lon);
  addOptionalNumber(members, "x", point.x);
  addOptionalNumber(members, "y", point.y);
  addOptionalNumber(members, "depth", point.depth);
  members.emplace_back("type", Value::string(point.type));
  members.emplace_back("note", Value::string(point.note));
  return Value::object(std::move(members));
}

Value kmlFeatureToJson(const KmlFeature& feature) {
  std::vector<Value::Member> members;
  members.reserve(4);
  members.emplace_back("name", Value::string(feature.name));
  if (feature.description && !feature.description->empty()) {
    members.emplace_back("description", Value::string(*feature.description));
  }
  const char* type = feature.coordType == KmlCoordType::line      ? "line"
                     : feature.coordType == KmlCoordType::polygon ? "polygon"
                                                                  : "point";
  members.emplace_back("coordType", Value::string(type));
  std::vector<Value> coordinates;
  coordinates.reserve(feature.coordinates.size());
  for (const KmlCoordinate& c : feature.coordinates) {
    std::vector<Value::Member> position = positionMembers(c.lat, c.lon, 1);
    addOptionalNumber(position, "alt", c.alt);
    coordinates.push_back(Value::object(std::move(position)));
  }
  members.emplace_back("coordinates", Value::array(std::move(coordinates)));
  return Value::object(std::move(members));
}

Value gpxTrackToJson(const GpxTrack& track) {
  std::vector<Value::Member> members;
  if (!track.name.empty()) members.emplace_back("name", Value::string(track.name.str()));
  std::vector<Value> points;
  points.reserve(track.points.size());
  for (const GpxTrackPoint& p : track.points) {
    std::vector<Value::Member> point = positionMembers(p.lat, p.lon, 3);
    addOptionalNumber(point, "ele", p.ele);
    if (!p.time.empty()) point.emplace_back("time", Value::string(p.time));
    if (!p.name.empty()) point.emplace_back("name", Value::string(p.name));
    points.push_back(Value::object(std::move(point)));
  }
  members.emplace_back("points", Value::array(std::move(points)));
  return Value::object(std::move(members));
}

}  // namespace kiv::io
