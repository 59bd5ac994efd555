// Shared plumbing of the survey file verbs.
#include "tools/exchange_records.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <iterator>

namespace kivtool {

std::string readStandardInput() {
  return std::string((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
}

int runExchangeVerb(const std::function<std::string()>& body) {
  std::string output;
  try {
    output = body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ERR %s\n", e.what());
    return 1;
  }
  std::fwrite(output.data(), 1, output.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

std::optional<double> optionalNumber(const kiv::json::Value& object, const char* key) {
  const kiv::json::Value* v = object.find(key);
  if (v == nullptr || v->kind == kiv::json::Value::Kind::Null) return std::nullopt;
  return v->asNumber();
}

std::string textOr(const kiv::json::Value& object, const char* key, const std::string& fallback) {
  const kiv::json::Value* v = object.find(key);
  return v == nullptr ? fallback : v->asString();
}

std::vector<kiv::io::CsvPoint> csvPointsFromJson(const kiv::json::Value& array) {
  std::vector<kiv::io::CsvPoint> points;
  for (const kiv::json::Value& item : array.asArray()) {
    kiv::io::CsvPoint p;
    p.code = textOr(item, "code", "");
    p.lat = optionalNumber(item, "lat");
    p.lon = optionalNumber(item, "lon");
    p.x = optionalNumber(item, "x");
    p.y = optionalNumber(item, "y");
    p.depth = optionalNumber(item, "depth");
    p.type = textOr(item, "type", "");
    p.note = textOr(item, "note", "");
    points.push_back(std::move(p));
  }
  return points;
}

}  // namespace kivtool
