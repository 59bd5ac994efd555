// Memory record documents: member order, lenient reading, round trips, the
// enumerator texts and the UTC time text.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "assistant/memory_record.h"
#include "core/json.h"

namespace {

using kiv::ai_memory::MemoryOrigin;
using kiv::ai_memory::MemoryRecord;
using kiv::ai_memory::MemoryType;

// Parses the text and reads a record from the parsed value, so each test can state its input as
// plain JSON.
MemoryRecord read(const std::string& json) { return MemoryRecord::fromJson(kiv::json::parse(json)); }

TEST(MemoryRecord, DefaultDocumentHasFifteenMembersInOrder) {
  // A default record gives empty texts, a null value, zero counts and false flags, and it names
  // the first enumerator of each kind; no optional member is written.
  EXPECT_EQ(MemoryRecord{}.toJson().dump(),
            R"({"memoryId":"","type":"preference","scope":"","key":"","value":null,"origin":"observe",)"
            R"("successCount":0,"failureCount":0,"sampleCount":0,"confidence":0,"userConfirmed":false,)"
            R"("allowModelContext":false,"disabled":false,"createdAt":"","updatedAt":""})");
}

TEST(MemoryRecord, OptionalTextsSitAfterOriginAndLast) {
  MemoryRecord r;
  r.type = MemoryType::PolicyReference;
  r.origin = MemoryOrigin::Import;
  r.sourceWorkflowId = "wf";
  // An optional text that is set but empty is still written.
  r.sourceToolVersion = "";
  r.expiresAt = "2030-01-01T00:00:00.000Z";
  // The dump writes 0.95 as given, in its short form, not with extra digits.
  r.confidence = 0.95;
  r.successCount = 3;
  EXPECT_EQ(r.toJson().dump(),
            R"({"memoryId":"","type":"policy_reference","scope":"","key":"","value":null,"origin":"import",)"
            R"("sourceWorkflowId":"wf","sourceToolVersion":"","successCount":3,"failureCount":0,"sampleCount":0,)"
            R"("confidence":0.95,"userConfirmed":false,"allowModelContext":false,"disabled":false,"createdAt":"",)"
            R"("updatedAt":"","expiresAt":"2030-01-01T00:00:00.000Z"})");
}

TEST(MemoryRecord, LenientReadingFallsBackToDefaults) {
  const std::string defaults = MemoryRecord{}.toJson().dump();
  // A root that is not an object gives the same document as an empty object.
  for (const char* text : {"[]", "\"x\"", "null", "{}", "7"}) EXPECT_EQ(read(text).toJson().dump(), defaults) << text;

  // Enumerator texts match case-sensitively, and a member of the wrong JSON kind counts as absent.
  EXPECT_EQ(read(R"({"type":"Lesson"})").type, MemoryType::Preference);
  EXPECT_EQ(read(R"({"type":1})").type, MemoryType::Preference);
  EXPECT_EQ(read(R"({"type":"lesson"})").type, MemoryType::Lesson);
  EXPECT_EQ(read(R"({"origin":"users"})").origin, MemoryOrigin::Observe);
  EXPECT_EQ(read(R"({"origin":"user"})").origin, MemoryOrigin::User);
  EXPECT_EQ(read(R"({"successCount":"3"})").successCount, 0);
  EXPECT_FALSE(read(R"({"userConfirmed":1})").userConfirmed);
  EXPECT_EQ(read(R"({"confidence":"0.5"})").confidence, 0);
  // With a duplicate member, the first one wins.
  EXPECT_EQ(read(R"({"key":"first","key":"second"})").key, "first");

  // An expiry that is not a string leaves the optional unset, so the member is left out when
  // written again.
  const MemoryRecord noExpiry = read(R"({"expiresAt":5})");
  EXPECT_FALSE(noExpiry.expiresAt.has_value());
  EXPECT_EQ(noExpiry.toJson().find("expiresAt"), nullptr);

  // A null value and a missing one both come back as a "value" of null.
  EXPECT_EQ(read(R"({"value":null})").toJson().find("value")->kind, kiv::json::Value::Kind::Null);
  EXPECT_EQ(read(R"({})").toJson().find("value")->kind, kiv::json::Value::Kind::Null);
}

TEST(MemoryRecord, CountsTruncateTowardZeroAndSaturate) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Fractions are cut toward zero (2.9 gives 2, -1.5 gives -1); magnitudes beyond the int64 range
  // clamp to its ends.
  const MemoryRecord r = read(R"({"successCount":2.9,"failureCount":-1.5,"sampleCount":1e300})");
  EXPECT_EQ(r.successCount, 2);
  EXPECT_EQ(r.failureCount, -1);
  EXPECT_EQ(r.sampleCount, kMax);
  EXPECT_EQ(read(R"({"sampleCount":-1e300})").sampleCount, kMin);
  // If the literal is read as a double, it rounds up to 2^63, one past the largest int64, so it
  // must clamp, not wrap.
  EXPECT_EQ(read(R"({"sampleCount":9223372036854775807})").sampleCount, kMax);  // 2^63 as a double
}

TEST(MemoryRecord, RoundTripsThroughPrettyText) {
  MemoryRecord r;
  r.memoryId = "mem-1";
  r.type = MemoryType::Case;
  r.scope = "工作区";
  r.key = "k\"\\\n";
  r.value = kiv::json::parse(R"({"a":[1,{},[]],"b":"文本","c":0.1})");
  r.origin = MemoryOrigin::User;
  r.sourceWorkflowId = "wf";
  // Doubles hold every integer up to this value exactly, so the count can survive a numeric round
  // trip.
  r.successCount = 9007199254740992;  // 2^53
  r.failureCount = -3;
  r.sampleCount = 7;
  r.confidence = 0.8333333333333334;
  r.userConfirmed = true;
  r.allowModelContext = true;
  r.disabled = true;
  r.createdAt = std::string(24, 'c');
  r.updatedAt = std::string(24, 'u');
  r.expiresAt = std::string(24, 'e');
  const std::string text = r.toJson().dumpPretty(2);
  // Reading and writing again must give the same pretty text, covering escapes, non-ASCII text,
  // empty nested containers, every optional member and a confidence that needs all its digits.
  EXPECT_EQ(MemoryRecord::fromJson(kiv::json::parse(text)).toJson().dumpPretty(2), text);
}

TEST(MemoryRecord, EnumeratorTexts) {
  // Values outside the enumeration fall back to the first enumerator's text.
  EXPECT_STREQ(kiv::ai_memory::memoryTypeToString(static_cast<MemoryType>(7)), "preference");
  EXPECT_STREQ(kiv::ai_memory::memoryTypeToString(static_cast<MemoryType>(-1)), "preference");
  EXPECT_STREQ(kiv::ai_memory::memoryOriginToString(static_cast<MemoryOrigin>(3)), "observe");
  EXPECT_FALSE(kiv::ai_memory::memoryTypeFromString("").has_value());
  EXPECT_FALSE(kiv::ai_memory::memoryOriginFromString("Observe").has_value());
  const char* types[] = {"preference", "lesson", "case", "trace", "outcome", "correction", "policy_reference"};
  for (int i = 0; i < 7; ++i) {
    const auto t = kiv::ai_memory::memoryTypeFromString(types[i]);
    ASSERT_TRUE(t.has_value());
    // The enumerators are numbered in the order of this list, 0 to 6.
    EXPECT_EQ(static_cast<int>(*t), i);
    EXPECT_STREQ(kiv::ai_memory::memoryTypeToString(*t), types[i]);
  }
}

TEST(MemoryRecord, UtcTextTruncatesMilliseconds) {
  using namespace std::chrono;
  // 2026-01-02T03:04:05Z is 1767323045 s after 1970.
  const system_clock::time_point base{seconds{1767323045}};
  EXPECT_EQ(kiv::ai_memory::isoUtcText(base + milliseconds{6}), "2026-01-02T03:04:05.006Z");
  // 6900 microseconds shows as .006: the milliseconds are cut, not rounded.
  EXPECT_EQ(kiv::ai_memory::isoUtcText(base + microseconds{6900}), "2026-01-02T03:04:05.006Z");
  // One millisecond before the epoch rounds down to the previous second, not toward zero.
  EXPECT_EQ(kiv::ai_memory::isoUtcText(system_clock::time_point{milliseconds{-1}}), "1969-12-31T23:59:59.999Z");
  const std::string now = kiv::ai_memory::isoNowUtc();
  // The current time changes between calls, so only its fixed 24-character shape is checked.
  EXPECT_EQ(now.size(), 24u);
  EXPECT_EQ(now.back(), 'Z');
}

}  // namespace
