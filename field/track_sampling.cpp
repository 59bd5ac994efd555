// Track sampling: fix validity, the spherical distance and bearing, the
// motion state and the decision which fixes become samples.
//
// Distance is the haversine formula on a sphere of radius 6371000 m,
// bearing the usual initial-course atan2 form (both as in Sinnott, "Virtues
// of the Haversine", Sky & Telescope 1984, and the standard navigation
// texts). Departures: the haversine term is clamped to [0, 1] so that
// rounding near antipodal points cannot take a square root of a negative
// number; and clock differences are taken in 128 bits, so that a clock or
// a stored time at either end of the 64-bit range cannot overflow.
#include <cmath>
#include <ctime>
#include <numbers>
#include <utility>

#include "field/track_time_difference.h"
#include "field/trajectory.h"

namespace kiv::trajectory {

namespace {

constexpr double kEarthRadiusM = 6371000.0;
// A motion state is recomputed only when more than this has passed.
constexpr std::int64_t kMotionStateHoldMs = 3000;
constexpr double kDrivingAboveMs = 5.0;
constexpr double kWalkingAboveMs = 0.5;

// Whole seconds of calendar time, in milliseconds (always ends in 000).
std::int64_t defaultClock() {
  return static_cast<std::int64_t>(std::time(nullptr)) * 1000;
}

double radians(double degrees) {
  return degrees * std::numbers::pi / 180.0;
}

// Speed above 5 m/s is driving, above 0.5 m/s walking; no speed, or a speed
// of at most 0.5 m/s (NaN included), is stationary.
MotionState classify(const LocationFix& fix) {
  if (fix.speed && *fix.speed > kDrivingAboveMs) return MotionState::Driving;
  if (fix.speed && *fix.speed > kWalkingAboveMs) return MotionState::Walking;
  return MotionState::Stationary;
}

}  // namespace

TrajectoryService::TrajectoryService() : TrajectoryService(SamplingConfig{}) {}

TrajectoryService::TrajectoryService(SamplingConfig config) : TrajectoryService(config, defaultClock) {}

TrajectoryService::TrajectoryService(SamplingConfig config, Clock clock)
    : config_(config), clock_(std::move(clock)) {}

// Every test is written so that NaN fails it; the bounds themselves pass.
bool TrajectoryService::isValidFix(const LocationFix& fix) {
  if (!(std::isfinite(fix.lat) && fix.lat >= -90 && fix.lat <= 90)) return false;
  if (!(std::isfinite(fix.lon) && fix.lon >= -180 && fix.lon <= 180)) return false;
  if (!(std::isfinite(fix.accuracy) && fix.accuracy >= 0)) return false;
  if (fix.timestamp <= 0) return false;
  return static_cast<std::uint32_t>(fix.source) <= static_cast<std::uint32_t>(LocationSource::Manual);
}

double TrajectoryService::haversineDistance(double lat1, double lon1, double lat2, double lon2) {
  const double phi1 = radians(lat1);
  const double phi2 = radians(lat2);
  const double dPhi = phi2 - phi1;
  const double dLambda = radians(lon2 - lon1);
  const double sinHalfPhi = std::sin(dPhi / 2);
  const double sinHalfLambda = std::sin(dLambda / 2);
  double a = sinHalfPhi * sinHalfPhi + std::cos(phi1) * std::cos(phi2) * sinHalfLambda * sinHalfLambda;
  // Rounding can carry a just past 1 for nearly antipodal points.
  a = std::fmin(std::fmax(a, 0.0), 1.0);
  const double c = 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
  return kEarthRadiusM * c;
}

double TrajectoryService::calcBearing(double lat1, double lon1, double lat2, double lon2) {
  const double phi1 = radians(lat1);
  const double phi2 = radians(lat2);
  const double dLambda = radians(lon2 - lon1);
  const double y = std::sin(dLambda) * std::cos(phi2);
  const double x = std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dLambda);
  double theta = std::atan2(y, x) * 180.0 / std::numbers::pi;
  if (theta < 0) theta += 360.0;
  return theta;
}

// The state follows the speed of one fix at most once per hold period;
// fixes in between only become the last fix.
void TrajectoryService::predictMotionState(const LocationFix& fix, std::int64_t nowMs) {
  if (!lastFix_ || exceeds(nowMs, motionStateAtMs_, kMotionStateHoldMs)) {
    motionState_ = classify(fix);
    motionStateAtMs_ = nowMs;
  }
  lastFix_ = fix;
}

std::pair<double, double> TrajectoryService::stateConfig() const {
  switch (motionState_) {
    case MotionState::Walking:
      return {config_.walkingIntervalMs, config_.walkingMinDistanceM};
    case MotionState::Driving:
      return {config_.drivingIntervalMs, config_.drivingMinDistanceM};
    default:
      return {config_.stationaryIntervalMs, config_.stationaryMinDistanceM};
  }
}

bool TrajectoryService::shouldSample(const LocationFix& fix) {
  if (!isValidFix(fix)) return false;
  const std::int64_t nowMs = clock_();
  // Equal to the limit is accepted.
  if (fix.accuracy > config_.maxAccuracyM) return false;
  predictMotionState(fix, nowMs);

  const double elapsed = differenceAsDouble(nowMs, lastSampleAtMs_);
  const auto [interval, minDistance] = stateConfig();
  const auto distanceFromLastSample = [&] {
    return haversineDistance(lastSample_->lat, lastSample_->lon, fix.lat, fix.lon);
  };
  if (motionState_ == MotionState::Walking || motionState_ == MotionState::Driving) {
    // Both must hold: late enough, and (after the first sample) far enough.
    if (elapsed < interval) return false;
    return !lastSample_ || distanceFromLastSample() >= minDistance;
  }
  // Stationary: late enough, or moved far enough early.
  if (elapsed >= interval) return true;
  return lastSample_ && distanceFromLastSample() >= minDistance;
}

// The fix is stored before the clock is read: a failing clock leaves it
// recorded with the previous time.
void TrajectoryService::recordSampleInternal(const LocationFix& fix) {
  lastSample_ = fix;
  lastSampleAtMs_ = clock_();
}

}  // namespace kiv::trajectory
