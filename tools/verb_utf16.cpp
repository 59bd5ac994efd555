// kivtool utf16 decode|encode|check: the kernel's UTF-8/UTF-16 conversions
// on stdin, one text per line, for the oracle test against Node's codec.
//   decode: a line of hex bytes (UTF-8, possibly ill-formed) -> the UTF-16
//           code units of kiv::fs::toWide, four hex digits each;
//   check:  a line of hex bytes -> "1" when kiv::fs::isWellFormedUtf8
//           accepts them, else "0";
//   encode: a line of UTF-16 code units, four hex digits each -> the hex
//           bytes of kiv::fs::fromWide.
// An empty line stands for the empty text. Output digits are lowercase.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <type_traits>

#include "core/fs.h"
#include "tools/hex_lines.h"
#include "tools/verbs.h"

namespace {

using kivtool::formatHex;
using kivtool::parseHex;

int run(int argc, char** argv) {
  const bool decode = argc == 2 && std::strcmp(argv[1], "decode") == 0;
  const bool encode = argc == 2 && std::strcmp(argv[1], "encode") == 0;
  const bool check = argc == 2 && std::strcmp(argv[1], "check") == 0;
  if (!decode && !encode && !check) {
    std::fputs("usage: kivtool utf16 decode|encode|check  (hex lines on stdin)\n", stderr);
    return 2;
  }
  std::string line;
  for (std::size_t lineNumber = 1; std::getline(std::cin, line); ++lineNumber) {
    bool ok = false;
    std::string result;
    if (decode || check) {
      std::string bytes;
      ok = parseHex(line, 2, bytes);
      if (ok) result = decode ? formatHex(kiv::fs::toWide(bytes), 4) : (kiv::fs::isWellFormedUtf8(bytes) ? "1" : "0");
    } else {
      std::u16string units;
      ok = parseHex(line, 4, units);
      if (ok) result = formatHex(kiv::fs::fromWide(units), 2);
    }
    if (!ok) {
      std::fprintf(stderr, "kivtool utf16: line %zu is not hex\n", lineNumber);
      return 1;
    }
    std::fwrite(result.data(), 1, result.size(), stdout);
    std::fputc('\n', stdout);
  }
  return 0;
}

const kivtool::Registration kRegistration("utf16", "decode|encode|check   UTF-8 <-> UTF-16 on hex lines from stdin", run);

}  // namespace
