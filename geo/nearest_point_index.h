// Nearest-point search over a fixed set of plane points, with the result a
// plain scan in index order would give: the distance is
// sqrt((px - x)^2 + (py - y)^2) as computed in doubles, a point wins only
// when strictly nearer, so among equally near points the lowest index wins,
// and a NaN or infinite distance never wins.
//
// Method: a uniform bucket grid over the finite points (about one point per
// cell), searched in square rings around the query's cell until the ring's
// distance exceeds the best distance found, with a small slack for the
// rounding of cell assignment and distance, so that no point that could tie
// or beat the best one is left unvisited.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "geo/geometry.h"

namespace kiv::geometry {

class NearestPointIndex {
 public:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  explicit NearestPointIndex(const std::vector<Point2D>& points);

  // Index (into the constructor's vector) of the nearest point, or kNone
  // when no point has a finite distance to `query`.
  std::size_t nearest(const Point2D& query) const;

 private:
  struct Entry {
    Point2D point;
    std::size_t index;
  };

  std::size_t cellOf(double coordinate, double origin, std::size_t cells) const;
  std::size_t cellId(std::size_t column, std::size_t row) const { return row * columns_ + column; }
  // True when every point outside the rings 0..ring is surely farther than
  // `best`, so none of them can win or tie.
  bool ringsSuffice(std::size_t ring, double best) const;

  double minX_ = 0;
  double minY_ = 0;
  double cellSize_ = std::numeric_limits<double>::infinity();
  double extent_ = 0;  // width + height of the bucketed box, for the slack
  std::size_t columns_ = 1;
  std::size_t rows_ = 1;
  std::vector<std::size_t> cellStart_;   // entries_[cellStart_[c] .. cellStart_[c + 1])
  std::vector<Entry> entries_;            // by cell, ascending index within a cell
};

}  // namespace kiv::geometry
