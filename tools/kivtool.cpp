// kivtool: a command-line front to the kernel's services for oracle tests
// and benchmarks. It is never part of the addon.
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "tools/verbs.h"

namespace kivtool {

namespace {

struct Verb {
  std::string help;
  VerbMain run;
};

std::map<std::string, Verb, std::less<>>& verbs() {
  static std::map<std::string, Verb, std::less<>> table;
  return table;
}

int usage();

// kivtool peak-rss VERB [args...]: runs the verb, then writes the process's
// peak resident set to standard error as "peak_rss_kib N", so that a test can
// bound the memory a verb needs without timing anything.
int runPeakRss(int argc, char** argv) {
  if (argc < 2) return usage();
  const auto it = verbs().find(std::string_view(argv[1]));
  if (it == verbs().end()) return usage();
  const int status = it->second.run(argc - 1, argv + 1);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr, "peak_rss_kib %ld\n", usage.ru_maxrss);
  return status;
}

int usage() {
  std::fputs("usage: kivtool <verb> [args...]\nverbs:\n", stderr);
  for (const auto& [name, verb] : verbs()) std::fprintf(stderr, "  %s %s\n", name.c_str(), verb.help.c_str());
  return 2;
}

}  // namespace

Registration::Registration(std::string_view name, std::string_view help, VerbMain run) {
  verbs().emplace(std::string(name), Verb{std::string(help), run});
}

namespace {

const Registration kPeakRss("peak-rss", "VERB [args...] (then \"peak_rss_kib N\" on stderr)", runPeakRss);

}  // namespace

}  // namespace kivtool

int main(int argc, char** argv) {
  if (argc < 2) return kivtool::usage();
  auto it = kivtool::verbs().find(std::string_view(argv[1]));
  if (it == kivtool::verbs().end()) return kivtool::usage();
  return it->second.run(argc - 1, argv + 1);
}
