// JavaScript functions of the geodesy module: crsForward (also exported as
// gaussForward), crsInverse, crsWgsToGcj, benchCrsForward,
// solveFourParamJson and crsCalculateAccuracyJson.
//
// Boundary rules implemented here:
//  - Several functions convert their last argument first; the first failing
//    conversion names its argument in the error, so the order below is part
//    of the interface.
//  - benchCrsForward follows the kernel's benchmark convention: iterations
//    must be finite and at least 1, its fraction is cut off, and the steady
//    clock is read around the loop only. Counts of 2^63 or more have no
//    whole 64-bit run count and are refused like the other bad counts.
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "addon/binding.h"
#include "addon/bench.h"
#include "addon/callbacks.h"
#include "core/json.h"
#include "geo/crs.h"
#include "geo/crs_datum.h"

namespace kiv_napi {

namespace {

using kiv::json::Value;

// Tells the optimiser that `value` may have changed, so a pure call on it
// cannot be hoisted out of a loop or folded across iterations. Costs at
// most a move between registers or to the stack.
inline void opaque(double& value) {
#if defined(__GNUC__)
  asm volatile("" : "+g"(value));
#else
  volatile double copy = value;
  value = copy;
#endif
}

// The three numbers of a projection call, converted last argument first
// (so with several wrong, the last one is named).
struct ProjectionArgs {
  double first = 0;
  double second = 0;
  double centralMeridian = 0;
};

ProjectionArgs projectionArgs(napi_env env, napi_callback_info info, const char* usage, const char* firstName,
                              const char* secondName) {
  const auto args = getArgs(env, info, 3);
  requireArgs(args, 3, usage);
  ProjectionArgs a;
  a.centralMeridian = getDouble(env, args[2], "centralMeridian");
  a.second = getDouble(env, args[1], secondName);
  a.first = getDouble(env, args[0], firstName);
  return a;
}

// A new object with two number properties, set in this order.
napi_value pairObject(napi_env env, const char* firstKey, double first, const char* secondKey, double second) {
  napi_value result = createObject(env);
  setNumber(env, result, firstKey, first);
  setNumber(env, result, secondKey, second);
  return result;
}

// The single JSON-text argument of a function, parsed (parse and kind errors
// keep the JSON module's own messages).
Value jsonArgument(napi_env env, napi_callback_info info, const char* usage, const char* name) {
  const auto args = getArgs(env, info, 1);
  requireArgs(args, 1, usage);
  return kiv::json::parse(getString(env, args[0], name));
}

// A number member, 0 when absent (or when `item` is not an object); any
// other kind is the JSON value's kind error.
double numberOr0(const Value& item, const char* key) {
  const Value* v = item.find(key);
  return v == nullptr ? 0 : v->asNumber();
}

// Reads one control point; an element that is not an object, and a member
// that is absent, leave the field at its default.
kiv::datum::FourParamControlPoint controlPointFromJson(const Value& item) {
  kiv::datum::FourParamControlPoint point;
  if (const Value* v = item.find("pointId")) point.pointId = v->asString();
  // Only the boolean true marks a check point; any other kind is false.
  if (const Value* v = item.find("isCheck")) point.isCheck = v->kind == Value::Kind::Boolean && v->boolValue;
  point.wgsLat = numberOr0(item, "wgsLat");
  point.wgsLon = numberOr0(item, "wgsLon");
  point.localX = numberOr0(item, "localX");
  point.localY = numberOr0(item, "localY");
  return point;
}

std::string fourParamResultToJson(const kiv::datum::FourParamResult& r) {
  std::vector<Value> residuals;
  residuals.reserve(r.residuals.size());
  for (const kiv::datum::FourParamResidual& residual : r.residuals) {
    residuals.push_back(Value::object({{"pointId", Value::string(residual.pointId)},
                                       {"dx", Value::number(residual.dx)},
                                       {"dy", Value::number(residual.dy)}}));
  }
  return Value::object({{"dx", Value::number(r.dx)},
                        {"dy", Value::number(r.dy)},
                        {"a", Value::number(r.a)},
                        {"b", Value::number(r.b)},
                        {"rms", Value::number(r.rms)},
                        {"residuals", Value::array(std::move(residuals))}})
      .dump();
}

std::string accuracyReportToJson(const kiv::datum::AccuracyReport& report) {
  std::vector<Value> warnings;
  for (const std::string& w : report.warnings) warnings.push_back(Value::string(w));
  return Value::object({{"rms", Value::number(report.rms)},
                        {"maxResidual", Value::number(report.maxResidual)},
                        {"grade", Value::string(report.grade)},
                        {"warnings", Value::array(std::move(warnings))}})
      .dump();
}

}  // namespace

napi_value CrsForward(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const ProjectionArgs a =
        projectionArgs(env, info, "crsForward(lat, lon, centralMeridian) 需要 3 个数字参数", "lat", "lon");
    const kiv::crs::PlanePoint p = kiv::crs::gaussKrugerForward(a.first, a.second, a.centralMeridian);
    return pairObject(env, "x", p.x, "y", p.y);
  });
}

napi_value CrsInverse(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const ProjectionArgs a = projectionArgs(
        env, info, "crsInverse(easting, northing, centralMeridian) 需要 3 个数字参数", "easting", "northing");
    const kiv::crs::GeoPoint p = kiv::crs::gaussKrugerInverse(a.first, a.second, a.centralMeridian);
    return pairObject(env, "lat", p.lat, "lon", p.lon);
  });
}

napi_value BenchCrsForward(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const auto args = getArgs(env, info, 4);
    requireArgs(args, 4, "benchCrsForward(iterations, lat, lon, cm) 需要 4 个参数");
    const std::uint64_t runs = benchIterationCount(getDouble(env, args[0], "iterations"));
    double lat = getDouble(env, args[1], "lat");
    double lon = getDouble(env, args[2], "lon");
    double centralMeridian = getDouble(env, args[3], "centralMeridian");

    double checksum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < runs; ++i) {
      opaque(lat);
      opaque(lon);
      opaque(centralMeridian);
      const kiv::crs::PlanePoint p = kiv::crs::gaussKrugerForward(lat, lon, centralMeridian);
      checksum += p.x + p.y;
    }
    const auto end = std::chrono::steady_clock::now();

    const double totalMicros = elapsedMicros(start, end);
    napi_value result = createObject(env);
    setNumber(env, result, "iterations", static_cast<double>(runs));
    setNumber(env, result, "totalMicros", totalMicros);
    setNumber(env, result, "microsPerCall", totalMicros / static_cast<double>(runs));
    setNumber(env, result, "checksum", checksum);
    return result;
  });
}


napi_value CrsWgsToGcj(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const auto args = getArgs(env, info, 2);
    requireArgs(args, 2, "crsWgsToGcj(lat, lon) 需要 2 个数字参数");
    const double lon = getDouble(env, args[1], "lon");
    const double lat = getDouble(env, args[0], "lat");
    const kiv::crs::GeoPoint p = kiv::crs::wgsToGcj(lat, lon);
    return createString(env, Value::object({{"lat", Value::number(p.lat)}, {"lon", Value::number(p.lon)}}).dump());
  });
}

napi_value SolveFourParamJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const Value pairs =
        jsonArgument(env, info, "solveFourParamJson(pairsJson) 需要 1 个字符串参数", "pairsJson");
    std::vector<kiv::datum::FourParamControlPoint> points;
    for (const Value& item : pairs.asArray()) points.push_back(controlPointFromJson(item));
    return createString(env, fourParamResultToJson(kiv::datum::solveFourParameter(points)));
  });
}

napi_value CrsCalculateAccuracyJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const Value parsed =
        jsonArgument(env, info, "crsCalculateAccuracyJson(residualsJson) 需要 1 个字符串参数", "residualsJson");
    std::vector<kiv::crs::ResidualPair> residuals;
    for (const Value& item : parsed.asArray()) residuals.push_back({numberOr0(item, "dx"), numberOr0(item, "dy")});
    return createString(env, accuracyReportToJson(kiv::crs::calculateAccuracy(residuals)));
  });
}

}  // namespace kiv_napi
