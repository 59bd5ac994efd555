// Every SQL text the survey services run prepares against the host's
// project schema (tests/fixtures/project_schema.sql): a table or column the
// schema lacks fails here rather than in a host's database.
#include <gtest/gtest.h>

#include <string>

#include "survey/package_export.h"
#include "survey/quality.h"
#include "survey/report.h"
#include "tests/cpp/project_db.h"
#include "tests/cpp/scratch_dir.h"

namespace {

namespace q = kiv::quality::sql;
namespace r = kiv::report::sql;

const char* const kStatements[] = {
    q::kDuplicateCode, q::kArrival,       q::kPlanned,        q::kMissingStratum, q::kSampleOutOfBounds,
    q::kLayerOrder,    q::kWorksites,     q::kLocatedPoints,  q::kDepthAnomaly,   q::kDrilledPoints,
    q::kWaterLevelCount, q::kArrivedPoints, q::kPhotoCount, q::kParamVersions, q::kStoredFindings,
    q::kStoredFindingsOfType, r::kProject, r::kPointCounts, r::kStrataCount, r::kSampleCount, r::kFindingCounts,
};

TEST(ProjectSql, EveryStatementPreparesAgainstTheHostSchema) {
  kiv_test::ScratchDir dir;
  kiv::db::Database db = kiv_test::openProjectDb(dir.file("project.db"));
  for (const char* text : kStatements) {
    EXPECT_NO_THROW(db.prepare(text)) << text;
  }
  for (const kiv::report::PackageFile& file : kiv::report::kPackageFiles) {
    EXPECT_NO_THROW(db.prepare(file.sql)) << file.sql;
  }
}

}  // namespace
