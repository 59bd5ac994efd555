// The tile manager's own operations: construction with its injected
// functions, look-ups, reading one tile, deleting and validating a package.
//
// Departures from a plain implementation, each for safety:
//  - readTile reads only a regular file whose real path lies inside the
//    package folder; anything else reads as no tile, so a FIFO or a device
//    cannot block the host or fill its memory.
//  - deletePackage removes a folder only when it is plainly the package's
//    own: an absolute, lexically normal path other than "/", a real folder
//    (not a link) whose last component is the package id. Any other stored
//    path is refused and the record stays, so a damaged or hostile registry
//    cannot make it delete something else. A folder that is already gone
//    is no error; one that survives the removal keeps its record.
//  - The process-wide id engine is seeded with 256 bits of the system's
//    random device.
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/fs.h"
#include "core/iso_time.h"
#include "core/numfmt.h"
#include "core/random_seed.h"
#include "exchange/offline_tile_manager.h"
#include "exchange/tile_folder.h"

namespace kiv::offline_tiles {

namespace {

// Version-4 UUID text: two 64-bit draws give bytes 0-7 and 8-15, most
// significant first; the version and variant bits are then set.
std::string defaultUuid() {
  static std::mt19937_64 engine = seededMt19937_64();
  unsigned char bytes[16];
  for (int half = 0; half < 2; ++half) {
    const std::uint64_t draw = engine();
    for (int i = 0; i < 8; ++i) bytes[half * 8 + i] = static_cast<unsigned char>(draw >> (56 - 8 * i));
  }
  bytes[6] = (bytes[6] & 0x0F) | 0x40;
  bytes[8] = (bytes[8] & 0x3F) | 0x80;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0xF];
  }
  return text;
}

std::int64_t defaultNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string defaultNowIso() { return isoFromMillis(defaultNowMs()); }

bool isTileNumber(double v) { return std::isfinite(v) && v == std::floor(v) && v >= 0; }

enum class FolderState { kGone, kOwnFolder, kRefused };

// Whether the stored folder of package `id` may be removed.
FolderState judgeStoredFolder(const std::string& path, const std::string& id) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? FolderState::kGone : FolderState::kRefused;
  const std::filesystem::path p = fs::pathFromUtf8(path);
  const bool plain = path.starts_with('/') && path != "/" && p.lexically_normal() == p;
  const bool ownName = !id.empty() && fs::pathToUtf8(p.filename()) == id;
  return plain && ownName && S_ISDIR(st.st_mode) ? FolderState::kOwnFolder : FolderState::kRefused;
}

}  // namespace

OfflineTileManager::OfflineTileManager(std::optional<std::string> path)
    : OfflineTileManager(std::move(path), ManagerDeps{}) {}

OfflineTileManager::OfflineTileManager(std::optional<std::string> path, ManagerDeps injected)
    : registryPath(std::move(path)), deps(std::move(injected)) {
  initDeps();
  loadRegistry();
}

void OfflineTileManager::initDeps() {
  if (!deps.uuid) deps.uuid = defaultUuid;
  if (!deps.nowIso) deps.nowIso = defaultNowIso;
  if (!deps.nowMs) deps.nowMs = defaultNowMs;
}

std::optional<std::size_t> OfflineTileManager::indexOf(const std::string& id) const {
  for (std::size_t i = 0; i < packages.size(); ++i) {
    if (packages[i].id == id) return i;
  }
  return std::nullopt;
}

std::optional<TilePackage> OfflineTileManager::findPackage(const std::string& id) const {
  const std::optional<std::size_t> at = indexOf(id);
  if (!at) return std::nullopt;
  return packages[*at];
}

std::optional<TileContent> OfflineTileManager::readTile(const std::string& id, double z, double x, double y) const {
  const std::optional<std::size_t> at = indexOf(id);
  if (!at || !packages[*at].filePath) return std::nullopt;
  const TilePackage& package = packages[*at];
  if (!isTileNumber(z) || !isTileNumber(x) || !isTileNumber(y)) return std::nullopt;
  if (z < package.minZoom || z > package.maxZoom) return std::nullopt;

  const std::string root = resolvePackageRoot(*package.filePath);
  const std::string tile =
      resolveNodePath(root + "/" + formatNumber(z) + "/" + formatNumber(x) + "/" + formatNumber(y) + ".png");
  if (!tile.starts_with(root + "/")) return std::nullopt;
  std::optional<std::string> bytes = readPackageFile(root, tile);
  if (!bytes) return std::nullopt;
  return TileContent{std::move(*bytes), "image/png"};
}

bool OfflineTileManager::deletePackage(const std::string& id) {
  const std::optional<std::size_t> at = indexOf(id);
  if (!at) return false;
  if (const std::optional<std::string>& folder = packages[*at].filePath) {
    switch (judgeStoredFolder(*folder, id)) {
      case FolderState::kRefused:
        throw std::runtime_error("拒绝删除瓦片包目录: " + *folder);
      case FolderState::kOwnFolder: {
        std::error_code ignored;
        std::filesystem::remove_all(fs::pathFromUtf8(*folder), ignored);
        struct stat st {};
        if (::lstat(folder->c_str(), &st) == 0) throw std::runtime_error("无法删除瓦片目录: " + *folder);
        break;
      }
      case FolderState::kGone:
        break;
    }
  }
  packages.erase(packages.begin() + static_cast<std::ptrdiff_t>(*at));
  records.erase(records.begin() + static_cast<std::ptrdiff_t>(*at));
  saveRegistry();
  return true;
}

PackageValidation OfflineTileManager::validatePackage(const std::string& id) const {
  PackageValidation result;
  const std::optional<std::size_t> at = indexOf(id);
  if (!at) return result;
  const TilePackage& package = packages[*at];
  if (package.checksum) result.expected = *package.checksum;
  if (!package.filePath || !fs::exists(*package.filePath)) return result;

  const std::string root = resolvePackageRoot(*package.filePath);
  std::vector<std::string> files;
  walkFiles(root, files);
  result.actual = packageChecksum(root, std::move(files));
  result.valid = *result.actual == result.expected;
  return result;
}

}  // namespace kiv::offline_tiles
