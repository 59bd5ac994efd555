// kivtool: a command-line front to the kernel's services for oracle tests
// and benchmarks. It is never part of the addon.
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage() {
  std::fputs("usage: kivtool <verb> [args...]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  return usage();
}
