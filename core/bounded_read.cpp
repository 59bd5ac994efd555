// Whole-file reads with an end; the method is described in the header.
//
// Every read asks for a whole chunk, or for what remains of the reported
// size: some pseudo-files refuse reads of other lengths (/proc/self/pagemap
// takes multiples of 8 bytes only), so the bound is tested on what a read
// returned, never by asking for exactly the bytes left under it. A short
// read is the end only when read() says 0; EINTR is retried, and any other
// error fails the read.
#include "core/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kiv::fs {

namespace {

constexpr std::size_t kChunkSize = 65536;

// read() retried on EINTR; below 0 on an error.
ssize_t readSome(int fd, char* into, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, into, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Reads on to the end of the file through `chunk`, adding what comes to
// `total` and handing it to `take` when one is given. Stops with kTooLarge,
// before handing it on, at the first read that takes `total` past
// `maxBytes`.
ReadEnd readToEnd(int fd, char* chunk, std::uint64_t maxBytes, std::uint64_t& total,
                  const std::function<void(const char*, std::size_t)>* take) {
  for (;;) {
    const ssize_t got = readSome(fd, chunk, kChunkSize);
    if (got < 0) return ReadEnd::kFailed;
    if (got == 0) return ReadEnd::kComplete;
    const auto size = static_cast<std::size_t>(got);
    if (size > maxBytes - total) return ReadEnd::kTooLarge;
    if (take != nullptr) (*take)(chunk, size);
    total += size;
  }
}

}  // namespace

FileDescriptor openForReading(const std::string& path) {
  if (path.find('\0') != std::string::npos) return FileDescriptor(-1);
  return FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

ReadEnd readRegularFile(int fd, std::uint64_t maxBytes, const ByteConsumer& consumer) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return ReadEnd::kFailed;
  const std::uint64_t reported = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (reported > maxBytes) return ReadEnd::kTooLarge;
  if (consumer.expect) consumer.expect(reported);
  char chunk[kChunkSize];
  std::uint64_t taken = 0;
  while (taken < reported) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, reported - taken));
    const ssize_t got = readSome(fd, chunk, wanted);
    if (got < 0) return ReadEnd::kFailed;
    if (got == 0) return ReadEnd::kComplete;  // shorter than it reported
    consumer.take(chunk, static_cast<std::size_t>(got));
    taken += static_cast<std::uint64_t>(got);
  }
  const off_t countFrom = ::lseek(fd, 0, SEEK_CUR);
  if (countFrom < 0) return readToEnd(fd, chunk, maxBytes, taken, &consumer.take);
  std::uint64_t counted = taken;
  const ReadEnd counting = readToEnd(fd, chunk, maxBytes, counted, nullptr);
  if (counting != ReadEnd::kComplete || counted == taken) return counting;
  if (::lseek(fd, countFrom, SEEK_SET) != countFrom) return ReadEnd::kFailed;
  if (consumer.expect) consumer.expect(counted - taken);
  return readToEnd(fd, chunk, maxBytes, taken, &consumer.take);
}

}  // namespace kiv::fs
