// KML placemarks: the tag scanner's rules and the writer's document, as
// tables of cases. (GDAL and togeojson read the same files in
// tests/js/kml-gpx-oracle.test.mjs.)
#include "exchange/kml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

// The int cast truncates toward zero, so 120.5 prints as 120 and 30.25 as 30, which keeps the
// expected strings short.
void appendInt(std::string& out, double v) { out += std::to_string(static_cast<int>(v)); }

using kiv::io::KmlCoordinate;
using kiv::io::KmlCoordType;
using kiv::io::KmlFeature;

std::string placemark(const std::string& inner) { return "<Placemark>" + inner + "</Placemark>"; }

// "lon,lat[,alt]" of each coordinate, alt "nan" when NaN; "|" between them.
std::string tuples(const std::vector<KmlCoordinate>& cs) {
  // An alt that is present is printed even when it is NaN, so a present NaN alt is distinguishable
  // from a missing one.
  std::string out;
  for (const KmlCoordinate& c : cs) {
    if (!out.empty()) out += '|';
    appendInt(out, c.lon);
    out += ',';
    appendInt(out, c.lat);
    if (c.alt) {
      out += ',';
      if (std::isnan(*c.alt)) out += "nan"; else appendInt(out, *c.alt);
    }
  }
  return out;
}

// In a line, tuples split on whitespace and fields on commas. A tuple needs both lon and lat:
// "120,30," has no alt, "1,2,," and "3,4,x" get a NaN alt, and extra fields are dropped. A Point
// instead reads fields split on commas and whitespace alike and skips empty ones, so "120.5 30.25"
// and "120,,30" work while "120,,5" in a line is dropped. A polygon keeps only its outer ring.
// Placemark matches in any case and with attributes, but lowercase "point" yields nothing, and so
// does an unclosed placemark.
TEST(ParseKml, GeometriesAndTuples) {
  struct Case {
    std::string text;
    std::optional<KmlCoordType> type;  // nothing: no feature
    std::string coordinates;
  };
  const auto line = [](const std::string& c) { return placemark("<LineString><coordinates>" + c + "</coordinates></LineString>"); };
  const auto point = [](const std::string& c) { return placemark("<Point><coordinates>" + c + "</coordinates></Point>"); };
  const std::vector<Case> cases{
      {line("120,30,5 121,31"), KmlCoordType::line, "120,30,5|121,31"},
      {line("120 120, ,30 120,,5 1,2"), KmlCoordType::line, "1,2"},
      {line("120,30, 1,2,, 3,4,x 5,6,7,8"), KmlCoordType::line, "120,30|1,2,nan|3,4,nan|5,6,7"},
      {line("120, 30"), std::nullopt, ""},  // "120," has no latitude; "30" no comma
      {line("30.5abc,1e1 nan,1"), KmlCoordType::line, "30,10"},
      {placemark("<LineString><coordinates></coordinates></LineString><Point><coordinates>1,2</coordinates></Point>"),
       KmlCoordType::point, "1,2"},
      {placemark("<Polygon><outerBoundaryIs><LinearRing><coordinates>1,2 3,4 1,2</coordinates></LinearRing></outerBoundaryIs>"
                 "<innerBoundaryIs><LinearRing><coordinates>9,9 8,8 9,9</coordinates></LinearRing></innerBoundaryIs></Polygon>"),
       KmlCoordType::polygon, "1,2|3,4|1,2"},
      {placemark("<Polygon><coordinates>1,2 3,4</coordinates></Polygon>"), KmlCoordType::polygon, "1,2|3,4"},
      {placemark("<MultiGeometry><Point><coordinates>7,8</coordinates></Point><Polygon><outerBoundaryIs><LinearRing>"
                 "<coordinates>1,2 3,4 1,2</coordinates></LinearRing></outerBoundaryIs></Polygon>"
                 "<LineString><coordinates>5,6 7,8</coordinates></LineString></MultiGeometry>"),
       KmlCoordType::line, "5,6|7,8"},
      {point("120.5 30.25"), KmlCoordType::point, "120,30"},
      {point(" 120, 30, 10 "), KmlCoordType::point, "120,30,10"},
      {point("120,30 121,31"), KmlCoordType::point, "120,30"},
      {point("120,30,5 121,31,6"), KmlCoordType::point, "120,30,5"},
      {point("120,,30"), KmlCoordType::point, "120,30"},
      {point("120,30,abc"), KmlCoordType::point, "120,30,nan"},
      {point("120"), std::nullopt, ""},
      {point("abc,30"), std::nullopt, ""},
      {"<PLACEMARK><point><coordinates>1,2</coordinates></point></PLACEMARK>", std::nullopt, ""},
      {"<PLACEMARK id=\"a\"><Point><coordinates>1,2</coordinates></Point></PLACEMARK>", KmlCoordType::point, "1,2"},
      {"<Placemark><Point><coordinates>1,2</coordinates></Point>", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    // Each case is wrapped in kml and Document elements so that the placemark is scanned inside a
    // full document.
    const std::vector<KmlFeature> features = kiv::io::parseKml("<kml><Document>" + c.text + "</Document></kml>");
    if (!c.type) {
      EXPECT_TRUE(features.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(features.size(), 1u) << c.text;
    EXPECT_EQ(features[0].coordType, *c.type) << c.text;
    EXPECT_EQ(tuples(features[0].coordinates), c.coordinates) << c.text;
  }
}

// Text is trimmed, CDATA is kept verbatim inside the trimmed edges, and &amp;, &lt;, &gt; and hex
// character references are decoded to UTF-8. An unknown entity and &#0; stay as text. A name
// element with an attribute is not read, so the name is "". The description is nullopt when absent
// and "" when empty.
TEST(ParseKml, NamesAndDescriptions) {
  const std::string geometry = "<Point><coordinates>1,2</coordinates></Point>";
  const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases{
      {"<name> Hole 1 </name>", "Hole 1", std::nullopt},
      {"<name> <![CDATA[ a&b ]]> </name><description></description>", " a&b ", ""},
      {"<name>R&amp;D &#x4e2d;</name><description> x &lt;y&gt; </description>", "R&D 中", "x <y>"},
      {"<name id=\"n\">x</name>", "", std::nullopt},
      {"<name>&bogus; &#0;</name>", "&bogus; &#0;", std::nullopt},
  };
  for (const auto& [inner, name, description] : cases) {
    const std::vector<KmlFeature> f = kiv::io::parseKml(placemark(inner + geometry));
    ASSERT_EQ(f.size(), 1u) << inner;
    EXPECT_EQ(f[0].name, name) << inner;
    EXPECT_EQ(f[0].description, description) << inner;
  }
}

// KmlCoordinate is built as {lat, lon, alt}, so a{30,120,5} is written "120,30,5". A Point writes
// its tuples on one line, space-separated; lines and rings put each tuple on its own line. An open
// ring is closed by repeating the first lon,lat without its alt. A ring whose last lon,lat already
// equals the first is left as it is, even though the alts differ (9 against 5). Quotes and '&' in
// names and '<' in descriptions are escaped. An empty list still leaves an indented blank line.
TEST(SerializeKml, DocumentAndPolygonRings) {
  EXPECT_EQ(kiv::io::serializeKml({}, "a&b"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
            "  <Document>\n    <name>a&amp;b</name>\n    \n  </Document>\n</kml>");
  const KmlCoordinate a{30, 120, 5}, b{31, 121, std::nullopt}, c{32, 120, std::nullopt};
  const std::vector<KmlFeature> features{
      {"p\"1", std::string("d<"), KmlCoordType::point, {a, b}},
      {"l", std::nullopt, KmlCoordType::line, {a, b}},
      {"open", std::nullopt, KmlCoordType::polygon, {a, b, c}},
      {"closed", std::nullopt, KmlCoordType::polygon, {a, b, c, KmlCoordinate{30, 120, 9}}},
  };
  EXPECT_EQ(kiv::io::serializeKml(features, "doc"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
            "  <Document>\n    <name>doc</name>\n"
            "    <Placemark><name>p&quot;1</name><description>d&lt;</description><Point><coordinates>120,30,5 121,31"
            "</coordinates></Point></Placemark>\n"
            "    <Placemark><name>l</name><LineString><coordinates>\n120,30,5\n121,31</coordinates></LineString></Placemark>\n"
            "    <Placemark><name>open</name><Polygon><outerBoundaryIs><LinearRing><coordinates>\n120,30,5\n121,31\n120,32\n"
            "120,30</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>\n"
            "    <Placemark><name>closed</name><Polygon><outerBoundaryIs><LinearRing><coordinates>\n120,30,5\n121,31\n120,32\n"
            "120,30,9</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>\n"
            "  </Document>\n</kml>");
  // Written, then read: the same records (names decoded, rings as written).
  const std::vector<KmlFeature> back = kiv::io::parseKml(kiv::io::serializeKml(features, "doc"));
  // Reading back gives the four rings exactly as written, including the added closing tuple, so
  // the round trip does not reopen or dedupe rings.
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[0].name, "p\"1");
  EXPECT_EQ(back[0].description, "d<");
  EXPECT_EQ(tuples(back[2].coordinates), "120,30,5|121,31|120,32|120,30");
  EXPECT_EQ(tuples(back[3].coordinates), "120,30,5|121,31|120,32|120,30,9");
}

}  // namespace
