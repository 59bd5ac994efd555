// Navigation towards a target: the arrival and accuracy limits, the time to
// go and the guidance texts on both sides of their distance limits.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "field/trajectory.h"
#include "track_test_support.h"

namespace {

using kiv::trajectory::LocationFix;
using kiv::trajectory::TrajectoryService;
using track_test::fixAt;
using track_test::latitudesAround;

// The fix stands on the equator at longitude 120; targets lie due north.
LocationFix standing(std::optional<double> speed = std::nullopt, double accuracy = 5) {
  return fixAt(0, 120, 1, speed, accuracy);
}

TEST(TrackNavigation, ArrivalAndAccuracyLimits) {
  const TrajectoryService service;
  const auto arrivedAt = [&](double lat) { return service.calculateArrival(standing(), lat, 120).arrived; };
  const track_test::Bracket five = latitudesAround(0, 120, 5);
  EXPECT_TRUE(arrivedAt(five.below));
  EXPECT_EQ(arrivedAt(five.atOrAbove), track_test::distanceNorth(0, 120, five.atOrAbove) == 5);
  EXPECT_FALSE(arrivedAt(latitudesAround(0, 120, 5.01).atOrAbove));

  const auto check = service.calculateArrival(standing(std::nullopt, 10), 1, 120);
  EXPECT_TRUE(check.accurate);
  EXPECT_EQ(check.bearing, 0);
  EXPECT_DOUBLE_EQ(check.distanceM, TrajectoryService::haversineDistance(0, 120, 1, 120));
  EXPECT_FALSE(service.calculateArrival(standing(std::nullopt, 10.01), 1, 120).accurate);
}

TEST(TrackNavigation, TimeToGo) {
  const TrajectoryService service;
  const double lat101 = latitudesAround(0, 120, 101).atOrAbove;
  EXPECT_FALSE(service.getNavigationInfo(standing(), lat101, 120).etaSeconds);
  EXPECT_FALSE(service.getNavigationInfo(standing(0.5), lat101, 120).etaSeconds);
  // 101 m at 2 m/s is 50.5 s, rounded away from zero.
  const auto info = service.getNavigationInfo(standing(2.0), lat101, 120);
  EXPECT_EQ(info.etaSeconds, 51);
  EXPECT_EQ(info.message, "距离目标 101m，请继续前进");
}

TEST(TrackNavigation, GuidanceTexts) {
  const TrajectoryService service;
  struct Case {
    double lat;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {latitudesAround(0, 120, 100).atOrAbove, "距离目标 100m，请继续前进"},
      {latitudesAround(0, 120, 100).below, "接近目标，距离 100m"},
      {latitudesAround(0, 120, 99.6).atOrAbove, "接近目标，距离 100m"},
      {latitudesAround(0, 120, 50).atOrAbove, "接近目标，距离 50m"},
      {latitudesAround(0, 120, 50).below, std::nullopt},
      {latitudesAround(0, 120, 1234.5).atOrAbove, "距离目标 1235m，请继续前进"},
      {0, std::nullopt},
  };
  for (const Case& c : cases) {
    const double distance = track_test::distanceNorth(0, 120, c.lat);
    // A distance of exactly 100 m or 50 m belongs to the nearer text.
    std::optional<std::string> expected = c.message;
    if (distance == 100) expected = "接近目标，距离 100m";
    if (distance == 50) expected = std::nullopt;
    EXPECT_EQ(service.getNavigationInfo(standing(), c.lat, 120).message, expected) << distance;
  }
}

}  // namespace
