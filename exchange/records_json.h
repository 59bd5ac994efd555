// JSON forms of the survey file records, as the full import result writes
// them: members in a fixed order, optional values only when present.
//
// Records are written straight to a sink (core/json_sink.h) as compact
// text, byte for byte what a tree of them would dump to, without building
// that tree: a track of 100,000 points as a tree costs hundreds of small
// allocations per hundred points, several times the text's own cost. The
// same writers size the text (exactly, or as a cheap bound) for the sinks
// that only count.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/json_sink.h"
#include "exchange/crs_detect.h"
#include "exchange/csv.h"
#include "exchange/gpx.h"
#include "exchange/kml.h"

namespace kiv::io {

// {"type", "epsg"?, "centralMeridian"?, "note"? (only when not empty)}
kiv::json::Value crsDetectionToJson(const CrsDetection& crs);

// `member` is the member's key text with its leading comma and colon,
// such as ,"lat":
template <typename Sink>
void writeOptionalNumber(Sink& sink, std::string_view member, const std::optional<double>& v) {
  if (!v) return;
  sink.text(member);
  sink.number(*v);
}

// An empty text is left out like an absent one.
template <typename Sink>
void writeOptionalString(Sink& sink, std::string_view member, std::string_view s) {
  if (s.empty()) return;
  sink.text(member);
  sink.string(s);
}

// The opening of the i-th position of a list, {"lat":…,"lon":…, with the
// comma before it; the caller adds the optional members and the brace.
template <typename Sink>
void openPosition(Sink& sink, std::size_t i, double lat, double lon) {
  sink.text(i == 0 ? R"({"lat":)" : R"(,{"lat":)");
  sink.number(lat);
  sink.text(R"(,"lon":)");
  sink.number(lon);
}

// {"code", "lat"?, "lon"?, "x"?, "y"?, "depth"?, "type", "note"}
template <typename Sink>
void writeRecordJson(Sink& sink, const CsvPoint& point) {
  sink.text(R"({"code":)");
  sink.string(point.code);
  writeOptionalNumber(sink, R"(,"lat":)", point.lat);
  writeOptionalNumber(sink, R"(,"lon":)", point.lon);
  writeOptionalNumber(sink, R"(,"x":)", point.x);
  writeOptionalNumber(sink, R"(,"y":)", point.y);
  writeOptionalNumber(sink, R"(,"depth":)", point.depth);
  sink.text(R"(,"type":)");
  sink.string(point.type);
  sink.text(R"(,"note":)");
  sink.string(point.note);
  sink.text("}");
}

// {"name", "description"? (only when present and not empty),
//  "coordType": "line" | "polygon" | "point", "coordinates": [{"lat", "lon", "alt"?}]}
template <typename Sink>
void writeRecordJson(Sink& sink, const KmlFeature& feature) {
  sink.text(R"({"name":)");
  sink.string(feature.name);
  if (feature.description) writeOptionalString(sink, R"(,"description":)", *feature.description);
  sink.text(feature.coordType == KmlCoordType::line      ? R"(,"coordType":"line","coordinates":[)"
            : feature.coordType == KmlCoordType::polygon ? R"(,"coordType":"polygon","coordinates":[)"
                                                         : R"(,"coordType":"point","coordinates":[)");
  for (std::size_t i = 0; i < feature.coordinates.size(); ++i) {
    const KmlCoordinate& c = feature.coordinates[i];
    openPosition(sink, i, c.lat, c.lon);
    writeOptionalNumber(sink, R"(,"alt":)", c.alt);
    sink.text("}");
  }
  sink.text("]}");
}

// {"name"? (only when not empty), "points": [{"lat", "lon", "ele"?, "time"?, "name"?}]}
template <typename Sink>
void writeRecordJson(Sink& sink, const GpxTrack& track) {
  sink.text("{");
  if (!track.name.empty()) {
    sink.text(R"("name":)");
    sink.string(track.name.view());
    sink.text(",");
  }
  sink.text(R"("points":[)");
  for (std::size_t i = 0; i < track.points.size(); ++i) {
    const GpxTrackPoint& p = track.points[i];
    openPosition(sink, i, p.lat, p.lon);
    writeOptionalNumber(sink, R"(,"ele":)", p.ele);
    writeOptionalString(sink, R"(,"time":)", p.time);
    writeOptionalString(sink, R"(,"name":)", p.name);
    sink.text("}");
  }
  sink.text("]}");
}

// The records as one compact JSON array.
template <typename Sink, typename Record>
void writeRecordsJson(Sink& sink, const std::vector<Record>& records) {
  sink.text("[");
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) sink.text(",");
    writeRecordJson(sink, records[i]);
  }
  sink.text("]");
}

}  // namespace kiv::io
