// Earthwork volumes: the grid and section methods on worked examples, the
// refusals that keep the grid walk finite, and the nearest-point index
// against a plain scan.
#include "geo/earthwork.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "geo/nearest_point_index.h"
#include "tests/cpp/oracle_seed.h"

namespace {

using kiv::profile::CubicCalculator;
using kiv::profile::CubicResult;
using kiv::profile::GridCalcInput;
using kiv::profile::SectionArea;

constexpr double kInf = std::numeric_limits<double>::infinity();

GridCalcInput tenBySquare(double spacing) {
  GridCalcInput input;
  input.boundary = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  input.gridSpacing = spacing;
  return input;
}

void expectResult(const CubicResult& r, const std::string& method, double fill, double cut, double area,
                  double avgCut, double avgFill) {
  EXPECT_EQ(r.method, method);
  EXPECT_EQ(r.fillVolumeM3, fill);
  EXPECT_EQ(r.cutVolumeM3, cut);
  EXPECT_EQ(r.totalVolumeM3, fill + cut);
  EXPECT_EQ(r.boundaryAreaM2, area);
  EXPECT_EQ(r.avgCutDepth, avgCut);
  EXPECT_EQ(r.avgFillDepth, avgFill);
}

TEST(Earthwork, GridWorkedExample) {
  // Nodes x, y in {0, 5, 10}; inside: (0,0), (0,5), (5,0), (5,5), the left
  // and bottom edges counting. Each takes elevation 12: diff 2 over 25 m2.
  GridCalcInput input = tenBySquare(5);
  input.originalElevations = {{0, 0, 12}};
  input.targetElev = 10;
  expectResult(CubicCalculator::calculateGrid(input), "grid", 0, 200, 100, 2, 0);

  // Without known points every node takes the target.
  input.originalElevations.clear();
  expectResult(CubicCalculator::calculateGrid(input), "grid", 0, 0, 100, 0, 0);

  // Without a target, the target is 0: all fill, avgFillDepth = fill / area.
  input.originalElevations = {{0, 0, -3}};
  input.targetElev.reset();
  expectResult(CubicCalculator::calculateGrid(input), "grid", 300, 0, 100, 3, 3);

  expectResult(CubicCalculator::calculateGrid(GridCalcInput{}), "grid", 0, 0, 0, 0, 0);
}

TEST(Earthwork, GridNodesTakeTheFirstOfEquallyNearPoints) {
  GridCalcInput input = tenBySquare(10);  // one inside node, (0, 0)
  input.originalElevations = {{1, 0, 4}, {0, 1, 9}, {-1, 0, 7}};
  expectResult(CubicCalculator::calculateGrid(input), "grid", 0, 400, 100, 4, 0);
  // A point at NaN distance never wins; the next one does.
  input.originalElevations = {{std::nan(""), 0, 4}, {0, 1, 9}};
  expectResult(CubicCalculator::calculateGrid(input), "grid", 0, 900, 100, 9, 0);
}

TEST(Earthwork, GridTestsRingsOfTwoVerticesWithoutAShortcut) {
  // The node (0.1, 0.7) is the segment's own end: the edge from it does not
  // flip (its crossing is 0.1 itself), the edge back to it crosses a
  // rounding right of 0.1 and flips once. The cell counts; the ring's area
  // is 0, so the fill depth is not finite.
  GridCalcInput input;
  input.boundary = {{0.1, 0.7}, {1.9, 1}};
  input.gridSpacing = 0.1;
  input.originalElevations = {{0, 0, 1}};
  const CubicResult r = CubicCalculator::calculateGrid(input);
  EXPECT_EQ(r.cutVolumeM3, 1 * 0.1 * 0.1);
  EXPECT_EQ(r.fillVolumeM3, 0);
  EXPECT_EQ(r.boundaryAreaM2, 0);
  EXPECT_EQ(r.avgCutDepth, 1);
  EXPECT_TRUE(std::isnan(r.avgFillDepth));
}

TEST(Earthwork, GridSpacingThatIsNotFiniteMakesOneNode) {
  GridCalcInput input = tenBySquare(std::nan(""));
  input.originalElevations = {{0, 0, 1}};
  const CubicResult r = CubicCalculator::calculateGrid(input);
  EXPECT_TRUE(std::isnan(r.cutVolumeM3));  // diff * NaN * NaN
  EXPECT_EQ(r.avgCutDepth, 1);             // the single node (0, 0)
  input.gridSpacing = kInf;
  EXPECT_EQ(CubicCalculator::calculateGrid(input).avgCutDepth, 1);
}

TEST(Earthwork, GridRefusesSpacingsThatWouldNotEnd) {
  struct Case {
    std::vector<std::pair<double, double>> boundary;
    double spacing;
    const char* message;
  };
  const std::vector<std::pair<double, double>> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const Case cases[] = {
      {square, 0, kiv::profile::kGridSpacingNotPositive},
      {square, -1, kiv::profile::kGridSpacingNotPositive},
      {square, -kInf, kiv::profile::kGridSpacingNotPositive},
      {{}, 0, kiv::profile::kGridSpacingNotPositive},
      // Too small to move a node at 1e6.
      {{{1e6, 1e6}}, 1e-300, kiv::profile::kGridTooManyNodes},
      // A box too wide to count.
      {{{-1e308, 0}, {1e308, 0}, {0, 1}}, 1, kiv::profile::kGridTooManyNodes},
      {{{-1e308, 0}, {1e308, 0}, {0, 1}}, 1e300, kiv::profile::kGridTooManyNodes},
      {{{0, 0}, {kInf, 0}, {0, 1}}, 1, kiv::profile::kGridTooManyNodes},
      // 10001 x 10001 nodes.
      {square, 1e-3, kiv::profile::kGridTooManyNodes},
  };
  for (const Case& c : cases) {
    GridCalcInput input;
    input.boundary = c.boundary;
    input.gridSpacing = c.spacing;
    try {
      CubicCalculator::calculateGrid(input);
      ADD_FAILURE() << "spacing " << c.spacing << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message) << "spacing " << c.spacing;
    }
  }
}

TEST(Earthwork, GridRefusesATieThatStallsASmallerCoordinate) {
  // 2^53 + 2 advances by one half-ulp step to 2^53 + 4 (ties to even), but
  // 2^53 + 4 + 1 rounds back to itself.
  const double base = 9007199254740992.0;  // 2^53, ulp 2 above it
  GridCalcInput input;
  input.boundary = {{base + 2, 0}, {base + 6, 0}, {base + 6, 1}};
  input.gridSpacing = 1;
  ASSERT_NE(base + 6 + 1, base + 6);  // the up-front test lets it through
  ASSERT_EQ(base + 4 + 1, base + 4);
  EXPECT_THROW(CubicCalculator::calculateGrid(input), std::invalid_argument);
}

TEST(Earthwork, SectionWorkedExamples) {
  expectResult(CubicCalculator::calculateSection({}, {{0, 5, 12}, {10, 15, 8}}, 10), "section", 0, 100, 10, 10, 0);
  expectResult(CubicCalculator::calculateSection({}, {{0, 5, 8}, {10, 15, 9}}, 10), "section", 100, 0, 10, 0, 10);
  expectResult(CubicCalculator::calculateSection({}, {{25, 3, 1}}, 0), "section", 0, 0, 25, 0, 0);
  expectResult(CubicCalculator::calculateSection({}, {}, 0), "section", 0, 0, 0, 0, 0);
  // Decreasing chainage: a cut pair lowers the cut, a fill pair adds |V|.
  expectResult(CubicCalculator::calculateSection({}, {{10, 5, 12}, {0, 15, 9}, {10, 0, 0}}, 10), "section", 75,
               -100, 10, 0, 7.5);
  // A last chainage of 0 reports the volume itself as the average.
  expectResult(CubicCalculator::calculateSection({}, {{-10, 5, 12}, {0, 15, 12}}, 10), "section", 0, 100, 0, 100, 0);
}

TEST(NearestPointIndex, MatchesAPlainScan) {
  // Integer coordinates make equal distances common; queries fall inside,
  // on and far outside the points' box.
  const kiv_test::OracleSeed seed(11);
  std::mt19937 random(seed.value());
  std::uniform_int_distribution<int> coordinate(-20, 20);
  std::uniform_int_distribution<int> query(-60, 60);
  for (int count : {1, 2, 7, 50, 400}) {
    std::vector<kiv::geometry::Point2D> points(static_cast<std::size_t>(count));
    for (auto& p : points) p = {double(coordinate(random)), double(coordinate(random) / 4.0)};
    if (count == 7) points[3] = {std::nan(""), 0};
    const kiv::geometry::NearestPointIndex index(points);
    for (int q = 0; q < 2000; ++q) {
      const kiv::geometry::Point2D at{query(random) / 2.0, query(random) / 3.0};
      std::size_t want = kiv::geometry::NearestPointIndex::kNone;
      double best = kInf;
      for (std::size_t i = 0; i < points.size(); ++i) {
        const double dx = points[i].x - at.x, dy = points[i].y - at.y;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d < best) {
          best = d;
          want = i;
        }
      }
      ASSERT_EQ(index.nearest(at), want) << count << " points, query " << at.x << "," << at.y;
    }
  }
  EXPECT_EQ(kiv::geometry::NearestPointIndex({}).nearest({0, 0}), kiv::geometry::NearestPointIndex::kNone);
  EXPECT_EQ(kiv::geometry::NearestPointIndex({{1, 1}}).nearest({kInf, 0}), kiv::geometry::NearestPointIndex::kNone);
}

}  // namespace
