// SHA-256: the FIPS 180-4 example digests on both engines, the two engines
// against each other on every length up to a few blocks, and the
// incremental form against the one-call form under arbitrary chunking.
// tests/js/sha256-oracle compares the digests with the system's sha256sum.
#include "core/sha256.h"
#include "tests/cpp/oracle_seed.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using kiv::sha256_engine::Engine;

// Restores the engine the test found.
class EngineScope {
 public:
  // Saves the engine that is active when the test starts; the destructor restores it, so a switch
  // made here does not carry into later tests.
  EngineScope() : saved_(kiv::sha256_engine::active()) {}
  ~EngineScope() { kiv::sha256_engine::use(saved_); }

 private:
  Engine saved_;
};

std::vector<Engine> availableEngines() {
  std::vector<Engine> engines{Engine::kPortable};
  // The portable engine is always tried; the instruction engine is added only where the processor
  // reports support for it.
  if (kiv::sha256_engine::hasShaInstructions()) engines.push_back(Engine::kShaInstructions);
  return engines;
}

std::string hexOf(const std::string& bytes) { return kiv::sha256Hex(bytes.data(), bytes.size()); }

std::string randomBytes(std::size_t n, std::mt19937& rng) {
  std::string s(n, '\0');
  // One byte per draw, taken from the low eight bits, so the bytes depend on the seed alone.
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

TEST(Sha256, FipsExamplesOnEveryEngine) {
  struct Example {
    std::string message;
    const char* digest;
  };
  const Example examples[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrs"
       "tnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  EngineScope scope;
  for (const Engine engine : availableEngines()) {
    // use returns the engine that is now active; the assertion checks that the switch took effect
    // before any digests are compared.
    ASSERT_EQ(kiv::sha256_engine::use(engine), engine);
    for (const Example& e : examples) {
      EXPECT_EQ(hexOf(e.message), e.digest) << "engine " << int(engine) << ", length " << e.message.size();
    }
  }
}

TEST(Sha256, NullPointerWithZeroLengthIsTheEmptyDigest) {
  // A null pointer is accepted when the length is zero and gives the digest of the empty message.
  EXPECT_EQ(kiv::sha256Hex(nullptr, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string raw = kiv::sha256Raw(nullptr, 0);
  ASSERT_EQ(raw.size(), 32u);
  // The raw form is the same 32 bytes the hex spells out: e3 first and 55 last.
  EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0xe3);
  EXPECT_EQ(static_cast<unsigned char>(raw[31]), 0x55);
}

TEST(Sha256, EnginesAgreeOnEveryLengthAcrossBlockBoundaries) {
  if (!kiv::sha256_engine::hasShaInstructions()) GTEST_SKIP() << "no SHA instructions on this processor";
  EngineScope scope;
  // The seed comes from OracleSeed, so a failing run can be replayed with the same bytes.
  const kiv_test::OracleSeed seed(20261214);
  std::mt19937 rng(seed.value());
  const std::string data = randomBytes(1100, rng);
  // Lengths 0 through 1100 cover each 64-byte block edge, including the lengths whose padding and
  // 64-bit length field spill into an extra block.
  for (std::size_t n = 0; n <= data.size(); ++n) {
    kiv::sha256_engine::use(Engine::kPortable);
    const std::string portable = kiv::sha256Raw(data.data(), n);
    kiv::sha256_engine::use(Engine::kShaInstructions);
    const std::string accelerated = kiv::sha256Raw(data.data(), n);
    ASSERT_EQ(portable, accelerated) << "length " << n;
    ASSERT_EQ(portable.size(), 32u);
  }
}

TEST(Sha256, IncrementalEqualsOneCallUnderAnyChunking) {
  const kiv_test::OracleSeed seed(7);
  std::mt19937 rng(seed.value());
  const std::string data = randomBytes(5000, rng);
  for (int trial = 0; trial < 200; ++trial) {
    // Lengths run from 0 to 4999; a length of 0 skips the loop and finishes a hasher that was
    // never fed.
    const std::size_t length = rng() % data.size();
    kiv::Sha256 hasher;
    std::size_t at = 0;
    while (at < length) {
      // Chunks from 0 to 130 bytes: partial blocks, exact blocks, several blocks.
      const std::size_t piece = std::min<std::size_t>(rng() % 131, length - at);
      hasher.update(data.data() + at, piece);
      at += piece;
    }
    ASSERT_EQ(hasher.finishHex(), kiv::sha256Hex(data.data(), length)) << "length " << length;
    // Finishing leaves the hasher fresh.
    hasher.update(std::string_view("abc"));
    ASSERT_EQ(hasher.finishHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  }
}

TEST(Sha256, HexIsLowercaseAndRawMayHoldZeroBytes) {
  // Look for an input whose digest holds a zero byte.
  std::string raw;
  std::string input;
  // Tries the decimal texts 0, 1, 2 and so on until a raw digest holds a zero byte; the inputs are
  // fixed, so the search ends at the same input on every run.
  for (int i = 0; raw.find('\0') == std::string::npos; ++i) {
    input = std::to_string(i);
    raw = kiv::sha256Raw(input.data(), input.size());
  }
  ASSERT_EQ(raw.size(), 32u);
  const std::string hex = kiv::sha256Hex(input.data(), input.size());
  ASSERT_EQ(hex.size(), 64u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  // A zero byte at index k appears as 00 at hex offset 2k, so the hex gives the raw bytes in
  // order, two digits each.
  EXPECT_EQ(hex.substr(2 * raw.find('\0'), 2), "00");
}

}  // namespace
