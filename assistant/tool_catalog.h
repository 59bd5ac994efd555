// The planner's view of the host's documents for one planning call: the
// tool catalog (tools with their risk, approval, time limit, retries and
// declared parameters), remembered values (memory records seen only through
// what the planner reads of them), the plan options, and the rule that says
// when a remembered value may fill a missing parameter.
//
// Readers are lenient: a member of another kind than the one named counts
// as absent and gives the default. The two members that decide how freely a
// tool may run fail closed instead: a "risk" that is missing or no string
// reads as "R4", the highest level, and a "requiresApproval" that is present
// but no boolean (1, "true", null) reads as true; only an absent one means
// no approval. So a typo in the host's catalog can never turn a destructive
// tool into an R0 step that the policy gate runs on its own.
//
// Numbers for 32-bit fields (timeoutMs, maxRetries, successCount,
// failureCount) are truncated toward zero and saturated to the signed 32-bit
// range (saturatingTruncate), so 1e400 reads as 2147483647 and -1.5 as -1;
// no cast ever leaves the range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace kiv::ai_planner {

struct ToolParamSpec {
  std::string name;  // also its key in the intent's inputs and a step's args
  std::string type = "string";  // carried, never looked at
  bool required = false;
};

struct ToolSpec {
  std::string id;
  std::string version;
  std::string title;
  // Missing reads as the highest level. "R0" and "R4" mean something to the
  // planner; other texts pass through.
  std::string risk = "R4";
  bool requiresApproval = false;
  std::int32_t timeoutMs = 0;
  std::int32_t maxRetries = 0;
  std::vector<ToolParamSpec> params;
};

// The tools a plan may use. Borrowed by the planner; get gives the tool with
// exactly that id, or null, valid as long as the catalog.
class ToolCatalog {
 public:
  virtual ~ToolCatalog() = default;
  virtual const ToolSpec* get(const std::string& toolId) const = 0;
};

// What the planner reads of one memory record.
struct MemoryRecordView {
  bool disabled = false;
  bool userConfirmed = false;
  std::int32_t successCount = 0;
  std::int32_t failureCount = 0;
  kiv::json::Value value;
};

// Remembered values by (scope, key).
class MemoryView {
 public:
  virtual ~MemoryView() = default;
  virtual std::optional<MemoryRecordView> get(const std::string& scope, const std::string& key) const = 0;
};

struct PlanOptions {
  std::string scope = "workspace";  // where remembered parameter values are looked up
  std::string taskId = "task";      // first part of every idempotency key
};

ToolSpec toolSpecFromJson(const kiv::json::Value& value);
MemoryRecordView memoryRecordFromJson(const kiv::json::Value& value);
PlanOptions planOptionsFromJson(const kiv::json::Value& value);

// Disabled: never. Confirmed by the user: always. Otherwise at least 5
// successes and fewer than one failure in five (the counts summed in 64
// bits, the share in double precision): 5 and 1 yes, 8 and 2 no, 4 and 0 no.
bool isSuggestable(const MemoryRecordView& view);

}  // namespace kiv::ai_planner
