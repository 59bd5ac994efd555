// Plane survey coordinates: the Gauss-Krüger (transverse Mercator) zone
// projection on the CGCS2000 ellipsoid and its inverse, the WGS-84 to GCJ-02
// offset, and the kiv::crs twins of the four-parameter fit and of the
// residual grading (their common design lives in geo/crs_datum.h).
//
// The projection is a plain zone projection: the caller picks the central
// meridian; scale factor 1, false easting 500000 m, no false northing, no
// zone number. Angles are decimal degrees, plane coordinates metres.
//
// The projection, its inverse and the offset are pure: no state, no
// allocation, no failure (NaN or infinite input gives NaN or infinite
// output), so any thread may call them.
#pragma once

#include <vector>

#include "geo/crs_datum.h"

namespace kiv::crs {

// Easting (false easting included) and northing, metres.
struct PlanePoint {
  double x = 0;
  double y = 0;
};

// Latitude and longitude, decimal degrees.
struct GeoPoint {
  double lat = 0;
  double lon = 0;
};

PlanePoint gaussKrugerForward(double lat, double lon, double centralMeridian) noexcept;
GeoPoint gaussKrugerInverse(double easting, double northing, double centralMeridian) noexcept;

// Every point is shifted: there is no China bounds test, and no inverse.
GeoPoint wgsToGcj(double lat, double lon) noexcept;

// The four-parameter fit of this module is the datum library's: the same
// control point (six fields, same order and meaning), arithmetic, refusals
// and result.
using ControlPair = datum::FourParamControlPoint;
using FourParamResult = datum::FourParamResult;
using AccuracyReport = datum::AccuracyReport;
using ResidualPair = datum::ResidualPair;
using datum::solveFourParameter;

// As kiv::datum::calculateAccuracy, except that a NaN residual leaves
// maxResidual as it was instead of making it NaN.
AccuracyReport calculateAccuracy(const std::vector<ResidualPair>& residuals);

}  // namespace kiv::crs
