// JavaScript face of the terrain profile: profileJson(dbPath, lineJson,
// toleranceM, projectId) opens the project database for the call, runs the
// profile service and returns the result as JSON text.
//
// The line is read from the parsed text before the database is opened, so
// a malformed line leaves no file behind. A vertex must hold two entries; a
// missing one reads as null and raises the JSON module's kind error rather
// than being read from past the end.
#include <string>
#include <vector>

#include "addon/binding.h"
#include "addon/callbacks.h"
#include "core/db.h"
#include "core/json.h"
#include "geo/json_members.h"
#include "geo/profile.h"

namespace kiv_napi {

using kiv::json::Value;

Value profileResultToJson(const kiv::profile::ProfileResult& result) {
  std::vector<Value> samples;
  samples.reserve(result.samples.size());
  for (const kiv::profile::ProfileSamplePoint& s : result.samples) {
    std::vector<Value::Member> members{
        {"surveyPointId", Value::string(s.surveyPointId)},
        {"code", Value::string(s.code)},
        {"distanceAlong", Value::number(s.distanceAlong)},
        {"perpendicularDist", Value::number(s.perpendicularDist)},
        {"groundElev", Value::number(s.groundElev)},
    };
    if (s.depthActual) members.emplace_back("depthActual", Value::number(*s.depthActual));
    samples.push_back(Value::object(std::move(members)));
  }
  std::vector<Value> strata;
  for (const kiv::profile::ProfileStratum& s : result.strata) {
    std::vector<Value::Member> members{
        {"name", Value::string(s.name)},
        {"topDepth", Value::number(s.topDepth)},
        {"bottomDepth", Value::number(s.bottomDepth)},
        {"thickness", Value::number(s.thickness)},
    };
    if (!s.description.empty()) members.emplace_back("description", Value::string(s.description));
    strata.push_back(Value::object(std::move(members)));
  }
  std::vector<Value> terrain;
  for (const kiv::profile::TerrainElevation& t : result.terrainElevations) {
    terrain.push_back(Value::object({{"distance", Value::number(t.distance)}, {"elevation", Value::number(t.elevation)}}));
  }
  return Value::object({
      {"samples", Value::array(std::move(samples))},
      {"strata", Value::array(std::move(strata))},
      {"terrainElevations", Value::array(std::move(terrain))},
  });
}

namespace {

// Members are read only when present; a value that is not an Object has
// none, and every default stays.
kiv::profile::ProfileLine lineFromJson(const Value& value) {
  kiv::profile::ProfileLine line;
  if (const Value* id = value.find("id")) line.id = id->asString();
  if (const Value* name = value.find("name")) line.name = name->asString();
  if (const Value* points = value.find("points")) {
    for (const Value& point : points->asArray()) {
      // [longitude, latitude]: element 1 is read before element 0.
      const std::vector<Value>& items = point.asArray();
      const double lat = elementOrNull(items, 1).asNumber();
      const double lon = elementOrNull(items, 0).asNumber();
      line.points.emplace_back(lon, lat);
    }
  }
  if (const Value* exaggeration = value.find("verticalExaggeration")) line.verticalExaggeration = exaggeration->asNumber();
  if (const Value* datum = value.find("datum")) line.datum = datum->asNumber();
  return line;
}

}  // namespace

napi_value ProfileJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 4);
    requireArgs(args, 4, "profileJson(dbPath, lineJson, toleranceM, projectId) 需要 4 个参数");
    const std::string dbPath = getString(env, args[0], "dbPath");
    const Value lineValue = kiv::json::parse(getString(env, args[1], "lineJson"));
    const double toleranceM = getDouble(env, args[2], "toleranceM");
    const std::string projectId = getString(env, args[3], "projectId");
    const kiv::profile::ProfileLine line = lineFromJson(lineValue);

    kiv::db::Database db(dbPath);
    kiv::profile::ProfileService service(db);
    const kiv::profile::ProfileResult result = service.generateProfile(line, toleranceM, projectId);
    return createString(env, profileResultToJson(result).dump());
  });
}

}  // namespace kiv_napi
