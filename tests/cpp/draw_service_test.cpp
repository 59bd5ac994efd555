// The drawing service: tools, commits, numbering, time stamps, measures,
// updates and deletions, and the free feature functions.
#include "field/draw_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "field/draw_geojson.h"
#include "tests/cpp/draw_fixtures.h"

namespace {

using namespace kiv::draw;
using kiv_test::drawn;
using kiv_test::feature;

// A clock that answers "t1", "t2", ... and counts its calls.
struct CountingClock {
  int calls = 0;
  // Returns a lambda that captures this, so the CountingClock must outlive every service holding
  // it; each test declares it before the service for that reason. The n-th call answers "t"
  // followed by n, e.g. the third call gives "t3".
  Clock clock() {
    return [this] { return std::string("t").append(std::to_string(++calls)); };
  }
};

// Comparing one string checks every coordinate and their order at once; whole numbers print
// without a decimal point, e.g. "(0,0)".
std::string ring(const std::vector<LngLat>& positions) { return kiv_test::positionsText(positions); }

// Each id is followed by a space, the last one included, so two features "feat_1" and "feat_3"
// give "feat_1 feat_3 ".
std::string ids(const std::vector<GeometryFeature>& features) {
  std::string s;
  for (const GeometryFeature& f : features) s += f.id + " ";
  return s;
}

// Serialises the style to compact JSON so that its key order and its values are compared in one
// string.
std::string styleToJsonText(const GeometryFeature& f) { return styleToJson(*f.style).dump(); }

// Callers use this only on features whose measurements object holds the key.
double measurement(const GeometryFeature& f, const char* key) { return f.measurements->find(key)->asNumber(); }

TEST(DrawService, NewServiceAndTooFewPoints) {
  CountingClock time;
  DrawService service(time.clock());
  EXPECT_EQ(service.getTool(), DrawTool::None);
  // A fresh service has tool None and no pending points, so commit yields nothing.
  EXPECT_FALSE(service.commit());
  service.addPoint(1, 2);
  EXPECT_FALSE(service.commit());  // tool none makes nothing
  service.setTool(DrawTool::Line);
  service.addPoint(1, 2);
  // One point is too few for a line, and this failed commit also empties the pending points, as
  // the next check shows.
  EXPECT_FALSE(service.commit());
  EXPECT_TRUE(service.pendingPoints().empty());
  // No failed commit reads the clock, so the stamps start unused.
  EXPECT_EQ(time.calls, 0);
  service.addPoint(0, 0);
  service.addPoint(3, 4);
  // From (0,0) to (3,4) is the 3-4-5 triangle, so lengthM is 5, and the failed commits took no
  // number, so the id is feat_1.
  const auto line = service.commit();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->id, "feat_1");
  EXPECT_EQ(line->measurements->dump(), R"({"lengthM":5})");
  EXPECT_EQ(service.getTool(), DrawTool::Line);
}

TEST(DrawService, PolygonIsClosedMeasuredStyledAndStamped) {
  CountingClock time;
  DrawService service(time.clock());
  const auto f = drawn(service, DrawTool::Polygon, {{0, 0}, {1, 0}, {0, 1}});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->id, "feat_1");
  EXPECT_EQ(f->geomType, GeomType::Polygon);
  // The ring is closed by repeating the first position after the three clicks.
  EXPECT_EQ(ring(f->coordinates), "(0,0)(1,0)(0,1)(0,0)");
  // This is a right triangle with legs of 1: the area is 1 * 1 / 2 = 0.5 and the perimeter is 1 +
  // 1 + sqrt(2), with areaM2 listed first.
  EXPECT_EQ(measurement(*f, "areaM2"), 0.5);
  EXPECT_DOUBLE_EQ(measurement(*f, "perimeterM"), 2 + std::sqrt(2.0));
  EXPECT_EQ(f->measurements->objectMembers.size(), 2u);
  EXPECT_EQ(f->measurements->objectMembers[0].first, "areaM2");
  EXPECT_EQ(styleToJsonText(*f), R"({"color":"#1D6FE0","width":2,"fillOpacity":0.2,"fillColor":"#1D6FE0"})");
  // A commit reads the clock twice, creation first, so createdAt gets t1 and updatedAt gets t2.
  EXPECT_EQ(f->createdAt, "t1");
  EXPECT_EQ(f->updatedAt, "t2");
  EXPECT_FALSE(f->label);
  ASSERT_EQ(service.features().size(), 1u);
  EXPECT_EQ(service.features()[0].updatedAt, "t2");
  // A last click on the first position still gets a closing position.
  EXPECT_EQ(ring(drawn(service, DrawTool::Polygon, {{0, 0}, {2, 0}, {2, 2}, {0, 0}})->coordinates),
            "(0,0)(2,0)(2,2)(0,0)(0,0)");
}

TEST(DrawService, RectangleAndCircle) {
  CountingClock time;
  DrawService service(time.clock());
  const auto rect = drawn(service, DrawTool::Rectangle, {{3, 1}, {1, 2}, {9, 9}});
  ASSERT_TRUE(rect);
  // The corners (3,1) and (1,2) give min (1,1) and max (3,2), and the third click (9,9) is
  // ignored. Width 3 - 1 = 2, height 2 - 1 = 1, area 2, perimeter 2 * (2 + 1) = 6.
  EXPECT_EQ(ring(rect->coordinates), "(1,1)(3,1)(3,2)(1,2)(1,1)");
  EXPECT_EQ(rect->measurements->dump(), R"({"widthM":2,"heightM":1,"areaM2":2,"perimeterM":6})");

  // The centre is the first click and the radius is its distance to (3,4), which is 5, so the area
  // is 25 pi; the third click is ignored. Numbering continues across tools, so this is feat_2.
  const auto circle = drawn(service, DrawTool::Circle, {{0, 0}, {3, 4}, {100, 100}});
  ASSERT_TRUE(circle);
  EXPECT_EQ(circle->id, "feat_2");
  EXPECT_EQ(ring(circle->coordinates), "(0,0)");
  EXPECT_EQ(ring({*circle->center}), "(0,0)");
  EXPECT_EQ(circle->radius, 5);
  EXPECT_EQ(measurement(*circle, "radiusM"), 5);
  EXPECT_DOUBLE_EQ(measurement(*circle, "areaM2"), 25 * std::numbers::pi);
  EXPECT_EQ(circle->measurements->objectMembers[0].first, "radiusM");
}

TEST(DrawService, PointToolAndMeasuringTools) {
  CountingClock time;
  DrawService service(time.clock());
  service.setTool(DrawTool::Point);
  // With the Point tool each click commits at once and returns the stored feature.
  const GeometryFeature* a = service.addPoint(116.5, 40);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->id, "feat_1");
  EXPECT_EQ(ring(a->coordinates), "(116.5,40)");
  EXPECT_FALSE(a->measurements);
  // A point's style has no fill members, unlike the polygon's.
  EXPECT_EQ(styleToJsonText(*a), R"({"color":"#1D6FE0","width":2})");
  EXPECT_EQ(service.addPoint(1, 1)->id, "feat_2");
  EXPECT_TRUE(service.pendingPoints().empty());
  EXPECT_FALSE(service.commit());

  // The measuring tool gathers clicks but never returns or stores a feature, and its commit only
  // empties the pending points.
  service.setTool(DrawTool::MeasureDistance);
  EXPECT_EQ(service.addPoint(0, 0), nullptr);
  EXPECT_EQ(service.addPoint(1, 1), nullptr);
  EXPECT_EQ(service.pendingPoints().size(), 2u);
  EXPECT_FALSE(service.commit());
  EXPECT_TRUE(service.pendingPoints().empty());
  EXPECT_EQ(service.features().size(), 2u);

  service.setTool(DrawTool::Line);
  service.addPoint(0, 0);
  service.setTool(DrawTool::Line);  // the same tool again still empties
  EXPECT_TRUE(service.pendingPoints().empty());
  service.addPoint(0, 0);
  service.cancel();
  EXPECT_TRUE(service.pendingPoints().empty());
  EXPECT_EQ(service.getTool(), DrawTool::Line);
}

TEST(DrawService, DeleteKeepsOrderAndNumbersAreNotReused) {
  CountingClock time;
  DrawService service(time.clock());
  service.setTool(DrawTool::Point);
  // The loop places feat_1, feat_2 and feat_3 at (0,0), (1,1) and (2,2), so feat_3 has lng 2
  // below.
  for (int i = 0; i < 3; ++i) service.addPoint(i, i);
  EXPECT_TRUE(service.deleteFeature("feat_2"));
  EXPECT_EQ(ids(service.features()), "feat_1 feat_3 ");
  EXPECT_FALSE(service.deleteFeature("feat_2"));
  // The counter keeps going after a deletion, so the next id is feat_4 and not the freed feat_2.
  EXPECT_EQ(service.addPoint(5, 5)->id, "feat_4");
  EXPECT_EQ(service.getFeatureById("feat_3")->coordinates[0].lng, 2);
  EXPECT_EQ(service.getFeatureById("feat_2"), nullptr);
}

TEST(DrawService, Updates) {
  CountingClock time;
  DrawService service(time.clock());
  // Two clicks make a circle of radius 2 and use two clock calls.
  const GeometryFeature before = *drawn(service, DrawTool::Circle, {{0, 0}, {0, 2}});
  EXPECT_EQ(time.calls, 2);

  // An unknown id returns nullptr without reading the clock.
  EXPECT_EQ(service.updateFeature("feat_9", FeatureUpdate{}), nullptr);
  EXPECT_EQ(time.calls, 2);

  // An empty update changes nothing but updatedAt, which takes the next stamp, t3.
  const GeometryFeature* same = service.updateFeature("feat_1", FeatureUpdate{});
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->updatedAt, "t3");
  EXPECT_EQ(same->createdAt, before.createdAt);
  EXPECT_EQ(same->radius, before.radius);
  EXPECT_EQ(same->measurements->dump(), before.measurements->dump());

  FeatureUpdate update;
  update.id = "renamed";
  // The two empty optionals leave the updated feature with neither centre nor radius, as the
  // checks below show.
  update.geometry = FeatureGeometry{{{7, 8}}, std::nullopt, std::nullopt};
  GeoStyle colourOnly;
  colourOnly.color = "#000000";
  update.style = colourOnly;
  update.label = "L";
  update.createdAt = "c";
  const GeometryFeature* changed = service.updateFeature("feat_1", update);
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->id, "renamed");
  EXPECT_EQ(ring(changed->coordinates), "(7,8)");
  EXPECT_FALSE(changed->center);  // cleared by the update's geometry
  EXPECT_FALSE(changed->radius);
  // The new style replaces the old one whole: width and fill are not kept from before.
  EXPECT_EQ(styleToJsonText(*changed), R"({"color":"#000000"})");
  EXPECT_EQ(changed->label, "L");
  EXPECT_EQ(changed->createdAt, "c");
  // updatedAt still takes a fresh stamp, t4, even when createdAt is given in the update.
  EXPECT_EQ(changed->updatedAt, "t4");
  // An update never changes geomType, so a single position stays a Circle.
  EXPECT_EQ(changed->geomType, GeomType::Circle);
}

TEST(DrawService, FailingClockTakesTheNumberAndKeepsThePendingPoints) {
  int calls = 0;
  // Only the first call throws, so the second commit can succeed.
  DrawService service([&]() -> std::string {
    if (++calls == 1) throw std::runtime_error("clock stopped");
    return "t";
  });
  service.setTool(DrawTool::Line);
  service.addPoint(0, 0);
  service.addPoint(1, 0);
  EXPECT_THROW(service.commit(), std::runtime_error);
  EXPECT_TRUE(service.features().empty());
  EXPECT_EQ(service.pendingPoints().size(), 2u);
  // The id is feat_2 because the failed commit had already taken number 1 before the clock threw.
  EXPECT_EQ(service.commit()->id, "feat_2");
}

TEST(DrawService, EmptyClockIsTheDefaultClock) {
  DrawService service{Clock{}};
  // The default clock gives a UTC time in whole seconds, so its milliseconds read 000.
  EXPECT_TRUE(std::regex_match(service.now(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z)")));
}

TEST(DrawMeasures, DistanceAreaBearing) {
  const DrawService service;
  // A bearing is measured clockwise from north: (1,1) lies at 45, (-1,0) due west at 270 and (0,1)
  // at 0, and the distance to (1,1) is sqrt(2).
  const BearingMeasurement diagonal = service.measureBearing({0, 0}, {1, 1});
  EXPECT_DOUBLE_EQ(diagonal.bearing, 45);
  EXPECT_DOUBLE_EQ(diagonal.distance, std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(service.measureBearing({0, 0}, {-1, 0}).bearing, 270);
  EXPECT_DOUBLE_EQ(service.measureBearing({0, 0}, {0, 1}).bearing, 0);

  // The segments measure 5 and 4, so totalLength is 9, and points keeps all three inputs.
  const DistanceMeasurement d = service.measureDistance({{0, 0}, {3, 4}, {3, 0}});
  EXPECT_EQ(d.totalLength, 9);
  ASSERT_EQ(d.segments.size(), 2u);
  EXPECT_EQ(d.segments[1].distance, 4);
  EXPECT_EQ(ring({d.segments[1].from, d.segments[1].to}), "(3,4)(3,0)");
  EXPECT_EQ(d.points.size(), 3u);
  EXPECT_TRUE(service.measureDistance({{1, 1}}).segments.empty());
  EXPECT_EQ(service.measureDistance({{1, 1}}).totalLength, 0);

  EXPECT_EQ(service.measureArea({{0, 0}, {2, 0}, {2, 2}, {0, 2}}).area, 4);
  EXPECT_EQ(service.measureArea({{0, 0}, {2, 0}, {2, 2}, {0, 2}}).perimeter, 8);
  // The area's perimeter includes the closing segment, so two points give 5 out and 5 back, 10.
  EXPECT_EQ(service.measureArea({{0, 0}, {3, 4}}).perimeter, 10);
  EXPECT_EQ(service.measureArea({}).perimeter, 0);
  EXPECT_EQ(service.measureArea({}).area, 0);
}

TEST(DrawHits, NearLineInMetres) {
  const DrawService service;
  // A polygon is never near a line, and a line needs two positions, so these fail even at a
  // tolerance of 1e9.
  EXPECT_FALSE(service.pointNearLine(feature(GeomType::Polygon, {{0, 0}, {1, 0}, {1, 1}, {0, 0}}), 0, 0, 1e9));
  EXPECT_FALSE(service.pointNearLine(feature(GeomType::Line, {{0, 0}}), 0, 0, 1e9));
  // A tolerance of 0 still hits a point that lies exactly on a vertex.
  EXPECT_TRUE(service.pointNearLine(feature(GeomType::Line, {{1, 1}, {2, 2}}), 2, 2, 0));
  // 0.001 degrees of longitude east of a meridian line: 111.41 m at the
  // equator, half of it at latitude 60.
  const GeometryFeature equator = feature(GeomType::Line, {{0, -1}, {0, 1}});
  const GeometryFeature north = feature(GeomType::Line, {{0, 59}, {0, 61}});
  EXPECT_FALSE(service.pointNearLine(equator, 0.001, 0, 111.41));
  EXPECT_TRUE(service.pointNearLine(equator, 0.001, 0, 111.42));
  EXPECT_FALSE(service.pointNearLine(north, 0.001, 60, 55.70));
  EXPECT_TRUE(service.pointNearLine(north, 0.001, 60, 55.71));
  // Past the end of a segment the distance is to its end point.
  EXPECT_FALSE(service.pointNearLine(equator, 0, 1.001, 111.13));
  EXPECT_TRUE(service.pointNearLine(equator, 0, 1.001, 111.14));
  // The free hitTest agrees with pointNearLine at the same tolerance.
  EXPECT_TRUE(hitTest(north, 0.001, 60, 55.71));
}

TEST(DrawHits, HitTestByType) {
  // A point is hit within the tolerance: 0.0005 away hits, 0.002 misses. A point feature with no
  // position never hits.
  EXPECT_TRUE(hitTest(feature(GeomType::Point, {{10, 10}}), 10.0005, 10, 0.001));
  EXPECT_FALSE(hitTest(feature(GeomType::Point, {{10, 10}}), 10.002, 10, 0.001));
  EXPECT_FALSE(hitTest(feature(GeomType::Point, {}), 0, 0, 1));
  GeometryFeature circle = feature(GeomType::Circle, {});
  circle.radius = 1;
  // A tolerance of 0 still counts the exact rim.
  EXPECT_TRUE(hitTest(circle, 1, 0, 0));  // on the rim, centre (0, 0)
  EXPECT_FALSE(hitTest(circle, 1.01, 0, 0));
  const GeometryFeature square = feature(GeomType::Polygon, {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}});
  EXPECT_TRUE(hitTest(square, 1, 1, 0));
  // The tolerance does not widen a polygon: (3,1) is 1 outside and still misses at a tolerance of
  // 100.
  EXPECT_FALSE(hitTest(square, 3, 1, 100));
  GeometryFeature rect = square;
  rect.geomType = GeomType::Rectangle;
  EXPECT_TRUE(hitTest(rect, 1, 1, 0));
  // An unknown type value never hits.
  EXPECT_FALSE(hitTest(feature(static_cast<GeomType>(9), {{0, 0}}), 0, 0, 1));
  // Rings without positions have no vertices: nothing is inside.
  EXPECT_FALSE(hitTest(feature(GeomType::Polygon, {}), 0, 0, 1));
  EXPECT_FALSE(hitTest(feature(GeomType::Rectangle, {}), 0, 0, 1));
  EXPECT_FALSE(DrawService().pointInPolygonFeature(feature(GeomType::Polygon, {}), 0, 0));
  EXPECT_FALSE(DrawService().pointInPolygonFeature(rect, 1, 1));  // only polygons
}

TEST(DrawBoxes, BoundingBoxAndSelection) {
  const auto box = [](const GeometryFeature& f) {
    const BoundingBox b = boundingBox(f);
    return ring({{b.minLng, b.minLat}, {b.maxLng, b.maxLat}});
  };
  // An empty feature's box is all zeros.
  EXPECT_EQ(box(feature(GeomType::Line, {})), "(0,0)(0,0)");
  EXPECT_EQ(box(feature(GeomType::Line, {{3, -1}, {-2, 5}, {0, 0}})), "(-2,-1)(3,5)");
  // A circle without a centre takes its box from its coordinates.
  GeometryFeature circle = feature(GeomType::Circle, {{1, 1}});
  EXPECT_EQ(box(circle), "(1,1)(1,1)");
  // Once a centre is set it overrides the coordinates, and the radius widens each side: 2 plus or
  // minus 0.5.
  circle.center = LngLat{2, 2};
  circle.radius = 0.5;
  EXPECT_EQ(box(circle), "(1.5,1.5)(2.5,2.5)");

  const std::vector<GeometryFeature> features = {feature(GeomType::Line, {}), feature(GeomType::Point, {{5, 5}}),
                                                 circle};
  // selectInBox returns pointers into the vector, so the pointer difference gives each feature's
  // index, in input order.
  const auto selected = [&](BoundingBox b) {
    std::string s;
    for (const GeometryFeature* f : selectInBox(features, b)) s += std::to_string(f - features.data());
    return s;
  };
  // Only the empty line's zero box lies within (-1,-1) to (1,1).
  EXPECT_EQ(selected({-1, -1, 1, 1}), "0");
  EXPECT_EQ(selected({0, 0, 5, 5}), "012");  // touching edges meet
  // The circle's box touches this box only at the corner (2.5,2.5), which still counts.
  EXPECT_EQ(selected({2.5, 2.5, 4.9, 4.9}), "2");
  EXPECT_EQ(selected({5.1, 5.1, 6, 6}), "");
}

TEST(DrawSimplify, LinesAndRings) {
  const GeometryFeature line = feature(GeomType::Line, {{0, 0}, {1, 0.1}, {2, 0}});
  // The middle position lies 0.1 off the chord from (0,0) to (2,0): a tolerance of 0.2 drops it
  // and 0.05 keeps it.
  EXPECT_EQ(ring(simplifyFeature(line, 0.2).coordinates), "(0,0)(2,0)");
  EXPECT_EQ(ring(simplifyFeature(line, 0.05).coordinates), "(0,0)(1,0.1)(2,0)");
  // The 0.01 bump is dropped at a tolerance of 0.1, the ring stays closed, and the measurements
  // and createdAt carry over unchanged.
  GeometryFeature polygon = feature(GeomType::Polygon, {{0, 0}, {1, 0.01}, {2, 0}, {2, 2}, {0, 2}, {0, 0}});
  polygon.measurements = kiv::json::Value::object({{"areaM2", kiv::json::Value::number(4)}});
  polygon.createdAt = "c";
  const GeometryFeature simplified = simplifyFeature(polygon, 0.1);
  EXPECT_EQ(ring(simplified.coordinates), "(0,0)(2,0)(2,2)(0,2)(0,0)");
  EXPECT_EQ(simplified.measurements->dump(), R"({"areaM2":4})");
  EXPECT_EQ(simplified.createdAt, "c");
  EXPECT_TRUE(simplifyFeature(feature(GeomType::Polygon, {}), 0.1).coordinates.empty());
  const GeometryFeature point = feature(GeomType::Point, {{1, 0.1}});
  // A point keeps its position at any tolerance.
  EXPECT_EQ(ring(simplifyFeature(point, 10).coordinates), "(1,0.1)");
  // A tolerance of 0 still removes a collinear middle position, whose deviation is exactly 0.
  EXPECT_EQ(ring(simplifyCoordinates({{0, 0}, {1, 0}, {2, 0}}, 0)), "(0,0)(2,0)");
}

}  // namespace
