// GeoJSON documents: the import reader (a feature collection checked and
// kept whole, with coordinate samples for detection) and the writers of
// survey points and GPS tracks.
//
// The writers never write NaN or Infinity, which JSON cannot hold: a point
// without a finite longitude and latitude gets a null geometry, a depth that
// is not finite is left out like an absent one, and a track position with a
// non-finite longitude or latitude is left out ("pointCount" counts the
// positions written).
#pragma once

#include <string>
#include <vector>

#include "core/json.h"
#include "exchange/crs_detect.h"
#include "exchange/csv.h"
#include "exchange/gpx.h"

namespace kiv::io {

struct GeoJsonImport {
  kiv::json::Value document;        // the whole parsed document, unchanged
  std::vector<CrsSample> samples;   // lat and lon of each position list element
};

// Throws std::runtime_error "GeoJSON 解析失败: " + the parser's message,
// "GeoJSON must be a FeatureCollection" or "Invalid GeoJSON feature".
GeoJsonImport parseGeoJson(const std::string& text);

// One Feature: {"type","properties":{"name","pointCount"},"geometry":LineString}.
std::string trackToGeoJson(const GpxTrack& track);

// One FeatureCollection of Point features with code, type, depth?, note?.
std::string pointsToGeoJson(const std::vector<CsvPoint>& points);

}  // namespace kiv::io
