// CSV reading and writing for survey points.
//
// The reader is a two-state machine (inside or outside a quoted section).
// A quotation mark opens a quoted section only at the start of a cell; after
// the closing mark the cell goes on, so "ab"cd is the cell abcd. LF, CR and
// CR LF each end one row. A row is kept when any of its cells, as read, is
// not empty: a line of delimiters only is dropped, a line of blanks kept.
// A byte-order mark at the start of the text is dropped, so that a file a
// spreadsheet saved as "CSV UTF-8" keeps its first column.
//
// Data rows are cut to the header's width but never padded to it: a header
// of many columns over many short rows would otherwise cost rows × columns
// empty cells, far beyond the file. A missing cell reads as empty text.
#include "exchange/csv.h"

#include <array>
#include <cstdio>
#include <stdexcept>

#include "core/csv_field.h"
#include "core/numfmt.h"
#include "exchange/header_roles.h"
#include "exchange/text.h"

namespace kiv::io {

namespace {

using Row = std::vector<std::string>;

void endRow(Row& row, std::string& cell, std::vector<Row>& rows) {
  row.push_back(std::move(cell));
  cell.clear();
  bool anyText = false;
  for (const std::string& c : row) anyText = anyText || !c.empty();
  if (anyText) rows.push_back(std::move(row));
  row.clear();
}

std::vector<Row> splitRows(std::string_view text, char delimiter) {
  std::vector<Row> rows;
  Row row;
  std::string cell;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '"' && cell.empty()) {
      // Quoted section: literal bytes until a lone quotation mark.
      for (++i;; ++i) {
        if (i >= n) throw std::runtime_error("Unclosed quoted CSV field");
        if (text[i] != '"') {
          cell += text[i];
        } else if (i + 1 < n && text[i + 1] == '"') {
          cell += '"';
          ++i;
        } else {
          break;
        }
      }
    } else if (c == delimiter) {
      row.push_back(std::move(cell));
      cell.clear();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      endRow(row, cell, rows);
    } else {
      cell += c;
    }
  }
  endRow(row, cell, rows);
  return rows;
}

// The roles in the order of CsvColumnMap and HeaderRole.
constexpr std::array<std::string CsvColumnMap::*, kHeaderRoleCount> kRoleFields{
    &CsvColumnMap::code, &CsvColumnMap::lat,   &CsvColumnMap::lon,  &CsvColumnMap::x,
    &CsvColumnMap::y,    &CsvColumnMap::depth, &CsvColumnMap::type, &CsvColumnMap::note};

// The first header cell equal to the name, byte for byte; -1 for none.
int columnOf(const std::vector<std::string>& header, const std::string& name) {
  if (name.empty()) return -1;
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// The cell in that column; empty text for no column and for a row that
// ends before it.
const std::string& cellAt(const Row& row, int column) {
  static const std::string kEmpty;
  return column < 0 || static_cast<std::size_t>(column) >= row.size() ? kEmpty : row[static_cast<std::size_t>(column)];
}

std::optional<double> numberCell(const Row& row, int column) {
  const double v = jsParseFloat(cellAt(row, column));
  if (v != v) return std::nullopt;
  return v;
}

// "P1", "P2", ... for rows without a code.
std::string fallbackCode(std::size_t rowNumber) {
  char text[24];
  const int length = std::snprintf(text, sizeof text, "P%zu", rowNumber);
  return std::string(text, static_cast<std::size_t>(length));
}

void appendOptionalNumber(std::string& out, const std::optional<double>& v) {
  if (v) kiv::appendNumber(out, *v);
}

}  // namespace

CsvTable parseCsv(const std::string& text, char delimiter) {
  std::vector<Row> rows = splitRows(withoutByteOrderMark(text), delimiter);
  CsvTable table;
  if (rows.empty()) return table;
  for (const std::string& cell : rows.front()) table.header.push_back(trim(cell));
  const std::size_t width = table.header.size();
  table.rows.reserve(rows.size() - 1);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].size() > width) rows[r].resize(width);
    table.rows.push_back(std::move(rows[r]));
  }
  return table;
}

CsvColumnMap autoMatchColumns(const std::vector<std::string>& header) {
  CsvColumnMap map;
  for (const std::string& text : header) {
    const HeaderRole role = matchHeaderRole(lowerAscii(trim(text)));
    if (role != HeaderRole::kNone) map.*kRoleFields[static_cast<std::size_t>(role)] = text;
  }
  return map;
}

std::vector<CsvPoint> csvToPoints(const std::string& text, const CsvColumnMap& callerMap, char delimiter) {
  const CsvTable table = parseCsv(text, delimiter);
  const CsvColumnMap found = autoMatchColumns(table.header);
  std::array<int, kHeaderRoleCount> column{};
  for (std::size_t r = 0; r < kRoleFields.size(); ++r) {
    const std::string& recognised = found.*kRoleFields[r];
    column[r] = columnOf(table.header, recognised.empty() ? callerMap.*kRoleFields[r] : recognised);
  }
  const auto at = [&column](HeaderRole role) { return column[static_cast<std::size_t>(role)]; };

  std::vector<CsvPoint> points;
  points.reserve(table.rows.size());
  for (std::size_t n = 0; n < table.rows.size(); ++n) {
    const Row& row = table.rows[n];
    CsvPoint p;
    p.code = cellAt(row, at(HeaderRole::kCode));
    if (p.code.empty()) p.code = fallbackCode(n + 1);
    p.lat = numberCell(row, at(HeaderRole::kLat));
    p.lon = numberCell(row, at(HeaderRole::kLon));
    p.x = numberCell(row, at(HeaderRole::kX));
    p.y = numberCell(row, at(HeaderRole::kY));
    p.depth = numberCell(row, at(HeaderRole::kDepth));
    p.type = cellAt(row, at(HeaderRole::kType));
    if (p.type.empty()) p.type = "borehole";
    p.note = cellAt(row, at(HeaderRole::kNote));
    points.push_back(std::move(p));
  }
  return points;
}

std::string pointsToCsv(const std::vector<CsvPoint>& points, char delimiter) {
  static const std::array<std::string, 8> kHeaders{"孔号", "纬度", "经度", "设计X", "设计Y", "设计孔深", "类型", "备注"};
  std::string out;
  for (std::size_t i = 0; i < kHeaders.size(); ++i) {
    if (i > 0) out += delimiter;
    kiv::appendCsvField(out, kHeaders[i], delimiter);
  }
  for (const CsvPoint& p : points) {
    out += "\r\n";
    kiv::appendCsvField(out, p.code, delimiter);
    for (const std::optional<double>* v : {&p.lat, &p.lon, &p.x, &p.y, &p.depth}) {
      out += delimiter;
      appendOptionalNumber(out, *v);
    }
    out += delimiter;
    kiv::appendCsvField(out, p.type.empty() ? std::string("borehole") : p.type, delimiter);
    out += delimiter;
    kiv::appendCsvField(out, p.note, delimiter);
  }
  return out;
}

std::string formatNumber(double x) { return kiv::formatNumber(x); }

}  // namespace kiv::io
