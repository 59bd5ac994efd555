// CSV field quoting (RFC 4180 style). A lone carriage return is quoted too:
// most CSV readers end a record at it.
#include "core/csv_field.h"

namespace kiv {

void appendCsvField(std::string& out, std::string_view text, char delimiter) {
  const char special[] = {delimiter, '"', '\n', '\r'};
  if (text.find_first_of(std::string_view(special, sizeof special)) == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace kiv
