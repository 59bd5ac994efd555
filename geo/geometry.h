// Plane geometry on Cartesian points: distance, bearing, polyline length,
// polygon area, Douglas-Peucker simplification, a one-sided offset line and
// the crossing-number point-in-polygon test.
//
// Everything here is unit-agnostic: lengths come out in the unit of the
// coordinates, areas in its square, bearings in degrees clockwise from +y.
// Callers that pass longitude (x) and latitude (y) in degrees get degrees
// and square degrees back. A polygon is one ring closed implicitly (the edge
// from the last vertex back to the first belongs to it); no holes.
//
// All functions are pure and re-entrant.
#pragma once

#include <cstddef>
#include <vector>

namespace kiv::geometry {

struct Point2D {
  double x = 0;
  double y = 0;
};

// Euclidean distance from a to b.
double distance(const Point2D& a, const Point2D& b);

// Direction from a to b in degrees, 0 towards +y, 90 towards +x; [0, 360)
// except that a tiny negative angle can round up to exactly 360. Equal
// points give 0.
double bearing(const Point2D& a, const Point2D& b);

// Unsigned shoelace area of the ring; 0 for fewer than 3 vertices. A
// self-intersecting ring gives the absolute value of its signed sum.
double polygonArea(const std::vector<Point2D>& vertices);

// Sum of the segment lengths; 0 for fewer than 2 points. Not closed.
double polylineLength(const std::vector<Point2D>& points);

// Douglas-Peucker simplification measured against the chord segment (not
// the infinite line). The result is a subsequence of the input that starts
// with its first point and ends with its last. A negative tolerance counts
// as 0; a NaN tolerance keeps only the two end points.
std::vector<Point2D> douglasPeucker(const std::vector<Point2D>& points, double tolerance);
// The same selection as input indices, ascending: douglasPeucker gives
// points[i] for each i of it. For callers that map the kept points back to
// records of their own (a point's identity, not its coordinates).
std::vector<std::size_t> douglasPeuckerIndices(const std::vector<Point2D>& points, double tolerance);

// One-sided parallel line: each point moves by `offset` along the left
// normal of the chord between its neighbours (positive = left of travel).
// Same number of points as the input; empty for fewer than 2 points.
std::vector<Point2D> bufferLine(const std::vector<Point2D>& points, double offset);

// Even-odd crossing test with strict comparisons and no epsilon; false for
// fewer than 3 vertices. On the unit square the left and bottom edges are
// inside, the right and top edges outside.
bool pointInPolygon(const Point2D& point, const std::vector<Point2D>& vertices);

// The crossing test without the vertex-count shortcut, for callers that
// apply it to every ring they are given (the earthwork grid).
bool crossingNumberInside(const Point2D& point, const std::vector<Point2D>& vertices);

// The crossing test for many points on one horizontal line: the ring's
// crossings of the line are found once, and insideAt(x) then gives what
// crossingNumberInside({x, y}, ring) gives, in logarithmic time. For grids
// laid over rings of many vertices.
class ScanlineCrossings {
 public:
  ScanlineCrossings(const std::vector<Point2D>& vertices, double y);
  bool insideAt(double x) const;

 private:
  std::vector<double> crossings_;  // ascending, NaN left out
};

}  // namespace kiv::geometry
