// JavaScript face of the survey file import: importFile(path) returns the
// summary (format, proposed coordinate system, record counts) and
// importFileJson(path) the full result, each as compact JSON text.
//
// importFile tells a path that names nothing ("文件不存在: ") apart before
// looking at the extension; importFileJson goes straight to the import,
// which refuses an unknown extension before it touches the file.
#include <stdexcept>
#include <string>
#include <vector>

#include "addon/binding.h"
#include "addon/callbacks.h"
#include "core/fs.h"
#include "core/json.h"
#include "exchange/import.h"

namespace kiv_napi {

using kiv::json::Value;

// {"format", "crs": {"type", "epsg"|null, "centralMeridian"|null, "note"},
//  "points", "kmlFeatures", "gpxTracks" (counts), "hasGeoJson"}
Value summarizeImport(const kiv::io::ImportResult& result) {
  const kiv::io::CrsDetection& crs = result.crs;
  Value crsObject = Value::object({
      {"type", Value::string(kiv::io::crsTypeName(crs.type))},
      {"epsg", crs.epsg ? Value::number(*crs.epsg) : Value::null()},
      {"centralMeridian", crs.centralMeridian ? Value::number(*crs.centralMeridian) : Value::null()},
      {"note", Value::string(crs.note)},
  });
  return Value::object({
      {"format", Value::string(result.format)},
      {"crs", std::move(crsObject)},
      {"points", Value::number(static_cast<double>(result.points.size()))},
      {"kmlFeatures", Value::number(static_cast<double>(result.kmlFeatures.size()))},
      {"gpxTracks", Value::number(static_cast<double>(result.gpxTracks.size()))},
      {"hasGeoJson", Value::boolean(result.hasGeoJson)},
  });
}

napi_value ImportFile(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 1);
    requireArgs(args, 1, "importFile(path) 需要 1 个字符串参数");
    const std::string path = getString(env, args[0], "path");
    if (!kiv::fs::exists(path)) throw std::runtime_error("文件不存在: " + path);
    return createString(env, summarizeImport(kiv::io::importFile(path)).dump());
  });
}

napi_value ImportFileJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 1);
    requireArgs(args, 1, "importFileJson(path) 需要 1 个字符串参数");
    const std::string path = getString(env, args[0], "path");
    return createString(env, kiv::io::importFileToJson(path));
  });
}

}  // namespace kiv_napi
