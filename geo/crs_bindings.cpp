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

#include "addon/binding.h"
#include "addon/callbacks.h"
#include "geo/crs.h"

namespace kiv_napi {

namespace {

constexpr const char* kIterationsMessage = "iterations 必须是正整数";

// The whole run count of a benchmark, or the convention's refusal.
std::int64_t benchRunCount(double iterations) {
  // Written so that NaN fails the test too.
  if (!(iterations >= 1 && iterations < 9223372036854775808.0)) throw std::invalid_argument(kIterationsMessage);
  return static_cast<std::int64_t>(iterations);
}

// Tells the optimiser that `value` may have changed, so a pure call on it
// cannot be hoisted out of a loop or folded across iterations. Costs no
// instruction.
inline void opaque(double& value) {
#if defined(__GNUC__)
  asm volatile("" : "+g"(value));
#else
  volatile double copy = value;
  value = copy;
#endif
}

}  // namespace

napi_value CrsForward(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const auto args = getArgs(env, info, 3);
    requireArgs(args, 3, "crsForward(lat, lon, centralMeridian) 需要 3 个数字参数");
    const double centralMeridian = getDouble(env, args[2], "centralMeridian");
    const double lon = getDouble(env, args[1], "lon");
    const double lat = getDouble(env, args[0], "lat");
    const kiv::crs::PlanePoint p = kiv::crs::gaussKrugerForward(lat, lon, centralMeridian);
    napi_value result = createObject(env);
    setNumber(env, result, "x", p.x);
    setNumber(env, result, "y", p.y);
    return result;
  });
}

napi_value CrsInverse(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const auto args = getArgs(env, info, 3);
    requireArgs(args, 3, "crsInverse(easting, northing, centralMeridian) 需要 3 个数字参数");
    const double centralMeridian = getDouble(env, args[2], "centralMeridian");
    const double northing = getDouble(env, args[1], "northing");
    const double easting = getDouble(env, args[0], "easting");
    const kiv::crs::GeoPoint p = kiv::crs::gaussKrugerInverse(easting, northing, centralMeridian);
    napi_value result = createObject(env);
    setNumber(env, result, "lat", p.lat);
    setNumber(env, result, "lon", p.lon);
    return result;
  });
}

napi_value BenchCrsForward(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const auto args = getArgs(env, info, 4);
    requireArgs(args, 4, "benchCrsForward(iterations, lat, lon, cm) 需要 4 个参数");
    const std::int64_t runs = benchRunCount(getDouble(env, args[0], "iterations"));
    double lat = getDouble(env, args[1], "lat");
    double lon = getDouble(env, args[2], "lon");
    double centralMeridian = getDouble(env, args[3], "centralMeridian");

    double checksum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < runs; ++i) {
      opaque(lat);
      opaque(lon);
      opaque(centralMeridian);
      const kiv::crs::PlanePoint p = kiv::crs::gaussKrugerForward(lat, lon, centralMeridian);
      checksum += p.x + p.y;
    }
    const auto end = std::chrono::steady_clock::now();

    const double totalMicros =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()) / 1000.0;
    napi_value result = createObject(env);
    setNumber(env, result, "iterations", static_cast<double>(runs));
    setNumber(env, result, "totalMicros", totalMicros);
    setNumber(env, result, "microsPerCall", totalMicros / static_cast<double>(runs));
    setNumber(env, result, "checksum", checksum);
    return result;
  });
}

}  // namespace kiv_napi
