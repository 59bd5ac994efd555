// Geometry and style JSON of drawn features. Member look-ups take the first
// member of a key (find), byte for byte; ring closure is neither tested nor
// repaired in either direction.
#include "field/draw_geojson.h"

#include <string>
#include <utility>
#include <vector>

namespace kiv::draw {

using kiv::json::Value;

namespace {

// A position is an Array of at least two Numbers; further elements (an
// altitude) are ignored.
LngLat readPosition(const Value& value) {
  // For example [1] throws "坐标格式非法", while [1, 2, 3] reads as lng 1, lat 2 with the altitude
  // dropped.
  if (value.kind != Value::Kind::Array || value.arrayItems.size() < 2) {
    throw kiv::json::Error("坐标格式非法", 0);
  }
  // asNumber throws when either element is not a Number, so ["1", 2] fails here rather than in the
  // size test.
  return {value.arrayItems[0].asNumber(), value.arrayItems[1].asNumber()};
}

void appendPositions(const Value& array, std::vector<LngLat>& out) {
  // asArray throws on a non-Array; one malformed position throws for the whole list, so no partial
  // geometry is returned.
  for (const Value& position : array.asArray()) out.push_back(readPosition(position));
}

Value lngLatJson(const LngLat& p) { return Value::array({Value::number(p.lng), Value::number(p.lat)}); }

std::vector<Value> coordsJson(const std::vector<LngLat>& positions) {
  std::vector<Value> items;
  items.reserve(positions.size());
  for (const LngLat& p : positions) items.push_back(lngLatJson(p));
  return items;
}

// A missing member and one of another kind both give nullptr, so callers handle the two cases
// alike.
const Value* memberOfKind(const Value& object, const char* key, Value::Kind kind) {
  const Value* member = object.find(key);
  return member != nullptr && member->kind == kind ? member : nullptr;
}

}  // namespace

Value pointGeoJson(const LngLat& position) {
  return Value::object({{"type", Value::string("Point")}, {"coordinates", lngLatJson(position)}});
}

FeatureGeometry geometryFromGeoJson(const Value& g) {
  if (g.kind != Value::Kind::Object) throw kiv::json::Error("geometry 不是对象", 0);
  const Value* type = memberOfKind(g, "type", Value::Kind::String);
  if (type == nullptr) throw kiv::json::Error("geometry.type 缺失", 0);
  // Coordinates may be absent; every known type then yields an empty position list, and a circle
  // yields no centre.
  const Value* coordinates = g.find("coordinates");
  const std::string& name = type->stringValue;

  FeatureGeometry geometry;
  if (name == "Point") {
    // A Point reads exactly one position; coordinates nested one level deeper fail readPosition.
    if (coordinates != nullptr) geometry.coordinates.push_back(readPosition(*coordinates));
  } else if (name == "LineString") {
    if (coordinates != nullptr) appendPositions(*coordinates, geometry.coordinates);
  } else if (name == "Polygon") {
    // The outer ring only; an absent, non-Array or empty member is no ring.
    if (coordinates != nullptr && coordinates->kind == Value::Kind::Array && !coordinates->arrayItems.empty()) {
      // Only the first ring is read, so holes are dropped; if that first ring is not an Array,
      // asArray throws.
      appendPositions(coordinates->arrayItems.front(), geometry.coordinates);
    }
  } else if (name == "Circle") {
    if (coordinates != nullptr) {
      // The centre goes both into the position list and into center, matching what DrawService
      // stores for a circle.
      const LngLat centre = readPosition(*coordinates);
      geometry.coordinates.push_back(centre);
      geometry.center = centre;
    }
    // A radius that is not a Number is ignored and leaves radius absent.
    if (const Value* radius = memberOfKind(g, "radius", Value::Kind::Number)) geometry.radius = radius->numberValue;
  }
  return geometry;
}

Value geometryToGeoJson(const GeometryFeature& f) {
  const std::vector<LngLat>& positions = f.coordinates;
  switch (f.geomType) {
    case GeomType::Point:
      if (!positions.empty()) return pointGeoJson(positions.front());
      // A point without positions is written with an empty coordinates Array, not with [0, 0].
      return Value::object({{"type", Value::string("Point")}, {"coordinates", Value::array({})}});
    case GeomType::Line:
      return Value::object({{"type", Value::string("LineString")}, {"coordinates", Value::array(coordsJson(positions))}});
    case GeomType::Polygon:
    // A rectangle is written as a one-ring Polygon, so the JSON no longer says it was a rectangle;
    // only the caller's geomType keeps that.
    case GeomType::Rectangle:
      return Value::object({
          {"type", Value::string("Polygon")},
          {"coordinates", Value::array({Value::array(coordsJson(positions))})},
      });
    case GeomType::Circle: {
      // The centre is center if present, else the first position, else (0, 0); a missing radius is
      // written as 0.
      const LngLat centre = f.center ? *f.center : positions.empty() ? LngLat{} : positions.front();
      return Value::object({
          {"type", Value::string("Circle")},
          {"coordinates", lngLatJson(centre)},
          {"radius", Value::number(f.radius.value_or(0))},
      });
    }
  }
  // Reached only for a GeomType value outside the five enumerators.
  return Value::object({});
}

GeoStyle styleFromJson(const Value& v) {
  GeoStyle style;
  if (v.kind != Value::Kind::Object) return style;
  const auto text = [&](const char* key, std::optional<std::string>& field) {
    // A member of the wrong kind leaves the field as it was, which is absent on a fresh style.
    if (const Value* m = memberOfKind(v, key, Value::Kind::String)) field = m->stringValue;
  };
  const auto number = [&](const char* key, std::optional<double>& field) {
    if (const Value* m = memberOfKind(v, key, Value::Kind::Number)) field = m->numberValue;
  };
  text("color", style.color);
  number("width", style.width);
  number("fillOpacity", style.fillOpacity);
  text("fillColor", style.fillColor);
  text("symbol", style.symbol);
  text("label", style.label);
  // A labelOffset of fewer than two elements is ignored, and elements beyond the second are never
  // read.
  if (const Value* offset = memberOfKind(v, "labelOffset", Value::Kind::Array); offset && offset->arrayItems.size() >= 2) {
    style.labelOffset = std::pair<double, double>{offset->arrayItems[0].asNumber(), offset->arrayItems[1].asNumber()};
  }
  return style;
}

Value styleToJson(const GeoStyle& s) {
  std::vector<Value::Member> members;
  if (s.color) members.emplace_back("color", Value::string(*s.color));
  if (s.width) members.emplace_back("width", Value::number(*s.width));
  if (s.fillOpacity) members.emplace_back("fillOpacity", Value::number(*s.fillOpacity));
  if (s.fillColor) members.emplace_back("fillColor", Value::string(*s.fillColor));
  if (s.symbol) members.emplace_back("symbol", Value::string(*s.symbol));
  if (s.label) members.emplace_back("label", Value::string(*s.label));
  // Absent members are left out rather than written as null, so styleFromJson reads the same style
  // back.
  if (s.labelOffset) {
    members.emplace_back("labelOffset",
                         Value::array({Value::number(s.labelOffset->first), Value::number(s.labelOffset->second)}));
  }
  return Value::object(std::move(members));
}

}  // namespace kiv::draw
