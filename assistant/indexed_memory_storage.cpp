// The indexed in-memory list of a batch (see indexed_memory_storage.h).
#include "assistant/indexed_memory_storage.h"

#include <utility>

#include "assistant/memory_store.h"

namespace kiv::ai_memory {

// The index is built straight away, so find and put work from the first call without an explicit
// write.
IndexedMemoryStorage::IndexedMemoryStorage(std::vector<MemoryRecord> records) : records_(std::move(records)) {
  rebuildIndex();
}

void IndexedMemoryStorage::rebuildIndex() {
  positions_.clear();
  positions_.reserve(records_.size());
  for (std::size_t i = 0; i < records_.size(); ++i) {
    // Records are visited in list order, so each key's positions come out ascending, and find and
    // put rely on that to reach the first record.
    positions_[MemoryStore::scopeKey(records_[i].scope, records_[i].key)].push_back(i);
  }
}

void IndexedMemoryStorage::write(const std::vector<MemoryRecord>& records) {
  // Passing records() back skips the copy into itself, but the index is still rebuilt and the
  // write is still counted.
  if (&records != &records_) records_ = records;
  rebuildIndex();
  ++writes_;
}

std::optional<MemoryRecord> IndexedMemoryStorage::find(const std::string& scope, const std::string& key) {
  const auto it = positions_.find(MemoryStore::scopeKey(scope, key));
  // A key whose position list is empty counts as absent, the same as a key that was never indexed.
  if (it == positions_.end() || it->second.empty()) return std::nullopt;
  return records_[it->second.front()];
}

void IndexedMemoryStorage::put(const MemoryRecord& record) {
  // The entry is created when the key is new, so a new record's position can be stored in it
  // below.
  std::vector<std::size_t>& positions = positions_[MemoryStore::scopeKey(record.scope, record.key)];
  for (const std::size_t i : positions) {
    // Only records under the same key are scanned, and the first one with a matching memoryId is
    // overwritten in place, so the list order and the positions stay as they are.
    if (records_[i].memoryId == record.memoryId) {
      records_[i] = record;
      ++writes_;
      return;
    }
  }
  // Room first, so that the list and its index never disagree.
  positions.reserve(positions.size() + 1);
  records_.push_back(record);
  positions.push_back(records_.size() - 1);
  ++writes_;
}

}  // namespace kiv::ai_memory
