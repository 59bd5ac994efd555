// Drawing service and the free feature functions.
//
// Measures: polylineLength, polygonArea, distance and bearing of
// kiv::geometry on (lng, lat) taken as plane points, without conversion.
// The near-line test alone works in metres, on a flat approximation local to
// the query: 111412.84 m per degree of longitude scaled by the cosine of the
// query's latitude (never below 1e-6) and 111132.92 m per degree of latitude.
//
// Boundary rules implemented here: a ring's closing position is left out
// before a containment test or a simplification ("without the last
// position"), and a feature without positions gives an empty vertex list
// there, never a read before the start.
#include "field/draw_service.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "geo/geometry.h"

namespace kiv::draw {

namespace {

using kiv::geometry::Point2D;
using kiv::json::Value;

constexpr double kMetresPerDegreeLng = 111412.84;
constexpr double kMetresPerDegreeLat = 111132.92;
// A floor for the longitude scale, so that at the poles, where the cosine is about 0, the scale
// never reaches zero or turns negative.
constexpr double kMinMetresPerDegreeLng = 1e-6;

Point2D toPoint(const LngLat& p) { return {p.lng, p.lat}; }

std::vector<Point2D> toPoints(const std::vector<LngLat>& positions) {
  std::vector<Point2D> points;
  points.reserve(positions.size());
  for (const LngLat& p : positions) points.push_back(toPoint(p));
  return points;
}

// The positions of a closed ring without its closing position; empty for an
// empty ring.
std::vector<LngLat> openRing(const std::vector<LngLat>& ring) {
  if (ring.empty()) return {};
  // A one-position ring also becomes empty; no check is made that the last position repeats the
  // first.
  return {ring.begin(), ring.end() - 1};
}

double distanceBetween(const LngLat& a, const LngLat& b) { return kiv::geometry::distance(toPoint(a), toPoint(b)); }

double lengthOf(const std::vector<LngLat>& positions) { return kiv::geometry::polylineLength(toPoints(positions)); }

Value measures(std::vector<Value::Member> members) { return Value::object(std::move(members)); }

// A circle's centre: `center`, else its first position, else (0, 0).
LngLat circleCentre(const GeometryFeature& f) {
  if (f.center) return *f.center;
  // A circle with neither a center nor any position is treated as centred at (0, 0).
  return f.coordinates.empty() ? LngLat{} : f.coordinates.front();
}

bool insideRing(const std::vector<LngLat>& ring, double lng, double lat) {
  // pointInPolygon gets the ring without its closing position, and a feature without positions
  // gives it an empty vertex list.
  return kiv::geometry::pointInPolygon({lng, lat}, toPoints(openRing(ring)));
}

bool polygonContains(const GeometryFeature& feature, double lng, double lat) {
  // Only Polygon features pass this test; a Rectangle is tested directly with insideRing by
  // hitTest.
  return feature.geomType == GeomType::Polygon && insideRing(feature.coordinates, lng, lat);
}

// Distance in metres from the query (the origin) to the segment a-b.
double segmentDistanceMetres(const LngLat& a, const LngLat& b, double lng, double lat, double kx) {
  // The query becomes the origin and both ends are converted to metres, longitude with the
  // caller's kx and latitude with the fixed scale.
  const double ax = (a.lng - lng) * kx;
  const double ay = (a.lat - lat) * kMetresPerDegreeLat;
  const double dx = (b.lng - lng) * kx - ax;
  const double dy = (b.lat - lat) * kMetresPerDegreeLat - ay;
  const double lengthSquared = dx * dx + dy * dy;
  // A zero-length segment has no direction to project on, so the distance is measured to its
  // single point a.
  if (lengthSquared == 0) return std::hypot(ax, ay);
  // t is the query's projection onto the segment, clamped to the ends. Example: a = (-3, 4) m, b =
  // (3, 4) m gives dx 6, dy 0, t = 18/36 = 0.5, closest point (0, 4), distance 4 m.
  const double t = std::clamp((-ax * dx - ay * dy) / lengthSquared, 0.0, 1.0);
  return std::hypot(ax + t * dx, ay + t * dy);
}

bool lineNear(const GeometryFeature& feature, double lng, double lat, double toleranceM) {
  const std::vector<LngLat>& line = feature.coordinates;
  if (feature.geomType != GeomType::Line || line.size() < 2) return false;
  // At latitude 60° the cosine is 0.5, so kx = 55706.42 m per degree; near 90° the product falls
  // below 1e-6 and the floor applies.
  const double kx = std::max(kMetresPerDegreeLng * std::cos(lat * std::numbers::pi / 180), kMinMetresPerDegreeLng);
  for (std::size_t i = 1; i < line.size(); ++i) {
    // A NaN distance fails this comparison, so such a segment never counts as near.
    if (toleranceM >= segmentDistanceMetres(line[i - 1], line[i], lng, lat, kx)) return true;
  }
  return false;
}

}  // namespace

// An empty Clock is replaced by defaultClock, so clock_ can always be called.
DrawService::DrawService(Clock clock) : clock_(clock ? std::move(clock) : Clock(defaultClock)) {}

std::string DrawService::now() const { return clock_(); }

void DrawService::setTool(DrawTool tool) {
  tool_ = tool;
  // Switching tools discards a partly drawn shape, so its clicks never carry over into another
  // tool's commit.
  pendingPoints_.clear();
}

const GeometryFeature* DrawService::addPoint(double lng, double lat) {
  // Every tool except Point only collects clicks and returns nullptr; Point commits at once and
  // returns the stored feature.
  if (tool_ != DrawTool::Point) {
    pendingPoints_.push_back({lng, lat});
    return nullptr;
  }
  features_.push_back(commitPoint(lng, lat));
  return &features_.back();
}

std::optional<GeometryFeature> DrawService::commit() {
  if (pendingPoints_.empty()) return std::nullopt;
  const std::size_t n = pendingPoints_.size();
  std::optional<GeometryFeature> feature;
  switch (tool_) {
    case DrawTool::Point:
      feature = commitPoint(pendingPoints_.front().lng, pendingPoints_.front().lat);
      break;
    case DrawTool::Line:
      if (n >= 2) feature = commitLine();
      break;
    case DrawTool::Polygon:
      if (n >= 3) feature = commitPolygon();
      break;
    case DrawTool::Circle:
      if (n >= 2) feature = commitCircle();
      break;
    case DrawTool::Rectangle:
      if (n >= 2) feature = commitRectangle();
      break;
    default:
      break;
  }
  // With too few clicks for the tool, or with a tool that draws nothing, no feature is made, and
  // the clicks are still discarded below. Example: Line with one click returns no value and
  // empties the list.
  if (feature) features_.push_back(*feature);
  pendingPoints_.clear();
  return feature;
}

GeometryFeature DrawService::newFeature(GeomType type) {
  GeometryFeature feature;
  // Ids come from a counter that only grows, so an id freed by deleteFeature is never handed out
  // again by this service.
  feature.id = "feat_" + std::to_string(nextId_++);
  feature.geomType = type;
  return feature;
}

// Two clock calls: the creation time first, then the change time.
void DrawService::stamp(GeometryFeature& feature) const {
  feature.createdAt = clock_();
  // Two separate calls, so the two texts can differ when a second boundary passes between them.
  feature.updatedAt = clock_();
}

GeometryFeature DrawService::commitPoint(double lng, double lat) {
  GeometryFeature f = newFeature(GeomType::Point);
  f.coordinates = {{lng, lat}};
  f.style = lineStyle();
  stamp(f);
  return f;
}

GeometryFeature DrawService::commitLine() {
  GeometryFeature f = newFeature(GeomType::Line);
  f.coordinates = pendingPoints_;
  f.style = lineStyle();
  // lengthM is polylineLength on the raw degree values.
  f.measurements = measures({{"lengthM", Value::number(lengthOf(pendingPoints_))}});
  stamp(f);
  return f;
}

// The ring is closed by the service, also when the last click repeats the
// first position.
GeometryFeature DrawService::commitPolygon() {
  GeometryFeature f = newFeature(GeomType::Polygon);
  f.coordinates = pendingPoints_;
  // The closing position is added even when it repeats the last click, so a ring of n clicks
  // stores n + 1 positions.
  f.coordinates.push_back(pendingPoints_.front());
  f.style = areaStyle();
  // The area is computed on the open clicks and the perimeter on the closed ring. Example: (0,0),
  // (1,0), (0,1) gives a perimeter of 1 + √2 + 1 ≈ 3.414.
  f.measurements = measures({
      {"areaM2", Value::number(kiv::geometry::polygonArea(toPoints(pendingPoints_)))},
      {"perimeterM", Value::number(lengthOf(f.coordinates))},
  });
  stamp(f);
  return f;
}

GeometryFeature DrawService::commitCircle() {
  GeometryFeature f = newFeature(GeomType::Circle);
  const LngLat centre = pendingPoints_[0];
  // Only the first two clicks are used; any later clicks are ignored. With r = 5 the stored area
  // is 25π ≈ 78.54.
  const double r = distanceBetween(centre, pendingPoints_[1]);
  f.coordinates = {centre};
  f.center = centre;
  f.radius = r;
  f.style = areaStyle();
  f.measurements = measures({{"radiusM", Value::number(r)}, {"areaM2", Value::number(std::numbers::pi * r * r)}});
  stamp(f);
  return f;
}

GeometryFeature DrawService::commitRectangle() {
  GeometryFeature f = newFeature(GeomType::Rectangle);
  const LngLat p = pendingPoints_[0];
  const LngLat q = pendingPoints_[1];
  const double minLng = std::min(p.lng, q.lng);
  const double maxLng = std::max(p.lng, q.lng);
  const double minLat = std::min(p.lat, q.lat);
  const double maxLat = std::max(p.lat, q.lat);
  // The two clicks are opposite corners in either order. Example: (3,1) and (1,2) give the ring
  // (1,1), (3,1), (3,2), (1,2), (1,1).
  f.coordinates = {{minLng, minLat}, {maxLng, minLat}, {maxLng, maxLat}, {minLng, maxLat}, {minLng, minLat}};
  f.style = areaStyle();
  const double w = std::abs(q.lng - p.lng);
  const double h = std::abs(q.lat - p.lat);
  // Width and height are the absolute coordinate differences of the clicks, as they stand; for the
  // example above this gives 2, 1, an area of 2 and a perimeter of 6.
  f.measurements = measures({
      {"widthM", Value::number(w)},
      {"heightM", Value::number(h)},
      {"areaM2", Value::number(w * h)},
      {"perimeterM", Value::number((w + h) * 2)},
  });
  stamp(f);
  return f;
}

DistanceMeasurement DrawService::measureDistance(const std::vector<LngLat>& points) const {
  DistanceMeasurement m;
  m.points = points;
  m.totalLength = lengthOf(points);
  // n points give n - 1 segments; zero or one point gives none.
  for (std::size_t i = 1; i < points.size(); ++i) {
    m.segments.push_back({points[i - 1], points[i], distanceBetween(points[i - 1], points[i])});
  }
  return m;
}

AreaMeasurement DrawService::measureArea(const std::vector<LngLat>& points) const {
  AreaMeasurement m;
  m.points = points;
  m.area = kiv::geometry::polygonArea(toPoints(points));
  std::vector<LngLat> ring = points;
  // The ring is closed only for the perimeter; the area uses the points as given, and an empty
  // list stays empty.
  if (!ring.empty()) ring.push_back(ring.front());
  m.perimeter = lengthOf(ring);
  return m;
}

BearingMeasurement DrawService::measureBearing(const LngLat& from, const LngLat& to) const {
  return {from, to, kiv::geometry::bearing(toPoint(from), toPoint(to)), distanceBetween(from, to)};
}

const GeometryFeature* DrawService::getFeatureById(const std::string& id) const {
  for (const GeometryFeature& f : features_) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

GeometryFeature* DrawService::findFeature(const std::string& id) {
  // Reuses the const search; the service itself is not const here, so the returned feature may be
  // written through.
  return const_cast<GeometryFeature*>(std::as_const(*this).getFeatureById(id));
}

const GeometryFeature* DrawService::updateFeature(const std::string& id, const FeatureUpdate& update) {
  GeometryFeature* f = findFeature(id);
  if (f == nullptr) return nullptr;
  if (update.id) f->id = *update.id;
  if (update.geomType) f->geomType = *update.geomType;
  if (update.geometry) {
    f->coordinates = update.geometry->coordinates;
    // A geometry update replaces all three members together, so a center or radius absent in the
    // update clears the stored one.
    f->center = update.geometry->center;
    f->radius = update.geometry->radius;
  }
  if (update.style) f->style = *update.style;
  if (update.label) f->label = *update.label;
  if (update.measurements) f->measurements = *update.measurements;
  if (update.createdAt) f->createdAt = *update.createdAt;
  // updatedAt is stamped even when the update carries no member at all.
  f->updatedAt = clock_();
  return f;
}

bool DrawService::deleteFeature(const std::string& id) {
  // Removes only the first feature with this id; a duplicate id made through updateFeature would
  // remain.
  const auto it = std::find_if(features_.begin(), features_.end(), [&](const GeometryFeature& f) { return f.id == id; });
  if (it == features_.end()) return false;
  features_.erase(it);
  return true;
}

bool DrawService::pointInPolygonFeature(const GeometryFeature& feature, double lng, double lat) const {
  return polygonContains(feature, lng, lat);
}

bool DrawService::pointNearLine(const GeometryFeature& feature, double lng, double lat, double toleranceM) const {
  return lineNear(feature, lng, lat, toleranceM);
}

BoundingBox boundingBox(const GeometryFeature& feature) {
  if (feature.geomType == GeomType::Circle) {
    const LngLat c = circleCentre(feature);
    const double r = feature.radius.value_or(0);
    // A circle without a radius gives a zero-size box at its centre; with one, r is applied in
    // coordinate units on both axes.
    if (!feature.radius) return {c.lng, c.lat, c.lng, c.lat};
    return {c.lng - r, c.lat - r, c.lng + r, c.lat + r};
  }
  const std::vector<LngLat>& positions = feature.coordinates;
  // A feature without positions gives the all-zero box, which touches any query box that contains
  // (0, 0).
  if (positions.empty()) return {};
  BoundingBox box{positions[0].lng, positions[0].lat, positions[0].lng, positions[0].lat};
  for (const LngLat& p : positions) {
    box.minLng = std::min(box.minLng, p.lng);
    box.minLat = std::min(box.minLat, p.lat);
    box.maxLng = std::max(box.maxLng, p.lng);
    box.maxLat = std::max(box.maxLat, p.lat);
  }
  return box;
}

bool boxIntersects(const GeometryFeature& feature, const BoundingBox& box) {
  const BoundingBox b = boundingBox(feature);
  // Boxes that only touch count as intersecting. Example: a feature box with maxLng 2 and a query
  // box with minLng 2 intersect.
  return b.minLng <= box.maxLng && b.maxLng >= box.minLng && b.minLat <= box.maxLat && b.maxLat >= box.minLat;
}

std::vector<const GeometryFeature*> selectInBox(const std::vector<GeometryFeature>& features, const BoundingBox& box) {
  std::vector<const GeometryFeature*> selected;
  for (const GeometryFeature& f : features) {
    // The result points into `features`, in their order, so the caller must keep that vector
    // unchanged while using it.
    if (boxIntersects(f, box)) selected.push_back(&f);
  }
  return selected;
}

std::vector<LngLat> simplifyCoordinates(const std::vector<LngLat>& points, double tolerance) {
  std::vector<LngLat> kept;
  // douglasPeucker works on the plane coordinates, so the tolerance is in degrees, not metres.
  for (const Point2D& p : kiv::geometry::douglasPeucker(toPoints(points), tolerance)) kept.push_back({p.x, p.y});
  return kept;
}

GeometryFeature simplifyFeature(const GeometryFeature& feature, double tolerance) {
  GeometryFeature copy = feature;
  if (feature.geomType == GeomType::Line) {
    copy.coordinates = simplifyCoordinates(feature.coordinates, tolerance);
  } else if (feature.geomType == GeomType::Polygon) {
    // The closing position is removed before simplifying and added again after, so the result is
    // still closed; an empty result stays empty.
    std::vector<LngLat> ring = simplifyCoordinates(openRing(feature.coordinates), tolerance);
    if (!ring.empty()) ring.push_back(ring.front());
    copy.coordinates = std::move(ring);
  }
  // Every kind other than Line and Polygon comes back as an unchanged copy.
  return copy;
}

bool hitTest(const GeometryFeature& feature, double lng, double lat, double tolerance) {
  const LngLat query{lng, lat};
  switch (feature.geomType) {
    case GeomType::Point:
      // This compares plane distance in coordinate units with tolerance, while the Line case
      // passes the same tolerance to lineNear as metres.
      return !feature.coordinates.empty() && distanceBetween(query, feature.coordinates.front()) <= tolerance;
    case GeomType::Line:
      return lineNear(feature, lng, lat, tolerance);
    case GeomType::Polygon:
      return polygonContains(feature, lng, lat);
    case GeomType::Circle:
      // The tolerance is added to the radius, so a click within tolerance of the circle's edge
      // counts as a hit.
      return distanceBetween(query, circleCentre(feature)) <= tolerance + feature.radius.value_or(0);
    case GeomType::Rectangle:
      return insideRing(feature.coordinates, lng, lat);
  }
  return false;
}

}  // namespace kiv::draw
