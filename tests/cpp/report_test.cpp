// Stored findings listed back by the check service, and saving a text
// report: folders, whole replacement, temporary names that are taken, and a
// failed rename whose temporary file cannot be removed.
#include "survey/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/fs.h"
#include "survey/quality.h"
#include "tests/cpp/capabilities.h"
#include "tests/cpp/child_process.h"
#include "tests/cpp/project_db.h"
#include "tests/cpp/refusal.h"
#include "tests/cpp/scratch_dir.h"

namespace {

using kiv::quality::CheckResult;
using kiv::quality::QualityCheckService;
using kiv::report::ReportData;
using kiv::report::ReportGenerator;

std::vector<std::string> ids(const std::vector<CheckResult>& found) {
  std::vector<std::string> out;
  for (const CheckResult& f : found) out.push_back(f.id);
  return out;
}

class StoredFindingsTest : public ::testing::Test {
 protected:
  kiv_test::ScratchDir dir;
  kiv::db::Database db = kiv_test::openProjectDb(dir.file("project.db"));
  const QualityCheckService service{db, nullptr, nullptr};  // neither may be called

  void SetUp() override {
    // Six rows: five for project P across three severities, with two that share a date and one
    // whose type is empty, plus one for project Q that no query for P may return.
    db.exec(
        "INSERT INTO quality_checks (id, project_id, type, severity, message, created_at) VALUES "
        "('e-old', 'P', 'duplicate_code', 'error', 'm', '2024-01-01T00:00:00.000Z'),"
        "('w-old', 'P', 'missing_photo', 'warning', 'm', '2024-01-01T00:00:00.000Z'),"
        "('i-new', 'P', 'missing_photo', 'info', 'm', '2024-02-01T00:00:00.000Z'),"
        "('e-new', 'P', '', 'error', 'm', '2024-03-01T00:00:00.000Z'),"
        "('w-new', 'P', 'missing_photo', 'warning', 'm', '2024-02-01T00:00:00.000Z'),"
        "('other', 'Q', 'missing_photo', 'warning', 'm', '2024-05-01T00:00:00.000Z')");
  }
};

TEST_F(StoredFindingsTest, WarningsThenInfoThenErrorsNewestFirst) {
  const std::vector<CheckResult> found = service.getChecks("P", std::nullopt);
  // Warnings come first, then info, then errors; within a severity the newer created_at leads, so
  // w-new precedes w-old and e-new precedes e-old.
  EXPECT_EQ(ids(found), (std::vector<std::string>{"w-new", "w-old", "i-new", "e-new", "e-old"}));
  for (const CheckResult& f : found) {
    EXPECT_EQ(f.projectId, "P");
    // The stored message 'm' and the timestamps are not carried back; only id, project, type and
    // severity are filled in, as the positional test below shows.
    EXPECT_TRUE(f.message.empty());
    EXPECT_TRUE(f.createdAt.empty());
    EXPECT_FALSE(f.entity || f.entityId || f.details);
  }
  EXPECT_EQ(found[0].type, "missing_photo");
  EXPECT_EQ(found[0].severity, "warning");
  EXPECT_TRUE(service.getChecks("nobody", std::nullopt).empty());
}

TEST_F(StoredFindingsTest, ATypeFilterIncludingTheEmptyType) {
  EXPECT_EQ(ids(service.getChecks("P", std::string("missing_photo"))),
            (std::vector<std::string>{"w-new", "w-old", "i-new"}));
  // An empty string is a real filter that matches the row whose type is empty, unlike
  // std::nullopt, which applies no filter.
  EXPECT_EQ(ids(service.getChecks("P", std::string())), (std::vector<std::string>{"e-new"}));
}

TEST_F(StoredFindingsTest, TheFirstFourColumnsAreReadByPosition) {
  // Rebuilds the table with the same column names in another order. The project filter still finds
  // the row by its project_id name, but the four fields are filled from the first four columns as
  // they now stand.
  db.exec(
      "DROP TABLE quality_checks;"
      "CREATE TABLE quality_checks (severity TEXT, type TEXT, id TEXT, project_id TEXT, created_at TEXT);"
      "INSERT INTO quality_checks VALUES ('error', 'duplicate_code', 'x1', 'P', '2024')");
  const std::vector<CheckResult> found = service.getChecks("P", std::nullopt);
  ASSERT_EQ(found.size(), 1u);
  // So id gets the severity column's text, projectId the type's, type the id's and severity the
  // project's.
  EXPECT_EQ(found[0].id, "error");
  EXPECT_EQ(found[0].projectId, "duplicate_code");
  EXPECT_EQ(found[0].type, "x1");
  EXPECT_EQ(found[0].severity, "P");
}

class SaveReportTest : public ::testing::Test {
 protected:
  kiv_test::ScratchDir dir;
  kiv::db::Database db{dir.file("project.db")};
  // A fixed clock, so the saved text can be rebuilt with textReport and the same timestamp and
  // compared byte for byte.
  const ReportGenerator generator{db, [] { return std::string("2024/05/06 07:08:09"); }};
  ReportData data = [] {
    ReportData d;
    d.projectName = "工程";
    d.crsName = "CGCS2000";
    d.totalPoints = 3;
    return d;
  }();

  // Collects the names in a folder that contain .tmp-, the marker of saveReport's temporary files;
  // an empty result means none were left behind.
  std::vector<std::string> temporaries(const std::filesystem::path& folder) const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".tmp-") != std::string::npos) found.push_back(name);
    }
    return found;
  }
};

TEST_F(SaveReportTest, CreatesFoldersAndReplacesTheFileWhole) {
  const std::string path = dir.file("a/b/c/report.txt");
  EXPECT_EQ(generator.saveReport(data, path), path);
  const std::string expected = ReportGenerator::textReport(data, "2024/05/06 07:08:09");
  EXPECT_EQ(kiv::fs::readFileUtf8(path), expected);
  // The report text has no trailing newline, and the file holds exactly that text.
  EXPECT_NE(expected.back(), '\n');
  data.totalPoints = 4;
  generator.saveReport(data, path);
  const std::string second = kiv::fs::readFileUtf8(path);
  EXPECT_EQ(second, ReportGenerator::textReport(data, "2024/05/06 07:08:09"));
  // Changing totalPoints changes the text, so a match with the new report shows the file was
  // replaced rather than left as it was.
  EXPECT_NE(second, expected);
  EXPECT_TRUE(temporaries(dir.path() / "a/b/c").empty());
  // The path is returned as given, not normalised.
  const std::string unnormalised = dir.file("a/./b/../b/c//report.txt");
  EXPECT_EQ(generator.saveReport(data, unnormalised), unnormalised);
}

TEST_F(SaveReportTest, AnEmptyClockWritesNothing) {
  const ReportGenerator noClock(db, nullptr);
  // An empty std::function clock throws when called, and folder x does not exist afterwards, so
  // the clock is read before any folder is created.
  EXPECT_THROW(noClock.saveReport(data, dir.file("x/report.txt")), std::bad_function_call);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
}

TEST_F(SaveReportTest, LinksAtEveryTemporaryNameAreNeverWrittenThrough) {
  const std::string path = dir.file("r.txt");
  kiv::fs::writeFileUtf8(path, "previous");
  const std::string victim = dir.file("victim");
  kiv::fs::writeFileUtf8(victim, "untouched");
  // Symlinks to victim at every suffix from 0 through 32767, so the save could only succeed by
  // writing through one of them; the test relies on all the generator's temporary names falling in
  // this range.
  for (int n = 0; n <= 32767; ++n) {
    ASSERT_EQ(::symlink(victim.c_str(), (path + ".tmp-" + std::to_string(n)).c_str()), 0);
  }
  try {
    generator.saveReport(data, path);
    FAIL() << "the save succeeded";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    // The message names the temporary that was refused, under the path's own .tmp- prefix.
    EXPECT_EQ(message.rfind("无法写入文件: " + path + ".tmp-", 0), 0u) << message;
  }
  EXPECT_EQ(kiv::fs::readFileUtf8(victim), "untouched");
  EXPECT_EQ(kiv::fs::readFileUtf8(path), "previous");
  // Every name left is one of the links made above, so the failed save created no temporary file
  // of its own.
  for (const std::string& name : temporaries(dir.path())) {
    ASSERT_TRUE(std::filesystem::is_symlink(dir.path() / name)) << name;
    std::filesystem::remove(dir.path() / name);
  }
  generator.saveReport(data, path);
  EXPECT_EQ(kiv::fs::readFileUtf8(path), ReportGenerator::textReport(data, "2024/05/06 07:08:09"));
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

// A folder holding a file stands at the report's path, so the rename
// fails. The temporary file is removed and the rename's error raised; when
// the removal is refused as well (a child whose removals all fail), the
// removal's error is raised instead and the temporary file stays.
TEST_F(SaveReportTest, AFailedRenameAndAFailedRemovalRaiseTheRemovalsError) {
  KIV_SKIP_WITHOUT(kiv_test::whySystemCallsCannotBeFiltered());
  const std::string path = dir.file("busy");
  std::filesystem::create_directories(path + "/inside");
  const std::string renameFailure = kiv_test::failure([&] { generator.saveReport(data, path); });
  // The error raised is the rename's filesystem_error, and no temporary survives it.
  EXPECT_EQ(renameFailure.rfind("filesystem error: rename: ", 0), 0u) << renameFailure;
  EXPECT_TRUE(temporaries(dir.path()).empty());

  // The removal filter is installed only inside the child, so the parent's own removals,
  // ScratchDir's cleanup included, still work. If the child returns "no filter", the checks below
  // fail and show that reason.
  const std::optional<std::string> failure = kiv_test::runInChild(std::chrono::seconds(20), [&] {
    if (!kiv_test::refuseRemovalsFromNowOn()) return std::string("no filter");
    return kiv_test::failure([&] { generator.saveReport(data, path); });
  });
  ASSERT_TRUE(failure);
  const std::vector<std::string> left = temporaries(dir.path());
  ASSERT_EQ(left.size(), 1u) << *failure;
  const std::filesystem::path temporary = dir.path() / left[0];
  // Builds the expected text from a filesystem_error with the same operation, path and EACCES
  // code, so the child's message is compared exactly rather than by pattern.
  const std::filesystem::filesystem_error removal("cannot remove", temporary,
                                                  std::error_code(EACCES, std::generic_category()));
  EXPECT_EQ(*failure, removal.what());
  // The temporary that was kept holds the complete report, written before the rename was tried.
  EXPECT_EQ(kiv::fs::readFileUtf8(temporary.string()), ReportGenerator::textReport(data, "2024/05/06 07:08:09"));
  EXPECT_TRUE(std::filesystem::is_directory(path + "/inside"));
}

TEST_F(SaveReportTest, ABareFileNameWritesIntoTheWorkingFolder) {
  const std::filesystem::path previous = std::filesystem::current_path();
  // Runs from inside the scratch folder; the working directory is restored before the checks, so a
  // failed expectation does not leave it changed for later tests.
  std::filesystem::current_path(dir.path());
  const std::string returned = generator.saveReport(data, "bare.txt");
  std::filesystem::current_path(previous);
  // The bare name, which has no parent folder, is returned unchanged and the file lands in the
  // working folder.
  EXPECT_EQ(returned, "bare.txt");
  EXPECT_EQ(kiv::fs::readFileUtf8(dir.file("bare.txt")), ReportGenerator::textReport(data, "2024/05/06 07:08:09"));
}

}  // namespace
