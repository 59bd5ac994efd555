// The record of one offline tile package and its JSON form in the registry
// file.
//
// toJson writes the members in a fixed order, the two optional ones only
// when present. packageFromJson reads a registry record leniently: only
// `id` is required; every other member is taken when it has the expected
// kind and otherwise left at its default, except `filePath`, which follows
// JavaScript truthiness (a falsy value means "no folder", a truthy
// non-string is an error).
#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "exchange/tile_source.h"

namespace kiv::offline_tiles {

struct TilePackage {
  std::string id;  // packages are found by byte-exact comparison of ids
  std::string name;
  std::string sourceId;
  TileBounds bounds;
  double minZoom = 0;
  double maxZoom = 0;
  double tileCount = 0;
  double sizeBytes = 0;
  std::string createdAt;
  std::optional<std::string> checksum;  // 64 lowercase hex digits of SHA-256
  std::optional<std::string> filePath;  // the package folder, UTF-8
};

// {id, name, sourceId, bounds{minLon, minLat, maxLon, maxLat}, minZoom,
// maxZoom, tileCount, sizeBytes, createdAt[, checksum][, filePath]}.
json::Value toJson(const TilePackage& package);

// Throws std::runtime_error "注册表记录不是对象", "注册表记录缺少字符串 id" or
// "注册表 filePath 不是字符串".
TilePackage packageFromJson(const json::Value& value);

}  // namespace kiv::offline_tiles
