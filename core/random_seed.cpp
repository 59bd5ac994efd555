// Seeding of identifier engines; see random_seed.h.
#include "core/random_seed.h"

#include <array>
#include <cstdint>

namespace kiv {

std::mt19937_64 seededMt19937_64() {
  std::random_device device;
  std::array<std::uint32_t, 8> words{};
  for (auto& word : words) word = device();
  std::seed_seq seed(words.begin(), words.end());
  return std::mt19937_64(seed);
}

}  // namespace kiv
