// File digests: stdio reads of 1 MiB into the incremental kiv::Sha256. The
// file is opened by its UTF-8 path bytes (Linux paths are bytes), and these
// raise kiv::fs::readFileUtf8's message: a zero byte in the path, a failed
// open, a directory (which fopen opens on Linux) and a read error. Unlike
// readFileUtf8 it does not refuse other files that are not regular files
// (a FIFO, a device).
#include "core/file_sha256.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/sha256.h"

namespace kiv {

namespace {

constexpr std::size_t kChunkSize = 1 << 20;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void failRead(const std::string& path) { throw std::runtime_error("无法读取文件: " + path); }

}  // namespace

std::string sha256FileHex(const std::string& path) {
  if (path.find('\0') != std::string::npos) failRead(path);
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) failRead(path);
  struct stat st {};
  if (::fstat(::fileno(file.get()), &st) != 0 || S_ISDIR(st.st_mode)) failRead(path);
  std::vector<char> buffer(kChunkSize);
  Sha256 hasher;
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) hasher.update(buffer.data(), got);
  if (std::ferror(file.get()) != 0) failRead(path);
  return hasher.finishHex();
}

}  // namespace kiv
