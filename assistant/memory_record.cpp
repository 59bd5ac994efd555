// The memory record's JSON document, its enumerator texts and the memory
// module's UTC time text.
#include "assistant/memory_record.h"

#include <time.h>

#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "assistant/saturate.h"

namespace kiv::ai_memory {

namespace {

using kiv::json::Value;

// The position of each text is the MemoryType enumerator's value, since both conversions cast
// between index and enum; a new type must be added here in the same place.
constexpr std::array<const char*, 7> kTypeTexts = {"preference", "lesson",     "case",
                                                   "trace",      "outcome",    "correction",
                                                   "policy_reference"};

// A member of another kind counts as absent, so "memoryId": 5 reads as an empty id.
std::optional<std::string> optionalString(const Value& object, const char* name) {
  const Value* member = object.find(name);
  if (member == nullptr || member->kind != Value::Kind::String) return std::nullopt;
  return member->stringValue;
}

std::optional<double> optionalNumber(const Value& object, const char* name) {
  const Value* member = object.find(name);
  if (member == nullptr || member->kind != Value::Kind::Number) return std::nullopt;
  return member->numberValue;
}

std::optional<bool> optionalBool(const Value& object, const char* name) {
  const Value* member = object.find(name);
  if (member == nullptr || member->kind != Value::Kind::Boolean) return std::nullopt;
  return member->boolValue;
}

// Unset optional texts are left out of the document rather than written as null.
void appendStringIfPresent(std::vector<Value::Member>& members, const char* name,
                           const std::optional<std::string>& text) {
  if (text) members.emplace_back(name, Value::string(*text));
}

// A count member: truncated toward zero and held to the 64-bit range.
std::int64_t countMember(const Value& object, const char* name) {
  const std::optional<double> x = optionalNumber(object, name);
  // Absent or non-number counts read as 0; 2.9 gives 2, -3.7 gives -3, and 1e30 gives the largest
  // 64-bit value.
  return x ? kiv::saturatingTruncate<std::int64_t>(*x) : 0;
}

}  // namespace

const char* memoryTypeToString(MemoryType type) {
  const auto index = static_cast<std::int32_t>(type);
  // An enumerator cast from an out-of-range integer, such as 9, is written as "preference".
  if (index < 0 || index >= static_cast<std::int32_t>(kTypeTexts.size())) return kTypeTexts[0];
  return kTypeTexts[static_cast<std::size_t>(index)];
}

std::optional<MemoryType> memoryTypeFromString(const std::string& text) {
  for (std::size_t i = 0; i < kTypeTexts.size(); ++i) {
    // Exact, case-sensitive match: "Lesson" is not a type.
    if (text == kTypeTexts[i]) return static_cast<MemoryType>(i);
  }
  return std::nullopt;
}

const char* memoryOriginToString(MemoryOrigin origin) {
  // No default case, so Observe and any out-of-range value both reach the closing return.
  switch (origin) {
    case MemoryOrigin::User:
      return "user";
    case MemoryOrigin::Import:
      return "import";
    case MemoryOrigin::Observe:
      break;
  }
  return "observe";
}

std::optional<MemoryOrigin> memoryOriginFromString(const std::string& text) {
  if (text == "observe") return MemoryOrigin::Observe;
  if (text == "user") return MemoryOrigin::User;
  if (text == "import") return MemoryOrigin::Import;
  return std::nullopt;
}

// Fifteen members are always written and three only when set, so 18 is the most a document can
// hold.
Value MemoryRecord::toJson() const {
  std::vector<Value::Member> m;
  m.reserve(18);
  m.emplace_back("memoryId", Value::string(memoryId));
  m.emplace_back("type", Value::string(memoryTypeToString(type)));
  m.emplace_back("scope", Value::string(scope));
  m.emplace_back("key", Value::string(key));
  m.emplace_back("value", value);
  m.emplace_back("origin", Value::string(memoryOriginToString(origin)));
  appendStringIfPresent(m, "sourceWorkflowId", sourceWorkflowId);
  appendStringIfPresent(m, "sourceToolVersion", sourceToolVersion);
  // Counts beyond 2^53 lose precision here: a JSON number is a double.
  m.emplace_back("successCount", Value::number(static_cast<double>(successCount)));
  m.emplace_back("failureCount", Value::number(static_cast<double>(failureCount)));
  m.emplace_back("sampleCount", Value::number(static_cast<double>(sampleCount)));
  m.emplace_back("confidence", Value::number(confidence));
  m.emplace_back("userConfirmed", Value::boolean(userConfirmed));
  m.emplace_back("allowModelContext", Value::boolean(allowModelContext));
  m.emplace_back("disabled", Value::boolean(disabled));
  m.emplace_back("createdAt", Value::string(createdAt));
  m.emplace_back("updatedAt", Value::string(updatedAt));
  appendStringIfPresent(m, "expiresAt", expiresAt);
  return Value::object(std::move(m));
}

Value recordsToJson(const std::vector<MemoryRecord>& records) {
  std::vector<Value> documents;
  documents.reserve(records.size());
  for (const MemoryRecord& r : records) documents.push_back(r.toJson());
  return Value::array(std::move(documents));
}

MemoryRecord MemoryRecord::fromJson(const Value& value) {
  MemoryRecord r;
  // Anything but an object gives a record with empty texts, zero counts, type preference and
  // origin observe.
  if (value.kind != Value::Kind::Object) return r;
  r.memoryId = optionalString(value, "memoryId").value_or("");
  r.scope = optionalString(value, "scope").value_or("");
  r.key = optionalString(value, "key").value_or("");
  r.createdAt = optionalString(value, "createdAt").value_or("");
  r.updatedAt = optionalString(value, "updatedAt").value_or("");
  // An absent type or origin keeps the struct default; an unknown text falls back to that same
  // default.
  if (auto text = optionalString(value, "type")) r.type = memoryTypeFromString(*text).value_or(MemoryType::Preference);
  if (auto text = optionalString(value, "origin")) {
    r.origin = memoryOriginFromString(*text).value_or(MemoryOrigin::Observe);
  }
  if (const Value* v = value.find("value")) r.value = *v;
  r.sourceWorkflowId = optionalString(value, "sourceWorkflowId");
  r.sourceToolVersion = optionalString(value, "sourceToolVersion");
  r.expiresAt = optionalString(value, "expiresAt");
  // The three counts are read independently; sampleCount is not recomputed from success and
  // failure.
  r.successCount = countMember(value, "successCount");
  r.failureCount = countMember(value, "failureCount");
  r.sampleCount = countMember(value, "sampleCount");
  r.confidence = optionalNumber(value, "confidence").value_or(0.0);
  r.userConfirmed = optionalBool(value, "userConfirmed").value_or(false);
  r.allowModelContext = optionalBool(value, "allowModelContext").value_or(false);
  r.disabled = optionalBool(value, "disabled").value_or(false);
  return r;
}

std::string isoUtcText(std::chrono::system_clock::time_point time) {
  using std::chrono::milliseconds;
  // Whole seconds and the milliseconds within them, both rounded down (a
  // time before 1970 falls into the second before it).
  const std::int64_t totalMillis = std::chrono::floor<milliseconds>(time.time_since_epoch()).count();
  // Integer division truncates toward zero, so a time before 1970 needs the correction below: -1
  // ms gives seconds 0 and millis -1, corrected to seconds -1 and millis 999, written as
  // 1969-12-31T23:59:59.999Z.
  std::int64_t seconds = totalMillis / 1000;
  std::int64_t millis = totalMillis % 1000;
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts {};
  // gmtime_r, not gmtime: several threads may ask for the time at once.
  gmtime_r(&t, &parts);
  // The text is 24 characters for years 0 to 9999; snprintf cuts anything longer at the buffer's
  // end.
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(millis));
  return text;
}

// Read from the system clock on each call, so two calls can differ even within one operation.
std::string isoNowUtc() { return isoUtcText(std::chrono::system_clock::now()); }

}  // namespace kiv::ai_memory
