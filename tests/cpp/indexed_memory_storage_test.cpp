// The indexed list a batch works on answers every find and put exactly as
// the reading defaults of MemoryStorage do (an InMemoryStorage, which scans
// a copy of its list): on random sequences over lists holding repeated
// scopes and keys, repeated and empty memory ids, and whole-list writes in
// between.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "assistant/indexed_memory_storage.h"
#include "assistant/memory_storage.h"
#include "core/json.h"
#include "tests/cpp/oracle_seed.h"

namespace {

using kiv::ai_memory::IndexedMemoryStorage;
using kiv::ai_memory::InMemoryStorage;
using kiv::ai_memory::MemoryRecord;

std::string textOf(const std::vector<MemoryRecord>& records) { return kiv::ai_memory::memoryFileText(records); }

std::string textOf(const std::optional<MemoryRecord>& record) {
  return record ? record->toJson().dump() : std::string("none");
}

TEST(IndexedMemoryStorage, AnswersAsTheScanningDefaults) {
  const kiv_test::OracleSeed seed(20240611);
  std::mt19937 random(seed.value());
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Few texts, so that scopes, keys and ids repeat; "a:b" and "a" with "b::c"
  // would collide if the identity were a plain join.
  const std::vector<std::string> scopes = {"s", "t", "a:b", "a", ""};
  const std::vector<std::string> keys = {"k", "c", "b::c", ""};
  const std::vector<std::string> ids = {"m1", "m2", "m3", ""};
  const auto record = [&](int serial) {
    MemoryRecord r;
    r.memoryId = ids[pick(4)];
    r.scope = scopes[pick(5)];
    r.key = keys[pick(4)];
    r.value = kiv::json::Value::number(serial);
    return r;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<MemoryRecord> start;
    for (int i = pick(8); i > 0; --i) start.push_back(record(i));
    InMemoryStorage scanned(start);
    IndexedMemoryStorage indexed(start);
    for (int op = 0; op < 40; ++op) {
      const int kind = pick(10);
      if (kind < 5) {
        const std::string& scope = scopes[pick(5)];
        const std::string& key = keys[pick(4)];
        ASSERT_EQ(textOf(indexed.find(scope, key)), textOf(scanned.find(scope, key))) << round << "/" << op;
      } else if (kind < 9) {
        const MemoryRecord r = record(1000 + op);
        scanned.put(r);
        indexed.put(r);
      } else {
        std::vector<MemoryRecord> list = scanned.read();
        if (!list.empty()) list.erase(list.begin() + pick(static_cast<int>(list.size())));
        scanned.write(list);
        indexed.write(list);
      }
      ASSERT_EQ(textOf(indexed.records()), textOf(scanned.records())) << round << "/" << op;
    }
    EXPECT_EQ(indexed.writeCount() > 0, scanned.writeCount() > 0);
  }
}

}  // namespace
