// Navigation towards a target position: distance and bearing from a fix,
// whether the target is reached, and a short guidance text with the time
// to go. Neither operation tests the fix; callers pass one they trust.
#include <cmath>
#include <string>

#include "core/numfmt.h"
#include "field/trajectory.h"

namespace kiv::trajectory {

namespace {

constexpr double kArrivedWithinM = 5.0;
constexpr double kAccurateWithinM = 10.0;
// Below this speed (m/s) no time to go is estimated.
constexpr double kMovingAboveMs = 0.5;
constexpr double kFarAboveM = 100.0;
constexpr double kNearAboveM = 50.0;

}  // namespace

ArrivalCheck TrajectoryService::calculateArrival(const LocationFix& fix, double targetLat, double targetLon) const {
  ArrivalCheck check;
  check.distanceM = haversineDistance(fix.lat, fix.lon, targetLat, targetLon);
  check.bearing = calcBearing(fix.lat, fix.lon, targetLat, targetLon);
  check.arrived = check.distanceM <= kArrivedWithinM;
  check.accurate = fix.accuracy <= kAccurateWithinM;
  return check;
}

// Times and distances in the text are rounded half away from zero.
NavigationInfo TrajectoryService::getNavigationInfo(const LocationFix& fix, double targetLat, double targetLon) const {
  NavigationInfo info;
  info.distanceM = haversineDistance(fix.lat, fix.lon, targetLat, targetLon);
  info.bearing = calcBearing(fix.lat, fix.lon, targetLat, targetLon);
  if (fix.speed && *fix.speed > kMovingAboveMs) info.etaSeconds = std::round(info.distanceM / *fix.speed);
  const std::string rounded = formatNumber(std::round(info.distanceM));
  if (info.distanceM > kFarAboveM) {
    info.message = "距离目标 " + rounded + "m，请继续前进";
  } else if (info.distanceM > kNearAboveM) {
    info.message = "接近目标，距离 " + rounded + "m";
  }
  return info;
}

}  // namespace kiv::trajectory
