// Making tile packages: request checks and estimates, the download through
// the injected fetch function, and the search for missing tiles.
//
// A download visits the tiles of its box zoom by zoom, column by column,
// row by row, writes each tile to z/x/y.<format> under a new package folder
// (through y.<format>.tmp and a rename), then sums the package with the
// same checksum the validation recomputes and registers it.
//
// Departures, each for safety:
//  - The package id (from deps.uuid) must be one plain folder name, and the
//    package folder must not exist yet; a failure removes only that new
//    folder, never outputDir or anything that was there before.
//  - The API key is sent only to sources that take one ("auth" "key") and
//    never appears in the kernel's own messages ("tk=***").
//  - A body that is empty, larger than 4 MiB or not a PNG, JPEG or WebP
//    image by its signature fails the tile like an unsuccessful response.
//  - A failure after the tile loop (checksum, registry) also removes the
//    new folder and its record, so disk, lists and registry agree.
//  - outputDir is absolute when it begins with "/".
#include "exchange/tile_download.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/fs.h"
#include "core/numfmt.h"
#include "exchange/offline_tile_manager.h"
#include "exchange/tile_folder.h"

namespace kiv::offline_tiles {

namespace {

constexpr double kMaxTilesPerRequest = 10000;
// The largest body a fetched tile may have; a larger one fails the tile like
// an unsuccessful response.
constexpr std::size_t kMaxFetchedTileBytes = 4u << 20;

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

void checkBounds(const TileBounds& b) {
  const bool finite =
      std::isfinite(b.minLon) && std::isfinite(b.minLat) && std::isfinite(b.maxLon) && std::isfinite(b.maxLat);
  if (!finite || b.minLon < -180 || b.maxLon > 180 || b.minLat < -90 || b.maxLat > 90 || b.minLon > b.maxLon ||
      b.minLat > b.maxLat) {
    fail("Invalid tile bounds");
  }
}

bool isWholeNumber(double v) { return std::isfinite(v) && v == std::floor(v); }

void checkZoom(double minZoom, double maxZoom) {
  if (!isWholeNumber(minZoom) || !isWholeNumber(maxZoom) || minZoom < 0 || minZoom > maxZoom || maxZoom > 22) {
    fail("Invalid zoom range");
  }
}

// The tile columns and rows a box covers at zoom z: north-west corner to
// south-east corner.
struct TileRange {
  double x0, y0, x1, y1;
};

TileRange rangeAt(const TileBounds& b, double z) {
  const TileXY nw = lonLatToTile(b.minLon, b.maxLat, z);
  const TileXY se = lonLatToTile(b.maxLon, b.minLat, z);
  return {nw.x, nw.y, se.x, se.y};
}

double countTiles(const TileBounds& b, std::int32_t minZoom, std::int32_t maxZoom) {
  checkBounds(b);
  checkZoom(minZoom, maxZoom);
  double total = 0;
  for (std::int32_t z = minZoom; z <= maxZoom; ++z) {
    const TileRange r = rangeAt(b, z);
    total += std::max(r.x1 - r.x0 + 1, 1.0) * std::max(r.y1 - r.y0 + 1, 1.0);
  }
  return total;
}

void checkTileCount(double total) {
  if (total > kMaxTilesPerRequest) fail("Tile request exceeds 10000 tiles");
}

// One plain folder name: [0-9A-Za-z._-]+, not "." or "..".
bool isPlainFolderName(const std::string& id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (const char c : id) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Percent-encoding as JavaScript's encodeURIComponent does it for bytes:
// the unreserved marks pass, everything else is %XX in upper case.
std::string encodeUriComponent(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

void replaceFirst(std::string& text, const std::string& placeholder, const std::string& value) {
  const std::size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

// The URL of one tile as sent, and as shown in messages (key hidden).
struct TileUrl {
  std::string sent;
  std::string shown;
};

TileUrl tileUrl(const TileSource& source, const std::optional<std::string>& key, std::int64_t z, std::int64_t x,
                std::int64_t y) {
  std::string url = source.urlTemplate;
  replaceFirst(url, "{z}", std::to_string(z));
  replaceFirst(url, "{x}", std::to_string(x));
  replaceFirst(url, "{y}", std::to_string(y));
  replaceFirst(url, "{s}", "0");
  if (!key || source.auth != "key") return {url, url};
  const std::string joint = source.urlTemplate.find('?') == std::string::npos ? "?tk=" : "&tk=";
  return {url + joint + encodeUriComponent(*key), url + joint + "***"};
}

// PNG, JPEG or WebP by the first bytes.
bool looksLikeImage(const std::string& body) {
  static const std::string kPng("\x89PNG\r\n\x1a\n", 8);
  if (body.starts_with(kPng) || body.starts_with("\xFF\xD8\xFF")) return true;
  return body.size() >= 12 && body.starts_with("RIFF") && body.compare(8, 4, "WEBP") == 0;
}

bool isUsableTile(const TileResponse& response) {
  return response.ok && !response.body.empty() && response.body.size() <= kMaxFetchedTileBytes &&
         looksLikeImage(response.body);
}

void createFolderTree(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec && !std::filesystem::is_directory(folder, ec)) fail("无法创建瓦片目录: " + fs::pathToUtf8(folder));
}

// The new package folder directly under outputDir; one that exists already
// is refused, so a later clean-up can only remove what this call made.
void createPackageFolder(const std::string& outputDir, const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0) fail("瓦片包目录已存在: " + folder);
  std::error_code ignored;
  std::filesystem::create_directories(fs::pathFromUtf8(outputDir), ignored);
  if (::mkdir(folder.c_str(), 0777) != 0) {
    if (errno == EEXIST) fail("瓦片包目录已存在: " + folder);
    fail("无法创建瓦片目录: " + folder);
  }
}

// Writes a tile through its ".tmp" sibling and a rename; a failed rename
// removes the target and tries once more.
void storeTile(const std::string& tilePath, const std::string& body) {
  const std::string temporary = tilePath + ".tmp";
  if (fs::exists(temporary)) fail("瓦片临时文件已存在: " + temporary);
  fs::writeFileUtf8(temporary, body);
  std::error_code ec;
  std::filesystem::rename(fs::pathFromUtf8(temporary), fs::pathFromUtf8(tilePath), ec);
  if (!ec) return;
  std::error_code ignored;
  std::filesystem::remove(fs::pathFromUtf8(tilePath), ignored);
  std::filesystem::rename(fs::pathFromUtf8(temporary), fs::pathFromUtf8(tilePath), ec);
  if (ec) fail("无法写入瓦片: " + tilePath);
}

// Removes the package folder when a download fails, unless it is released.
class PackageFolderGuard {
 public:
  explicit PackageFolderGuard(std::string folder) : folder_(std::move(folder)) {}
  ~PackageFolderGuard() {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(fs::pathFromUtf8(folder_), ignored);
  }
  PackageFolderGuard(const PackageFolderGuard&) = delete;
  PackageFolderGuard& operator=(const PackageFolderGuard&) = delete;
  void release() { folder_.clear(); }

 private:
  std::string folder_;
};

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

void OfflineTileManager::validateBounds(const TileBounds& bounds) const { checkBounds(bounds); }

void OfflineTileManager::validateZoom(double minZoom, double maxZoom) const { checkZoom(minZoom, maxZoom); }

double OfflineTileManager::estimateTileCount(const TileBounds& bounds, std::int32_t minZoom,
                                             std::int32_t maxZoom) const {
  return countTiles(bounds, minZoom, maxZoom);
}

double OfflineTileManager::estimateSize(double tileCount, double averageTileKb) const {
  if (!std::isfinite(tileCount) || !std::isfinite(averageTileKb) || tileCount < 0 || averageTileKb < 0) {
    fail("Invalid tile size estimate");
  }
  return tileCount * averageTileKb * 1024;
}

void OfflineTileManager::cancelDownload(const std::string& downloadId) {
  if (downloadId.empty()) return;
  for (const std::string& id : cancelledDownloads) {
    if (id == downloadId) return;
  }
  cancelledDownloads.push_back(downloadId);
}

TilePackage OfflineTileManager::createImagePackage(const DownloadOptions& options, ProgressCallback onProgress) {
  checkBounds(options.bounds);
  checkZoom(options.minZoom, options.maxZoom);
  if (!options.outputDir.starts_with('/')) fail("Tile outputDir must be absolute");
  const TileSource* source = findTileSource(options.sourceId);
  if (source == nullptr) fail("Unknown tile source: " + options.sourceId);
  const std::optional<std::string> key = present(options.apiKey) ? options.apiKey : std::nullopt;
  if (!key && source->auth == "key") fail("Tile source requires an API key: " + source->id);
  const double total = countTiles(options.bounds, options.minZoom, options.maxZoom);
  checkTileCount(total);
  const std::optional<std::string> downloadId = present(options.downloadId) ? options.downloadId : std::nullopt;

  const std::string packageId = deps.uuid();
  if (!isPlainFolderName(packageId)) fail("Invalid tile package id: " + packageId);
  const std::string folder =
      fs::pathToUtf8((fs::pathFromUtf8(options.outputDir) / fs::pathFromUtf8(packageId)).lexically_normal());
  createPackageFolder(options.outputDir, folder);
  PackageFolderGuard guard(folder);

  const std::int64_t start = deps.nowMs();
  double done = 0;
  double bytes = 0;
  std::vector<std::string> stored;
  for (std::int32_t z = options.minZoom; z <= options.maxZoom; ++z) {
    const TileRange r = rangeAt(options.bounds, z);
    const auto x0 = static_cast<std::int64_t>(r.x0), x1 = static_cast<std::int64_t>(r.x1);
    const auto y0 = static_cast<std::int64_t>(r.y0), y1 = static_cast<std::int64_t>(r.y1);
    for (std::int64_t x = x0; x <= x1; ++x) {
      for (std::int64_t y = y0; y <= y1; ++y) {
        if (downloadId && std::find(cancelledDownloads.begin(), cancelledDownloads.end(), *downloadId) !=
                              cancelledDownloads.end()) {
          fail("Offline tile download cancelled");
        }
        const TileUrl url = tileUrl(*source, key, z, x, y);
        if (!deps.fetch) fail("未配置瓦片下载器（网络层由调用方注入，本模块不含真实下载）");
        const TileResponse response = deps.fetch(TileRequest{url.sent, source->headers});
        if (!isUsableTile(response)) {
          fail("Tile download failed (" + std::to_string(response.status) + "): " + url.shown);
        }
        const std::string tileFolder = folder + "/" + std::to_string(z) + "/" + std::to_string(x);
        createFolderTree(fs::pathFromUtf8(tileFolder));
        const std::string tilePath = tileFolder + "/" + std::to_string(y) + "." + source->format;
        storeTile(tilePath, response.body);
        stored.push_back(tilePath);
        done += 1;
        bytes += static_cast<double>(response.body.size());
        if (onProgress) {
          const double elapsed = std::max<double>(static_cast<double>(deps.nowMs() - start), 1);
          onProgress(DownloadProgress{done, total, done / total * 100, (bytes / elapsed) * 8 / 1024});
        }
      }
    }
  }

  TilePackage package;
  package.id = packageId;
  package.name = source->name + " " + deps.nowIso();
  package.sourceId = source->id;
  package.bounds = options.bounds;
  package.minZoom = options.minZoom;
  package.maxZoom = options.maxZoom;
  package.tileCount = static_cast<double>(stored.size());
  package.sizeBytes = bytes;
  package.createdAt = deps.nowIso();
  package.checksum = packageChecksum(folder, std::move(stored));
  package.filePath = folder;

  packages.push_back(package);
  records.push_back(toJson(package));
  try {
    saveRegistry();
  } catch (...) {
    packages.pop_back();
    records.pop_back();
    throw;
  }
  guard.release();
  if (downloadId) std::erase(cancelledDownloads, *downloadId);
  return package;
}

TilePackage OfflineTileManager::createPMTiles(const DownloadOptions& options, ProgressCallback onProgress) {
  if (options.outputFormat && *options.outputFormat == "image") {
    return createImagePackage(options, std::move(onProgress));
  }
  fail("PMTiles/MBTiles creation requires a configured provider and a real format encoder");
}

void OfflineTileManager::incrementalUpdate() const { fail("Offline tile incremental update is not implemented"); }

void OfflineTileManager::exportAsMBTiles() const { fail("MBTiles export is not implemented; no file was created"); }

void OfflineTileManager::importPackage() const { fail("PMTiles import is not implemented; file was not accepted"); }

std::vector<TileCoord> findMissingTiles(const TilePackage& package, const std::string& baseDir) {
  checkBounds(package.bounds);
  checkZoom(package.minZoom, package.maxZoom);
  const auto minZoom = static_cast<std::int32_t>(package.minZoom);
  const auto maxZoom = static_cast<std::int32_t>(package.maxZoom);
  checkTileCount(countTiles(package.bounds, minZoom, maxZoom));

  std::vector<TileCoord> missing;
  for (std::int32_t z = minZoom; z <= maxZoom; ++z) {
    const TileRange r = rangeAt(package.bounds, z);
    for (double x = r.x0; x <= r.x1; ++x) {
      for (double y = r.y0; y <= r.y1; ++y) {
        const std::string path =
            baseDir + "/" + std::to_string(z) + "/" + formatNumber(x) + "/" + formatNumber(y) + ".png";
        if (!fs::exists(path)) {
          missing.push_back({z, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
        }
      }
    }
  }
  return missing;
}

}  // namespace kiv::offline_tiles
