// Helpers of the drawing tests: positions as one comparable text, bare
// features, and features drawn through a service.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/numfmt.h"
#include "field/draw_model.h"
#include "field/draw_service.h"

namespace kiv_test {

// "(lng,lat)..." with the numbers as JavaScript prints them.
inline std::string positionsText(const std::vector<kiv::draw::LngLat>& positions) {
  std::string s;
  for (const kiv::draw::LngLat& p : positions) {
    s += '(';
    kiv::appendNumber(s, p.lng);
    s += ',';
    kiv::appendNumber(s, p.lat);
    s += ')';
  }
  return s;
}

inline kiv::draw::GeometryFeature feature(kiv::draw::GeomType type, std::vector<kiv::draw::LngLat> positions) {
  kiv::draw::GeometryFeature f;
  f.geomType = type;
  f.coordinates = std::move(positions);
  return f;
}

// Picks the tool, clicks the positions and commits.
inline std::optional<kiv::draw::GeometryFeature> drawn(kiv::draw::DrawService& service, kiv::draw::DrawTool tool,
                                                       const std::vector<kiv::draw::LngLat>& clicks) {
  service.setTool(tool);
  for (const kiv::draw::LngLat& p : clicks) service.addPoint(p.lng, p.lat);
  return service.commit();
}

}  // namespace kiv_test
