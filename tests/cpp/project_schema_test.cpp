// The host's project schema fixture: it loads into a fresh database through
// Database::executeFile, holds every table with the columns the kernel's
// statements name, and keeps the column order the stored-findings listing
// relies on.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/db.h"
#include "tests/cpp/project_db.h"
#include "tests/cpp/scratch_dir.h"

namespace {

using kiv::db::Database;
using kiv::db::Value;

// The columns each table must have because a kernel statement names them.
const std::map<std::string, std::vector<std::string>>& namedColumns() {
  static const std::map<std::string, std::vector<std::string>> columns = {
      {"projects",
       {"id", "name", "code", "client", "location", "crs_id", "params_id", "stage", "note", "created_at",
        "updated_at", "deleted_at"}},
      {"survey_points",
       {"id", "project_id", "code", "status", "arrival_distance", "arrival_accuracy", "actual_x", "actual_y",
        "design_x", "design_y", "depth_design", "depth_actual", "params_version", "wgs_lat", "wgs_lon",
        "ground_elev"}},
      {"strata", {"id", "survey_point_id", "seq", "top_depth", "bottom_depth"}},
      {"samples", {"id", "stratum_id", "depth_from", "depth_to"}},
      {"water_levels", {"survey_point_id", "observed_at"}},
      {"worksites", {"id", "project_id", "name", "geometry", "created_at"}},
      {"photos",
       {"id", "project_id", "ref_type", "ref_id", "file_path", "thumb_path", "sha256", "wgs_lat", "wgs_lon",
        "altitude", "accuracy", "taken_at", "device_id", "direction", "note", "watermark_rendered", "created_at",
        "updated_at"}},
      {"quality_checks", {"id", "project_id", "type", "severity", "created_at"}},
      {"control_points", {"project_id", "created_at"}},
      {"tracks",
       {"id", "project_id", "name", "purpose", "start_at", "end_at", "distance_m", "point_count", "state",
        "updated_at", "created_at"}},
      {"track_points", {"track_id", "seq"}},
      {"layers", {"project_id", "z_order"}},
      {"annotations",
       {"id", "project_id", "geom_type", "geometry", "style_json", "label", "length_m", "area_sqm", "perimeter_m",
        "created_at", "updated_at"}},
      {"profiles", {"project_id", "created_at"}},
      {"routes", {"project_id", "created_at"}},
      {"calc_results", {"project_id", "created_at"}},
  };
  return columns;
}

std::vector<std::string> columnsOf(Database& db, const std::string& table) {
  auto st = db.prepare("SELECT name FROM pragma_table_info(?) ORDER BY cid");
  st.bind(1, Value::of(table));
  std::vector<std::string> names;
  while (st.step()) names.push_back(st.columnText(0));
  return names;
}

TEST(ProjectSchema, EveryTableHoldsTheColumnsTheKernelNames) {
  kiv_test::ScratchDir dir;
  Database db = kiv_test::openProjectDb(dir.file("project.db"));

  std::set<std::string> tables;
  auto st = db.prepare("SELECT name FROM sqlite_schema WHERE type = 'table'");
  while (st.step()) tables.insert(st.columnText(0));
  std::set<std::string> expected;
  for (const auto& [table, columns] : namedColumns()) expected.insert(table);
  EXPECT_EQ(tables, expected);

  for (const auto& [table, columns] : namedColumns()) {
    const std::vector<std::string> actual = columnsOf(db, table);
    const std::set<std::string> present(actual.begin(), actual.end());
    for (const std::string& column : columns) EXPECT_TRUE(present.count(column)) << table << "." << column;
  }
  const std::vector<std::string> findings = columnsOf(db, "quality_checks");
  ASSERT_GE(findings.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(findings.begin(), findings.begin() + 4),
            (std::vector<std::string>{"id", "project_id", "type", "severity"}));
  EXPECT_EQ(db.queryText("PRAGMA integrity_check"), "ok");
}

TEST(ProjectSchema, LoadingTwiceChangesNothingAndCodesMayRepeat) {
  kiv_test::ScratchDir dir;
  Database db = kiv_test::openProjectDb(dir.file("project.db"));
  db.executeFile(kiv_test::projectSchemaPath());
  // A repeated hole code is a quality finding, so the schema must store it.
  db.exec("INSERT INTO survey_points (id, project_id, code) VALUES ('a', 'p', 'ZK1'), ('b', 'p', 'ZK1')");
  EXPECT_EQ(db.count("survey_points"), 2);
  EXPECT_EQ(db.queryText("SELECT status FROM survey_points WHERE id = 'a'"), "planned");
}

}  // namespace
