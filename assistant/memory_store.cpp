// The memory store's operations, its confidence formula and suggestion
// test, the forbidden-key test and the default memory id.
#include "assistant/memory_store.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>
#include <utility>

namespace kiv::ai_memory {

namespace {

// Each pattern is matched as a substring of the lowered key, so "userToken" and "my_secret_file"
// are both refused; one match is enough.
constexpr std::array<const char*, 12> kPatterns = {"password",    "passwd",     "token",       "cookie",
                                                   "secret",      "api_key",    "apikey",      "api-key",
                                                   "private_key", "privatekey", "private-key", "credential"};
constexpr const char* kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";

// Digits come out least significant first and are then reversed. For example, 71 = 1·36 + 35 gives
// 'z' and then '1', so the result is "1z". Zero is handled first because the loop would otherwise
// return an empty string.
std::string base36(std::uint64_t value) {
  if (value == 0) return "0";
  std::string digits;
  while (value > 0) {
    digits.push_back(kDigits[value % 36]);
    value /= 36;
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

std::int64_t nanosSinceEpoch() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Eight base-36 digits from the process's one engine, seeded from the clock
// on first use. The draws are serialised: stores on worker threads share it.
std::string randomIdDigits() {
  // This mutex guards the engine below, which is seeded once, on the first call, from the clock's
  // nanoseconds.
  static std::mutex mutex;
  static std::mt19937_64 engine(static_cast<std::uint64_t>(nanosSinceEpoch()));
  std::string digits;
  std::lock_guard<std::mutex> guard(mutex);
  // The lock is held across all eight draws, so one id's digits come from consecutive draws of the
  // engine. Each draw picks a digit by its remainder mod 36.
  for (int i = 0; i < 8; ++i) digits.push_back(kDigits[engine() % 36]);
  return digits;
}

// Comparing scopeKey texts matches comparing scope and key separately, because the length prefix
// keeps distinct pairs distinct.
bool sameIdentity(const MemoryRecord& r, const std::string& identity) {
  return MemoryStore::scopeKey(r.scope, r.key) == identity;
}

}  // namespace

// On overflow the sum sticks at the bound on b's side: max + 1 gives max, and min + (−1) gives
// min.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// Only ASCII A–Z are lowered, so "PassWord" matches, while other bytes, such as UTF-8 text, are
// compared unchanged.
bool matchesForbiddenKey(const std::string& key) {
  std::string lowered = key;
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::any_of(kPatterns.begin(), kPatterns.end(),
                     [&](const char* p) { return lowered.find(p) != std::string::npos; });
}

// The id is eight random digits followed by the time. At epoch millisecond 71 it would end in
// "1z", so its length grows with the time's magnitude.
std::string defaultMemoryId() {
  const std::string random = randomIdDigits();
  const std::int64_t millis = nanosSinceEpoch() / 1000000;
  return "mem-" + random + base36(static_cast<std::uint64_t>(millis));
}

MemoryStore::MemoryStore(std::shared_ptr<MemoryStorage> storage, Clock clock, IdGenerator idGenerator)
    : storage_(std::move(storage)), clock_(std::move(clock)), idGenerator_(std::move(idGenerator)) {
  // With no storage given, the store works on a fresh in-memory list. An empty id maker is kept as
  // it is, and upsert checks for it on every new record.
  if (!storage_) storage_ = std::make_shared<InMemoryStorage>();
  if (!clock_) clock_ = isoNowUtc;
}

std::unique_ptr<MemoryStore> openFileStore(const std::string& path) {
  return std::make_unique<MemoryStore>(std::make_shared<JsonFileMemoryStorage>(path));
}

// Scope "a:" with key "b" gives "2:a:::b", while scope "a" with key ":b" gives "1:a:::b". Only the
// length prefix separates them.
std::string MemoryStore::scopeKey(const std::string& scope, const std::string& key) {
  return std::to_string(scope.size()) + ":" + scope + "::" + key;
}

double MemoryStore::computeConfidence(const MemoryRecord& record) {
  if (record.userConfirmed) return 0.95;
  const std::int64_t s = record.successCount;
  const std::int64_t f = record.failureCount;
  const std::int64_t n = saturatingAdd(s, f);
  if (n == 0) return 0.1;
  const double dn = static_cast<double>(n);
  // x is the success rate, damped until five samples exist. s=3, f=1: n=4, x=0.75·0.8=0.6. s=6,
  // f=3: x≈0.667, and with f>2 the result is 0.4·0.667≈0.267.
  const double x = (static_cast<double>(s) / dn) * std::min(dn / 5.0, 1.0);
  // With at most two failures, x is held to [0.05, 0.9]. With more, the result is 0.4·x, floored
  // at 0.05 and never above 0.4.
  if (f <= 2) return x <= 0.05 ? 0.05 : std::min(x, 0.9);
  return std::max(0.4 * x, 0.05);
}

bool MemoryStore::isSuggestable(const MemoryRecord& record) {
  if (record.disabled) return false;
  if (record.userConfirmed) return true;
  const std::int64_t n = saturatingAdd(record.successCount, record.failureCount);
  // s=5, f=1 gives a failure share of 1/6≈0.17, which is suggestable; s=5, f=2 gives 2/7≈0.29,
  // which is not. The n > 0 test keeps the division off zero and off negative sums.
  return n > 0 && record.successCount >= 5 &&
         static_cast<double>(record.failureCount) / static_cast<double>(n) < 0.2;
}

// Callers hold the update lock already; the default find reads the whole list.
std::optional<MemoryRecord> MemoryStore::getUnlocked(const std::string& scope, const std::string& key) const {
  return storage_->find(scope, key);
}

void MemoryStore::replaceUnlocked(const MemoryRecord& record) { storage_->put(record); }

MemoryRecord MemoryStore::upsert(const UpsertInput& input) {
  // The key is checked before the lock is taken and before any read, so a refused key never
  // touches the storage.
  if (matchesForbiddenKey(input.key)) throw std::runtime_error("禁止写入敏感键: " + input.key);
  auto lock = storage_->lockForUpdate();
  // A single stamp t serves both createdAt and updatedAt on a new record.
  const std::string t = input.now ? *input.now : now();
  if (std::optional<MemoryRecord> existing = getUnlocked(input.scope, input.key)) {
    MemoryRecord r = std::move(*existing);
    r.value = input.value;
    r.updatedAt = t;
    if (input.userConfirmed) r.userConfirmed = *input.userConfirmed;
    // An explicit confidence wins. Otherwise a record confirmed now or earlier goes to 0.95, and
    // an unconfirmed one keeps its old confidence. Type, origin, expiresAt and sourceWorkflowId
    // are never changed on update.
    if (input.confidence) {
      r.confidence = *input.confidence;
    } else if (r.userConfirmed) {
      r.confidence = 0.95;
    }
    if (input.allowModelContext) r.allowModelContext = *input.allowModelContext;
    if (input.sourceToolVersion) r.sourceToolVersion = input.sourceToolVersion;
    replaceUnlocked(r);
    return r;
  }
  MemoryRecord r;
  // The id maker runs only for new records.
  r.memoryId = idGenerator_ ? idGenerator_() : defaultMemoryId();
  r.type = input.type;
  r.scope = input.scope;
  r.key = input.key;
  r.value = input.value;
  r.origin = input.origin.value_or(MemoryOrigin::Observe);
  r.sourceWorkflowId = input.sourceWorkflowId;
  r.sourceToolVersion = input.sourceToolVersion;
  r.expiresAt = input.expiresAt;
  r.userConfirmed = input.userConfirmed.value_or(false);
  r.confidence = input.confidence ? *input.confidence : (r.userConfirmed ? 0.95 : 0.1);
  r.allowModelContext = input.allowModelContext.value_or(false);
  r.createdAt = t;
  r.updatedAt = t;
  replaceUnlocked(r);  // no record has its scope and key: appended at the end
  return r;
}

std::optional<MemoryRecord> MemoryStore::get(const std::string& scope, const std::string& key) const {
  auto lock = storage_->lockForUpdate();
  return getUnlocked(scope, key);
}

std::vector<MemoryRecord> MemoryStore::list(const ListOptions& options) const {
  std::vector<MemoryRecord> records;
  {
    auto lock = storage_->lockForUpdate();
    records = storage_->read();
  }
  // Filtering happens after the lock is released, because it touches only the local copy.
  std::erase_if(records, [&](const MemoryRecord& r) {
    return (options.type && *options.type != r.type) || (options.scope && *options.scope != r.scope) ||
           (!options.includeDisabled && r.disabled);
  });
  return records;
}

bool MemoryStore::remove(const std::string& scope, const std::string& key) {
  auto lock = storage_->lockForUpdate();
  std::vector<MemoryRecord> records = storage_->read();
  const std::string identity = scopeKey(scope, key);
  // erase_if returns how many records went; with none removed, nothing is written.
  if (std::erase_if(records, [&](const MemoryRecord& r) { return sameIdentity(r, identity); }) == 0) return false;
  storage_->write(records);
  return true;
}

std::uint64_t MemoryStore::clearScope(const std::string& scope) {
  auto lock = storage_->lockForUpdate();
  std::vector<MemoryRecord> records = storage_->read();
  const auto removed = std::erase_if(records, [&](const MemoryRecord& r) { return r.scope == scope; });
  storage_->write(records);
  return removed;
}

bool MemoryStore::setEnabled(const std::string& scope, const std::string& key, bool enabled) {
  auto lock = storage_->lockForUpdate();
  std::optional<MemoryRecord> r = getUnlocked(scope, key);
  if (!r) return false;
  r->disabled = !enabled;
  r->updatedAt = now();
  replaceUnlocked(*r);
  return true;
}

std::optional<MemoryRecord> MemoryStore::recordSample(const std::string& scope, const std::string& key,
                                                      bool success, const std::optional<std::string>& now) {
  auto lock = storage_->lockForUpdate();
  std::optional<MemoryRecord> r = getUnlocked(scope, key);
  if (!r) return std::nullopt;
  // count refers to either the success field or the failure field. Confidence is then recomputed
  // from the new counts, replacing any confidence upsert set.
  std::int64_t& count = success ? r->successCount : r->failureCount;
  count = saturatingAdd(count, 1);
  r->sampleCount = saturatingAdd(r->sampleCount, 1);
  // The parameter now hides the member function, hence this->now().
  r->updatedAt = now ? *now : this->now();
  r->confidence = computeConfidence(*r);
  replaceUnlocked(*r);
  return r;
}

void MemoryStore::replace(const MemoryRecord& record) {
  auto lock = storage_->lockForUpdate();
  replaceUnlocked(record);
}

MemoryExport MemoryStore::exportAll() const {
  MemoryExport result;
  // The stamp is taken before the lock, so exportedAt can precede the read it describes.
  result.exportedAt = now();
  auto lock = storage_->lockForUpdate();
  result.records = storage_->read();
  return result;
}

}  // namespace kiv::ai_memory
