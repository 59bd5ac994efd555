// Inside the intent parser: the result of one rule's extractor, JSON member
// helpers, the text helpers the rules stand on, the rule table, and the
// extractors. Nothing here is part of the kernel's interface; the tests and
// kivtool's pattern verb reach it to check the pieces one by one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/intent.h"
#include "assistant/text16.h"
#include "core/json.h"

namespace kiv::ai_planner::detail {

// What one rule's extractor returns to the parser.
struct RuleMatch {
  std::string operation;
  kiv::json::Value inputs = kiv::json::Value::object({});
  std::vector<std::string> questions;
  std::vector<std::string> riskActions;
  std::optional<OutputSpec> output;
  std::vector<std::string> assumptions;
};

// JSON member helpers. member: the first member with exactly that key, or
// null when the value is no object or has none.
const kiv::json::Value* member(const kiv::json::Value& value, std::string_view key);
std::string stringMember(const kiv::json::Value& value, std::string_view key, std::string_view fallback);
// The string elements of an array member, others skipped; empty otherwise.
std::vector<std::string> stringArrayMember(const kiv::json::Value& value, std::string_view key);
kiv::json::Value arrayOfStrings(const std::vector<std::string>& items);
// Replaces the value of the first member named key (which keeps its place)
// or appends the member; a target that is no object becomes {key: value}.
void setObjectKey(kiv::json::Value& target, std::string_view key, const kiv::json::Value& value);

// Whether the pattern has a match that stands on ASCII word boundaries:
// successive matches as a standard iterator yields them (a rejected match is
// never shortened; after an empty one, a non-empty match at its end is tried
// before moving one unit on).
bool searchBounded(std::u16string_view text, const text16::Regex& pattern);

// The 35 patterns of the rules and extractors, in their fixed order
// (pattern n is index n - 1), as UTF-8 sources with their case flag.
struct PatternSource {
  std::string source;
  bool caseInsensitive;
};
const std::vector<PatternSource>& patternSources();
const std::vector<text16::Regex>& regexes();
// Pattern n of the table (1-based, as the table numbers them).
inline const text16::Regex& pattern(int n) { return regexes()[static_cast<std::size_t>(n - 1)]; }

struct IntentRule {
  const char* id;
  const char* title;
  bool (*test)(std::u16string_view text);
  RuleMatch (*extract)(std::u16string_view text, const ParserContext& context);
};
const std::vector<IntentRule>& rules();

// The value after the first keyword that has one, up to the end of its
// clause; filler words count as no value.
std::optional<std::string> extractAfter(std::u16string_view text, const std::vector<std::string_view>& keywords);
bool isBlacklistedValue(std::u16string_view value);
std::optional<std::string> extractPointCodeWide(std::u16string_view text);

RuleMatch extractProjectList(std::u16string_view text, const ParserContext& context);
RuleMatch extractProjectCreate(std::u16string_view text, const ParserContext& context);
RuleMatch extractSurveyPointList(std::u16string_view text, const ParserContext& context);
RuleMatch extractSurveyPointCreate(std::u16string_view text, const ParserContext& context);
RuleMatch extractQualityCheck(std::u16string_view text, const ParserContext& context);
RuleMatch extractReportGenerate(std::u16string_view text, const ParserContext& context);
RuleMatch extractBackupCreate(std::u16string_view text, const ParserContext& context);
RuleMatch extractMapScreenshot(std::u16string_view text, const ParserContext& context);
RuleMatch extractMapSwitchBasemap(std::u16string_view text, const ParserContext& context);
RuleMatch extractOfflineList(std::u16string_view text, const ParserContext& context);
RuleMatch extractOfflineDelete(std::u16string_view text, const ParserContext& context);
RuleMatch extractOfflineDownload(std::u16string_view text, const ParserContext& context);
RuleMatch extractPhotoList(std::u16string_view text, const ParserContext& context);
RuleMatch extractTrajectoryList(std::u16string_view text, const ParserContext& context);
RuleMatch extractMemoryRemember(std::u16string_view text, const ParserContext& context);

// Appends each string of `more` that `list` does not hold yet, in order.
void appendUnique(std::vector<std::string>& list, const std::vector<std::string>& more);

}  // namespace kiv::ai_planner::detail
