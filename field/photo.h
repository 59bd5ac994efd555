// kiv::photo: the photo records of a survey project, kept in the host's
// `photos` table. PhotoModule checks and stores a new photo with the SHA-256
// digest of its file, lists the photos of a project or of a survey point,
// records that the host drew a photo's watermark, finds the arrived survey
// points of a project that have no photo yet, gives the default watermark
// settings and writes the project's photo index to a file (photo_index.h).
// The kernel draws no watermark and no thumbnail: it reads a photo file only
// to digest it, and it creates no table.
//
// A module works on a database its caller opened and owns, which must
// outlive it; module and database are used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/db.h"

namespace kiv::photo {

// The three input checks of addPhoto and the index's refusal of a stored
// time raise this; SQLite failures stay kiv::db::Error.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a caller hands to addPhoto. An optional text may hold the empty
// text, which addPhoto keeps apart from absence.
struct PhotoInput {
  std::optional<std::string> projectId;
  std::optional<std::string> refType;  // "survey_point" for a survey point
  std::optional<std::string> refId;
  std::string filePath;  // required, UTF-8
  std::optional<std::string> thumbPath;
  std::optional<double> wgsLat;    // degrees
  std::optional<double> wgsLon;    // degrees
  std::optional<double> altitude;  // metres
  std::optional<double> accuracy;  // metres
  std::string takenAt;             // required, a text parseJsDate accepts
  std::optional<std::string> deviceId;
  std::optional<double> direction;  // camera azimuth, degrees
  std::optional<std::string> note;
};

// One row of `photos`, fields in the JSON key order of the JavaScript layer.
struct PhotoRecord {
  std::string id;
  std::optional<std::string> projectId;
  std::optional<std::string> refType;
  std::optional<std::string> refId;
  std::string filePath;
  std::optional<std::string> thumbPath;
  std::string sha256;
  std::optional<double> wgsLat;
  std::optional<double> wgsLon;
  std::optional<double> altitude;
  std::optional<double> accuracy;
  std::string takenAt;
  std::optional<std::string> deviceId;
  std::optional<double> direction;
  std::optional<std::string> note;
  bool watermarkRendered = false;
  std::string createdAt;
  std::string updatedAt;
};

// An arrived survey point without a photo.
struct MissingPhotoPoint {
  std::string holeCode;  // the point's code
  std::string pointId;
};

struct WatermarkConfig {
  std::optional<std::string> text;
  std::string fontFamily;
  std::int32_t fontSize = 0;
  std::string position;
  std::string color;
  double opacity = 0;
  std::int32_t margin = 0;
  std::int32_t spacing = 0;
  std::vector<std::string> infoItems;
};

// The default id generator: a random version-4 UUID text, 36 characters of
// lowercase hexadecimal digits and dashes (8-4-4-4-12). Each thread draws
// from its own engine, seeded with 256 bits of the system's random device.
std::string randomUuid();

// The default clock: the system time as ISO 8601 UTC text with milliseconds.
std::string systemNowIso();

class PhotoModule {
 public:
  using IdGenerator = std::function<std::string()>;
  using Clock = std::function<std::string()>;

  // Uses randomUuid and systemNowIso.
  explicit PhotoModule(kiv::db::Database& db);
  // Uses the two functions as given: an empty one stays empty and raises
  // std::bad_function_call where it is first needed.
  PhotoModule(kiv::db::Database& db, IdGenerator idGenerator, Clock clock);

  // Checks the input (in this order: "Photo file path is required", "Photo
  // takenAt must be a valid date", "Photo file does not exist" for a path
  // that names no regular file), digests the file ("无法读取文件: " + path
  // when it cannot be read or holds more than 2 GiB), calls the clock and
  // then the id generator, and inserts the row. Nothing is written before
  // the insert. The record holds the input's fields unchanged; the table
  // holds NULL for an empty optional text, except project_id, which keeps
  // the empty text.
  PhotoRecord addPhoto(const PhotoInput& input);

  // Newest first by SQLite's text order of taken_at (times written in
  // different forms do not sort by time).
  std::vector<PhotoRecord> listByProject(const std::string& projectId);
  std::vector<PhotoRecord> listByPoint(const std::string& surveyPointId);

  // The project's survey points in state 'arrived' that no photo of the same
  // project documents (ref_type 'survey_point'), in SQLite's order.
  std::vector<MissingPhotoPoint> checkMissingPhotos(const std::string& projectId);

  // Sets watermark_rendered and renews updated_at; an unknown id changes
  // nothing and is no error.
  void markWatermarked(const std::string& photoId);

  // The default settings; reads nothing.
  WatermarkConfig getWatermarkConfig() const;

  // Writes the project's photo index as CSV to `outputPath` and returns the
  // path unchanged (photo_index.cpp).
  std::string exportIndexCsv(const std::string& projectId, const std::string& outputPath);

 private:
  kiv::db::Database& db;
  IdGenerator idGenerator;
  Clock clock;
};

}  // namespace kiv::photo
