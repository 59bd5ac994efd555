// CSV survey points: splitting CSV text, recognising the columns of a survey
// point from the header, and writing points as CSV with a Chinese header.
//
// Everything works on bytes: UTF-8 passes through, a byte-order mark at the
// start of the text is dropped, and number cells are read by jsParseFloat.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kiv::io {

struct CsvPoint {
  std::string code;
  std::optional<double> lat;
  std::optional<double> lon;
  std::optional<double> x;  // design plane easting, metres
  std::optional<double> y;  // design plane northing, metres
  std::optional<double> depth;
  std::string type;  // "borehole" when the file gives none
  std::string note;
};

// The header text of the column that supplies each role; empty when none.
struct CsvColumnMap {
  std::string code;
  std::string lat;
  std::string lon;
  std::string x;
  std::string y;
  std::string depth;
  std::string type;
  std::string note;
};

struct CsvTable {
  std::vector<std::string> header;             // trimmed
  // Untrimmed; cut to the header's width, not padded: a row may end early,
  // and a missing cell reads as empty text.
  std::vector<std::vector<std::string>> rows;
};

// Throws std::runtime_error "Unclosed quoted CSV field" when the text ends
// inside a quoted cell.
CsvTable parseCsv(const std::string& text, char delimiter);

CsvColumnMap autoMatchColumns(const std::vector<std::string>& header);

// Recognised header columns win; the caller's map serves the roles no header
// was recognised for. Fails only as parseCsv does.
std::vector<CsvPoint> csvToPoints(const std::string& text, const CsvColumnMap& callerMap, char delimiter);

// Header 孔号,纬度,经度,设计X,设计Y,设计孔深,类型,备注; each point on its own
// line after a CR LF; no line end after the last line.
std::string pointsToCsv(const std::vector<CsvPoint>& points, char delimiter);

// kiv::formatNumber, offered again as part of this module's interface.
std::string formatNumber(double x);

}  // namespace kiv::io
