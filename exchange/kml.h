// KML placemarks: a tag scanner that reads points, lines and polygons, and a
// KML 2.2 writer.
//
// The reader never fails on content and skips what it cannot use; it reads
// no XML structure beyond the placemark, geometry and text elements it looks
// for (see kml.cpp for its rules).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv::io {

enum class KmlCoordType : std::int32_t { point = 0, line = 1, polygon = 2 };

// Latitude first: the reverse of the KML tuple order.
struct KmlCoordinate {
  double lat = 0;
  double lon = 0;
  std::optional<double> alt;  // may hold NaN when the text did not read
};

struct KmlFeature {
  std::string name;                        // trimmed and decoded; "" without a name element
  std::optional<std::string> description;  // present whenever a description element is
  KmlCoordType coordType = KmlCoordType::point;
  std::vector<KmlCoordinate> coordinates;
};

// One feature per usable placemark, in document order. Every feature has a
// coordinate, a point exactly one; latitude and longitude are never NaN.
std::vector<KmlFeature> parseKml(const std::string& text);

// A KML 2.2 document with one Placemark per feature.
std::string serializeKml(const std::vector<KmlFeature>& features, const std::string& documentName);

}  // namespace kiv::io
