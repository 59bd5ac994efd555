// The memory record: one remembered item of the assistant (a preference, a
// lesson, a distilled case…), identified within a store by scope and key,
// with its value, success and failure counts, confidence, flags and times;
// and its JSON document, the element of the memory file and the form in
// which records leave the kernel.
//
// The document's members come in a fixed order with "origin" sixth, right
// after "value", and the three optional texts written only when set.
// Reading is lenient: a member of the wrong kind, an unknown type or origin
// text, or a value that is not an object falls back to the defaults; of
// duplicate members the first counts.
//
// Departure from a plain cast: counts read from JSON saturate to the signed
// 64-bit range (truncation toward zero, NaN as 0), since casting a double
// outside it is undefined behaviour.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace kiv::ai_memory {

enum class MemoryType : std::int32_t {
  Preference = 0,
  Lesson = 1,
  Case = 2,
  Trace = 3,
  Outcome = 4,
  Correction = 5,
  PolicyReference = 6,
};

enum class MemoryOrigin : std::int32_t { Observe = 0, User = 1, Import = 2 };

struct MemoryRecord {
  std::string memoryId;
  MemoryType type = MemoryType::Preference;
  std::string scope;
  std::string key;
  kiv::json::Value value;
  std::optional<std::string> sourceWorkflowId;
  std::optional<std::string> sourceToolVersion;
  std::int64_t successCount = 0;
  std::int64_t failureCount = 0;
  std::int64_t sampleCount = 0;
  double confidence = 0;
  bool userConfirmed = false;
  bool allowModelContext = false;  // stored and returned; the kernel decides nothing by it
  bool disabled = false;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> expiresAt;  // stored and returned; never compared with a clock
  MemoryOrigin origin = MemoryOrigin::Observe;

  kiv::json::Value toJson() const;
  // Never throws on content: any value gives a record.
  static MemoryRecord fromJson(const kiv::json::Value& value);
};

// The documents of `records`, in order, as one JSON array.
kiv::json::Value recordsToJson(const std::vector<MemoryRecord>& records);

// Enumerator texts. An out-of-range value is written as the default's text.
const char* memoryTypeToString(MemoryType type);
std::optional<MemoryType> memoryTypeFromString(const std::string& text);
const char* memoryOriginToString(MemoryOrigin origin);
std::optional<MemoryOrigin> memoryOriginFromString(const std::string& text);

// A wall-clock time as "YYYY-MM-DDTHH:MM:SS.mmmZ" (UTC); the milliseconds are
// truncated, never rounded.
std::string isoUtcText(std::chrono::system_clock::time_point time);
// The current time in that form: the memory store's default clock.
std::string isoNowUtc();

}  // namespace kiv::ai_memory
