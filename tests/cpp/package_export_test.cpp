// Project package export: folder names from hostile project names, the
// output folder rules, links and FIFOs in the package's place, re-export, a
// missing table, and every file equal to dumpPretty(2) of queryRowsAsJson.
#include "survey/package_export.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/fs.h"
#include "tests/cpp/child_process.h"
#include "tests/cpp/project_db.h"
#include "tests/cpp/refusal.h"
#include "tests/cpp/scratch_dir.h"

namespace {

using kiv::report::PackageExporter;
using kiv::report::PackageExportResult;
using kiv::report::queryRowsAsJson;

// The scratch folder holds a project database, with an exporter over it and the output path.
// Members are built in declaration order, so db exists before the exporter takes it.
class PackageExportTest : public ::testing::Test {
 protected:
  kiv_test::ScratchDir dir;
  kiv::db::Database db = kiv_test::openProjectDb(dir.file("project.db"));
  PackageExporter exporter{db};
  std::string out = dir.file("out");

  // Project P has a name with a blank and non-ASCII characters, while D is soft-deleted. Point z
  // belongs to another project and must never appear, and one track point stores a blob as its
  // longitude.
  void SetUp() override {
    db.exec(
        "INSERT INTO projects (id, name, code, created_at) VALUES ('P', '城东 项目', 'C1', '2024-01-01');"
        "INSERT INTO projects (id, name, deleted_at) VALUES ('D', 'gone', '2024-02-02');"
        "INSERT INTO survey_points (id, project_id, code, status, depth_design) VALUES ('a', 'P', 'B', 'done', 5),"
        "  ('b', 'P', 'A', 'planned', 7), ('z', 'Q', 'A', 'planned', 1);"
        "INSERT INTO strata (id, survey_point_id, seq, top_depth, bottom_depth) VALUES ('s1', 'a', 1, 0, 2);"
        "INSERT INTO photos (id, project_id, ref_type, ref_id, taken_at) VALUES ('ph', 'P', 'survey_point', 'a', 't');"
        "INSERT INTO tracks (id, project_id, created_at) VALUES ('t', 'P', '1');"
        "INSERT INTO track_points (track_id, seq, lat, lon) VALUES ('t', 2, 1.5, 2), ('t', 1, 3, x'0001');"
        "INSERT INTO quality_checks (id, project_id, type, severity, created_at) VALUES ('q', 'P', 'x', 'info', '1')");
  }

  // Renames P in place to drive the folder-naming cases.
  void rename(const std::string& name) {
    db.run("UPDATE projects SET name = ? WHERE id = 'P'", {kiv::db::Value::of(name)});
  }
};

TEST_F(PackageExportTest, EveryFileIsThePrettyJsonOfItsQuery) {
  // The arguments are the project id, the output folder and a stamp. The stamp's blank and colon
  // become dashes in the folder name: "2024-05-06 07:08" becomes "_2024-05-06-07-08".
  const PackageExportResult r = exporter.exportPackage({"P", out, "2024-05-06 07:08"});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.path, out + "/城东 项目_2024-05-06-07-08");
  std::int64_t bytes = 0;
  std::int64_t files = 0;
  // For each package file, the expected content is recomputed from the same SQL with P as the
  // parameter.
  for (const kiv::report::PackageFile& table : kiv::report::kPackageFiles) {
    const kiv::json::Value value = queryRowsAsJson(db, table.sql, {kiv::db::Value::of("P")}, table.single);
    const std::filesystem::path file = std::filesystem::path(r.path) / table.name;
    // A list table with no rows gets no file at all, while a single-row file is always written.
    if (!table.single && value.size() == 0) {
      EXPECT_FALSE(std::filesystem::exists(file)) << table.name;
      continue;
    }
    // The JSON array must hold exactly as many items as the query has rows.
    if (!table.single) {
      EXPECT_EQ(static_cast<std::int64_t>(value.size()),
                db.queryInt(std::string("SELECT COUNT(*) FROM (") + table.sql + ")", {kiv::db::Value::of("P")}))
          << table.name;
    }
    const std::string text = kiv::fs::readFileUtf8(file.string());
    // The file must be byte for byte the pretty JSON with an indent of 2.
    EXPECT_EQ(text, value.dumpPretty(2)) << table.name;
    EXPECT_NO_THROW(kiv::json::parse(text));
    bytes += static_cast<std::int64_t>(text.size());
    ++files;
  }
  EXPECT_EQ(files, 7);  // project, points, strata, tracks, track points, photos, findings
  EXPECT_EQ(r.fileCount, files);
  // totalBytes is the sum of the file sizes.
  EXPECT_EQ(r.totalBytes, bytes);
  const kiv::json::Value project = kiv::json::parse(kiv::fs::readFileUtf8(r.path + "/project.json"));
  EXPECT_EQ(project.kind, kiv::json::Value::Kind::Object);
  const kiv::json::Value points = kiv::json::parse(kiv::fs::readFileUtf8(r.path + "/survey_points.json"));
  // Only P's two points appear, and "A" comes first, so points are ordered by code rather than by
  // id.
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points.arrayItems[0].find("code")->asString(), "A");
}

TEST_F(PackageExportTest, HostileNamesStayInsideTheOutputFolder) {
  // The names hold dot segments, separators, a drive prefix, an embedded NUL, ":" and "?", blanks
  // only, and nothing at all.
  const std::string names[] = {"..", "../../x", "a/../../b", "C:\\x", std::string("n\0ul/..", 7), "名称/带:符号?", "   ", ""};
  for (const std::string& name : names) {
    rename(name);
    const PackageExportResult r = exporter.exportPackage({"P", out, "s"});
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(kiv::report::pathInside(out, r.path)) << r.path;
    // Each package folder is a direct child of the output folder.
    EXPECT_EQ(std::filesystem::path(r.path).parent_path(), std::filesystem::path(out)) << r.path;
  }
  rename("名称/带:符号?");
  // "/", ":" and "?" each become "_". With an empty stamp, the name still ends in the joining "_".
  EXPECT_EQ(exporter.exportPackage({"P", out, ""}).path, out + "/名称_带_符号__");
  rename("  ");
  // A name of blanks falls back to "project".
  EXPECT_EQ(exporter.exportPackage({"P", out, "x"}).path, out + "/project_x");
  // A 300-byte name passes the length limit for one file name. The filesystem error reaches the
  // caller, and the folder is left absent or empty.
  rename(std::string(300, 'n'));
  try {
    exporter.exportPackage({"P", dir.file("long"), "s"});
    FAIL();
  } catch (const std::filesystem::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::filename_too_long);
  }
  EXPECT_TRUE(!std::filesystem::exists(dir.file("long")) || std::filesystem::is_empty(dir.file("long")));
}

TEST_F(PackageExportTest, OutputFolderRules) {
  // A soft-deleted and an unknown project give ok false. These paths would throw for P, so the
  // project is looked up before the folder is checked.
  EXPECT_FALSE(exporter.exportPackage({"D", "relative", "s"}).ok);
  EXPECT_FALSE(exporter.exportPackage({"nobody", "", "s"}).ok);
  // Empty, relative and backslash-led paths are all refused with the same message.
  for (const char* bad : {"", "relative", "\\x"}) {
    try {
      exporter.exportPackage({"P", bad, "s"});
      FAIL() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Output directory must be absolute");
    }
  }
  // A trailing slash and a ".." segment are accepted; the second puts the package directly in dir.
  EXPECT_TRUE(exporter.exportPackage({"P", out + "/", "s"}).ok);
  EXPECT_TRUE(exporter.exportPackage({"P", dir.file("a/.."), "s"}).ok);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "城东 项目_s"));
  // pathInside is strict: the root contains its children, a folder does not contain itself, and a
  // sibling that shares a prefix is outside.
  EXPECT_TRUE(kiv::report::pathInside("/", "/x_s"));
  EXPECT_FALSE(kiv::report::pathInside("/out", "/out"));
  EXPECT_FALSE(kiv::report::pathInside("/out", "/outer/x"));
}

TEST_F(PackageExportTest, LinksInThePackagesPlaceAreRefused) {
  const std::string target = dir.file("elsewhere");
  std::filesystem::create_directories(target);
  std::filesystem::create_directories(out);
  // A symlink, at the package folder's name, to a folder elsewhere.
  ASSERT_EQ(::symlink(target.c_str(), (out + "/城东 项目_s").c_str()), 0);
  try {
    exporter.exportPackage({"P", out, "s"});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Invalid output path");
  }
  EXPECT_TRUE(std::filesystem::is_empty(target));

  const std::string victim = dir.file("victim.txt");
  kiv::fs::writeFileUtf8(victim, "keep");
  std::filesystem::create_directories(out + "/城东 项目_t");
  // A symlink at one table's file name inside a real package folder.
  ASSERT_EQ(::symlink(victim.c_str(), (out + "/城东 项目_t/photos.json").c_str()), 0);
  try {
    exporter.exportPackage({"P", out, "t"});
    FAIL();
  } catch (const std::runtime_error& e) {
    // The message names the file that could not be written.
    EXPECT_EQ(std::string(e.what()), "无法写入文件: " + out + "/城东 项目_t/photos.json");
  }
  EXPECT_EQ(kiv::fs::readFileUtf8(victim), "keep");
}

// A FIFO at a table's file name, first with no reader (opening it for
// writing would wait for one), then with a reader (it opens at once): each
// time the export fails at once and not a byte reaches the FIFO. The export
// runs in a child, so a blocking open fails the test instead of hanging it.
TEST_F(PackageExportTest, AFifoInAFilesPlaceFailsAtOnceUntouched) {
  const std::string folder = out + "/城东 项目_f";
  const std::string fifo = folder + "/tracks.json";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string dbPath = dir.file("project.db");
  // The child opens its own connection to the same database file.
  const auto exportInChild = [&] {
    return kiv_test::runInChild(std::chrono::seconds(20), [&] {
      kiv::db::Database own(dbPath);
      return kiv_test::failure([&] { PackageExporter(own).exportPackage({"P", out, "f"}); });
    });
  };
  EXPECT_EQ(exportInChild(), "无法写入文件: " + fifo) << "without a reader";

  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(exportInChild(), "无法写入文件: " + fifo) << "with a reader";
  char byte = 0;
  // With no writer left, read returns 0 (end of file) rather than a byte.
  EXPECT_EQ(::read(reader, &byte, 1), 0) << "bytes reached the FIFO";
  ::close(reader);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST_F(PackageExportTest, ReExportRemovesFilesOfTablesWithoutRows) {
  const PackageExportResult first = exporter.exportPackage({"P", out, "s"});
  ASSERT_TRUE(std::filesystem::exists(first.path + "/photos.json"));
  db.exec("DELETE FROM photos");
  const PackageExportResult second = exporter.exportPackage({"P", out, "s"});
  EXPECT_FALSE(std::filesystem::exists(second.path + "/photos.json"));
  // The stale photos.json is removed and drops out of the count.
  EXPECT_EQ(second.fileCount, first.fileCount - 1);
}

TEST_F(PackageExportTest, AMissingTableFailsAfterTheFilesBeforeIt) {
  // Dropping routes makes its query fail. The files before it stay written, so quality_checks.json
  // comes before routes.json in the export order.
  db.exec("DROP TABLE routes");
  EXPECT_THROW(exporter.exportPackage({"P", out, "s"}), kiv::db::Error);
  EXPECT_TRUE(std::filesystem::exists(out + "/城东 项目_s/quality_checks.json"));
  EXPECT_FALSE(std::filesystem::exists(out + "/城东 项目_s/routes.json"));
}

// Both columns named "a" are kept in the object. A single query with no row gives null, and with a
// row it gives an object in which SQL NULL is null.
TEST(QueryRowsAsJson, RepeatedNamesAndSingleRows) {
  kiv_test::ScratchDir dir;
  kiv::db::Database db(dir.file("x.db"));
  EXPECT_EQ(queryRowsAsJson(db, "SELECT 1 AS a, 2 AS a", {}, false).dump(), R"([{"a":1,"a":2}])");
  EXPECT_EQ(queryRowsAsJson(db, "SELECT 1 AS a WHERE 0", {}, true).dump(), "null");
  EXPECT_EQ(queryRowsAsJson(db, "SELECT ? AS t, NULL AS n", {kiv::db::Value::of("x")}, true).dump(),
            R"({"t":"x","n":null})");
}

}  // namespace
