// Moving positions between geodetic datums, and tying a local plane grid to
// map coordinates:
//  - a fixed table of four reference ellipsoids;
//  - geodetic (lat, lon, height) <-> earth-centred Cartesian coordinates;
//  - three-parameter (translation) and seven-parameter (Bursa-Wolf,
//    coordinate-frame rotation convention) transformations and inverses;
//  - least-squares solvers for both from control points in two datums;
//  - the four-parameter (2-D similarity) plane fit, its application,
//    inverse and description, and the grading of residuals by their RMS.
//
// Everything here is pure (inputs in, a new value out, no state); any
// thread may call it. Unusable input is refused with std::invalid_argument
// and a fixed message; nothing is returned with a refusal.
//
// Angles are decimal degrees, except the seven-parameter rotations (radians)
// and scale (parts per million).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiv::datum {

// ---------------------------------------------------------------- ellipsoids

enum class Ellipsoid : int { WGS84 = 0, CGCS2000 = 1, Xian80 = 2, Beijing54 = 3 };

inline constexpr int kEllipsoidCount = 4;
// Parallel tables indexed by the enumeration value.
extern const char* const kEllipsoidIds[kEllipsoidCount];
extern const char* const kEllipsoidNames[kEllipsoidCount];
extern const double kSemiMajor[kEllipsoidCount];
extern const double kInverseFlattening[kEllipsoidCount];

struct EllipsoidParams {
  const char* id;    // the table's id text; lives as long as the program
  const char* name;  // the table's display name; likewise
  double a;
  double inverseFlattening;
  double f;
  double b;
  double e2;
};

// Refuses a value outside the table with "未知椭球".
EllipsoidParams ellipsoidParams(Ellipsoid ellipsoid);
const char* ellipsoidId(Ellipsoid ellipsoid);
// Exact, case-sensitive match; otherwise "未知椭球 id: " + id.
Ellipsoid ellipsoidFromId(const std::string& id);

double arcSecondsToRadians(double seconds);
double radiansToArcSeconds(double radians);
double ppmToUnit(double ppm);
double unitToPpm(double unit);

// ------------------------------------------------- geodetic and geocentric

struct Geodetic {
  double lat = 0;     // degrees
  double lon = 0;     // degrees
  double height = 0;  // metres above the ellipsoid
};

struct Geocentric {
  double x = 0;  // metres, towards longitude 0 on the equator
  double y = 0;
  double z = 0;  // towards the north pole
};

Geocentric geodeticToGeocentric(const Geodetic& point, Ellipsoid ellipsoid);
Geodetic geocentricToGeodetic(const Geocentric& point, Ellipsoid ellipsoid);

// ------------------------------------------------------------ transforms

struct ThreeParam {
  double dx = 0;
  double dy = 0;
  double dz = 0;
};

// X' = T + k R X, k = 1 + scalePpm * 1e-6, R = [[1, rz, -ry], [-rz, 1, rx],
// [ry, -rx, 1]] (coordinate-frame rotation convention, small angles).
struct SevenParam {
  double dx = 0;
  double dy = 0;
  double dz = 0;
  double rx = 0;  // radians
  double ry = 0;
  double rz = 0;
  double scalePpm = 0;
};

Geocentric applyThreeParam(const Geocentric& point, const ThreeParam& params);
Geocentric invertThreeParam(const Geocentric& point, const ThreeParam& params);
Geodetic threeParamForward(const Geodetic& point, const ThreeParam& params, Ellipsoid source, Ellipsoid target);
Geodetic threeParamInverse(const Geodetic& point, const ThreeParam& params, Ellipsoid source, Ellipsoid target);

Geocentric applySevenParam(const Geocentric& point, const SevenParam& params);
// Exact inverse of applySevenParam (the linear system solved through R's adjugate).
Geocentric invertSevenParam(const Geocentric& point, const SevenParam& params);
// The forward formula with every parameter negated: exact to first order in
// the rotations and the scale.
Geocentric invertSevenParamApprox(const Geocentric& point, const SevenParam& params);
Geodetic sevenParamForward(const Geodetic& point, const SevenParam& params, Ellipsoid source, Ellipsoid target);
Geodetic sevenParamInverse(const Geodetic& point, const SevenParam& params, Ellipsoid source, Ellipsoid target);

// --------------------------------------------------------- datum solvers

struct DatumControlPoint {
  std::string pointId;
  bool isCheck = false;  // transformed and reported, but not estimated from
  Geodetic source;       // in the source datum
  Geodetic target;       // in the target datum
};

struct DatumResidual {
  std::string pointId;
  bool isCheck = false;
  double dx = 0;  // target minus transformed source, earth-centred metres
  double dy = 0;
  double dz = 0;
  double norm = 0;
};

struct ThreeParamSolution {
  ThreeParam params;
  std::uint64_t controlCount = 0;
  std::uint64_t checkCount = 0;
  double rms = 0;          // over control points
  double maxResidual = 0;  // over control points
  double checkRms = 0;     // over check points; NaN when there is none
  std::vector<DatumResidual> residuals;
};

struct SevenParamSolution {
  SevenParam params;
  std::uint64_t controlCount = 0;
  std::uint64_t checkCount = 0;
  std::int64_t iterations = 0;
  bool converged = false;
  double rms = 0;
  double maxResidual = 0;
  double checkRms = 0;
  std::vector<DatumResidual> residuals;
};

ThreeParamSolution solveThreeParameter(const std::vector<DatumControlPoint>& points, Ellipsoid source,
                                       Ellipsoid target);
// Gauss-Newton, at most 20 rounds; not converging is reported, not refused.
SevenParamSolution solveSevenParameter(const std::vector<DatumControlPoint>& points, Ellipsoid source,
                                       Ellipsoid target);

// -------------------------------------------------- four-parameter plane fit

struct FourParamControlPoint {
  std::string pointId;
  bool isCheck = false;  // carried only: check points enter the fit too
  double wgsLat = 0;     // target, treated as a plain number
  double wgsLon = 0;
  double localX = 0;  // source, local grid
  double localY = 0;
};

struct FourParamResidual {
  std::string pointId;
  double dx = 0;  // observed minus computed longitude
  double dy = 0;  // observed minus computed latitude
};

// lon = dx + a x - b y; lat = dy + b x + a y, with a = k cos t, b = k sin t.
struct FourParamResult {
  double dx = 0;
  double dy = 0;
  double a = 0;
  double b = 0;
  double rms = 0;
  std::vector<FourParamResidual> residuals;
};

struct LonLat {
  double lon = 0;
  double lat = 0;
};

struct LocalXY {
  double x = 0;
  double y = 0;
};

FourParamResult solveFourParameter(const std::vector<FourParamControlPoint>& points);
LonLat applyFourParameter(const FourParamResult& params, double x, double y);
// Refuses a² + b² not greater than 0 (NaN included).
LocalXY invertFourParameter(const FourParamResult& params, double lon, double lat);
double fourParamScale(const FourParamResult& params);
double fourParamRotationDeg(const FourParamResult& params);

// ------------------------------------------------------ accuracy grading

struct ResidualPair {
  double dx = 0;
  double dy = 0;
};

struct AccuracyReport {
  double rms = 0;
  double maxResidual = 0;
  std::string grade;  // "excellent", "good", "pass" or "over_limit"
  std::vector<std::string> warnings;
};

// A NaN residual makes maxResidual NaN for good.
AccuracyReport calculateAccuracy(const std::vector<ResidualPair>& residuals);
std::string gradeForRms(double rms);

}  // namespace kiv::datum
