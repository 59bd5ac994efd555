// A text as one word of a POSIX shell command line, for the paths a test
// hands to popen: a temporary folder named by TMPDIR may hold blanks,
// quotes, "$" or any other byte but the zero byte. The text goes in single
// quotes, which the shell takes literally, each single quote in it closing
// them, written escaped, and opening them again.
#pragma once

#include <string>

namespace kiv_test {

inline std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace kiv_test
