// Building the photo index and writing it as CSV or into a file.
//
// Departures, for soundness:
//  - a cell holding a lone carriage return is quoted too (kiv::appendCsvField:
//    an unquoted CR ends the record in most CSV readers);
//  - exportIndexCsv replaces a regular file (or creates the file) through a
//    temporary sibling path + ".tmp" renamed over it, so a failed write
//    never leaves a truncated index; a symbolic link or a special file
//    (device, FIFO) is still written in place. The temporary is created
//    exclusively, never through a link standing at its name. Every failure
//    raises "无法写入文件: " + the output path and leaves no temporary file.
#include "field/photo_index.h"

#include <sys/stat.h>

#include <stdexcept>

#include "core/csv_field.h"
#include "core/fs.h"
#include "core/iso_time.h"
#include "core/numfmt.h"
#include "field/js_date.h"
#include "field/photo.h"
#include "field/photo_row.h"

namespace kiv::photo {

namespace {

using kiv::db::Value;

// Kept as written (line feeds and indentation): a failed prepare quotes it.
constexpr const char* kIndexSql =
    "\n    SELECT p.id, p.file_path, p.wgs_lat, p.wgs_lon, p.altitude,"
    "\n           p.accuracy, p.taken_at, p.direction, p.note,"
    "\n           pr.name as project_name,"
    "\n           sp.code as hole_code"
    "\n    FROM photos p"
    "\n    LEFT JOIN projects pr ON p.project_id = pr.id"
    "\n    LEFT JOIN survey_points sp ON p.ref_id = sp.id AND p.ref_type = 'survey_point'"
    "\n    WHERE p.project_id = ?"
    "\n    ORDER BY p.taken_at DESC"
    "\n  ";

// The positions of the columns the index reads, looked up once.
struct IndexColumns {
  int id, filePath, wgsLat, wgsLon, altitude, accuracy, takenAt, note, projectName, holeCode;

  explicit IndexColumns(const Row& row)
      : id(row.column("id")),
        filePath(row.column("file_path")),
        wgsLat(row.column("wgs_lat")),
        wgsLon(row.column("wgs_lon")),
        altitude(row.column("altitude")),
        accuracy(row.column("accuracy")),
        takenAt(row.column("taken_at")),
        note(row.column("note")),
        projectName(row.column("project_name")),
        holeCode(row.column("hole_code")) {}
};

// "2024-05-01T08:30:00.000Z" -> "2024-05-01T08-30-00-000Z"; NULL is the epoch.
std::string codeTime(const std::optional<std::string>& takenAt) {
  std::int64_t millis = 0;
  if (takenAt) {
    const std::optional<std::int64_t> parsed = parseJsDate(*takenAt);
    if (!parsed) throw Error("Invalid time value");
    millis = *parsed;
  }
  std::string text = kiv::isoFromMillis(millis);
  for (char& c : text) {
    if (c == ':' || c == '.') c = '-';
  }
  return text;
}

PhotoIndexRow readIndexRow(const Row& row, const IndexColumns& c, const std::string& projectId) {
  PhotoIndexRow r;
  r.photoId = row.textOr(c.id, "");
  r.holeCode = row.text(c.holeCode);
  const std::optional<std::string> takenAt = row.text(c.takenAt);
  r.photoCode = (r.holeCode && !r.holeCode->empty() ? *r.holeCode : std::string("IMG")) + "_" + codeTime(takenAt);
  r.projectId = projectId;
  r.projectName = row.textOr(c.projectName, "");
  r.wgsLat = row.number(c.wgsLat);
  r.wgsLon = row.number(c.wgsLon);
  r.altitude = row.number(c.altitude);
  r.accuracy = row.number(c.accuracy);
  r.takenAt = takenAt.value_or("");
  r.filePath = row.textOr(c.filePath, "");
  r.note = row.text(c.note);
  return r;
}

// Cells after the first: the separator, then the cell (empty when absent).
void appendNextCell(std::string& out, const std::string* text) {
  out += ',';
  if (text != nullptr) kiv::appendCsvField(out, *text);
}

void appendNextCell(std::string& out, const std::optional<double>& x) {
  out += ',';
  if (x) kiv::appendNumber(out, *x);
}

const std::string* present(const std::optional<std::string>& text) { return text ? &*text : nullptr; }

void appendRow(std::string& out, const PhotoIndexRow& r) {
  kiv::appendCsvField(out, r.photoCode);
  appendNextCell(out, &r.projectId);
  appendNextCell(out, &r.projectName);
  appendNextCell(out, present(r.holeCode));
  appendNextCell(out, r.wgsLat);
  appendNextCell(out, r.wgsLon);
  appendNextCell(out, r.altitude);
  appendNextCell(out, r.accuracy);
  appendNextCell(out, &r.takenAt);
  appendNextCell(out, nullptr);  // the bearing column stays empty
  appendNextCell(out, &r.filePath);
  appendNextCell(out, present(r.note));
}

// True when `path` names nothing or a regular file, the link itself tested.
bool replaceableTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return true;
  return S_ISREG(st.st_mode);
}

// The temporary is created new and never through a link: a link planted at
// path + ".tmp" would otherwise have its target overwritten and then take
// the output's place. A leftover file or link at that name (an interrupted
// export) is removed and the name tried again; a folder there is a failure.
void replaceThroughTemporary(const std::string& path, const std::string& csv) {
  constexpr unsigned kCreateMode = 0666;  // narrowed by the umask, as fopen does
  kiv::fs::replaceFileUtf8FixedTemporary(path, csv, path + ".tmp", kCreateMode);
}

void writeIndexFile(const std::string& path, const std::string& csv) {
  try {
    if (replaceableTarget(path)) {
      replaceThroughTemporary(path, csv);
    } else {
      kiv::fs::writeFileUtf8(path, csv);
    }
  } catch (const std::runtime_error&) {  // the write's and the rename's errors alike
    throw std::runtime_error("无法写入文件: " + path);
  }
}

// The text's length before quoting, so that it grows without copying.
std::size_t unquotedLength(const std::vector<PhotoIndexRow>& rows) {
  constexpr std::size_t kSeparatorsAndNumbers = 11 + 2 + 4 * kiv::kMaxNumberText;
  std::size_t n = 256;
  for (const PhotoIndexRow& r : rows) {
    n += r.photoCode.size() + r.projectId.size() + r.projectName.size() + (r.holeCode ? r.holeCode->size() : 0) +
         r.takenAt.size() + r.filePath.size() + (r.note ? r.note->size() : 0) + kSeparatorsAndNumbers;
  }
  return n;
}

}  // namespace

std::vector<PhotoIndexRow> buildPhotoIndex(kiv::db::Database& db, const std::string& projectId) {
  kiv::db::Statement statement = db.prepare(kIndexSql);
  statement.bind(1, Value::of(projectId));
  const Row row(statement);
  const IndexColumns columns(row);
  std::vector<PhotoIndexRow> rows;
  while (statement.step()) rows.push_back(readIndexRow(row, columns, projectId));
  return rows;
}

std::string indexToCsv(const std::vector<PhotoIndexRow>& rows) {
  std::string out;
  out.reserve(unquotedLength(rows));
  for (std::size_t i = 0; i < std::size(kHeaders); ++i) {
    if (i != 0) out += ',';
    kiv::appendCsvField(out, kHeaders[i]);
  }
  for (const PhotoIndexRow& r : rows) {
    out += "\r\n";
    appendRow(out, r);
  }
  return out;
}

std::string PhotoModule::exportIndexCsv(const std::string& projectId, const std::string& outputPath) {
  const std::string csv = indexToCsv(buildPhotoIndex(db, projectId));
  writeIndexFile(outputPath, csv);
  return outputPath;
}

}  // namespace kiv::photo
