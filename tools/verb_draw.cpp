// kivtool draw: drives a drawing service from standard input and prints the
// GeoJSON geometry of every feature it makes, one compact JSON text a line.
// For oracle tests of the geometry writer against a GeoJSON validator.
//
// Input, one command a line: "tool <name>" (the drawing tool texts),
// "add <lng> <lat>", "commit", "cancel". Blank lines are skipped; any other
// line ends the run with exit code 2.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "field/draw_geojson.h"
#include "field/draw_service.h"
#include "tools/verbs.h"

namespace {

bool readDouble(std::istringstream& words, double& x) {
  std::string word;
  if (!(words >> word)) return false;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), x);
  return ec == std::errc() && end == word.data() + word.size();
}

void printGeometry(const kiv::draw::GeometryFeature& feature) {
  std::cout << kiv::draw::geometryToGeoJson(feature).dump() << '\n';
}

// Runs one command; false when the line is not one.
bool runCommand(kiv::draw::DrawService& service, const std::string& line) {
  std::istringstream words(line);
  std::string command;
  if (!(words >> command)) return true;
  if (command == "tool") {
    std::string name;
    words >> name;
    const std::optional<kiv::draw::DrawTool> tool = kiv::draw::parseDrawTool(name);
    if (!tool) return false;
    service.setTool(*tool);
  } else if (command == "add") {
    double lng = 0;
    double lat = 0;
    if (!readDouble(words, lng) || !readDouble(words, lat)) return false;
    if (const kiv::draw::GeometryFeature* feature = service.addPoint(lng, lat)) printGeometry(*feature);
  } else if (command == "commit") {
    if (const std::optional<kiv::draw::GeometryFeature> feature = service.commit()) printGeometry(*feature);
  } else if (command == "cancel") {
    service.cancel();
  } else {
    return false;
  }
  return true;
}

int runDraw(int, char**) {
  kiv::draw::DrawService service;
  std::string line;
  for (std::size_t lineNumber = 1; std::getline(std::cin, line); ++lineNumber) {
    if (!runCommand(service, line)) {
      std::fprintf(stderr, "draw: line %zu is not a command\n", lineNumber);
      return 2;
    }
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}

const kivtool::Registration kRegistration("draw", "< lines: tool <name> | add <lng> <lat> | commit | cancel", runDraw);

}  // namespace
