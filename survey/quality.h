// kiv::quality: the twelve quality checks of one survey project.
//
// QualityCheckService::runCheck reads the project database (it writes
// nothing) and returns its findings check by check, in the fixed order
// below, row by row within a check:
//    1 duplicate_code                error    a code shared by several points
//    2 arrival_distance_exceeded     error    arrived more than 5 m off design
//    3 arrival_accuracy_insufficient warning  arrival fix worse than 10 m
//    4 planned_not_arrived           info     point still planned
//    5 missing_stratum               warning  drilled point without strata
//    6 sample_out_of_bounds          error    sample outside its stratum
//    7 layer_order_error             error    sampled layer deeper than next
//    8 point_outside_boundary        warning  point outside a work area
//    9 depth_anomaly                 warning  depth off design by >2 m or >20 %
//   10 missing_water_level           info     drilled point without levels
//   11 missing_photo                 info     arrived point without photo
//   12 param_version_mismatch        warning  several parameter versions
// Checks 2 and 3 share one statement: per row the check 2 finding comes
// first. Every statement is prepared anew per run with the project id bound
// as text; any database failure ends the run with kiv::db::Error and no
// findings.
//
// The statement texts are public so that tests prepare each of them against
// the host's schema.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/db.h"
#include "geo/geometry.h"
#include "survey/quality_finding.h"

namespace kiv::quality {

namespace sql {
inline constexpr const char* kDuplicateCode =
    "SELECT code, COUNT(*) as cnt FROM survey_points WHERE project_id = ? GROUP BY code HAVING cnt > 1";
inline constexpr const char* kArrival =
    "SELECT id, code, arrival_distance, arrival_accuracy, status FROM survey_points WHERE project_id = ? AND "
    "status = 'arrived'";
inline constexpr const char* kPlanned = "SELECT id, code FROM survey_points WHERE project_id = ? AND status = 'planned'";
inline constexpr const char* kMissingStratum =
    "SELECT sp.id, sp.code FROM survey_points sp LEFT JOIN strata s ON sp.id = s.survey_point_id WHERE "
    "sp.project_id = ? AND sp.status IN ('done', 'drilling') GROUP BY sp.id HAVING COUNT(s.id) = 0";
inline constexpr const char* kSampleOutOfBounds =
    "SELECT s.id, s.depth_from, s.depth_to, st.top_depth, st.bottom_depth FROM samples s JOIN strata st ON "
    "s.stratum_id = st.id JOIN survey_points sp ON st.survey_point_id = sp.id WHERE sp.project_id = ? AND "
    "(s.depth_from < st.top_depth OR s.depth_to > st.bottom_depth)";
inline constexpr const char* kLayerOrder =
    "SELECT s1.seq, s1.bottom_depth, s2.seq as next_seq, s2.top_depth as next_top FROM strata s1 JOIN strata s2 ON "
    "s1.survey_point_id = s2.survey_point_id AND s2.seq = s1.seq + 1 JOIN survey_points sp ON s1.survey_point_id "
    "= sp.id WHERE sp.project_id = ? AND s1.id IN (SELECT stratum_id FROM samples) AND s1.bottom_depth > "
    "s2.top_depth";
inline constexpr const char* kWorksites =
    "SELECT id, name, geometry FROM worksites WHERE project_id = ? AND geometry IS NOT NULL";
inline constexpr const char* kLocatedPoints =
    "SELECT id, code, actual_x, actual_y, design_x, design_y FROM survey_points WHERE project_id = ? AND (actual_x "
    "IS NOT NULL OR design_x IS NOT NULL)";
// The ratio is taken in real arithmetic ("* 1.0"): depths stored as
// integers would otherwise divide as integers, and design 5 / actual 7
// (40 %) would pass.
inline constexpr const char* kDepthAnomaly =
    "SELECT sp.id, sp.code, sp.depth_design, sp.depth_actual FROM survey_points sp WHERE sp.project_id = ? AND "
    "sp.depth_design IS NOT NULL AND sp.depth_actual IS NOT NULL AND (ABS(sp.depth_actual - sp.depth_design) > "
    "2.0 OR (sp.depth_design > 0 AND ABS(sp.depth_actual - sp.depth_design) * 1.0 / sp.depth_design > 0.2))";
inline constexpr const char* kDrilledPoints =
    "SELECT sp.id, sp.code FROM survey_points sp WHERE sp.project_id = ? AND sp.status IN ('done', 'drilling')";
inline constexpr const char* kWaterLevelCount = "SELECT COUNT(*) FROM water_levels WHERE survey_point_id = ?";
inline constexpr const char* kArrivedPoints =
    "SELECT id, code FROM survey_points WHERE project_id = ? AND status = 'arrived'";
inline constexpr const char* kPhotoCount =
    "SELECT COUNT(*) FROM photos WHERE project_id = ? AND ref_type = 'survey_point' AND ref_id = ?";
inline constexpr const char* kParamVersions =
    "SELECT params_version, COUNT(*) as cnt FROM survey_points WHERE project_id = ? AND params_version IS NOT NULL "
    "GROUP BY params_version";
// The findings the host stored, warnings first, then info, then errors
// (severity text descending), newest first within one severity.
inline constexpr const char* kStoredFindings =
    "SELECT * FROM quality_checks WHERE project_id = ? ORDER BY severity DESC, created_at DESC";
inline constexpr const char* kStoredFindingsOfType =
    "SELECT * FROM quality_checks WHERE project_id = ? AND type = ? ORDER BY severity DESC, created_at DESC";
}  // namespace sql

class QualityCheckService {
 public:
  using TextFn = std::function<std::string()>;

  // Findings get defaultId() and defaultNow().
  explicit QualityCheckService(db::Database& db);
  // The two functions are taken as given: an empty one stays empty, and the
  // first finding then throws std::bad_function_call.
  QualityCheckService(db::Database& db, TextFn idFn, TextFn nowFn);

  // A finding without entity, entity id or details; the id maker is called
  // before the clock.
  CheckResult make(const std::string& projectId, const std::string& type, const std::string& severity,
                   std::string message) const;

  std::vector<CheckResult> runCheck(const std::string& projectId) const;

  // The findings stored in quality_checks for the project, of `type` only
  // when one is given (the empty text is a type). Columns 0 to 3 of each row
  // fill id, projectId, type and severity by position, whatever their
  // names; message and createdAt stay empty. No id maker or clock is called.
  std::vector<CheckResult> getChecks(const std::string& projectId, const std::optional<std::string>& type) const;

  // Even-odd test of check 8 (see crossingNumberInside): the left and
  // bottom edges of a square count as inside, the right and top edges as
  // outside. False for an empty polygon; any other vertex count is tested.
  static bool pointInPolygon(double x, double y, const std::vector<geometry::Point2D>& polygon);

 private:
  db::Database& db_;
  TextFn idFn_;
  TextFn nowFn_;
};

}  // namespace kiv::quality
