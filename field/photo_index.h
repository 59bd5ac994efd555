// The photo index of a survey project: one line per photo with a code made
// of the photo's hole code and time, the project, the hole, the position,
// the time of taking, the file path and the note; written as CSV text
// (UTF-8, no byte order mark, CR LF between lines, none after the last).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/db.h"

namespace kiv::photo {

struct PhotoIndexRow {
  std::string photoId;      // not written to the CSV
  std::string photoCode;    // hole code or "IMG", "_", UTC time with '-' for ':' and '.'
  std::string projectId;    // the id the index was built for
  std::string projectName;  // empty when the project row or its name is missing
  std::optional<std::string> holeCode;
  std::optional<double> wgsLat;
  std::optional<double> wgsLon;
  std::optional<double> altitude;
  std::optional<double> accuracy;
  std::string takenAt;  // the stored text, unchanged
  std::string filePath;
  std::optional<std::string> note;
};

// The twelve column labels of the CSV, in order. Column 10 (方位角) is
// always empty: the index carries no bearing.
inline constexpr const char* kHeaders[12] = {"编号", "项目编号", "项目名称", "孔号", "纬度", "经度",
                                             "高程(m)", "精度(m)", "拍摄时间", "方位角", "路径", "备注"};

// The project's photos, newest first by the text order of taken_at (NULL
// last). A stored taken_at that parseJsDate refuses, the empty text
// included, raises kiv::photo::Error "Invalid time value" and no index; a
// NULL taken_at counts as the epoch in the code. SQLite failures raise
// kiv::db::Error.
std::vector<PhotoIndexRow> buildPhotoIndex(kiv::db::Database& db, const std::string& projectId);

// The header line, then one line per row. Numbers as kiv::formatNumber
// writes them, absent values as empty cells. A cell holding a comma, a
// double quote, a line feed or a carriage return is quoted, its quotes
// doubled; any other text, formula-like ones included, is written as is.
std::string indexToCsv(const std::vector<PhotoIndexRow>& rows);

}  // namespace kiv::photo
