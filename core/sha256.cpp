// SHA-256 as FIPS 180-4 defines it: eight initial hash words, 64 round
// constants, the message padded with one 1 bit, zero bits and the 64-bit
// big-endian bit length, compressed 64 bytes at a time.
//
// Two compression engines share the padding and buffering code:
//  - portable: the FIPS 180-4 round function written out directly;
//  - the x86 SHA extensions (SHA256RNDS2 / SHA256MSG1 / SHA256MSG2), as Intel
//    describes them in "Intel SHA Extensions" (2013): the state is kept as
//    the two vectors ABEF and CDGH, two rounds per instruction, the message
//    schedule four words at a time. Compiled with a target attribute, so the
//    rest of the kernel needs no special flags, and chosen at run time by
//    CPUID.
// Whole blocks are compressed straight from the caller's buffer; only a
// partial block is copied into the 64-byte buffer. Inputs of 2^61 bytes or
// more (beyond the 64-bit bit length) wrap the length modulo 2^64.
#include "core/sha256.h"

#include <cpuid.h>
#include <immintrin.h>

#include <atomic>
#include <bit>
#include <cstring>

namespace kiv {

namespace {

constexpr std::uint32_t kInitialHash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

using CompressFn = void (*)(std::uint32_t state[8], const unsigned char* blocks, std::size_t count);

std::uint32_t loadBigEndian32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void storeBigEndian32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// ---- portable engine ---------------------------------------------------------

std::uint32_t bigSigma0(std::uint32_t x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
std::uint32_t bigSigma1(std::uint32_t x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
std::uint32_t smallSigma0(std::uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
std::uint32_t smallSigma1(std::uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }
std::uint32_t choose(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) ^ (~x & z); }
std::uint32_t majority(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) ^ (x & z) ^ (y & z); }

void compressPortable(std::uint32_t state[8], const unsigned char* blocks, std::size_t count) {
  for (; count > 0; --count, blocks += 64) {
    std::uint32_t w[64];
    for (int t = 0; t < 16; ++t) w[t] = loadBigEndian32(blocks + 4 * t);
    for (int t = 16; t < 64; ++t) w[t] = smallSigma1(w[t - 2]) + w[t - 7] + smallSigma0(w[t - 15]) + w[t - 16];

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
      const std::uint32_t t1 = h + bigSigma1(e) + choose(e, f, g) + kRoundConstants[t] + w[t];
      const std::uint32_t t2 = bigSigma0(a) + majority(a, b, c);
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

// ---- SHA-extensions engine ---------------------------------------------------

#define KIV_SHA_TARGET __attribute__((target("sha,sse4.1")))

KIV_SHA_TARGET void compressShaInstructions(std::uint32_t state[8], const unsigned char* blocks,
                                            std::size_t count) {
  // Reverses the bytes of each 32-bit word: message words are big-endian.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

  // state[0..7] = A..H  ->  abef = (F, E, B, A) and cdgh = (H, G, D, C),
  // high lane first, the layout SHA256RNDS2 works on.
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; count > 0; --count, blocks += 64) {
    const __m128i savedAbef = abef;
    const __m128i savedCdgh = cdgh;
    // The last four groups of four schedule words, as a ring.
    __m128i w[4];
#pragma GCC unroll 16
    for (int group = 0; group < 16; ++group) {
      __m128i words;
      if (group < 4) {
        words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * group)), byteSwap);
      } else {
        // W[t] = σ1(W[t-2]) + W[t-7] + σ0(W[t-15]) + W[t-16], four at a time:
        // MSG1 adds σ0, the byte shift picks W[t-7], MSG2 adds σ1.
        const __m128i older = w[group % 4];             // W[t-16 .. t-13]
        const __m128i old = w[(group + 1) % 4];         // W[t-12 .. t-9]
        const __m128i recent = w[(group + 2) % 4];      // W[t-8 .. t-5]
        const __m128i latest = w[(group + 3) % 4];      // W[t-4 .. t-1]
        const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(older, old), _mm_alignr_epi8(latest, recent, 4));
        words = _mm_sha256msg2_epu32(partial, latest);
      }
      w[group % 4] = words;
      __m128i k = _mm_add_epi32(words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRoundConstants[4 * group])));
      // Two rounds on the low two words, two on the high two; the roles of
      // the state vectors swap after each pair.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
      k = _mm_shuffle_epi32(k, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, k);
    }
    abef = _mm_add_epi32(abef, savedAbef);
    cdgh = _mm_add_epi32(cdgh, savedCdgh);
  }

  // Back to A..H order.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), hgfe);
}

#undef KIV_SHA_TARGET

bool detectShaInstructions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const bool sse41 = (ecx & bit_SSE4_1) != 0 && (ecx & bit_SSSE3) != 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return sse41 && (ebx & bit_SHA) != 0;
}

CompressFn engineFunction(sha256_engine::Engine engine) {
  return engine == sha256_engine::Engine::kShaInstructions ? compressShaInstructions : compressPortable;
}

// The engine every digest uses: the processor's best, chosen at first use
// and changed only by sha256_engine::use.
std::atomic<CompressFn>& compressor() {
  static std::atomic<CompressFn> selected{engineFunction(sha256_engine::hasShaInstructions()
                                                             ? sha256_engine::Engine::kShaInstructions
                                                             : sha256_engine::Engine::kPortable)};
  return selected;
}

std::string toHex(const std::string& raw) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * raw.size());
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

}  // namespace

namespace sha256_engine {

bool hasShaInstructions() {
  static const bool present = detectShaInstructions();
  return present;
}

Engine active() {
  return compressor().load() == compressShaInstructions ? Engine::kShaInstructions : Engine::kPortable;
}

Engine use(Engine engine) {
  if (engine == Engine::kShaInstructions && !hasShaInstructions()) engine = Engine::kPortable;
  compressor().store(engineFunction(engine));
  return engine;
}

}  // namespace sha256_engine

Sha256::Sha256() { restart(); }

void Sha256::restart() {
  std::memcpy(state_, kInitialHash, sizeof state_);
  fill_ = 0;
  total_ = 0;
}

void Sha256::update(const void* data, std::uint64_t size) {
  if (size == 0) return;  // the pointer may then be null
  const auto* bytes = static_cast<const unsigned char*>(data);
  const CompressFn compress = compressor().load(std::memory_order_relaxed);
  total_ += size;
  if (fill_ > 0) {
    const std::size_t take = size < 64 - fill_ ? static_cast<std::size_t>(size) : 64 - fill_;
    std::memcpy(block_ + fill_, bytes, take);
    fill_ += take;
    bytes += take;
    size -= take;
    if (fill_ < 64) return;
    compress(state_, block_, 1);
    fill_ = 0;
  }
  const std::uint64_t whole = size / 64;
  if (whole > 0) {
    compress(state_, bytes, static_cast<std::size_t>(whole));
    bytes += whole * 64;
    size -= whole * 64;
  }
  if (size > 0) {
    std::memcpy(block_, bytes, static_cast<std::size_t>(size));
    fill_ = static_cast<std::size_t>(size);
  }
}

std::string Sha256::finishRaw() {
  const CompressFn compress = compressor().load(std::memory_order_relaxed);
  const std::uint64_t bitLength = total_ * 8;
  block_[fill_++] = 0x80;
  // No room for the 8-byte length: zero-fill and compress this block first.
  if (fill_ > 56) {
    std::memset(block_ + fill_, 0, 64 - fill_);
    compress(state_, block_, 1);
    fill_ = 0;
  }
  std::memset(block_ + fill_, 0, 56 - fill_);
  storeBigEndian32(block_ + 56, static_cast<std::uint32_t>(bitLength >> 32));
  storeBigEndian32(block_ + 60, static_cast<std::uint32_t>(bitLength));
  compress(state_, block_, 1);

  std::string digest(32, '\0');
  for (int i = 0; i < 8; ++i) storeBigEndian32(reinterpret_cast<unsigned char*>(digest.data()) + 4 * i, state_[i]);
  restart();
  return digest;
}

std::string Sha256::finishHex() { return toHex(finishRaw()); }

std::string sha256Raw(const void* data, std::uint64_t size) {
  Sha256 hasher;
  hasher.update(data, size);
  return hasher.finishRaw();
}

std::string sha256Hex(const void* data, std::uint64_t size) { return toHex(sha256Raw(data, size)); }

}  // namespace kiv
