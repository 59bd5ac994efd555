// Built-in tile sources and tile arithmetic: the fixed points and clamps.
// Agreement with an independent tiling library over random positions is in
// tests/js/tiles-oracle.test.mjs.
#include "exchange/tile_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

namespace ot = kiv::offline_tiles;
// A quiet NaN, used below to show where positions with no defined value end up in the grid.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lookup compares the whole id byte for byte, so a change of case or a single added space finds
// nothing, and so does the empty id.
TEST(TileSources, LookUpByExactIdOnly) {
  ASSERT_EQ(ot::builtinSources().size(), 3u);
  EXPECT_EQ(ot::builtinSources()[0].id, "tianditu-satellite");
  EXPECT_EQ(ot::builtinSources()[1].id, "tianditu-terrain");
  const ot::TileSource* osm = ot::findTileSource("osm");
  ASSERT_NE(osm, nullptr);
  EXPECT_EQ(osm->name, "OpenStreetMap");
  // Two lookups of the same id return the same address, so callers may compare sources by pointer.
  EXPECT_EQ(osm, ot::findTileSource("osm"));  // points into the one list
  for (const char* id : {"OSM", " osm", "osm ", ""}) EXPECT_EQ(ot::findTileSource(id), nullptr) << id;
}

TEST(TileSources, TemplatesCarryThePathsQueriesAndPlaceholders) {
  const std::string query =
      "SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=img&STYLE=default&TILEMATRIXSET=w&FORMAT=tiles"
      "&TILECOL={x}&TILEROW={y}&TILEMATRIX={z}";
  const ot::TileSource* satellite = ot::findTileSource("tianditu-satellite");
  const ot::TileSource* terrain = ot::findTileSource("tianditu-terrain");
  const ot::TileSource* osm = ot::findTileSource("osm");
  ASSERT_TRUE(satellite && terrain && osm);
  const auto hostOf = [](const std::string& url) { return url.substr(8, url.find('/', 8) - 8); };

  EXPECT_TRUE(satellite->urlTemplate.ends_with("/img_w/wmts?" + query)) << satellite->urlTemplate;
  std::string terrainQuery = query;
  // Nine is the length of "LAYER=img", so only the layer value changes and the rest of the query
  // must match the satellite one exactly.
  terrainQuery.replace(terrainQuery.find("LAYER=img"), 9, "LAYER=ter");
  EXPECT_TRUE(terrain->urlTemplate.ends_with("/ter_w/wmts?" + terrainQuery)) << terrain->urlTemplate;
  // The host begins with a "{s}" placeholder for a server number, and both Tianditu layers share
  // that host.
  EXPECT_TRUE(hostOf(satellite->urlTemplate).starts_with("t{s}."));
  EXPECT_EQ(hostOf(satellite->urlTemplate), hostOf(terrain->urlTemplate));
  EXPECT_TRUE(osm->urlTemplate.ends_with("/{z}/{x}/{y}.png"));
  EXPECT_EQ(osm->urlTemplate.find('?'), std::string::npos);
  EXPECT_EQ(osm->urlTemplate.find("{s}"), std::string::npos);

  for (const ot::TileSource& s : ot::builtinSources()) {
    EXPECT_TRUE(s.urlTemplate.starts_with("https://")) << s.id;
    // No template carries a "tk=" key parameter, even for the source whose auth is "key".
    EXPECT_EQ(s.urlTemplate.find("tk="), std::string::npos) << s.id;
    EXPECT_EQ(s.kind, "raster");
    EXPECT_EQ(s.scheme, "xyz");
    EXPECT_EQ(s.tileSize, 256);
    EXPECT_EQ(s.format, "png");
    EXPECT_TRUE(s.reserved.empty() && s.headers.empty());
  }
  EXPECT_EQ(satellite->auth, "key");
  EXPECT_EQ(satellite->crs, "GCJ-02");
  EXPECT_EQ(satellite->attribution, "© 天地图");
  EXPECT_EQ(satellite->minZoom, 1);
  EXPECT_EQ(satellite->maxZoom, 18);
  EXPECT_EQ(osm->auth, "none");
  EXPECT_EQ(osm->crs, "WGS-84");
  EXPECT_EQ(osm->attribution, "© OpenStreetMap contributors");
  EXPECT_EQ(osm->minZoom, 0);
  EXPECT_EQ(osm->maxZoom, 19);

  // A default-constructed source keeps the same tile size and minimum zoom as the built-in ones,
  // with every text and header list empty.
  const ot::TileSource fresh;
  EXPECT_EQ(fresh.tileSize, 256);
  EXPECT_EQ(fresh.minZoom, 0);
  EXPECT_TRUE(fresh.id.empty() && fresh.headers.empty());
}

// Each case gives lon, lat and zoom and the expected column and row. Columns and rows outside 0 to
// n-1 are clamped, with n = 2^zoom: at zoom 5, longitude 180 gives column 32, which becomes 31.
TEST(TileArithmetic, EdgesAndClampsOfTheTileGrid) {
  struct Case {
    double lon, lat, zoom, x, y;
  };
  // At zoom 22 the row runs from 0 to 4194303, which is 2^22 - 1. Near 85.0511 degrees, the
  // latitude where the Mercator grid ends, the north and south edges give the first and last row.
  // At zoom 2.5, n is about 5.657, and longitude 0 gives floor(0.5 * 5.657) = 2.
  const Case cases[] = {
      {0, 0, 1, 1, 1},  // the tile south-east of the origin
      {179.9, 85, 0, 0, 0},
      {-179.9, -85, 0, 0, 0},
      {kNaN, kNaN, 0, 0, 0},
      {180, 0, 5, 31, 16},  // the eastern edge falls into the last column
      {-180, 0, 5, 0, 16},
      {540, 0, 5, 31, 16},
      {-999, 0, 5, 0, 16},
      {0, 90, 5, 16, 0},
      {0, 85.05112878, 5, 16, 0},
      {0, 85.0511287, 22, 2097152, 0},
      {0, kNaN, 5, 16, 0},  // NaN latitude takes the northern row
      {0, -90, 5, 16, 31},
      {0, -85.05112878, 22, 2097152, 4194303},
      {0, 1e300, 3, 4, 0},
      {0, -1e300, 3, 4, 7},
      {kNaN, 0, 3, 7, 4},  // NaN column clamps to the last one
      {0, 0, 2.5, 2, 2},   // a fractional zoom: n = 2^2.5
  };
  for (const Case& c : cases) {
    const ot::TileXY t = ot::lonLatToTile(c.lon, c.lat, c.zoom);
    EXPECT_EQ(t.x, c.x) << c.lon << " " << c.lat << " z" << c.zoom;
    EXPECT_EQ(t.y, c.y) << c.lon << " " << c.lat << " z" << c.zoom;
  }
}

TEST(TileArithmetic, BoundsOfTheWorldTileAndOfANeighbour) {
  const ot::TileBounds world = ot::tileToBounds(0, 0, 0);
  EXPECT_EQ(world.minLon, -180);
  EXPECT_EQ(world.maxLon, 180);
  EXPECT_NEAR(world.maxLat, 85.0511288, 1e-7);
  EXPECT_NEAR(world.minLat, -85.0511288, 1e-7);
  // At zoom 1 the south-east tile starts at the prime meridian and the equator.
  const ot::TileBounds se = ot::tileToBounds(1, 1, 1);
  EXPECT_EQ(se.minLon, 0);
  EXPECT_EQ(se.maxLat, 0);
  EXPECT_EQ(se.maxLon, 180);
  // Outside the grid the formulas run unchanged.
  const ot::TileBounds beyond = ot::tileToBounds(-1, -1, 0);
  // Column -1 at zoom 0 starts one full turn west of -180, at -540. Row -1 ends at the grid's
  // north edge and reaches almost to the pole.
  EXPECT_EQ(beyond.minLon, -540);
  EXPECT_NEAR(beyond.minLat, 85.0511288, 1e-7);
  EXPECT_GT(beyond.maxLat, 89.9);
}

// Zoom is written in two hex digits and column and row in eight each, separated by slashes. A
// negative value keeps a minus sign before its hex magnitude, with any padding zeros in front of
// the sign. INT32_MIN then needs nine characters.
TEST(TileArithmetic, HexadecimalTilePaths) {
  EXPECT_EQ(ot::getTilePath(10, 1023, 0), "0a/000003ff/00000000");
  EXPECT_EQ(ot::getTilePath(0, 0, 0), "00/00000000/00000000");
  EXPECT_EQ(ot::getTilePath(-1, 0, 0), "-1/00000000/00000000");
  EXPECT_EQ(ot::getTilePath(0, -1, 0), "00/000000-1/00000000");
  EXPECT_EQ(ot::getTilePath(-10, 0, 0), "-a/00000000/00000000");
  EXPECT_EQ(ot::getTilePath(255, INT32_MAX, INT32_MIN), "ff/7fffffff/-80000000");
}

}  // namespace
