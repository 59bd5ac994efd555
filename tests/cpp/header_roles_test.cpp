// Header role predicates against the standard library's regular expression
// engine on short keys: the predicates must give the same answer as an
// ECMAScript, case-insensitive search of each role's pattern, line breaks
// inside keys included. Long keys, which make that engine recurse per byte,
// are read through csvToPoints.
#include "exchange/header_roles.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "exchange/csv.h"
#include "tests/cpp/oracle_seed.h"

namespace {

using kiv::io::HeaderRole;

const std::vector<std::pair<HeaderRole, std::string>> kPatterns{
    {HeaderRole::kCode, "^孔号$|^code$|^hole$|^point.*code"},
    {HeaderRole::kLat, "^纬度$|^lat$|^ywei$"},
    {HeaderRole::kLon, "^经度$|^lon$|^jingwei$"},
    {HeaderRole::kX, "^X坐标$|^设计.*[Xx]$|^eastern"},
    {HeaderRole::kY, "^Y坐标$|^设计.*[Yy]$|^northern"},
    {HeaderRole::kDepth, "^孔深$|^设计孔深$|^depth$|^shendu"},
    {HeaderRole::kType, "^类型$|^type$|^kind"},
    {HeaderRole::kNote, "^备注$|^note$|^remark"},
};

// Every literal of the patterns, so that keys are built near each of them.
const std::vector<std::string> kLiterals{
    "孔号", "code", "hole", "point", "纬度", "lat",  "ywei",   "经度", "lon",  "jingwei", "X坐标",  "Y坐标",
    "设计", "x",    "Y",    "eastern", "northern", "孔深", "设计孔深", "depth", "shendu", "类型", "type", "kind",
    "备注", "note", "remark"};

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::vector<std::string> keysNearLiterals() {
  const std::vector<std::string> fills{"", "a", "\n", "\r", "a\nb", " ", "_"};
  std::vector<std::string> keys{"", "\n", "point_code", "pointcode", "point\ncode", "point\rcode", "point code\n",
                                "pointcod", "设计坐标X", "设计\nX", "设计X\n", "设计\rY", "设计孔深\n", "lat_lon",
                                "shendu(m)", "kind of hole", "remarks", "northern y", "eastern_m", "设计", "设计x"};
  for (const std::string& a : kLiterals) {
    for (const std::string& variant : {a, upper(a), a.substr(0, a.size() - 1), a.substr(1)}) {
      for (const std::string& fill : fills) {
        keys.push_back(variant + fill);
        keys.push_back(fill + variant);
        for (const std::string& b : {std::string("code"), std::string("X"), std::string("y"), std::string("深")}) {
          keys.push_back(variant + fill + b);
        }
      }
    }
  }
  return keys;
}

// Short random keys over an alphabet made of the patterns' pieces.
std::vector<std::string> randomKeys(std::uint32_t seed) {
  const std::vector<std::string> alphabet{"p", "oint", "c", "ode", "设计", "孔深", "x", "X", "Y", "\n", "\r", "a", "lat"};
  std::mt19937 random(seed);
  std::vector<std::string> keys;
  for (int i = 0; i < 4000; ++i) {
    std::string key;
    const int parts = static_cast<int>(random() % 6);
    for (int j = 0; j < parts; ++j) key += alphabet[random() % alphabet.size()];
    keys.push_back(key);
  }
  return keys;
}

TEST(HeaderRoles, EachPredicateAgreesWithTheRegularExpression) {
  std::vector<std::string> keys = keysNearLiterals();
  const kiv_test::OracleSeed seed(20261214);
  const std::vector<std::string> more = randomKeys(seed.value());
  keys.insert(keys.end(), more.begin(), more.end());
  int matches = 0;
  for (const auto& [role, pattern] : kPatterns) {
    const std::regex re(pattern, std::regex::ECMAScript | std::regex::icase);
    for (const std::string& key : keys) {
      const bool expected = std::regex_search(key, re);
      matches += expected;
      EXPECT_EQ(kiv::io::headerMatchesRole(key, role), expected) << "role " << static_cast<int>(role) << " key [" << key << "]";
    }
  }
  EXPECT_GT(matches, 500);  // the keys reach every pattern, not only its misses
}

TEST(HeaderRoles, FirstMatchingRoleWins) {
  EXPECT_EQ(kiv::io::matchHeaderRole("设计孔深"), HeaderRole::kDepth);
  EXPECT_EQ(kiv::io::matchHeaderRole("设计坐标x"), HeaderRole::kX);
  EXPECT_EQ(kiv::io::matchHeaderRole("point_x_code"), HeaderRole::kCode);
  EXPECT_EQ(kiv::io::matchHeaderRole("lat_lon"), HeaderRole::kNone);
}

// A search of "^point.*code" or "^设计.*[Xx]$" recurses once per byte of the
// ".*" in the standard engine; a megabyte is far past any stack.
TEST(HeaderRoles, MegabyteHeaderCellsAfterAPatternPrefixAreRead) {
  for (const std::string prefix : {"point", "设计", "POINT"}) {
    const std::string cell = prefix + std::string(1 << 20, 'a');
    const std::string text = "lat,lon," + cell + "\n30,120,x\n";
    const std::vector<kiv::io::CsvPoint> points = kiv::io::csvToPoints(text, {}, ',');
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].lat, 30);
    EXPECT_EQ(points[0].code, "P1");
  }
  EXPECT_EQ(kiv::io::matchHeaderRole("point" + std::string(1 << 20, 'a') + "code"), HeaderRole::kCode);
  EXPECT_EQ(kiv::io::matchHeaderRole("设计" + std::string(1 << 20, 'a') + "Y"), HeaderRole::kY);
}

}  // namespace
