// Positions of the drawing module as one comparable text, "(lng,lat)..."
// with the numbers as JavaScript prints them.
#pragma once

#include <string>
#include <vector>

#include "core/numfmt.h"
#include "field/draw_model.h"

namespace kiv_test {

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

}  // namespace kiv_test
