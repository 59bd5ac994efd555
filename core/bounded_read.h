// Whole-file reads with an end: opening a path for reading without
// blocking, and reading a regular file to its end, but never past a bound,
// whatever size the file reports.
//
// A file that passes the regular-file check can still be vast or endless: a
// sparse file reports terabytes it does not hold, and a file under /proc
// reports 0 bytes and may yield a few bytes or hundreds of gigabytes
// (/proc/self/pagemap). The reported size is therefore trusted only as far
// as the bound:
//  1. a file that reports more than the bound fails before a byte is read;
//  2. the bytes up to the reported size are handed on as they come;
//  3. bytes that keep coming past the reported size are first only counted,
//     through one fixed chunk, up to the end of the file or past the bound:
//     a file that passes the bound fails there, with none of them kept;
//  4. a file that ended within the bound is wound back to where counting
//     began, and the rest is handed on, announced by its size.
// So nothing past the reported size reaches a consumer before the file has
// shown that it ends within the bound, and a consumer can size its buffer
// once. The bound holds in the second pass too (a file may grow between
// the passes).
//
// Departure: winding back needs a file that can seek. A regular file that
// cannot (a pseudo-file opened as a stream) has its bytes past the reported
// size handed on as they come, so a consumer may have kept up to the bound
// when such a file fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/file_descriptor.h"

namespace kiv::fs {

// The file at `path` opened for reading, or a descriptor below 0 when it
// cannot be (a path holding a zero byte included, which would silently name
// a shorter path). The open never waits (O_NONBLOCK: a FIFO without a
// writer, a terminal), a terminal never becomes the caller's controlling
// terminal (O_NOCTTY), and the descriptor is not inherited (O_CLOEXEC).
FileDescriptor openForReading(const std::string& path);

// How a read of a whole file ended.
enum class ReadEnd {
  kComplete,  // every byte up to the end of the file was handed on
  kTooLarge,  // the file holds more than the bound
  kFailed,    // not a regular file, or a read (or the winding back) failed
};

// Where the bytes of a file go.
struct ByteConsumer {
  // Told, before they come, how many more bytes are about to come (a hint
  // for sizing a buffer once); may be empty.
  std::function<void(std::uint64_t)> expect;
  // Receives the file's bytes, in file order.
  std::function<void(const char*, std::size_t)> take;
};

// Reads the regular file open at `fd`, from its start (its offset as
// opened) to its end, into `consumer` as described above; at most
// `maxBytes` bytes are handed on. Anything that is not a regular file fails before a byte is read. On
// kTooLarge and kFailed the consumer may hold part of the file.
ReadEnd readRegularFile(int fd, std::uint64_t maxBytes, const ByteConsumer& consumer);

}  // namespace kiv::fs
