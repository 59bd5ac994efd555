// The photo module on the host's schema: the input checks and their order,
// what addPhoto stores and returns, listings, the missing-photo check,
// watermark marks, the default ids, and writing the index to a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/db.h"
#include "core/fs.h"
#include "core/sha256.h"
#include "field/photo.h"
#include "field/photo_index.h"
#include "tests/cpp/project_db.h"
#include "tests/cpp/scratch_dir.h"

namespace {

using kiv::photo::PhotoInput;
using kiv::photo::PhotoModule;
using kiv::photo::PhotoRecord;
using kiv_test::ScratchDir;

// The clock and the id maker each record their call in calls, so tests see how many calls there
// were and in which order. Each id is "id-" plus the number of calls of either kind so far.
class PhotoTest : public testing::Test {
 protected:
  ScratchDir dir;
  kiv::db::Database db = kiv_test::openProjectDb(dir.file("project.db"));
  std::vector<std::string> calls;  // "clock" / "id", in call order
  PhotoModule module{db,
                     [this] {
                       calls.push_back("id");
                       return "id-" + std::to_string(calls.size());
                     },
                     [this] {
                       calls.push_back("clock");
                       return std::string("2024-06-01T00:00:00.000Z");
                     }};

  // Writes the bytes to a scratch file and returns its path.
  std::string photoFile(const std::string& name, const std::string& bytes) {
    const std::string path = dir.file(name);
    kiv::fs::writeFileUtf8(path, bytes);
    return path;
  }
  std::int64_t photoCount() { return db.count("photos"); }
  // NULLIF turns an empty refType or refId into NULL, so the row has no reference.
  void insertPhoto(const std::string& id, const std::string& project, const std::string& takenAt,
                   const std::string& refType = "", const std::string& refId = "") {
    db.run("INSERT INTO photos (id, project_id, taken_at, ref_type, ref_id) VALUES (?, ?, ?, NULLIF(?, ''), NULLIF(?, ''))",
           {kiv::db::Value::of(id), kiv::db::Value::of(project), kiv::db::Value::of(takenAt),
            kiv::db::Value::of(refType), kiv::db::Value::of(refId)});
  }
};

// Catches any std::exception, so database and filesystem errors are read as text too.
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}

TEST_F(PhotoTest, InputChecksComeFirstAndInOrder) {
  const std::string file = photoFile("a.jpg", "x");
  std::filesystem::create_directory(dir.file("folder"));
  struct Case {
    std::string filePath, takenAt, message;
  };
  // The path is checked first, then the date, then the file: row 2 names the date though the file
  // is also missing.
  const Case cases[] = {
      {"", "no date", "Photo file path is required"},
      {dir.file("missing.jpg"), "no date", "Photo takenAt must be a valid date"},
      {file, "", "Photo takenAt must be a valid date"},
      {dir.file("missing.jpg"), "2024-05-01", "Photo file does not exist"},
      {dir.file("folder"), "2024-05-01", "Photo file does not exist"},
      {file + std::string(1, '\0'), "2024-05-01", "Photo file does not exist"},
  };
  for (const Case& c : cases) {
    PhotoInput input;
    input.filePath = c.filePath;
    input.takenAt = c.takenAt;
    EXPECT_EQ(messageOf([&] { module.addPhoto(input); }), c.message) << c.filePath;
  }
  // No clock or id call was made and no row was written.
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(photoCount(), 0);
}

TEST_F(PhotoTest, AddStoresTheRowAndReturnsTheInput) {
  // Larger than one read chunk, so the digest spans several updates.
  std::string bytes(3 * (1 << 20) + 17, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  PhotoInput input;
  // Every optional text is empty, to show which ones stay empty and which ones become NULL.
  input.projectId = "";
  input.refType = "";
  input.refId = "BH01";
  input.filePath = photoFile("big.jpg", bytes);
  input.thumbPath = "";
  input.wgsLat = 30.5;
  input.direction = -0.0;
  // The surrounding blank and tab are kept: the date is checked, but taken_at is stored as given.
  input.takenAt = " 2024-05-01T08:30:00Z\t";
  input.deviceId = "";
  input.note = "";
  const PhotoRecord r = module.addPhoto(input);

  // The clock is asked before the id maker, once each, which is why the id is "id-2".
  EXPECT_EQ(calls, (std::vector<std::string>{"clock", "id"}));
  EXPECT_EQ(r.id, "id-2");
  EXPECT_EQ(r.sha256, kiv::sha256Hex(bytes.data(), bytes.size()));
  EXPECT_EQ(r.projectId, std::optional<std::string>(""));
  EXPECT_EQ(r.refType, std::optional<std::string>(""));
  EXPECT_EQ(r.note, std::optional<std::string>(""));
  EXPECT_EQ(r.takenAt, input.takenAt);
  // Optional fields that were never set stay absent.
  EXPECT_FALSE(r.wgsLon.has_value());
  EXPECT_FALSE(r.watermarkRendered);
  EXPECT_EQ(r.createdAt, "2024-06-01T00:00:00.000Z");
  EXPECT_EQ(r.updatedAt, r.createdAt);

  // Stored: project_id keeps the empty text, the other empty texts are NULL.
  EXPECT_EQ(db.queryText("SELECT quote(project_id) || '|' || quote(ref_type) || '|' || quote(ref_id) || '|' || "
                         "quote(thumb_path) || '|' || quote(device_id) || '|' || quote(note) || '|' || "
                         "quote(wgs_lat) || '|' || quote(wgs_lon) || '|' || watermark_rendered || '|' || taken_at "
                         "FROM photos"),
            "''|NULL|'BH01'|NULL|NULL|NULL|30.5|NULL|0| 2024-05-01T08:30:00Z\t");

  // The empty project id finds the row, since project_id holds ''. ref_type is NULL, so it reads
  // back absent.
  const std::vector<PhotoRecord> listed = module.listByProject("");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].sha256, r.sha256);
  EXPECT_FALSE(listed[0].refType.has_value());
  // -0.0 reads back as 0.0.
  EXPECT_EQ(listed[0].direction, std::optional<double>(0.0));
}

TEST_F(PhotoTest, EmptyInjectedFunctionsFailBeforeAnyWrite) {
  PhotoInput input;
  input.filePath = photoFile("a.jpg", "x");
  input.takenAt = "2024-05-01";
  // An empty std::function throws bad_function_call when called.
  PhotoModule noClock(db, [] { return std::string("id"); }, nullptr);
  PhotoModule noIds(db, nullptr, [] { return std::string("now"); });
  EXPECT_THROW(noClock.addPhoto(input), std::bad_function_call);
  EXPECT_THROW(noIds.addPhoto(input), std::bad_function_call);
  EXPECT_THROW(noClock.markWatermarked("id"), std::bad_function_call);
  // Neither module left a row, so both functions run before the insert.
  EXPECT_EQ(photoCount(), 0);
}

TEST_F(PhotoTest, ListingsAreNewestFirstInTextOrder) {
  insertPhoto("p1", "A", "2024-05-01T08:00:00Z", "survey_point", "S1");
  // The order is taken_at descending as text: "2024-05-02" comes before "2024-05-01T…", which
  // comes before "2024-05-01 09:00".
  insertPhoto("p2", "A", "2024-05-01 09:00", "survey_point", "S1");  // a blank sorts before "T"
  insertPhoto("p3", "A", "2024-05-02", "note", "S1");
  insertPhoto("p4", "B", "2025-01-01", "survey_point", "S1");
  auto ids = [](const std::vector<PhotoRecord>& records) {
    std::vector<std::string> out;
    for (const PhotoRecord& r : records) out.push_back(r.id);
    return out;
  };
  EXPECT_EQ(ids(module.listByProject("A")), (std::vector<std::string>{"p3", "p1", "p2"}));
  // listByPoint spans projects (p4 is in B) but leaves out p3, whose ref_type is "note".
  EXPECT_EQ(ids(module.listByPoint("S1")), (std::vector<std::string>{"p4", "p1", "p2"}));
  EXPECT_TRUE(module.listByProject("none").empty());
}

TEST(PhotoModuleTable, MissingColumnsReadAsAbsentEmptyOrFalse) {
  ScratchDir dir;
  kiv::db::Database db(dir.file("thin.db"));
  // A table lacking most columns, plus one column the module does not know.
  db.exec("CREATE TABLE photos (project_id TEXT, taken_at TEXT, wgs_lat REAL, note TEXT, note2 TEXT);"
          "INSERT INTO photos VALUES ('A', '2024-05-01', NULL, 'n', 'x')");
  PhotoModule module(db);
  const std::vector<PhotoRecord> records = module.listByProject("A");
  ASSERT_EQ(records.size(), 1u);
  const PhotoRecord& r = records[0];
  // Missing text columns read as empty, missing optional ones as absent, and the flag as false.
  EXPECT_EQ(r.id, "");
  EXPECT_EQ(r.sha256, "");
  EXPECT_EQ(r.takenAt, "2024-05-01");
  EXPECT_FALSE(r.refType.has_value());
  EXPECT_FALSE(r.wgsLat.has_value());
  EXPECT_EQ(r.note, std::optional<std::string>("n"));
  EXPECT_FALSE(r.watermarkRendered);

  PhotoInput input;
  input.filePath = dir.file("thin.db");
  input.takenAt = "2024-05-01";
  // The file exists, so the input checks pass, but the insert fails on the thin table with a
  // database error.
  EXPECT_THROW(module.addPhoto(input), kiv::db::Error);
}

TEST_F(PhotoTest, MissingPhotosAreArrivedPointsWithoutAPhotoOfTheProject) {
  db.exec(
      "INSERT INTO survey_points (id, project_id, code, status) VALUES"
      " ('S1', 'A', 'BH01', 'arrived'),"   // photo of the same project: not reported
      " ('S2', 'A', 'BH02', 'arrived'),"   // photo only under project B
      " ('S3', 'A', 'BH03', 'arrived'),"   // photo without ref_type
      " ('S4', 'A', NULL, 'arrived'),"     // no photo, NULL code
      " ('S5', 'A', 'BH05', 'planned'), ('S6', 'A', 'BH06', 'drilling'), ('S7', 'A', 'BH07', 'done'),"
      " ('S8', 'B', 'BH08', 'arrived')");
  insertPhoto("p1", "A", "2024-05-01", "survey_point", "S1");
  insertPhoto("p2", "B", "2024-05-01", "survey_point", "S2");
  insertPhoto("p3", "A", "2024-05-01", "", "S3");
  std::set<std::pair<std::string, std::string>> got;
  // Compared as a set, so the order is not checked.
  for (const auto& p : module.checkMissingPhotos("A")) got.insert({p.holeCode, p.pointId});
  // A NULL hole code comes back as "".
  EXPECT_EQ(got, (std::set<std::pair<std::string, std::string>>{{"BH02", "S2"}, {"BH03", "S3"}, {"", "S4"}}));
}

TEST_F(PhotoTest, MarkWatermarkedRenewsTheRowAndIgnoresUnknownIds) {
  insertPhoto("p1", "A", "2024-05-01");
  // An unknown id changes no row, yet the clock is still asked: calls ends with two clock entries.
  module.markWatermarked("unknown");
  EXPECT_EQ(db.queryInt("SELECT count(*) FROM photos WHERE watermark_rendered = 1 OR updated_at IS NOT NULL"), 0);
  module.markWatermarked("p1");
  EXPECT_EQ(db.queryText("SELECT watermark_rendered || ' ' || updated_at FROM photos"), "1 2024-06-01T00:00:00.000Z");
  EXPECT_TRUE(module.listByProject("A")[0].watermarkRendered);
  // One clock call per markWatermarked call, and no id.
  EXPECT_EQ(calls, (std::vector<std::string>{"clock", "clock"}));
}

TEST_F(PhotoTest, WatermarkDefaults) {
  // The values the module returns here, where no configuration has been stored.
  const kiv::photo::WatermarkConfig c = module.getWatermarkConfig();
  EXPECT_FALSE(c.text.has_value());
  EXPECT_EQ(c.fontFamily, "Microsoft YaHei");
  EXPECT_EQ(c.fontSize, 14);
  EXPECT_EQ(c.position, "bottom-right");
  EXPECT_EQ(c.color, "#FFFFFF");
  EXPECT_EQ(c.opacity, 0.85);
  EXPECT_EQ(c.margin, 16);
  EXPECT_EQ(c.spacing, 4);
  EXPECT_EQ(c.infoItems, (std::vector<std::string>{"coordinates", "holeCode", "time", "projectName"}));
}

// 8-4-4-4-12 lowercase hexadecimal digits, version 4, variant 10.
bool isVersion4Uuid(const std::string& id) {
  // Index 14 holds the version digit and index 19 the variant digit.
  if (id.size() != 36 || id[14] != '4' || std::string("89ab").find(id[19]) == std::string::npos) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = id[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

TEST(PhotoIds, DefaultIdsAreDistinctVersion4Uuids) {
  std::set<std::string> ids;
  for (int i = 0; i < 100000; ++i) ids.insert(kiv::photo::randomUuid());
  // All 100000 ids are distinct.
  EXPECT_EQ(ids.size(), 100000u);
  int checked = 0;
  for (const std::string& id : ids) {
    // Only the first 1000 ids in set order are checked for their format.
    if (++checked > 1000) break;
    EXPECT_TRUE(isVersion4Uuid(id)) << id;
  }
}

// Adds one photo to project A and builds the expected CSV with the same index functions, which
// exports are compared against.
class PhotoExportTest : public PhotoTest {
 protected:
  void SetUp() override {
    insertPhoto("p1", "A", "2024-05-01T08:30:00Z");
    expected = kiv::photo::indexToCsv(kiv::photo::buildPhotoIndex(db, "A"));
  }
  std::string expected;

  // True if any name in the scratch folder contains ".tmp", meaning a temporary was left behind.
  bool leftovers() {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().filename().string().find(".tmp") != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(PhotoExportTest, ReplacesAnExistingFileWhole) {
  const std::string out = dir.file("index.csv");
  // The existing file is longer than the index, so a leftover tail would show.
  kiv::fs::writeFileUtf8(out, std::string(100000, 'x'));
  EXPECT_EQ(module.exportIndexCsv("A", out), out);
  EXPECT_EQ(kiv::fs::readFileUtf8(out), expected);
  EXPECT_FALSE(leftovers());
  // The file name text comes from takenAt, with its colons and dot turned into dashes.
  EXPECT_NE(expected.find("IMG_2024-05-01T08-30-00-000Z"), std::string::npos);
}

TEST_F(PhotoExportTest, FailuresNameTheOutputPathAndLeaveNoTemporary) {
  const std::string intoMissing = dir.file("no/such/folder/index.csv");
  // The message names the requested output path rather than a temporary one.
  EXPECT_EQ(messageOf([&] { module.exportIndexCsv("A", intoMissing); }), "无法写入文件: " + intoMissing);
  std::filesystem::create_directory(dir.file("folder.csv"));
  EXPECT_EQ(messageOf([&] { module.exportIndexCsv("A", dir.file("folder.csv")); }),
            "无法写入文件: " + dir.file("folder.csv"));
  // The temporary name is taken by a folder: the rename never happens.
  std::filesystem::create_directory(dir.file("blocked.csv.tmp"));
  kiv::fs::writeFileUtf8(dir.file("blocked.csv"), "old");
  EXPECT_EQ(messageOf([&] { module.exportIndexCsv("A", dir.file("blocked.csv")); }),
            "无法写入文件: " + dir.file("blocked.csv"));
  // The existing file is left as it was.
  EXPECT_EQ(kiv::fs::readFileUtf8(dir.file("blocked.csv")), "old");
  // Removes the blocking folder so that leftovers sees only what the export left.
  std::filesystem::remove(dir.file("blocked.csv.tmp"));
  EXPECT_FALSE(leftovers());
}

TEST_F(PhotoExportTest, AnInvalidStoredTimeWritesNothing) {
  // A taken_at that is no valid time makes the whole export fail before the file is touched.
  insertPhoto("p2", "A", "yesterday");
  const std::string out = dir.file("index.csv");
  kiv::fs::writeFileUtf8(out, "old");
  EXPECT_EQ(messageOf([&] { module.exportIndexCsv("A", out); }), "Invalid time value");
  EXPECT_EQ(kiv::fs::readFileUtf8(out), "old");
}

TEST_F(PhotoExportTest, LinksAndSpecialFilesAreWrittenInPlace) {
  const std::string target = dir.file("target.csv");
  const std::string link = dir.file("link.csv");
  kiv::fs::writeFileUtf8(target, "old");
  std::filesystem::create_symlink(target, link);
  // Writing through a symlink updates its target and keeps the link in place.
  module.exportIndexCsv("A", link);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(kiv::fs::readFileUtf8(target), expected);

  module.exportIndexCsv("A", "/dev/null");  // a device is neither replaced nor removed
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_FALSE(leftovers());
}

}  // namespace
