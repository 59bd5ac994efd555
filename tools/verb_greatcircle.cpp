// kivtool greatcircle: reads lines "lat1 lon1 lat2 lon2" (degrees, blank
// separated) from standard input and prints, per line, the track service's
// haversine distance in metres and initial bearing in degrees, separated by
// a blank, each as the shortest text that reads back to the same double.
// For oracle tests against PROJ's geod and against the formulas written in
// JavaScript.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/numfmt.h"
#include "field/trajectory.h"
#include "tools/input_lines.h"
#include "tools/verbs.h"

namespace {

// Reads `count` blank-separated numbers filling the whole line.
bool readNumbers(std::string_view line, double* values, int count) {
  const char* p = line.data();
  const char* end = line.data() + line.size();
  for (int i = 0; i < count; ++i) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    const auto [next, ec] = std::from_chars(p, end, values[i]);
    if (ec != std::errc()) return false;
    p = next;
  }
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  return p == end;
}

int runGreatCircle(int, char**) {
  using kiv::trajectory::TrajectoryService;
  const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::string output;
  const int status = kivtool::forEachInputLine(input, [&](std::size_t lineNumber, std::string_view line) {
    double v[4];
    if (!readNumbers(line, v, 4)) {
      std::fprintf(stderr, "greatcircle: line %zu is not four numbers\n", lineNumber);
      return 2;
    }
    kiv::appendNumber(output, TrajectoryService::haversineDistance(v[0], v[1], v[2], v[3]));
    output += ' ';
    kiv::appendNumber(output, TrajectoryService::calcBearing(v[0], v[1], v[2], v[3]));
    output += '\n';
    return 0;
  });
  if (status != 0) return status;
  std::fwrite(output.data(), 1, output.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

const kivtool::Registration kRegistration("greatcircle", "< lines \"lat1 lon1 lat2 lon2\" (degrees)",
                                          runGreatCircle);

}  // namespace
