// The distillation engine's outcomes, recall, counters and plan steps.
#include "assistant/distillation_engine.h"

#include <limits>
#include <utility>

#include "assistant/privacy_filter.h"

namespace kiv::ai_privacy {

namespace {

using kiv::ai_memory::MemoryRecord;
using kiv::ai_memory::MemoryStore;
using kiv::ai_memory::MemoryType;
using kiv::ai_memory::saturatingAdd;
using kiv::ai_memory::UpsertInput;
using kiv::json::Value;

Value toJsonArray(const std::vector<std::string>& texts) {
  std::vector<Value> items;
  items.reserve(texts.size());
  for (const std::string& t : texts) items.push_back(Value::string(t));
  return Value::array(std::move(items));
}

// The steps as they may be kept: each step's args as the privacy filter's
// value of them, so a password, a token or a phone number is left out and the
// host asks for it again when the plan is recalled. Args that are themselves
// a dropped string become null, as if none were given. Long strings and
// arrays stay whole: a plan recalled with a polygon cut to 50 points would
// run on the wrong shape.
std::vector<DistilledStep> withoutSecrets(const std::vector<DistilledStep>& steps) {
  const PrivacyFilter filter;
  std::vector<DistilledStep> kept;
  kept.reserve(steps.size());
  for (const DistilledStep& step : steps) {
    std::optional<Value> args = filter.sanitize(step.args, PrivacyFilter::Lengths::Keep).value;
    kept.push_back({step.toolId, args ? std::move(*args) : Value::null()});
  }
  return kept;
}

UpsertInput caseInput(const std::string& scope, const DistilledCase& distilled, const RecordOutcomeInput& input) {
  UpsertInput in;
  in.type = MemoryType::Case;
  in.scope = scope;
  in.key = distilled.fingerprint;
  in.value = distilled.toJson();
  const bool confirmed = input.userConfirmed.value_or(false);
  in.origin = confirmed ? kiv::ai_memory::MemoryOrigin::User : kiv::ai_memory::MemoryOrigin::Observe;
  in.sourceToolVersion = input.modelId;
  in.userConfirmed = input.userConfirmed;
  if (input.source == "model") in.confidence = 0.5;
  return in;
}

UpsertInput lessonInput(const std::string& scope, const DistilledCase& distilled) {
  std::vector<Value> tools;
  for (const DistilledStep& s : distilled.steps) tools.push_back(Value::string(s.toolId));
  UpsertInput in;
  in.type = MemoryType::Lesson;
  in.scope = scope;
  in.key = "lesson.plan." + distilled.fingerprint;
  in.value = Value::object({{"goal", Value::string(distilled.goal)},
                            {"failedSteps", Value::array(std::move(tools))},
                            {"source", Value::string(distilled.source)}});
  in.origin = kiv::ai_memory::MemoryOrigin::Observe;
  in.confidence = 0.3;
  return in;
}

// A stored case answers a goal when its steps are there and, when it names
// its goal, that goal normalises to the same text as the one asked for (a
// fingerprint alone can collide).
bool answers(const Value& value, const std::string& goal) {
  if (value.kind != Value::Kind::Object) return false;
  const Value* steps = value.find("steps");
  if (steps == nullptr || steps->kind != Value::Kind::Array || steps->arrayItems.empty()) return false;
  const Value* storedGoal = value.find("goal");
  return storedGoal == nullptr || storedGoal->kind != Value::Kind::String ||
         normalizedGoal(storedGoal->stringValue) == normalizedGoal(goal);
}

}  // namespace

Value DistillationStats::toJson() const {
  return Value::object({{"casesKnown", Value::number(static_cast<double>(casesKnown))},
                        {"casesReliable", Value::number(static_cast<double>(casesReliable))},
                        {"onlineInvocations", Value::number(static_cast<double>(onlineInvocations))},
                        {"localResolutions", Value::number(static_cast<double>(localResolutions))},
                        {"localCoverage", Value::number(localCoverage)}});
}

Value PlanStep::toJson() const {
  return Value::object({{"stepId", Value::string(stepId)},
                        {"toolId", Value::string(toolId)},
                        {"toolVersion", Value::string(toolVersion)},
                        {"args", args},
                        {"dependsOn", toJsonArray(dependsOn)},
                        {"risk", Value::string(risk)},
                        {"approval", Value::string(approval)},
                        {"timeoutMs", Value::number(timeoutMs)},
                        {"retryPolicy", Value::object({{"maxAttempts", Value::number(maxAttempts)},
                                                       {"delayMs", Value::number(delayMs)}})},
                        {"idempotencyKey", Value::string(idempotencyKey)},
                        {"onFailure", toJsonArray(onFailure)},
                        {"description", Value::string(description)}});
}

std::optional<MemoryRecord> DistillationEngine::recordOutcome(const RecordOutcomeInput& input) {
  // The goal is kept as written, in the case and in the lesson: a goal that
  // trips the privacy filter would carry its secret into the memory file, so
  // such an outcome is not distilled at all.
  if (PrivacyFilter::matchSensitiveRule(input.goal)) return std::nullopt;
  DistilledCase distilled;
  distilled.fingerprint = goalFingerprint(input.goal);
  distilled.goal = input.goal;
  distilled.steps = withoutSecrets(input.steps);
  distilled.source = input.source;
  distilled.modelId = input.modelId;
  return store_.batch([&](MemoryStore& store) -> std::optional<MemoryRecord> {
    if (input.success) {
      store.upsert(caseInput(scope_, distilled, input));
      return store.recordSample(scope_, distilled.fingerprint, true);
    }
    store.upsert(lessonInput(scope_, distilled));
    if (store.get(scope_, distilled.fingerprint)) store.recordSample(scope_, distilled.fingerprint, false);
    return std::nullopt;
  });
}

std::optional<DistilledCase> DistillationEngine::recallPlan(const std::string& goal) {
  const std::optional<MemoryRecord> found = store_.get(scope_, goalFingerprint(goal));
  if (!found || found->disabled || !MemoryStore::isSuggestable(*found) || !answers(found->value, goal)) {
    return std::nullopt;
  }
  localResolutions_ = saturatingAdd(localResolutions_, 1);
  return DistilledCase::fromJson(found->value);
}

void DistillationEngine::markOnlineUsed() { onlineInvocations_ = saturatingAdd(onlineInvocations_, 1); }

DistillationStats DistillationEngine::stats() const {
  kiv::ai_memory::ListOptions options;
  options.type = MemoryType::Case;
  options.scope = scope_;
  const std::vector<MemoryRecord> cases = store_.list(options);
  DistillationStats s;
  s.casesKnown = static_cast<std::int64_t>(cases.size());
  for (const MemoryRecord& r : cases) s.casesReliable += MemoryStore::isSuggestable(r) ? 1 : 0;
  s.onlineInvocations = onlineInvocations_;
  s.localResolutions = localResolutions_;
  const std::int64_t asked = saturatingAdd(onlineInvocations_, localResolutions_);
  s.localCoverage = asked == 0 ? 0.0 : static_cast<double>(localResolutions_) / static_cast<double>(asked);
  return s;
}

std::vector<PlanStep> DistillationEngine::toPlanSteps(const DistilledCase& distilled, const Intent& intent,
                                                      const ToolLookup& lookup) const {
  std::vector<PlanStep> steps;
  steps.reserve(distilled.steps.size());
  const char* origin = distilled.source == "model" ? "蒸馏自在线 AI" : "规则积累";
  for (std::size_t i = 0; i < distilled.steps.size(); ++i) {
    const DistilledStep& step = distilled.steps[i];
    const std::optional<ToolSpecView> view = lookup(step.toolId);
    if (!view) continue;  // skipped, but its number stays taken
    PlanStep p;
    p.stepId = "step-" + std::to_string(i + 1) + "-" + step.toolId;
    p.toolId = step.toolId;
    p.toolVersion = view->version;
    p.args = step.args;
    if (i > 0) p.dependsOn.push_back("step-" + std::to_string(i) + "-" + distilled.steps[i - 1].toolId);
    p.risk = view->risk;
    p.approval = view->requiresApproval ? "required" : "auto";
    p.timeoutMs = view->timeoutMs;
    p.maxAttempts = view->maxRetries < std::numeric_limits<std::int32_t>::max() ? view->maxRetries + 1 : view->maxRetries;
    p.delayMs = 300;
    p.idempotencyKey = "memory:" + intent.text + ":" + std::to_string(i);
    p.onFailure = {"retry_once", "retry_after_delay", "skip_optional", "ask_user"};
    p.description = std::string("本地经验命中（") + origin + "）";
    steps.push_back(std::move(p));
  }
  return steps;
}

}  // namespace kiv::ai_privacy
