// The value types of the map-drawing module kiv::draw: geometry kinds and
// drawing tools with their texts, positions, styles, features, partial
// feature updates, boxes, the two built-in styles, the library of map
// symbols and the module's default clock.
//
// Positions are longitude and latitude in degrees; the plane functions of
// kiv::geometry take longitude as x and latitude as y. Every type is a plain
// structure owned by value and copied, moved and destroyed member by member
// (an optional member absent on the right of an assignment clears the left
// one).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace kiv::draw {

// Kinds of drawn geometry; the texts are what the annotations table stores.
enum class GeomType : std::int32_t { Point = 0, Line = 1, Polygon = 2, Circle = 3, Rectangle = 4 };

// Tools of the drawing service.
enum class DrawTool : std::int32_t {
  None = 0,
  Point = 1,
  Line = 2,
  Polygon = 3,
  Circle = 4,
  Rectangle = 5,
  MeasureDistance = 6,
  MeasureArea = 7,
  MeasureBearing = 8,
};

struct LngLat {
  double lng = 0;
  double lat = 0;
};

// Display style; every member is absent until set.
struct GeoStyle {
  std::optional<std::string> color;
  std::optional<double> width;
  std::optional<double> fillOpacity;
  std::optional<std::string> fillColor;
  std::optional<std::string> symbol;
  std::optional<std::string> label;
  std::optional<std::pair<double, double>> labelOffset;
};

struct GeometryFeature {
  std::string id;
  GeomType geomType = GeomType::Point;
  // One position for a point, the polyline for a line, a closed ring for a
  // polygon or rectangle, the centre alone for a circle.
  std::vector<LngLat> coordinates;
  std::optional<LngLat> center;
  std::optional<double> radius;  // in the unit of the coordinates
  std::optional<GeoStyle> style;
  std::optional<std::string> label;
  std::optional<kiv::json::Value> measurements;  // an Object of Numbers
  std::optional<std::string> createdAt;
  std::optional<std::string> updatedAt;
};

// The geometry of a feature apart from the rest of it.
struct FeatureGeometry {
  std::vector<LngLat> coordinates;
  std::optional<LngLat> center;
  std::optional<double> radius;
};

// A partial change: only present members are applied. The service stamps
// updatedAt itself.
struct FeatureUpdate {
  std::optional<std::string> id;
  std::optional<GeomType> geomType;
  std::optional<FeatureGeometry> geometry;
  std::optional<GeoStyle> style;
  std::optional<std::string> label;
  std::optional<kiv::json::Value> measurements;
  std::optional<std::string> createdAt;
};

// Closed axis-parallel box: a position on an edge lies in it.
struct BoundingBox {
  double minLng = 0;
  double minLat = 0;
  double maxLng = 0;
  double maxLat = 0;
};

struct SymbolDef {
  std::string code;
  std::string name;      // Chinese display name
  std::string category;  // Chinese group name
  GeomType geomType = GeomType::Point;
  std::string glyph;  // one UTF-8 character, or empty
};

// A source of time texts.
using Clock = std::function<std::string()>;

// "point", "line", "polygon", "circle", "rectangle"; "point" for any other value.
const char* geomTypeName(GeomType type);
// "none", "point", ..., "measure_bearing"; "none" for any other value.
const char* drawToolName(DrawTool tool);
// Exact, case-sensitive match of the texts above; anything else gives no value.
std::optional<GeomType> parseGeomType(std::string_view text);
std::optional<DrawTool> parseDrawTool(std::string_view text);

// The style of points and lines: color "#1D6FE0", width 2.
GeoStyle lineStyle();
// The style of polygons, circles and rectangles: the line style with a
// fill of the same colour at opacity 0.2.
GeoStyle areaStyle();

// The twelve built-in map symbols, built once on first use.
const std::vector<SymbolDef>& symbolLibrary();

// The current UTC time in whole seconds, "YYYY-MM-DDTHH:MM:SS.000Z".
std::string defaultClock();

}  // namespace kiv::draw
