// Goal fingerprints and distilled cases: a plan that has worked, kept as a
// reusable case under a key made from its goal.
//
// Two goals are the same goal when they differ only in white space
// (JavaScript's set), in the case of the ASCII letters A to Z and in a fixed
// set of 27 ASCII, CJK and fullwidth punctuation marks. The key is "case."
// and eight hexadecimal digits of the input hash (FNV-1a over UTF-16 units)
// of the goal with those differences taken out. Goals are decoded with the
// assistant's lenient decoder, so malformed UTF-8 hashes as U+FFFD units.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace kiv::ai_privacy {

// The goal's UTF-16 units without white space and the punctuation set, with
// ASCII A to Z lowered: what the fingerprint hashes.
std::u16string normalizedGoal(std::string_view goal);

// "case." + "%08x" of the hash of normalizedGoal(goal).
std::string goalFingerprint(const std::string& goal);

struct DistilledStep {
  std::string toolId;
  kiv::json::Value args;  // null when none were given
};

struct DistilledCase {
  std::string fingerprint;
  std::string goal;  // as the user wrote it
  std::vector<DistilledStep> steps;
  std::string source;  // "model" marks a plan of the online model
  std::optional<std::string> modelId;

  // {fingerprint, goal, steps: [{toolId, args}], source, modelId?}
  kiv::json::Value toJson() const;
  // Lenient: wrong kinds fall back to defaults, non-object steps are skipped.
  static DistilledCase fromJson(const kiv::json::Value& value);
};

}  // namespace kiv::ai_privacy
