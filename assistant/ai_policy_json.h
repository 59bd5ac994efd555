// JSON forms of the policy gate's records: the plan step and the policy
// context read from host JSON, the decision written back.
//
// The readers start from the defaults and take each member that is present;
// a value that is not an Object has none. A member of the wrong kind (null
// included) throws the JSON accessor's own kiv::json::Error, except two
// flags: "optional" reads false unless it is a boolean, and "circuitOpen"
// fails closed, reading true unless it is a boolean (so 1, "true" and null
// open the circuit; only an absent member or false leaves it closed).
//
// Departure from a plain cast: timeoutMs, maxAttempts and delayMs are
// truncated toward zero and saturated to the signed 64-bit range, so a huge
// or infinite number gives a bound instead of undefined behaviour. They are
// taken from the top level only; a planner step keeps them inside
// "retryPolicy" and so reads maxAttempts 1 and delayMs 0 (no decision uses
// them).
#pragma once

#include "assistant/ai_policy.h"
#include "core/json.h"

namespace kiv_napi {

kiv::ai::PlanStep planStepFromJson(const kiv::json::Value& step);
kiv::ai::PolicyContext policyContextFromJson(const kiv::json::Value& context);
// {"decision", "code", "reason"}.
kiv::json::Value policyDecisionToJson(const kiv::ai::PolicyDecision& decision);

}  // namespace kiv_napi
