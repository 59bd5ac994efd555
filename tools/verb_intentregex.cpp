// kivtool intentregex patterns|match: the intent parser's 35 patterns, for
// the oracle test against Node's RegExp.
//   patterns: one line per pattern, in table order: "i" (case-insensitive)
//             or "-", a tab, then the pattern's UTF-8 source;
//   match:    stdin lines of UTF-16 code units, four hex digits each; for
//             each line, the successive matches of every pattern as
//             JavaScript's global search yields them (after an empty match
//             the search resumes one unit later), written
//             "start-end,start-end" per pattern, patterns separated by ";".
// A search the regular-expression helper abandons prints "!" for that pattern.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include "assistant/intent_detail.h"
#include "tools/hex_lines.h"
#include "tools/verbs.h"

namespace {

std::string successiveMatches(const kiv::text16::Regex& regex, std::u16string_view text) {
  std::string out;
  std::size_t from = 0;
  try {
    while (const auto m = regex.search(text, from)) {
      if (!out.empty()) out += ',';
      out += std::to_string(m->start) + '-' + std::to_string(m->end);
      from = m->end == m->start ? m->end + 1 : m->end;
    }
  } catch (const std::runtime_error&) {
    return "!";
  }
  return out;
}

int run(int argc, char** argv) {
  const bool patterns = argc == 2 && std::strcmp(argv[1], "patterns") == 0;
  const bool match = argc == 2 && std::strcmp(argv[1], "match") == 0;
  if (!patterns && !match) {
    std::fputs("usage: kivtool intentregex patterns|match  (match: hex UTF-16 lines on stdin)\n", stderr);
    return 2;
  }
  namespace detail = kiv::ai_planner::detail;
  if (patterns) {
    for (const detail::PatternSource& p : detail::patternSources()) {
      std::printf("%s\t%s\n", p.caseInsensitive ? "i" : "-", p.source.c_str());
    }
    return 0;
  }
  std::string line;
  for (std::size_t lineNumber = 1; std::getline(std::cin, line); ++lineNumber) {
    std::u16string text;
    if (!kivtool::parseHex(line, 4, text)) {
      std::fprintf(stderr, "kivtool intentregex: line %zu is not hex\n", lineNumber);
      return 1;
    }
    std::string result;
    for (const kiv::text16::Regex& regex : detail::regexes()) {
      if (&regex != &detail::regexes().front()) result += ';';
      result += successiveMatches(regex, text);
    }
    result += '\n';
    std::fwrite(result.data(), 1, result.size(), stdout);
  }
  return 0;
}

const kivtool::Registration kRegistration("intentregex", "patterns|match   the intent patterns; their matches on hex UTF-16 lines",
                                          run);

}  // namespace
