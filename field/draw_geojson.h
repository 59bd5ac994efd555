// Feature geometry and style to and from JSON values.
//
// Geometry follows GeoJSON (RFC 7946) for "Point", "LineString" and
// "Polygon", positions longitude first; "Circle", a centre position with a
// "radius" member beside "coordinates", is this module's own form. The
// readers are lenient where the annotations table may hold loose data (an
// unknown type gives an empty geometry, extra position elements and holes
// are ignored) and strict about the shape of what they do read: a malformed
// position or container throws kiv::json::Error at offset 0.
#pragma once

#include "core/json.h"
#include "field/draw_model.h"

namespace kiv::draw {

// {"type": "Point", "coordinates": [lng, lat]}.
kiv::json::Value pointGeoJson(const LngLat& position);

// Errors: "geometry 不是对象", "geometry.type 缺失", "坐标格式非法", and the
// accessors' "值不是数组类型" / "值不是数字类型".
FeatureGeometry geometryFromGeoJson(const kiv::json::Value& geometry);

// {"type", "coordinates"} (+ "radius" for a circle); rings are written as
// stored. A geomType outside the five kinds gives an empty Object.
kiv::json::Value geometryToGeoJson(const GeometryFeature& feature);

// Members of the wrong kind are ignored; a non-Object gives the empty style.
// Only a "labelOffset" of two or more elements whose first two are not both
// Numbers throws ("值不是数字类型").
GeoStyle styleFromJson(const kiv::json::Value& style);

// The present members in the fixed order color, width, fillOpacity,
// fillColor, symbol, label, labelOffset.
kiv::json::Value styleToJson(const GeoStyle& style);

}  // namespace kiv::draw
