// Earthwork (cut and fill) volumes, by the grid method over a site boundary
// and by the average-end-area rule over cross-sections. Plane and
// unit-agnostic: the host passes metres, the results are named M3 and M2.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geo/profile.h"

namespace kiv::profile {

// A known ground point, or a grid node with its elevation.
struct GridCell {
  double x = 0;
  double y = 0;
  double elev = 0;
};

struct GridCalcInput {
  std::vector<std::pair<double, double>> boundary;  // one ring, closed implicitly
  double gridSpacing = 1;
  std::vector<GridCell> originalElevations;
  std::optional<double> targetElev;  // absent counts as 0
};

struct SectionArea {
  double distance = 0;  // chainage along the alignment
  double area = 0;
  double elev = 0;
};

// The section method reports a length (the last chainage) as
// boundaryAreaM2 and volumes divided by it as the two depths; see
// calculateSection.
struct CubicResult {
  std::string method;
  double fillVolumeM3 = 0;
  double cutVolumeM3 = 0;
  double totalVolumeM3 = 0;
  double boundaryAreaM2 = 0;
  double avgCutDepth = 0;
  double avgFillDepth = 0;
};

// Refusals of the grid method (std::invalid_argument).
inline constexpr const char* kGridSpacingNotPositive = "gridSpacing 必须为正数";
inline constexpr const char* kGridTooManyNodes = "网格节点过多，请增大 gridSpacing";
// The most grid nodes the bounding box may hold.
inline constexpr double kMaxGridNodes = 20'000'000;

class CubicCalculator {
 public:
  // Grid nodes inside the boundary take the elevation of the nearest known
  // point (or the target when there is none); each contributes |elev - t|
  // times the cell area to cut (above the target) or fill. avgCutDepth is
  // the mean |elev - t| over the inside nodes, avgFillDepth fill / area.
  static CubicResult calculateGrid(const GridCalcInput& input);

  // Average end areas between consecutive sections; a pair is cut when
  // either end has area above the target. terrainElevations is not used.
  static CubicResult calculateSection(const std::vector<TerrainElevation>& terrainElevations,
                                      const std::vector<SectionArea>& sections, double targetElev);
};

}  // namespace kiv::profile
