// Survey file import: the format from the file's extension, the reader of
// that format, coordinate samples from what was read, and a proposed
// coordinate system; the result as the full JSON text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "exchange/crs_detect.h"
#include "exchange/csv.h"
#include "exchange/gpx.h"
#include "exchange/kml.h"

namespace kiv::io {

struct ImportResult {
  std::string format;  // "csv", "kml", "gpx" or "geojson"
  CrsDetection crs;
  std::vector<CsvPoint> points;
  std::vector<KmlFeature> kmlFeatures;
  std::vector<GpxTrack> gpxTracks;
  bool hasGeoJson = false;
  kiv::json::Value geoJson;                // null unless a GeoJSON document was read
  std::vector<CrsSample> geoJsonSamples;   // as the GeoJSON reader returned them
};

// "kml" (.kml, .kmz), "gpx", "csv", "geojson" (.geojson, .json) by the file
// name's extension in any letter case; "unknown" otherwise.
std::string detectFormat(const std::string& path);

// Throws std::runtime_error: "Unsupported import format", the KMZ message,
// "无法读取文件: " + path, "文件编码无法识别（需要 UTF-8 或 GBK）: " + path
// (surveyFileText), or the CSV and GeoJSON readers' messages. A file past
// kMaxImportFileBytes, whatever size it reports, throws
// "导入文件过大（上限 512 MiB）: " + path without being read further.
ImportResult importFile(const std::string& path);

// The largest survey file an import reads: 512 MiB. Its message names it in
// whole MiB.
inline constexpr std::uint64_t kMaxImportFileBytes = std::uint64_t{512} << 20;
static_assert(kMaxImportFileBytes % (std::uint64_t{1} << 20) == 0);

// The longest result text that still becomes a JavaScript string: the
// host's limit on a string's length, in V8 of Node 20 2^29 - 24 UTF-16 code
// units (buffer.constants.MAX_STRING_LENGTH). UTF-8 never needs fewer bytes
// than UTF-16 needs units (one byte per unit for ASCII, two or three bytes
// for one unit, four for two), so a text of at most that many bytes always
// fits; a longer one could fail in napi_create_string_utf8 after the whole
// text was built, and is refused before.
inline constexpr std::uint64_t kMaxResultJsonBytes = (std::uint64_t{1} << 29) - 24;

std::string importResultToJson(const ImportResult& result);

// importResultToJson(importFile(path)); a result whose text would exceed
// kMaxResultJsonBytes throws "导入结果过大: " + path before the text is made.
std::string importFileToJson(const std::string& path);

}  // namespace kiv::io
