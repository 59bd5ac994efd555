// kiv::report: the report of one survey project.
//
// ReportData is the project's descriptive fields and seven counts, built
// afresh from the project database by ReportGenerator::generateReportData
// (nothing is written) and written as compact JSON by reportDataToJson. The
// text report is its fixed Chinese plain-text form (textReport), rendered
// with the generator's clock (generateTextReport), from report JSON
// (reportTextFromJson) or into a file (saveReport).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/db.h"

namespace kiv::report {

namespace sql {
inline constexpr const char* kProject =
    "SELECT name, code, client, location, crs_id, created_at, updated_at FROM projects WHERE id = ? AND deleted_at "
    "IS NULL";
inline constexpr const char* kPointCounts =
    "SELECT COUNT(*) as total, SUM(CASE WHEN status = 'arrived' THEN 1 ELSE 0 END) as arrived, SUM(CASE WHEN status "
    "= 'planned' THEN 1 ELSE 0 END) as planned FROM survey_points WHERE project_id = ?";
inline constexpr const char* kStrataCount =
    "SELECT COUNT(*) as total FROM strata s JOIN survey_points sp ON s.survey_point_id = sp.id WHERE sp.project_id = ?";
inline constexpr const char* kSampleCount =
    "SELECT COUNT(*) as total FROM samples s JOIN strata st ON s.stratum_id = st.id JOIN survey_points sp ON "
    "st.survey_point_id = sp.id WHERE sp.project_id = ?";
inline constexpr const char* kFindingCounts =
    "SELECT SUM(CASE WHEN severity = 'error' THEN 1 ELSE 0 END) as errors, SUM(CASE WHEN severity = 'warning' THEN 1 "
    "ELSE 0 END) as warnings FROM quality_checks WHERE project_id = ?";
}  // namespace sql

struct ReportSection {
  std::string title;
  std::string content;
  std::int32_t order = 0;
};

// Each field bears the name of its JSON key.
struct ReportData {
  std::string projectName;
  std::optional<std::string> projectCode;
  std::optional<std::string> client;
  std::optional<std::string> location;
  std::string crsName;
  std::optional<std::string> crsParams;  // only report JSON supplies it
  std::optional<std::string> startDate;
  std::optional<std::string> endDate;
  std::optional<std::string> surveyor;  // only report JSON supplies it
  std::int64_t totalPoints = 0;
  std::int64_t arrivedPoints = 0;
  std::int64_t plannedPoints = 0;
  std::int64_t strataCount = 0;
  std::int64_t sampleCount = 0;
  std::int64_t qualityCheckIssues = 0;    // stored findings of severity 'error'
  std::int64_t qualityCheckWarnings = 0;  // stored findings of severity 'warning'
  std::vector<ReportSection> sections;    // never filled from the database
};

// Compact JSON: absent optional fields are left out, counts are numbers,
// "sections" is always written.
std::string reportDataToJson(const ReportData& data);

// The text report of report JSON. Members of another kind than expected
// count as missing; counts are truncated toward zero and saturated to the
// 64-bit range (1e400 gives the maximum, NaN cannot occur in JSON). Invalid
// JSON throws kiv::json::Error.
std::string reportTextFromJson(const std::string& json, const std::string& generatedAt);

class ReportGenerator {
 public:
  using Clock = std::function<std::string()>;

  // The clock is the local time as "%Y/%m/%d %H:%M:%S".
  explicit ReportGenerator(db::Database& db);
  // An empty clock stays empty: rendering with it throws
  // std::bad_function_call.
  ReportGenerator(db::Database& db, Clock clock);

  // The data of a live project; nothing when no row has the id or the row is
  // marked deleted. Database failures throw kiv::db::Error.
  std::optional<ReportData> generateReportData(const std::string& projectId) const;

  // The 24 to 29 lines of the report joined by "\n", without a final line
  // feed. Never fails.
  static std::string textReport(const ReportData& data, const std::string& generatedAt);
  // textReport with one reading of the clock.
  std::string generateTextReport(const ReportData& data) const;

  // Writes generateTextReport(data) to `path` whole (creating missing parent
  // folders) through a temporary sibling path + ".tmp-" + a random number in
  // 0..32767, created exclusively (mode 0644, never through a link); a taken
  // name draws another, at most 16 in all. Returns `path` as given.
  std::string saveReport(const ReportData& data, const std::string& path) const;

 private:
  db::Database& db_;
  Clock clock_;
};

}  // namespace kiv::report
