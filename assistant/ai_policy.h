// The policy gate: which plan steps may run on their own, which need the
// user's approval and which are denied, judged from the step's risk level,
// approval mode and id under a context the host passes on every call
// (approvals, budget, circuit breaker, auto-approved risk levels). The gate
// keeps no state and changes nothing: it spends no budget and records no
// approval between the steps of a plan.
//
// Risk levels ("R0" lowest to "R4" highest) and approval modes ("required",
// "auto") are compared as exact byte strings; any other text is an unknown
// level that only an exact listing in autoApproveRisk allows.
//
// Departure from the rule list this gate follows: an R2 step marked
// "required" is not allowed by the auto-approval of "R2" unless its id is
// listed in approvedStepIds (it gets step_needs_confirmation instead), so
// that such a step never runs with less confirmation than an R1 step with
// the same mark. The budget denial and r2_needs_confirmation are unchanged.
//
// Kept as designed, for the host to know: the gate trusts the risk label
// inside the step; approvals are keyed by step id (an R3 approval by task id
// works only when it equals the step id); allowedScopes is carried but not
// enforced.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace kiv::ai {

// One step as the gate reads it. Only stepId, risk and approval take part in
// a decision; the rest is carried so that the record is the whole step.
struct PlanStep {
  std::string stepId;
  std::string toolId;
  std::string toolVersion;
  kiv::json::Value args;
  std::vector<std::string> dependsOn;
  std::string risk;
  std::string approval;
  std::int64_t timeoutMs = 0;
  std::int64_t maxAttempts = 1;
  std::int64_t delayMs = 0;
  std::string idempotencyKey;
  std::vector<std::string> onFailure;
  bool optional = false;
  std::string description;
};

struct PolicyContext {
  std::vector<std::string> allowedScopes;  // read, not enforced
  std::vector<std::string> approvedTaskIds;
  std::vector<std::string> approvedStepIds;
  double budgetRemaining = 0;
  bool circuitOpen = false;
  std::vector<std::string> autoApproveRisk{"R0", "R1"};
  std::string now = "1970-01-01T00:00:00.000Z";  // read, not used
};

// Budget 0, circuit closed, "R0" and "R1" auto-approved, no approvals.
PolicyContext defaultPolicyContext();

struct PolicyDecision {
  std::string decision;  // "allow", "deny" or "require_approval"
  std::string code;      // snake-case reason code
  std::string reason;    // Chinese sentence for the user
};

// "R0".."R4" give 0..4; every other text gives -1.
std::int32_t riskRank(std::string_view level);
// riskRank(a) >= riskRank(b): two unknown levels compare equal, and an
// unknown level is below "R0".
bool riskAtLeast(std::string_view a, std::string_view b);

struct PlanEvaluation;

class PolicyGate {
 public:
  struct StepDecision {
    std::string stepId;
    PolicyDecision decision;
  };

  explicit PolicyGate(std::string version) : version_(std::move(version)) {}
  const std::string& version() const { return version_; }

  // The first rule that applies decides; never fails.
  PolicyDecision evaluate(const PlanStep& step, const PolicyContext& context) const;
  // Every step judged under the same context, in order.
  PlanEvaluation evaluatePlan(const std::vector<PlanStep>& steps, const PolicyContext& context) const;

 private:
  std::string version_;  // no decision reads it
};

struct PlanEvaluation {
  bool autoRunnable = true;  // every step allowed (an empty plan included)
  std::vector<PolicyGate::StepDecision> decisions;
  std::vector<std::string> mustApprove;  // ids of the steps needing approval
};

}  // namespace kiv::ai
