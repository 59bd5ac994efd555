// Gauss-Krüger projection and GCJ-02 offset: exact values and round trips.
// (Comparisons with PROJ and gcoord run from JavaScript, tests/js/crs.test.mjs.)
#include "geo/crs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace kiv::crs;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(GaussKruger, CentralMeridianAndEquatorAreExact) {
  for (double m : {-177.0, 0.0, 75.0, 117.0, 123.456}) {
    const PlanePoint origin = gaussKrugerForward(0, m, m);
    EXPECT_EQ(origin.x, 500000);
    EXPECT_EQ(origin.y, 0);
    for (double lat : {-45.5, 12.0, 39.9, 89.0}) EXPECT_EQ(gaussKrugerForward(lat, m, m).x, 500000);
    const GeoPoint back = gaussKrugerInverse(500000, 0, m);
    EXPECT_EQ(back.lat, 0);
    EXPECT_EQ(back.lon, m);
  }
}

// Metres on the ground between two geographic points a short way apart.
double groundError(const GeoPoint& p, double lat, double lon) {
  const double metresPerDegree = 111320;
  return std::hypot((p.lat - lat) * metresPerDegree, (p.lon - lon) * metresPerDegree * std::cos(lat * M_PI / 180));
}

TEST(GaussKruger, RoundTripWithinTheSeriesAccuracy) {
  double worstWithin3 = 0;
  double worstWithin6 = 0;
  for (double lat = -60; lat <= 60; lat += 2.5) {
    for (double offset = -6; offset <= 6; offset += 0.5) {
      const double cm = 111;
      const PlanePoint p = gaussKrugerForward(lat, cm + offset, cm);
      const double error = groundError(gaussKrugerInverse(p.x, p.y, cm), lat, cm + offset);
      double& worst = std::fabs(offset) <= 3 ? worstWithin3 : worstWithin6;
      worst = std::max(worst, error);
    }
  }
  EXPECT_LT(worstWithin3, 0.001);
  EXPECT_LT(worstWithin6, 0.08);
  // At 6° and 45° the truncation shows: about 5 cm.
  const PlanePoint far = gaussKrugerForward(45, 123, 117);
  EXPECT_NEAR(groundError(gaussKrugerInverse(far.x, far.y, 117), 45, 123), 0.05, 0.02);
}

TEST(GaussKruger, SouthernLatitudesHaveNegativeNorthings) {
  const PlanePoint p = gaussKrugerForward(-33.9, 18.4, 21);
  EXPECT_LT(p.y, 0);
  EXPECT_LT(p.x, 500000);
  const GeoPoint back = gaussKrugerInverse(p.x, p.y, 21);
  EXPECT_NEAR(back.lat, -33.9, 1e-8);
  EXPECT_NEAR(back.lon, 18.4, 1e-8);
  // Mirror symmetry about the equator and the central meridian.
  const PlanePoint north = gaussKrugerForward(33.9, 23.6, 21);
  EXPECT_NEAR(north.y, -p.y, 1e-6);
  EXPECT_NEAR(north.x - 500000, 500000 - p.x, 1e-6);
}

TEST(GaussKruger, NonFiniteInputGivesNonFiniteOutput) {
  EXPECT_TRUE(std::isnan(gaussKrugerForward(kNaN, 114, 114).y));
  EXPECT_TRUE(std::isnan(gaussKrugerForward(30, 114, kNaN).x));
  EXPECT_FALSE(std::isfinite(gaussKrugerInverse(INFINITY, 0, 114).lon));
  EXPECT_TRUE(std::isnan(wgsToGcj(kNaN, 116).lat));
}

TEST(Gcj02, ShiftsEveryPoint) {
  const GeoPoint beijing = wgsToGcj(39.9, 116.4);
  EXPECT_NEAR(beijing.lat, 39.90140, 5e-6);
  EXPECT_NEAR(beijing.lon, 116.40624, 5e-6);
  // No China bounds test: New York moves too.
  const GeoPoint newYork = wgsToGcj(40.7, -74);
  EXPECT_NE(newYork.lat, 40.7);
  EXPECT_NE(newYork.lon, -74);
}

}  // namespace
