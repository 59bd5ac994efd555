// Bucket-grid nearest-point search; see the header for the tie rule it keeps.
#include "geo/nearest_point_index.h"

#include <algorithm>
#include <cmath>

namespace kiv::geometry {

namespace {

// Relative slack for the stopping test: far above the few ulps that cell
// assignment and distance rounding can be off, far below a cell.
constexpr double kSlack = 1e-12;

// Below this cell size the bucket coordinates lose precision (subnormal
// sizes, tiny boxes); one cell is then used and the search is a scan.
constexpr double kMinCellSize = 1e-150;

bool isFinite(const Point2D& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

NearestPointIndex::NearestPointIndex(const std::vector<Point2D>& points) {
  // A point with a non-finite coordinate is at NaN or infinite distance from
  // every query and can never win: it is left out.
  std::vector<Entry> finite;
  finite.reserve(points.size());
  double maxX = -std::numeric_limits<double>::infinity();
  double maxY = maxX;
  minX_ = std::numeric_limits<double>::infinity();
  minY_ = minX_;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!isFinite(points[i])) continue;
    finite.push_back({points[i], i});
    minX_ = std::min(minX_, points[i].x);
    maxX = std::max(maxX, points[i].x);
    minY_ = std::min(minY_, points[i].y);
    maxY = std::max(maxY, points[i].y);
  }

  if (!finite.empty()) {
    const double width = maxX - minX_;
    const double height = maxY - minY_;
    const double count = static_cast<double>(finite.size());
    // About one point per cell; a thin box gets cells no smaller than its
    // long side over the count, which bounds the cells by about 3n.
    const double cellSize = std::max(std::sqrt(width) * std::sqrt(height / count), std::max(width, height) / count);
    if (std::isfinite(width + height) && cellSize >= kMinCellSize) {
      cellSize_ = cellSize;
      extent_ = width + height;
      columns_ = static_cast<std::size_t>(width / cellSize) + 1;
      rows_ = static_cast<std::size_t>(height / cellSize) + 1;
    }
  }

  // Counting sort into cells; stable, so indexes ascend within each cell.
  cellStart_.assign(columns_ * rows_ + 1, 0);
  std::vector<std::size_t> cellOfEntry(finite.size());
  for (std::size_t i = 0; i < finite.size(); ++i) {
    cellOfEntry[i] = cellId(cellOf(finite[i].point.x, minX_, columns_), cellOf(finite[i].point.y, minY_, rows_));
    ++cellStart_[cellOfEntry[i] + 1];
  }
  for (std::size_t c = 1; c < cellStart_.size(); ++c) cellStart_[c] += cellStart_[c - 1];
  entries_.resize(finite.size());
  std::vector<std::size_t> fill(cellStart_.begin(), cellStart_.end() - 1);
  for (std::size_t i = 0; i < finite.size(); ++i) entries_[fill[cellOfEntry[i]]++] = finite[i];
}

std::size_t NearestPointIndex::cellOf(double coordinate, double origin, std::size_t cells) const {
  // Clamped in doubles before the conversion, so a far query stays defined.
  const double cell = std::floor((coordinate - origin) / cellSize_);
  if (!(cell > 0)) return 0;
  const double last = static_cast<double>(cells - 1);
  return cell >= last ? cells - 1 : static_cast<std::size_t>(cell);
}

bool NearestPointIndex::ringsSuffice(std::size_t ring, double best) const {
  // A point two or more cells beyond ring r lies at least r cell sizes from
  // the query's cell, and so from the query.
  const double reach = static_cast<double>(ring) * cellSize_;
  return reach * (1 - kSlack) - kSlack * (extent_ + cellSize_) > best * (1 + kSlack);
}

std::size_t NearestPointIndex::nearest(const Point2D& query) const {
  if (entries_.empty() || !isFinite(query)) return kNone;
  const std::size_t qx = cellOf(query.x, minX_, columns_);
  const std::size_t qy = cellOf(query.y, minY_, rows_);

  double best = std::numeric_limits<double>::infinity();
  std::size_t bestIndex = kNone;
  auto visitCell = [&](std::size_t column, std::size_t row) {
    const std::size_t cell = cellId(column, row);
    for (std::size_t e = cellStart_[cell]; e < cellStart_[cell + 1]; ++e) {
      const Entry& entry = entries_[e];
      const double dx = entry.point.x - query.x;
      const double dy = entry.point.y - query.y;
      const double d = std::sqrt(dx * dx + dy * dy);
      // The scan's rule: strictly nearer wins, an equal distance only for a
      // lower index (the scan would have met it first).
      if (d < best || (d == best && bestIndex != kNone && entry.index < bestIndex)) {
        best = d;
        bestIndex = entry.index;
      }
    }
  };

  const std::size_t lastRing = std::max(std::max(qx, columns_ - 1 - qx), std::max(qy, rows_ - 1 - qy));
  for (std::size_t ring = 0; ring <= lastRing; ++ring) {
    const std::size_t x0 = qx >= ring ? qx - ring : 0;
    const std::size_t x1 = std::min(qx + ring, columns_ - 1);
    const std::size_t y0 = qy >= ring ? qy - ring : 0;
    const std::size_t y1 = std::min(qy + ring, rows_ - 1);
    for (std::size_t row = y0; row <= y1; ++row) {
      const bool edgeRow = row + ring == qy || row == qy + ring;
      if (edgeRow) {
        for (std::size_t column = x0; column <= x1; ++column) visitCell(column, row);
      } else {
        if (qx >= ring) visitCell(qx - ring, row);
        if (ring > 0 && qx + ring < columns_) visitCell(qx + ring, row);
      }
    }
    if (bestIndex != kNone && ringsSuffice(ring, best)) break;
  }
  return bestIndex;
}

}  // namespace kiv::geometry
