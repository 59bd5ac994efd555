// The planner and its plan documents (see planner.h).
#include "assistant/planner.h"

#include <algorithm>
#include <limits>
#include <string>

#include "assistant/intent_detail.h"

namespace kiv::ai_planner {

using kiv::json::Value;

namespace {

std::string stepId(std::size_t number, const std::string& operation) {
  return "step-" + std::to_string(number) + "-" + operation;
}

// Parameters of the tool that the inputs lack, filled from suggestable
// memories under (scope, tool id + "." + name); returns their names.
std::vector<std::string> fillFromMemory(Value& inputs, const ToolSpec& tool, const MemoryView& memory,
                                        const std::string& scope) {
  std::vector<std::string> filled;
  for (const ToolParamSpec& param : tool.params) {
    if (detail::member(inputs, param.name) != nullptr) continue;  // present, even as null
    const auto record = memory.get(scope, tool.id + "." + param.name);
    if (!record || !isSuggestable(*record)) continue;
    detail::setObjectKey(inputs, param.name, record->value);
    filled.push_back(param.name);
  }
  return filled;
}

void askForMissing(Intent& intent, const Value& inputs, const ToolSpec& tool) {
  for (const ToolParamSpec& param : tool.params) {
    const Value* given = detail::member(inputs, param.name);
    if (!param.required || (given != nullptr && given->kind != Value::Kind::Null)) continue;
    detail::appendUnique(intent.questions, {"参数缺失：" + tool.title + " 需要 " + param.name});
  }
}

Value declaredArgs(const Value& inputs, const ToolSpec& tool) {
  Value args = Value::object({});
  for (const ToolParamSpec& param : tool.params) {
    if (const Value* given = detail::member(inputs, param.name)) args.objectMembers.emplace_back(param.name, *given);
  }
  return args;
}

std::int32_t attemptsFor(std::int32_t maxRetries) {
  return maxRetries == std::numeric_limits<std::int32_t>::max() ? maxRetries : maxRetries + 1;
}

}  // namespace

PlanResult Planner::plan(Intent& intent, const PlanOptions& options) const {
  PlanResult result;
  for (std::size_t j = 0; j < intent.operations.size(); ++j) {
    const std::string& operation = intent.operations[j];
    const ToolSpec* tool = catalog_.get(operation);
    if (tool == nullptr) {
      result.missingTools.push_back(operation);
      continue;
    }
    Value inputs = intent.inputs;
    const std::vector<std::string> filled =
        memory_ != nullptr ? fillFromMemory(inputs, *tool, *memory_, options.scope) : std::vector<std::string>{};
    askForMissing(intent, inputs, *tool);

    PlanStep step;
    step.stepId = stepId(j + 1, tool->id);
    step.toolId = tool->id;
    step.toolVersion = tool->version;
    step.args = declaredArgs(inputs, *tool);
    if (j > 0) step.dependsOn = {stepId(j, intent.operations[j - 1])};
    step.risk = tool->risk;
    step.approval = tool->requiresApproval ? "required" : "auto";
    step.timeoutMs = tool->timeoutMs;
    step.retryPolicy = RetryPolicy{attemptsFor(tool->maxRetries), 300};
    step.idempotencyKey = options.taskId + ":" + tool->id + ":" + std::to_string(j);
    step.onFailure = tool->risk == "R4" ? std::vector<std::string>{"ask_user", "manual_handle"}
                                        : std::vector<std::string>{"retry_once", "retry_after_delay", "skip_optional", "ask_user"};
    step.optional = tool->risk == "R0";
    step.description = tool->title + "（" + tool->risk + "）";
    if (!filled.empty()) {
      step.description += " · 记忆补全: ";
      for (std::size_t k = 0; k < filled.size(); ++k) step.description += (k > 0 ? "," : "") + filled[k];
    }
    result.steps.push_back(std::move(step));
  }
  result.ok = result.missingTools.empty();
  result.questions = intent.questions;
  return result;
}

Value toJson(const PlanStep& step) {
  return Value::object({
      {"stepId", Value::string(step.stepId)},
      {"toolId", Value::string(step.toolId)},
      {"toolVersion", Value::string(step.toolVersion)},
      {"args", step.args},
      {"dependsOn", detail::arrayOfStrings(step.dependsOn)},
      {"risk", Value::string(step.risk)},
      {"approval", Value::string(step.approval)},
      {"timeoutMs", Value::number(step.timeoutMs)},
      {"retryPolicy", Value::object({{"maxAttempts", Value::number(step.retryPolicy.maxAttempts)},
                                     {"delayMs", Value::number(step.retryPolicy.delayMs)}})},
      {"idempotencyKey", Value::string(step.idempotencyKey)},
      {"onFailure", detail::arrayOfStrings(step.onFailure)},
      {"optional", Value::boolean(step.optional)},
      {"description", Value::string(step.description)},
  });
}

namespace {

Value stepsToJson(const std::vector<PlanStep>& steps) {
  std::vector<Value> items;
  items.reserve(steps.size());
  for (const PlanStep& step : steps) items.push_back(toJson(step));
  return Value::array(std::move(items));
}

}  // namespace

Value toJson(const PlanResult& result) {
  return Value::object({
      {"ok", Value::boolean(result.ok)},
      {"missingTools", detail::arrayOfStrings(result.missingTools)},
      {"steps", stepsToJson(result.steps)},
      {"questions", detail::arrayOfStrings(result.questions)},
  });
}

Value toJson(const TaskRecord& task) {
  return Value::object({
      {"taskId", Value::string(task.taskId)},
      {"goal", Value::string(task.goal)},
      {"intent", toJson(task.intent)},
      {"state", Value::string(task.state)},
      {"steps", stepsToJson(task.steps)},
      {"results", task.results},
      {"createdAt", Value::string(task.createdAt)},
      {"updatedAt", Value::string(task.updatedAt)},
      {"inputHash", Value::string(task.inputHash)},
      {"policyVersion", Value::string(task.policyVersion)},
  });
}

}  // namespace kiv::ai_planner
