// Coordinate system detection: the decision table, its boundaries and NaN
// handling. (tests/js/csv-oracle.test.mjs checks the zone codes with PROJ.)
#include "exchange/crs_detect.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using kiv::io::CrsDetection;
using kiv::io::CrsSample;
using kiv::io::CrsType;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The note expected whenever detection gives up: it asks the user to choose the coordinate system
// by hand.
const std::string kUnrecognised = "无法自动识别坐标系，请手动选择";

// Samples carry either lat/lon or plane x/y; the other pair is left empty.
CrsSample geo(double lat, double lon) { return CrsSample{lat, lon, std::nullopt, std::nullopt}; }
CrsSample plane(double x, double y) { return CrsSample{std::nullopt, std::nullopt, x, y}; }

struct Expected {
  CrsType type;
  std::optional<int> epsg;
  std::optional<double> meridian;
  std::string note;
};

TEST(DetectCrsType, DecisionTable) {
  const std::string wgs = "推测为 WGS-84 经纬度坐标";
  // zone builds the note for an exact zone and its meridian, approx the note for a meridian
  // estimated from an easting without a zone prefix.
  const auto zone = [](int z, int m) { return "推测为高斯-克吕格 " + std::to_string(z) + " 度带，中央子午线 " + std::to_string(m) + "°"; };
  const auto approx = [](int m) { return "推测为高斯-克吕格投影，中央子午线约 " + std::to_string(m) + "°"; };
  // The zone is x / 1e6 truncated: 38512345.6 is zone 38, meridian 3 × 38 = 114, EPSG 4526; zones
  // 25–45 map to 4513 + (zone − 25), 13–23 are 6-degree zones with 4491 + (zone − 13), other zones
  // 1–60 get a 3-degree meridian and no code. Unprefixed eastings fit meridian 3 × round(x /
  // 100000): 612345 → 18, 549999 → 15.
  const std::vector<std::pair<std::vector<CrsSample>, Expected>> cases{
      {{}, {CrsType::kUnknown, {}, {}, ""}},
      {{CrsSample{30.0, {}, 5.0, {}}}, {CrsType::kUnknown, {}, {}, kUnrecognised}},
      {{geo(90, 180), geo(-90, -180)}, {CrsType::kWgs84, {}, {}, wgs}},
      {{geo(90.000001, 0)}, {CrsType::kUnknown, {}, {}, kUnrecognised}},
      {{geo(30, 120), plane(38512345.6, 3456789)}, {CrsType::kWgs84, {}, {}, wgs}},
      {{plane(38512345.6, 3456789)}, {CrsType::kLocal, 4526, 114, zone(38, 114)}},
      {{plane(25500000, 3e6)}, {CrsType::kLocal, 4513, 75, zone(25, 75)}},
      {{plane(45500000, 3e6)}, {CrsType::kLocal, 4533, 135, zone(45, 135)}},
      {{plane(24500000, 3e6)}, {CrsType::kLocal, {}, 72, zone(24, 72)}},
      // 6-degree zones over China: 13 to 23, meridian 6 × zone − 3.
      {{plane(12500000, 3e6)}, {CrsType::kLocal, {}, 36, zone(12, 36)}},
      {{plane(13500000, 3e6)}, {CrsType::kLocal, 4491, 75, zone(13, 75)}},
      {{plane(20512345.6, 3456789)}, {CrsType::kLocal, 4498, 117, zone(20, 117)}},
      {{plane(23999999, 3e6)}, {CrsType::kLocal, 4501, 135, zone(23, 135)}},
      {{plane(46500000, 3e6)}, {CrsType::kLocal, {}, 138, zone(46, 138)}},
      {{plane(1000000, 3e6)}, {CrsType::kLocal, {}, 3, zone(1, 3)}},
      {{plane(60999999, 3e6)}, {CrsType::kLocal, {}, 180, zone(60, 180)}},
      {{plane(612345, 3456789)}, {CrsType::kLocal, {}, 18, approx(18)}},
      {{plane(550000, 0)}, {CrsType::kLocal, {}, 18, approx(18)}},
      {{plane(549999, 0)}, {CrsType::kLocal, {}, 15, approx(15)}},
      {{plane(999999, 0)}, {CrsType::kLocal, {}, 30, approx(30)}},
      {{plane(500000, 0)}, {CrsType::kUnknown, {}, {}, kUnrecognised}},
      {{plane(1000000, 1000000)}, {CrsType::kUnknown, {}, {}, kUnrecognised}},
      {{plane(61000000, 3e6)}, {CrsType::kUnknown, {}, {}, kUnrecognised}},
      {{plane(1e300, 3e6)}, {CrsType::kUnknown, {}, {}, kUnrecognised}},
      {{plane(-5, 3e6), plane(700000, 1)}, {CrsType::kLocal, {}, 21, approx(21)}},
      {{geo(kNaN, 0), geo(10, 10)}, {CrsType::kUnknown, {}, {}, kUnrecognised}},
      {{geo(10, 10), geo(kNaN, 0)}, {CrsType::kWgs84, {}, {}, wgs}},
      {{plane(kNaN, 3e6), plane(38500000, 3e6)}, {CrsType::kUnknown, {}, {}, kUnrecognised}},
      {{plane(38500000, kNaN)}, {CrsType::kUnknown, {}, {}, kUnrecognised}},
  };
  // The last rows show that a NaN in the first sample gives up while one after a valid sample is
  // ignored, and an x of −5 before a usable sample is passed over; each row is checked on all four
  // fields, its index in the message.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const CrsDetection d = kiv::io::detectCrsType(cases[i].first);
    const Expected& e = cases[i].second;
    EXPECT_EQ(d.type, e.type) << "case " << i;
    EXPECT_EQ(d.epsg, e.epsg) << "case " << i;
    EXPECT_EQ(d.centralMeridian, e.meridian) << "case " << i;
    EXPECT_EQ(d.note, e.note) << "case " << i;
  }
}

TEST(CrsTypeName, AllNamesAndOutOfRange) {
  const std::vector<std::string> names{"wgs84", "gcj02", "bd09", "cgcs2000", "beijing54", "xian80", "local", "unknown"};
  // Enumerators 0 to 7 map to these names in order; values outside, 8 and −1, fall back to
  // unknown.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(kiv::io::crsTypeName(static_cast<CrsType>(i)), names[static_cast<std::size_t>(i)]);
  EXPECT_EQ(kiv::io::crsTypeName(static_cast<CrsType>(8)), "unknown");
  EXPECT_EQ(kiv::io::crsTypeName(static_cast<CrsType>(-1)), "unknown");
}

}  // namespace
