// JSON forms of the survey file records: the coordinate system proposal,
// small enough to go through a tree.
#include "exchange/records_json.h"

#include <vector>

namespace kiv::io {

using kiv::json::Value;

Value crsDetectionToJson(const CrsDetection& crs) {
  std::vector<Value::Member> members{{"type", Value::string(crsTypeName(crs.type))}};
  if (crs.epsg) members.emplace_back("epsg", Value::number(*crs.epsg));
  if (crs.centralMeridian) members.emplace_back("centralMeridian", Value::number(*crs.centralMeridian));
  if (!crs.note.empty()) members.emplace_back("note", Value::string(crs.note));
  return Value::object(std::move(members));
}

}  // namespace kiv::io
