// Shared plumbing of the survey file verbs: whole standard input and files
// in, text out, and exchange records read back from their JSON forms.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "exchange/csv.h"
#include "exchange/gpx.h"
#include "exchange/kml.h"
#include "exchange/records_json.h"

namespace kivtool {

std::string readStandardInput();

// The records as one compact JSON array and a line feed, written straight
// from the records, so that a large file never has a JSON tree in memory.
template <typename Record>
std::string recordsJsonLine(const std::vector<Record>& records) {
  std::string out;
  kiv::json::JsonTextSink sink{out};
  kiv::io::writeRecordsJson(sink, records);
  out += '\n';
  return out;
}

// Runs the verb's body; writes its text to standard output and returns 0, or
// prints "ERR " + the failure's message to standard error and returns 1.
int runExchangeVerb(const std::function<std::string()>& body);

// An optional number member: absent, or null, gives no value.
std::optional<double> optionalNumber(const kiv::json::Value& object, const char* key);
std::string textOr(const kiv::json::Value& object, const char* key, const std::string& fallback);

// The import result's point objects back to points; a JSON null coordinate
// (how an infinite one is written) counts as absent.
std::vector<kiv::io::CsvPoint> csvPointsFromJson(const kiv::json::Value& array);

// The import result's KML feature and GPX track objects back to records; a
// JSON null latitude or longitude (how NaN is written) reads as NaN, a null
// altitude or elevation as absent.
std::vector<kiv::io::KmlFeature> kmlFeaturesFromJson(const kiv::json::Value& array);
std::vector<kiv::io::GpxTrack> gpxTracksFromJson(const kiv::json::Value& array);

}  // namespace kivtool
