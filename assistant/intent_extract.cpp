// The intent extractors: for each rule, the inputs its sentence gives, the
// questions that remain, the actions that change something and the expected
// result. Nothing here fails; what cannot be found becomes a question.
//
// Values after a keyword (extractAfter) start after separators (JavaScript
// white space and : , ： ， 、), end before the first terminator
// (， , 。 ; ； and line feed), and count as missing when empty or one of six
// filler words. Only the first occurrence of each keyword is looked at.
#include "assistant/intent_extract.h"

#include <algorithm>
#include <array>

#include "assistant/intent_detail.h"
#include "assistant/text16.h"

namespace kiv::ai_planner {

namespace detail {

using kiv::json::Value;

namespace {

// The ASCII and full-width colon and comma count, plus the ideographic enumeration comma, so
// "项目：甲" and "项目, 甲" give the same value.
bool isLeadingSeparator(char16_t u) {
  return text16::isJsSpace(u) || u == u':' || u == u',' || u == u'：' || u == u'，' || u == u'、';
}

// A comma is a separator when it leads the value but a terminator after the value starts, so it
// ends the value there.
constexpr std::u16string_view kTerminators = u"，,。;；\n";

// The context's project id or name when present and not empty.
std::optional<std::string> nonEmpty(const std::optional<std::string>& value) {
  // An empty id or name counts as absent, so a host that sends "" gets the question instead of an
  // empty projectId.
  if (value && !value->empty()) return value;
  return std::nullopt;
}

// Sets `projectId` from the context, or adds `question` when there is none.
void takeProjectId(RuleMatch& m, const ParserContext& context, const char* question) {
  if (const auto id = nonEmpty(context.currentProjectId)) {
    setObjectKey(m.inputs, "projectId", Value::string(*id));
  } else {
    // This assigns rather than appends, so the rules call it before adding any questions of their
    // own.
    m.questions = {question};
  }
}

RuleMatch start(const char* operation) {
  RuleMatch m;
  m.operation = operation;
  return m;
}

// JavaScript truthiness of a JSON value.
bool truthy(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: return false;
    case Value::Kind::Boolean: return v.boolValue;
    // NaN is unequal to itself, so it is falsy like 0, as in JavaScript.
    case Value::Kind::Number: return v.numberValue != 0 && v.numberValue == v.numberValue;
    case Value::Kind::String: return !v.stringValue.empty();
    default: return true;  // arrays and objects, even empty ones
  }
}

constexpr const char* kAskProjectOrName = "请先选择一个项目，或告诉我项目名称";
constexpr const char* kAskProject = "请先选择一个项目";

}  // namespace

bool isBlacklistedValue(std::u16string_view value) {
  static const std::array<std::u16string_view, 6> kBlocked{u"一下", u"数据", u"项目", u"报告", u"备份", u"截图"};
  // Only whole values are matched: "项目" alone is blocked, "项目A" is not.
  return std::find(kBlocked.begin(), kBlocked.end(), value) != kBlocked.end();
}

std::optional<std::string> extractAfter(std::u16string_view text, const std::vector<std::string_view>& keywords) {
  for (const std::string_view keyword : keywords) {
    // The UTF-8 keyword is widened on each call so that it is compared in the same UTF-16 units as
    // the text.
    const std::u16string wide = text16::widen(keyword);
    // Only the first occurrence is looked at; when its value is blank or blocked, the next keyword
    // is tried, not a later occurrence of this one.
    const std::size_t at = text.find(wide);
    if (at == std::u16string_view::npos) continue;
    const std::u16string rest = text16::trimJs(text.substr(at + wide.size()));
    std::u16string_view value = rest;
    std::size_t skip = 0;
    while (skip < value.size() && isLeadingSeparator(value[skip])) ++skip;
    value.remove_prefix(skip);
    // When there is no terminator, find_first_of gives npos and substr keeps the whole rest.
    // Example: "新建项目：测试区，用默认坐标" with keyword 项目 leaves "：测试区，用默认坐标", skips "：", cuts at "，" and
    // returns 测试区.
    value = value.substr(0, value.find_first_of(kTerminators));
    const std::u16string trimmed = text16::trimJs(value);
    // An empty value, or a filler such as 一下 in "新建项目一下", moves on to the next keyword.
    if (trimmed.empty() || isBlacklistedValue(trimmed)) continue;
    return text16::narrow(trimmed);
  }
  return std::nullopt;
}

std::optional<std::string> extractPointCodeWide(std::u16string_view text) {
  // Pattern 35 is one to four ASCII letters, an optional - or _, and one to four digits; the match
  // search returns is taken, with no word-boundary check.
  const auto m = pattern(35).search(text);
  if (!m) return std::nullopt;
  std::u16string code;
  for (char16_t u : text.substr(m->start, m->end - m->start)) {
    // Underscores are dropped but hyphens are kept, and only ASCII a-z is upper-cased: "zk_1"
    // becomes "ZK1" and "zk-01" becomes "ZK-01".
    if (u == u'_') continue;
    code.push_back(u >= u'a' && u <= u'z' ? static_cast<char16_t>(u - u'a' + u'A') : u);
  }
  return text16::narrow(code);
}

RuleMatch extractProjectList(std::u16string_view, const ParserContext&) { return start("project.list"); }

RuleMatch extractProjectCreate(std::u16string_view text, const ParserContext& context) {
  RuleMatch m = start("project.create");
  // 项目 is tried before project, and plain find is case-sensitive, so "Project x" does not match
  // the English keyword.
  if (const auto name = extractAfter(text, {"项目", "project"})) {
    setObjectKey(m.inputs, "name", Value::string(*name));
  } else {
    m.questions = {"请补充项目名称"};
  }
  m.riskActions = {"创建本地项目记录"};
  m.output = OutputSpec{"project", std::nullopt};
  // The assumption depends only on the context having a non-empty project name, never on the
  // sentence.
  if (nonEmpty(context.currentProjectName)) m.assumptions = {"默认沿用当前工程坐标系"};
  return m;
}

RuleMatch extractSurveyPointList(std::u16string_view, const ParserContext& context) {
  RuleMatch m = start("surveyPoint.list");
  takeProjectId(m, context, kAskProjectOrName);
  return m;
}

RuleMatch extractSurveyPointCreate(std::u16string_view text, const ParserContext& context) {
  RuleMatch m = start("surveyPoint.create");
  takeProjectId(m, context, kAskProject);
  if (const auto code = extractPointCodeWide(text)) {
    setObjectKey(m.inputs, "code", Value::string(*code));
  } else {
    // push_back keeps the project question that takeProjectId may have set, so both questions can
    // be asked together.
    m.questions.push_back("请补充孔号（例如 ZK01）");
  }
  // Pattern 33 (探井, test pit) is checked before pattern 34 (静力, 静探, cpt), so a sentence naming
  // both gives test_pit; one naming neither gives borehole.
  const char* type = pattern(33).found(text) ? "test_pit" : pattern(34).found(text) ? "cpt" : "borehole";
  setObjectKey(m.inputs, "type", Value::string(type));
  m.riskActions = {"写入本地勘察点记录"};
  m.output = OutputSpec{"surveyPoint", std::nullopt};
  return m;
}

RuleMatch extractQualityCheck(std::u16string_view, const ParserContext& context) {
  RuleMatch m = start("quality.check");
  takeProjectId(m, context, kAskProjectOrName);
  m.output = OutputSpec{"qualityReport", std::nullopt};
  return m;
}

RuleMatch extractReportGenerate(std::u16string_view, const ParserContext& context) {
  RuleMatch m = start("report.generate");
  takeProjectId(m, context, kAskProjectOrName);
  m.riskActions = {"生成本地报告文件"};
  m.output = OutputSpec{"report", "md"};
  return m;
}

RuleMatch extractBackupCreate(std::u16string_view, const ParserContext&) {
  RuleMatch m = start("backup.create");
  m.riskActions = {"生成本地备份包"};
  m.output = OutputSpec{"backup", std::nullopt};
  return m;
}

RuleMatch extractMapScreenshot(std::u16string_view, const ParserContext&) {
  RuleMatch m = start("map.exportScreenshot");
  m.riskActions = {"生成本地图片"};
  m.output = OutputSpec{"image", std::nullopt};
  return m;
}

// The source ids are those of the offline tile service's built-in sources.
// The project id comes from the host's defaults, never from the context's
// current project.
RuleMatch extractMapSwitchBasemap(std::u16string_view text, const ParserContext& context) {
  RuleMatch m = start("map.switchBasemap");
  // Terrain (pattern 31) is checked before online or street (pattern 32), so a sentence naming
  // both picks terrain; one naming neither gets satellite.
  const char* source = pattern(31).found(text) ? "tianditu-terrain" : pattern(32).found(text) ? "osm"
                                                                                                   : "tianditu-satellite";
  setObjectKey(m.inputs, "source", Value::string(source));
  const Value* projectId = context.defaults.kind == Value::Kind::Object ? member(context.defaults, "projectId") : nullptr;
  // Only a truthy projectId is copied, and it keeps its JSON kind, so a numeric id stays a number
  // and 0, "" or false add nothing.
  if (projectId != nullptr && truthy(*projectId)) setObjectKey(m.inputs, "projectId", *projectId);
  m.output = OutputSpec{"viewState", std::nullopt};
  return m;
}

RuleMatch extractOfflineList(std::u16string_view, const ParserContext&) { return start("offline.listPackages"); }

RuleMatch extractOfflineDelete(std::u16string_view text, const ParserContext&) {
  RuleMatch m = start("offline.delete");
  // When 离线包 gives no value, 包 is tried at its own first occurrence, which catches phrasings such
  // as "删除包 p1".
  if (const auto id = extractAfter(text, {"离线包", "包"})) {
    setObjectKey(m.inputs, "packageId", Value::string(*id));
  } else {
    m.questions = {"请指定要删除的离线包 ID"};
  }
  m.riskActions = {"删除本地离线瓦片包（不可恢复）"};
  m.output = OutputSpec{"void", std::nullopt};
  return m;
}

RuleMatch extractOfflineDownload(std::u16string_view, const ParserContext&) {
  RuleMatch m = start("offline.download");
  // The source is fixed to satellite whatever the sentence says, and the range and zoom are always
  // asked for.
  setObjectKey(m.inputs, "sourceId", Value::string("tianditu-satellite"));
  m.questions = {"请确认下载范围（最小/最大经纬度）与缩放级别"};
  m.riskActions = {"调用在线瓦片服务（消耗天地图配额）"};
  m.output = OutputSpec{"offlinePackage", std::nullopt};
  return m;
}

RuleMatch extractPhotoList(std::u16string_view, const ParserContext& context) {
  RuleMatch m = start("photo.list");
  takeProjectId(m, context, kAskProject);
  return m;
}

RuleMatch extractTrajectoryList(std::u16string_view, const ParserContext& context) {
  RuleMatch m = start("trajectory.list");
  takeProjectId(m, context, kAskProject);
  return m;
}

RuleMatch extractMemoryRemember(std::u16string_view text, const ParserContext&) {
  RuleMatch m = start("memory.remember");
  // Every remembered value is stored under the single key user.note, and the keywords are tried in
  // this order, not by where they stand in the sentence.
  if (const auto value = extractAfter(text, {"记住", "记一下", "以后都", "默认用"})) {
    setObjectKey(m.inputs, "key", Value::string("user.note"));
    setObjectKey(m.inputs, "value", Value::string(*value));
  } else {
    m.questions = {"请告诉我要记住什么"};
  }
  m.riskActions = {"写入本地记忆"};
  m.output = OutputSpec{"memory", std::nullopt};
  return m;
}

}  // namespace detail

// The text is widened so that this UTF-8 entry shares the wide reader, whose result is UTF-8
// again.
std::optional<std::string> extractPointCode(std::string_view text) {
  return detail::extractPointCodeWide(text16::widen(text));
}

}  // namespace kiv::ai_planner
