// Display texts of photo positions and bearings: the worked examples, then
// Node itself as the reference for many values (Number.prototype.toFixed,
// Math.round, the % remainder and an array look-up, as a script writes
// them).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "field/photo_text.h"
#include "tests/cpp/oracle_seed.h"
#include "tests/cpp/shell_quote.h"

namespace {

using kiv::photo::formatBearing;
using kiv::photo::formatCoordinates;

// Checks formatBearing and formatCoordinates two ways: against fixed expected texts, and against
// the same formulas run in Node over generated values. runNode writes a script and the values to
// temporary files, runs node with the values on stdin and reads one line per value back.
// stressValues builds the inputs from a seeded engine plus fixed grids. Each comparison counts
// every mismatch but reports only the first ten.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The sector is d[Math.round(x / 45) % 8]. For 123.456, x / 45 ≈ 2.74 rounds to 3, which is SE.
// For -30, x / 45 ≈ -0.67 rounds to -1, and -1 % 8 is -1, an index with no entry, hence undefined.
// For -382.5, x / 45 is -8.5, which rounds up to -8, and -8 % 8 is -0, which is N.
TEST(PhotoText, BearingExamples) {
  const std::vector<std::pair<double, const char*>> cases = {
      {0, "0.0° (N)"},           {123.456, "123.5° (SE)"},  {22.4, "22.4° (N)"},
      {22.5, "22.5° (NE)"},      {359.9, "359.9° (N)"},     {-10, "-10.0° (N)"},
      {-30, "-30.0° (undefined)"}, {-360, "-360.0° (N)"},  {337.5, "337.5° (N)"},
      {-382.5, "-382.5° (N)"},   {-337.5, "-337.5° (undefined)"}, {1e21, "1e+21° (N)"},
      // The fixed-point digits: exact binary values, ties up, signed zero.
      {1.45, "1.4° (N)"},        {1.5, "1.5° (N)"},         {0.04, "0.0° (N)"},
      {-0.04, "-0.0° (N)"},      {-0.0, "0.0° (N)"},        {12.35, "12.3° (N)"},
      {0.25, "0.3° (N)"},        {0.05, "0.1° (N)"},        {-0.01, "-0.0° (N)"},
      {kNaN, "NaN° (undefined)"}, {kInf, "Infinity° (undefined)"}, {-kInf, "-Infinity° (undefined)"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(formatBearing(x), text) << x;
}

// 0.9999999 shows how seconds can reach 60: the minutes are floor(59.999994) = 59 and the seconds
// 3600 × (0.9999999 − 59/60) ≈ 59.9996, which prints as 60.0. -0 compares >= 0, so it takes N and
// E, while NaN fails that test and takes S and W. An infinite degree leaves Infinity − Infinity =
// NaN for both minutes and seconds.
TEST(PhotoText, CoordinateExamples) {
  EXPECT_EQ(formatCoordinates(39.9073, 116.3912), "39°54'26.3\"N  116°23'28.3\"E");
  EXPECT_EQ(formatCoordinates(-33.8688, 151.2093), "33°52'7.7\"S  151°12'33.5\"E");
  EXPECT_EQ(formatCoordinates(40, -74), "40°00'0.0\"N  74°00'0.0\"W");
  EXPECT_EQ(formatCoordinates(0.9999999, -0.25), "0°59'60.0\"N  0°15'0.0\"W");
  EXPECT_EQ(formatCoordinates(-0.0, -0.0), "0°00'0.0\"N  0°00'0.0\"E");
  EXPECT_EQ(formatCoordinates(kNaN, kNaN), "NaN°NaN'NaN\"S  NaN°NaN'NaN\"W");
  EXPECT_EQ(formatCoordinates(kInf, -kInf), "Infinity°NaN'NaN\"N  Infinity°NaN'NaN\"W");
}

// Runs `script` under node with the values, one a line, on stdin; returns
// its output lines.
std::vector<std::string> runNode(const std::string& script, const std::vector<double>& values) {
  // The process id keeps concurrent test runs from sharing file names.
  const std::string base = testing::TempDir() + "kiv_photo_text_" + std::to_string(::getpid());
  {
    std::ofstream js(base + ".js");
    js << "const lines = require('fs').readFileSync(0, 'utf8').trim().split('\\n');\n"
       << "const out = []; const print = (t) => out.push(t);\n"
       << script << "process.stdout.write(out.join('\\n') + '\\n');\n";
    std::ofstream in(base + ".txt");
    // Seventeen significant digits let Number() read back exactly the double held here.
    in.precision(17);
    for (double v : values) in << v << '\n';
  }
  const std::string command =
      "node " + kiv_test::shellQuoted(base + ".js") + " < " + kiv_test::shellQuoted(base + ".txt");
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot start node");
  std::vector<std::string> out;
  std::string line;
  // Text after the last newline would be lost, but the script always ends its output with one.
  for (int c = 0; (c = std::fgetc(pipe)) != EOF;) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  const int status = ::pclose(pipe);
  std::remove((base + ".js").c_str());
  std::remove((base + ".txt").c_str());
  // Exactly one output line per value is required, which is why the coordinate script prints each
  // pair's text twice.
  if (status != 0 || out.size() != values.size()) throw std::runtime_error("node failed: " + command);
  return out;
}

// Values that stress the digits: random magnitudes, halves of tenths, and
// whole numbers near the rounding and exponent thresholds.
std::vector<double> stressValues(std::uint32_t seed) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> exponent(-12, 24);
  std::vector<double> values;
  for (int i = 0; i < 3000; ++i) values.push_back(unit(engine) * std::pow(10.0, exponent(engine)));
  // Steps of 0.05 land many values halfway between tenths, where toFixed decides by the stored
  // binary value.
  for (int i = -4000; i <= 4000; ++i) values.push_back(i * 0.05);
  // Multiples of 22.5 make x / 45 fall on k + 0.5, a sector boundary, where Math.round rounds ties
  // upward.
  for (int i = -800; i <= 800; ++i) values.push_back(i * 22.5);
  // These sit just under a carry into a new digit, just under 1e21 where toFixed switches to
  // exponent form, at the smallest subnormal, and on a half near the top of exact double
  // precision.
  for (double v : {9.95, 99.95, 0.95, 1e20, 9.999999999999999e20, 5e-324, 4503599627370495.5}) {
    values.push_back(v);
    values.push_back(-v);
  }
  return values;
}

TEST(PhotoText, BearingsAgreeWithNode) {
  const kiv_test::OracleSeed seed(20240501);
  const std::vector<double> values = stressValues(seed.value());
  const std::vector<std::string> expected = runNode(
      "const d = ['N', 'NE', 'E', 'SE', 'S', 'SW', 'W', 'NW'];\n"
      "for (const l of lines) { const x = Number(l); print(`${x.toFixed(1)}° (${d[Math.round(x / 45) % 8]})`); }\n",
      values);
  int mismatches = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Every mismatch is counted, but only the first ten are reported.
    if (formatBearing(values[i]) != expected[i] && ++mismatches <= 10) {
      ADD_FAILURE() << values[i] << ": " << formatBearing(values[i]) << " vs " << expected[i];
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(PhotoText, CoordinatesAgreeWithNode) {
  const kiv_test::OracleSeed seed(20240501);
  std::vector<double> values = stressValues(seed.value());
  // Values are read as latitude, longitude pairs, so an odd last value is dropped.
  if (values.size() % 2 != 0) values.pop_back();
  const std::vector<std::string> expected = runNode(
      "const dms = (v, p, n) => { const a = Math.abs(v); const d = Math.floor(a); const f = a - d;\n"
      "  const m = Math.floor(f * 60); const s = 3600 * (f - m / 60);\n"
      "  return `${d}°${String(m).padStart(2, '0')}'${s.toFixed(1)}\"${v >= 0 ? p : n}`; };\n"
      "for (let i = 0; i < lines.length; i += 2) {\n"
      "  const t = `${dms(Number(lines[i]), 'N', 'S')}  ${dms(Number(lines[i + 1]), 'E', 'W')}`;\n"
      "  print(t); print(t); }\n",
      values);
  int mismatches = 0;
  // Only the first of each pair's two identical output lines is compared.
  for (std::size_t i = 0; i < values.size(); i += 2) {
    const std::string text = formatCoordinates(values[i], values[i + 1]);
    if (text != expected[i] && ++mismatches <= 10) {
      ADD_FAILURE() << values[i] << ", " << values[i + 1] << ": " << text << " vs " << expected[i];
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
