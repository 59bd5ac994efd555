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

}  // namespace kiv::io
