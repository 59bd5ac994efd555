// Tiles of a package that are missing on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/tile_package.h"

namespace kiv::offline_tiles {

struct TileCoord {
  std::int32_t z = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Every tile of the package's box and zoom range for which no
// baseDir/z/x/y.png exists, by zoom, then column, then row. The record is
// checked as a download request is first ("Invalid tile bounds",
// "Invalid zoom range", "Tile request exceeds 10000 tiles"), so a damaged
// record cannot make the walk endless.
std::vector<TileCoord> findMissingTiles(const TilePackage& package, const std::string& baseDir);

}  // namespace kiv::offline_tiles
