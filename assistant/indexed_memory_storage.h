// The list of memory records that a batch of store operations works on
// (MemoryStore::batch): the whole list in memory, with an index from each
// scope and key to the positions of its records in list order.
//
// Finding the first record of a scope and key, and replacing or appending
// one record, cost a look-up and a copy of that record, not a copy of the
// list, so a batch of many changes over a long list grows with the changes
// plus the list, never with their product. Reading the whole list copies it
// and writing it whole rebuilds the index, as for any storage.
//
// The answers are exactly those of the reading defaults of MemoryStorage:
// records keep their places, and among records that share a scope and key
// (a hand-edited file) the first is found and the first with the same
// memory id is replaced.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "assistant/memory_record.h"
#include "assistant/memory_storage.h"

namespace kiv::ai_memory {

class IndexedMemoryStorage : public MemoryStorage {
 public:
  explicit IndexedMemoryStorage(std::vector<MemoryRecord> records);

  std::vector<MemoryRecord> read() override { return records_; }
  void write(const std::vector<MemoryRecord>& records) override;
  std::optional<MemoryRecord> find(const std::string& scope, const std::string& key) override;
  void put(const MemoryRecord& record) override;

  const std::vector<MemoryRecord>& records() const { return records_; }
  // How many times the list was changed (written whole or put).
  std::size_t writeCount() const { return writes_; }

 private:
  void rebuildIndex();

  std::vector<MemoryRecord> records_;
  // MemoryStore::scopeKey of a record to its positions, ascending.
  std::unordered_map<std::string, std::vector<std::size_t>> positions_;
  std::size_t writes_ = 0;
};

}  // namespace kiv::ai_memory
