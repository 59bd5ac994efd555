// kivtool sha256 [--portable] FILE...: prints "<64 hex digits>  <file>" per
// file, as sha256sum does, hashing each file in 1 MiB chunks with the
// kernel's incremental SHA-256. --portable forces the portable engine (for
// the oracle test and the benchmark); otherwise the processor's best runs.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "tools/verbs.h"

namespace {

constexpr std::size_t kChunkSize = 1 << 20;

// The digest of the file, or false with errno's text in `error`.
bool hashFile(const char* path, std::vector<char>& buffer, std::string& hex, std::string& error) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  kiv::Sha256 hasher;
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) hasher.update(buffer.data(), got);
  const bool failed = std::ferror(f) != 0;
  if (failed) error = std::strerror(errno);
  std::fclose(f);
  if (failed) return false;
  hex = hasher.finishHex();
  return true;
}

int run(int argc, char** argv) {
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--portable") == 0) {
    kiv::sha256_engine::use(kiv::sha256_engine::Engine::kPortable);
    first = 2;
  }
  if (first >= argc) {
    std::fputs("usage: kivtool sha256 [--portable] FILE...\n", stderr);
    return 2;
  }
  std::vector<char> buffer(kChunkSize);
  int status = 0;
  for (int i = first; i < argc; ++i) {
    std::string hex, error;
    if (hashFile(argv[i], buffer, hex, error)) {
      std::printf("%s  %s\n", hex.c_str(), argv[i]);
    } else {
      std::fprintf(stderr, "kivtool sha256: %s: %s\n", argv[i], error.c_str());
      status = 1;
    }
  }
  return status;
}

const kivtool::Registration kRegistration("sha256", "[--portable] FILE...   SHA-256 of files, as sha256sum prints it",
                                          run);

}  // namespace
