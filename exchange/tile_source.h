// Tile services and the Web Mercator tile arithmetic of offline packages.
//
// Tiles are numbered in the "xyz" scheme: at zoom z the world is 2^z by 2^z
// tiles, columns counted eastward from longitude -180, rows southward from
// the projection's northern edge (latitude 85.05112878). The formulas are
// the usual slippy-map ones (OpenStreetMap wiki); nothing here throws:
// lonLatToTile clamps out-of-range input, tileToBounds and getTilePath use
// theirs unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kiv::offline_tiles {

// One tile service. urlTemplate holds the placeholders {z}, {x}, {y} and
// optionally {s} (server number); no key parameter is ever part of it.
struct TileSource {
  std::string id;    // compared byte for byte
  std::string name;  // a created package's name begins with it
  std::string kind;
  std::string urlTemplate;
  std::string scheme;
  std::int32_t tileSize = 256;
  std::int32_t minZoom = 0;
  std::int32_t maxZoom = 0;
  std::string format;  // tile file extension, without the dot
  std::string attribution;
  std::string auth;  // "key" or "none"
  std::string reserved;
  std::string crs;  // a label only; nothing converts by it
  std::vector<std::pair<std::string, std::string>> headers;
};

// A geographic box in degrees.
struct TileBounds {
  double minLon = 0;
  double minLat = 0;
  double maxLon = 0;
  double maxLat = 0;
};

// Column and row of a tile; whole numbers held as doubles.
struct TileXY {
  double x = 0;
  double y = 0;
};

// The three built-in services, built once (thread-safe) and kept for the
// life of the process: "tianditu-satellite", "tianditu-terrain", "osm".
const std::vector<TileSource>& builtinSources();

// The built-in source whose id equals `id` byte for byte, else nullptr.
const TileSource* findTileSource(const std::string& id);

// The tile holding (lon, lat) at `zoom` (need not be whole). Latitudes from
// 85.05112878 up and NaN take the northern row, those down to -85.05112878
// the southern; column and row are clamped to 0 .. 2^zoom - 1 (NaN to the
// last).
TileXY lonLatToTile(double lon, double lat, double zoom);

// The box of tile (x, y) at `zoom`: western, southern (row y + 1), eastern,
// northern (row y) edges. Nothing is clamped or validated.
TileBounds tileToBounds(double x, double y, double zoom);

// Fixed-width hexadecimal path "zz/xxxxxxxx/yyyyyyyy" (no extension); a
// negative number keeps its "-" after the padding zeros.
std::string getTilePath(std::int32_t z, std::int32_t x, std::int32_t y);

}  // namespace kiv::offline_tiles
