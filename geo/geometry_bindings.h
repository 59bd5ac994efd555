// Point readers of the binding layer: host values and parsed JSON values to
// kiv::geometry::Point2D. Shared by every JavaScript function that takes
// points (plane geometry here, drawing and tracks elsewhere).
#pragma once

#include <node_api.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "geo/geometry.h"

namespace kiv_napi {

// An array [x, y] (further elements ignored) or an object {x, y} (further
// properties ignored). Both parts are fetched before either is converted.
// Messages: name + ".x" / ".y" + " 必须是数字", or
// name + " 必须是 [x, y] 或 {x, y}" for anything else (an array of fewer
// than two elements included).
kiv::geometry::Point2D getPoint(napi_env env, napi_value value, const std::string& name);

// An array of points; element j is read as getPoint with the name
// name + "[j]". Not an array: name + " 必须是点数组". The first bad
// element ends the call.
std::vector<kiv::geometry::Point2D> getPoints(napi_env env, napi_value value, const char* name);

// A point from JSON: x from the member "x" of an Object, else element 0 of
// an Array of at least two elements, else 0; y likewise with "y" and
// element 1. Only a present member or element of another kind than Number
// raises (the JSON module's "值不是数字类型").
kiv::geometry::Point2D geoPointFromJson(const kiv::json::Value& value);

}  // namespace kiv_napi
