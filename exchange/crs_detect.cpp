// Coordinate system detection by value ranges.
//
// Minimum and maximum are scanned in list order, replacing the current value
// only on a strictly smaller or larger element: a NaN in first place stays
// the result (and then fails every range test), a later NaN is passed over.
// Only the maxima of the plane lists take part.
#include "exchange/crs_detect.h"

#include <cmath>

namespace kiv::io {

namespace {

constexpr const char* kUnrecognised = "无法自动识别坐标系，请手动选择";

// A band of zone numbers with a CGCS2000 Gauss-Krüger code whose false
// easting carries the zone number: code = codeOfZoneZero + zone, central
// meridian = width × zone − meridianShift.
struct ZoneBand {
  int first;
  int last;
  int width;  // degrees
  int meridianShift;
  int codeOfZoneZero;
};

// 6-degree zones over China (zone 13 is EPSG:4491, zone 23 EPSG:4501) and
// 3-degree zones (zone 25 is EPSG:4513, zone 45 EPSG:4533).
constexpr ZoneBand kSixDegreeZones{13, 23, 6, 3, 4478};
constexpr ZoneBand kThreeDegreeZones{25, 45, 3, 0, 4488};

bool holds(const ZoneBand& band, int zone) { return zone >= band.first && zone <= band.last; }

double minimumOf(const std::vector<double>& values) {
  double m = values.front();
  for (double v : values) {
    if (v < m) m = v;
  }
  return m;
}

double maximumOf(const std::vector<double>& values) {
  double m = values.front();
  for (double v : values) {
    if (v > m) m = v;
  }
  return m;
}

CrsDetection unrecognised() {
  CrsDetection d;
  d.note = kUnrecognised;
  return d;
}

// floor(maxX / 1e6) as a 32-bit zone; 0 (outside 1..60) when the quotient
// is NaN or outside the 32-bit range.
int zoneOfEasting(double maxX) {
  const double q = std::floor(maxX / 1000000.0);
  if (!(q >= -2147483648.0 && q <= 2147483647.0)) return 0;
  return static_cast<int>(q);
}

// A zone without a code of its own is taken for a 3-degree zone.
CrsDetection zoneDetection(int zone) {
  const ZoneBand& band = holds(kSixDegreeZones, zone) ? kSixDegreeZones : kThreeDegreeZones;
  const int meridian = band.width * zone - band.meridianShift;
  CrsDetection d;
  d.type = CrsType::kLocal;
  if (holds(band, zone)) d.epsg = band.codeOfZoneZero + zone;
  d.centralMeridian = static_cast<double>(meridian);
  d.note = "推测为高斯-克吕格 " + std::to_string(zone) + " 度带，中央子午线 " + std::to_string(meridian) + "°";
  return d;
}

}  // namespace

std::string crsTypeName(CrsType type) {
  switch (type) {
    case CrsType::kWgs84: return "wgs84";
    case CrsType::kGcj02: return "gcj02";
    case CrsType::kBd09: return "bd09";
    case CrsType::kCgcs2000: return "cgcs2000";
    case CrsType::kBeijing54: return "beijing54";
    case CrsType::kXian80: return "xian80";
    case CrsType::kLocal: return "local";
    default: return "unknown";
  }
}

CrsDetection detectCrsType(const std::vector<CrsSample>& samples) {
  if (samples.empty()) return CrsDetection{};

  std::vector<double> lats, lons, xs, ys;
  for (const CrsSample& s : samples) {
    if (s.lat && s.lon) {
      lats.push_back(*s.lat);
      lons.push_back(*s.lon);
    }
    if (s.x && s.y) {
      xs.push_back(*s.x);
      ys.push_back(*s.y);
    }
  }

  // Inclusive bounds; a NaN extreme fails the comparisons.
  if (!lats.empty() && minimumOf(lats) >= -90 && maximumOf(lats) <= 90 && minimumOf(lons) >= -180 &&
      maximumOf(lons) <= 180) {
    CrsDetection d;
    d.type = CrsType::kWgs84;
    d.note = "推测为 WGS-84 经纬度坐标";
    return d;
  }
  if (xs.empty()) return unrecognised();

  const double maxX = maximumOf(xs);
  const double maxY = maximumOf(ys);
  if (maxY > 1000000) {
    const int zone = zoneOfEasting(maxX);
    if (zone >= 1 && zone <= 60) {
      return zoneDetection(zone);
    }
  }
  // Strict bounds: n = maxX / 100 000 rounded half away from zero is 5..10.
  if (maxX > 500000 && maxX < 1000000) {
    const int n = static_cast<int>(std::round(maxX / 100000.0));
    CrsDetection d;
    d.type = CrsType::kLocal;
    d.centralMeridian = 3.0 * n;
    d.note = "推测为高斯-克吕格投影，中央子午线约 " + std::to_string(3 * n) + "°";
    return d;
  }
  return unrecognised();
}

}  // namespace kiv::io
