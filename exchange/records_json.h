// JSON forms of the survey file records, as the full import result writes
// them: members in a fixed order, optional values only when present.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "exchange/crs_detect.h"
#include "exchange/csv.h"
#include "exchange/gpx.h"
#include "exchange/kml.h"

namespace kiv::io {

// Where a compact JSON text made of pieces goes: appended to a string, or
// only counted, so that the size of a large text is known before it is
// built. A value piece is written as Value::dump writes it.
struct JsonTextSink {
  std::string& out;
  void text(std::string_view piece) { out += piece; }
  void value(const kiv::json::Value& piece) { piece.dumpTo(out); }
};

struct JsonSizeSink {
  std::uint64_t bytes = 0;
  void text(std::string_view piece) { bytes += piece.size(); }
  void value(const kiv::json::Value& piece) { bytes += piece.dumpSize(); }
};

// The records as one compact JSON array, the text a tree of all of them
// would dump to, made record by record: only one record's tree exists at a
// time, however many records a file gives.
template <typename Sink, typename Record, typename ToJson>
void writeRecordsJson(Sink& sink, const std::vector<Record>& records, ToJson toJson) {
  sink.text("[");
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) sink.text(",");
    sink.value(toJson(records[i]));
  }
  sink.text("]");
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
