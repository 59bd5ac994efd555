// SHA-256 (FIPS 180-4): one-call digests of a byte buffer and an incremental
// hasher for data that arrives in pieces (files hashed chunk by chunk). Both
// give the digest of any conforming implementation for every input length.
//
// The compression runs on the processor's SHA instructions when it has them
// (decided once, at first use) and on portable code otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

// The 32-byte digest of `size` bytes at `data` (not read when size is 0).
std::string sha256Raw(const void* data, std::uint64_t size);

// The digest as 64 lowercase hexadecimal digits.
std::string sha256Hex(const void* data, std::uint64_t size);

// Incremental form: update() any number of times, then finishRaw() or
// finishHex(); the result equals the one-call digest of the concatenated
// pieces. Finishing leaves the hasher fresh for a new message.
class Sha256 {
 public:
  Sha256();

  void update(const void* data, std::uint64_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  std::string finishRaw();
  std::string finishHex();

 private:
  std::uint32_t state_[8];
  unsigned char block_[64];
  std::size_t fill_;       // bytes waiting in block_
  std::uint64_t total_;    // bytes taken in so far

  void restart();
};

namespace sha256_engine {

// The two compression engines.
enum class Engine { kPortable, kShaInstructions };

// True when this processor has the SHA extensions (and SSE4.1).
bool hasShaInstructions();

// The engine in use: the SHA instructions when present, else portable code.
Engine active();

// Makes every later digest use `engine` (for tests and benchmarks that
// compare the two). Asking for the SHA instructions on a processor without
// them keeps the portable engine. Returns the engine now in use.
Engine use(Engine engine);

}  // namespace sha256_engine

}  // namespace kiv
