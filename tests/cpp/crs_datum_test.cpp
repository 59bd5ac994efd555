// Ellipsoids, geodetic <-> geocentric, three- and seven-parameter transforms
// and their solvers, checked against PROJ's cct where PROJ has the same
// operation (+proj=cart, +proj=helmert +convention=coordinate_frame).
#include "geo/crs_datum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "tests/cpp/proj_reference.h"
#include "tests/cpp/refusal.h"

namespace {

using namespace kiv::datum;
using kiv_test::refusal;
using kiv_test::Coord4;
using kiv_test::runCct;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const Ellipsoid kAll[] = {Ellipsoid::WGS84, Ellipsoid::CGCS2000, Ellipsoid::Xian80, Ellipsoid::Beijing54};
// An enumerator value cast from 4, outside kAll; every function handed it is expected to refuse
// with the unknown-ellipsoid message, which pins the enum range checks.
const Ellipsoid kBogus = static_cast<Ellipsoid>(4);

// Builds PROJ's ellipsoid arguments from the same kSemiMajor and kInverseFlattening tables the
// library reads, indexed by the enum's integer value, so cct works on exactly our ellipsoid; 17
// significant digits let every double read back bit for bit.
std::string projEllipsoid(Ellipsoid e) {
  std::ostringstream s;
  s.precision(17);
  s << "+a=" << kSemiMajor[static_cast<int>(e)] << " +rf=" << kInverseFlattening[static_cast<int>(e)];
  return s.str();
}

// Straight-line distance in metres between two earth-centred points; the PROJ comparisons judge
// agreement by it rather than per axis, so a bound of 1e-6 means one micrometre in space.
double distance(const Geocentric& p, const Geocentric& q) { return std::hypot(p.x - q.x, p.y - q.y, p.z - q.z); }

// Geodetic points across China and beyond, heights from below the geoid to
// mountain tops.
std::vector<Geodetic> samplePoints() {
  // Two sets: a world grid of 21 latitudes (-60 to 85 in steps of 7.25, exact in binary so 85 is
  // reached) by 15 longitudes (-170 to 159), then 12 by 15 points over China from 18°N, 73°E.
  std::vector<Geodetic> points;
  for (double lat = -60; lat <= 85; lat += 7.25) {
    // Height (lat + lon) × 20 runs from -4600 m at (-60, -170) to 4880 m at (85, 159), so points
    // below the ellipsoid are covered.
    for (double lon = -170; lon <= 180; lon += 23.5) points.push_back({lat, lon, (lat + lon) * 20});
  }
  for (double lat = 18; lat <= 54; lat += 3.1) {
    // std::sin reads the degree value as radians, so this scatters heights between 0 and 8848.86 m
    // from row to row.
    for (double lon = 73; lon <= 135; lon += 4.3) points.push_back({lat, lon, 8848.86 * std::fabs(std::sin(lat))});
  }
  return points;
}

std::vector<Coord4> asCct(const std::vector<Geodetic>& points) {
  std::vector<Coord4> in;
  // cct reads geographic input as longitude, latitude, height, time, the reverse of Geodetic's
  // first two fields; the time column is unused and set to 0.
  for (const Geodetic& p : points) in.push_back({p.lon, p.lat, p.height, 0});
  return in;
}

// --------------------------------------------------------------- ellipsoids

TEST(Ellipsoids, TableIdsAndDerivedConstants) {
  // Exact equality pins the derived flattening, semi-minor axis and squared eccentricity bit for
  // bit, so even a reordered formula for b or e2 in ellipsoidParams shows up here.
  const EllipsoidParams wgs = ellipsoidParams(Ellipsoid::WGS84);
  EXPECT_STREQ(wgs.id, "WGS84");
  EXPECT_STREQ(wgs.name, "WGS-84");
  EXPECT_EQ(wgs.f, 1 / 298.257223563);
  EXPECT_EQ(wgs.b, 6356752.314245179);
  EXPECT_EQ(wgs.e2, 0.0066943799901413165);
  EXPECT_EQ(ellipsoidParams(Ellipsoid::CGCS2000).e2, 0.006694380022900787);
  EXPECT_EQ(ellipsoidParams(Ellipsoid::Beijing54).e2, 0.006693421622965943);
  EXPECT_STREQ(ellipsoidParams(Ellipsoid::Xian80).name, "西安 80");

  for (Ellipsoid e : kAll) EXPECT_EQ(ellipsoidFromId(ellipsoidId(e)), e);
  EXPECT_STREQ(ellipsoidId(Ellipsoid::CGCS2000), "CGCS2000");
  // The id lookup is case-sensitive: lower-case wgs84 is refused with the unknown-ellipsoid-id
  // message naming the given text.
  EXPECT_EQ(refusal([] { ellipsoidFromId("wgs84"); }), "未知椭球 id: wgs84");
  EXPECT_EQ(refusal([] { ellipsoidParams(kBogus); }), "未知椭球");
  // Both ends out of range, 4 above and -1 below, are refused by the enum-taking functions.
  EXPECT_EQ(refusal([] { ellipsoidId(static_cast<Ellipsoid>(-1)); }), "未知椭球");
}

TEST(Ellipsoids, UnitConversions) {
  // One arcsecond is π / (180 × 3600) ≈ 4.848e-6 rad, compared exactly; the reverse conversions
  // only need to round-trip within a few ulps.
  EXPECT_EQ(arcSecondsToRadians(1), 4.84813681109536e-06);
  EXPECT_DOUBLE_EQ(radiansToArcSeconds(arcSecondsToRadians(2.5)), 2.5);
  EXPECT_EQ(ppmToUnit(3), 3e-6);
  EXPECT_DOUBLE_EQ(unitToPpm(ppmToUnit(3)), 3);
}

// ------------------------------------------------- geodetic and geocentric

TEST(Geocentric, ExactPointsAndRefusals) {
  // At latitude 0 the prime vertical radius equals the semi-major axis, so (0, 0, 0) must land on
  // x = 6378137 exactly, with no rounding left in y or z.
  const Geocentric origin = geodeticToGeocentric({0, 0, 0}, Ellipsoid::WGS84);
  EXPECT_EQ(origin.x, 6378137);
  EXPECT_EQ(origin.y, 0);
  EXPECT_EQ(origin.z, 0);

  // A point on the z axis at the semi-minor distance is the north pole on the surface; the inverse
  // must cope with x = y = 0, where longitude has no direction, and report 0.
  const Geodetic north = geocentricToGeodetic({0, 0, 6356752.314245179}, Ellipsoid::WGS84);
  EXPECT_EQ(north.lat, 90);
  EXPECT_EQ(north.lon, 0);
  EXPECT_EQ(north.height, 0);
  EXPECT_EQ(geocentricToGeodetic({0, 0, -1}, Ellipsoid::WGS84).lat, -90);

  // The centre itself has no direction, so it is refused rather than given some latitude.
  EXPECT_EQ(refusal([] { geocentricToGeodetic({0, 0, 0}, Ellipsoid::WGS84); }), "地心原点没有对应的大地坐标");
  EXPECT_EQ(refusal([] { geodeticToGeocentric({kNaN, 0, 0}, Ellipsoid::WGS84); }), "大地坐标必须是有限数值");
  EXPECT_EQ(refusal([] { geodeticToGeocentric({0, 0, kInf}, Ellipsoid::WGS84); }), "大地坐标必须是有限数值");
  EXPECT_EQ(refusal([] { geocentricToGeodetic({1, kNaN, 0}, Ellipsoid::WGS84); }), "地心坐标必须是有限数值");
  // Finiteness is tested before the ellipsoid.
  EXPECT_EQ(refusal([] { geodeticToGeocentric({kNaN, 0, 0}, kBogus); }), "大地坐标必须是有限数值");
  EXPECT_EQ(refusal([] { geodeticToGeocentric({0, 0, 0}, kBogus); }), "未知椭球");
  EXPECT_EQ(refusal([] { geocentricToGeodetic({1, 0, 0}, kBogus); }), "未知椭球");
}

TEST(Geocentric, RoundTripOnEveryEllipsoid) {
  for (Ellipsoid e : kAll) {
    for (const Geodetic& p : samplePoints()) {
      // Forward then inverse on each ellipsoid: 1e-12 degrees is about 0.1 µm along a meridian (1°
      // ≈ 111 km), and heights must come back within 1 µm.
      const Geodetic back = geocentricToGeodetic(geodeticToGeocentric(p, e), e);
      EXPECT_NEAR(back.lat, p.lat, 1e-12);
      EXPECT_NEAR(back.lon, p.lon, 1e-12);
      EXPECT_NEAR(back.height, p.height, 1e-6);
    }
  }
}

TEST(Geocentric, MatchesProjCartBothWays) {
  const std::vector<Geodetic> points = samplePoints();
  for (Ellipsoid e : kAll) {
    SCOPED_TRACE(ellipsoidId(e));
    // cct with +proj=cart gives PROJ's earth-centred coordinates for the same points on the same
    // ellipsoid, in input order.
    const std::vector<Coord4> expected = runCct("+proj=cart " + projEllipsoid(e), asCct(points));
    std::vector<Coord4> ours;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Geocentric g = geodeticToGeocentric(points[i], e);
      // Each point must agree within a micrometre; the index is streamed into the failure message
      // to find the point.
      EXPECT_LT(distance(g, {expected[i][0], expected[i][1], expected[i][2]}), 1e-6) << i;
      ours.push_back({g.x, g.y, g.z, 0});
    }
    // Our earth-centred results go back through PROJ's inverse (-I), so both inverses start from
    // the same numbers.
    const std::vector<Coord4> geodetic = runCct("-I +proj=cart " + projEllipsoid(e), ours);
    for (std::size_t i = 0; i < points.size(); ++i) {
      // Compare in metres on the ellipsoid surface.
      const Geodetic back = geocentricToGeodetic({ours[i][0], ours[i][1], ours[i][2]}, e);
      // PROJ's result comes back as lon, lat, height and is reordered into Geodetic's lat, lon,
      // height before our own forward conversion turns it into metres.
      const Geocentric theirs =
          geodeticToGeocentric({geodetic[i][1], geodetic[i][0], geodetic[i][2]}, e);
      EXPECT_LT(distance(geodeticToGeocentric(back, e), theirs), 1e-6) << i;
      EXPECT_NEAR(back.height, geodetic[i][2], 1e-6) << i;
    }
  }
}

// ------------------------------------------------------------ transforms

const SevenParam kSeven{-15.415, 120.72, 45.183, arcSecondsToRadians(1.2), arcSecondsToRadians(-0.8),
                        arcSecondsToRadians(2.5), 3.7};
// The same transform as kSeven in PROJ's units: rotations in arcseconds and scale in ppm, where
// kSeven holds rotations in radians; coordinate_frame fixes the rotation sign convention that
// applySevenParam has to match.
const char* const kSevenProj =
    "+proj=helmert +convention=coordinate_frame +x=-15.415 +y=120.72 +z=45.183 +rx=1.2 +ry=-0.8 +rz=2.5 +s=3.7";

TEST(DatumTransforms, MatchProjHelmert) {
  std::vector<Coord4> in;
  for (const Geodetic& p : samplePoints()) {
    // Beijing 54 earth-centred coordinates of the sample points are the common input to PROJ and
    // to our transforms.
    const Geocentric g = geodeticToGeocentric(p, Ellipsoid::Beijing54);
    in.push_back({g.x, g.y, g.z, 0});
  }
  const std::vector<Coord4> seven = runCct(kSevenProj, in);
  const ThreeParam three{-15.415, 120.72, 45.183};
  // A helmert with only translations is a plain shift, PROJ's counterpart of the three-parameter
  // transform; -I gives its inverse, subtraction of the shift.
  const std::vector<Coord4> shifted = runCct("+proj=helmert +x=-15.415 +y=120.72 +z=45.183", in);
  const std::vector<Coord4> unshifted = runCct("-I +proj=helmert +x=-15.415 +y=120.72 +z=45.183", in);
  for (std::size_t i = 0; i < in.size(); ++i) {
    const Geocentric p{in[i][0], in[i][1], in[i][2]};
    // All three of ours, applied to the same point, must land within a micrometre of PROJ's
    // result.
    EXPECT_LT(distance(applySevenParam(p, kSeven), {seven[i][0], seven[i][1], seven[i][2]}), 1e-6) << i;
    EXPECT_LT(distance(applyThreeParam(p, three), {shifted[i][0], shifted[i][1], shifted[i][2]}), 1e-6) << i;
    EXPECT_LT(distance(invertThreeParam(p, three), {unshifted[i][0], unshifted[i][1], unshifted[i][2]}), 1e-6) << i;
  }
}

// The whole geodetic -> geodetic road, Beijing 54 to CGCS2000, against a
// PROJ pipeline of the same steps up to the earth-centred result (PROJ's
// closed-form inverse of +proj=cart is itself only good to about a micrometre
// at mountain heights, so the last step is compared through our forward).
TEST(DatumTransforms, GeodeticRoadMatchesProjPipeline) {
  // Source geodetic to Beijing 54 earth-centred, then the seven-parameter step; PROJ's output
  // stays earth-centred.
  const std::vector<Geodetic> points = samplePoints();
  const std::string pipeline = "+proj=pipeline +step +proj=cart " + projEllipsoid(Ellipsoid::Beijing54) +
                               " +step " + kSevenProj;
  const std::vector<Coord4> expected = runCct(pipeline, asCct(points));
  const ThreeParam three{-15.415, 120.72, 45.183};
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Geodetic ours = sevenParamForward(points[i], kSeven, Ellipsoid::Beijing54, Ellipsoid::CGCS2000);
    const Geocentric theirs{expected[i][0], expected[i][1], expected[i][2]};
    // Our geodetic result on CGCS2000 is pushed forward with our own conversion and compared in
    // metres.
    EXPECT_LT(distance(geodeticToGeocentric(ours, Ellipsoid::CGCS2000), theirs), 1e-6) << i;

    // Inverting the forward result must return the source latitude within 1e-11 degrees and height
    // within 1 µm; longitude is not checked here.
    const Geodetic back = sevenParamInverse(ours, kSeven, Ellipsoid::Beijing54, Ellipsoid::CGCS2000);
    EXPECT_NEAR(back.lat, points[i].lat, 1e-11);
    EXPECT_NEAR(back.height, points[i].height, 1e-6);

    const Geodetic shifted = threeParamForward(points[i], three, Ellipsoid::Beijing54, Ellipsoid::CGCS2000);
    const Geodetic unshifted = threeParamInverse(shifted, three, Ellipsoid::Beijing54, Ellipsoid::CGCS2000);
    EXPECT_NEAR(unshifted.lat, points[i].lat, 1e-11);
    EXPECT_NEAR(unshifted.height, points[i].height, 1e-6);
  }
}

TEST(DatumTransforms, ExactAndSmallAngleInverses) {
  // Large enough angles that second-order terms show above rounding.
  const SevenParam big{100, -200, 50, 2e-4, -3e-4, 1e-4, 25};
  // Neglected second-order terms go as the squared angles and scale times an earth radius of about
  // 6.4e6 m: (4e-8 + 9e-8 + 1e-8 + 6.25e-10) × 6.4e6 ≈ 0.9 m, so the approximate inverse may miss
  // by up to 9 m while the exact one must stay within 10 nm.
  const double secondOrder = (2e-4 * 2e-4 + 3e-4 * 3e-4 + 1e-4 * 1e-4 + 25e-6 * 25e-6) * 6.4e6;
  for (const Geodetic& g : samplePoints()) {
    const Geocentric p = geodeticToGeocentric(g, Ellipsoid::WGS84);
    const Geocentric moved = applySevenParam(p, big);
    EXPECT_LT(distance(invertSevenParam(moved, big), p), 1e-8);
    const double approxError = distance(invertSevenParamApprox(moved, big), p);
    EXPECT_LT(approxError, 10 * secondOrder);
  }
  // The small-angle inverse is exact for a pure translation.
  const SevenParam shift{1, 2, 3, 0, 0, 0, 0};
  // With no rotation or scale only the shift is undone: 11 − 1 and 13 − 3 are exactly 10.
  const Geocentric q = invertSevenParamApprox({11, 12, 13}, shift);
  EXPECT_EQ(q.x, 10);
  EXPECT_EQ(q.z, 10);
  // A NaN rotation leaves the rotation matrix unusable, and the exact inverse refuses it with the
  // degenerate-matrix message rather than returning NaN coordinates.
  EXPECT_EQ(refusal([] { invertSevenParam({1, 2, 3}, {0, 0, 0, kNaN, 0, 0, 0}); }), "七参数旋转矩阵退化，无法反算");
}

// --------------------------------------------------------- datum solvers

std::vector<DatumControlPoint> controlPoints(const SevenParam& truth, const std::vector<Geodetic>& sources) {
  // Builds exact control points from a known transform: each source on Beijing 54 is moved by
  // truth and read back as geodetic on CGCS2000, with ids A, B, C… by position and every point a
  // control point.
  std::vector<DatumControlPoint> points;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const Geocentric moved = applySevenParam(geodeticToGeocentric(sources[i], Ellipsoid::Beijing54), truth);
    points.push_back({std::string(1, static_cast<char>('A' + i)), false, sources[i], geocentricToGeodetic(moved, Ellipsoid::CGCS2000)});
  }
  return points;
}

// Five control sites spread across China with heights from 10 to 900 m, far enough apart that the
// seven-parameter solve is not degenerate.
const std::vector<Geodetic> kSpread = {
    {39.9, 116.4, 50}, {31.2, 121.5, 10}, {23.1, 113.3, 20}, {30.6, 104.1, 500}, {43.8, 87.6, 900}};

TEST(ThreeParamSolver, RecoversAShiftAndReportsCheckPoints) {
  // A truth with zero rotation and scale is a pure shift, which the three-parameter solve should
  // recover to a micrometre.
  std::vector<DatumControlPoint> points = controlPoints({-15.4, 120.7, 45.2, 0, 0, 0, 0}, kSpread);
  // Point E becomes a check point: it leaves the estimate but still gets a residual, so 4 control
  // and 1 check are counted; without it checkRms is NaN, not 0.
  points[4].isCheck = true;
  const ThreeParamSolution s = solveThreeParameter(points, Ellipsoid::Beijing54, Ellipsoid::CGCS2000);
  EXPECT_NEAR(s.params.dx, -15.4, 1e-6);
  EXPECT_NEAR(s.params.dy, 120.7, 1e-6);
  EXPECT_NEAR(s.params.dz, 45.2, 1e-6);
  EXPECT_EQ(s.controlCount, 4u);
  EXPECT_EQ(s.checkCount, 1u);
  EXPECT_LT(s.rms, 1e-6);
  EXPECT_LT(s.checkRms, 1e-6);
  ASSERT_EQ(s.residuals.size(), 5u);
  EXPECT_EQ(s.residuals[4].pointId, "E");
  EXPECT_TRUE(s.residuals[4].isCheck);

  points[4].isCheck = false;
  EXPECT_TRUE(std::isnan(solveThreeParameter(points, Ellipsoid::Beijing54, Ellipsoid::CGCS2000).checkRms));
}

// The shift is the plain mean of the control points' differences: their sum
// divided by the count, to the last bit (check points take no part).
TEST(ThreeParamSolver, ShiftIsTheMeanOfTheDifferences) {
  // Check points at index 1, at 2 and 3, and none, so the mean is taken over 4, 3 and 5 points;
  // kSeven's rotation makes each difference distinct.
  const std::vector<std::vector<int>> checkLayouts = {{1}, {2, 3}, {}};
  for (const std::vector<int>& checks : checkLayouts) {
    std::vector<DatumControlPoint> points = controlPoints(kSeven, kSpread);
    for (int i : checks) points[i].isCheck = true;
    Geocentric sum;
    double count = 0;
    for (const DatumControlPoint& p : points) {
      if (p.isCheck) continue;
      const Geocentric s = geodeticToGeocentric(p.source, Ellipsoid::Beijing54);
      const Geocentric t = geodeticToGeocentric(p.target, Ellipsoid::CGCS2000);
      sum = {sum.x + (t.x - s.x), sum.y + (t.y - s.y), sum.z + (t.z - s.z)};
      ++count;
    }
    const ThreeParamSolution s = solveThreeParameter(points, Ellipsoid::Beijing54, Ellipsoid::CGCS2000);
    // Exact equality means the solver must sum the differences in point order and divide once by
    // the count; a different order or a running mean would change the last bit.
    EXPECT_EQ(s.params.dx, sum.x / count) << count;
    EXPECT_EQ(s.params.dy, sum.y / count) << count;
    EXPECT_EQ(s.params.dz, sum.z / count) << count;
  }
}

TEST(ThreeParamSolver, RmsAndMaxOverControlPointsOnly) {
  // Source and target on one ellipsoid, targets moved by 1 m and 3 m along z
  // at the pole: shift 2, residuals -1 and +1; the check point is off by 10.
  std::vector<DatumControlPoint> points = {
      {"a", false, {90, 0, 0}, {90, 0, 1}}, {"b", false, {90, 0, 0}, {90, 0, 3}}, {"c", true, {90, 0, 0}, {90, 0, 12}}};
  const ThreeParamSolution s = solveThreeParameter(points, Ellipsoid::WGS84, Ellipsoid::WGS84);
  EXPECT_NEAR(s.params.dz, 2, 1e-8);
  EXPECT_NEAR(s.rms, 1, 1e-8);
  // maxResidual stays 1 although check point c misses by 10, so the maximum is over control
  // points; rms is √((1 + 1) / 2) = 1.
  EXPECT_NEAR(s.maxResidual, 1, 1e-8);
  EXPECT_NEAR(s.checkRms, 10, 1e-8);
  // Residuals are observed minus computed: a target 1 m up against a computed 2 m gives −1.
  EXPECT_NEAR(s.residuals[0].dz, -1, 1e-8);
  EXPECT_NEAR(s.residuals[0].norm, 1, 1e-8);
}

TEST(ThreeParamSolver, Refusals) {
  // Every point flagged as a check leaves zero control points, refused like an empty list.
  std::vector<DatumControlPoint> points = controlPoints({}, kSpread);
  for (auto& p : points) p.isCheck = true;
  EXPECT_EQ(refusal([&] { solveThreeParameter(points, Ellipsoid::WGS84, Ellipsoid::WGS84); }),
            "三参数解算至少需要 1 个控制点");
  EXPECT_EQ(refusal([] { solveThreeParameter({}, Ellipsoid::WGS84, Ellipsoid::WGS84); }),
            "三参数解算至少需要 1 个控制点");
  // A check point with a non-finite coordinate refuses the whole set.
  points[0].isCheck = false;
  // Now only point A is a control point and the infinite height sits on check point D, yet both
  // solvers refuse on finiteness; for the seven-parameter solve, which needs 3 control points,
  // this shows finiteness is checked before the count.
  points[3].target.height = kInf;
  EXPECT_EQ(refusal([&] { solveThreeParameter(points, Ellipsoid::WGS84, Ellipsoid::WGS84); }),
            "控制点坐标必须是有限数值");
  EXPECT_EQ(refusal([&] { solveSevenParameter(points, Ellipsoid::WGS84, Ellipsoid::WGS84); }),
            "控制点坐标必须是有限数值");
  EXPECT_EQ(refusal([&] { solveThreeParameter(controlPoints({}, kSpread), kBogus, Ellipsoid::WGS84); }),
            "未知椭球");
}

TEST(SevenParamSolver, RecoversKnownParameters) {
  std::vector<Geodetic> sources = kSpread;
  sources.push_back({35, 110, 100});  // a check point, not in the estimate
  std::vector<DatumControlPoint> points = controlPoints(kSeven, sources);
  points.back().isCheck = true;
  // Six points, the last a check, moved by kSeven: the iterative solve must converge within 5
  // iterations.
  const SevenParamSolution s = solveSevenParameter(points, Ellipsoid::Beijing54, Ellipsoid::CGCS2000);
  EXPECT_TRUE(s.converged);
  EXPECT_LE(s.iterations, 5);
  EXPECT_EQ(s.controlCount, 5u);
  EXPECT_EQ(s.checkCount, 1u);
  // Tolerances: 0.1 mm in translation, 1e-11 rad (about 2e-6 arcseconds) in rotation, 1e-5 in
  // scale ppm.
  EXPECT_NEAR(s.params.dx, kSeven.dx, 1e-4);
  EXPECT_NEAR(s.params.dy, kSeven.dy, 1e-4);
  EXPECT_NEAR(s.params.dz, kSeven.dz, 1e-4);
  EXPECT_NEAR(s.params.rx, kSeven.rx, 1e-11);
  EXPECT_NEAR(s.params.ry, kSeven.ry, 1e-11);
  EXPECT_NEAR(s.params.rz, kSeven.rz, 1e-11);
  EXPECT_NEAR(s.params.scalePpm, kSeven.scalePpm, 1e-5);
  EXPECT_LT(s.rms, 1e-6);
  EXPECT_LT(s.maxResidual, 1e-6);
  EXPECT_LT(s.checkRms, 1e-6);
  ASSERT_EQ(s.residuals.size(), 6u);
  EXPECT_TRUE(s.residuals.back().isCheck);
}

TEST(SevenParamSolver, RefusesTooFewAndDegenerateControlPoints) {
  std::vector<DatumControlPoint> points = controlPoints(kSeven, kSpread);
  // Marking A, B and C as checks leaves 2 control points, one short of the seven-parameter minimum
  // of 3.
  points[0].isCheck = points[1].isCheck = points[2].isCheck = true;
  EXPECT_EQ(refusal([&] { solveSevenParameter(points, Ellipsoid::Beijing54, Ellipsoid::CGCS2000); }),
            "七参数解算至少需要 3 个控制点");

  const char* const degenerate = "控制点几何分布退化（共线或重合），无法解算七参数";
  const std::vector<Geodetic> same(3, {30, 114, 0});
  EXPECT_EQ(refusal([&] { solveSevenParameter(controlPoints(kSeven, same), Ellipsoid::Beijing54, Ellipsoid::CGCS2000); }),
            degenerate);
  // One ellipsoid normal: the points lie on a straight line through space.
  const std::vector<Geodetic> line = {{30, 114, 0}, {30, 114, 1000}, {30, 114, 5000}, {30, 114, 9000}};
  EXPECT_EQ(refusal([&] { solveSevenParameter(controlPoints(kSeven, line), Ellipsoid::Beijing54, Ellipsoid::CGCS2000); }),
            degenerate);
}

}  // namespace
