// Terrain profile along a line drawn on the map: the survey points of a
// project that lie near the line, ordered by their position along it, with
// their distance from the line, ground elevation and actual depth.
//
// The line is WGS-84 longitude/latitude in decimal degrees. Foot points are
// found in degree space (longitude and latitude as equal plane units, no
// cosine scaling); only the resulting distances are spherical (haversine on
// a sphere of radius 6371000 m).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv::db {
class Database;
}

namespace kiv::profile {

// (longitude, latitude) in decimal degrees.
using LonLat = std::pair<double, double>;

struct ProfileLine {
  std::string id;
  std::string name;
  std::vector<LonLat> points;
  double verticalExaggeration = 1;  // carried through, not used
  double datum = 0;                 // carried through, not used
};

struct ProfileSamplePoint {
  std::string surveyPointId;
  std::string code;
  double distanceAlong = 0;      // metres along the line
  double perpendicularDist = 0;  // metres to the nearest segment
  double groundElev = 0;         // 0 when the row has none
  std::optional<double> depthActual;
};

struct ProfileStratum {
  std::string name;
  double topDepth = 0;
  double bottomDepth = 0;
  double thickness = 0;
  std::string description;
};

struct TerrainElevation {
  double distance = 0;
  double elevation = 0;
};

struct ProfileResult {
  std::string id;
  std::string name;
  std::vector<LonLat> points;
  double verticalExaggeration = 1;
  double datum = 0;
  std::vector<ProfileSamplePoint> samples;
  std::vector<ProfileStratum> strata;                 // left empty by the service
  std::vector<TerrainElevation> terrainElevations;    // left empty by the service
};

// Great-circle distance in metres; latitude before longitude, degrees.
double haversineDistance(double lat1, double lon1, double lat2, double lon2);

// Metres from p to the segment a-b (foot point found in degree space).
double perpendicularDistanceToPoint(const LonLat& p, const LonLat& a, const LonLat& b);

// Metres along the line to p's position on it: the chainage of p's foot on
// the segment nearest to p (the first of equally near segments). A point
// before the start gets 0, one beyond the end the full length.
double distanceAlongLine(const LonLat& p, const std::vector<LonLat>& line);

// Reads survey_points of one project from a database the caller keeps open.
class ProfileService {
 public:
  explicit ProfileService(kiv::db::Database& db) : db_(db) {}

  // Survey points with coordinates within toleranceM metres of the line,
  // sorted stably by distanceAlong (equal chainages keep the row order).
  ProfileResult generateProfile(const ProfileLine& line, double toleranceM, const std::string& projectId);

 private:
  kiv::db::Database& db_;
};

}  // namespace kiv::profile
