// Plane geometry. The operation order of every formula is fixed (it decides
// the last bits of the results that the host compares): differences are
// (second point) - (first point), sums accumulate from 0 in point order.
//
// Douglas-Peucker follows the classic recursive definition (Douglas and
// Peucker 1973) with distances to the chord segment, but runs on an
// explicit stack of index ranges: a host polyline can drive the split depth
// to n - 2, which a recursive version would pay for with the call stack.
#include "geo/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace kiv::geometry {

namespace {

// The chord a-b of a polyline range, with the terms every distance to it
// shares.
struct Chord {
  Point2D a;
  double dx;
  double dy;
  double m;  // squared length; NaN counts as non-zero

  Chord(const Point2D& from, const Point2D& to)
      : a(from), dx(to.x - from.x), dy(to.y - from.y), m(dx * dx + dy * dy) {}

  // Squared distance from q to the nearest point of the segment; its
  // square root is the distance. The segment parameter is clamped to
  // [0, 1], a NaN parameter counting as past the end; a degenerate chord
  // (a == b) measures from a.
  double squaredDistanceTo(const Point2D& q) const {
    double ex;
    double ey;
    if (m == 0) {
      ex = q.x - a.x;
      ey = q.y - a.y;
    } else {
      double t = ((q.x - a.x) * dx + (q.y - a.y) * dy) / m;
      t = t < 1 ? std::max(t, 0.0) : 1.0;
      ex = a.x + t * dx - q.x;
      ey = a.y + t * dy - q.y;
    }
    return ex * ex + ey * ey;
  }
};

// The split index of points[first..last] (both ends kept): the first
// interior point of greatest distance to the chord, when that distance
// exceeds the tolerance; 0 otherwise. Only a strictly greater distance
// replaces the maximum, so ties go to the first and NaN never wins.
//
// The square root is monotone and correctly rounded, so a squared distance
// not above the current maximum's cannot give a greater distance; only the
// others pay for the root, and the comparison itself is still made on the
// distances.
std::size_t splitIndex(const std::vector<Point2D>& points, std::size_t first, std::size_t last,
                       double tolerance) {
  const Chord chord(points[first], points[last]);
  double maxDistance = 0;
  double maxSquared = 0;
  std::size_t split = 0;
  for (std::size_t i = first + 1; i < last; ++i) {
    const double squared = chord.squaredDistanceTo(points[i]);
    if (squared <= maxSquared) continue;
    const double d = std::sqrt(squared);
    if (d > maxDistance) {
      maxDistance = d;
      maxSquared = squared;
      split = i;
    }
  }
  // With a tolerance >= 0 a split implies a positive maximum, so split is
  // an interior index and both parts are strictly shorter.
  return maxDistance > tolerance ? split : 0;
}

}  // namespace

double distance(const Point2D& a, const Point2D& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

double bearing(const Point2D& a, const Point2D& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  double theta = std::atan2(dx, dy) * 180.0 / std::numbers::pi;
  if (theta < 0) theta += 360.0;
  return theta;
}

double polygonArea(const std::vector<Point2D>& vertices) {
  const std::size_t n = vertices.size();
  if (n < 3) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point2D& pi = vertices[i];
    const Point2D& pj = vertices[(i + 1) % n];
    sum += pi.x * pj.y;
    sum -= pj.x * pi.y;
  }
  return std::fabs(sum * 0.5);
}

double polylineLength(const std::vector<Point2D>& points) {
  double length = 0;
  for (std::size_t i = 1; i < points.size(); ++i) length += distance(points[i - 1], points[i]);
  return length;
}

std::vector<std::size_t> douglasPeuckerIndices(const std::vector<Point2D>& points, double tolerance) {
  const std::size_t n = points.size();
  std::vector<std::size_t> kept;
  if (n <= 2) {
    for (std::size_t i = 0; i < n; ++i) kept.push_back(i);
    return kept;
  }
  // A negative tolerance would let an all-zero maximum split at index 0,
  // which never shrinks the range; 0 is the nearest sound meaning. NaN
  // stays NaN: no distance exceeds it, so only the end points remain.
  if (tolerance < 0) tolerance = 0;

  // Ranges are taken left part first, so the finished ranges arrive in
  // input order; each contributes its first point, and the last point of
  // the polyline closes the result. This is the output order of the
  // recursive form, where the split point occurs once.
  struct Range {
    std::size_t first;
    std::size_t last;
  };
  std::vector<Range> pending{{0, n - 1}};
  while (!pending.empty()) {
    const Range range = pending.back();
    pending.pop_back();
    const std::size_t split = splitIndex(points, range.first, range.last, tolerance);
    if (split == 0) {
      kept.push_back(range.first);
      continue;
    }
    pending.push_back({split, range.last});
    pending.push_back({range.first, split});
  }
  kept.push_back(n - 1);
  return kept;
}

std::vector<Point2D> douglasPeucker(const std::vector<Point2D>& points, double tolerance) {
  const std::vector<std::size_t> kept = douglasPeuckerIndices(points, tolerance);
  std::vector<Point2D> result;
  result.reserve(kept.size());
  for (const std::size_t i : kept) result.push_back(points[i]);
  return result;
}

std::vector<Point2D> bufferLine(const std::vector<Point2D>& points, double offset) {
  const std::size_t n = points.size();
  std::vector<Point2D> result;
  if (n < 2) return result;
  result.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Point2D& next = points[i + 1 < n ? i + 1 : n - 1];
    const Point2D& prev = points[i > 0 ? i - 1 : 0];
    const double dx = next.x - prev.x;
    const double dy = next.y - prev.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    const Point2D& p = points[i];
    // Coinciding neighbours give no direction: the point stays.
    if (length == 0) {
      result.push_back(p);
    } else {
      result.push_back({p.x - (dy / length) * offset, p.y + (dx / length) * offset});
    }
  }
  return result;
}

namespace {

// The x at which the edge vj-vi crosses the horizontal line y, when it
// counts for the crossing test: exactly one end strictly above y (so
// horizontal edges never count). The formula's operation order is fixed.
bool edgeCrossing(const Point2D& vi, const Point2D& vj, double y, double& xc) {
  if ((vi.y > y) == (vj.y > y)) return false;
  xc = (vj.x - vi.x) * (y - vi.y) / (vj.y - vi.y) + vi.x;
  return true;
}

}  // namespace

bool crossingNumberInside(const Point2D& point, const std::vector<Point2D>& vertices) {
  const std::size_t n = vertices.size();
  bool inside = false;
  // Boundary rule: an edge flips only when its crossing lies strictly right
  // of the point. No epsilon.
  double xc = 0;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    if (edgeCrossing(vertices[i], vertices[j], point.y, xc) && xc > point.x) inside = !inside;
  }
  return inside;
}

ScanlineCrossings::ScanlineCrossings(const std::vector<Point2D>& vertices, double y) {
  const std::size_t n = vertices.size();
  double xc = 0;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    // A NaN crossing is never right of any point: it can be left out.
    if (edgeCrossing(vertices[i], vertices[j], y, xc) && !std::isnan(xc)) crossings_.push_back(xc);
  }
  std::sort(crossings_.begin(), crossings_.end());
}

bool ScanlineCrossings::insideAt(double x) const {
  // The edges that flip are those whose crossing is strictly greater than x.
  const auto firstRight = std::upper_bound(crossings_.begin(), crossings_.end(), x);
  return (crossings_.end() - firstRight) % 2 != 0;
}

bool pointInPolygon(const Point2D& point, const std::vector<Point2D>& vertices) {
  if (vertices.size() < 3) return false;
  return crossingNumberInside(point, vertices);
}

}  // namespace kiv::geometry
