// The planner and its plan documents (see planner.h).
#include "assistant/planner.h"

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "assistant/intent_detail.h"

namespace kiv::ai_planner {

using kiv::json::Value;

namespace {

std::string stepId(std::size_t number, const std::string& operation) {
  return "step-" + std::to_string(number) + "-" + operation;
}

// The intent's inputs by key, the first member of a repeated key winning as
// a member lookup finds it. Built once per plan, so that looking up every
// parameter of every tool costs one hash each instead of a pass over the
// inputs. The keys are views into the intent, which plan never changes.
class InputIndex {
 public:
  explicit InputIndex(const Value& inputs) {
    if (inputs.kind != Value::Kind::Object) return;
    first_.reserve(inputs.objectMembers.size());
    for (const Value::Member& m : inputs.objectMembers) first_.emplace(m.first, &m.second);
  }
  const Value* find(std::string_view key) const {
    const auto it = first_.find(key);
    return it == first_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string_view, const Value*> first_;
};

// What every step of one tool shares in one plan: its arguments, its
// description and the questions for its missing required parameters. They
// depend only on the tool, the intent's inputs, the memories and the scope,
// so a tool named by many operations is worked out once.
struct ToolPart {
  Value args = Value::object({});
  std::string description;
  std::vector<std::string> questions;
};

ToolPart prepareTool(const ToolSpec& tool, const InputIndex& inputs, const MemoryView* memory,
                     const std::string& scope) {
  // Values filled from memory for parameters the inputs lack, keyed by the
  // parameter's name; the first fill of a repeated name stands.
  std::unordered_map<std::string_view, Value> filled;
  const auto valueOf = [&](const std::string& name) -> const Value* {
    if (const Value* given = inputs.find(name)) return given;  // present, even as null
    const auto it = filled.find(name);
    return it == filled.end() ? nullptr : &it->second;
  };
  ToolPart part;
  std::vector<std::string_view> filledNames;
  if (memory != nullptr) {
    for (const ToolParamSpec& param : tool.params) {
      if (valueOf(param.name) != nullptr) continue;
      std::optional<MemoryRecordView> record = memory->get(scope, tool.id + "." + param.name);
      if (!record || !isSuggestable(*record)) continue;
      filled.emplace(param.name, std::move(record->value));
      filledNames.push_back(param.name);
    }
  }
  for (const ToolParamSpec& param : tool.params) {
    const Value* given = valueOf(param.name);
    if (param.required && (given == nullptr || given->kind == Value::Kind::Null)) {
      part.questions.push_back("参数缺失：" + tool.title + " 需要 " + param.name);
    }
  }
  // Members of the inputs that the tool does not declare reach no step.
  for (const ToolParamSpec& param : tool.params) {
    if (const Value* given = valueOf(param.name)) part.args.objectMembers.emplace_back(param.name, *given);
  }
  part.description = tool.title + "（" + tool.risk + "）";
  if (!filledNames.empty()) {
    part.description += " · 记忆补全: ";
    for (std::size_t k = 0; k < filledNames.size(); ++k) {
      if (k > 0) part.description += ",";
      part.description += filledNames[k];
    }
  }
  return part;
}

std::int32_t attemptsFor(std::int32_t maxRetries) {
  return maxRetries == std::numeric_limits<std::int32_t>::max() ? maxRetries : maxRetries + 1;
}

}  // namespace

PlanResult Planner::plan(Intent& intent, const PlanOptions& options) const {
  PlanResult result;
  const InputIndex inputs(intent.inputs);
  // Questions already in the intent, so that each new one is added once.
  std::unordered_set<std::string> asked(intent.questions.begin(), intent.questions.end());
  // The first step of each tool, whose arguments and description its later
  // steps copy.
  std::unordered_map<const ToolSpec*, std::size_t> firstStepOf;
  for (std::size_t j = 0; j < intent.operations.size(); ++j) {
    const std::string& operation = intent.operations[j];
    const ToolSpec* tool = catalog_.get(operation);
    if (tool == nullptr) {
      result.missingTools.push_back(operation);
      continue;
    }
    PlanStep step;
    const auto [first, isFirst] = firstStepOf.try_emplace(tool, result.steps.size());
    if (isFirst) {
      ToolPart part = prepareTool(*tool, inputs, memory_, options.scope);
      for (std::string& question : part.questions) {
        if (asked.insert(question).second) intent.questions.push_back(std::move(question));
      }
      step.args = std::move(part.args);
      step.description = std::move(part.description);
    } else {
      step.args = result.steps[first->second].args;
      step.description = result.steps[first->second].description;
    }
    step.stepId = stepId(j + 1, tool->id);
    step.toolId = tool->id;
    step.toolVersion = tool->version;
    if (j > 0) step.dependsOn = {stepId(j, intent.operations[j - 1])};
    step.risk = tool->risk;
    step.approval = tool->requiresApproval ? "required" : "auto";
    step.timeoutMs = tool->timeoutMs;
    step.retryPolicy = RetryPolicy{attemptsFor(tool->maxRetries), 300};
    step.idempotencyKey = options.taskId + ":" + tool->id + ":" + std::to_string(j);
    step.onFailure = tool->risk == "R4" ? std::vector<std::string>{"ask_user", "manual_handle"}
                                        : std::vector<std::string>{"retry_once", "retry_after_delay", "skip_optional", "ask_user"};
    step.optional = tool->risk == "R0";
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
