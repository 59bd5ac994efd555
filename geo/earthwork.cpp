// Earthwork volumes.
//
// Grid method: a square grid of spacing s over the boundary's bounding box,
// walked x-major with coordinates grown by repeated addition of s (not
// min + i*s, which would place the nodes differently); a node is inside by
// the crossing-number test (evaluated row by row, with the same result);
// its elevation is that of the nearest known point. The cells are summed
// while walking, in walk order, not stored.
//
// The walk is guarded, since host input decides its length: a spacing <= 0
// is refused, and so is a finite spacing that cannot advance the box's
// coordinates or that would make more than kMaxGridNodes nodes. A NaN or
// +infinite spacing ends the walk after the first node (minX, minY).
//
// Section method: the average-end-area rule, V = (d2 - d1) * (A1 + A2) / 2
// for each pair of consecutive sections, in input order.
#include "geo/earthwork.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "geo/geometry.h"
#include "geo/nearest_point_index.h"

namespace kiv::profile {

namespace {

using geometry::Point2D;

struct Box {
  double minX = std::numeric_limits<double>::infinity();
  double maxX = -std::numeric_limits<double>::infinity();
  double minY = std::numeric_limits<double>::infinity();
  double maxY = -std::numeric_limits<double>::infinity();

  // A box with no extent on either axis has no nodes. (An axis can stay
  // empty when all its coordinates are NaN; the nodes such a box would
  // give lie at an infinite coordinate, never inside the ring.)
  bool empty() const { return maxX < minX || maxY < minY; }
};

Box boundingBox(const std::vector<Point2D>& ring) {
  Box box;
  for (const Point2D& p : ring) {
    box.minX = std::min(box.minX, p.x);
    box.maxX = std::max(box.maxX, p.x);
    box.minY = std::min(box.minY, p.y);
    box.maxY = std::max(box.maxY, p.y);
  }
  return box;
}

// Refuses a finite spacing that would stall or flood the walk: one that
// adding to the box's largest coordinate does not change (it cannot move
// any node), or a box of more than kMaxGridNodes nodes.
void checkGridSize(const Box& box, double s) {
  if (!std::isfinite(s)) return;  // NaN and +inf make one node
  double largest = box.minX;
  for (double m : {box.maxX, box.minY, box.maxY}) {
    if (std::fabs(m) > std::fabs(largest)) largest = m;
  }
  if (largest + s == largest) throw std::invalid_argument(kGridTooManyNodes);
  const double columns = std::floor((box.maxX - box.minX) / s) + 1;
  const double rows = std::floor((box.maxY - box.minY) / s) + 1;
  const double nodes = columns * rows;
  if (!(nodes <= kMaxGridNodes)) throw std::invalid_argument(kGridTooManyNodes);
}

// The next node coordinate. Even a spacing that advances the box's largest
// coordinate can, on a rounding tie, leave a smaller one where it was; the
// walk would then never end.
double advance(double coordinate, double s) {
  const double next = coordinate + s;
  if (next == coordinate) throw std::invalid_argument(kGridTooManyNodes);
  return next;
}

// How many node coordinates the walk makes on one axis: from `first`, by
// repeated addition of s, while the coordinate stays <= last (at least
// one). Every column repeats the same rows, so the grid is columns x rows.
std::size_t axisNodes(double first, double last, double s) {
  std::size_t count = 0;
  double v = first;
  do {
    ++count;
    v = advance(v, s);
  } while (v <= last);
  return count;
}

// Which nodes lie inside the ring, by the crossing test, indexed
// column * rows + row. The crossings are found once per row of nodes (the
// rows' y values are the same in every column), so a ring of many
// vertices costs rows x vertices, not nodes x vertices.
std::vector<bool> insideNodes(const std::vector<Point2D>& ring, const Box& box, double s, std::size_t columns,
                              std::size_t rows) {
  std::vector<bool> inside(columns * rows);
  double y = box.minY;
  for (std::size_t row = 0; row < rows; ++row, y += s) {
    const geometry::ScanlineCrossings crossings(ring, y);
    double x = box.minX;
    for (std::size_t column = 0; column < columns; ++column, x += s) {
      if (crossings.insideAt(x)) inside[column * rows + row] = true;
    }
  }
  return inside;
}

}  // namespace

CubicResult CubicCalculator::calculateGrid(const GridCalcInput& input) {
  const double s = input.gridSpacing;
  if (s <= 0) throw std::invalid_argument(kGridSpacingNotPositive);
  const double target = input.targetElev.value_or(0);

  std::vector<Point2D> ring;
  ring.reserve(input.boundary.size());
  for (const auto& [x, y] : input.boundary) ring.push_back({x, y});

  double fill = 0;
  double cut = 0;
  double sumAbsDiff = 0;
  std::size_t cells = 0;
  const Box box = boundingBox(ring);
  if (!box.empty()) {
    checkGridSize(box, s);
    const std::size_t columns = axisNodes(box.minX, box.maxX, s);
    const std::size_t rows = axisNodes(box.minY, box.maxY, s);
    // The estimate above can be off by a node per axis: the exact count
    // decides. (Each count is bounded, as the estimate was.)
    if (static_cast<double>(columns) * static_cast<double>(rows) > kMaxGridNodes) {
      throw std::invalid_argument(kGridTooManyNodes);
    }
    // Every ring is tested, without a shortcut for fewer than three
    // vertices. Such a ring has no area, yet a node on it can count as
    // inside: the two edges of one segment cross a row at x values that
    // may round apart, and a node between them is flipped once.
    const std::vector<bool> inside = insideNodes(ring, box, s, columns, rows);

    std::vector<Point2D> known;
    known.reserve(input.originalElevations.size());
    for (const GridCell& c : input.originalElevations) known.push_back({c.x, c.y});
    const geometry::NearestPointIndex index(known);

    // The walk proper: x-major, coordinates by repeated addition, cells
    // summed in walk order.
    double x = box.minX;
    for (std::size_t column = 0; column < columns; ++column, x += s) {
      double y = box.minY;
      for (std::size_t row = 0; row < rows; ++row, y += s) {
        if (!inside[column * rows + row]) continue;
        const std::size_t nearest = index.nearest({x, y});
        const double elev = nearest == geometry::NearestPointIndex::kNone ? target : input.originalElevations[nearest].elev;
        const double diff = elev - target;
        sumAbsDiff += std::fabs(diff);
        if (diff > 0) {
          cut += diff * s * s;
        } else {
          fill += std::fabs(diff) * s * s;
        }
        ++cells;
      }
    }
  }

  CubicResult result;
  result.method = "grid";
  result.fillVolumeM3 = fill;
  result.cutVolumeM3 = cut;
  result.totalVolumeM3 = cut + fill;
  result.boundaryAreaM2 = geometry::polygonArea(ring);
  if (cells > 0) {
    result.avgCutDepth = sumAbsDiff / static_cast<double>(cells);
    // A ring whose shoelace sum cancels has area 0: the quotient is then
    // not finite and is reported as such.
    result.avgFillDepth = fill / result.boundaryAreaM2;
  }
  return result;
}

CubicResult CubicCalculator::calculateSection(const std::vector<TerrainElevation>& /*terrainElevations*/,
                                              const std::vector<SectionArea>& sections, double targetElev) {
  double fill = 0;
  double cut = 0;
  for (std::size_t i = 1; i < sections.size(); ++i) {
    const SectionArea& p = sections[i - 1];
    const SectionArea& c = sections[i];
    const double volume = (c.distance - p.distance) * ((p.area + c.area) * 0.5);
    // Decreasing chainages give a negative volume: a cut pair then lowers
    // the cut, a fill pair still adds its magnitude.
    const bool isCut = (p.area > 0 && p.elev - targetElev > 0) || (c.area > 0 && c.elev - targetElev > 0);
    if (isCut) {
      cut += volume;
    } else {
      fill += std::fabs(volume);
    }
  }
  const double length = sections.empty() ? 0 : sections.back().distance;

  // Each average is the volume per unit of the last chainage; with a last
  // chainage of 0 the volume itself.
  auto perLength = [length](double volume) {
    if (!(volume > 0)) return 0.0;
    return length != 0 ? volume / length : volume;
  };
  CubicResult result;
  result.method = "section";
  result.fillVolumeM3 = fill;
  result.cutVolumeM3 = cut;
  result.totalVolumeM3 = fill + cut;
  result.boundaryAreaM2 = length;
  result.avgCutDepth = perLength(cut);
  result.avgFillDepth = perLength(fill);
  return result;
}

}  // namespace kiv::profile
