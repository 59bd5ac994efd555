// kivtool tile / tile-bounds: tile arithmetic over lines of standard input,
// one answer line per input line, for oracle tests against a JavaScript
// tiling library.
//   tile:        "lon lat zoom" -> "x y"
//   tile-bounds: "x y zoom"     -> "minLon minLat maxLon maxLat"
// Numbers are read with strtod ("nan" and "inf" included) and written by
// kiv::formatNumber, which reads back to the same double.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/numfmt.h"
#include "exchange/tile_source.h"
#include "tools/verbs.h"

namespace {

using kiv::offline_tiles::TileBounds;
using kiv::offline_tiles::TileXY;

// Three blank-separated numbers filling the whole line.
bool readTriple(const std::string& line, double out[3]) {
  const char* p = line.c_str();
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    out[i] = std::strtod(p, &end);
    if (end == p) return false;
    p = end;
  }
  while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
  return *p == '\0';
}

void appendNumbers(std::string& out, std::initializer_list<double> values) {
  bool first = true;
  for (double v : values) {
    if (!first) out += ' ';
    kiv::appendNumber(out, v);
    first = false;
  }
  out += '\n';
}

template <typename Answer>
int runLines(const char* verb, Answer answer) {
  std::string line, output;
  std::size_t lineNumber = 0;
  while (std::getline(std::cin, line)) {
    ++lineNumber;
    if (line.empty()) continue;
    double v[3];
    if (!readTriple(line, v)) {
      std::fprintf(stderr, "kivtool %s: line %zu is not three numbers\n", verb, lineNumber);
      return 2;
    }
    answer(output, v);
  }
  std::fwrite(output.data(), 1, output.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int runTile(int, char**) {
  return runLines("tile", [](std::string& out, const double* v) {
    const TileXY t = kiv::offline_tiles::lonLatToTile(v[0], v[1], v[2]);
    appendNumbers(out, {t.x, t.y});
  });
}

int runTileBounds(int, char**) {
  return runLines("tile-bounds", [](std::string& out, const double* v) {
    const TileBounds b = kiv::offline_tiles::tileToBounds(v[0], v[1], v[2]);
    appendNumbers(out, {b.minLon, b.minLat, b.maxLon, b.maxLat});
  });
}

const kivtool::Registration kTile("tile", "< lines \"lon lat zoom\": the tile \"x y\" holding each position", runTile);
const kivtool::Registration kTileBounds("tile-bounds", "< lines \"x y zoom\": each tile's box", runTileBounds);

}  // namespace
