// File digests: a file is read by kiv::fs::readRegularFile and each chunk
// goes into the incremental kiv::Sha256, so no buffer grows with the file.
// sha256FileHex opens the file by its UTF-8 path bytes (Linux paths are
// bytes); hashOpenFile reads a file its caller opened.
//
// The bound is kept the way every whole-file read keeps it: bytes past the
// file's reported size are first only counted, and hashed once the file has
// shown that it ends within the bound. Counting is several times faster
// than hashing, so a file that reports 0 bytes and yields without end
// (/proc/self/pagemap) is refused after a read of the bound alone.
#include "core/file_sha256.h"

#include <stdexcept>

#include "core/bounded_read.h"
#include "core/fs.h"

namespace kiv {

std::string sha256FileHex(const std::string& path, std::uint64_t maxBytes) {
  const fs::FileDescriptor file = fs::openForReading(path);
  Sha256 hasher;
  if (file.get() < 0 || !hashOpenFile(file.get(), maxBytes, hasher)) {
    throw std::runtime_error(std::string(fs::kReadFailureMessage) + path);
  }
  return hasher.finishHex();
}

bool hashOpenFile(int fd, std::uint64_t maxBytes, Sha256& hasher) {
  const fs::ByteConsumer consumer{{}, [&](const char* data, std::size_t size) { hasher.update(data, size); }};
  return fs::readRegularFile(fd, maxBytes, consumer) == fs::ReadEnd::kComplete;
}

}  // namespace kiv
