// A project database for one test: the host's schema
// (tests/fixtures/project_schema.sql) loaded into a fresh file.
#pragma once

#include <string>

#include "core/db.h"

namespace kiv_test {

// KIV_FIXTURE_DIR is set by tests/CMakeLists.txt to the source folder of the
// fixtures, so the tests find them from any build folder.
inline std::string projectSchemaPath() { return std::string(KIV_FIXTURE_DIR) + "/project_schema.sql"; }

// Opens (creating) the database at `path` and creates every project table.
inline kiv::db::Database openProjectDb(const std::string& path) {
  kiv::db::Database db(path);
  db.executeFile(projectSchemaPath());
  return db;
}

}  // namespace kiv_test
