// Ellipsoids, datum transforms and their solvers, the four-parameter plane
// fit and residual grading.
//
// Method:
//  - Geodetic -> geocentric is the closed form; geocentric -> geodetic is
//    the classic fixed-point iteration on latitude (Heiskanen & Moritz),
//    stopped at |dphi| <= 1e-16 or after 100 rounds (the last value is
//    taken without error: near the tolerance the iteration may oscillate in
//    the last bit).
//  - The seven-parameter transform is the linearised Bursa-Wolf model in
//    the coordinate-frame convention (as PROJ's helmert with
//    +convention=coordinate_frame); its exact inverse solves the 3x3 system
//    through R's adjugate, the approximate one negates every parameter.
//  - The seven-parameter solver is Gauss-Newton on coordinates centred on
//    their centroids, with the normal equations scaled to unit diagonal
//    before a partially pivoted Gaussian elimination, so that the pivot
//    threshold 1e-12 measures geometric degeneracy and not units.
//  - The four-parameter fit is the closed-form least-squares similarity on
//    centred coordinates. Check points enter it like any other point: the
//    flag is carried for the caller, not read.
//
// Derived ellipsoid quantities (f, b, e²) are computed from a and the
// inverse flattening each time they are needed.
#include "geo/crs_datum.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace kiv::datum {

const char* const kEllipsoidIds[kEllipsoidCount] = {"WGS84", "CGCS2000", "Xian80", "Beijing54"};
const char* const kEllipsoidNames[kEllipsoidCount] = {"WGS-84", "2000 国家大地坐标系", "西安 80", "北京 54"};
const double kSemiMajor[kEllipsoidCount] = {6378137.0, 6378137.0, 6378140.0, 6378245.0};
const double kInverseFlattening[kEllipsoidCount] = {298.257223563, 298.257222101, 298.257, 298.3};

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kArcSecond = 4.84813681109536e-06;  // radians, pi / 648000
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

int ellipsoidIndex(Ellipsoid ellipsoid) {
  const int index = static_cast<int>(ellipsoid);
  if (index < 0 || index >= kEllipsoidCount) throw std::invalid_argument("未知椭球");
  return index;
}

bool allFinite(const Geodetic& p) {
  return std::isfinite(p.lat) && std::isfinite(p.lon) && std::isfinite(p.height);
}

Geocentric plus(const Geocentric& p, const Geocentric& q) { return {p.x + q.x, p.y + q.y, p.z + q.z}; }
Geocentric minus(const Geocentric& p, const Geocentric& q) { return {p.x - q.x, p.y - q.y, p.z - q.z}; }
Geocentric scaled(const Geocentric& p, double k) { return {k * p.x, k * p.y, k * p.z}; }
// A mean from its sum: divided by the count, not multiplied by its
// reciprocal, which can differ in the last bit.
Geocentric meanOf(const Geocentric& sum, std::uint64_t count) {
  const double n = static_cast<double>(count);
  return {sum.x / n, sum.y / n, sum.z / n};
}

// R·X with R = [[1, rz, -ry], [-rz, 1, rx], [ry, -rx, 1]].
Geocentric rotate(const Geocentric& p, double rx, double ry, double rz) {
  return {p.x + rz * p.y - ry * p.z, -rz * p.x + p.y + rx * p.z, ry * p.x - rx * p.y + p.z};
}

// ------------------------------------------------------------- solvers

// One control point in earth-centred coordinates of both datums.
struct EcefPair {
  Geocentric source;
  Geocentric target;
  bool isCheck = false;
};

struct EcefPairs {
  std::vector<EcefPair> pairs;
  std::uint64_t controlCount = 0;
  std::uint64_t checkCount = 0;
};

// Check points are converted (and so refused when non-finite) too: they are
// reported even though they take no part in the estimate.
EcefPairs buildEcefPairs(const std::vector<DatumControlPoint>& points, Ellipsoid source, Ellipsoid target) {
  EcefPairs result;
  result.pairs.reserve(points.size());
  for (const DatumControlPoint& point : points) {
    if (!allFinite(point.source) || !allFinite(point.target)) {
      throw std::invalid_argument("控制点坐标必须是有限数值");
    }
    result.pairs.push_back(
        {geodeticToGeocentric(point.source, source), geodeticToGeocentric(point.target, target), point.isCheck});
    ++(point.isCheck ? result.checkCount : result.controlCount);
  }
  return result;
}

// Fills what both solvers report after the estimate: counts, one residual
// per point in input order, and the statistics (rms and maximum over control
// points, rms over check points or NaN when there is none).
template <typename Solution, typename Transform>
void finishSolution(Solution& solution, const std::vector<DatumControlPoint>& points, const EcefPairs& ecef,
                    Transform transform) {
  double controlSum = 0;
  double checkSum = 0;
  double maxResidual = 0;
  solution.residuals.clear();
  solution.residuals.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Geocentric d = minus(ecef.pairs[i].target, transform(ecef.pairs[i].source));
    const double norm = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    solution.residuals.push_back({points[i].pointId, points[i].isCheck, d.x, d.y, d.z, norm});
    if (points[i].isCheck) {
      checkSum += norm * norm;
    } else {
      controlSum += norm * norm;
      maxResidual = std::max(maxResidual, norm);
    }
  }
  solution.controlCount = ecef.controlCount;
  solution.checkCount = ecef.checkCount;
  solution.rms = std::sqrt(controlSum / static_cast<double>(ecef.controlCount));
  solution.maxResidual = maxResidual;
  solution.checkRms = ecef.checkCount == 0 ? kNaN : std::sqrt(checkSum / static_cast<double>(ecef.checkCount));
}

constexpr int kSevenUnknowns = 7;
using Vector7 = std::array<double, kSevenUnknowns>;
using Matrix7 = std::array<Vector7, kSevenUnknowns>;

// Solves a·y = b in place by Gaussian elimination with partial pivoting (the
// first row on a tie); refuses a pivot of magnitude not above 1e-12.
Vector7 solveLinear7(Matrix7 a, Vector7 b) {
  for (int col = 0; col < kSevenUnknowns; ++col) {
    int pivot = col;
    for (int row = col + 1; row < kSevenUnknowns; ++row) {
      if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
    }
    // Written so that a NaN pivot is refused as well.
    if (!(std::fabs(a[pivot][col]) > 1e-12)) {
      throw std::invalid_argument("控制点几何分布退化（共线或重合），无法解算七参数");
    }
    std::swap(a[col], a[pivot]);
    std::swap(b[col], b[pivot]);
    for (int row = col + 1; row < kSevenUnknowns; ++row) {
      const double factor = a[row][col] / a[col][col];
      for (int k = col; k < kSevenUnknowns; ++k) a[row][k] -= factor * a[col][k];
      b[row] -= factor * b[col];
    }
  }
  Vector7 y{};
  for (int row = kSevenUnknowns - 1; row >= 0; --row) {
    double sum = b[row];
    for (int k = row + 1; k < kSevenUnknowns; ++k) sum -= a[row][k] * y[k];
    y[row] = sum / a[row][row];
  }
  return y;
}

// The Gauss-Newton state: translation between the centred sets, rotations,
// scale difference.
struct SevenState {
  Geocentric tc;
  double rx = 0;
  double ry = 0;
  double rz = 0;
  double scalePpm = 0;
};

// One Gauss-Newton round: builds and scales the normal equations and returns
// the increments in the unknowns' order (tc, rx, ry, rz, k).
Vector7 sevenParamStep(const std::vector<EcefPair>& pairs, const Geocentric& sourceMean, const Geocentric& targetMean,
                       const SevenState& s) {
  const double k = 1 + s.scalePpm * 1e-6;
  Matrix7 normal{};
  Vector7 g{};
  for (const EcefPair& pair : pairs) {
    if (pair.isCheck) continue;
    const Geocentric c = minus(pair.source, sourceMean);
    const Geocentric u = rotate(c, s.rx, s.ry, s.rz);
    const Geocentric r = minus(minus(pair.target, targetMean), plus(s.tc, scaled(u, k)));
    // Rows of the 3x7 Jacobian (one per coordinate).
    const double jacobian[3][kSevenUnknowns] = {
        {1, 0, 0, 0, -k * c.z, k * c.y, u.x},
        {0, 1, 0, k * c.z, 0, -k * c.x, u.y},
        {0, 0, 1, -k * c.y, k * c.x, 0, u.z},
    };
    const double residual[3] = {r.x, r.y, r.z};
    for (int row = 0; row < 3; ++row) {
      for (int i = 0; i < kSevenUnknowns; ++i) {
        for (int j = 0; j < kSevenUnknowns; ++j) normal[i][j] += jacobian[row][i] * jacobian[row][j];
        g[i] += jacobian[row][i] * residual[row];
      }
    }
  }
  Vector7 d{};
  for (int i = 0; i < kSevenUnknowns; ++i) {
    const double di = std::sqrt(std::fabs(normal[i][i]));
    d[i] = di > 0 ? di : 1;
  }
  for (int i = 0; i < kSevenUnknowns; ++i) {
    for (int j = 0; j < kSevenUnknowns; ++j) normal[i][j] /= d[i] * d[j];
    g[i] /= d[i];
  }
  Vector7 delta = solveLinear7(normal, g);
  for (int i = 0; i < kSevenUnknowns; ++i) delta[i] /= d[i];
  return delta;
}

Geocentric controlMean(const std::vector<EcefPair>& pairs, bool target, std::uint64_t count) {
  Geocentric sum;
  for (const EcefPair& pair : pairs) {
    if (!pair.isCheck) sum = plus(sum, target ? pair.target : pair.source);
  }
  return meanOf(sum, count);
}

// ------------------------------------------------------------ four-param

constexpr const char* kGradeWarningPass = "残差 RMS 超限，建议检查控制点质量";
constexpr const char* kGradeWarningOver = "残差超限，需重新解算或检查数据源";

}  // namespace

// ---------------------------------------------------------------- ellipsoids

EllipsoidParams ellipsoidParams(Ellipsoid ellipsoid) {
  const int i = ellipsoidIndex(ellipsoid);
  const double f = 1 / kInverseFlattening[i];
  return {kEllipsoidIds[i], kEllipsoidNames[i], kSemiMajor[i], kInverseFlattening[i], f, (1 - f) * kSemiMajor[i],
          2 * f - f * f};
}

const char* ellipsoidId(Ellipsoid ellipsoid) { return kEllipsoidIds[ellipsoidIndex(ellipsoid)]; }

Ellipsoid ellipsoidFromId(const std::string& id) {
  for (int i = 0; i < kEllipsoidCount; ++i) {
    if (id == kEllipsoidIds[i]) return static_cast<Ellipsoid>(i);
  }
  throw std::invalid_argument("未知椭球 id: " + id);
}

double arcSecondsToRadians(double seconds) { return seconds * kArcSecond; }
double radiansToArcSeconds(double radians) { return radians / kArcSecond; }
double ppmToUnit(double ppm) { return ppm * 1e-6; }
double unitToPpm(double unit) { return unit * 1000000; }

// ------------------------------------------------- geodetic and geocentric

Geocentric geodeticToGeocentric(const Geodetic& point, Ellipsoid ellipsoid) {
  if (!allFinite(point)) throw std::invalid_argument("大地坐标必须是有限数值");
  const EllipsoidParams e = ellipsoidParams(ellipsoid);
  const double phi = point.lat * kDegToRad;
  const double lambda = point.lon * kDegToRad;
  const double sinPhi = std::sin(phi);
  const double cosPhi = std::cos(phi);
  const double n = e.a / std::sqrt(1 - e.e2 * sinPhi * sinPhi);
  return {(n + point.height) * cosPhi * std::cos(lambda), (n + point.height) * cosPhi * std::sin(lambda),
          (n * (1 - e.e2) + point.height) * sinPhi};
}

Geodetic geocentricToGeodetic(const Geocentric& point, Ellipsoid ellipsoid) {
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) {
    throw std::invalid_argument("地心坐标必须是有限数值");
  }
  const EllipsoidParams e = ellipsoidParams(ellipsoid);
  const double p = std::hypot(point.x, point.y);
  // On the polar axis the iteration has no longitude and divides by p.
  if (p == 0) {
    if (point.z == 0) throw std::invalid_argument("地心原点没有对应的大地坐标");
    return {point.z > 0 ? 90.0 : -90.0, 0.0, std::fabs(point.z) - e.b};
  }
  double phi = std::atan2(point.z, (1 - e.e2) * p);
  double next = phi;
  for (int round = 0; round < 100; ++round) {
    const double sinPhi = std::sin(phi);
    const double n = e.a / std::sqrt(1 - e.e2 * sinPhi * sinPhi);
    next = std::atan2(point.z + n * e.e2 * sinPhi, p);
    if (std::fabs(next - phi) <= 1e-16) break;
    phi = next;
  }
  const double sinPhi = std::sin(next);
  const double height = p * std::cos(next) + point.z * sinPhi - e.a * std::sqrt(1 - e.e2 * sinPhi * sinPhi);
  return {next * kRadToDeg, std::atan2(point.y, point.x) * kRadToDeg, height};
}

// ------------------------------------------------------------ transforms

Geocentric applyThreeParam(const Geocentric& point, const ThreeParam& t) {
  return {point.x + t.dx, point.y + t.dy, point.z + t.dz};
}

Geocentric invertThreeParam(const Geocentric& point, const ThreeParam& t) {
  return {point.x - t.dx, point.y - t.dy, point.z - t.dz};
}

Geodetic threeParamForward(const Geodetic& point, const ThreeParam& params, Ellipsoid source, Ellipsoid target) {
  return geocentricToGeodetic(applyThreeParam(geodeticToGeocentric(point, source), params), target);
}

Geodetic threeParamInverse(const Geodetic& point, const ThreeParam& params, Ellipsoid source, Ellipsoid target) {
  return geocentricToGeodetic(invertThreeParam(geodeticToGeocentric(point, target), params), source);
}

Geocentric applySevenParam(const Geocentric& point, const SevenParam& s) {
  const double k = 1 + s.scalePpm * 1e-6;
  return plus({s.dx, s.dy, s.dz}, scaled(rotate(point, s.rx, s.ry, s.rz), k));
}

Geocentric invertSevenParam(const Geocentric& point, const SevenParam& s) {
  const double rx = s.rx;
  const double ry = s.ry;
  const double rz = s.rz;
  const double det = 1 + rx * rx + ry * ry + rz * rz;
  // det >= 1 for real angles: only NaN rotations get here.
  if (!(std::fabs(det) > 1e-12)) throw std::invalid_argument("七参数旋转矩阵退化，无法反算");
  const double k = 1 + s.scalePpm * 1e-6;
  const double u = (point.x - s.dx) / k;
  const double v = (point.y - s.dy) / k;
  const double w = (point.z - s.dz) / k;
  return {((1 + rx * rx) * u + (rx * ry - rz) * v + (rx * rz + ry) * w) / det,
          ((rx * ry + rz) * u + (1 + ry * ry) * v + (ry * rz - rx) * w) / det,
          ((rx * rz - ry) * u + (rx + ry * rz) * v + (1 + rz * rz) * w) / det};
}

Geocentric invertSevenParamApprox(const Geocentric& point, const SevenParam& s) {
  const double k = 1 - s.scalePpm * 1e-6;
  return minus(scaled(rotate(point, -s.rx, -s.ry, -s.rz), k), {s.dx, s.dy, s.dz});
}

Geodetic sevenParamForward(const Geodetic& point, const SevenParam& params, Ellipsoid source, Ellipsoid target) {
  return geocentricToGeodetic(applySevenParam(geodeticToGeocentric(point, source), params), target);
}

Geodetic sevenParamInverse(const Geodetic& point, const SevenParam& params, Ellipsoid source, Ellipsoid target) {
  return geocentricToGeodetic(invertSevenParam(geodeticToGeocentric(point, target), params), source);
}

// --------------------------------------------------------- datum solvers

ThreeParamSolution solveThreeParameter(const std::vector<DatumControlPoint>& points, Ellipsoid source,
                                       Ellipsoid target) {
  const EcefPairs ecef = buildEcefPairs(points, source, target);
  if (ecef.controlCount == 0) throw std::invalid_argument("三参数解算至少需要 1 个控制点");
  Geocentric sum;
  for (const EcefPair& pair : ecef.pairs) {
    if (!pair.isCheck) sum = plus(sum, minus(pair.target, pair.source));
  }
  const Geocentric mean = meanOf(sum, ecef.controlCount);
  ThreeParamSolution solution;
  solution.params = {mean.x, mean.y, mean.z};
  finishSolution(solution, points, ecef, [&](const Geocentric& p) { return applyThreeParam(p, solution.params); });
  return solution;
}

SevenParamSolution solveSevenParameter(const std::vector<DatumControlPoint>& points, Ellipsoid source,
                                       Ellipsoid target) {
  const EcefPairs ecef = buildEcefPairs(points, source, target);
  if (ecef.controlCount < 3) throw std::invalid_argument("七参数解算至少需要 3 个控制点");
  const Geocentric sourceMean = controlMean(ecef.pairs, false, ecef.controlCount);
  const Geocentric targetMean = controlMean(ecef.pairs, true, ecef.controlCount);

  SevenParamSolution solution;
  SevenState s;
  for (int round = 0; round < 20; ++round) {
    const Vector7 d = sevenParamStep(ecef.pairs, sourceMean, targetMean, s);
    s.tc = plus(s.tc, {d[0], d[1], d[2]});
    s.rx += d[3];
    s.ry += d[4];
    s.rz += d[5];
    s.scalePpm += d[6] * 1000000;
    ++solution.iterations;
    const double maxShift = std::max({std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2])});
    const double maxTurn = std::max({std::fabs(d[3]), std::fabs(d[4]), std::fabs(d[5])});
    if (maxShift < 1e-9 && maxTurn < 1e-14 && std::fabs(d[6]) < 1e-14) {
      solution.converged = true;
      break;
    }
  }

  // Back from centred to absolute coordinates: T = T̄ + Tc - k R S̄.
  const double k = 1 + s.scalePpm * 1e-6;
  const Geocentric t = minus(plus(targetMean, s.tc), scaled(rotate(sourceMean, s.rx, s.ry, s.rz), k));
  solution.params = {t.x, t.y, t.z, s.rx, s.ry, s.rz, s.scalePpm};
  finishSolution(solution, points, ecef, [&](const Geocentric& p) { return applySevenParam(p, solution.params); });
  return solution;
}

// -------------------------------------------------- four-parameter plane fit

FourParamResult solveFourParameter(const std::vector<FourParamControlPoint>& points) {
  if (points.size() < 2) throw std::invalid_argument("四参数解算至少需要 2 个控制点");
  double sumLon = 0, sumLat = 0, sumX = 0, sumY = 0;
  for (const FourParamControlPoint& p : points) {
    if (!std::isfinite(p.wgsLon) || !std::isfinite(p.wgsLat) || !std::isfinite(p.localX) ||
        !std::isfinite(p.localY)) {
      throw std::invalid_argument("控制点坐标必须是有限数值");
    }
    sumLon += p.wgsLon;
    sumLat += p.wgsLat;
    sumX += p.localX;
    sumY += p.localY;
  }
  const double n = static_cast<double>(points.size());
  const double meanLon = sumLon / n, meanLat = sumLat / n, meanX = sumX / n, meanY = sumY / n;

  double s = 0, p = 0, q = 0;
  for (const FourParamControlPoint& point : points) {
    const double x = point.localX - meanX;
    const double y = point.localY - meanY;
    const double e = point.wgsLon - meanLon;
    const double north = point.wgsLat - meanLat;
    s += x * x + y * y;
    p += e * x + north * y;
    q += north * x - e * y;
  }
  if (s < 1e-12) throw std::invalid_argument("控制点局部坐标重合，无法解算四参数");

  FourParamResult result;
  result.a = p / s;
  result.b = q / s;
  result.dx = meanLon - result.a * meanX + result.b * meanY;
  result.dy = meanLat - result.b * meanX - result.a * meanY;
  result.residuals.reserve(points.size());
  double sum = 0;
  for (const FourParamControlPoint& point : points) {
    const LonLat computed = applyFourParameter(result, point.localX, point.localY);
    const double dx = point.wgsLon - computed.lon;
    const double dy = point.wgsLat - computed.lat;
    result.residuals.push_back({point.pointId, dx, dy});
    sum += dx * dx + dy * dy;
  }
  result.rms = std::sqrt(sum / n);
  return result;
}

LonLat applyFourParameter(const FourParamResult& t, double x, double y) {
  return {t.dx + t.a * x - t.b * y, t.dy + t.b * x + t.a * y};
}

LocalXY invertFourParameter(const FourParamResult& t, double lon, double lat) {
  const double d = t.a * t.a + t.b * t.b;
  if (!(d > 0)) throw std::invalid_argument("四参数尺度因子为零，无法反算");
  const double u = lon - t.dx;
  const double v = lat - t.dy;
  return {(t.a * u + t.b * v) / d, (t.a * v - t.b * u) / d};
}

double fourParamScale(const FourParamResult& t) { return std::sqrt(t.a * t.a + t.b * t.b); }

double fourParamRotationDeg(const FourParamResult& t) { return std::atan2(t.b, t.a) * kRadToDeg; }

// ------------------------------------------------------ accuracy grading

// Limits belong to the better grade; NaN falls through to "over_limit".
std::string gradeForRms(double rms) {
  if (rms <= 0.02) return "excellent";
  if (rms <= 0.05) return "good";
  if (rms <= 0.1) return "pass";
  return "over_limit";
}

AccuracyReport calculateAccuracy(const std::vector<ResidualPair>& residuals) {
  AccuracyReport report;
  if (residuals.empty()) {
    report.grade = "over_limit";
    report.warnings.emplace_back("无控制点");
    return report;
  }
  double sumSquares = 0;
  double sumNorms = 0;
  std::vector<double> norms;
  norms.reserve(residuals.size());
  for (const ResidualPair& r : residuals) {
    const double q = r.dx * r.dx + r.dy * r.dy;
    const double norm = std::sqrt(q);
    sumSquares += q;
    sumNorms += norm;
    norms.push_back(norm);
    // Once NaN, the maximum stays NaN.
    report.maxResidual = (std::isnan(q) || std::isnan(report.maxResidual)) ? kNaN : std::max(report.maxResidual, norm);
  }
  const double n = static_cast<double>(residuals.size());
  report.rms = std::sqrt(sumSquares / n);
  report.grade = gradeForRms(report.rms);
  if (report.grade == "pass") report.warnings.emplace_back(kGradeWarningPass);
  if (report.grade == "over_limit") report.warnings.emplace_back(kGradeWarningOver);

  // A NaN norm makes the mean NaN, and then no point is flagged.
  const double mean = sumNorms / n;
  if (mean > 0 && std::any_of(norms.begin(), norms.end(), [&](double norm) { return norm > 3 * mean; })) {
    report.warnings.emplace_back("发现可能含粗差的点，残差超过平均值的 3 倍");
  }
  return report;
}

}  // namespace kiv::datum
