// The drawing state of one map view: the caller picks a tool, feeds clicked
// positions and commits them into numbered, styled, measured and
// time-stamped features kept in memory; beside it, free functions that
// measure, hit-test, box-select and simplify single features.
//
// Every measure comes from kiv::geometry applied to longitude (x) and
// latitude (y) as plane coordinates, so lengths, radii and areas are in
// degrees and square degrees whatever the measurement keys ("lengthM",
// "areaM2", ...) say; storing them is the annotation repository's task.
// The one metric computation is the near-line test, which scales degrees to
// metres on a local flat approximation at the query's latitude.
//
// A service has no lock: one thread at a time. Pointers into the feature
// list stay valid only until the list changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "field/draw_model.h"

namespace kiv::draw {

struct DistanceSegment {
  LngLat from;
  LngLat to;
  double distance = 0;
};

struct DistanceMeasurement {
  std::vector<LngLat> points;
  double totalLength = 0;
  std::vector<DistanceSegment> segments;
};

struct AreaMeasurement {
  std::vector<LngLat> points;
  double area = 0;
  double perimeter = 0;  // of the ring closed back to the first position
};

struct BearingMeasurement {
  LngLat from;
  LngLat to;
  double bearing = 0;  // degrees, 0 north, 90 east, no scaling of longitude
  double distance = 0;
};

class DrawService {
 public:
  // An empty clock is replaced by defaultClock.
  explicit DrawService(Clock clock = {});

  std::string now() const;

  // Sets the tool and empties the pending points (also for the current tool).
  void setTool(DrawTool tool);
  DrawTool getTool() const { return tool_; }
  void cancel() { pendingPoints_.clear(); }

  // Under the point tool: commits a point feature at once and returns it.
  // Under any other tool: collects the position and returns nullptr.
  const GeometryFeature* addPoint(double lng, double lat);
  // Makes a feature of the pending points when the tool has enough of them;
  // empties the pending points either way.
  std::optional<GeometryFeature> commit();

  DistanceMeasurement measureDistance(const std::vector<LngLat>& points) const;
  AreaMeasurement measureArea(const std::vector<LngLat>& points) const;
  BearingMeasurement measureBearing(const LngLat& from, const LngLat& to) const;

  // First feature with this id (byte for byte), or nullptr.
  const GeometryFeature* getFeatureById(const std::string& id) const;
  // Applies the present members of the update and stamps updatedAt; nullptr
  // (and no clock call) when no feature has the id.
  const GeometryFeature* updateFeature(const std::string& id, const FeatureUpdate& update);
  bool deleteFeature(const std::string& id);

  bool pointInPolygonFeature(const GeometryFeature& feature, double lng, double lat) const;
  bool pointNearLine(const GeometryFeature& feature, double lng, double lat, double toleranceM) const;

  const std::vector<GeometryFeature>& features() const { return features_; }
  const std::vector<LngLat>& pendingPoints() const { return pendingPoints_; }

  // Commit steps: each takes the next number. The steps test nothing; the
  // line, circle and rectangle steps need two pending points, the polygon
  // step three.
  GeometryFeature commitPoint(double lng, double lat);
  GeometryFeature commitLine();
  GeometryFeature commitPolygon();
  GeometryFeature commitCircle();
  GeometryFeature commitRectangle();

 private:
  std::vector<GeometryFeature> features_;
  DrawTool tool_ = DrawTool::None;
  std::vector<LngLat> pendingPoints_;
  std::int32_t nextId_ = 1;
  Clock clock_;

  GeometryFeature newFeature(GeomType type);
  void stamp(GeometryFeature& feature) const;
  GeometryFeature* findFeature(const std::string& id);
};

// Smallest and largest longitude and latitude of the positions ((0,0,0,0)
// without positions); a circle's box is its centre +/- radius.
BoundingBox boundingBox(const GeometryFeature& feature);
// Closed test: touching edges meet.
bool boxIntersects(const GeometryFeature& feature, const BoundingBox& box);
std::vector<const GeometryFeature*> selectInBox(const std::vector<GeometryFeature>& features, const BoundingBox& box);

// Douglas-Peucker with the tolerance in degrees.
std::vector<LngLat> simplifyCoordinates(const std::vector<LngLat>& points, double tolerance);
// Lines simplified, polygons simplified and closed again; others copied.
GeometryFeature simplifyFeature(const GeometryFeature& feature, double tolerance);

// Points and circles by distance in degrees, lines within `tolerance`
// metres, polygons and rectangles by containment (tolerance unused).
bool hitTest(const GeometryFeature& feature, double lng, double lat, double tolerance);

}  // namespace kiv::draw
