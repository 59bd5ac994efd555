// Gauss-Krüger projection on CGCS2000, its inverse, the GCJ-02 offset, and
// the kiv::crs twins of the four-parameter fit and the grading.
//
// Method:
//  - Forward: the truncated series of Snyder, "Map Projections: A Working
//    Manual" (USGS PP 1395, 1987), eqs. 8-9 to 8-10, with k0 = 1 (terms to
//    A^5 in the easting and A^6 in the northing). Inverse: Snyder eqs. 8-17
//    to 8-25 through the footpoint latitude. The series is truncated: 3°
//    from the central meridian both directions agree with the exact
//    transverse Mercator (Poder/Engsager, as PROJ's tmerc) to well under a
//    millimetre; at 6° the forward drifts by about a centimetre and the
//    round trip by a few centimetres. Nothing limits the distance from the
//    central meridian.
//  - Every ellipsoid constant (CGCS2000: a = 6378137, 1/f = 298.257222101)
//    is written out as a literal, products with e'² included, so results do
//    not depend on how a compiler folds the derivations; some of them would
//    differ in the last digit if recomputed.
//  - GCJ-02: the published offset polynomial and its Krasovsky-ellipsoid
//    scaling (as the npm package gcoord has it), except that every point is
//    shifted: there is no China bounds test. There is no inverse.
#include "geo/crs.h"

#include <algorithm>
#include <cmath>

namespace kiv::crs {

namespace {

constexpr double kPi = 3.141592653589793;

// CGCS2000.
constexpr double kA = 6378137.0;
constexpr double kE2 = 0.006694380022900787;     // 2f - f²
constexpr double kEp2 = 0.006739496775478957;    // e² / (1 - e²)
constexpr double kEp2x58 = 0.3908908129777795;   // 58 e'²
constexpr double kEp2x330 = 2.224033935908056;   // 330 e'²
constexpr double kEp2x9 = 0.060655470979310615;  // 9 e'²
constexpr double kEp2x252 = 1.6983531874206972;  // 252 e'²
constexpr double kEp2x8 = 0.05391597420383166;   // 8 e'²

// Meridian arc: M = a (c0 phi - c2 sin 2phi + c4 sin 4phi - c6 sin 6phi).
constexpr double kC0 = 0.9983242984445848;
constexpr double kC2 = 0.0025146070728448195;
constexpr double kC4 = 2.6390466202308984e-06;
constexpr double kC6 = 3.418046136775213e-09;
constexpr double kArcPerRadian = 6367449.145908449;  // a c0
constexpr double kA1mE2 = 6335439.327083875;         // a (1 - e²)

// Footpoint latitude from the rectifying latitude (series in e1).
constexpr double kF2 = 0.0025188265967581876;
constexpr double kF4 = 3.7009490719640127e-06;
constexpr double kF6 = 7.447813877211132e-09;
constexpr double kF8 = 1.7035993573185923e-11;

constexpr double kFalseEasting = 500000.0;

// GCJ-02 (Krasovsky ellipsoid, reference point 105° E, 35° N).
constexpr double kGcjA = 6378245.0;
constexpr double kGcjEe = 0.006693421622965943;
constexpr double kGcjA1mEe = 6335552.717000426;  // a (1 - ee)

double toRadians(double degrees) { return degrees * kPi / 180; }
double toDegrees(double radians) { return radians * 180 / kPi; }

// Offset polynomials in metres-like units around the reference point.
double gcjLatitudeShift(double x, double y) {
  double d = -100 + 2 * x + 3 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::fabs(x));
  d += (20 * std::sin(6 * x * kPi) + 20 * std::sin(2 * x * kPi)) * 2 / 3;
  d += (20 * std::sin(y * kPi) + 40 * std::sin(y / 3 * kPi)) * 2 / 3;
  d += (160 * std::sin(y / 12 * kPi) + 320 * std::sin(y * kPi / 30)) * 2 / 3;
  return d;
}

double gcjLongitudeShift(double x, double y) {
  double d = 300 + x + 2 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::fabs(x));
  d += (20 * std::sin(6 * x * kPi) + 20 * std::sin(2 * x * kPi)) * 2 / 3;
  d += (20 * std::sin(x * kPi) + 40 * std::sin(x / 3 * kPi)) * 2 / 3;
  d += (150 * std::sin(x / 12 * kPi) + 300 * std::sin(x / 30 * kPi)) * 2 / 3;
  return d;
}

}  // namespace

PlanePoint gaussKrugerForward(double lat, double lon, double centralMeridian) noexcept {
  const double phi = toRadians(lat);
  const double dLambda = toRadians(lon) - toRadians(centralMeridian);
  const double sinPhi = std::sin(phi);
  const double cosPhi = std::cos(phi);
  const double tanPhi = std::tan(phi);

  const double n = kA / std::sqrt(1 - kE2 * sinPhi * sinPhi);
  const double t = tanPhi * tanPhi;
  const double c = kEp2 * cosPhi * cosPhi;
  const double a1 = dLambda * cosPhi;
  const double a2 = a1 * a1;
  const double a3 = a2 * a1;
  const double a4 = a2 * a2;
  const double a5 = a4 * a1;
  const double a6 = a4 * a2;
  const double m = kA * (kC0 * phi - kC2 * std::sin(2 * phi) + kC4 * std::sin(4 * phi) - kC6 * std::sin(6 * phi));

  const double x =
      kFalseEasting + n * (a1 + (1 - t + c) * a3 / 6 + (5 - 18 * t + t * t + 72 * c - kEp2x58) * a5 / 120);
  const double y = m + n * tanPhi *
                           (a2 / 2 + (5 - t + 9 * c + 4 * c * c) * a4 / 24 +
                            (61 - 58 * t + t * t + 600 * c - kEp2x330) * a6 / 720);
  return {x, y};
}

GeoPoint gaussKrugerInverse(double easting, double northing, double centralMeridian) noexcept {
  const double mu = northing / kArcPerRadian;
  const double phi1 =
      mu + kF2 * std::sin(2 * mu) + kF4 * std::sin(4 * mu) + kF6 * std::sin(6 * mu) + kF8 * std::sin(8 * mu);
  const double sinPhi1 = std::sin(phi1);
  const double cosPhi1 = std::cos(phi1);
  const double tanPhi1 = std::tan(phi1);

  const double t1 = tanPhi1 * tanPhi1;
  const double c1 = kEp2 * cosPhi1 * cosPhi1;
  const double w = 1 - kE2 * sinPhi1 * sinPhi1;
  const double n1 = kA / std::sqrt(w);
  const double r1 = kA1mE2 / (w * std::sqrt(w));
  const double d = (easting - kFalseEasting) / n1;
  const double d2 = d * d;
  const double d3 = d2 * d;
  const double d4 = d2 * d2;
  const double d5 = d4 * d;
  const double d6 = d4 * d2;

  const double phi = phi1 - (n1 * tanPhi1 / r1) *
                                (d2 / 2 - (5 + 3 * t1 + 10 * c1 - 4 * c1 * c1 - kEp2x9) * d4 / 24 +
                                 (61 + 90 * t1 + 298 * c1 + 45 * t1 * t1 - kEp2x252 - 3 * c1 * c1) * d6 / 720);
  const double dLambda =
      (d - (1 + 2 * t1 + c1) * d3 / 6 + (5 - 2 * c1 + 28 * t1 - 3 * c1 * c1 + kEp2x8 + 24 * t1 * t1) * d5 / 120) /
      cosPhi1;
  return {toDegrees(phi), centralMeridian + toDegrees(dLambda)};
}

GeoPoint wgsToGcj(double lat, double lon) noexcept {
  const double x = lon - 105;
  const double y = lat - 35;
  const double dLat = gcjLatitudeShift(x, y);
  const double dLon = gcjLongitudeShift(x, y);
  const double phi = toRadians(lat);
  const double sinPhi = std::sin(phi);
  const double magic = 1 - kGcjEe * sinPhi * sinPhi;
  const double s = std::sqrt(magic);
  return {lat + dLat * 180 / ((kGcjA1mEe / (magic * s)) * kPi),
          lon + dLon * 180 / ((kGcjA / s) * std::cos(phi) * kPi)};
}

AccuracyReport calculateAccuracy(const std::vector<ResidualPair>& residuals) {
  AccuracyReport report = datum::calculateAccuracy(residuals);
  // The running maximum passes over NaN norms here (std::max keeps its
  // first argument when the comparison with NaN is false).
  double maxResidual = 0;
  for (const ResidualPair& r : residuals) maxResidual = std::max(maxResidual, std::sqrt(r.dx * r.dx + r.dy * r.dy));
  report.maxResidual = maxResidual;
  return report;
}

}  // namespace kiv::crs
