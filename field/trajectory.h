// The GPS track service: which device fixes become samples of a recorded
// track, how a kept fix becomes a processed track point, the statistics and
// the simplification of a stored track, navigation towards a target, and the
// recovery of tracks left 'recording' when the application stopped.
//
// One service serves one recording. It keeps the motion state and the last
// fix and sample; the host keeps the track itself (the points), so every
// operation on points takes them as arguments and reads at most `config`.
//
// Distances and bearings are spherical (radius 6371000 m) on latitude and
// longitude in degrees. Times are epoch milliseconds from an injectable
// clock; the default clock has whole-second resolution.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace kiv::db {
class Database;
}

namespace kiv::trajectory {

// Values above Manual make a fix invalid.
enum class LocationSource : std::uint32_t { Default = 0, Network = 1, Fused = 2, Manual = 3 };

enum class MotionState : std::int32_t { Stationary = 0, Walking = 1, Driving = 2 };

enum class TrackPointQuality : std::int32_t { Good = 0, Filtered = 1 };

// One position fix as the device delivers it.
struct LocationFix {
  double lat = 0;
  double lon = 0;
  std::optional<double> altitude;
  double accuracy = 0;  // horizontal radius, metres
  std::optional<double> speed;    // metres per second
  std::optional<double> bearing;  // degrees
  LocationSource source = LocationSource::Default;
  std::int64_t timestamp = 0;  // epoch milliseconds
  bool isMock = false;
};

struct SamplingConfig {
  double stationaryIntervalMs = 15000;
  double stationaryMinDistanceM = 5;
  double walkingIntervalMs = 5000;
  double walkingMinDistanceM = 8;
  double drivingIntervalMs = 1000;
  double drivingMinDistanceM = 20;
  double maxAccuracyM = 30;
};

struct ProcessedTrackPoint {
  double lat = 0;
  double lon = 0;
  std::optional<double> alt;
  double accuracy = 0;
  std::optional<double> speed;
  std::optional<double> bearing;
  std::string recordedAt;  // ISO 8601 UTC text of the fix time
  TrackPointQuality quality = TrackPointQuality::Good;
  double cumulativeDistanceM = 0;
};

struct TrackStatistics {
  double totalDistanceM = 0;
  double durationSeconds = 0;  // NaN when the first or last time is unreadable
  double avgSpeedMs = 0;
  std::int64_t pointCount = 0;
  std::int64_t goodPoints = 0;
  std::int64_t filteredPoints = 0;
};

struct ArrivalCheck {
  double distanceM = 0;
  double bearing = 0;
  bool arrived = false;
  bool accurate = false;
};

struct NavigationInfo {
  double distanceM = 0;
  double bearing = 0;
  std::optional<double> etaSeconds;
  std::optional<std::string> message;
};

// One row of the tracks table as the native recovery listing reads it.
struct TrackRecord {
  std::string id;
  std::string projectId;
  std::string name;
  std::string purpose;
  std::string startAt;
  std::optional<std::string> endAt;
  double distanceM = 0;
  std::int64_t pointCount = 0;
  std::string state;
};

class TrajectoryService {
 public:
  using Clock = std::function<std::int64_t()>;

  TrajectoryService();
  explicit TrajectoryService(SamplingConfig config);
  TrajectoryService(SamplingConfig config, Clock clock);

  TrajectoryService(const TrajectoryService&) = delete;
  TrajectoryService& operator=(const TrajectoryService&) = delete;

  // --- sampling -----------------------------------------------------------

  static bool isValidFix(const LocationFix& fix);
  // Great-circle distance in metres; symmetric in its two points.
  static double haversineDistance(double lat1, double lon1, double lat2, double lon2);
  // Initial bearing from point 1 to point 2, degrees in [0, 360), 0 = north.
  static double calcBearing(double lat1, double lon1, double lat2, double lon2);

  void predictMotionState(const LocationFix& fix, std::int64_t nowMs);
  // (interval in ms, minimum distance in m) of the current motion state.
  std::pair<double, double> stateConfig() const;
  // Whether the fix is to be recorded as the next sample. Moves the motion
  // state and the last fix forward, never the last sample.
  bool shouldSample(const LocationFix& fix);
  // Records the fix (as given, untested) as the last sample, stamped by the clock.
  void recordSampleInternal(const LocationFix& fix);

  // --- points, statistics, simplification ----------------------------------

  static std::string isoFromMillis(std::int64_t millis);
  ProcessedTrackPoint buildProcessedPoint(const LocationFix& fix) const;
  // The processed point of a kept fix, or nothing for an invalid or
  // inaccurate fix. `previous` is the point the host recorded before it.
  std::optional<ProcessedTrackPoint> processTrackPoint(const LocationFix& fix,
                                                       const std::optional<ProcessedTrackPoint>& previous) const;
  TrackStatistics getTrackStatistics(const std::vector<ProcessedTrackPoint>& points) const;
  // Douglas-Peucker in the plane of longitude (x) and latitude (y), in
  // degrees: the tolerance is a distance in degrees, at least 0. Returns
  // exactly the points the simplification kept.
  std::vector<ProcessedTrackPoint> simplifyPoints(const std::vector<ProcessedTrackPoint>& points,
                                                  double tolerance) const;

  // --- navigation -----------------------------------------------------------

  ArrivalCheck calculateArrival(const LocationFix& fix, double targetLat, double targetLon) const;
  NavigationInfo getNavigationInfo(const LocationFix& fix, double targetLat, double targetLon) const;

  // --- recovery of interrupted tracks ---------------------------------------

  // Tracks left 'recording' with no update for more than five minutes.
  std::vector<TrackRecord> findRecoveryTracks(db::Database& db) const;
  // Marks a recording (or already recovered) track 'recovered', stamped by
  // the clock; a finished track, or an id that names no track, is left alone.
  void recoverTrack(db::Database& db, const std::string& trackId) const;

  // --- state (read by tests and by the host's diagnostics) -----------------

  const SamplingConfig& config() const { return config_; }
  MotionState motionState() const { return motionState_; }
  std::int64_t motionStateAtMs() const { return motionStateAtMs_; }
  const std::optional<LocationFix>& lastFix() const { return lastFix_; }
  const std::optional<LocationFix>& lastSample() const { return lastSample_; }
  std::int64_t lastSampleAtMs() const { return lastSampleAtMs_; }

 private:
  SamplingConfig config_;
  Clock clock_;
  std::optional<LocationFix> lastFix_;
  std::int64_t lastSampleAtMs_ = 0;
  std::optional<LocationFix> lastSample_;
  MotionState motionState_ = MotionState::Stationary;
  std::int64_t motionStateAtMs_ = 0;
};

// The interrupted tracks with every column of the tracks table, one JSON
// object per row (columns in table order), for the host's listing.
json::Value listRecoveryTracksJson(db::Database& db);

}  // namespace kiv::trajectory
