// The text report: fixed Chinese lines joined by "\n", no final line feed.
//
// Labels start with two blanks and end with the full-width colon; an
// optional line is written whenever its field is present, also when empty.
// Counts are plain decimal integers. crsParams, surveyor and the sections
// never appear in the text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assistant/saturate.h"
#include "core/json.h"
#include "survey/report.h"

namespace kiv::report {

namespace {

std::string repeat(const std::string& text, int count) {
  std::string out;
  out.reserve(text.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// Collects the lines of one report.
class Lines {
 public:
  void add(std::string line) { lines_.push_back(std::move(line)); }
  void label(const char* name, const std::string& value) { add(std::string("  ") + name + "：" + value); }
  void label(const char* name, const std::optional<std::string>& value) {
    if (value) label(name, *value);
  }
  void label(const char* name, std::int64_t count) { label(name, std::to_string(count)); }

  std::string joined() const {
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (i > 0) out += '\n';
      out += lines_[i];
    }
    return out;
  }

 private:
  std::vector<std::string> lines_;
};

// The first member named `key` when it is a string (also of a root that is
// no object: then there is none).
std::optional<std::string> optStr(const json::Value& root, const char* key) {
  const json::Value* member = root.find(key);
  if (member == nullptr || member->kind != json::Value::Kind::String) return std::nullopt;
  return member->stringValue;
}

std::int64_t count(const json::Value& root, const char* key) {
  const json::Value* member = root.find(key);
  if (member == nullptr || member->kind != json::Value::Kind::Number) return 0;
  return saturatingTruncate<std::int64_t>(member->numberValue);
}

}  // namespace

std::string ReportGenerator::textReport(const ReportData& data, const std::string& generatedAt) {
  const std::string doubleRule = repeat("═", 60);
  const std::string singleRule = repeat("─", 60);
  Lines lines;
  lines.add(doubleRule);
  lines.add("    工程勘察报告");
  lines.add("    " + data.projectName);
  lines.add(doubleRule);
  lines.add("");
  lines.add("【项目信息】");
  lines.label("项目名称", data.projectName);
  lines.label("项目编号", data.projectCode);
  lines.label("委托单位", data.client);
  lines.label("项目位置", data.location);
  lines.label("坐标系", data.crsName);
  lines.label("开始日期", data.startDate);
  lines.label("结束日期", data.endDate);
  lines.add("");
  lines.add("【工作量统计】");
  lines.label("勘察点总数", data.totalPoints);
  lines.label("已到位", data.arrivedPoints);
  lines.label("未到位", data.plannedPoints);
  lines.label("地层记录数", data.strataCount);
  lines.label("试样数", data.sampleCount);
  lines.add("");
  lines.add("【质量检查结果】");
  lines.label("问题项", data.qualityCheckIssues);
  lines.label("警告项", data.qualityCheckWarnings);
  lines.add("");
  lines.add(singleRule);
  lines.add("  本报告由 Kiv澄野 工程勘察卫星地图软件自动生成");
  lines.label("生成时间", generatedAt);
  lines.add(singleRule);
  return lines.joined();
}

std::string ReportGenerator::generateTextReport(const ReportData& data) const { return textReport(data, clock_()); }

std::string reportTextFromJson(const std::string& json, const std::string& generatedAt) {
  const json::Value root = json::parse(json);
  ReportData data;
  data.projectName = optStr(root, "projectName").value_or("");
  data.projectCode = optStr(root, "projectCode");
  data.client = optStr(root, "client");
  data.location = optStr(root, "location");
  data.crsName = optStr(root, "crsName").value_or("");
  data.crsParams = optStr(root, "crsParams");
  data.startDate = optStr(root, "startDate");
  data.endDate = optStr(root, "endDate");
  data.surveyor = optStr(root, "surveyor");
  data.totalPoints = count(root, "totalPoints");
  data.arrivedPoints = count(root, "arrivedPoints");
  data.plannedPoints = count(root, "plannedPoints");
  data.strataCount = count(root, "strataCount");
  data.sampleCount = count(root, "sampleCount");
  data.qualityCheckIssues = count(root, "qualityCheckIssues");
  data.qualityCheckWarnings = count(root, "qualityCheckWarnings");
  return ReportGenerator::textReport(data, generatedAt);
}

}  // namespace kiv::report
