// KML placemarks read by a tag scanner and written as KML 2.2.
//
// Reading rules:
//  - Placemarks are found in an ASCII lower-case copy, so "<Placemark" may
//    be written in any case and carry attributes; one without an end tag
//    ends the scan. Inner names ("name", "LineString", "coordinates", ...)
//    are case-exact.
//  - The geometry is the first that gives a coordinate, in the order line,
//    polygon, point; for a polygon only the first coordinates element after
//    "<Polygon" is read (the outer ring in a standard file, and the bare
//    coordinates of files written by older versions of this writer).
//  - Line and polygon tuples are runs of non-blank bytes "lon,lat[,alt]";
//    each number is read from its own comma part only, so "120, 30" (two
//    runs) is no tuple rather than a latitude taken from the next run.
//  - A point's text follows the point rule below.
//  - Names and descriptions are trimmed, then decoded (CDATA, entities), so
//    that reading a file and writing it again does not escape twice.
//  - A byte-order mark at the start of the text is dropped.
//
// Writing: polygons as Polygon/outerBoundaryIs/LinearRing, the ring closed
// with the first position only when the last one differs from it, so that
// other readers see the polygon and a closed ring is not closed twice.
#include "exchange/kml.h"

#include "core/numfmt.h"
#include "exchange/text.h"
#include "exchange/xml_text.h"

namespace kiv::io {

namespace {

// The text between "<coordinates>" and "</coordinates>" after the first
// "<" + tag; the coordinates search does not stop at the geometry's end.
std::optional<std::string_view> coordinateText(std::string_view placemark, std::string_view tag) {
  const std::size_t at = placemark.find(tag);
  if (at == std::string_view::npos) return std::nullopt;
  static constexpr std::string_view kOpen = "<coordinates>";
  static constexpr std::string_view kClose = "</coordinates>";
  const std::size_t open = placemark.find(kOpen, at + tag.size());
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = placemark.find(kClose, open + kOpen.size());
  if (close == std::string_view::npos) return std::nullopt;
  return placemark.substr(open + kOpen.size(), close - open - kOpen.size());
}

// The part of `text` from `from` up to the next comma or the end.
std::string_view commaPart(std::string_view text, std::size_t from) {
  const std::size_t comma = text.find(',', from);
  return text.substr(from, (comma == std::string_view::npos ? text.size() : comma) - from);
}

// One run "lon,lat[,alt]"; nothing when it holds no comma or its longitude
// or latitude does not read.
std::optional<KmlCoordinate> readTuple(std::string_view token) {
  const std::size_t first = token.find(',');
  if (first == std::string_view::npos) return std::nullopt;
  KmlCoordinate c;
  c.lon = readNumberPrefix(token.substr(0, first));
  c.lat = readNumberPrefix(commaPart(token, first + 1));
  if (c.lon != c.lon || c.lat != c.lat) return std::nullopt;
  const std::size_t second = token.find(',', first + 1);
  if (second != std::string_view::npos && second + 1 < token.size()) c.alt = readNumberPrefix(commaPart(token, second + 1));
  return c;
}

std::vector<KmlCoordinate> parseCoordinateTuples(std::string_view text) {
  std::vector<KmlCoordinate> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isAsciiSpace(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !isAsciiSpace(text[i])) ++i;
    if (i > start) {
      if (std::optional<KmlCoordinate> c = readTuple(text.substr(start, i - start))) out.push_back(*c);
    }
  }
  return out;
}

std::string_view firstRun(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && !isAsciiSpace(text[end])) ++end;
  return text.substr(0, end);
}

// Point rule: the trimmed text is split at its commas (parts trimmed, empty
// parts dropped) or, without a comma, into runs. A comma part that still
// holds white space ends the tuple with its first run, so several tuples
// "120,30 121,31" give 120, 30 and no altitude from the next tuple.
std::optional<KmlCoordinate> readPointText(std::string_view text) {
  text = trimView(text);
  std::vector<std::string_view> parts;
  if (text.find(',') != std::string_view::npos) {
    for (std::size_t from = 0; from <= text.size() && parts.size() < 3;) {
      const std::string_view raw = commaPart(text, from);
      from += raw.size() + 1;
      const std::string_view part = trimView(raw);
      if (part.empty()) continue;
      const std::string_view run = firstRun(part);
      parts.push_back(run);
      if (run.size() != part.size()) break;
    }
  } else {
    for (std::size_t i = 0; i < text.size() && parts.size() < 3;) {
      const std::string_view run = firstRun(text.substr(i));
      parts.push_back(run);
      i += run.size();
      while (i < text.size() && isAsciiSpace(text[i])) ++i;
    }
  }
  if (parts.size() < 2) return std::nullopt;
  KmlCoordinate c;
  c.lon = jsParseFloat(parts[0]);
  c.lat = jsParseFloat(parts[1]);
  if (c.lon != c.lon || c.lat != c.lat) return std::nullopt;
  if (parts.size() >= 3) c.alt = jsParseFloat(parts[2]);
  return c;
}

std::optional<KmlFeature> readPlacemark(std::string_view placemark) {
  KmlFeature f;
  if (const std::optional<std::string_view> name = tagTextView(placemark, "name")) f.name = decodeXmlText(trimView(*name));
  if (const std::optional<std::string_view> d = tagTextView(placemark, "description")) f.description = decodeXmlText(trimView(*d));
  for (const auto& [tag, type] : {std::pair{"<LineString", KmlCoordType::line}, std::pair{"<Polygon", KmlCoordType::polygon}}) {
    if (const std::optional<std::string_view> text = coordinateText(placemark, tag)) {
      f.coordinates = parseCoordinateTuples(*text);
      if (!f.coordinates.empty()) {
        f.coordType = type;
        return f;
      }
    }
  }
  if (const std::optional<std::string_view> text = coordinateText(placemark, "<Point")) {
    if (const std::optional<KmlCoordinate> c = readPointText(*text)) {
      f.coordType = KmlCoordType::point;
      f.coordinates.assign(1, *c);
      return f;
    }
  }
  return std::nullopt;
}

void appendTuple(std::string& out, double lon, double lat, const std::optional<double>& alt) {
  kiv::appendNumber(out, lon);
  out += ',';
  kiv::appendNumber(out, lat);
  if (alt) {
    out += ',';
    kiv::appendNumber(out, *alt);
  }
}

void appendTupleLines(std::string& out, const std::vector<KmlCoordinate>& coordinates) {
  for (std::size_t i = 0; i < coordinates.size(); ++i) {
    if (i > 0) out += '\n';
    appendTuple(out, coordinates[i].lon, coordinates[i].lat, coordinates[i].alt);
  }
}

void appendPlacemark(std::string& out, const KmlFeature& f) {
  out += "<Placemark><name>";
  out += escapeXml(f.name);
  out += "</name>";
  if (f.description) {
    out += "<description>";
    out += escapeXml(*f.description);
    out += "</description>";
  }
  const std::vector<KmlCoordinate>& cs = f.coordinates;
  if (f.coordType == KmlCoordType::point) {
    out += "<Point><coordinates>";
    for (std::size_t i = 0; i < cs.size(); ++i) {
      if (i > 0) out += ' ';
      appendTuple(out, cs[i].lon, cs[i].lat, cs[i].alt);
    }
    out += "</coordinates></Point></Placemark>";
  } else if (f.coordType == KmlCoordType::line) {
    out += "<LineString><coordinates>\n";
    appendTupleLines(out, cs);
    out += "</coordinates></LineString></Placemark>";
  } else {
    out += "<Polygon><outerBoundaryIs><LinearRing><coordinates>\n";
    appendTupleLines(out, cs);
    // Compared as doubles: a NaN position never equals the first.
    if (!cs.empty() && (cs.back().lon != cs.front().lon || cs.back().lat != cs.front().lat)) {
      out += '\n';
      appendTuple(out, cs.front().lon, cs.front().lat, std::nullopt);
    }
    out += "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>";
  }
}

}  // namespace

std::vector<KmlFeature> parseKml(const std::string& file) {
  const std::string_view text = withoutByteOrderMark(file);
  const std::string lower = lowerAscii(text);
  std::vector<KmlFeature> features;
  scanElements(lower, "<placemark", "</placemark>", [&](std::size_t start, std::size_t end) {
    if (std::optional<KmlFeature> f = readPlacemark(text.substr(start, end - start))) {
      features.push_back(std::move(*f));
    }
  });
  return features;
}

std::string serializeKml(const std::vector<KmlFeature>& features, const std::string& documentName) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
      "  <Document>\n"
      "    <name>";
  out += escapeXml(documentName);
  out += "</name>\n    ";
  for (std::size_t i = 0; i < features.size(); ++i) {
    if (i > 0) out += "\n    ";
    appendPlacemark(out, features[i]);
  }
  out += "\n  </Document>\n</kml>";
  return out;
}

}  // namespace kiv::io
