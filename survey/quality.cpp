// The twelve project checks over the host's project tables.
//
// Each check is one statement (two for checks 10 and 11: a list, then one
// COUNT per listed point) whose rows become findings in the order SQLite
// returns them; none has an ORDER BY. Columns a check does not test for
// NULL read as 0, 0.0 or "" and show so in the message.
//
// Departures from the plain reading of the check rules:
//  - Check 9 divides in real arithmetic (see sql::kDepthAnomaly).
//  - Check 8 skips a work area whose outline cannot be read (not JSON, not
//    an array of [x, y, ...] vertices, fewer than 3 vertices) and goes on
//    with the next. Only the reading of the outline is guarded: a failure
//    while findings are made (an empty id maker, memory) ends the run like
//    anywhere else instead of silently dropping that area's findings.
#include "survey/quality.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/numfmt.h"

namespace kiv::quality {

using db::Statement;
using db::Value;
using geometry::Point2D;

namespace {

constexpr const char* kSurveyPoint = "survey_point";

// A point message begins with "孔 " and the code as read.
std::string hole(const std::string& code) { return "孔 " + code; }

// Prepares `text` with the project id bound at position 1.
Statement prepareForProject(db::Database& db, const char* text, const std::string& projectId) {
  Statement st = db.prepare(text);
  st.bind(1, Value::of(projectId));
  return st;
}

struct IdCode {
  std::string id;
  std::string code;
};

// Steps a statement whose columns 0 and 1 are a point's id and code to its
// end.
std::vector<IdCode> readIdCodes(Statement st) {
  std::vector<IdCode> rows;
  while (st.step()) rows.push_back({st.columnText(0), st.columnText(1)});
  return rows;
}

struct LocatedPoint {
  std::string id;
  std::string code;
  std::optional<double> x;
  std::optional<double> y;
};

struct WorkArea {
  std::string name;
  std::string geometry;
};

// The actual coordinate, else the designed one, each axis on its own.
std::optional<double> coordinate(const Statement& st, int actual, int design) {
  if (!st.columnIsNull(actual)) return st.columnDouble(actual);
  if (!st.columnIsNull(design)) return st.columnDouble(design);
  return std::nullopt;
}

// A work area's outline as a polygon, or nothing when it cannot be used:
// not JSON, not a non-empty array, a vertex that is not an array whose first
// two elements are numbers, or fewer than 3 vertices.
std::optional<std::vector<Point2D>> readOutline(const std::string& text) {
  json::Value outline;
  try {
    outline = json::parse(text);
  } catch (const json::Error&) {
    return std::nullopt;
  }
  if (outline.kind != json::Value::Kind::Array || outline.arrayItems.empty()) return std::nullopt;
  std::vector<Point2D> polygon;
  polygon.reserve(outline.arrayItems.size());
  for (const json::Value& vertex : outline.arrayItems) {
    if (vertex.kind != json::Value::Kind::Array || vertex.arrayItems.size() < 2) return std::nullopt;
    const json::Value& x = vertex.arrayItems[0];
    const json::Value& y = vertex.arrayItems[1];
    if (x.kind != json::Value::Kind::Number || y.kind != json::Value::Kind::Number) return std::nullopt;
    polygon.push_back({x.numberValue, y.numberValue});
  }
  if (polygon.size() < 3) return std::nullopt;
  return polygon;
}

// One run of the checks for one project: the findings in order.
class CheckRun {
 public:
  CheckRun(const QualityCheckService& service, db::Database& db, const std::string& projectId)
      : service_(service), db_(db), projectId_(projectId) {}

  std::vector<CheckResult> run() {
    duplicateCodes();
    arrivals();
    plannedPoints();
    pointsWithoutStrata();
    samplesOutOfBounds();
    layerOrder();
    pointsOutsideWorkAreas();
    depthAnomalies();
    pointsWithoutWaterLevels();
    pointsWithoutPhotos();
    parameterVersions();
    return std::move(findings_);
  }

 private:
  const QualityCheckService& service_;
  db::Database& db_;
  const std::string& projectId_;
  std::vector<CheckResult> findings_;

  Statement prepare(const char* text) { return prepareForProject(db_, text, projectId_); }

  void add(const char* type, const char* severity, std::string message) {
    findings_.push_back(service_.make(projectId_, type, severity, std::move(message)));
  }
  void addAbout(const char* entity, const std::string& entityId, const char* type, const char* severity,
                std::string message) {
    CheckResult finding = service_.make(projectId_, type, severity, std::move(message));
    finding.entity = entity;
    finding.entityId = entityId;
    findings_.push_back(std::move(finding));
  }

  // 1. Points without a code form one group of their own.
  void duplicateCodes() {
    Statement st = prepare(sql::kDuplicateCode);
    while (st.step()) {
      add("duplicate_code", "error",
          "孔号 \"" + st.columnText(0) + "\" 重复出现 " + std::to_string(st.columnInt(1)) + " 次");
    }
  }

  // 2 and 3, row by row: distance strictly over 5 m, fix strictly over 10 m.
  void arrivals() {
    Statement st = prepare(sql::kArrival);
    while (st.step()) {
      const std::string id = st.columnText(0);
      const std::string code = st.columnText(1);
      if (!st.columnIsNull(2) && st.columnDouble(2) > 5.0) {
        addAbout(kSurveyPoint, id, "arrival_distance_exceeded", "error",
                 hole(code) + " 到位偏差 " + toFixed(st.columnDouble(2), 2) + "m 超过阈值 5m");
      }
      if (!st.columnIsNull(3) && st.columnDouble(3) > 10.0) {
        addAbout(kSurveyPoint, id, "arrival_accuracy_insufficient", "warning",
                 hole(code) + " 到位定位精度 " + toFixed(st.columnDouble(3), 2) + "m 不满足要求");
      }
    }
  }

  // 4.
  void plannedPoints() {
    for (const IdCode& p : readIdCodes(prepare(sql::kPlanned))) {
      addAbout(kSurveyPoint, p.id, "planned_not_arrived", "info", hole(p.code) + " 仍为计划状态，尚未到位");
    }
  }

  // 5.
  void pointsWithoutStrata() {
    for (const IdCode& p : readIdCodes(prepare(sql::kMissingStratum))) {
      addAbout(kSurveyPoint, p.id, "missing_stratum", "warning", hole(p.code) + " 无地层记录");
    }
  }

  // 6. The statement decides; depths are shown as JavaScript prints them.
  void samplesOutOfBounds() {
    Statement st = prepare(sql::kSampleOutOfBounds);
    while (st.step()) {
      addAbout("sample", st.columnText(0), "sample_out_of_bounds", "error",
               "试样深度 [" + formatNumber(st.columnDouble(1)) + ", " + formatNumber(st.columnDouble(2)) +
                   "] 超出所属地层 [" + formatNumber(st.columnDouble(3)) + ", " +
                   formatNumber(st.columnDouble(4)) + "]");
    }
  }

  // 7. Layers n and n + 1 of one point, layer n holding a sample.
  void layerOrder() {
    Statement st = prepare(sql::kLayerOrder);
    while (st.step()) {
      add("layer_order_error", "error",
          "地层层序错误：第 " + std::to_string(st.columnInt(0)) + " 层底深 " + formatNumber(st.columnDouble(1)) +
              "m 超过第 " + std::to_string(st.columnInt(2)) + " 层顶深 " + formatNumber(st.columnDouble(3)) + "m");
    }
  }

  // 8. Work area by work area, point by point; points are read only when
  // the project has a work area.
  void pointsOutsideWorkAreas() {
    std::vector<WorkArea> areas;
    {
      Statement st = prepare(sql::kWorksites);
      while (st.step()) areas.push_back({st.columnText(1), st.columnText(2)});
    }
    if (areas.empty()) return;
    std::vector<LocatedPoint> points;
    {
      Statement st = prepare(sql::kLocatedPoints);
      while (st.step()) points.push_back({st.columnText(0), st.columnText(1), coordinate(st, 2, 4), coordinate(st, 3, 5)});
    }
    for (const WorkArea& area : areas) {
      const std::optional<std::vector<Point2D>> polygon = readOutline(area.geometry);
      if (!polygon) continue;
      for (const LocatedPoint& p : points) {
        if (!p.x || !p.y || geometry::crossingNumberInside({*p.x, *p.y}, *polygon)) continue;
        addAbout(kSurveyPoint, p.id, "point_outside_boundary", "warning",
                 hole(p.code) + " (" + toFixed(*p.x, 3) + ", " + toFixed(*p.y, 3) + ") 位于项目区域 \"" + area.name +
                     "\" 边界外");
      }
    }
  }

  // 9. The statement decides; a design depth of 0 shows "Infinity%".
  void depthAnomalies() {
    Statement st = prepare(sql::kDepthAnomaly);
    while (st.step()) {
      const double design = st.columnDouble(2);
      const double actual = st.columnDouble(3);
      const double difference = std::abs(actual - design);
      const double percentage = difference / design * 100;
      addAbout(kSurveyPoint, st.columnText(0), "depth_anomaly", "warning",
               hole(st.columnText(1)) + " 实际孔深 " + formatNumber(actual) + "m 与设计孔深 " + formatNumber(design) +
                   "m 相差 " + toFixed(difference, 1) + "m (" + toFixed(percentage, 1) + "%)");
    }
  }

  // 10. The statement does not tell 'drilling' from 'done', so the state
  // text names both.
  void pointsWithoutWaterLevels() {
    for (const IdCode& p : readIdCodes(prepare(sql::kDrilledPoints))) {
      if (db_.queryInt(sql::kWaterLevelCount, {Value::of(p.id)}) != 0) continue;
      addAbout(kSurveyPoint, p.id, "missing_water_level", "info", hole(p.code) + "（钻探中或已完成）无水位观测记录");
    }
  }

  // 11. Only photos of this project filed under the point count.
  void pointsWithoutPhotos() {
    for (const IdCode& p : readIdCodes(prepare(sql::kArrivedPoints))) {
      if (db_.queryInt(sql::kPhotoCount, {Value::of(projectId_), Value::of(p.id)}) != 0) continue;
      addAbout(kSurveyPoint, p.id, "missing_photo", "info", hole(p.code) + "（到位）无关联照片留证");
    }
  }

  // 12. One finding for two or more distinct versions.
  void parameterVersions() {
    std::vector<std::string> versions;
    {
      Statement st = prepare(sql::kParamVersions);
      while (st.step()) versions.push_back(st.columnText(0));
    }
    if (versions.size() < 2) return;
    std::string joined;
    for (std::size_t i = 0; i < versions.size(); ++i) joined += (i == 0 ? "" : "、") + versions[i];
    add("param_version_mismatch", "warning",
        "项目内存在 " + std::to_string(versions.size()) + " 种坐标参数版本：" + joined + "，可能导致坐标不一致");
  }
};

}  // namespace

QualityCheckService::QualityCheckService(db::Database& db) : QualityCheckService(db, defaultId, defaultNow) {}

QualityCheckService::QualityCheckService(db::Database& db, TextFn idFn, TextFn nowFn)
    : db_(db), idFn_(std::move(idFn)), nowFn_(std::move(nowFn)) {}

CheckResult QualityCheckService::make(const std::string& projectId, const std::string& type,
                                      const std::string& severity, std::string message) const {
  CheckResult finding;
  finding.id = idFn_();
  finding.projectId = projectId;
  finding.type = type;
  finding.severity = severity;
  finding.message = std::move(message);
  finding.createdAt = nowFn_();
  return finding;
}

std::vector<CheckResult> QualityCheckService::runCheck(const std::string& projectId) const {
  return CheckRun(*this, db_, projectId).run();
}

std::vector<CheckResult> QualityCheckService::getChecks(const std::string& projectId,
                                                       const std::optional<std::string>& type) const {
  Statement st = db_.prepare(type ? sql::kStoredFindingsOfType : sql::kStoredFindings);
  st.bind(1, Value::of(projectId));
  if (type) st.bind(2, Value::of(*type));
  std::vector<CheckResult> stored;
  while (st.step()) {
    CheckResult finding;
    finding.id = st.columnText(0);
    finding.projectId = st.columnText(1);
    finding.type = st.columnText(2);
    finding.severity = st.columnText(3);
    stored.push_back(std::move(finding));
  }
  return stored;
}

bool QualityCheckService::pointInPolygon(double x, double y, const std::vector<Point2D>& polygon) {
  return !polygon.empty() && geometry::crossingNumberInside({x, y}, polygon);
}

}  // namespace kiv::quality
