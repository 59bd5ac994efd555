// Track sampling with an injected clock: fix validity, the motion state and
// its hold time, the time and distance rules of each state, and clocks at
// the ends of the 64-bit range.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <random>

#include "field/trajectory.h"
#include "track_test_support.h"
#include "tests/cpp/oracle_seed.h"

namespace {

using kiv::trajectory::LocationFix;
using kiv::trajectory::LocationSource;
using kiv::trajectory::MotionState;
using kiv::trajectory::TrajectoryService;
using track_test::fixAt;
using track_test::ManualClock;
using track_test::serviceWith;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The 64-bit limits are used both as fix timestamps and as clock readings.
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

// Each case changes one field of an ordinary fix. The latitude limits ±90 and longitude limits
// ±180 are inclusive, and one representable step past them is refused. NaN or infinite values are
// refused, accuracy may be 0 but not negative, the timestamp must be at least 1, and a source
// outside the listed values is refused.
TEST(TrackSampling, FixValidity) {
  struct Case {
    const char* what;
    std::function<void(LocationFix&)> change;
    bool valid;
  };
  const Case cases[] = {
      {"ordinary", [](LocationFix&) {}, true},
      {"lat 90", [](LocationFix& f) { f.lat = 90; }, true},
      {"lat -90", [](LocationFix& f) { f.lat = -90; }, true},
      {"lat just above 90", [](LocationFix& f) { f.lat = std::nextafter(90.0, 91.0); }, false},
      {"lon -180", [](LocationFix& f) { f.lon = -180; }, true},
      {"lon 180", [](LocationFix& f) { f.lon = 180; }, true},
      {"lon just below -180", [](LocationFix& f) { f.lon = std::nextafter(-180.0, -181.0); }, false},
      {"NaN lat", [](LocationFix& f) { f.lat = kNaN; }, false},
      {"NaN lon", [](LocationFix& f) { f.lon = kNaN; }, false},
      {"infinite lon", [](LocationFix& f) { f.lon = kInf; }, false},
      {"accuracy 0", [](LocationFix& f) { f.accuracy = 0; }, true},
      {"negative accuracy", [](LocationFix& f) { f.accuracy = -0.1; }, false},
      {"infinite accuracy", [](LocationFix& f) { f.accuracy = kInf; }, false},
      {"NaN accuracy", [](LocationFix& f) { f.accuracy = kNaN; }, false},
      {"timestamp 0", [](LocationFix& f) { f.timestamp = 0; }, false},
      {"timestamp 1", [](LocationFix& f) { f.timestamp = 1; }, true},
      {"smallest timestamp", [](LocationFix& f) { f.timestamp = kMin64; }, false},
      {"source manual", [](LocationFix& f) { f.source = LocationSource::Manual; }, true},
      {"source 4", [](LocationFix& f) { f.source = static_cast<LocationSource>(4); }, false},
  };
  for (const Case& c : cases) {
    LocationFix fix = fixAt(30, 120);
    c.change(fix);
    EXPECT_EQ(TrajectoryService::isValidFix(fix), c.valid) << c.what;
  }
}

// Speeds up to 0.5 inclusive are stationary, above 0.5 up to 5 inclusive are walking, and above 5
// are driving. A missing, NaN or negative speed counts as stationary, and infinity counts as
// driving.
TEST(TrackSampling, MotionClassesFromSpeed) {
  struct Case {
    std::optional<double> speed;
    MotionState state;
  };
  const Case cases[] = {{std::nullopt, MotionState::Stationary}, {0.5, MotionState::Stationary},
                        {std::nextafter(0.5, 1.0), MotionState::Walking}, {5, MotionState::Walking},
                        {5.01, MotionState::Driving}, {kNaN, MotionState::Stationary},
                        {-10, MotionState::Stationary}, {kInf, MotionState::Driving}};
  for (const Case& c : cases) {
    // Each case gets a fresh service, so no earlier state's hold time can keep the old state.
    auto clock = std::make_shared<ManualClock>();
    TrajectoryService service = serviceWith(clock);
    // The time passed in, not the clock, becomes the state's timestamp.
    service.predictMotionState(fixAt(30, 120, 1, c.speed), 1000);
    EXPECT_EQ(service.motionState(), c.state) << (c.speed ? *c.speed : -1.0);
    EXPECT_EQ(service.motionStateAtMs(), 1000);
  }
}

// The state is held while at most 3000 ms have passed since it was set; at 103001 ms it is
// re-evaluated and restamped.
TEST(TrackSampling, MotionStateHeldForThreeSeconds) {
  auto clock = std::make_shared<ManualClock>();
  TrajectoryService service = serviceWith(clock);
  clock->nowMs = 100000;
  EXPECT_TRUE(service.shouldSample(fixAt(30, 120, 1, 10)));
  EXPECT_EQ(service.motionState(), MotionState::Driving);

  // 3000 ms later the state stays, though the fix now says walking; the
  // fix still becomes the last fix.
  clock->nowMs = 103000;
  // The result is ignored here; only the effects on the state and the last fix are checked.
  service.shouldSample(fixAt(30.001, 120, 2, 1));
  EXPECT_EQ(service.motionState(), MotionState::Driving);
  EXPECT_EQ(service.motionStateAtMs(), 100000);
  // The fix is stored as the last fix even while the state is held.
  EXPECT_EQ(service.lastFix()->lat, 30.001);

  clock->nowMs = 103001;
  service.shouldSample(fixAt(30.002, 120, 3, 1));
  EXPECT_EQ(service.motionState(), MotionState::Walking);
  EXPECT_EQ(service.motionStateAtMs(), 103001);
}

TEST(TrackSampling, RefusedFixesChangeNothing) {
  auto clock = std::make_shared<ManualClock>();
  TrajectoryService service = serviceWith(clock);
  clock->nowMs = 50000;

  // Latitude 91 is invalid, so the call returns before the clock is read.
  EXPECT_FALSE(service.shouldSample(fixAt(91, 120, 1, 10)));
  EXPECT_EQ(clock->readings, 0) << "an invalid fix does not read the clock";

  // An accuracy of 30.5 is above the limit of 30, so the fix is refused after validation and
  // leaves the last fix, the state and its timestamp at their starting values.
  EXPECT_FALSE(service.shouldSample(fixAt(30, 120, 1, 10, 30.5)));
  EXPECT_FALSE(service.lastFix().has_value());
  EXPECT_EQ(service.motionState(), MotionState::Stationary);
  EXPECT_EQ(service.motionStateAtMs(), 0);

  // The limit itself is accepted.
  EXPECT_TRUE(service.shouldSample(fixAt(30, 120, 1, 10, 30)));
  EXPECT_EQ(service.motionState(), MotionState::Driving);
}

// A service whose last sample was taken at `sampledAtMs` at (0, 120) and
// whose motion state is that of `speed`, fixed at the same time.
struct Recording {
  // Members start in declaration order, so the clock must be declared before the service that
  // serviceWith builds from it.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  TrajectoryService service = serviceWith(clock);

  // shouldSample sets the motion state and the last fix, and recordSampleInternal then stores the
  // sample stamped with the clock's time; asking alone records nothing.
  Recording(std::optional<double> speed, std::int64_t sampledAtMs) {
    clock->nowMs = sampledAtMs;
    const LocationFix first = fixAt(0, 120, 1, speed);
    EXPECT_TRUE(service.shouldSample(first));
    service.recordSampleInternal(first);
  }

  // Asks about a fix `metres` north of the last sample (or a latitude step
  // short of it), `afterMs` later.
  bool sampleAfter(std::int64_t afterMs, double metres, bool justShort, std::optional<double> speed) {
    // The time is taken relative to the stored sample's stamp, not to the constructor's argument.
    clock->nowMs = service.lastSampleAtMs() + afterMs;
    double lat = 0;
    // With no distance the latitude stays 0, the position of the last sample.
    if (metres > 0) {
      const track_test::Bracket around = track_test::latitudesAround(0, 120, metres);
      lat = justShort ? around.below : around.atOrAbove;
    }
    // The same speed is given again, so the motion state cannot change between the constructor and
    // this question.
    return service.shouldSample(fixAt(lat, 120, 2, speed));
  }
};

// A stationary track is sampled at 10 s once it has moved at least 5 m, or after at least 15 s
// without moving. A walking track is never sampled before 5 s, even 100 m away, and needs at least
// 8 m after that. A driving track needs at least 1 s and at least 20 m.
TEST(TrackSampling, TimeAndDistanceRulesOfEachState) {
  struct Case {
    const char* what;
    std::optional<double> speed;
    std::int64_t afterMs;
    double metres;
    bool justShort;
    bool sampled;
  };
  const Case cases[] = {
      {"stationary, early, 6 m", std::nullopt, 10000, 6, false, true},
      {"stationary, early, 5 m", std::nullopt, 10000, 5, false, true},
      {"stationary, early, just short of 5 m", std::nullopt, 10000, 5, true, false},
      {"stationary, early, 4 m", std::nullopt, 10000, 4, false, false},
      {"stationary, 15 s, no move", std::nullopt, 15000, 0, false, true},
      {"stationary, 14.999 s, no move", std::nullopt, 14999, 0, false, false},
      {"walking, 4 s, 100 m", 1.0, 4000, 100, false, false},
      {"walking, 6 s, 7 m", 1.0, 6000, 7, false, false},
      {"walking, 6 s, 8 m", 1.0, 6000, 8, false, true},
      {"walking, 6 s, just short of 8 m", 1.0, 6000, 8, true, false},
      {"walking, 5 s, 8 m", 1.0, 5000, 8, false, true},
      {"driving, 999 ms, 500 m", 10.0, 999, 500, false, false},
      {"driving, 1 s, 20 m", 10.0, 1000, 20, false, true},
      {"driving, 1 s, just short of 20 m", 10.0, 1000, 20, true, false},
  };
  for (const Case& c : cases) {
    // Each case starts from its own recording at 1,000,000 ms, so the cases share no state.
    Recording recording(c.speed, 1'000'000);
    EXPECT_EQ(recording.sampleAfter(c.afterMs, c.metres, c.justShort, c.speed), c.sampled) << c.what;
  }
}

// The distance rule is "at least": a fix at exactly the minimum distance
// (a distance the formula attains, set as the threshold) is sampled.
TEST(TrackSampling, MinimumDistanceItselfIsEnough) {
  // The threshold is set to a distance the formula actually gives for this latitude, so equality
  // with the minimum is reached exactly.
  const double lat = 0.0001;
  const double exact = track_test::distanceNorth(0, 120, lat);
  kiv::trajectory::SamplingConfig config;
  config.walkingMinDistanceM = exact;
  config.stationaryMinDistanceM = exact;
  // The speeds cover the stationary case (no speed) and the walking case (1 m/s).
  for (const std::optional<double> speed : {std::optional<double>(), std::optional<double>(1.0)}) {
    auto clock = std::make_shared<ManualClock>();
    TrajectoryService service = serviceWith(clock, config);
    clock->nowMs = 1'000'000;
    service.recordSampleInternal(fixAt(0, 120, 1, speed));
    // Waiting 6000 ms passes walking's 5 s interval but not stationary's 15 s, so only the
    // distance decides.
    clock->nowMs += 6000;
    EXPECT_TRUE(service.shouldSample(fixAt(lat, 120, 2, speed)));
    // The accepted question above recorded nothing, so this fix is still measured from the sample
    // at the start.
    EXPECT_FALSE(service.shouldSample(fixAt(track_test::latitudesAround(0, 120, exact).below, 120, 3, speed)));
  }
}

// The speeds cover stationary, walking and driving.
TEST(TrackSampling, FirstFixIsSampledInEveryStateWithTheDefaultClock) {
  for (const std::optional<double> speed : {std::optional<double>(), std::optional<double>(1.0),
                                            std::optional<double>(30.0)}) {
    TrajectoryService service;
    EXPECT_TRUE(service.shouldSample(fixAt(30, 120, 1, speed)));
    EXPECT_FALSE(service.lastSample().has_value()) << "asking records nothing";
    service.recordSampleInternal(fixAt(30, 120, 1, speed));
    // The default clock's readings end in three zeros and lie after 1.6e12 ms.
    EXPECT_EQ(service.lastSampleAtMs() % 1000, 0) << "the default clock counts whole seconds";
    EXPECT_GT(service.lastSampleAtMs(), 1'600'000'000'000);
  }
}

// recordSampleInternal does no validity test: it stores even an invalid fix, stamps it with the
// clock, and leaves the last fix untouched.
TEST(TrackSampling, RecordingTakesTheFixAsGivenAndStampsIt) {
  auto clock = std::make_shared<ManualClock>();
  TrajectoryService service = serviceWith(clock);
  clock->nowMs = 42;
  LocationFix invalid = fixAt(200, 120, 0);
  service.recordSampleInternal(invalid);
  EXPECT_EQ(service.lastSample()->lat, 200);
  EXPECT_EQ(service.lastSampleAtMs(), 42);
  EXPECT_FALSE(service.lastFix().has_value());
}

TEST(TrackSampling, EmptyClockFailsAfterTheValidityTest) {
  // An empty clock is only called once a fix passes validation, so the invalid longitude 500 gives
  // false without throwing.
  TrajectoryService service({}, TrajectoryService::Clock());
  EXPECT_FALSE(service.shouldSample(fixAt(30, 500, 1)));
  EXPECT_THROW(service.shouldSample(fixAt(30, 120, 1)), std::bad_function_call);
  // shouldSample reads the clock before it stores the last fix, so the throw leaves none.
  EXPECT_FALSE(service.lastFix().has_value());
  EXPECT_THROW(service.recordSampleInternal(fixAt(31, 120, 1)), std::bad_function_call);
  EXPECT_EQ(service.lastSample()->lat, 31) << "the fix is stored before the clock fails";
  // The stamp keeps its starting value of 0 because the clock threw before it was set.
  EXPECT_EQ(service.lastSampleAtMs(), 0);
}

// Clock readings at both ends of the 64-bit range: the differences are
// taken without overflow (UBSan would report a wrapped subtraction).
TEST(TrackSampling, ClockAtTheEndsOfTheRange) {
  auto clock = std::make_shared<ManualClock>();
  TrajectoryService service = serviceWith(clock);
  clock->nowMs = kMin64;
  // With the clock at the lowest reading, the elapsed time is far below the walking interval, so
  // even this first fix is refused; the state is still set and takes that reading as its time.
  EXPECT_FALSE(service.shouldSample(fixAt(30, 120, 1, 1.0))) << "walking, elapsed far below the interval";
  service.recordSampleInternal(fixAt(30, 120, 1, 1.0));
  EXPECT_EQ(service.motionStateAtMs(), kMin64);

  clock->nowMs = kMax64;
  // kMax64 minus kMin64 does not fit in 64 bits, yet it must count as a long elapsed time: the
  // hold has passed and one degree of longitude is far beyond the 20 m driving minimum.
  EXPECT_TRUE(service.shouldSample(fixAt(30, 121, 2, 10.0)));
  EXPECT_EQ(service.motionState(), MotionState::Driving) << "the hold time has long passed";

  service.recordSampleInternal(fixAt(30, 121, 2, 10.0));
  // A reading earlier than the last sample gives a negative elapsed time, so the fix is refused
  // and the state is not re-evaluated.
  clock->nowMs = kMin64;
  EXPECT_FALSE(service.shouldSample(fixAt(30, 122, 3, 10.0)));
  EXPECT_EQ(service.motionState(), MotionState::Driving) << "a clock gone backwards holds the state";
}

TEST(TrackSampling, SphericalDistanceAndBearing) {
  // Half the circumference of a sphere of radius 6,371,000 m is the largest distance between any
  // two points on it.
  constexpr double kHalfCircumference = 6371000.0 * std::numbers::pi;
  EXPECT_EQ(TrajectoryService::haversineDistance(30, 120, 30, 120), 0);
  EXPECT_DOUBLE_EQ(TrajectoryService::haversineDistance(0, 0, 0, 180), kHalfCircumference);
  EXPECT_DOUBLE_EQ(TrajectoryService::haversineDistance(90, 0, -90, 0), kHalfCircumference);
  // Swapping the two points must give exactly the same distance, not merely a close one.
  EXPECT_EQ(TrajectoryService::haversineDistance(10, 20, -30, 40),
            TrajectoryService::haversineDistance(-30, 40, 10, 20));

  EXPECT_EQ(TrajectoryService::calcBearing(0, 0, 1, 0), 0);
  EXPECT_DOUBLE_EQ(TrajectoryService::calcBearing(0, 0, 0, 1), 90);
  EXPECT_DOUBLE_EQ(TrajectoryService::calcBearing(0, 0, -1, 0), 180);
  EXPECT_DOUBLE_EQ(TrajectoryService::calcBearing(0, 0, 0, -1), 270);
  // Identical points give a bearing of 0.
  EXPECT_EQ(TrajectoryService::calcBearing(30, 120, 30, 120), 0);
}

// Near antipodal points the haversine term can round above 1; the distance
// must still be a number no larger than half the circumference.
TEST(TrackSampling, NearlyAntipodalPointsGiveADistance) {
  // Each second point is the antipode of the first, moved by up to 1e-7 degrees. Latitudes stay
  // within ±89 of the poles, and first longitudes in [-180, 0] keep the second ones within [0,
  // 180].
  constexpr double kHalfCircumference = 6371000.0 * std::numbers::pi;
  const kiv_test::OracleSeed seed(11);
  std::mt19937_64 random(seed.value());
  std::uniform_real_distribution<double> lat(-89, 89);
  std::uniform_real_distribution<double> lon(-180, 0);
  std::uniform_real_distribution<double> jitter(-1e-7, 1e-7);
  int termAboveOne = 0;
  for (int i = 0; i < 100000; ++i) {
    const double lat1 = lat(random);
    const double lon1 = lon(random);
    const double lat2 = -lat1 + jitter(random);
    const double lon2 = lon1 + 180 + jitter(random);
    // The term as the formula computes it, before any clamping.
    const double r = std::numbers::pi / 180;
    const double s1 = std::sin((lat2 * r - lat1 * r) / 2);
    const double s2 = std::sin((lon2 - lon1) * r / 2);
    // This counts the draws whose term, as the formula computes it, rounds above 1.
    if (s1 * s1 + std::cos(lat1 * r) * std::cos(lat2 * r) * s2 * s2 > 1) ++termAboveOne;
    const double d = TrajectoryService::haversineDistance(lat1, lon1, lat2, lon2);
    ASSERT_FALSE(std::isnan(d)) << lat1 << " " << lon1 << " " << lat2 << " " << lon2;
    // A term above 1 must not turn into NaN or a distance beyond half the circumference; only a
    // relative excess of 1e-15 is allowed.
    ASSERT_LE(d, kHalfCircumference * (1 + 1e-15));
  }
  // At least one draw must have rounded above 1, or the loop never reached the case it is meant to
  // test.
  EXPECT_GT(termAboveOne, 0) << "the sample reached the rounding it is meant to test";
}

}  // namespace
