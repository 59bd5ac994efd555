// The memory file: reading it leniently, replacing it atomically, keeping a
// damaged one aside, and the per-file mutex of writers in this process.
#include "assistant/memory_storage.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/fs.h"
#include "core/random_seed.h"

namespace kiv::ai_memory {

namespace {

constexpr const char* kRenameFailure = "无法重命名记忆文件: ";
constexpr unsigned kFileMode = 0600;
// Draws of a fresh temporary name before giving up; a taken name means a
// leftover of a killed writer, or a live writer of the same draw.
constexpr int kTemporaryNameAttempts = 16;

[[noreturn]] void failRename(const std::string& path, const std::error_code& code) {
  throw std::runtime_error(kRenameFailure + path + " (" + code.message() + ")");
}

// Paths that would name another file than the caller's text: the empty path
// (which the rename would refuse anyway) and one cut short by a zero byte.
void refuseUnusablePath(const std::string& path) {
  if (path.empty()) failRename(path, std::make_error_code(std::errc::no_such_file_or_directory));
  if (path.find('\0') != std::string::npos) throw std::runtime_error("无法写入文件: " + path + ".tmp");
}

// The temporary name's random part, from one engine for the process.
std::uint64_t randomTemporarySuffix() {
  static std::mutex mutex;
  static std::mt19937_64 engine = kiv::seededMt19937_64();
  std::lock_guard<std::mutex> guard(mutex);
  return engine();
}

std::string temporaryPathFor(const std::string& path) {
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%016llx", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(randomTemporarySuffix()));
  return path + suffix;
}

// One mutex per file, by its absolute and lexically normal path. Entries are
// never removed: a process opens few memory files, and a mutex freed while
// a store still held its address would be worse than a few bytes kept.
std::mutex& mutexForFile(const std::string& path) {
  static std::mutex registryMutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> mutexes;
  std::error_code ec;  // the throwing form refuses the empty path
  const std::string key = std::filesystem::absolute(kiv::fs::pathFromUtf8(path), ec).lexically_normal().string();
  std::lock_guard<std::mutex> guard(registryMutex);
  std::unique_ptr<std::mutex>& slot = mutexes[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

void createParentFolders(const std::string& path) {
  const std::filesystem::path parent = kiv::fs::pathFromUtf8(path).parent_path();
  if (parent.empty()) return;
  std::error_code ignored;  // a missing folder shows up as the temporary file's failure
  std::filesystem::create_directories(parent, ignored);
}

}  // namespace

std::optional<MemoryRecord> MemoryStorage::find(const std::string& scope, const std::string& key) {
  for (MemoryRecord& r : read()) {
    if (r.scope == scope && r.key == key) return std::move(r);
  }
  return std::nullopt;
}

void MemoryStorage::put(const MemoryRecord& record) {
  std::vector<MemoryRecord> records = read();
  const auto same = std::find_if(records.begin(), records.end(), [&](const MemoryRecord& r) {
    return r.memoryId == record.memoryId && r.scope == record.scope && r.key == record.key;
  });
  if (same != records.end()) {
    *same = record;
  } else {
    records.push_back(record);
  }
  write(records);
}

std::string memoryFileText(const std::vector<MemoryRecord>& records) {
  return recordsToJson(records).dumpPretty(2);
}

std::vector<MemoryRecord> JsonFileMemoryStorage::read() {
  damagedFileSeen_ = false;
  if (!kiv::fs::exists(path_)) return {};
  std::vector<MemoryRecord> records;
  try {
    const std::string text = kiv::fs::readFileUtf8(path_);
    if (text.empty()) return {};  // nothing to keep: simply replaced
    const kiv::json::Value list = kiv::json::parse(text);
    if (list.kind != kiv::json::Value::Kind::Array) {
      damagedFileSeen_ = true;
      return {};
    }
    records.reserve(list.arrayItems.size());
    for (const kiv::json::Value& item : list.arrayItems) {
      if (item.kind == kiv::json::Value::Kind::Object) records.push_back(MemoryRecord::fromJson(item));
    }
  } catch (const std::exception&) {
    // Unreadable or not JSON (or out of memory): an empty list, and the
    // file, when it is a regular one, is kept aside by the next write.
    damagedFileSeen_ = true;
    return {};
  }
  return records;
}

void JsonFileMemoryStorage::write(const std::vector<MemoryRecord>& records) {
  refuseUnusablePath(path_);
  createParentFolders(path_);
  const std::string text = memoryFileText(records);
  if (damagedFileSeen_) {
    try {
      kiv::fs::moveAsideCorrupt(path_);  // moves nothing unless it is a regular file
    } catch (const std::filesystem::filesystem_error& e) {
      failRename(path_, e.code());
    }
    damagedFileSeen_ = false;
  }
  for (int attempt = 1;; ++attempt) {
    const std::string temporaryPath = temporaryPathFor(path_);
    try {
      kiv::fs::replaceFileUtf8Exclusive(path_, text, temporaryPath, kFileMode);
      return;
    } catch (const kiv::fs::TemporaryNameTaken&) {
      if (attempt == kTemporaryNameAttempts) throw;
    } catch (const std::filesystem::filesystem_error& e) {
      failRename(path_, e.code());
    }
  }
}

std::unique_lock<std::mutex> JsonFileMemoryStorage::lockForUpdate() {
  return std::unique_lock<std::mutex>(mutexForFile(path_));
}

}  // namespace kiv::ai_memory
