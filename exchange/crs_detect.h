// Coordinate system proposal for the coordinates of an imported survey file.
//
// A guess from value ranges: geographic degrees in range are WGS-84; plane
// eastings that carry a zone number in their millions (38 512 345.6 is zone
// 38) are a Gauss-Krüger zone; eastings between 500 km and 1000 km
// are Gauss-Krüger without a zone, with an approximate central meridian.
//
// Zones and EPSG codes: Chinese survey files carry one of two zone systems
// in the easting's millions, and their numbers do not overlap over China.
//  - 13 to 23 is a 6-degree zone: central meridian 6 × zone − 3, code
//    4478 + zone (CGCS2000 / Gauss-Krüger zones 13 to 23, EPSG:4491 to
//    EPSG:4501, with the zone number in the false easting).
//  - 25 to 45 is a 3-degree zone: central meridian 3 × zone, code
//    4488 + zone (CGCS2000 / 3-degree Gauss-Krüger zones 25 to 45,
//    EPSG:4513 to EPSG:4533).
// Other zones from 1 to 60 are taken for 3-degree zones (meridian
// 3 × zone) and proposed without a code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv::io {

struct CrsSample {
  std::optional<double> lat;
  std::optional<double> lon;
  std::optional<double> x;  // easting in metres, possibly with the zone in its millions
  std::optional<double> y;  // northing in metres
};

enum class CrsType : std::int32_t {
  kWgs84 = 0,
  kGcj02 = 1,
  kBd09 = 2,
  kCgcs2000 = 3,
  kBeijing54 = 4,
  kXian80 = 5,
  kLocal = 6,
  kUnknown = 7,
};

struct CrsDetection {
  CrsType type = CrsType::kUnknown;
  std::optional<std::int32_t> epsg;
  std::optional<double> centralMeridian;
  std::string note;
};

// "wgs84", "gcj02", "bd09", "cgcs2000", "beijing54", "xian80", "local";
// "unknown" for 7 and every value outside 0..6.
std::string crsTypeName(CrsType type);

// Produces only wgs84, local and unknown. Never throws but for memory.
CrsDetection detectCrsType(const std::vector<CrsSample>& samples);

}  // namespace kiv::io
