// The memory store: the assistant's memories, each identified by scope and
// key, kept whole by a MemoryStorage. It creates and updates memories
// (refusing keys that look like credentials), looks them up, lists, removes,
// enables and disables them, counts success and failure samples with a
// recomputed confidence, and exports them all. It also owns the two rules on
// a record's numbers that the engines apply: the confidence formula and the
// suggestion test.
//
// The store keeps no copy of the list: every operation reads it from the
// storage and every change writes it back (a single record through
// MemoryStorage::find and put, which the file answers by reading and
// writing its whole list), so stores over one file see each other's changes
// at once. Each operation holds the storage's update lock from its first
// read to its write (see memory_storage.h), so stores on one file in one
// process, on any thread, lose no update.
//
// Departures from a plain reading of the rules:
//  - replace() finds the record to overwrite by memory id and by scope and
//    key together, so a duplicated or empty id in a hand-edited file never
//    makes it overwrite a record the caller did not address;
//  - counts saturate at the 64-bit bounds, and so do the sums s + f in the
//    confidence formula and the suggestion test;
//  - the default id maker's engine is guarded by a mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "assistant/indexed_memory_storage.h"
#include "assistant/memory_record.h"
#include "assistant/memory_storage.h"
#include "core/json.h"

namespace kiv::ai_memory {

struct UpsertInput {
  MemoryType type = MemoryType::Preference;  // of a new memory only
  std::string scope;
  std::string key;  // refused when it holds a forbidden substring
  kiv::json::Value value;
  std::optional<MemoryOrigin> origin;             // of a new memory; absent: observe
  std::optional<std::string> sourceWorkflowId;    // stored on create only
  std::optional<std::string> sourceToolVersion;   // on create, and on update when present
  std::optional<bool> userConfirmed;
  std::optional<double> confidence;               // wins over the default rules; not clamped
  std::optional<bool> allowModelContext;
  std::optional<std::string> expiresAt;           // stored on create only
  std::optional<std::string> now;                 // time stamp in place of the clock
};

struct ListOptions {
  std::optional<MemoryType> type;
  std::optional<std::string> scope;
  bool includeDisabled = false;
};

struct MemoryExport {
  std::string exportedAt;
  std::vector<MemoryRecord> records;
};

using Clock = std::function<std::string()>;
using IdGenerator = std::function<std::string()>;

class MemoryStore {
 public:
  // An empty storage becomes a new InMemoryStorage; an empty clock becomes
  // isoNowUtc; an empty id maker means defaultMemoryId.
  MemoryStore(std::shared_ptr<MemoryStorage> storage, Clock clock, IdGenerator idGenerator);
  explicit MemoryStore(std::shared_ptr<MemoryStorage> storage) : MemoryStore(std::move(storage), {}, {}) {}
  MemoryStore() : MemoryStore(nullptr, {}, {}) {}

  std::string now() const { return clock_(); }

  // Decimal byte length of scope, ":", scope, "::", key: distinct pairs
  // give distinct texts.
  static std::string scopeKey(const std::string& scope, const std::string& key);
  static double computeConfidence(const MemoryRecord& record);
  static bool isSuggestable(const MemoryRecord& record);

  // Throws "禁止写入敏感键: " + key, before reading anything, for a
  // forbidden key. Returns the stored record.
  MemoryRecord upsert(const UpsertInput& input);
  std::optional<MemoryRecord> get(const std::string& scope, const std::string& key) const;
  std::vector<MemoryRecord> list(const ListOptions& options) const;
  // Removes every record of the scope and key; writes only when one went.
  bool remove(const std::string& scope, const std::string& key);
  // Always writes, also when nothing was removed.
  std::uint64_t clearScope(const std::string& scope);
  bool setEnabled(const std::string& scope, const std::string& key, bool enabled);
  std::optional<MemoryRecord> recordSample(const std::string& scope, const std::string& key, bool success,
                                           const std::optional<std::string>& now = std::nullopt);
  void replace(const MemoryRecord& record);
  MemoryExport exportAll() const;

  // Runs `work` on a store over an in-memory copy of this store's list, with
  // the same clock and id maker, and writes the copy back once when `work`
  // changed it. The update lock is held from the one read to the one write,
  // and the copy takes no lock of its own, so the lock is never taken twice.
  // When `work` throws, nothing is written. Returns what `work` returns.
  // The copy is indexed by scope and key, so each get, upsert, recordSample
  // or setEnabled inside `work` costs a look-up, not a copy of the list.
  template <typename Work>
  auto batch(Work&& work) {
    auto lock = storage_->lockForUpdate();
    auto copy = std::make_shared<IndexedMemoryStorage>(storage_->read());
    MemoryStore inner(copy, clock_, idGenerator_);
    if constexpr (std::is_void_v<decltype(work(inner))>) {
      work(inner);
      if (copy->writeCount() > 0) storage_->write(copy->records());
    } else {
      auto result = work(inner);
      if (copy->writeCount() > 0) storage_->write(copy->records());
      return result;
    }
  }

  const std::shared_ptr<MemoryStorage>& storage() const { return storage_; }
  const Clock& clock() const { return clock_; }
  const IdGenerator& idGenerator() const { return idGenerator_; }

 private:
  std::optional<MemoryRecord> getUnlocked(const std::string& scope, const std::string& key) const;
  void replaceUnlocked(const MemoryRecord& record);

  std::shared_ptr<MemoryStorage> storage_;
  Clock clock_;
  IdGenerator idGenerator_;
};

// A store over the memory file at `path`, with the default clock and id
// maker: what each memory, learning and distillation handle owns.
std::unique_ptr<MemoryStore> openFileStore(const std::string& path);

// True when the key, with ASCII letters lowered, holds one of the forbidden
// substrings (password, passwd, token, cookie, secret, api_key, apikey,
// api-key, private_key, privatekey, private-key, credential).
bool matchesForbiddenKey(const std::string& key);

// "mem-", eight random base-36 digits, then the epoch milliseconds in base 36.
std::string defaultMemoryId();

// a + b held to the signed 64-bit range.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);

}  // namespace kiv::ai_memory
