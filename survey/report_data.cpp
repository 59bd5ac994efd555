// Report data: the project row and the seven counts, and the JSON form.
//
// Only the project row is filtered by deleted_at; the counts take every row
// of the project. A count statement that yields no row, and a SUM over no
// rows (NULL), count 0.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "survey/report.h"

namespace kiv::report {

namespace {

using db::Statement;
using db::Value;

// "%Y/%m/%d %H:%M:%S" of the machine's local time.
std::string localClock() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return std::string(text, n);
}

std::optional<std::string> optionalText(const Statement& st, int column) {
  if (st.columnIsNull(column)) return std::nullopt;
  return st.columnText(column);
}

// The date part of a time text: its first 10 bytes, when it has that many.
std::optional<std::string> datePart(const Statement& st, int column) {
  if (st.columnIsNull(column)) return std::nullopt;
  std::string text = st.columnText(column);
  if (text.size() < 10) return std::nullopt;
  text.resize(10);
  return text;
}

// Steps `sql` once for the project and stores its columns, read as
// integers, in `counts`; no row leaves them as they are.
void readCounts(db::Database& db, const char* sql, const std::string& projectId,
                std::initializer_list<std::int64_t*> counts) {
  Statement st = db.prepare(sql);
  st.bind(1, Value::of(projectId));
  if (!st.step()) return;
  int column = 0;
  for (std::int64_t* count : counts) *count = st.columnInt(column++);
}

}  // namespace

ReportGenerator::ReportGenerator(db::Database& db) : ReportGenerator(db, localClock) {}

ReportGenerator::ReportGenerator(db::Database& db, Clock clock) : db_(db), clock_(std::move(clock)) {}

std::optional<ReportData> ReportGenerator::generateReportData(const std::string& projectId) const {
  ReportData data;
  {
    Statement st = db_.prepare(sql::kProject);
    st.bind(1, Value::of(projectId));
    if (!st.step()) return std::nullopt;
    data.projectName = st.columnText(0);
    data.projectCode = optionalText(st, 1);
    data.client = optionalText(st, 2);
    data.location = optionalText(st, 3);
    data.crsName = st.columnText(4);
    if (data.crsName.empty()) data.crsName = "WGS-84";
    data.startDate = datePart(st, 5);
    data.endDate = datePart(st, 6);
  }
  readCounts(db_, sql::kPointCounts, projectId, {&data.totalPoints, &data.arrivedPoints, &data.plannedPoints});
  readCounts(db_, sql::kStrataCount, projectId, {&data.strataCount});
  readCounts(db_, sql::kSampleCount, projectId, {&data.sampleCount});
  readCounts(db_, sql::kFindingCounts, projectId, {&data.qualityCheckIssues, &data.qualityCheckWarnings});
  return data;
}

std::string reportDataToJson(const ReportData& data) {
  using json::Value;
  std::vector<Value::Member> members;
  const auto text = [&](const char* key, const std::string& value) { members.emplace_back(key, Value::string(value)); };
  const auto optional = [&](const char* key, const std::optional<std::string>& value) {
    if (value) text(key, *value);
  };
  const auto count = [&](const char* key, std::int64_t value) {
    members.emplace_back(key, Value::number(static_cast<double>(value)));
  };
  text("projectName", data.projectName);
  optional("projectCode", data.projectCode);
  optional("client", data.client);
  optional("location", data.location);
  text("crsName", data.crsName);
  optional("crsParams", data.crsParams);
  optional("startDate", data.startDate);
  optional("endDate", data.endDate);
  optional("surveyor", data.surveyor);
  count("totalPoints", data.totalPoints);
  count("arrivedPoints", data.arrivedPoints);
  count("plannedPoints", data.plannedPoints);
  count("strataCount", data.strataCount);
  count("sampleCount", data.sampleCount);
  count("qualityCheckIssues", data.qualityCheckIssues);
  count("qualityCheckWarnings", data.qualityCheckWarnings);
  std::vector<Value> sections;
  for (const ReportSection& s : data.sections) {
    sections.push_back(Value::object({{"title", Value::string(s.title)},
                                      {"content", Value::string(s.content)},
                                      {"order", Value::number(s.order)}}));
  }
  members.emplace_back("sections", Value::array(std::move(sections)));
  return Value::object(std::move(members)).dump();
}

}  // namespace kiv::report
