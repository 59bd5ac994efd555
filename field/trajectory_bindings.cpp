// JavaScript face of the GPS track service: trajectoryCreate and the three
// functions on its handle (shouldSample, recordSample, processPoint), the
// handle-free statistics and simplification of stored points, and the
// listing and recovery of interrupted tracks in a project database.
//
// Choices the host relies on:
//  - a previous point that parses to anything but an object (null, a
//    number, a text, an array), or to an object whose "lat" or "lon" is
//    missing or not a finite number, is no previous point, so the running
//    distance does not jump from (0, 0);
//  - trajectorySimplify refuses a negative or NaN toleranceM; the tolerance
//    is otherwise passed on unchanged, and it is a distance in the plane of
//    longitude and latitude, in degrees (about 1e-5 per metre), despite its
//    name;
//  - handles are checked before any other argument is converted.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "addon/binding.h"
#include "addon/callbacks.h"
#include "addon/handle.h"
#include "core/db.h"
#include "core/json.h"
#include "field/track_json.h"
#include "field/trajectory.h"

namespace kiv_napi {

namespace {

using kiv::json::Value;
using kiv::trajectory::ProcessedTrackPoint;
using kiv::trajectory::TrajectoryService;

constexpr const char* kNotATrackHandle = "第一个参数必须是 trajectoryCreate() 返回的轨迹句柄";
constexpr const char* kDeadTrackHandle = "轨迹句柄已失效";

struct TrajectoryHandle {
  static constexpr HandleKind kKind = HandleKind::Trajectory;

  std::unique_ptr<TrajectoryService> service;
};

TrajectoryService& getTrajectoryHandle(napi_env env, napi_value value) {
  auto* h = findHandle<TrajectoryHandle>(env, value, kNotATrackHandle, kDeadTrackHandle);
  if (h->service == nullptr) throw std::invalid_argument(kDeadTrackHandle);
  return *h->service;
}

kiv::trajectory::LocationFix readFix(napi_env env, napi_value value) {
  return fixFromJson(kiv::json::parse(getString(env, value, "fixJson")));
}

std::vector<ProcessedTrackPoint> readPoints(napi_env env, napi_value value) {
  return pointsFromJson(kiv::json::parse(getString(env, value, "pointsJson")));
}

// Present only as a non-empty text that parses to an object with a
// position.
std::optional<ProcessedTrackPoint> readPreviousPoint(napi_env env, const std::vector<napi_value>& args) {
  if (args.size() < 3 || typeOf(env, args[2]) != kTypeString) return std::nullopt;
  const std::string text = getString(env, args[2], "previousJson");
  if (text.empty()) return std::nullopt;
  return previousPointFromJson(kiv::json::parse(text));
}

napi_value createBody(napi_env env) {
  auto handle = std::make_unique<TrajectoryHandle>();
  handle->service = std::make_unique<TrajectoryService>();
  return createHandle(env, std::move(handle), finalizeTrajectory);
}

napi_value shouldSampleBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 2);
  requireArgs(args, 2, "trajectoryShouldSample(handle, fixJson) 需要 2 个参数");
  TrajectoryService& service = getTrajectoryHandle(env, args[0]);
  return createBoolean(env, service.shouldSample(readFix(env, args[1])));
}

napi_value recordSampleBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 2);
  requireArgs(args, 2, "trajectoryRecordSample(handle, fixJson) 需要 2 个参数");
  TrajectoryService& service = getTrajectoryHandle(env, args[0]);
  service.recordSampleInternal(readFix(env, args[1]));
  return createNull(env);
}

napi_value processPointBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 3);
  requireArgs(args, 2, "trajectoryProcessPoint(handle, fixJson, previousJson?) 需要至少 2 个参数");
  TrajectoryService& service = getTrajectoryHandle(env, args[0]);
  const kiv::trajectory::LocationFix fix = readFix(env, args[1]);
  const std::optional<ProcessedTrackPoint> point = service.processTrackPoint(fix, readPreviousPoint(env, args));
  if (!point) return createNull(env);
  return createString(env, processedPointJson(*point));
}

napi_value statisticsBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 1);
  requireArgs(args, 1, "trajectoryStatistics(pointsJson) 需要 1 个参数");
  const TrajectoryService service;
  return createString(env, statisticsToJson(service.getTrackStatistics(readPoints(env, args[0]))).dump());
}

napi_value simplifyBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 2);
  requireArgs(args, 2, "trajectorySimplify(pointsJson, toleranceM) 需要 2 个参数");
  const Value pointsValue = kiv::json::parse(getString(env, args[0], "pointsJson"));
  const double tolerance = getDouble(env, args[1], "toleranceM");
  // +Infinity is a tolerance (it keeps the two end points); NaN is not.
  if (!(tolerance >= 0)) throw std::invalid_argument("toleranceM 必须是非负数字");
  const TrajectoryService service;
  return createString(env, processedPointsJson(service.simplifyPoints(pointsFromJson(pointsValue), tolerance)));
}

napi_value recoveryListBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 1);
  requireArgs(args, 1, "trajectoryRecoveryList(dbPath) 需要 1 个字符串参数");
  kiv::db::Database db(getString(env, args[0], "dbPath"));
  return createString(env, kiv::trajectory::listRecoveryTracksJson(db).dump());
}

napi_value recoverBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 2);
  requireArgs(args, 2, "trajectoryRecover(dbPath, trackId) 需要 2 个字符串参数");
  const std::string dbPath = getString(env, args[0], "dbPath");
  const std::string trackId = getString(env, args[1], "trackId");
  kiv::db::Database db(dbPath);
  const TrajectoryService service;
  service.recoverTrack(db, trackId);
  return createNull(env);
}

}  // namespace

void finalizeTrajectory(napi_env env, void* data, void* hint) { finalizeHandle<TrajectoryHandle>(env, data, hint); }

napi_value TrajectoryCreate(napi_env env, napi_callback_info /*info*/) {
  return guardedCall(env, [&] { return createBody(env); });
}
napi_value TrajectoryShouldSample(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return shouldSampleBody(env, info); });
}
napi_value TrajectoryRecordSample(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return recordSampleBody(env, info); });
}
napi_value TrajectoryProcessPoint(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return processPointBody(env, info); });
}
napi_value TrajectoryStatistics(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return statisticsBody(env, info); });
}
napi_value TrajectorySimplify(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return simplifyBody(env, info); });
}
napi_value TrajectoryRecoveryList(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return recoveryListBody(env, info); });
}
napi_value TrajectoryRecover(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return recoverBody(env, info); });
}

}  // namespace kiv_napi
