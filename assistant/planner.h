// The planner: an intent's operations to tool steps over the host's tool
// catalog, with missing tools reported and missing required parameters
// turned into questions (after trying suggestable remembered values), and
// the task record that joins a request's intent and plan.
//
// Deterministic: no clock, no random source, no file. Each operation keeps
// its 1-based number n whether or not its tool exists, so a step depends on
// "step-" + (n - 1) + "-" + the previous operation even when no step carries
// that id (the plan is then not ok). A plan with questions is still ok when
// every tool was found: whether it may run is the host's and the policy
// gate's decision. maxAttempts is maxRetries + 1, saturated at 2147483647.
//
// The cost grows with the intent, the catalog and the memories plus the plan
// written, never with their product: the inputs are indexed once per plan
// (the first member of a repeated key, as a member lookup finds it), a tool
// named by several operations is worked out once and its later steps copy
// the first one's arguments and description, and questions are kept in a
// set beside the intent's list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assistant/intent.h"
#include "assistant/tool_catalog.h"
#include "core/json.h"

namespace kiv::ai_planner {

struct RetryPolicy {
  std::int32_t maxAttempts = 1;
  std::int32_t delayMs = 300;
};

struct PlanStep {
  std::string stepId;  // "step-" + n + "-" + tool id
  std::string toolId;
  std::string toolVersion;
  kiv::json::Value args = kiv::json::Value::object({});  // declared parameters that have a value
  std::vector<std::string> dependsOn;
  std::string risk;
  std::string approval;  // "required" or "auto"
  std::int32_t timeoutMs = 0;
  RetryPolicy retryPolicy;
  std::string idempotencyKey;  // taskId + ":" + tool id + ":" + 0-based index
  std::vector<std::string> onFailure;
  bool optional = false;  // risk "R0"
  std::string description;
};

struct PlanResult {
  bool ok = true;
  std::vector<std::string> missingTools;
  std::vector<PlanStep> steps;
  std::vector<std::string> questions;
};

struct TaskRecord {
  std::string taskId;
  std::string goal;
  Intent intent;
  std::string state;  // "planned" or "needs_clarification"
  std::vector<PlanStep> steps;
  kiv::json::Value results = kiv::json::Value::array({});
  std::string createdAt;
  std::string updatedAt;
  std::string inputHash;
  std::string policyVersion;
};

class Planner {
 public:
  // Borrows both; memory may be null. They must outlive every call.
  Planner(const ToolCatalog& catalog, const MemoryView* memory) : catalog_(catalog), memory_(memory) {}

  // Appends its missing-parameter questions to the intent's questions and
  // changes nothing else of it.
  PlanResult plan(Intent& intent, const PlanOptions& options) const;

  // State "needs_clarification" when the plan has questions (missing tools do
  // not count); an empty time text means now (currentIsoTime).
  TaskRecord buildTask(const std::string& taskId, const Intent& intent, const PlanResult& plan,
                       const std::string& inputHash, const std::string& time) const;

 private:
  const ToolCatalog& catalog_;
  const MemoryView* memory_;
};

kiv::json::Value toJson(const PlanStep& step);
kiv::json::Value toJson(const PlanResult& result);
kiv::json::Value toJson(const TaskRecord& task);

// UTC "YYYY-MM-DDTHH:MM:SS.mmmZ" of the system clock, and of a given count of
// nanoseconds since 1970 (floor division, so times before 1970 have no
// negative milliseconds).
std::string currentIsoTime();
std::string isoTimeFromNanos(std::int64_t nanos);

}  // namespace kiv::ai_planner
