// The policy gate's rules, tried in a fixed order; the first that applies
// gives the decision, its code and its reason:
//   1 circuit open                          deny              circuit_open
//   2 R4, id in approvedStepIds             allow             r4_approved
//   3 R4                                    require_approval  r4_needs_confirmation
//   4 R3, id in approvedTaskIds or StepIds  allow             r3_approved
//   5 R3                                    require_approval  r3_needs_confirmation
//   6 R2, budget <= 0                       deny              budget_exhausted
//   7 R2, "R2" auto-approved                allow             r2_in_budget
//       ... but marked "required" and its id not approved:
//                                           require_approval  step_needs_confirmation
//   8 R2                                    require_approval  r2_needs_confirmation
//   9 "required", id not in approvedStepIds require_approval  step_needs_confirmation
//  10 risk text auto-approved               allow             auto
//  11 otherwise                             require_approval  risk_not_auto
#include "assistant/ai_policy.h"

#include <algorithm>
#include <array>

namespace kiv::ai {

namespace {

constexpr const char* kAllow = "allow";
constexpr const char* kDeny = "deny";
constexpr const char* kRequireApproval = "require_approval";

bool listed(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// A step marked "required" whose id nobody approved.
bool awaitsItsOwnApproval(const PlanStep& step, const PolicyContext& context) {
  return step.approval == "required" && !listed(context.approvedStepIds, step.stepId);
}

PolicyDecision stepNeedsConfirmation() {
  return {kRequireApproval, "step_needs_confirmation", "该步骤被标记为需确认"};
}

PolicyDecision evaluateR4(const PlanStep& step, const PolicyContext& context) {
  if (listed(context.approvedStepIds, step.stepId)) return {kAllow, "r4_approved", "R4 已获得本次明确批准"};
  return {kRequireApproval, "r4_needs_confirmation", "R4 高风险操作需要逐次确认"};
}

PolicyDecision evaluateR3(const PlanStep& step, const PolicyContext& context) {
  if (listed(context.approvedTaskIds, step.stepId) || listed(context.approvedStepIds, step.stepId)) {
    return {kAllow, "r3_approved", "R3 已获得批准"};
  }
  return {kRequireApproval, "r3_needs_confirmation", "R3 对外可见写需要用户确认"};
}

PolicyDecision evaluateR2(const PlanStep& step, const PolicyContext& context) {
  if (context.budgetRemaining <= 0) return {kDeny, "budget_exhausted", "本任务预算已用尽，禁止继续调用外部成本接口"};
  if (listed(context.autoApproveRisk, "R2")) {
    if (awaitsItsOwnApproval(step, context)) return stepNeedsConfirmation();
    return {kAllow, "r2_in_budget", "R2 在预算内且已授权"};
  }
  return {kRequireApproval, "r2_needs_confirmation", "R2 涉及外部成本或敏感读取，需要确认"};
}

}  // namespace

PolicyContext defaultPolicyContext() { return PolicyContext{}; }

std::int32_t riskRank(std::string_view level) {
  static constexpr std::array<std::string_view, 5> kLevels = {"R0", "R1", "R2", "R3", "R4"};
  const auto it = std::find(kLevels.begin(), kLevels.end(), level);
  return it == kLevels.end() ? -1 : static_cast<std::int32_t>(it - kLevels.begin());
}

bool riskAtLeast(std::string_view a, std::string_view b) { return riskRank(a) >= riskRank(b); }

PolicyDecision PolicyGate::evaluate(const PlanStep& step, const PolicyContext& context) const {
  if (context.circuitOpen) return {kDeny, "circuit_open", "熔断已开启，暂停自动执行，请人工处理"};
  if (step.risk == "R4") return evaluateR4(step, context);
  if (step.risk == "R3") return evaluateR3(step, context);
  if (step.risk == "R2") return evaluateR2(step, context);
  if (awaitsItsOwnApproval(step, context)) return stepNeedsConfirmation();
  if (listed(context.autoApproveRisk, step.risk)) return {kAllow, "auto", step.risk + " 可自动执行"};
  return {kRequireApproval, "risk_not_auto", step.risk + " 不在自动批准范围内"};
}

PlanEvaluation PolicyGate::evaluatePlan(const std::vector<PlanStep>& steps, const PolicyContext& context) const {
  PlanEvaluation evaluation;
  bool denied = false;
  for (const PlanStep& step : steps) {
    PolicyDecision decision = evaluate(step, context);
    if (decision.decision == kRequireApproval) evaluation.mustApprove.push_back(step.stepId);
    if (decision.decision == kDeny) denied = true;
    evaluation.decisions.push_back({step.stepId, std::move(decision)});
  }
  evaluation.autoRunnable = !denied && evaluation.mustApprove.empty();
  return evaluation;
}

}  // namespace kiv::ai
