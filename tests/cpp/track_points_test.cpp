// Track points: time texts both ways, the speed filter and the running
// distance, statistics, and simplification mapped back by index.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "field/track_json.h"
#include "field/trajectory.h"
#include "track_test_support.h"

namespace {

using kiv::trajectory::LocationFix;
using kiv::trajectory::ProcessedTrackPoint;
using kiv::trajectory::TrackPointQuality;
using kiv::trajectory::TrackStatistics;
using kiv::trajectory::TrajectoryService;
using track_test::fixAt;

constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

// Epoch milliseconds of a UTC civil time, by the C library (an independent
// reference for the parser).
std::int64_t utcMillis(int year, int month, int day, int hour, int minute, int second, int millis = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<std::int64_t>(timegm(&tm)) * 1000 + millis;
}

ProcessedTrackPoint pointAt(const std::string& recordedAt, double cumulative = 0,
                            TrackPointQuality quality = TrackPointQuality::Good) {
  ProcessedTrackPoint point;
  point.recordedAt = recordedAt;
  point.cumulativeDistanceM = cumulative;
  point.quality = quality;
  return point;
}

// The time reader is private to the track service; statistics show what it
// read: the duration from the epoch to the text, or NaN for no value.
double secondsSinceEpochOf(const std::string& text) {
  const TrajectoryService service;
  return service.getTrackStatistics({pointAt("1970-01-01T00:00:00Z"), pointAt(text)}).durationSeconds;
}

TEST(TrackPoints, MillisecondsToText) {
  struct Case {
    std::int64_t millis;
    const char* text;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {utcMillis(2024, 5, 6, 7, 8, 9, 10), "2024-05-06T07:08:09.010Z"},
      {253402300800000, "+010000-01-01T00:00:00.000Z"},
      {253402300799999, "9999-12-31T23:59:59.999Z"},
      {-62167219200000, "0000-01-01T00:00:00.000Z"},
      {-62167219200001, "-000001-12-31T23:59:59.999Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrajectoryService::isoFromMillis(c.millis), c.text) << c.millis;
}

TEST(TrackPoints, TextToMilliseconds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto seconds = [](std::int64_t millis) { return static_cast<double>(millis) / 1000; };
  const std::int64_t base = utcMillis(2024, 5, 6, 7, 8, 9);
  struct Case {
    const char* text;
    double expected;
  };
  const Case cases[] = {
      {"2024-05-06T07:08:09Z", seconds(base)},
      {"2024-05-06T07:08:09", seconds(base)},
      {"2024-05-06T07:08:09.010Z", seconds(base + 10)},
      // The fraction is a decimal fraction of the second, cut after three digits.
      {"2024-05-06T07:08:09.5Z", seconds(base + 500)},
      {"2024-05-06T07:08:09.05Z", seconds(base + 50)},
      {"2024-05-06T07:08:09.123456Z", seconds(base + 123)},
      {"2024-05-06T07:08:09.9999Z", seconds(base + 999)},
      // An offset right after the seconds or the fraction is applied.
      {"2024-05-06T07:08:09+08:00", seconds(base - 8 * 3600000)},
      {"2024-05-06T07:08:09.250-01:30", seconds(base + 250 + 90 * 60000)},
      // Elsewhere it is trailing text, ignored like any other.
      {"2024-05-06T07:08:09Z+08:00", seconds(base)},
      {"2024-05-06T07:08:09 +08:00", seconds(base)},
      {"2024-05-06T07:08:09+8:00", seconds(base)},
      {"2024-05-06T07:08:09Zjunk", seconds(base)},
      // Blanks and signs before each number; no range tests.
      {" 2024- 05-+06T\t07:08:09", seconds(base)},
      {"2024-13-01T00:00:00Z", seconds(utcMillis(2025, 1, 1, 0, 0, 0))},
      {"2024-02-30T25:61:61Z", seconds(utcMillis(2024, 3, 2, 2, 2, 1))},
      {"2024-05-06T07:08:-1Z", seconds(base - 10000)},
      // Not enough numbers, or the wrong separators.
      {"2024-05-06 07:08:09", nan},
      {"2024-05-06t07:08:09", nan},
      {"2024-05-06", nan},
      {"2024-05-06T07:08", nan},
      {"", nan},
      {"not a time", nan},
      // 64-bit limits: of a number, and of the result.
      {"99999999999999999999-01-01T00:00:00Z", nan},
      {"2024-05-06T07:08:99999999999999999999Z", nan},
      {"292278994-08-17T07:12:55.807Z", seconds(kMax64)},
      {"292278994-08-17T07:12:55.808Z", nan},
      {"-292275055-05-16T16:47:04.192Z", seconds(kMin64)},
      {"-292275055-05-16T16:47:04.191Z", nan},
  };
  for (const Case& c : cases) {
    const double got = secondsSinceEpochOf(c.text);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got)) << '"' << c.text << "\" gave " << got;
    } else {
      EXPECT_EQ(got, c.expected) << '"' << c.text << '"';
    }
  }
}

TEST(TrackPoints, TextsRoundTrip) {
  for (const std::int64_t millis : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1714979289010},
                                    std::int64_t{253402300800000}, std::int64_t{-62167219200001}}) {
    EXPECT_EQ(secondsSinceEpochOf(TrajectoryService::isoFromMillis(millis)), static_cast<double>(millis) / 1000);
  }
}

// A point north of the equator at (lat, 120) at a fix time; speeds follow
// from exact-enough distances (the latitude is within a picometre).
ProcessedTrackPoint processedAt(const TrajectoryService& service, double metresNorth, std::int64_t timestamp,
                                const std::optional<ProcessedTrackPoint>& previous) {
  const double lat = metresNorth == 0 ? 0 : track_test::latitudesAround(0, 120, metresNorth).atOrAbove;
  const std::optional<ProcessedTrackPoint> point = service.processTrackPoint(fixAt(lat, 120, timestamp), previous);
  EXPECT_TRUE(point.has_value());
  return point.value_or(ProcessedTrackPoint{});
}

TEST(TrackPoints, FirstPointAndRefusedFixes) {
  const TrajectoryService service;
  LocationFix fix = fixAt(30, 120, utcMillis(2024, 5, 6, 7, 8, 9, 10), 1.5, 12);
  fix.altitude = 55;
  fix.bearing = 270;
  const std::optional<ProcessedTrackPoint> first = service.processTrackPoint(fix, std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->recordedAt, "2024-05-06T07:08:09.010Z");
  EXPECT_EQ(first->alt, 55);
  EXPECT_EQ(first->speed, 1.5);
  EXPECT_EQ(first->bearing, 270);
  EXPECT_EQ(first->accuracy, 12);
  EXPECT_EQ(first->quality, TrackPointQuality::Good);
  EXPECT_EQ(first->cumulativeDistanceM, 0);

  EXPECT_FALSE(service.processTrackPoint(fixAt(30, 120, 1000, std::nullopt, 30.5), std::nullopt));
  EXPECT_FALSE(service.processTrackPoint(fixAt(30, 120, 0), std::nullopt));
  EXPECT_FALSE(service.processTrackPoint(fixAt(30, 181, 1000), first));
}

TEST(TrackPoints, SpeedFilterAndRunningDistance) {
  const TrajectoryService service;
  const std::int64_t t0 = utcMillis(2024, 5, 6, 7, 0, 0);
  const ProcessedTrackPoint start = [&] {
    ProcessedTrackPoint p = processedAt(service, 0, t0, std::nullopt);
    p.cumulativeDistanceM = 1000;  // as if earlier points came before it
    return p;
  }();

  // 500 m in 10 s is 50 m/s: filtered, no distance added.
  const ProcessedTrackPoint jump = processedAt(service, 500, t0 + 10000, start);
  EXPECT_EQ(jump.quality, TrackPointQuality::Filtered);
  EXPECT_EQ(jump.cumulativeDistanceM, 1000);

  // Just short of 400 m in 10 s is good and adds its distance; just past
  // 400 m is filtered.
  const track_test::Bracket at400 = track_test::latitudesAround(0, 120, 400);
  const auto processLat = [&](double lat, std::int64_t t, const ProcessedTrackPoint& previous) {
    return *service.processTrackPoint(fixAt(lat, 120, t), previous);
  };
  const ProcessedTrackPoint under = processLat(at400.below, t0 + 10000, start);
  EXPECT_EQ(under.quality, TrackPointQuality::Good);
  EXPECT_EQ(under.cumulativeDistanceM, 1000 + track_test::distanceNorth(0, 120, at400.below));
  const double over = track_test::distanceNorth(0, 120, at400.atOrAbove);
  EXPECT_EQ(processLat(at400.atOrAbove, t0 + 10000, start).quality,
            over > 400 ? TrackPointQuality::Filtered : TrackPointQuality::Good);

  // The distance is measured from the previous point as passed, filtered or not.
  const ProcessedTrackPoint afterJump = processedAt(service, 510, t0 + 20000, jump);
  EXPECT_EQ(afterJump.quality, TrackPointQuality::Good);
  EXPECT_NEAR(afterJump.cumulativeDistanceM, 1010, 1e-6);
}

TEST(TrackPoints, SpeedFilterSkippedWithoutAUsablePreviousTime) {
  const TrajectoryService service;
  const std::int64_t t0 = utcMillis(2024, 5, 6, 7, 0, 0);
  struct Case {
    const char* what;
    std::string previousTime;
    std::int64_t fixTime;
  };
  const Case cases[] = {
      {"empty previous time", "", t0 + 1000},
      {"unreadable previous time", "yesterday", t0 + 1000},
  };
  for (const Case& c : cases) {
    ProcessedTrackPoint previous = pointAt(c.previousTime, 7);
    previous.lon = 120;
    const ProcessedTrackPoint point = processedAt(service, 5000, c.fixTime, previous);
    EXPECT_EQ(point.quality, TrackPointQuality::Good) << c.what;
    EXPECT_NEAR(point.cumulativeDistanceM, 5007, 1e-6) << c.what;
  }
}

// The previous point as the host passes it (JSON, read as
// trajectoryProcessPoint reads it), then a fix: movement at no measurable
// time is a jump like a too-fast one, and a previous point without a usable
// position is no previous point.
TEST(TrackPoints, JumpsAtNoTimeAndPreviousPointsWithoutAPosition) {
  const TrajectoryService service;
  const std::int64_t t0 = utcMillis(2024, 5, 6, 7, 0, 0);
  const std::string previousAtT0 = R"({"lat":30,"lon":120,"accuracy":5,"recordedAt":")" +
                                   TrajectoryService::isoFromMillis(t0) +
                                   R"(","quality":"good","cumulativeDistanceM":100})";
  // Half a degree of latitude is 55.6 km.
  const double farLat = 30.5;
  const double threeMetresLat = track_test::latitudesAround(30, 120, 3).atOrAbove;
  const double threeMetres = track_test::distanceNorth(30, 120, threeMetresLat);
  const auto filtered = TrackPointQuality::Filtered;
  const auto good = TrackPointQuality::Good;
  struct Case {
    const char* what;
    std::string previousJson;
    double lat;
    std::int64_t fixTime;
    TrackPointQuality quality;
    double cumulative;
  };
  const Case cases[] = {
      {"55.6 km 1 s later", previousAtT0, farLat, t0 + 1000, filtered, 100},
      {"55.6 km at the same time", previousAtT0, farLat, t0, filtered, 100},
      {"55.6 km 1 s earlier", previousAtT0, farLat, t0 - 1000, filtered, 100},
      {"1 mm at the same time", previousAtT0, 30 + 1e-8, t0, filtered, 100},
      {"0 m at the same time", previousAtT0, 30, t0, good, 100},
      {"0 m 1 s earlier", previousAtT0, 30, t0 - 1000, good, 100},
      {"3 m 1 s later", previousAtT0, threeMetresLat, t0 + 1000, good, 100 + threeMetres},
      // No usable position: the first point of a track.
      {"previous {}", "{}", farLat, t0 + 1000, good, 0},
      {"previous lat a text", R"({"lat":"x","lon":120,"cumulativeDistanceM":100})", farLat, t0 + 1000, good, 0},
      {"previous lon missing", R"({"lat":30,"cumulativeDistanceM":100})", farLat, t0 + 1000, good, 0},
      {"previous lat null", R"({"lat":null,"lon":120})", farLat, t0 + 1000, good, 0},
      // A step from an infinite position measures 0 m: only the distance
      // it would carry on shows whether it was taken as a previous point.
      {"previous lon infinite", R"({"lat":30,"lon":-1e400,"cumulativeDistanceM":100})", farLat, t0 + 1000, good, 0},
      {"previous not an object", "[30,120]", farLat, t0 + 1000, good, 0},
  };
  for (const Case& c : cases) {
    const std::optional<ProcessedTrackPoint> previous =
        kiv_napi::previousPointFromJson(kiv::json::parse(c.previousJson));
    const std::optional<ProcessedTrackPoint> point = service.processTrackPoint(fixAt(c.lat, 120, c.fixTime), previous);
    ASSERT_TRUE(point) << c.what;
    EXPECT_EQ(point->quality, c.quality) << c.what;
    EXPECT_EQ(point->cumulativeDistanceM, c.cumulative) << c.what;
  }
  // The other members keep their kind errors.
  EXPECT_THROW(kiv_napi::previousPointFromJson(kiv::json::parse(R"({"lat":"x","recordedAt":1})")),
               kiv::json::Error);
}

TEST(TrackPoints, FilterTimesAtTheEndsOfTheRange) {
  const TrajectoryService service;
  // The earliest time there is, then a fix at the latest: the difference
  // overflows 64 bits and must still give a (tiny) speed.
  const ProcessedTrackPoint earliest = pointAt(TrajectoryService::isoFromMillis(kMin64));
  const ProcessedTrackPoint point = processedAt(service, 5000, kMax64, earliest);
  EXPECT_EQ(point.quality, TrackPointQuality::Good);
  EXPECT_EQ(point.recordedAt, "+292278994-08-17T07:12:55.807Z");
}

TEST(TrackPoints, Statistics) {
  const TrajectoryService service;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto filtered = TrackPointQuality::Filtered;
  struct Case {
    const char* what;
    std::vector<ProcessedTrackPoint> points;
    TrackStatistics expected;
  };
  const Case cases[] = {
      {"empty", {}, {0, 0, 0, 0, 0, 0}},
      {"one point", {pointAt("2024-05-06T07:00:00.000Z", 12)}, {12, 0, 0, 1, 1, 0}},
      {"a track",
       {pointAt("2024-05-06T07:00:00.000Z", 0), pointAt("2024-05-06T07:00:30.000Z", 99, filtered),
        pointAt("2024-05-06T07:01:40.000Z", 150)},
       {150, 100, 1.5, 3, 2, 1}},
      {"last time empty",
       {pointAt("2024-05-06T07:00:00.000Z", 0), pointAt("", 40)},
       {40, nan, 0, 2, 2, 0}},
      {"first time unreadable",
       {pointAt("soon", 0, filtered), pointAt("2024-05-06T07:00:00.000Z", 40)},
       {40, nan, 0, 2, 1, 1}},
      {"last before first",
       {pointAt("2024-05-06T07:00:10.000Z", 0), pointAt("2024-05-06T07:00:00.000Z", 40)},
       {40, -10, 0, 2, 2, 0}},
      {"total is the last running distance, not a sum",
       {pointAt("2024-05-06T07:00:00.000Z", 500), pointAt("2024-05-06T07:00:10.000Z", 20)},
       {20, 10, 2, 2, 2, 0}},
  };
  for (const Case& c : cases) {
    const TrackStatistics s = service.getTrackStatistics(c.points);
    EXPECT_EQ(s.totalDistanceM, c.expected.totalDistanceM) << c.what;
    if (std::isnan(c.expected.durationSeconds)) {
      EXPECT_TRUE(std::isnan(s.durationSeconds)) << c.what;
    } else {
      EXPECT_EQ(s.durationSeconds, c.expected.durationSeconds) << c.what;
    }
    EXPECT_EQ(s.avgSpeedMs, c.expected.avgSpeedMs) << c.what;
    EXPECT_EQ(s.pointCount, c.expected.pointCount) << c.what;
    EXPECT_EQ(s.goodPoints, c.expected.goodPoints) << c.what;
    EXPECT_EQ(s.filteredPoints, c.expected.filteredPoints) << c.what;
  }
}

ProcessedTrackPoint trackPoint(double lon, double lat, int second) {
  ProcessedTrackPoint p = pointAt(TrajectoryService::isoFromMillis(1'700'000'000'000 + second * 1000), second);
  p.lon = lon;
  p.lat = lat;
  return p;
}

std::vector<std::string> timesOf(const std::vector<ProcessedTrackPoint>& points) {
  std::vector<std::string> times;
  for (const ProcessedTrackPoint& p : points) times.push_back(p.recordedAt);
  return times;
}

TEST(TrackPoints, SimplificationKeepsTheChosenPoints) {
  const TrajectoryService service;
  for (std::size_t n = 0; n <= 2; ++n) {
    std::vector<ProcessedTrackPoint> few;
    for (std::size_t i = 0; i < n; ++i) few.push_back(trackPoint(120 + i, 30, static_cast<int>(i)));
    EXPECT_EQ(timesOf(service.simplifyPoints(few, 1)), timesOf(few)) << n << " points";
  }

  const std::vector<ProcessedTrackPoint> collinear = {trackPoint(120, 30, 0), trackPoint(120.5, 30, 1),
                                                      trackPoint(121, 30, 2)};
  EXPECT_EQ(timesOf(service.simplifyPoints(collinear, 0)), timesOf({collinear[0], collinear[2]}));

  // The second point lies within 0.0001 degrees of the kept third one: the
  // third is returned, with all its fields, not its earlier neighbour.
  std::vector<ProcessedTrackPoint> track = {trackPoint(120, 30, 0), trackPoint(120.00001, 30, 1),
                                            trackPoint(120.00002, 30.00005, 2), trackPoint(121, 30, 3)};
  track[2].alt = 12;
  track[2].quality = TrackPointQuality::Filtered;
  const std::vector<ProcessedTrackPoint> kept = service.simplifyPoints(track, 0.00001);
  ASSERT_EQ(timesOf(kept), timesOf({track[0], track[2], track[3]}));
  EXPECT_EQ(kept[1].alt, 12);
  EXPECT_EQ(kept[1].quality, TrackPointQuality::Filtered);
  EXPECT_EQ(kept[1].cumulativeDistanceM, 2);

  // A loop back to the start: the kept last point is the last point, not
  // the earlier visit to the same position.
  const std::vector<ProcessedTrackPoint> loop = {trackPoint(120, 30, 0), trackPoint(121, 31, 1),
                                                 trackPoint(120, 30, 2), trackPoint(121, 31, 3),
                                                 trackPoint(120, 30, 4)};
  EXPECT_EQ(timesOf(service.simplifyPoints(loop, 0.1)), timesOf({loop[0], loop[1], loop[4]}));
}

// Every split at the far end of its range: 20,000 points nest 19,998
// ranges deep, and every point is kept.
TEST(TrackPoints, SimplificationOfAWorstCaseZigzag) {
  const TrajectoryService service;
  constexpr int kPoints = 20000;
  std::vector<ProcessedTrackPoint> zigzag;
  zigzag.reserve(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    const double amplitude = i * 1e-4;
    zigzag.push_back(trackPoint(100 + amplitude, i % 2 == 0 ? amplitude : -amplitude, i));
  }
  const std::vector<ProcessedTrackPoint> kept = service.simplifyPoints(zigzag, 1e-6);
  ASSERT_EQ(kept.size(), zigzag.size());
  EXPECT_EQ(kept.back().recordedAt, zigzag.back().recordedAt);
}

}  // namespace
