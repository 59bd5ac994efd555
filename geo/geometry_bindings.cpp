// JavaScript face of the plane geometry: the point readers and the seven
// geometry functions.
//
// The functions take points three ways, as the host has always called them:
// polygonArea and douglasPeucker a JavaScript array of points,
// geometryPolylineLength, geometryBufferLine and geometryPointInPolygon JSON
// texts, geometryDistance and geometryBearing four numbers. Each converts
// its arguments in a fixed order, so the first failing conversion decides
// the message.
#include "geo/geometry_bindings.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "addon/binding.h"
#include "addon/callbacks.h"
#include "core/json.h"

namespace kiv_napi {

namespace {

using kiv::geometry::Point2D;
using kiv::json::Value;


napi_value elementAt(napi_env env, napi_value array, uint32_t index) {
  napi_value element = nullptr;
  check(env, bindings().napi_get_element(env, array, index, &element), "napi_get_element");
  return element;
}

napi_value namedProperty(napi_env env, napi_value object, const char* key) {
  napi_value property = nullptr;
  check(env, bindings().napi_get_named_property(env, object, key, &property), "napi_get_named_property");
  return property;
}

bool isArray(napi_env env, napi_value value) {
  bool result = false;
  check(env, bindings().napi_is_array(env, value, &result), "napi_is_array");
  return result;
}

uint32_t arrayLength(napi_env env, napi_value array) {
  uint32_t length = 0;
  check(env, bindings().napi_get_array_length(env, array, &length), "napi_get_array_length");
  return length;
}

// A JSON text argument whose parsed value must be an array of points.
std::vector<Point2D> pointsFromJson(const Value& parsed) {
  const std::vector<Value>& items = parsed.asArray();
  std::vector<Point2D> points;
  points.reserve(items.size());
  for (const Value& item : items) points.push_back(geoPointFromJson(item));
  return points;
}

Value pointToJson(const Point2D& p) {
  return Value::object({{"x", Value::number(p.x)}, {"y", Value::number(p.y)}});
}

// The four numbers of geometryDistance and geometryBearing, as two points.
struct PointPair {
  Point2D a;
  Point2D b;
};

PointPair getPointPair(napi_env env, napi_callback_info info, const char* usage) {
  const std::vector<napi_value> args = getArgs(env, info, 4);
  requireArgs(args, 4, usage);
  PointPair pair;
  pair.a.x = getDouble(env, args[0], "x1");
  pair.a.y = getDouble(env, args[1], "y1");
  pair.b.x = getDouble(env, args[2], "x2");
  pair.b.y = getDouble(env, args[3], "y2");
  return pair;
}

}  // namespace

namespace {

// getPoint with the point's name built by makeName() only when it is
// refused, so reading a long array makes no text per element.
template <typename MakeName>
Point2D readPoint(napi_env env, napi_value value, const MakeName& makeName) {
  const auto coordinateName = [&](const char* suffix) { return [&makeName, suffix] { return makeName() + suffix; }; };
  if (isArray(env, value)) {
    if (arrayLength(env, value) >= 2) {
      napi_value x = elementAt(env, value, 0);
      napi_value y = elementAt(env, value, 1);
      return {getDoubleNamedLazily(env, x, coordinateName(".x")), getDoubleNamedLazily(env, y, coordinateName(".y"))};
    }
  } else if (typeOf(env, value) == kTypeObject) {
    // A missing property arrives as undefined and is refused as not a number.
    napi_value x = namedProperty(env, value, "x");
    napi_value y = namedProperty(env, value, "y");
    return {getDoubleNamedLazily(env, x, coordinateName(".x")), getDoubleNamedLazily(env, y, coordinateName(".y"))};
  }
  throw std::invalid_argument(makeName() + " 必须是 [x, y] 或 {x, y}");
}

}  // namespace

Point2D getPoint(napi_env env, napi_value value, const std::string& name) {
  return readPoint(env, value, [&] { return name; });
}

std::vector<Point2D> getPoints(napi_env env, napi_value value, const char* name) {
  if (!isArray(env, value)) throw std::invalid_argument(std::string(name) + " 必须是点数组");
  const uint32_t length = arrayLength(env, value);
  // The list grows as points are read: the length is only what the array
  // claims, and a sparse array of 2^32 - 1 holes claims 64 GiB of points
  // that its first hole refuses.
  std::vector<Point2D> points;
  for (uint32_t j = 0; j < length; ++j) {
    points.push_back(
        readPoint(env, elementAt(env, value, j), [&] { return std::string(name) + "[" + std::to_string(j) + "]"; }));
  }
  return points;
}

Point2D geoPointFromJson(const Value& value) {
  Point2D p;
  const bool pairArray = value.kind == Value::Kind::Array && value.arrayItems.size() >= 2;
  if (const Value* x = value.find("x")) {
    p.x = x->asNumber();
  } else if (pairArray) {
    p.x = value.arrayItems[0].asNumber();
  }
  if (const Value* y = value.find("y")) {
    p.y = y->asNumber();
  } else if (pairArray) {
    p.y = value.arrayItems[1].asNumber();
  }
  return p;
}

napi_value GeometryDistance(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const PointPair pair = getPointPair(env, info, "geometryDistance(x1, y1, x2, y2) 需要 4 个数字参数");
    return createNumber(env, kiv::geometry::distance(pair.a, pair.b));
  });
}

napi_value GeometryBearing(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const PointPair pair = getPointPair(env, info, "geometryBearing(x1, y1, x2, y2) 需要 4 个数字参数");
    return createNumber(env, kiv::geometry::bearing(pair.a, pair.b));
  });
}

napi_value GeometryPolylineLength(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 1);
    requireArgs(args, 1, "geometryPolylineLength(pointsJson) 需要 1 个字符串参数");
    const Value parsed = kiv::json::parse(getString(env, args[0], "pointsJson"));
    return createNumber(env, kiv::geometry::polylineLength(pointsFromJson(parsed)));
  });
}

napi_value GeometryBufferLine(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 2);
    requireArgs(args, 2, "geometryBufferLine(pointsJson, offset) 需要 2 个参数");
    const Value parsed = kiv::json::parse(getString(env, args[0], "pointsJson"));
    // The offset is converted before the parsed text is read as points.
    const double offset = getDouble(env, args[1], "offset");
    const std::vector<Point2D> moved = kiv::geometry::bufferLine(pointsFromJson(parsed), offset);
    std::vector<Value> items;
    items.reserve(moved.size());
    for (const Point2D& p : moved) items.push_back(pointToJson(p));
    return createString(env, Value::array(std::move(items)).dump());
  });
}

napi_value GeometryPointInPolygon(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 2);
    requireArgs(args, 2, "geometryPointInPolygon(pointJson, polygonJson) 需要 2 个参数");
    const Point2D point = geoPointFromJson(kiv::json::parse(getString(env, args[0], "pointJson")));
    const Value polygon = kiv::json::parse(getString(env, args[1], "polygonJson"));
    return createBoolean(env, kiv::geometry::pointInPolygon(point, pointsFromJson(polygon)));
  });
}

napi_value PolygonArea(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 1);
    requireArgs(args, 1, "polygonArea(points) 需要 1 个点数组参数");
    return createNumber(env, kiv::geometry::polygonArea(getPoints(env, args[0], "points")));
  });
}

napi_value DouglasPeucker(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 2);
    requireArgs(args, 2, "douglasPeucker(points, tolerance) 需要点数组与容差 2 个参数");
    const std::vector<Point2D> points = getPoints(env, args[0], "points");
    const double tolerance = getDouble(env, args[1], "tolerance");
    const std::vector<Point2D> kept = kiv::geometry::douglasPeucker(points, tolerance);
    napi_value result = createArray(env);
    for (std::size_t i = 0; i < kept.size(); ++i) {
      napi_value point = createObject(env);
      setNumber(env, point, "x", kept[i].x);
      setNumber(env, point, "y", kept[i].y);
      setElement(env, result, static_cast<uint32_t>(i), point);
    }
    return result;
  });
}

}  // namespace kiv_napi
