// The intent: what the intent parser makes of one sentence of a user's
// request (operations, their inputs, open questions, actions that change
// something, the expected result), the parser's context, and their JSON.
//
// The readers are lenient: a missing member, or one of another kind, gives
// the field's default and is never reported. The intent's JSON always holds
// all ten keys, an absent output written as null; for every intent whose
// inputs and constraints are objects, intentFromJson(toJson(i)) == i.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace kiv::ai_planner {

// The kind of result a rule or an intent expects ("project", "report", ...);
// only the report rule sets a format ("md").
struct OutputSpec {
  std::string kind;
  std::optional<std::string> format;
};

struct Intent {
  std::string goal;  // the sentence, trimmed
  kiv::json::Value inputs = kiv::json::Value::object({});
  std::vector<std::string> operations;  // in rule-table order
  std::optional<OutputSpec> output;
  kiv::json::Value constraints = kiv::json::Value::object({});  // only carried through JSON
  std::vector<std::string> lockedFields;
  std::vector<std::string> questions;
  std::vector<std::string> assumptions;
  std::vector<std::string> riskActions;
  std::string source = "rule";  // "rule" or "mixed"
};

// What the host tells the parser about the current project.
struct ParserContext {
  std::optional<std::string> currentProjectId;
  std::optional<std::string> currentProjectName;
  kiv::json::Value defaults = kiv::json::Value::object({});
};

kiv::json::Value toJson(const OutputSpec& output);
kiv::json::Value toJson(const Intent& intent);
Intent intentFromJson(const kiv::json::Value& value);
OutputSpec outputFromJson(const kiv::json::Value& value);
ParserContext parserContextFromJson(const kiv::json::Value& value);

}  // namespace kiv::ai_planner
