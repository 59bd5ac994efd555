// The distillation engine: keeps plans that have worked as reusable cases,
// one per goal, so that a later request for the same goal can be answered
// from local memory instead of the online model.
//
// A successful plan becomes (or refreshes) the goal's case memory, keyed by
// the goal fingerprint, with one success counted on it; a failed plan leaves
// a lesson memory naming its tools and counts one failure on the goal's case
// when there is one. recallPlan hands a case back once it is reliable (the
// store's suggestion test). The engine counts the plans the host had to ask
// the online model for and the goals it answered locally.
//
// Departures from a step-by-step reading:
//  - recordOutcome reads the memory file once and writes it once
//    (MemoryStore::batch), so a successful outcome is never half-written.
//  - Fingerprints can collide ("export pqivies" and "export ubcizxd" both
//    give case.cf54cdd2). recallPlan therefore also requires a stored case
//    whose value has a string "goal" to have the requested goal's normalised
//    text; otherwise it is a miss and no counter moves. A value without a
//    string "goal" is used as before. recordOutcome is unchanged: a success
//    of a colliding goal replaces the stored case and keeps its counts.
//  - Distilled plans keep no secrets. Each step's args are stored as the
//    privacy filter's value of them (what trips a rule or sits under a
//    sensitive key is left out; long strings and arrays are kept whole, as
//    a plan must stay runnable), so a recalled plan lacks them and the host
//    asks for them again. An outcome whose goal trips the filter is not distilled at
//    all: no case, no lesson, no sample; recordOutcome returns nothing.
//  - The counters saturate at the 64-bit bound.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assistant/distilled_case.h"
#include "assistant/memory_store.h"
#include "core/json.h"

namespace kiv::ai_privacy {

struct RecordOutcomeInput {
  std::string goal;
  std::vector<DistilledStep> steps;
  bool success = false;
  std::string source;  // "model" marks the online model
  std::optional<std::string> modelId;
  std::optional<bool> userConfirmed;
};

struct DistillationStats {
  std::int64_t casesKnown = 0;
  std::int64_t casesReliable = 0;
  std::int64_t onlineInvocations = 0;
  std::int64_t localResolutions = 0;
  double localCoverage = 0;

  kiv::json::Value toJson() const;
};

// What a caller's tool lookup tells about one tool.
struct ToolSpecView {
  std::string risk;
  bool requiresApproval = false;
  std::string version;
  double timeoutMs = 0;
  std::int32_t maxRetries = 0;
};

// The intent a plan serves; its text goes into the idempotency keys.
struct Intent {
  std::string text;
};

// One executable step built from a case.
struct PlanStep {
  std::string stepId;
  std::string toolId;
  std::string toolVersion;
  kiv::json::Value args;
  std::vector<std::string> dependsOn;
  std::string risk;
  std::string approval;  // "required" or "auto"
  double timeoutMs = 0;
  std::int32_t maxAttempts = 0;
  std::int32_t delayMs = 0;
  std::string idempotencyKey;
  std::vector<std::string> onFailure;
  std::string description;

  kiv::json::Value toJson() const;
};

using ToolLookup = std::function<std::optional<ToolSpecView>(const std::string& toolId)>;

class DistillationEngine {
 public:
  // The store must outlive the engine.
  DistillationEngine(kiv::ai_memory::MemoryStore& store, std::string scope)
      : store_(store), scope_(std::move(scope)) {}

  // The case memory after its success sample; nothing for a failure.
  std::optional<kiv::ai_memory::MemoryRecord> recordOutcome(const RecordOutcomeInput& input);
  std::optional<DistilledCase> recallPlan(const std::string& goal);
  void markOnlineUsed();
  DistillationStats stats() const;
  // Steps of a case for the tools the lookup knows; an unknown tool's step is
  // skipped but keeps its number. An empty lookup throws std::bad_function_call.
  std::vector<PlanStep> toPlanSteps(const DistilledCase& distilled, const Intent& intent,
                                    const ToolLookup& lookup) const;

 private:
  kiv::ai_memory::MemoryStore& store_;
  std::string scope_;
  std::int64_t onlineInvocations_ = 0;
  std::int64_t localResolutions_ = 0;
};

}  // namespace kiv::ai_privacy
