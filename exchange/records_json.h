// JSON forms of the survey file records, as the full import result writes
// them: members in a fixed order, optional values only when present.
#pragma once

#include <vector>

#include "core/json.h"
#include "exchange/crs_detect.h"
#include "exchange/csv.h"
#include "exchange/gpx.h"
#include "exchange/kml.h"

namespace kiv::io {

// A JSON array of records in their JSON form.
template <typename Record, typename ToJson>
kiv::json::Value recordsToJson(const std::vector<Record>& records, ToJson toJson) {
  std::vector<kiv::json::Value> items;
  items.reserve(records.size());
  for (const Record& r : records) items.push_back(toJson(r));
  return kiv::json::Value::array(std::move(items));
}

// {"type", "epsg"?, "centralMeridian"?, "note"? (only when not empty)}
kiv::json::Value crsDetectionToJson(const CrsDetection& crs);

// {"code", "lat"?, "lon"?, "x"?, "y"?, "depth"?, "type", "note"}
kiv::json::Value csvPointToJson(const CsvPoint& point);

// {"name", "description"? (only when present and not empty),
//  "coordType": "line" | "polygon" | "point", "coordinates": [{"lat", "lon", "alt"?}]}
kiv::json::Value kmlFeatureToJson(const KmlFeature& feature);

// {"name"? (only when not empty), "points": [{"lat", "lon", "ele"?, "time"?, "name"?}]}
kiv::json::Value gpxTrackToJson(const GpxTrack& track);

}  // namespace kiv::io
