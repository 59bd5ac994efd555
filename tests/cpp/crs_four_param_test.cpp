// Four-parameter plane fit and residual grading, in both namespaces.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "geo/crs.h"
#include "geo/crs_datum.h"
#include "tests/cpp/refusal.h"

namespace {

using namespace kiv::datum;
using kiv_test::refusal;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Local grid rotated by 30°, scaled by 2, shifted: target = T(local).
const FourParamResult kTruth{100.5, 30.25, 2 * std::cos(0.5235987755982988), 2 * std::sin(0.5235987755982988), 0, {}};

// Builds exact control points from kTruth: each local point is mapped forward and the result
// stored as the point's wgsLat and wgsLon, ids A, B, … by position.
std::vector<FourParamControlPoint> pointsFrom(const std::vector<LocalXY>& locals) {
  std::vector<FourParamControlPoint> points;
  for (std::size_t i = 0; i < locals.size(); ++i) {
    const LonLat t = applyFourParameter(kTruth, locals[i].x, locals[i].y);
    points.push_back({std::string(1, static_cast<char>('A' + i)), false, t.lat, t.lon, locals[i].x, locals[i].y});
  }
  return points;
}

TEST(FourParam, TwoPointsFitExactly) {
  // Two points give four equations for the four unknowns, so the fit is exact: a = 2 cos 30° ≈
  // 1.732, b = 2 sin 30° = 1, scale √(a² + b²) = 2, rotation 30°.
  const FourParamResult r = solveFourParameter(pointsFrom({{0, 0}, {10, 5}}));
  EXPECT_NEAR(r.a, kTruth.a, 1e-12);
  EXPECT_NEAR(r.b, kTruth.b, 1e-12);
  EXPECT_NEAR(r.dx, kTruth.dx, 1e-12);
  EXPECT_NEAR(r.dy, kTruth.dy, 1e-12);
  EXPECT_NEAR(r.rms, 0, 1e-12);
  ASSERT_EQ(r.residuals.size(), 2u);
  EXPECT_EQ(r.residuals[1].pointId, "B");
  EXPECT_NEAR(fourParamScale(r), 2, 1e-12);
  EXPECT_NEAR(fourParamRotationDeg(r), 30, 1e-10);
}

TEST(FourParam, CheckPointsEnterTheFit) {
  std::vector<FourParamControlPoint> points = pointsFrom({{0, 0}, {10, 0}, {0, 10}, {10, 10}});
  // Raising one observed longitude makes the fit inexact, so rms is above 0 and that point's
  // residual dx, observed minus computed, is positive.
  points[3].wgsLon += 0.4;  // disturb one point
  const FourParamResult all = solveFourParameter(points);
  points[3].isCheck = true;
  const FourParamResult flagged = solveFourParameter(points);
  // Flagging the point as a check changes nothing bit for bit: this solver fits every point.
  EXPECT_EQ(flagged.a, all.a);
  EXPECT_EQ(flagged.dx, all.dx);
  EXPECT_EQ(flagged.rms, all.rms);
  EXPECT_GT(all.rms, 0);
  // rms is over all points, residuals observed minus computed.
  double sum = 0;
  for (const FourParamResidual& r : all.residuals) sum += r.dx * r.dx + r.dy * r.dy;
  EXPECT_DOUBLE_EQ(all.rms, std::sqrt(sum / 4));
  EXPECT_GT(all.residuals[3].dx, 0);
}

TEST(FourParam, Refusals) {
  EXPECT_EQ(refusal([] { solveFourParameter(pointsFrom({{1, 1}})); }), "四参数解算至少需要 2 个控制点");
  // Three coincident local points are refused even though one target differs, since the fit needs
  // spread in local coordinates.
  std::vector<FourParamControlPoint> same = pointsFrom({{5, 5}, {5, 5}, {5, 5}});
  same[1].wgsLat = 99;
  EXPECT_EQ(refusal([&] { solveFourParameter(same); }), "控制点局部坐标重合，无法解算四参数");
  std::vector<FourParamControlPoint> bad = pointsFrom({{0, 0}, {1, 1}, {2, 0}});
  // A non-finite coordinate on either side, local y or target longitude, is refused.
  bad[2].localY = kNaN;
  EXPECT_EQ(refusal([&] { solveFourParameter(bad); }), "控制点坐标必须是有限数值");
  bad[2].localY = 0;
  bad[1].wgsLon = std::numeric_limits<double>::infinity();
  EXPECT_EQ(refusal([&] { solveFourParameter(bad); }), "控制点坐标必须是有限数值");
}

TEST(FourParam, ApplyInvertScaleRotation) {
  const LonLat t = applyFourParameter(kTruth, 12.5, -7.25);
  const LocalXY back = invertFourParameter(kTruth, t.lon, t.lat);
  EXPECT_NEAR(back.x, 12.5, 1e-12);
  EXPECT_NEAR(back.y, -7.25, 1e-12);

  // a = 1, b = 0 is the identity rotation at scale 1; a = 0, b = 1 is a quarter turn, 90°, at
  // scale 1.
  const FourParamResult unit{0, 0, 1, 0, 0, {}};
  EXPECT_EQ(fourParamScale(unit), 1);
  EXPECT_EQ(fourParamRotationDeg(unit), 0);
  const FourParamResult quarter{0, 0, 0, 1, 0, {}};
  EXPECT_EQ(fourParamScale(quarter), 1);
  EXPECT_EQ(fourParamRotationDeg(quarter), 90);

  // A zero or NaN scale pair (a, b) cannot be inverted and gets the same refusal.
  const FourParamResult zero{1, 2, 0, 0, 0, {}};
  EXPECT_EQ(refusal([&] { invertFourParameter(zero, 1, 1); }), "四参数尺度因子为零，无法反算");
  const FourParamResult nan{1, 2, kNaN, 0, 0, {}};
  EXPECT_EQ(refusal([&] { invertFourParameter(nan, 1, 1); }), "四参数尺度因子为零，无法反算");
}

TEST(FourParam, CrsTwinGivesTheSameResult) {
  const std::vector<FourParamControlPoint> points = pointsFrom({{0, 0}, {10, 3}, {-4, 8}});
  std::vector<kiv::crs::ControlPair> pairs;
  // The crs twin takes ControlPair in the same field order; both get the same 1e-3 longitude shift
  // and must agree bit for bit.
  for (const auto& p : points) pairs.push_back({p.pointId, p.isCheck, p.wgsLat, p.wgsLon + 1e-3, p.localX, p.localY});
  std::vector<FourParamControlPoint> shifted = points;
  for (auto& p : shifted) p.wgsLon += 1e-3;
  const FourParamResult a = solveFourParameter(shifted);
  const FourParamResult b = kiv::crs::solveFourParameter(pairs);
  EXPECT_EQ(a.dx, b.dx);
  EXPECT_EQ(a.b, b.b);
  EXPECT_EQ(a.rms, b.rms);
  EXPECT_EQ(b.residuals[2].pointId, "C");
  EXPECT_EQ(refusal([] { kiv::crs::solveFourParameter({}); }), "四参数解算至少需要 2 个控制点");
}

// ------------------------------------------------------------- grading

struct GradeCase {
  std::vector<ResidualPair> residuals;
  double rms;
  double maxResidual;
  const char* grade;
  std::vector<std::string> warnings;
};

TEST(Accuracy, GradesWarningsAndOutliers) {
  const std::string pass = "残差 RMS 超限，建议检查控制点质量";
  const std::string over = "残差超限，需重新解算或检查数据源";
  const std::string outlier = "发现可能含粗差的点，残差超过平均值的 3 倍";
  // Grades go by rms: up to 0.02 excellent, to 0.05 good, to 0.1 pass with a warning, above that
  // over limit. Norms are √(dx² + dy²), so (0.03, 0.04) has norm 0.05 and rms √(0.0025 / 2).
  const GradeCase cases[] = {
      {{}, 0, 0, "over_limit", {"无控制点"}},
      {{{0.01, 0}}, 0.01, 0.01, "excellent", {}},
      // Limits belong to the better grade.
      {{{0.02, 0}}, 0.02, 0.02, "excellent", {}},
      {{{0.05, 0}}, 0.05, 0.05, "good", {}},
      {{{0.1, 0}}, 0.1, 0.1, "pass", {pass}},
      {{{0, 0.3}}, 0.3, 0.3, "over_limit", {over}},
      {{{0.03, 0.04}, {0, 0}}, std::sqrt(0.0025 / 2), 0.05, "good", {}},
      // Three residuals can never exceed three times their mean; four can.
      {{{0, 0}, {0, 0}, {0.01, 0}}, std::sqrt(0.0001 / 3), 0.01, "excellent", {}},
      {{{0, 0}, {0, 0}, {0, 0}, {1, 0}}, 0.5, 1, "over_limit", {over, outlier}},
      {{{0, 0}, {0, 0}, {0, 0}, {0, 0.02}}, 0.01, 0.02, "excellent", {outlier}},
  };
  // Both namespaces must match each case. With norms 0, 0, 0, 1 the mean is 0.25 and 1 exceeds 3 ×
  // 0.25, so the outlier warning appears; norms 0, 0, 0, 0.02 raise it though the grade is
  // excellent.
  for (const GradeCase& c : cases) {
    for (const AccuracyReport& r : {calculateAccuracy(c.residuals), kiv::crs::calculateAccuracy(c.residuals)}) {
      EXPECT_DOUBLE_EQ(r.rms, c.rms);
      EXPECT_DOUBLE_EQ(r.maxResidual, c.maxResidual);
      EXPECT_EQ(r.grade, c.grade);
      EXPECT_EQ(r.warnings, c.warnings);
    }
  }
  // A NaN rms grades over limit, and a hair above 0.05 already drops to pass.
  EXPECT_EQ(gradeForRms(kNaN), "over_limit");
  EXPECT_EQ(gradeForRms(0.0500000001), "pass");
}

TEST(Accuracy, NaNResidualReachesTheMaximumOnlyInDatum) {
  // One NaN residual makes both rms values NaN, but only the datum version lets it into the
  // maximum; the crs version's maximum is 0.02 from the finite residuals.
  const std::vector<ResidualPair> residuals = {{0.01, 0}, {kNaN, 0}, {0.02, 0}};
  const AccuracyReport d = calculateAccuracy(residuals);
  const AccuracyReport c = kiv::crs::calculateAccuracy(residuals);
  EXPECT_TRUE(std::isnan(d.maxResidual));
  EXPECT_EQ(c.maxResidual, 0.02);
  for (const AccuracyReport& r : {d, c}) {
    EXPECT_TRUE(std::isnan(r.rms));
    EXPECT_EQ(r.grade, "over_limit");
    // The NaN mean flags no outlier.
    EXPECT_EQ(r.warnings, std::vector<std::string>{"残差超限，需重新解算或检查数据源"});
  }
}

}  // namespace
