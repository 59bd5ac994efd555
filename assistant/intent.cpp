// The intent, its parser context and their JSON (see intent.h), with the
// JSON member helpers the parser's pieces share.
#include "assistant/intent.h"

#include <utility>

#include "assistant/intent_detail.h"

namespace kiv::ai_planner {

using kiv::json::Value;
using Kind = Value::Kind;

namespace detail {

const Value* member(const Value& value, std::string_view key) { return value.find(key); }

std::string stringMember(const Value& value, std::string_view key, std::string_view fallback) {
  const Value* found = member(value, key);
  // A member of another kind, a number or null for example, gives the fallback just as a missing
  // member does.
  return found != nullptr && found->kind == Kind::String ? found->stringValue : std::string(fallback);
}

std::vector<std::string> stringArrayMember(const Value& value, std::string_view key) {
  std::vector<std::string> out;
  const Value* found = member(value, key);
  if (found == nullptr || found->kind != Kind::Array) return out;
  for (const Value& item : found->arrayItems) {
    // Elements that are not strings are dropped, so ["a", 1, "b"] reads as {"a", "b"}.
    if (item.kind == Kind::String) out.push_back(item.stringValue);
  }
  return out;
}

Value arrayOfStrings(const std::vector<std::string>& items) {
  std::vector<Value> values;
  values.reserve(items.size());
  for (const std::string& item : items) values.push_back(Value::string(item));
  return Value::array(std::move(values));
}

void setObjectKey(Value& target, std::string_view key, const Value& value) {
  // A null, array or scalar target is replaced outright and its old value is lost, so the caller
  // always ends with an object that holds key.
  if (target.kind != Kind::Object) {
    target = Value::object({{std::string(key), value}});
    return;
  }
  // Only the first member with the key is replaced, in its own place; a later duplicate and the
  // order of members are left as they were.
  for (Value::Member& m : target.objectMembers) {
    if (m.first == key) {
      m.second = value;
      return;
    }
  }
  target.objectMembers.emplace_back(std::string(key), value);
}

}  // namespace detail

namespace {

// A copy of the member when it is an object, else the empty object.
Value objectMemberOrEmpty(const Value& value, std::string_view key) {
  const Value* found = detail::member(value, key);
  return found != nullptr && found->kind == Kind::Object ? *found : Value::object({});
}

std::optional<std::string> optionalString(const Value& value, std::string_view key) {
  const Value* found = detail::member(value, key);
  if (found == nullptr || found->kind != Kind::String) return std::nullopt;
  return found->stringValue;
}

}  // namespace

Value toJson(const OutputSpec& output) {
  std::vector<Value::Member> members{{"kind", Value::string(output.kind)}};
  // An unset format leaves the key out rather than writing null, unlike the intent's absent
  // output.
  if (output.format) members.emplace_back("format", Value::string(*output.format));
  return Value::object(std::move(members));
}

Value toJson(const Intent& intent) {
  using detail::arrayOfStrings;
  // Keys are written in a fixed order, and an absent output is written as null, so every intent
  // dumps with the same ten keys.
  return Value::object({
      {"goal", Value::string(intent.goal)},
      {"inputs", intent.inputs},
      {"operations", arrayOfStrings(intent.operations)},
      {"output", intent.output ? toJson(*intent.output) : Value::null()},
      {"constraints", intent.constraints},
      {"lockedFields", arrayOfStrings(intent.lockedFields)},
      {"questions", arrayOfStrings(intent.questions)},
      {"assumptions", arrayOfStrings(intent.assumptions)},
      {"riskActions", arrayOfStrings(intent.riskActions)},
      {"source", Value::string(intent.source)},
  });
}

OutputSpec outputFromJson(const Value& value) {
  // A value that is not an object finds no members, so both fields fall back: an empty kind and no
  // format.
  return OutputSpec{detail::stringMember(value, "kind", ""), optionalString(value, "format")};
}

Intent intentFromJson(const Value& value) {
  using detail::stringArrayMember;
  Intent intent;
  intent.goal = detail::stringMember(value, "goal", "");
  // inputs and constraints are copied only when they are objects, so an array there becomes {}.
  intent.inputs = objectMemberOrEmpty(value, "inputs");
  intent.operations = stringArrayMember(value, "operations");
  // An output of any kind but null is read (a number gives an empty kind).
  const Value* output = detail::member(value, "output");
  // A present output of a wrong kind, a string for example, still yields an OutputSpec with an
  // empty kind.
  if (output != nullptr && output->kind != Kind::Null) intent.output = outputFromJson(*output);
  intent.constraints = objectMemberOrEmpty(value, "constraints");
  intent.lockedFields = stringArrayMember(value, "lockedFields");
  intent.questions = stringArrayMember(value, "questions");
  intent.assumptions = stringArrayMember(value, "assumptions");
  intent.riskActions = stringArrayMember(value, "riskActions");
  // The fallback "rule" is also the Intent default, so a missing source reads back to the same
  // intent.
  intent.source = detail::stringMember(value, "source", "rule");
  return intent;
}

ParserContext parserContextFromJson(const Value& value) {
  ParserContext context;
  // An empty string stays a present value here; the extractors' nonEmpty check is what treats it
  // as missing.
  context.currentProjectId = optionalString(value, "currentProjectId");
  context.currentProjectName = optionalString(value, "currentProjectName");
  context.defaults = objectMemberOrEmpty(value, "defaults");
  return context;
}

}  // namespace kiv::ai_planner
