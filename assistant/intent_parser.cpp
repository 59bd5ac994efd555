// The intent parser (see intent_parser.h).
#include "assistant/intent_parser.h"

#include <algorithm>

#include "assistant/intent_detail.h"
#include "assistant/text16.h"

namespace kiv::ai_planner {

namespace detail {

void appendUnique(std::vector<std::string>& list, const std::vector<std::string>& more) {
  for (const std::string& s : more) {
    // A linear search keeps the first-seen order and drops repeats, both within more and against
    // what list already holds.
    if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
  }
}

}  // namespace detail

namespace {

constexpr const char* kAskForSentence = "请用一句话描述你要完成的任务";
constexpr const char* kNothingRecognised =
    "没有识别到可执行的操作，可以试试：列出项目 / 质量检查 / 生成报告 / 导出备份 / 切换卫星底图";

void merge(Intent& intent, const detail::RuleMatch& m) {
  intent.operations.push_back(m.operation);
  if (m.inputs.kind == kiv::json::Value::Kind::Object) {
    // A non-object inputs is replaced by {} first, so the setObjectKey calls merge into one object
    // instead of each resetting it to a single key.
    if (intent.inputs.kind != kiv::json::Value::Kind::Object) intent.inputs = kiv::json::Value::object({});
    // A later rule overwrites an earlier one key by key: two rules that set projectId leave the
    // last value in the first rule's place.
    for (const auto& [key, value] : m.inputs.objectMembers) detail::setObjectKey(intent.inputs, key, value);
  }
  detail::appendUnique(intent.questions, m.questions);
  detail::appendUnique(intent.riskActions, m.riskActions);
  detail::appendUnique(intent.assumptions, m.assumptions);
  // The first rule in table order that names an output wins.
  if (m.output && !intent.output) intent.output = m.output;
}

}  // namespace

Intent IntentParser::parse(std::string_view text, const ParserContext& context) const {
  const std::u16string trimmed = text16::trimJs(text16::widen(text));
  Intent intent;
  intent.goal = text16::narrow(trimmed);
  // Empty or white-space-only text returns with an empty goal, one question and no operations.
  if (trimmed.empty()) {
    intent.questions = {kAskForSentence};
    return intent;
  }
  std::vector<const detail::IntentRule*> matching;
  for (const detail::IntentRule& rule : detail::rules()) {
    // All tests run before any extractor, so no test can see what an extractor returned.
    if (rule.test(trimmed)) matching.push_back(&rule);
  }
  if (matching.empty()) {
    intent.questions = {kNothingRecognised};
    return intent;
  }
  for (const detail::IntentRule* rule : matching) merge(intent, rule->extract(trimmed, context));
  // lockedFields is set only when some rule matched; both early returns leave it empty.
  intent.lockedFields = {"项目名称", "孔号"};
  // Only the basemap rule reads the defaults, so only it makes the result mixed.
  const bool hasDefaults = context.defaults.kind == kiv::json::Value::Kind::Object && !context.defaults.objectMembers.empty();
  const bool switchesBasemap =
      std::find(intent.operations.begin(), intent.operations.end(), "map.switchBasemap") != intent.operations.end();
  // Example: defaults {"projectId":"p1"} with 切换卫星底图 gives mixed, while the same defaults with
  // 列出项目 stay rule.
  if (hasDefaults && switchesBasemap) intent.source = "mixed";
  return intent;
}

}  // namespace kiv::ai_planner
