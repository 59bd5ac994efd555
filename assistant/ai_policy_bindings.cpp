// JavaScript face of the policy gate: policyEvaluateJson(stepJson,
// contextJson) judges one step, policyEvaluatePlanJson(stepsJson,
// contextJson) a list of steps under one context. Both read JSON texts and
// return compact JSON text; the gate for each call has the version
// "policy-1".
//
// Reading order decides which error a caller sees: the step (or the parsed
// step list) first, then the context; the step list must be an array only
// after the context was read, so a bad context is reported first.
#include <string>
#include <vector>

#include "addon/binding.h"
#include "addon/callbacks.h"
#include "assistant/ai_policy.h"
#include "assistant/ai_policy_json.h"
#include "core/json.h"

namespace kiv_napi {

namespace {

using kiv::json::Value;

constexpr const char* kPolicyVersion = "policy-1";

kiv::ai::PolicyContext contextArgument(napi_env env, napi_value value) {
  return policyContextFromJson(kiv::json::parse(getString(env, value, "contextJson")));
}

Value planEvaluationToJson(const kiv::ai::PlanEvaluation& evaluation) {
  std::vector<Value> decisions;
  decisions.reserve(evaluation.decisions.size());
  for (const kiv::ai::PolicyGate::StepDecision& d : evaluation.decisions) {
    decisions.push_back(Value::object({{"stepId", Value::string(d.stepId)}, {"decision", policyDecisionToJson(d.decision)}}));
  }
  std::vector<Value> mustApprove;
  mustApprove.reserve(evaluation.mustApprove.size());
  for (const std::string& id : evaluation.mustApprove) mustApprove.push_back(Value::string(id));
  return Value::object({
      {"autoRunnable", Value::boolean(evaluation.autoRunnable)},
      {"decisions", Value::array(std::move(decisions))},
      {"mustApprove", Value::array(std::move(mustApprove))},
  });
}

}  // namespace

napi_value PolicyEvaluateJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 2);
    requireArgs(args, 2, "policyEvaluateJson(stepJson, contextJson) 需要 2 个参数");
    const kiv::ai::PlanStep step = planStepFromJson(kiv::json::parse(getString(env, args[0], "stepJson")));
    const kiv::ai::PolicyContext context = contextArgument(env, args[1]);
    const kiv::ai::PolicyDecision decision = kiv::ai::PolicyGate(kPolicyVersion).evaluate(step, context);
    return createString(env, policyDecisionToJson(decision).dump());
  });
}

napi_value PolicyEvaluatePlanJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 2);
    requireArgs(args, 2, "policyEvaluatePlanJson(stepsJson, contextJson) 需要 2 个参数");
    const Value stepsValue = kiv::json::parse(getString(env, args[0], "stepsJson"));
    const kiv::ai::PolicyContext context = contextArgument(env, args[1]);
    std::vector<kiv::ai::PlanStep> steps;
    for (const Value& step : stepsValue.asArray()) steps.push_back(planStepFromJson(step));
    const kiv::ai::PlanEvaluation evaluation = kiv::ai::PolicyGate(kPolicyVersion).evaluatePlan(steps, context);
    return createString(env, planEvaluationToJson(evaluation).dump());
  });
}

}  // namespace kiv_napi
