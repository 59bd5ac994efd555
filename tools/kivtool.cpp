// kivtool: a command-line front to the kernel's services for oracle tests
// and benchmarks. It is never part of the addon.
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

int usage() {
  std::fputs("usage: kivtool <verb> [args...]\nverbs:\n", stderr);
  for (const auto& [name, verb] : verbs()) std::fprintf(stderr, "  %s %s\n", name.c_str(), verb.help.c_str());
  return 2;
}

}  // namespace

Registration::Registration(std::string_view name, std::string_view help, VerbMain run) {
  verbs().emplace(std::string(name), Verb{std::string(help), run});
}

}  // namespace kivtool

int main(int argc, char** argv) {
  if (argc < 2) return kivtool::usage();
  auto it = kivtool::verbs().find(std::string_view(argv[1]));
  if (it == kivtool::verbs().end()) return kivtool::usage();
  return it->second.run(argc - 1, argv + 1);
}
