// Loading and saving the tile package registry file.
//
// Saving replaces the file whole through path + ".tmp" and a single rename
// (kiv::fs::replaceFileUtf8FixedTemporary, removing the temporary when the
// rename fails): the previous registry stays in place until the new one is
// complete on disk, so a crash at any moment leaves one or the other. The
// temporary is created new and never through a link, so a link planted at
// its name cannot make the save overwrite the link's target; a leftover of
// a killed save is removed, not a reason to fail. The
// remove-the-target-then-rename-again fallback is never used, because it can
// leave no registry at all.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "core/fs.h"
#include "exchange/offline_tile_manager.h"

namespace kiv::offline_tiles {

namespace {

constexpr unsigned kRegistryMode = 0666;  // narrowed by the umask, as fopen does
// Far above any real registry; a larger (or endless) file is unreadable.
constexpr std::uint64_t kMaxRegistryBytes = std::uint64_t{64} << 20;

// The registry's folder: the path's parent, "." when it has none.
std::filesystem::path registryFolder(const std::string& registryPath) {
  std::filesystem::path folder = fs::pathFromUtf8(registryPath).parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

void createRegistryFolder(const std::string& registryPath) {
  const std::filesystem::path folder = registryFolder(registryPath);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec && !std::filesystem::is_directory(folder, ec)) {
    throw std::runtime_error("无法创建注册表目录: " + fs::pathToUtf8(folder));
  }
}

[[noreturn]] void failSave(const std::string& registryPath) {
  throw std::runtime_error("无法写入注册表: " + registryPath);
}

// The registry's elements; throws when the file cannot be read (a FIFO or a
// device at the path included, which readFileUtf8 refuses without waiting,
// and a file past kMaxRegistryBytes), does not parse or is not an array.
std::vector<json::Value> readRegistryArray(const std::string& path) {
  json::Value document = json::parse(fs::readFileUtf8(path, kMaxRegistryBytes));
  if (document.kind != json::Value::Kind::Array) throw std::runtime_error("注册表不是数组");
  return std::move(document.arrayItems);
}

}  // namespace

void OfflineTileManager::loadRegistry() {
  if (!registryPath || registryPath->empty() || !fs::exists(*registryPath)) return;
  std::vector<json::Value> elements;
  try {
    elements = readRegistryArray(*registryPath);
  } catch (const std::exception&) {
    registryUnreadable_ = true;
    return;
  }
  // A repeated id takes the place of its first occurrence.
  std::unordered_map<std::string, std::size_t> positionOf;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    TilePackage package;
    try {
      package = packageFromJson(elements[i]);
    } catch (const std::exception&) {
      // The rest of the file is kept as it was, to be written back.
      unreadTail.assign(std::make_move_iterator(elements.begin() + i), std::make_move_iterator(elements.end()));
      return;
    }
    if (!package.filePath) continue;
    if (!fs::exists(*package.filePath)) {
      // Its drive may be unplugged: kept for the saves, not listed.
      recordsWithoutFolder.push_back(std::move(elements[i]));
      continue;
    }
    const auto [found, added] = positionOf.try_emplace(package.id, packages.size());
    if (!added) {
      packages[found->second] = std::move(package);
      records[found->second] = std::move(elements[i]);
    } else {
      packages.push_back(std::move(package));
      records.push_back(std::move(elements[i]));
    }
  }
}

void OfflineTileManager::saveRegistry() const {
  if (!registryPath || registryPath->empty()) return;
  const std::string& path = *registryPath;
  createRegistryFolder(path);

  std::vector<json::Value> items(records);
  items.insert(items.end(), recordsWithoutFolder.begin(), recordsWithoutFolder.end());
  items.insert(items.end(), unreadTail.begin(), unreadTail.end());
  const std::string text = json::Value::array(std::move(items)).dumpPretty(2);

  if (registryUnreadable_) {
    // Kept for whoever can still read it, never overwritten.
    try {
      fs::moveAsideCorrupt(path);
    } catch (const std::exception&) {
      failSave(path);
    }
    registryUnreadable_ = false;
  }
  try {
    fs::replaceFileUtf8FixedTemporary(path, text, path + ".tmp", kRegistryMode);
  } catch (const std::filesystem::filesystem_error&) {
    failSave(path);
  }
}

}  // namespace kiv::offline_tiles
