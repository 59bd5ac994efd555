// The tile packages of one registry file, held for the length of one call.
//
// A manager reads its registry file once, when it is built, and writes it
// back whole after every change. The registry is a JSON array of package
// records; a record loaded from the file is kept exactly as read (unknown
// members, their order and duplicate keys included), so a save never drops
// what another version of the application wrote.
//
// Departures from a plain load-and-rewrite, all so the registry is never
// lost:
//  - A record whose package folder is missing (a package on a drive that is
//    not plugged in) is not listed, read, validated or deleted, but kept
//    aside and written back unchanged after the live records by every save,
//    so the package is listed again once its folder is back.
//  - When the load stops at a record it cannot read, that record and every
//    one after it are kept as the unread tail and written back unchanged
//    after the live records and the kept-aside ones by the next save.
//  - A registry file that exists but cannot be read, does not parse or is
//    not an array is moved aside (kiv::fs::moveAsideCorrupt) by the first
//    save instead of being overwritten; when the move fails the save
//    writes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "exchange/tile_package.h"

namespace kiv::offline_tiles {

// One tile request handed to the injected fetch function.
struct TileRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
};

// What the fetch function received; `status` is used only in messages.
struct TileResponse {
  bool ok = false;
  std::int32_t status = 0;
  std::string body;
};

// Functions the manager's creator may inject; empty ones get the defaults
// (a random version-4 UUID, the system clock) except `fetch`, which stays
// empty: the kernel does no network access of its own.
struct ManagerDeps {
  std::function<std::string()> uuid;
  std::function<std::string()> nowIso;
  std::function<std::int64_t()> nowMs;
  std::function<TileResponse(const TileRequest&)> fetch;
};

// A download request. Absent and empty optional texts count the same.
struct DownloadOptions {
  TileBounds bounds;
  std::int32_t minZoom = 0;
  std::int32_t maxZoom = 0;
  std::string sourceId;
  std::string outputDir;  // absolute; the package folder is made in it
  std::optional<std::string> apiKey;
  std::optional<std::string> downloadId;    // for cancelDownload
  std::optional<std::string> outputFormat;  // read by createPMTiles only
};

// Reported after each stored tile.
struct DownloadProgress {
  double done = 0;
  double total = 0;
  double percent = 0;  // done / total * 100
  double speed = 0;    // kbit per millisecond: bytes / elapsed ms * 8 / 1024
};

using ProgressCallback = std::function<void(const DownloadProgress&)>;

// A tile file's bytes; the type is always "image/png".
struct TileContent {
  std::string data;
  std::string contentType;
};

struct PackageValidation {
  bool valid = false;
  std::string expected;               // the stored checksum, or ""
  std::optional<std::string> actual;  // computed when the folder exists
};

class OfflineTileManager {
 public:
  // Stores the path when given and loads the registry; never throws for
  // the file's sake (a missing or malformed registry gives fewer packages).
  explicit OfflineTileManager(std::optional<std::string> registryPath = std::nullopt);
  // The same, taking over the given functions first.
  OfflineTileManager(std::optional<std::string> registryPath, ManagerDeps deps);

  // Fills the empty ones of uuid, nowIso and nowMs with the defaults.
  void initDeps();

  std::vector<TilePackage> getPackages() const { return packages; }
  std::optional<TilePackage> findPackage(const std::string& id) const;
  std::optional<std::size_t> indexOf(const std::string& id) const;

  // Tile z/x/y.png of a package: z, x, y whole, finite, not negative, z in
  // the package's zoom range, the file a regular file inside the package
  // folder; otherwise nothing. Such a file that cannot be opened or read,
  // or holds more than 64 MiB, raises "无法读取文件: " + its path.
  std::optional<TileContent> readTile(const std::string& id, double z, double x, double y) const;

  // Removes the package's folder and record and saves the registry; false
  // for an unknown id. The folder must be the package's own (see the
  // definition); a vanished folder is no error.
  bool deletePackage(const std::string& id);

  // Recomputes the package checksum over its folder and compares it with
  // the stored one. A file of the folder that cannot be read as a package
  // file (see readPackageFile: outside the folder, no regular file, more
  // than 64 MiB) raises "无法读取文件: " + its path.
  PackageValidation validatePackage(const std::string& id) const;

  // Checks and estimates of a download request (tile_download.cpp).
  // "Invalid tile bounds", "Invalid zoom range", "Invalid tile size
  // estimate".
  void validateBounds(const TileBounds& bounds) const;
  void validateZoom(double minZoom, double maxZoom) const;
  double estimateTileCount(const TileBounds& bounds, std::int32_t minZoom, std::int32_t maxZoom) const;
  double estimateSize(double tileCount, double averageTileKb) const;

  // Marks a download id as cancelled: the download with that id stops
  // before its next tile.
  void cancelDownload(const std::string& downloadId);

  // Fetches every tile of the request through deps.fetch into a new package
  // folder, computes its checksum and registers it. Any failure leaves no
  // package folder and no record behind.
  TilePackage createImagePackage(const DownloadOptions& options, ProgressCallback onProgress);
  // createImagePackage when outputFormat is exactly "image"; otherwise
  // refused, since no archive format is supported.
  TilePackage createPMTiles(const DownloadOptions& options, ProgressCallback onProgress);
  // Not supported; each always throws.
  [[noreturn]] void incrementalUpdate() const;
  [[noreturn]] void exportAsMBTiles() const;
  [[noreturn]] void importPackage() const;

  // Fills packages and records from the registry file. Records whose
  // folder is missing go to recordsWithoutFolder, records without a folder
  // path are skipped; a repeated id overwrites the earlier package in place.
  // Reports nothing and never throws.
  void loadRegistry();

  // Writes records, then recordsWithoutFolder, then the unread tail, to the
  // registry file through a temporary sibling (path + ".tmp", created new,
  // never through a link; a leftover of an interrupted save is removed) and
  // one atomic rename. Throws "无法创建注册表目录: " + folder,
  // "无法写入文件: " + temporary path or "无法写入注册表: " + path; a failed
  // save leaves the previous file. Without a registry path it does nothing.
  void saveRegistry() const;

  // UTF-8 path of the registry file; absent for a manager kept in memory.
  std::optional<std::string> registryPath;
  // The packages in registry order, and the record of each as read (or as
  // toJson made it): same order and length.
  std::vector<TilePackage> packages;
  std::vector<json::Value> records;
  // Records read whole whose package folder is missing, in file order, as
  // read; written back after `records`.
  std::vector<json::Value> recordsWithoutFolder;
  // The record the load could not read and all records after it, in file
  // order; written back last.
  std::vector<json::Value> unreadTail;
  // Download ids marked as cancelled.
  std::vector<std::string> cancelledDownloads;
  ManagerDeps deps;

 private:
  // The file exists but holds no readable array; the first save moves it
  // aside. Cleared by that save.
  mutable bool registryUnreadable_ = false;
};

}  // namespace kiv::offline_tiles
