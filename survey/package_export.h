// Project packages: one survey project's rows as a folder of JSON files,
// one file per table, for handing the project over or archiving it.
//
// PackageExporter::exportPackage checks that the project is live, makes
// <outputDir>/<project name>_<stamp> (both parts sanitised, the folder kept
// inside outputDir) and writes the project's rows of sixteen tables into it,
// each file the two-blank indented JSON of queryRowsAsJson's value, written
// row by row as the rows are read. A table without rows gets no file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/db.h"
#include "core/json.h"

namespace kiv::report {

struct PackageExportInput {
  std::string projectId;
  std::string outputDir;  // absolute UTF-8 path
  std::string stamp;      // free text appended to the folder name
};

struct PackageExportResult {
  bool ok = false;  // false: the project is missing or deleted
  std::string path;  // the package folder, generic form, as joined
  std::int64_t fileCount = 0;
  std::int64_t totalBytes = 0;
};

struct PackageFile {
  const char* name;
  const char* sql;  // one parameter: the project id
  bool single;      // one row object (or null) instead of an array
};

extern const PackageFile kPackageFiles[16];

// The rows of the first statement of `sql` as JSON row objects (core/
// db_json.h): all of them in an array, or with `single` the first one, or
// null without rows.
json::Value queryRowsAsJson(db::Database& db, const std::string& sql, const std::vector<db::Value>& params,
                            bool single);

// True when `inner`, after lexical normalisation, lies strictly inside
// `outer`: the components of outer (a trailing empty one dropped) are a
// proper prefix of those of inner.
bool pathInside(const std::string& outer, const std::string& inner);

class PackageExporter {
 public:
  explicit PackageExporter(db::Database& db) : db_(db) {}

  // Errors: "Output directory must be absolute", "Invalid output path",
  // file-system errors of the folders, kiv::db::Error of a query,
  // "无法写入文件: " + a file's path. A failure leaves the files written
  // before it; the file being written is removed.
  PackageExportResult exportPackage(const PackageExportInput& input);

 private:
  db::Database& db_;
};

}  // namespace kiv::report
