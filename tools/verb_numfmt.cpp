// kivtool numfmt: reads lines of 16 hexadecimal digits (the bits of an
// IEEE-754 double, most significant first) from standard input and prints
// kiv::formatNumber of each on its own line. For oracle tests against a
// JavaScript engine's String(x).
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/numfmt.h"
#include "tools/input_lines.h"
#include "tools/verbs.h"

namespace {

int runNumfmt(int, char**) {
  const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::string output;
  output.reserve(input.size() * 3 / 2);
  const int status = kivtool::forEachInputLine(input, [&](std::size_t lineNumber, std::string_view line) {
    std::uint64_t bits = 0;
    const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), bits, 16);
    if (line.size() != 16 || ec != std::errc() || ptr != line.data() + line.size()) {
      std::fprintf(stderr, "numfmt: line %zu is not 16 hexadecimal digits\n", lineNumber);
      return 2;
    }
    double x;
    std::memcpy(&x, &bits, sizeof x);
    kiv::appendNumber(output, x);
    output += '\n';
    return 0;
  });
  if (status != 0) return status;
  std::fwrite(output.data(), 1, output.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

const kivtool::Registration kRegistration("numfmt", "< lines of 16 hex digits (double bits)", runNumfmt);

}  // namespace
