// kivtool json [--indent N]: reads all of standard input as one JSON text
// and prints dump() of it (dumpPretty(N) with --indent) and a line break,
// exit status 0; a parse failure prints "ERR <offset> <message>" and exits 1.
// For oracle tests against a JavaScript engine's JSON.parse/JSON.stringify.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "core/json.h"
#include "tools/verbs.h"

namespace {

int runJson(int argc, char** argv) {
  int indent = -1;
  if (argc == 3 && std::strcmp(argv[1], "--indent") == 0) {
    const char* last = argv[2] + std::strlen(argv[2]);
    const auto [ptr, ec] = std::from_chars(argv[2], last, indent);
    if (ec != std::errc() || ptr != last || indent < 0) indent = -2;
  } else if (argc != 1) {
    indent = -2;
  }
  if (indent == -2) {
    std::fputs("usage: kivtool json [--indent N]\n", stderr);
    return 2;
  }

  const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::string output;
  try {
    const kiv::json::Value value = kiv::json::parse(input);
    output = indent < 0 ? value.dump() : value.dumpPretty(indent);
  } catch (const kiv::json::Error& e) {
    std::printf("ERR %llu %s\n", static_cast<unsigned long long>(e.offset), e.what());
    return 1;
  }
  output += '\n';
  std::fwrite(output.data(), 1, output.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

const kivtool::Registration kRegistration("json", "[--indent N] < JSON text", runJson);

}  // namespace
