// The memory store over an in-memory list: forbidden keys, creation and
// update rules, samples and confidence, the suggestion test, removal,
// listing, identities, ids, and how often each operation reads and writes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "assistant/memory_store.h"
#include "core/json.h"

namespace {

using kiv::ai_memory::InMemoryStorage;
using kiv::ai_memory::MemoryRecord;
using kiv::ai_memory::MemoryStore;
using kiv::ai_memory::MemoryType;
using kiv::ai_memory::UpsertInput;

// An in-memory list that counts the store's reads and writes.
class CountingStorage : public InMemoryStorage {
 public:
  using InMemoryStorage::InMemoryStorage;
  std::vector<MemoryRecord> read() override {
    ++reads;
    return InMemoryStorage::read();
  }
  void write(const std::vector<MemoryRecord>& records) override {
    ++writes;
    InMemoryStorage::write(records);
  }
  int reads = 0;
  int writes = 0;
};

// Shared setup: a counting storage plus a clock and an id maker that return "t1", "t2", … and
// "id1", "id2", …, so a test can read from ticks and ids how often the store asked for a time or
// an id.
struct Fixture {
  std::shared_ptr<CountingStorage> storage = std::make_shared<CountingStorage>();
  int ticks = 0;
  int ids = 0;
  // Declared after storage, ticks and ids so those are built first. The lambdas capture this, so a
  // Fixture must stay where it was made: a copy's store would still bump the first object's
  // counters.
  MemoryStore store{storage, [this] { return "t" + std::to_string(++ticks); },
                    [this] { return "id" + std::to_string(++ids); }};

  // Upserts scope and key with the value parsed from JSON text, where the default "1" is a plain
  // number, and returns the record as upsert reports it.
  MemoryRecord put(const std::string& scope, const std::string& key, const std::string& valueJson = "1") {
    UpsertInput in;
    in.scope = scope;
    in.key = key;
    in.value = kiv::json::parse(valueJson);
    return store.upsert(in);
  }
  // Returns the runtime_error message, or "(no error)" when f finishes. Any other exception type
  // leaves this helper and fails the test.
  std::string message(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "(no error)";
  }
};

TEST(MemoryStore, ForbiddenKeysAreRefusedBeforeAnythingIsRead) {
  Fixture fx;
  // Every name here is refused. "secretary" and "tokens" show that a forbidden word inside a
  // longer name is enough, and the mixed spellings show that letter case does not matter.
  for (const char* key : {"userPassword", "DB_PASSWD", "AuthToken", "tokens", "secretary", "x.API-KEY", "Cookie",
                          "privateKey", "CREDENTIALS", "my_api_key"}) {
    // The message is a fixed prefix followed by the key exactly as given.
    EXPECT_EQ(fx.message([&] { fx.put("s", key); }), std::string("禁止写入敏感键: ") + key);
  }
  // All four counters stay at zero, so the key is checked before storage is read, the clock is
  // asked or an id is made.
  EXPECT_EQ(fx.storage->reads + fx.storage->writes + fx.ticks + fx.ids, 0);
  // These three are stored without error, including the empty key; the streamed key names
  // whichever one throws.
  for (const char* key : {"api.key", "pass_word", ""}) EXPECT_NO_THROW(fx.put("s", key)) << key;
  EXPECT_NO_THROW(fx.put("password.token", "plain"));  // the scope is never tested
}

TEST(MemoryStore, NewMemoryDefaultsAndConfirmation) {
  Fixture fx;
  // A record made first, so the new one takes the second id and the append order can be checked.
  fx.put("s", "old");
  const MemoryRecord r = fx.put("s", "k", R"({"v":[1]})");
  // The id maker is called once per created record, so "old" took id1.
  EXPECT_EQ(r.memoryId, "id2");
  // A new, unconfirmed record with no samples starts at 0.1, the same value computeConfidence
  // gives for 0 successes and 0 failures.
  EXPECT_EQ(r.confidence, 0.1);
  EXPECT_FALSE(r.userConfirmed || r.allowModelContext || r.disabled);
  EXPECT_EQ(r.origin, kiv::ai_memory::MemoryOrigin::Observe);
  EXPECT_EQ(r.successCount + r.failureCount + r.sampleCount, 0);
  // On creation, one time serves as both timestamps.
  EXPECT_EQ(r.createdAt, r.updatedAt);
  ASSERT_EQ(fx.storage->records().size(), 2u);
  EXPECT_EQ(fx.storage->records()[0].key, "old");  // appended after the existing ones

  // With userConfirmed set and no confidence given, the record gets 0.95. An explicit confidence,
  // as in c2, wins over that while the flag stays set.
  UpsertInput confirmed;
  confirmed.key = "c1";
  confirmed.userConfirmed = true;
  EXPECT_EQ(fx.store.upsert(confirmed).confidence, 0.95);
  confirmed.key = "c2";
  confirmed.confidence = 0.3;
  const MemoryRecord c2 = fx.store.upsert(confirmed);
  EXPECT_EQ(c2.confidence, 0.3);
  EXPECT_TRUE(c2.userConfirmed);
}

TEST(MemoryStore, UpdateChangesOnlyValueTimeFlagsAndToolVersion) {
  Fixture fx;
  UpsertInput in;
  in.type = MemoryType::Lesson;
  in.scope = "s";
  in.key = "k";
  in.value = kiv::json::parse("1");
  in.sourceWorkflowId = "wf1";
  in.expiresAt = "never";
  in.userConfirmed = true;
  const MemoryRecord created = fx.store.upsert(in);
  fx.store.recordSample("s", "k", true);
  fx.store.setEnabled("s", "k", false);

  UpsertInput update;
  update.type = MemoryType::Trace;
  update.scope = "s";
  update.key = "k";
  update.value = kiv::json::parse(R"(["new"])");
  update.sourceWorkflowId = "wf2";
  update.sourceToolVersion = "v2";
  update.userConfirmed = false;  // withdrawn without a confidence: 0.95 stays
  // An empty now is stored as given rather than replaced by the clock, as the empty updatedAt
  // below shows.
  update.now = "";
  const MemoryRecord r = fx.store.upsert(update);
  // The identity fields (id, type, sourceWorkflowId, expiresAt, createdAt) keep their first
  // values. Only value, updatedAt, userConfirmed and sourceToolVersion follow the update.
  EXPECT_EQ(r.memoryId, created.memoryId);
  EXPECT_EQ(r.type, MemoryType::Lesson);
  EXPECT_EQ(r.sourceWorkflowId, "wf1");
  EXPECT_EQ(r.sourceToolVersion, "v2");
  EXPECT_EQ(r.expiresAt, "never");
  EXPECT_EQ(r.createdAt, created.createdAt);
  EXPECT_EQ(r.updatedAt, "");
  EXPECT_EQ(r.value.dump(), R"(["new"])");
  // The sample recorded before the update survives it.
  EXPECT_EQ(r.successCount, 1);
  EXPECT_TRUE(r.disabled);  // an update never re-enables
  EXPECT_FALSE(r.userConfirmed);
  EXPECT_EQ(r.confidence, 0.95);
  // Same scope and key: the record is changed in place and no second one is added.
  EXPECT_EQ(fx.storage->records().size(), 1u);
}

// In the table, 0/0 gives the 0.1 start value and the all-failure rows give 0.05, the lowest value
// in it. Many successes reach 0.9, its highest, and 10/2 reads back as the plain success share
// 10/12.
TEST(MemoryStore, ConfidenceFormulaWorkedValues) {
  struct Case {
    std::int64_t s, f;
    double expected;
  };
  const Case cases[] = {{1, 0, 0.2}, {2, 1, 0.4},   {4, 1, 0.8},  {5, 0, 0.9},     {10, 2, 10.0 / 12.0},
                        {7, 3, 0.28}, {0, 3, 0.05}, {0, 0, 0.1}, {0, 1, 0.05},    {100, 2, 0.9}};
  for (const Case& c : cases) {
    MemoryRecord r;
    r.successCount = c.s;
    r.failureCount = c.f;
    // EXPECT_DOUBLE_EQ allows a few units of rounding, because values such as 10/12 and 0.28 are
    // not exact in binary.
    EXPECT_DOUBLE_EQ(MemoryStore::computeConfidence(r), c.expected) << c.s << "/" << c.f;
    r.userConfirmed = true;
    // Confirmation overrides the counts: every row gives exactly 0.95.
    EXPECT_EQ(MemoryStore::computeConfidence(r), 0.95);
  }
  // Sums at the 64-bit bound saturate instead of overflowing.
  MemoryRecord huge;
  // The maximum plus one failure would overflow a signed sum. The result matches the 100/2 row.
  huge.successCount = std::numeric_limits<std::int64_t>::max();
  huge.failureCount = 1;
  EXPECT_DOUBLE_EQ(MemoryStore::computeConfidence(huge), 0.9);
  // The saturated record still counts as suggestable.
  EXPECT_TRUE(MemoryStore::isSuggestable(huge));
}

// In these rows, a perfect 4/0 is not suggestable while 5/0 and 5/1 are, and 8/2 is not. A
// confirmed record is suggestable with no samples at all, and disabling wins even over
// confirmation.
TEST(MemoryStore, SuggestionTest) {
  struct Case {
    std::int64_t s, f;
    bool confirmed, disabled, expected;
  };
  const Case cases[] = {{5, 1, false, false, true},  {8, 2, false, false, false}, {4, 0, false, false, false},
                        {0, 0, true, false, true},   {9, 0, true, true, false},   {5, 0, false, false, true}};
  for (const Case& c : cases) {
    MemoryRecord r;
    r.successCount = c.s;
    r.failureCount = c.f;
    r.userConfirmed = c.confirmed;
    r.disabled = c.disabled;
    EXPECT_EQ(MemoryStore::isSuggestable(r), c.expected) << c.s << "/" << c.f;
  }
}

TEST(MemoryStore, RecordSample) {
  Fixture fx;
  // An unknown identity gives nullopt and writes nothing.
  EXPECT_FALSE(fx.store.recordSample("s", "missing", true).has_value());
  EXPECT_EQ(fx.storage->writes, 0);
  fx.put("s", "k");
  const auto first = fx.store.recordSample("s", "k", true);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->successCount, 1);
  EXPECT_EQ(first->sampleCount, 1);
  // One success from nothing gives 0.2, the 1/0 row of the formula table.
  EXPECT_DOUBLE_EQ(first->confidence, 0.2);
  fx.put("s", "f");
  // The fourth argument is used as the timestamp instead of the clock. Three failures give 0.05,
  // the 0/3 row.
  for (int i = 0; i < 3; ++i) fx.store.recordSample("s", "f", false, std::string("given"));
  const auto failed = fx.store.get("s", "f");
  EXPECT_EQ(failed->confidence, 0.05);
  EXPECT_EQ(failed->updatedAt, "given");
}

// Both counters are placed at the maximum directly in storage, to show that recordSample stops
// there instead of wrapping.
TEST(MemoryStore, CountsSaturateAtTheBound) {
  MemoryRecord r;
  r.memoryId = "m";
  r.scope = "s";
  r.key = "k";
  r.successCount = std::numeric_limits<std::int64_t>::max();
  r.sampleCount = std::numeric_limits<std::int64_t>::max();
  auto storage = std::make_shared<InMemoryStorage>(std::vector<MemoryRecord>{r});
  // A store with its default clock and id maker, since only the counts are checked.
  MemoryStore store(storage);
  const auto after = store.recordSample("s", "k", true);
  EXPECT_EQ(after->successCount, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(after->sampleCount, std::numeric_limits<std::int64_t>::max());
  // saturatingAdd also holds at the lower bound.
  EXPECT_EQ(kiv::ai_memory::saturatingAdd(std::numeric_limits<std::int64_t>::min(), -1),
            std::numeric_limits<std::int64_t>::min());
}

TEST(MemoryStore, RemoveClearScopeAndSetEnabled) {
  Fixture fx;
  fx.put("workspace", "a");
  fx.put("workspace", "b");
  // Differs from "workspace" only in case, so the clearScope calls below show that scopes match
  // case-sensitively.
  fx.put("Workspace", "c");
  const int writes = fx.storage->writes;
  // Removing a key that is not there writes nothing.
  EXPECT_FALSE(fx.store.remove("workspace", "zzz"));
  EXPECT_EQ(fx.storage->writes, writes);
  // clearScope returns how many records it removed, and it writes even when nothing matched, as
  // with "none".
  EXPECT_EQ(fx.store.clearScope("Workspace"), 1u);
  EXPECT_EQ(fx.store.clearScope("none"), 0u);
  EXPECT_EQ(fx.storage->writes, writes + 2);  // clearing always writes

  // Record "a" is already enabled, yet setEnabled still renews its updatedAt.
  const std::string before = fx.store.get("workspace", "a")->updatedAt;
  EXPECT_TRUE(fx.store.setEnabled("workspace", "a", true));
  EXPECT_NE(fx.store.get("workspace", "a")->updatedAt, before);
  EXPECT_FALSE(fx.store.setEnabled("workspace", "none", false));
  EXPECT_TRUE(fx.store.setEnabled("workspace", "b", false));

  // Default options hide disabled records, so only "a" is listed. includeDisabled and exportAll
  // both include "b" as well.
  EXPECT_EQ(fx.store.list({}).size(), 1u);
  kiv::ai_memory::ListOptions all;
  all.includeDisabled = true;
  EXPECT_EQ(fx.store.list(all).size(), 2u);
  EXPECT_EQ(fx.store.exportAll().records.size(), 2u);
  EXPECT_TRUE(fx.store.remove("workspace", "a"));
  EXPECT_FALSE(fx.store.get("workspace", "a").has_value());
}

TEST(MemoryStore, ListFiltersCombineWithAnd) {
  Fixture fx;
  // One UpsertInput is reused, so fields not set per row carry over between upserts.
  UpsertInput in;
  const struct {
    MemoryType type;
    const char* scope;
    const char* key;
  } rows[] = {{MemoryType::Lesson, "a", "1"}, {MemoryType::Lesson, "b", "2"}, {MemoryType::Trace, "a", "3"}};
  for (const auto& row : rows) {
    in.type = row.type;
    in.scope = row.scope;
    in.key = row.key;
    fx.store.upsert(in);
  }
  kiv::ai_memory::ListOptions options;
  // Both filters must match: only row "1" is a Lesson in scope "a".
  options.type = MemoryType::Lesson;
  options.scope = "a";
  const auto found = fx.store.list(options);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].key, "1");
}

TEST(MemoryStore, ScopeKeysKeepPairsApart) {
  // The scope's length comes first, here 3 for "a:b". So "a:b"+"c" and "a"+"b::c", which would
  // both join to "a:b::c", stay distinct.
  EXPECT_EQ(MemoryStore::scopeKey("a:b", "c"), "3:a:b::c");
  EXPECT_EQ(MemoryStore::scopeKey("a", "b::c"), "1:a::b::c");
  EXPECT_EQ(MemoryStore::scopeKey("workspace", "x"), "9:workspace::x");
  Fixture fx;
  fx.put("a:b", "c", "1");
  fx.put("a", "b::c", "2");
  EXPECT_EQ(fx.store.get("a:b", "c")->value.dump(), "1");
  EXPECT_EQ(fx.store.get("a", "b::c")->value.dump(), "2");
}

TEST(MemoryStore, DuplicatedIdsNeverOverwriteAnotherRecord) {
  // A hand-edited list: three records read without an id, one identity twice.
  std::vector<MemoryRecord> list(3);
  list[0].scope = "s";
  list[0].key = "first";
  list[1].scope = "s";
  list[1].key = "second";
  list[2].scope = "s";
  list[2].key = "second";
  auto storage = std::make_shared<InMemoryStorage>(list);
  MemoryStore store(storage);
  // All three records share an empty memoryId. The checks below show the sample lands on one
  // record only, and "first", with the same id, is left alone.
  store.recordSample("s", "second", true);
  ASSERT_EQ(storage->records().size(), 3u);
  EXPECT_EQ(storage->records()[0].key, "first");
  EXPECT_EQ(storage->records()[0].successCount, 0);
  EXPECT_EQ(storage->records()[1].successCount, 1);  // the first of the identity
  EXPECT_EQ(storage->records()[2].successCount, 0);
  EXPECT_TRUE(store.remove("s", "second"));  // removes both
  // Only "first" remains.
  EXPECT_EQ(storage->records().size(), 1u);
}

TEST(MemoryStore, ReadsAndWritesPerOperation) {
  Fixture fx;
  // The record "s"/"k" that the cases for existing records find.
  fx.put("s", "k");
  struct Case {
    const char* name;
    std::function<void(MemoryStore&)> op;
    int reads, writes;
  };
  // The cases run in order on one store, so "upsert new" adds "n" for the later rows. Upsert,
  // setEnabled and recordSample read twice and write once; a miss reads once and writes nothing,
  // except clearScope, which always writes.
  const Case cases[] = {
      {"upsert existing", [](MemoryStore& s) { s.upsert([] { UpsertInput i; i.scope = "s"; i.key = "k"; return i; }()); }, 2, 1},
      {"upsert new", [](MemoryStore& s) { s.upsert([] { UpsertInput i; i.key = "n"; return i; }()); }, 2, 1},
      {"get", [](MemoryStore& s) { s.get("s", "k"); }, 1, 0},
      {"list", [](MemoryStore& s) { s.list({}); }, 1, 0},
      {"remove missing", [](MemoryStore& s) { s.remove("s", "x"); }, 1, 0},
      {"clearScope", [](MemoryStore& s) { s.clearScope("x"); }, 1, 1},
      {"setEnabled", [](MemoryStore& s) { s.setEnabled("s", "k", true); }, 2, 1},
      {"setEnabled missing", [](MemoryStore& s) { s.setEnabled("s", "x", true); }, 1, 0},
      {"recordSample", [](MemoryStore& s) { s.recordSample("s", "k", false); }, 2, 1},
      {"replace", [](MemoryStore& s) { s.replace(MemoryRecord{}); }, 1, 1},
      {"exportAll", [](MemoryStore& s) { s.exportAll(); }, 1, 0},
  };
  for (const Case& c : cases) {
    // Reset before each case, so each row counts only its own operation.
    fx.storage->reads = fx.storage->writes = 0;
    c.op(fx.store);
    EXPECT_EQ(fx.storage->reads, c.reads) << c.name;
    EXPECT_EQ(fx.storage->writes, c.writes) << c.name;
  }
}

TEST(MemoryStore, DefaultIds) {
  const std::string a = kiv::ai_memory::defaultMemoryId();
  const std::string b = kiv::ai_memory::defaultMemoryId();
  // 20 characters: "mem-", then an 8-character part that differs between calls, then 8 base-36
  // time digits.
  ASSERT_EQ(a.size(), 20u);
  EXPECT_EQ(a.substr(0, 4), "mem-");
  EXPECT_EQ(a.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz", 4), std::string::npos);
  // Two ids made back to back differ in the middle part, even within the same millisecond.
  EXPECT_NE(a.substr(4, 8), b.substr(4, 8));
  // The time part is the epoch milliseconds in base 36.
  const auto millis = std::stoll(a.substr(12), nullptr, 36);
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  // The decoded time lies within one minute before now and not after it.
  EXPECT_LE(now - millis, 60000);
  EXPECT_GE(now, millis);

  MemoryStore store;  // no id maker: the default one
  EXPECT_EQ(store.upsert(UpsertInput{}).memoryId.substr(0, 4), "mem-");
}

}  // namespace
