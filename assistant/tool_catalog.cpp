// Readers of the planner's tool catalog, memory records and options, and
// the suggestion rule (see tool_catalog.h).
#include "assistant/tool_catalog.h"

#include "assistant/intent_detail.h"
#include "assistant/saturate.h"

namespace kiv::ai_planner {

using kiv::json::Value;
using Kind = Value::Kind;

namespace {

// Only a member that is a boolean and true gives true; an absent member, false, or any other kind
// (1, "true") gives false.
bool boolMember(const Value& value, std::string_view key) {
  const Value* found = detail::member(value, key);
  return found != nullptr && found->kind == Kind::Boolean && found->boolValue;
}

// Present but of another kind (1, "true", null) reads as true: a flag the
// host meant to set must not be lost to a typo.
bool approvalMember(const Value& value) {
  const Value* found = detail::member(value, "requiresApproval");
  if (found == nullptr) return false;
  return found->kind != Kind::Boolean || found->boolValue;
}

std::int32_t int32Member(const Value& value, std::string_view key) {
  const Value* found = detail::member(value, key);
  // An absent member or one that is no number gives 0; a number goes through saturatingTruncate,
  // so 3.9 reads as 3.
  return found != nullptr && found->kind == Kind::Number ? kiv::saturatingTruncate<std::int32_t>(found->numberValue) : 0;
}

ToolParamSpec paramFromJson(const Value& value) {
  // A parameter without a string name keeps the empty name, and one without a string type reads as
  // "string".
  return ToolParamSpec{detail::stringMember(value, "name", ""), detail::stringMember(value, "type", "string"),
                       boolMember(value, "required")};
}

}  // namespace

ToolSpec toolSpecFromJson(const Value& value) {
  ToolSpec spec;
  spec.id = detail::stringMember(value, "id", "");
  spec.version = detail::stringMember(value, "version", "");
  spec.title = detail::stringMember(value, "title", "");
  spec.risk = detail::stringMember(value, "risk", spec.risk);  // missing or no string: the highest level
  spec.requiresApproval = approvalMember(value);
  spec.timeoutMs = int32Member(value, "timeoutMs");
  spec.maxRetries = int32Member(value, "maxRetries");
  const Value* params = detail::member(value, "params");
  // A "params" that is absent or not an array leaves the tool with no declared parameters;
  // otherwise each item becomes one parameter, in array order.
  if (params != nullptr && params->kind == Kind::Array) {
    for (const Value& item : params->arrayItems) spec.params.push_back(paramFromJson(item));
  }
  return spec;
}

MemoryRecordView memoryRecordFromJson(const Value& value) {
  MemoryRecordView view;
  view.disabled = boolMember(value, "disabled");
  view.userConfirmed = boolMember(value, "userConfirmed");
  view.successCount = int32Member(value, "successCount");
  view.failureCount = int32Member(value, "failureCount");
  // An absent "value" leaves the default-constructed Value; a present one is copied as it stands,
  // whatever its kind.
  if (const Value* found = detail::member(value, "value")) view.value = *found;
  return view;
}

PlanOptions planOptionsFromJson(const Value& value) {
  PlanOptions options;
  options.scope = detail::stringMember(value, "scope", options.scope);
  options.taskId = detail::stringMember(value, "taskId", options.taskId);
  return options;
}

bool isSuggestable(const MemoryRecordView& view) {
  if (view.disabled) return false;
  if (view.userConfirmed) return true;
  // Summing in 64 bits keeps two large counts from overflowing, and total > 0 keeps the share
  // defined: 5 successes and -5 failures give a total of 0 and the answer no.
  const std::int64_t total = std::int64_t{view.successCount} + view.failureCount;
  return view.successCount >= 5 && total > 0 &&
         static_cast<double>(view.failureCount) / static_cast<double>(total) < 0.2;
}

}  // namespace kiv::ai_planner
