// Helpers shared by the track service tests: fixes, an injectable clock,
// and positions at an exact haversine distance (so that boundary rules such
// as "at least 8 m" can be tested at the boundary itself).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>

#include "field/trajectory.h"

namespace track_test {

using kiv::trajectory::LocationFix;
using kiv::trajectory::TrajectoryService;

inline LocationFix fixAt(double lat, double lon, std::int64_t timestamp = 1'700'000'000'000,
                         std::optional<double> speed = std::nullopt, double accuracy = 5) {
  LocationFix fix;
  fix.lat = lat;
  fix.lon = lon;
  fix.accuracy = accuracy;
  fix.speed = speed;
  fix.timestamp = timestamp;
  return fix;
}

// A clock the test moves by hand; it counts its readings.
struct ManualClock {
  std::int64_t nowMs = 0;
  int readings = 0;
};

inline TrajectoryService serviceWith(const std::shared_ptr<ManualClock>& clock,
                                     kiv::trajectory::SamplingConfig config = {}) {
  return TrajectoryService(config, [clock] {
    ++clock->readings;
    return clock->nowMs;
  });
}

// Two adjacent latitudes north of (lat, lon) whose haversine distances from
// it bracket `metres`: below < metres <= atOrAbove. Rounding lets the
// distance skip some doubles, so a boundary rule is tested on both sides of
// it, one latitude step (a few picometres) apart.
struct Bracket {
  double below;
  double atOrAbove;
};

inline double distanceNorth(double lat, double lon, double toLat) {
  return TrajectoryService::haversineDistance(lat, lon, toLat, lon);
}

inline Bracket latitudesAround(double lat, double lon, double metres) {
  double candidate = lat + metres / 6371000.0 * 180.0 / std::numbers::pi;
  // Start safely below, then walk up one double at a time.
  for (int i = 0; i < 256 && distanceNorth(lat, lon, candidate) >= metres; ++i) {
    candidate = std::nextafter(candidate, -90.0);
  }
  for (int i = 0; i < 4096; ++i) {
    const double next = std::nextafter(candidate, 90.0);
    if (distanceNorth(lat, lon, candidate) < metres && distanceNorth(lat, lon, next) >= metres) {
      return {candidate, next};
    }
    candidate = next;
  }
  ADD_FAILURE() << "no latitudes around " << metres << " m";
  return {candidate, candidate};
}

// The latitude `metres` north, within a latitude step.
inline double latitudeAtDistance(double lat, double lon, double metres) {
  return latitudesAround(lat, lon, metres).atOrAbove;
}

}  // namespace track_test
