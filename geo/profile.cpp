// Terrain profile: haversine distances, foot points in degree space, and
// the survey points of a project near a line.
//
// Chainage: a point's position along the line is taken on the segment
// nearest to it (the first of equally near segments), at its foot point
// there. Stopping at the first segment whose projection parameter is below
// 1 instead would misplace points near a bent line: a point beside the
// second leg of an L projects inside the first leg too.
#include "geo/profile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/db.h"

namespace kiv::profile {

namespace {

constexpr double kEarthRadiusM = 6371000.0;

double toRadians(double degrees) { return degrees * std::numbers::pi / 180.0; }

double sinSquared(double x) {
  const double s = std::sin(x);
  return s * s;
}

// The foot of p on the segment a-b, found with longitude and latitude as
// equal plane units: its parameter t, clamped to [0, 1] (a NaN parameter
// counts as past the end), and the spherical distance from p to it. A
// degenerate segment measures from a.
struct Foot {
  double t = 0;
  double distanceM = 0;
};

Foot footOnSegment(const LonLat& p, const LonLat& a, const LonLat& b) {
  const double dLon = b.first - a.first;
  const double dLat = b.second - a.second;
  const double m = dLon * dLon + dLat * dLat;
  if (m == 0) return {0, haversineDistance(p.second, p.first, a.second, a.first)};
  double t = ((p.first - a.first) * dLon + (p.second - a.second) * dLat) / m;
  t = t < 1 ? std::max(t, 0.0) : 1.0;
  const double footLon = a.first + t * dLon;
  const double footLat = a.second + t * dLat;
  return {t, haversineDistance(p.second, p.first, footLat, footLon)};
}

bool isDegenerate(const LonLat& a, const LonLat& b) {
  const double dLon = b.first - a.first;
  const double dLat = b.second - a.second;
  return dLon * dLon + dLat * dLat == 0;
}

// The sort key order: ascending chainage; a NaN chainage (only reachable
// through infinite coordinates) goes last, so the order stays a strict weak
// ordering.
bool chainageBefore(const ProfileSamplePoint& a, const ProfileSamplePoint& b) {
  if (std::isnan(b.distanceAlong)) return !std::isnan(a.distanceAlong);
  return a.distanceAlong < b.distanceAlong;
}

}  // namespace

double haversineDistance(double lat1, double lon1, double lat2, double lon2) {
  const double phi1 = toRadians(lat1);
  const double phi2 = toRadians(lat2);
  const double dPhi = toRadians(lat2 - lat1);
  const double dLambda = toRadians(lon2 - lon1);
  const double h = sinSquared(dPhi / 2) + std::cos(phi1) * std::cos(phi2) * sinSquared(dLambda / 2);
  return 2 * std::atan2(std::sqrt(h), std::sqrt(1 - h)) * kEarthRadiusM;
}

double perpendicularDistanceToPoint(const LonLat& p, const LonLat& a, const LonLat& b) {
  return footOnSegment(p, a, b).distanceM;
}

double distanceAlongLine(const LonLat& p, const std::vector<LonLat>& line) {
  double walked = 0;  // length of the segments before the current one
  double nearestDistance = std::numeric_limits<double>::infinity();
  bool found = false;
  double chainage = 0;
  for (std::size_t i = 1; i < line.size(); ++i) {
    const LonLat& a = line[i - 1];
    const LonLat& b = line[i];
    // A degenerate segment has no length and no direction: skipped.
    if (isDegenerate(a, b)) continue;
    const double length = haversineDistance(a.second, a.first, b.second, b.first);
    const Foot foot = footOnSegment(p, a, b);
    // Strictly nearer wins, so the first of equal minima stays; NaN never wins.
    if (foot.distanceM < nearestDistance) {
      found = true;
      nearestDistance = foot.distanceM;
      chainage = foot.t <= 0 ? walked : (foot.t >= 1 ? walked + length : walked + foot.t * length);
    }
    walked += length;
  }
  // With no usable segment (fewer than two vertices, all degenerate, or
  // NaN distances only) the whole walked length is the answer.
  return found ? chainage : walked;
}

ProfileResult ProfileService::generateProfile(const ProfileLine& line, double toleranceM, const std::string& projectId) {
  ProfileResult result;
  result.id = line.id;
  result.name = line.name;
  result.points = line.points;
  result.verticalExaggeration = line.verticalExaggeration;
  result.datum = line.datum;

  db::Statement query =
      db_.prepare("SELECT id, code, wgs_lat, wgs_lon, ground_elev, depth_actual FROM survey_points WHERE project_id = ?");
  query.bind(1, db::Value::of(projectId));
  while (query.step()) {
    if (query.columnIsNull(2) || query.columnIsNull(3)) continue;
    const LonLat p{query.columnDouble(3), query.columnDouble(2)};

    double distanceM = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i + 1 < line.points.size(); ++i) {
      const double d = perpendicularDistanceToPoint(p, line.points[i], line.points[i + 1]);
      if (d < distanceM) distanceM = d;  // a NaN distance never replaces it
    }
    // A NaN tolerance lets nothing through; +inf lets every row through.
    if (!(toleranceM >= distanceM)) continue;

    ProfileSamplePoint sample;
    sample.surveyPointId = query.columnText(0);
    sample.code = query.columnText(1);
    sample.distanceAlong = distanceAlongLine(p, line.points);
    sample.perpendicularDist = distanceM;
    sample.groundElev = query.columnIsNull(4) ? 0 : query.columnDouble(4);
    if (!query.columnIsNull(5)) sample.depthActual = query.columnDouble(5);
    result.samples.push_back(std::move(sample));
  }
  std::stable_sort(result.samples.begin(), result.samples.end(), chainageBefore);
  return result;
}

}  // namespace kiv::profile
