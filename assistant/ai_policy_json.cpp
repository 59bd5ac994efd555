// Readers and writer of the policy gate's JSON records. Members are looked
// up in the record's field order, each with find (the first member of a
// key); lists are emptied before a present member fills them.
#include "assistant/ai_policy_json.h"

#include <cstdint>
#include <string>
#include <vector>

#include "assistant/saturate.h"

namespace kiv_napi {

namespace {

using kiv::json::Value;

void readText(const Value& object, const char* key, std::string& field) {
  if (const Value* m = object.find(key)) field = m->asString();
}

void readTexts(const Value& object, const char* key, std::vector<std::string>& field) {
  const Value* m = object.find(key);
  if (m == nullptr) return;
  field.clear();
  for (const Value& item : m->asArray()) field.push_back(item.asString());
}

void readCount(const Value& object, const char* key, std::int64_t& field) {
  if (const Value* m = object.find(key)) field = kiv::saturatingTruncate<std::int64_t>(m->asNumber());
}

// Any present member that is not a boolean reads false.
void readFlag(const Value& object, const char* key, bool& field) {
  if (const Value* m = object.find(key)) field = m->kind == Value::Kind::Boolean && m->boolValue;
}

// The circuit breaker fails closed: any present member but false (1, "true",
// null) opens it, so a host that meant to stop automatic runs is obeyed.
void readCircuit(const Value& object, bool& field) {
  if (const Value* m = object.find("circuitOpen")) field = m->kind != Value::Kind::Boolean || m->boolValue;
}

}  // namespace

kiv::ai::PlanStep planStepFromJson(const Value& v) {
  kiv::ai::PlanStep step;
  readText(v, "stepId", step.stepId);
  readText(v, "toolId", step.toolId);
  readText(v, "toolVersion", step.toolVersion);
  if (const Value* args = v.find("args")) step.args = *args;
  readTexts(v, "dependsOn", step.dependsOn);
  readText(v, "risk", step.risk);
  readText(v, "approval", step.approval);
  readCount(v, "timeoutMs", step.timeoutMs);
  readCount(v, "maxAttempts", step.maxAttempts);
  readCount(v, "delayMs", step.delayMs);
  readText(v, "idempotencyKey", step.idempotencyKey);
  readTexts(v, "onFailure", step.onFailure);
  readFlag(v, "optional", step.optional);
  readText(v, "description", step.description);
  return step;
}

kiv::ai::PolicyContext policyContextFromJson(const Value& v) {
  kiv::ai::PolicyContext context = kiv::ai::defaultPolicyContext();
  readTexts(v, "allowedScopes", context.allowedScopes);
  readTexts(v, "approvedTaskIds", context.approvedTaskIds);
  readTexts(v, "approvedStepIds", context.approvedStepIds);
  if (const Value* budget = v.find("budgetRemaining")) context.budgetRemaining = budget->asNumber();
  readCircuit(v, context.circuitOpen);
  readTexts(v, "autoApproveRisk", context.autoApproveRisk);
  readText(v, "now", context.now);
  return context;
}

Value policyDecisionToJson(const kiv::ai::PolicyDecision& d) {
  return Value::object({
      {"decision", Value::string(d.decision)},
      {"code", Value::string(d.code)},
      {"reason", Value::string(d.reason)},
  });
}

}  // namespace kiv_napi
