// The memory file: reading it, telling a damaged file from a failed read,
// replacing it atomically, keeping a damaged one aside, refusing a list too
// deep to read back, and the per-file mutex of writers in this process.
#include "assistant/memory_storage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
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
// Far above any real memory file; a larger file (or an endless one, such as
// a link to a /proc file) is a failed read, never loaded.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{512} << 20;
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

[[noreturn]] void failRead(const std::string& path) {
  throw std::runtime_error(std::string(kiv::fs::kReadFailureMessage) + path);
}

// Whether something stands at the path to be read: false when nothing does
// (nor could: the path is empty, holds a zero byte or runs through a file)
// and for a folder, which holds no memory and is never moved; true for
// anything else, which readFileUtf8 then reads or refuses. A path that cannot
// be examined (no search permission, say) is a failed read, not a missing
// file: the store must not start over empty on it.
bool holdsAFile(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return !S_ISDIR(st.st_mode);
  if (errno == ENOENT || errno == ENOTDIR) return false;
  failRead(path);
}

// The records of a memory file's text, or nothing when the text is not
// JSON (nesting past the parser's limit included) or not an array: the file
// is damaged then. Elements that are not objects are skipped.
std::optional<std::vector<MemoryRecord>> recordsOf(const std::string& text) {
  kiv::json::Value list;
  try {
    list = kiv::json::parse(text);
  } catch (const kiv::json::Error&) {
    return std::nullopt;
  }
  if (list.kind != kiv::json::Value::Kind::Array) return std::nullopt;
  std::vector<MemoryRecord> records;
  records.reserve(list.arrayItems.size());
  for (const kiv::json::Value& item : list.arrayItems) {
    if (item.kind == kiv::json::Value::Kind::Object) records.push_back(MemoryRecord::fromJson(item));
  }
  return records;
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
  const kiv::json::Value list = recordsToJson(records);
  kiv::json::requireParsableDepth(list);  // what no reader could read back is never written
  return list.dumpPretty(2);
}

std::vector<MemoryRecord> JsonFileMemoryStorage::read() {
  damagedFileSeen_ = false;
  if (!holdsAFile(path_)) return {};
  try {
    const std::string text = kiv::fs::readFileUtf8(path_, kMaxFileBytes);  // fails with the read message
    if (text.empty()) return {};  // nothing to keep: simply replaced
    std::optional<std::vector<MemoryRecord>> records = recordsOf(text);
    damagedFileSeen_ = !records;
    return records ? std::move(*records) : std::vector<MemoryRecord>{};
  } catch (const std::bad_alloc&) {
    failRead(path_);  // memory ran out, not the file: it may well be sound
  } catch (const std::length_error&) {
    failRead(path_);
  }
}

void JsonFileMemoryStorage::write(const std::vector<MemoryRecord>& records) {
  const std::string text = memoryFileText(records);
  refuseUnusablePath(path_);
  createParentFolders(path_);
  // A damaged file goes aside only once the new file is complete on disk:
  // a write that fails leaves it where it was, for the next write to retry.
  const std::function<void()> moveDamagedFileAside = [this] {
    if (!damagedFileSeen_) return;
    try {
      kiv::fs::moveAsideCorrupt(path_);  // moves nothing unless it is a regular file
    } catch (const std::filesystem::filesystem_error& e) {
      failRename(path_, e.code());
    }
    damagedFileSeen_ = false;
  };
  for (int attempt = 1;; ++attempt) {
    const std::string temporaryPath = temporaryPathFor(path_);
    try {
      kiv::fs::replaceFileUtf8Exclusive(path_, text, temporaryPath, kFileMode,
                                          kiv::fs::FailedRemoval::kRaiseRenameError, moveDamagedFileAside);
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
