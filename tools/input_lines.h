// The line loop of the kivtool verbs that read one record a line from
// standard input: calls visit(lineNumber, line) for every non-empty line,
// numbered from 1, without its line feed or a carriage return before it.
// Stops early, returning the visitor's value, when the visitor returns
// non-zero (a refused line); returns 0 after the last line.
#pragma once

#include <cstddef>
#include <string_view>

namespace kivtool {

template <typename Visit>
int forEachInputLine(std::string_view input, Visit&& visit) {
  std::size_t lineNumber = 0;
  for (std::size_t start = 0; start < input.size();) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (const int status = visit(lineNumber, line); status != 0) return status;
  }
  return 0;
}

}  // namespace kivtool
