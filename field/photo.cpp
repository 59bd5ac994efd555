// The photo module: adding, listing and marking photo records, the missing-
// photo check and the watermark defaults.
//
// Departures from the plain design, both for soundness:
//  - the photo file is digested in chunks (kiv::sha256FileHex), with the
//    same digest and the same read failure as a whole-file read, and no
//    further than 2 GiB: a larger file, or one without end such as a link
//    to a /proc file, fails with the read message;
//  - photo ids come from a per-thread mt19937_64 seeded with 256 bits of the
//    random device (kiv::seededMt19937_64), not a single 32-bit seed, with
//    which ids made in different processes could collide.
#include "field/photo.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>

#include "core/file_sha256.h"
#include "core/fs.h"
#include "core/iso_time.h"
#include "core/random_seed.h"
#include "field/js_date.h"
#include "field/photo_row.h"

namespace kiv::photo {

namespace {

using kiv::db::Value;

// Far above any real photo; a larger (or endless) file is a failed read.
constexpr std::uint64_t kMaxPhotoBytes = std::uint64_t{2} << 30;

constexpr const char* kInsertSql =
    "INSERT INTO photos (id, project_id, ref_type, ref_id, file_path, thumb_path, sha256, wgs_lat, wgs_lon, "
    "altitude, accuracy, taken_at, device_id, direction, note, watermark_rendered, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?)";
constexpr const char* kListByProjectSql = "SELECT * FROM photos WHERE project_id = ? ORDER BY taken_at DESC";
constexpr const char* kListByPointSql =
    "SELECT * FROM photos WHERE ref_type = 'survey_point' AND ref_id = ? ORDER BY taken_at DESC";
constexpr const char* kMarkWatermarkedSql = "UPDATE photos SET watermark_rendered = 1, updated_at = ? WHERE id = ?";
// The statement text is kept as written (line feeds and indentation): a
// failed prepare quotes it in its message.
constexpr const char* kMissingPhotosSql =
    "\n      SELECT sp.id, sp.code FROM survey_points sp"
    "\n      WHERE sp.project_id = ? AND sp.status = 'arrived'"
    "\n        AND NOT EXISTS ("
    "\n          SELECT 1 FROM photos p"
    "\n          WHERE p.ref_type = 'survey_point' AND p.project_id = ? AND p.ref_id = sp.id"
    "\n        )"
    "\n    ";

// Optional texts other than project_id: an empty text is stored as NULL.
Value textOrNull(const std::optional<std::string>& text) {
  return text && !text->empty() ? Value::of(*text) : Value::null();
}

Value numberOrNull(const std::optional<double>& x) { return x ? Value::of(*x) : Value::null(); }

// "Photo file does not exist" unless the path names an existing regular
// file (a link is followed). A status the system cannot report raises its
// std::filesystem::filesystem_error.
void requireRegularFile(const std::string& filePath) {
  if (!kiv::fs::exists(filePath) || !std::filesystem::is_regular_file(kiv::fs::pathFromUtf8(filePath))) {
    throw Error("Photo file does not exist");
  }
}

PhotoRecord mapPhotoRow(const Row& row) {
  PhotoRecord r;
  r.id = row.textOr("id", "");
  r.projectId = row.text("project_id");
  r.refType = row.text("ref_type");
  r.refId = row.text("ref_id");
  r.filePath = row.textOr("file_path", "");
  r.thumbPath = row.text("thumb_path");
  r.sha256 = row.textOr("sha256", "");
  r.wgsLat = row.number(row.column("wgs_lat"));
  r.wgsLon = row.number(row.column("wgs_lon"));
  r.altitude = row.number(row.column("altitude"));
  r.accuracy = row.number(row.column("accuracy"));
  r.takenAt = row.textOr("taken_at", "");
  r.deviceId = row.text("device_id");
  r.direction = row.number(row.column("direction"));
  r.note = row.text("note");
  r.watermarkRendered = row.flag(row.column("watermark_rendered"));
  r.createdAt = row.textOr("created_at", "");
  r.updatedAt = row.textOr("updated_at", "");
  return r;
}

std::vector<PhotoRecord> listPhotos(kiv::db::Database& db, const char* sql, const std::string& key) {
  kiv::db::Statement statement = db.prepare(sql);
  statement.bind(1, Value::of(key));
  const Row row(statement);
  std::vector<PhotoRecord> records;
  while (statement.step()) records.push_back(mapPhotoRow(row));
  return records;
}

}  // namespace

std::string randomUuid() {
  thread_local std::mt19937_64 engine = kiv::seededMt19937_64();
  const std::uint64_t a = engine();
  const std::uint64_t b = engine();
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(0x4000 | (a & 0x0FFF)),
                static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3FFF)),
                static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
  return text;
}

std::string systemNowIso() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return kiv::isoFromMillis(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

PhotoModule::PhotoModule(kiv::db::Database& db) : PhotoModule(db, randomUuid, systemNowIso) {}

PhotoModule::PhotoModule(kiv::db::Database& db, IdGenerator idGenerator, Clock clock)
    : db(db), idGenerator(std::move(idGenerator)), clock(std::move(clock)) {}

PhotoRecord PhotoModule::addPhoto(const PhotoInput& input) {
  if (input.filePath.empty()) throw Error("Photo file path is required");
  // The parsed time only decides acceptance: taken_at keeps the text as given.
  if (!parseJsDate(input.takenAt)) throw Error("Photo takenAt must be a valid date");
  requireRegularFile(input.filePath);
  const std::string digest = kiv::sha256FileHex(input.filePath, kMaxPhotoBytes);
  const std::string now = clock();
  const std::string id = idGenerator();

  kiv::db::Statement insert = db.prepare(kInsertSql);
  insert.bindAll({
      Value::of(id),
      input.projectId ? Value::of(*input.projectId) : Value::null(),
      textOrNull(input.refType),
      textOrNull(input.refId),
      Value::of(input.filePath),
      textOrNull(input.thumbPath),
      Value::of(digest),
      numberOrNull(input.wgsLat),
      numberOrNull(input.wgsLon),
      numberOrNull(input.altitude),
      numberOrNull(input.accuracy),
      Value::of(input.takenAt),
      textOrNull(input.deviceId),
      numberOrNull(input.direction),
      textOrNull(input.note),
      Value::of(now),
      Value::of(now),
  });
  insert.run();

  return PhotoRecord{id,
                     input.projectId,
                     input.refType,
                     input.refId,
                     input.filePath,
                     input.thumbPath,
                     digest,
                     input.wgsLat,
                     input.wgsLon,
                     input.altitude,
                     input.accuracy,
                     input.takenAt,
                     input.deviceId,
                     input.direction,
                     input.note,
                     false,
                     now,
                     now};
}

std::vector<PhotoRecord> PhotoModule::listByProject(const std::string& projectId) {
  return listPhotos(db, kListByProjectSql, projectId);
}

std::vector<PhotoRecord> PhotoModule::listByPoint(const std::string& surveyPointId) {
  return listPhotos(db, kListByPointSql, surveyPointId);
}

std::vector<MissingPhotoPoint> PhotoModule::checkMissingPhotos(const std::string& projectId) {
  kiv::db::Statement statement = db.prepare(kMissingPhotosSql);
  statement.bind(1, Value::of(projectId));
  statement.bind(2, Value::of(projectId));
  const Row row(statement);
  const int code = row.column("code");
  const int id = row.column("id");
  std::vector<MissingPhotoPoint> points;
  while (statement.step()) points.push_back({row.textOr(code, ""), row.textOr(id, "")});
  return points;
}

void PhotoModule::markWatermarked(const std::string& photoId) {
  const std::string now = clock();
  db.run(kMarkWatermarkedSql, {Value::of(now), Value::of(photoId)});
}

WatermarkConfig PhotoModule::getWatermarkConfig() const {
  return WatermarkConfig{std::nullopt, "Microsoft YaHei", 14, "bottom-right", "#FFFFFF", 0.85, 16, 4,
                         {"coordinates", "holeCode", "time", "projectName"}};
}

}  // namespace kiv::photo
