// Doubles written as JavaScript writes them: a table of exact texts, and
// read-back of random bit patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/numfmt.h"
#include "tests/cpp/oracle_seed.h"

namespace {

using kiv::formatNumber;

// The expected texts follow JavaScript's Number-to-string rules. Negative zero prints "0", and
// fixed notation runs from 1e-6 up to below 1e21. Outside that range the text uses an exponent,
// with "+" for positive exponents, and it always has the shortest digits that read back, as 0.1 +
// 0.2 shows.
TEST(FormatNumber, MatchesTheJavaScriptTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {std::nan(""), "NaN"},
      {inf, "Infinity"},
      {-inf, "-Infinity"},
      {0.0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1, "-1"},
      {100, "100"},
      {0.5, "0.5"},
      {-0.5, "-0.5"},
      {123.456, "123.456"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3, "0.3333333333333333"},
      {2.0 / 3, "0.6666666666666666"},
      {116.397128, "116.397128"},
      {39.916527, "39.916527"},
      {2.5e-5, "0.000025"},
      {1e-6, "0.000001"},
      {1.5e-6, "0.0000015"},
      {1.23e-6, "0.00000123"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-1e-7, "-1e-7"},
      {1.2345e-7, "1.2345e-7"},
      {1e20, "100000000000000000000"},
      {9.999999999999999e20, "999999999999999900000"},
      {1.2345678901234568e20, "123456789012345680000"},
      {1e21, "1e+21"},
      {-1e21, "-1e+21"},
      {1.5e21, "1.5e+21"},
      {9007199254740991.0, "9007199254740991"},
      {9007199254740992.0, "9007199254740992"},
      {-9007199254740993.0, "-9007199254740992"},
      {18446744073709551616.0, "18446744073709552000"},
      {1e16, "10000000000000000"},
      {1e15 + 0.3, "1000000000000000.2"},
      {1e100, "1e+100"},
      {1e-300, "1e-300"},
      {5e-324, "5e-324"},
      {-5e-324, "-5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {-1.2345678901234567e-308, "-1.2345678901234567e-308"},
      {4503599627370495.5, "4503599627370495.5"},
      {0.000001234, "0.000001234"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.x), c.text);
}

TEST(FormatNumber, AppendAddsTheSameText) {
  std::string out = "x=";
  // appendNumber adds to the end of the existing text rather than replacing it.
  kiv::appendNumber(out, -1.5e-7);
  EXPECT_EQ(out, "x=-1.5e-7");
}

// Every text reads back as the same double (negative zero as zero), is at
// most kMaxNumberText long and has no "+" but in an exponent.
TEST(FormatNumber, RandomBitPatternsReadBackExactly) {
  // The pinned seed is used unless KIV_ORACLE_SEED overrides it, and any failure names the seed in
  // use.
  const kiv_test::OracleSeed seed(20261214);
  std::mt19937_64 random(seed.value());
  for (int i = 0; i < 200000; ++i) {
    // Raw 64-bit patterns reach subnormals and every exponent, which uniformly drawn doubles would
    // rarely hit.
    const std::uint64_t bits = random();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    // NaN never compares equal to itself, and the non-finite texts are covered by the table.
    if (!std::isfinite(x)) continue;
    const std::string text = formatNumber(x);
    ASSERT_LE(text.size(), kiv::kMaxNumberText) << text;
    // strtod of the text must give back the same double. Negative zero is printed as "0" and read
    // back as zero.
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), x == 0 ? 0.0 : x) << text;
    ASSERT_NE(text[0], '+') << text;
  }
}

}  // namespace
