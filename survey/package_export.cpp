// Project package export.
//
// Departures from the folder rules of the original Windows design, for a
// POSIX host:
//  - outputDir is absolute when it starts with "/".
//  - Containment compares path components, so "/out/" and "/" are valid
//    output folders (a text-prefix test refuses them).
//  - After the folders are made, a package folder that is a symbolic link or
//    no directory is refused with "Invalid output path"; outputDir and its
//    parents may be links.
//  - Files are created with O_NOFOLLOW and written row by row as the rows
//    are read, so memory stays flat for any table size; a link in a file's
//    place fails with "无法写入文件: ", and a query or write that fails
//    part-way removes the partly written file.
//  - Files are opened without blocking and only regular files are written:
//    a FIFO, device or socket in a file's place fails at once with
//    "无法写入文件: " and is left untouched.
//  - Exporting again removes a regular file or link left under the name of a
//    table that now has no rows, so a package never mixes exports.
#include "survey/package_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/db_json.h"
#include "core/fs.h"

namespace kiv::report {

const PackageFile kPackageFiles[16] = {
    {"project.json",
     "SELECT id, name, code, client, location, crs_id, params_id, stage, note, created_at, updated_at FROM projects "
     "WHERE id = ?",
     true},
    {"survey_points.json", "SELECT * FROM survey_points WHERE project_id = ? ORDER BY code", false},
    {"control_points.json", "SELECT * FROM control_points WHERE project_id = ? ORDER BY created_at", false},
    {"worksites.json", "SELECT * FROM worksites WHERE project_id = ? ORDER BY created_at", false},
    {"strata.json",
     "SELECT s.* FROM strata s JOIN survey_points p ON p.id = s.survey_point_id WHERE p.project_id = ? ORDER BY "
     "p.code, s.seq",
     false},
    {"samples.json",
     "SELECT s.* FROM samples s JOIN strata st ON st.id = s.stratum_id JOIN survey_points p ON p.id = "
     "st.survey_point_id WHERE p.project_id = ? ORDER BY p.code, st.seq, s.depth_from",
     false},
    {"water_levels.json",
     "SELECT w.* FROM water_levels w JOIN survey_points p ON p.id = w.survey_point_id WHERE p.project_id = ? ORDER "
     "BY w.observed_at",
     false},
    {"tracks.json", "SELECT * FROM tracks WHERE project_id = ? ORDER BY created_at", false},
    {"track_points.json",
     "SELECT tp.* FROM track_points tp JOIN tracks t ON t.id = tp.track_id WHERE t.project_id = ? ORDER BY "
     "t.created_at, tp.seq",
     false},
    {"photos.json", "SELECT * FROM photos WHERE project_id = ? ORDER BY taken_at", false},
    {"layers.json", "SELECT * FROM layers WHERE project_id = ? ORDER BY z_order", false},
    {"annotations.json", "SELECT * FROM annotations WHERE project_id = ? ORDER BY created_at", false},
    {"quality_checks.json", "SELECT * FROM quality_checks WHERE project_id = ? ORDER BY created_at DESC", false},
    {"profiles.json", "SELECT * FROM profiles WHERE project_id = ? ORDER BY created_at", false},
    {"routes.json", "SELECT * FROM routes WHERE project_id = ? ORDER BY created_at", false},
    {"calc_results.json", "SELECT * FROM calc_results WHERE project_id = ? ORDER BY created_at", false},
};

namespace {

constexpr int kIndent = 2;
constexpr std::size_t kFlushBytes = 1 << 16;

// The project name as a folder name: control bytes and \"*/:<>?\\| become
// "_", blanks, tabs and line ends are stripped from both ends, and an empty
// result is "project".
std::string sanitizeDirName(const std::string& name) {
  std::string out = name.empty() ? "project" : name;
  for (char& c : out) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
  }
  const std::size_t first = out.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "project";
  const std::size_t last = out.find_last_not_of(" \t\r\n");
  return out.substr(first, last - first + 1);
}

// Every byte but ASCII letters, digits, "_" and "-" becomes "-".
std::string sanitizeStamp(std::string stamp) {
  for (char& c : stamp) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!keep) c = '-';
  }
  return stamp;
}

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  for (const std::filesystem::path& part : fs::pathFromUtf8(path).lexically_normal()) parts.push_back(part.string());
  if (!parts.empty() && parts.back().empty()) parts.pop_back();
  return parts;
}

// One package file, created on its first row and written in pieces. The
// destructor of an unfinished file removes it.
class PackageFileWriter {
 public:
  explicit PackageFileWriter(std::string path) : path_(std::move(path)) {}
  ~PackageFileWriter() {
    if (fd_ >= 0) {
      ::close(fd_);
      if (!finished_) ::unlink(path_.c_str());
    }
  }
  PackageFileWriter(const PackageFileWriter&) = delete;
  PackageFileWriter& operator=(const PackageFileWriter&) = delete;

  bool opened() const { return fd_ >= 0; }
  std::int64_t bytes() const { return bytes_; }

  // O_NONBLOCK: a FIFO planted at the name must not hold the export until
  // some reader comes (without a reader the open fails at once; with one it
  // opens, and is refused as no regular file before a byte is written).
  // Nothing but a regular file is written, and what is refused is left as
  // it was.
  void open() {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) fail();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      fail();
    }
    fd_ = fd;
  }
  // Appends to the buffer, writing it out once it is large.
  std::string& buffer() { return buffer_; }
  void flushIfLarge() {
    if (buffer_.size() >= kFlushBytes) flush();
  }
  void finish() {
    flush();
    if (::close(std::exchange(fd_, -1)) != 0) {
      ::unlink(path_.c_str());
      fail();
    }
    finished_ = true;
  }

 private:
  std::string path_;
  std::string buffer_;
  int fd_ = -1;
  bool finished_ = false;
  std::int64_t bytes_ = 0;

  [[noreturn]] void fail() const { throw std::runtime_error("无法写入文件: " + path_); }

  void flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail();
      done += static_cast<std::size_t>(n);
    }
    bytes_ += static_cast<std::int64_t>(buffer_.size());
    buffer_.clear();
  }
};

// Removes what an earlier export left under the name of a table that now
// has no rows: a regular file or a link, nothing else.
void removeStale(const std::filesystem::path& file) {
  const std::filesystem::file_status status = std::filesystem::symlink_status(file);
  if (std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status)) {
    std::filesystem::remove(file);
  }
}

// Writes one table's file as its rows are read; returns the bytes written
// (0 and no file for an array without rows).
std::int64_t writeTable(db::Database& db, const PackageFile& table, const std::string& projectId,
                        const std::filesystem::path& file) {
  db::Statement st = db.prepare(table.sql);
  st.bind(1, db::Value::of(projectId));
  const std::vector<std::string> names = db::columnNames(st);
  PackageFileWriter writer(fs::pathToUtf8(file));
  if (table.single) {
    const json::Value row = st.step() ? db::rowToJson(st, names) : json::Value::null();
    writer.open();
    row.dumpPrettyTo(writer.buffer(), kIndent, 0);
  } else {
    // "[", then each row indented one level, then "]": the layout of
    // dumpPretty(2) of the whole array.
    while (st.step()) {
      if (!writer.opened()) {
        writer.open();
        writer.buffer() += "[\n  ";
      } else {
        writer.buffer() += ",\n  ";
      }
      db::rowToJson(st, names).dumpPrettyTo(writer.buffer(), kIndent, 1);
      writer.flushIfLarge();
    }
    if (!writer.opened()) {
      removeStale(file);
      return 0;
    }
    writer.buffer() += "\n]";
  }
  writer.finish();
  return writer.bytes();
}

}  // namespace

json::Value queryRowsAsJson(db::Database& db, const std::string& sql, const std::vector<db::Value>& params,
                            bool single) {
  db::Statement st = db.prepare(sql);
  st.bindAll(params);
  const std::vector<std::string> names = db::columnNames(st);
  if (single) return st.step() ? db::rowToJson(st, names) : json::Value::null();
  std::vector<json::Value> rows;
  while (st.step()) rows.push_back(db::rowToJson(st, names));
  return json::Value::array(std::move(rows));
}

bool pathInside(const std::string& outer, const std::string& inner) {
  const std::vector<std::string> o = components(outer);
  const std::vector<std::string> i = components(inner);
  if (o.size() >= i.size()) return false;
  for (std::size_t k = 0; k < o.size(); ++k) {
    if (o[k] != i[k]) return false;
  }
  return true;
}

PackageExportResult PackageExporter::exportPackage(const PackageExportInput& input) {
  PackageExportResult result;
  std::string name;
  {
    db::Statement st = db_.prepare("SELECT name FROM projects WHERE id = ? AND deleted_at IS NULL");
    st.bind(1, db::Value::of(input.projectId));
    if (!st.step()) return result;
    name = st.columnText(0);
  }
  if (input.outputDir.empty() || input.outputDir.front() != '/') {
    throw std::runtime_error("Output directory must be absolute");
  }
  const std::filesystem::path package =
      fs::pathFromUtf8(input.outputDir) / fs::pathFromUtf8(sanitizeDirName(name) + "_" + sanitizeStamp(input.stamp));
  const std::string packageText = fs::pathToUtf8(package);
  if (!pathInside(input.outputDir, packageText)) throw std::runtime_error("Invalid output path");
  std::filesystem::create_directories(package);
  const std::filesystem::file_status status = std::filesystem::symlink_status(package);
  if (std::filesystem::is_symlink(status) || !std::filesystem::is_directory(status)) {
    throw std::runtime_error("Invalid output path");
  }
  for (const PackageFile& table : kPackageFiles) {
    const std::int64_t bytes = writeTable(db_, table, input.projectId, package / table.name);
    if (bytes == 0) continue;
    result.fileCount += 1;
    result.totalBytes += bytes;
  }
  result.ok = true;
  result.path = packageText;
  return result;
}

}  // namespace kiv::report
