// Coordinate system proposal for the coordinates of an imported survey file.
//
// A guess from value ranges: geographic degrees in range are WGS-84; plane
// eastings that carry a zone number in their millions (38 512 345.6 is zone
// 38) are a 3-degree Gauss-Krüger zone; eastings between 500 km and 1000 km
// are Gauss-Krüger without a zone, with an approximate central meridian.
//
// EPSG codes: a zone from 25 to 45 is given the CGCS2000 3-degree
// Gauss-Krüger code with the zone number in its easting, 4488 + zone
// (EPSG:4513 to EPSG:4533, central meridian 3 × zone). Other zones have no
// such code and are proposed without one.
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
