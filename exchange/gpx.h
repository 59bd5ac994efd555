// GPX tracks and waypoints: a tag scanner that reads track segments and
// waypoints, and a GPX 1.1 writer.
//
// The reader never fails on content; it gives one track per segment that
// holds a usable point, then one single-point track "航点" per waypoint.
// Routes are not read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "exchange/shared_text.h"

namespace kiv::io {

struct GpxTrackPoint {
  double lat = 0;
  double lon = 0;
  std::optional<double> ele;  // NaN when the element's text did not read
  std::string time;           // decoded, not interpreted; "" without one
  std::string name;           // decoded; "" without one
};

struct GpxTrack {
  // "未命名轨迹" without a name element; "航点" for a waypoint. Shared by the
  // tracks of one track element's segments.
  SharedText name;
  std::vector<GpxTrackPoint> points;
};

std::vector<GpxTrack> parseGpx(const std::string& text);

// A GPX 1.1 document with one trk of one trkseg per track.
std::string serializeGpx(const std::vector<GpxTrack>& tracks);

}  // namespace kiv::io
