// Goal normalisation, the goal fingerprint and the distilled case's JSON.
#include "assistant/distilled_case.h"

#include <utility>

#include "assistant/input_hash.h"
#include "assistant/text16.h"

namespace kiv::ai_privacy {

namespace {

using kiv::json::Value;

// The 27 punctuation marks two spellings of one goal may differ in.
constexpr std::u16string_view kGoalPunctuation =
    u"!\"'(),.:;?[]\u2018\u2019\u201C\u201D\u3001\u3002\u3010\u3011\uFF01\uFF08\uFF09\uFF0C\uFF1A\uFF1B\uFF1F";

}  // namespace

// Each decoded unit is lowered if in A to Z by adding 0x20 ('A' 0x41 becomes 'a' 0x61), dropped if
// white space or in the punctuation set, else kept unchanged, so other letters keep their case;
// "Export, Map!" gives "exportmap".
std::u16string normalizedGoal(std::string_view goal) {
  std::u16string units;
  kiv::text16::decodeLenient(goal, [&](char16_t u) {
    if (u >= u'A' && u <= u'Z') {
      units.push_back(static_cast<char16_t>(u + 0x20));
    } else if (!kiv::text16::isJsSpace(u) && kGoalPunctuation.find(u) == std::u16string_view::npos) {
      units.push_back(u);
    }
  });
  return units;
}

std::string goalFingerprint(const std::string& goal) {
  // Equal normalised goals always give the same key, but different ones can share it, which
  // recallPlan checks against.
  return "case." + kiv::ai_planner::hashUnits(normalizedGoal(goal));
}

Value DistilledCase::toJson() const {
  std::vector<Value> stepValues;
  stepValues.reserve(steps.size());
  for (const DistilledStep& s : steps) {
    stepValues.push_back(Value::object({{"toolId", Value::string(s.toolId)}, {"args", s.args}}));
  }
  // Built as a member list so modelId can be left out when unset; the order is fingerprint, goal,
  // steps, source.
  std::vector<Value::Member> m;
  m.emplace_back("fingerprint", Value::string(fingerprint));
  m.emplace_back("goal", Value::string(goal));
  m.emplace_back("steps", Value::array(std::move(stepValues)));
  m.emplace_back("source", Value::string(source));
  if (modelId) m.emplace_back("modelId", Value::string(*modelId));
  return Value::object(std::move(m));
}

DistilledCase DistilledCase::fromJson(const Value& value) {
  DistilledCase c;
  // Yields a pointer to the member's text only when it exists and is a string, so a wrong kind
  // leaves the default.
  auto text = [&](const char* name) -> const std::string* {
    const Value* v = value.find(name);
    return v != nullptr && v->kind == Value::Kind::String ? &v->stringValue : nullptr;
  };
  if (const std::string* s = text("fingerprint")) c.fingerprint = *s;
  if (const std::string* s = text("goal")) c.goal = *s;
  if (const std::string* s = text("source")) c.source = *s;
  if (const std::string* s = text("modelId")) c.modelId = *s;
  const Value* steps = value.find("steps");
  // A missing or non-array steps gives a case with no steps.
  if (steps == nullptr || steps->kind != Value::Kind::Array) return c;
  for (const Value& item : steps->arrayItems) {
    // Skipping shifts later steps down, and toPlanSteps numbers steps by their position in this
    // list.
    if (item.kind != Value::Kind::Object) continue;
    DistilledStep step;
    if (const Value* tool = item.find("toolId"); tool != nullptr && tool->kind == Value::Kind::String) {
      step.toolId = tool->stringValue;
    }
    if (const Value* args = item.find("args")) step.args = *args;
    c.steps.push_back(std::move(step));
  }
  return c;
}

}  // namespace kiv::ai_privacy
