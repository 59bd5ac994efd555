// Plane geometry: the documented boundary and tie rules, and the
// simplification's iteration limits on hostile polylines.
#include "geo/geometry.h"
#include "tests/cpp/oracle_seed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <random>
#include <vector>

namespace {

using kiv::geometry::Point2D;
namespace g = kiv::geometry;

std::vector<Point2D> square(double side) { return {{0, 0}, {side, 0}, {side, side}, {0, side}}; }

void expectPoints(const std::vector<Point2D>& got, const std::vector<Point2D>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].x, want[i].x) << "point " << i;
    EXPECT_EQ(got[i].y, want[i].y) << "point " << i;
  }
}

void expectNearPoints(const std::vector<Point2D>& got, const std::vector<Point2D>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-12) << "point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-12) << "point " << i;
  }
}

TEST(Geometry, BearingQuadrantsAndEqualPoints) {
  EXPECT_EQ(g::bearing({0, 0}, {0, 1}), 0);
  EXPECT_EQ(g::bearing({0, 0}, {1, 0}), 90);
  EXPECT_EQ(g::bearing({0, 0}, {0, -1}), 180);
  EXPECT_EQ(g::bearing({0, 0}, {-1, 0}), 270);
  EXPECT_EQ(g::bearing({0, 0}, {0, 0}), 0);
  // A negative angle too small to survive adding 360 yields exactly 360.
  EXPECT_EQ(g::bearing({0, 0}, {-1e-300, 1}), 360);
}

TEST(Geometry, AreaAndLength) {
  std::vector<Point2D> ring = square(2);
  EXPECT_EQ(g::polygonArea(ring), 4);
  EXPECT_EQ(g::polygonArea({ring.rbegin(), ring.rend()}), 4);
  ring.push_back({0, 0});
  EXPECT_EQ(g::polygonArea(ring), 4);
  EXPECT_EQ(g::polygonArea({{0, 0}, {2, 0}}), 0);
  // A bow tie cancels: the signed sums of its two lobes have opposite signs.
  EXPECT_EQ(g::polygonArea({{0, 0}, {2, 2}, {2, 0}, {0, 2}}), 0);

  EXPECT_EQ(g::polylineLength({{1, 1}}), 0);
  EXPECT_EQ(g::polylineLength({{0, 0}, {3, 4}, {3, 0}}), 9);
  EXPECT_EQ(g::distance({0, 0}, {3, 4}), 5);
}

TEST(Geometry, DouglasPeuckerDocumentedCases) {
  const std::vector<Point2D> bump{{0, 0}, {1, 0.1}, {2, 0}};
  expectPoints(g::douglasPeucker(bump, 0.2), {{0, 0}, {2, 0}});
  expectPoints(g::douglasPeucker(bump, 0.05), bump);
  // Equal maxima: the first wins the split; (2,1) then lies ~0.447 from its chord.
  expectPoints(g::douglasPeucker({{0, 0}, {1, 1}, {2, 1}, {3, 0}}, 0.5), {{0, 0}, {1, 1}, {3, 0}});
  // Tolerance 0 removes only points exactly on their chord.
  expectPoints(g::douglasPeucker({{0, 0}, {1, 0}, {2, 0}}, 0), {{0, 0}, {2, 0}});
  expectPoints(g::douglasPeucker({}, 1), {});
  expectPoints(g::douglasPeucker({{5, 5}}, 1), {{5, 5}});
  expectPoints(g::douglasPeucker({{5, 5}, {5, 5}}, 1), {{5, 5}, {5, 5}});
}

TEST(Geometry, DouglasPeuckerMeasuresSegmentNotLine) {
  // (4, 0) lies on the chord's line but 2 past its end: it is kept.
  expectPoints(g::douglasPeucker({{0, 0}, {4, 0}, {2, 0}}, 1.5), {{0, 0}, {4, 0}, {2, 0}});
  // A closed ring measures every interior point from its shared end point.
  expectPoints(g::douglasPeucker({{0, 0}, {1, 0}, {3, 0}, {0, 0}}, 2), {{0, 0}, {3, 0}, {0, 0}});
}

TEST(Geometry, DouglasPeuckerToleranceSignAndNaN) {
  const std::vector<Point2D> line{{0, 0}, {1, 0}, {2, 0}, {3, 1}};
  // A negative tolerance behaves as 0 (it used to split at index 0 forever).
  expectPoints(g::douglasPeucker(line, -1), g::douglasPeucker(line, 0));
  expectPoints(g::douglasPeucker(line, -std::numeric_limits<double>::infinity()), g::douglasPeucker(line, 0));
  // NaN: no distance exceeds it, only the end points remain.
  expectPoints(g::douglasPeucker(line, std::nan("")), {{0, 0}, {3, 1}});
  // NaN coordinates give NaN distances, which never win the split.
  expectPoints(g::douglasPeucker({{0, 0}, {std::nan(""), 5}, {2, 0}}, 0), {{0, 0}, {2, 0}});
}

// The definition, written as recursion over copied parts: the reference
// the explicit-stack version must match split for split.
std::vector<Point2D> recursiveDouglasPeucker(const std::vector<Point2D>& p, double tolerance) {
  const std::size_t n = p.size();
  if (n <= 2) return p;
  const Point2D a = p[0];
  const Point2D b = p[n - 1];
  const double dx = b.x - a.x, dy = b.y - a.y, m = dx * dx + dy * dy;
  double dmax = 0;
  std::size_t k = 0;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    double d;
    if (m != 0) {
      double t = ((p[i].x - a.x) * dx + (p[i].y - a.y) * dy) / m;
      t = t < 1 ? std::max(t, 0.0) : 1.0;
      d = std::sqrt(std::pow(a.x + t * dx - p[i].x, 2) + std::pow(a.y + t * dy - p[i].y, 2));
    } else {
      d = g::distance(a, p[i]);
    }
    if (d > dmax) {
      dmax = d;
      k = i;
    }
  }
  if (!(dmax > tolerance)) return {a, b};
  std::vector<Point2D> left = recursiveDouglasPeucker({p.begin(), p.begin() + k + 1}, tolerance);
  const std::vector<Point2D> right = recursiveDouglasPeucker({p.begin() + k, p.end()}, tolerance);
  left.pop_back();
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

TEST(Geometry, DouglasPeuckerMatchesRecursiveDefinition) {
  // Small integer coordinates make equal distances and repeated points
  // common, so the first-maximum rule and the output order are exercised.
  const kiv_test::OracleSeed seed(7);
  std::mt19937 random(seed.value());
  std::uniform_int_distribution<int> coordinate(-4, 4);
  std::uniform_int_distribution<int> length(0, 30);
  const double tolerances[] = {0, 0.5, 1, 2.5};
  for (int round = 0; round < 400; ++round) {
    std::vector<Point2D> line(static_cast<std::size_t>(length(random)));
    for (Point2D& p : line) p = {double(coordinate(random)), double(coordinate(random))};
    for (double tolerance : tolerances) {
      expectPoints(g::douglasPeucker(line, tolerance), recursiveDouglasPeucker(line, tolerance));
    }
  }
}

TEST(Geometry, DouglasPeuckerIndicesNameTheKeptPoints) {
  // A loop back to its start: the last index is kept, not the earlier
  // visit to the same position.
  const std::vector<Point2D> loop = {{0, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 0}};
  EXPECT_EQ(g::douglasPeuckerIndices(loop, 0.1), (std::vector<std::size_t>{0, 1, 4}));
  EXPECT_EQ(g::douglasPeuckerIndices({}, 1), std::vector<std::size_t>{});
  EXPECT_EQ(g::douglasPeuckerIndices({{3, 3}, {3, 3}}, 1), (std::vector<std::size_t>{0, 1}));

  const kiv_test::OracleSeed seed(13);
  std::mt19937 random(seed.value());
  std::uniform_int_distribution<int> coordinate(-3, 3);
  std::uniform_int_distribution<int> length(1, 25);
  for (int round = 0; round < 300; ++round) {
    std::vector<Point2D> line(static_cast<std::size_t>(length(random)));
    for (Point2D& p : line) p = {double(coordinate(random)), double(coordinate(random))};
    const std::vector<std::size_t> kept = g::douglasPeuckerIndices(line, 1);
    ASSERT_EQ(kept.front(), 0u);
    ASSERT_EQ(kept.back(), line.size() - 1);
    ASSERT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    ASSERT_EQ(std::adjacent_find(kept.begin(), kept.end()), kept.end());
    std::vector<Point2D> picked;
    for (const std::size_t i : kept) picked.push_back(line[i]);
    expectPoints(picked, recursiveDouglasPeucker(line, 1));
  }
}

// A zigzag of shrinking amplitude whose farthest point from every chord is
// the one right after the chord's start: each split peels off one point, so
// the ranges nest n - 2 deep. Every point is kept.
std::vector<Point2D> peelingZigzag(std::size_t n) {
  std::vector<Point2D> line;
  line.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double amplitude = static_cast<double>(n - i);
    line.push_back({static_cast<double>(i), i % 2 == 0 ? amplitude : -amplitude});
  }
  return line;
}

TEST(Geometry, DouglasPeuckerDeepSplitsNeedNoCallStack) {
  // The work is quadratic in the depth, so this stays small; the
  // JavaScript tests drive 100,000 points through the same path.
  const std::vector<Point2D> line = peelingZigzag(10000);
  const std::vector<Point2D> kept = g::douglasPeucker(line, 0.5);
  expectPoints(kept, line);
}

TEST(Geometry, BufferLine) {
  expectPoints(g::bufferLine({{0, 0}, {10, 0}}, 1), {{0, 1}, {10, 1}});
  expectPoints(g::bufferLine({{0, 0}, {10, 0}}, -1), {{0, -1}, {10, -1}});
  expectPoints(g::bufferLine({{3, 3}}, 1), {});

  // The corner moves along the normal of its neighbours' chord, exactly 1 away.
  const std::vector<Point2D> corner = g::bufferLine({{0, 0}, {10, 0}, {10, 10}}, 1);
  expectNearPoints(corner, {{0, 1}, {10 - std::sqrt(0.5), std::sqrt(0.5)}, {9, 10}});
  EXPECT_NEAR(g::distance(corner[1], {10, 0}), 1, 1e-12);

  // U-turn: the middle point's neighbours coincide and it stays put; the ends
  // move along their own segments' normals.
  expectNearPoints(g::bufferLine({{0, 0}, {5, 5}, {0, 0}}, 1),
               {{-std::sqrt(0.5), std::sqrt(0.5)}, {5, 5}, {std::sqrt(0.5), -std::sqrt(0.5)}});
  // A repeated end point leaves that end without direction.
  expectPoints(g::bufferLine({{0, 0}, {0, 0}, {4, 0}}, 2), {{0, 0}, {0, 2}, {4, 2}});
}

TEST(Geometry, PointInPolygonUnitSquareBoundary) {
  const std::vector<Point2D> unit = square(1);
  struct Case {
    Point2D q;
    bool inside;
  };
  const Case cases[] = {
      {{0.5, 0.5}, true},  {{0, 0.5}, true},   {{0.5, 0}, true},  {{0, 0}, true},
      {{1, 0.5}, false},   {{0.5, 1}, false},  {{1, 1}, false},   {{1, 0}, false},
      {{0, 1}, false},     {{-0.1, 0.5}, false}, {{0.5, std::nan("")}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(g::pointInPolygon(c.q, unit), c.inside) << c.q.x << "," << c.q.y;
    // Orientation does not matter.
    EXPECT_EQ(g::pointInPolygon(c.q, {unit.rbegin(), unit.rend()}), c.inside) << c.q.x << "," << c.q.y;
  }
  EXPECT_FALSE(g::pointInPolygon({0.5, 0.5}, {{0, 0}, {1, 1}}));
  // A bow tie: inside its left lobe, outside in the gap below the crossing.
  EXPECT_TRUE(g::pointInPolygon({0.25, 1}, {{0, 0}, {2, 2}, {2, 0}, {0, 2}}));
  EXPECT_FALSE(g::pointInPolygon({1, 0.25}, {{0, 0}, {2, 2}, {2, 0}, {0, 2}}));
}

TEST(Geometry, ScanlineCrossingsAgreeWithThePointTest) {
  // Integer vertices and half-integer queries put points on vertices, on
  // edges and on horizontal edges, where the boundary rule decides.
  const kiv_test::OracleSeed seed(3);
  std::mt19937 random(seed.value());
  std::uniform_int_distribution<int> coordinate(0, 8);
  for (int round = 0; round < 300; ++round) {
    std::vector<Point2D> ring(static_cast<std::size_t>(round % 9));
    for (Point2D& p : ring) p = {double(coordinate(random)), double(coordinate(random))};
    if (round % 10 == 0 && !ring.empty()) ring[0].x = std::nan("");
    for (double y = -0.5; y <= 8.5; y += 0.5) {
      const g::ScanlineCrossings row(ring, y);
      for (double x = -0.5; x <= 8.5; x += 0.5) {
        ASSERT_EQ(row.insideAt(x), g::crossingNumberInside({x, y}, ring)) << "round " << round << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
