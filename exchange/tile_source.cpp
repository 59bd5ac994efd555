// Built-in tile services and Web Mercator tile arithmetic.
//
// lonLatToTile follows the slippy-map formula y = (1 - ln(tan φ + sec φ)/π)/2
// · 2^z on a latitude clamped to ±85.05112878 first, so the poles and NaN
// land on the edge rows instead of producing infinities. tileToBounds is its
// inverse, atan(sinh(π(1 - 2y/2^z))), in degrees.
#include "exchange/tile_source.h"

#include <cmath>
#include <numbers>

namespace kiv::offline_tiles {

namespace {

constexpr double kMaxLatitude = 85.05112878;
constexpr double kDegreesPerRadian = 57.29577951308232;

// The Tianditu WMTS query; only the layer differs between the two layers.
std::string tiandituTemplate(const std::string& layerPath, const std::string& layer) {
  return "https://t{s}.tianditu.gov.cn/" + layerPath +
         "/wmts?SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=" + layer +
         "&STYLE=default&TILEMATRIXSET=w&FORMAT=tiles&TILECOL={x}&TILEROW={y}&TILEMATRIX={z}";
}

TileSource rasterSource(std::string id, std::string name, std::string urlTemplate, std::int32_t minZoom,
                        std::int32_t maxZoom, std::string auth, std::string crs, std::string attribution) {
  TileSource s;
  s.id = std::move(id);
  s.name = std::move(name);
  s.kind = "raster";
  s.urlTemplate = std::move(urlTemplate);
  s.scheme = "xyz";
  s.tileSize = 256;
  s.minZoom = minZoom;
  s.maxZoom = maxZoom;
  s.format = "png";
  s.attribution = std::move(attribution);
  s.auth = std::move(auth);
  s.crs = std::move(crs);
  return s;
}

std::vector<TileSource> makeBuiltinSources() {
  return {
      rasterSource("tianditu-satellite", "天地图卫星", tiandituTemplate("img_w", "img"), 1, 18, "key", "GCJ-02",
                   "© 天地图"),
      rasterSource("tianditu-terrain", "天地图地形", tiandituTemplate("ter_w", "ter"), 1, 18, "key", "GCJ-02",
                   "© 天地图"),
      rasterSource("osm", "OpenStreetMap", "https://tile.openstreetmap.org/{z}/{x}/{y}.png", 0, 19, "none",
                   "WGS-84", "© OpenStreetMap contributors"),
  };
}

// Clamp to the tile range 0 .. n - 1; NaN fails the first comparison and
// becomes n - 1.
double clampToTileRange(double v, double n) {
  const double upper = v < n - 1 ? v : n - 1;
  return upper > 0 ? upper : 0;
}

// Lowercase hexadecimal digits of |v|, "-" in front when negative.
std::string toHexText(std::int64_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // The magnitude as unsigned, so INT64_MIN has one too.
  std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[magnitude & 0xF]);
    magnitude >>= 4;
  } while (magnitude != 0);
  return v < 0 ? "-" + digits : digits;
}

// Zeros in front of everything (a minus sign included) up to `width` bytes.
std::string padStart(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), '0') + text : text;
}

}  // namespace

const std::vector<TileSource>& builtinSources() {
  static const std::vector<TileSource> sources = makeBuiltinSources();
  return sources;
}

const TileSource* findTileSource(const std::string& id) {
  for (const TileSource& source : builtinSources()) {
    if (source.id == id) return &source;
  }
  return nullptr;
}

TileXY lonLatToTile(double lon, double lat, double zoom) {
  const double n = std::pow(2.0, zoom);
  double clamped = kMaxLatitude;
  if (lat < kMaxLatitude) clamped = lat > -kMaxLatitude ? lat : -kMaxLatitude;
  const double phi = clamped * std::numbers::pi / 180;
  const double x = std::floor((lon + 180) / 360 * n);
  const double y = std::floor((1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / std::numbers::pi) * 0.5 * n);
  return {clampToTileRange(x, n), clampToTileRange(y, n)};
}

TileBounds tileToBounds(double x, double y, double zoom) {
  const double n = std::pow(2.0, zoom);
  const auto latitudeOfRow = [n](double row) {
    return std::atan(std::sinh(std::numbers::pi * (1 - 2 * row / n))) * kDegreesPerRadian;
  };
  return {x / n * 360 - 180, latitudeOfRow(y + 1), (x + 1) / n * 360 - 180, latitudeOfRow(y)};
}

std::string getTilePath(std::int32_t z, std::int32_t x, std::int32_t y) {
  return padStart(toHexText(z), 2) + "/" + padStart(toHexText(x), 8) + "/" + padStart(toHexText(y), 8);
}

}  // namespace kiv::offline_tiles
