// The tag scanners' text toolkit: element text, both attribute readers,
// escaping, and the one-pass decoding of names, descriptions and times.
#include "exchange/xml_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using kiv::io::attributeView;
using kiv::io::startTagAttribute;
using kiv::io::tagTextView;

// Each case pins one rule of tagTextView: the first bare opening tag wins, blanks inside the
// element are kept, a tag with attributes or in another letter case is not matched, an unclosed
// element gives nothing, and CDATA markers come back undecoded.
TEST(XmlText, TagTextViewIsByteExact) {
  EXPECT_EQ(tagTextView("<a><name> x </name><name>y</name>", "name"), " x ");
  EXPECT_EQ(tagTextView("<name id=\"1\">x</name>", "name"), std::nullopt);
  EXPECT_EQ(tagTextView("<Name>x</Name>", "name"), std::nullopt);
  EXPECT_EQ(tagTextView("<name>x", "name"), std::nullopt);
  EXPECT_EQ(tagTextView("<name></name>", "name"), "");
  EXPECT_EQ(tagTextView("<name><![CDATA[a]]></name>", "name"), "<![CDATA[a]]>");
}

// attributeView looks for the literal text name=" with a double quote, so the first case finds it
// inside minlat and returns 1; single quotes, blanks around the equals sign and a missing closing
// quote all give nothing.
TEST(XmlText, AttributeViewMatchesTheNameAnywhere) {
  EXPECT_EQ(attributeView("<b minlat=\"1\" lat=\"2\">", "lat"), "1");
  EXPECT_EQ(attributeView("<b lat=\"\">", "lat"), "");
  EXPECT_EQ(attributeView("<b lat='2'>", "lat"), std::nullopt);
  EXPECT_EQ(attributeView("<b lat = \"2\">", "lat"), std::nullopt);
  EXPECT_EQ(attributeView("<b lat=\"", "lat"), std::nullopt);
  EXPECT_EQ(attributeView("<b lat=\"2", "lat"), std::nullopt);
}

// startTagAttribute walks the attribute list name by name, so minlat never matches lat, either
// quote kind and blanks around the equals sign are accepted, and a malformed attribute ends the
// walk.
TEST(XmlText, StartTagAttributeParsesTheAttributeList) {
  const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases{
      {"<trkpt lat=\"1\" lon=\"2\">", "lon", "2"},
      {"<trkpt lon='2' lat='1'/>", "lat", "1"},
      {"<trkpt\n lat\t=\r\n\"1\" lon=\"2\">", "lat", "1"},
      {"<trkpt minlat=\"9\" lat=\"1\">", "lat", "1"},
      {"<trkpt lat=\"a'b\" lon='c\"d'>", "lon", "c\"d"},
      {"<trkpt minlat=\"9\">", "lat", std::nullopt},
      {"<trkpt lat=1 lon=\"2\">", "lon", std::nullopt},    // unquoted value: the list stops
      {"<trkpt lat=\"1\"lon=\"2\">", "lon", std::nullopt},  // no blank between attributes
      {"<trkpt lat=\"1", "lat", std::nullopt},
      {"<wpt lat=\"\">", "lat", ""},
  };
  for (const auto& [tag, name, expected] : cases) {
    const std::optional<std::string_view> got = startTagAttribute(tag, name);
    // Copying the view into a string lets the result be compared with the expected optional string
    // and printed on failure.
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, expected) << tag;
  }
}

TEST(XmlText, EscapeAndDecode) {
  // Escaping leaves apostrophes and non-ASCII bytes untouched; the > of a CDATA end marker is
  // escaped like any other.
  EXPECT_EQ(kiv::io::escapeXml("a&b<c>d\"e'f\xE4\xB8\xAD]]>"), "a&amp;b&lt;c&gt;d&quot;e'f\xE4\xB8\xAD]]&gt;");
  // Decoding makes one pass, so an ampersand it produces is not read again. Valid character
  // references become UTF-8, while zero, a surrogate, a noncharacter, a value past the Unicode
  // range, an upper-case X, empty digits, an unknown name or a missing semicolon stays as written.
  // Twenty digits or seventy leading zeros also stay, yet five leading zeros still decode. CDATA
  // content is copied raw, and an unclosed section stays as is.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
      {"&amp;amp;", "&amp;"},  // one pass
      {"&#65;&#x4e2D;&#x1F600;&#9;", "A\xE4\xB8\xAD\xF0\x9F\x98\x80\t"},
      {"&#0;&#xD800;&#xFFFE;&#x110000;&#X41;&#;&#x;&nbsp;&amp", "&#0;&#xD800;&#xFFFE;&#x110000;&#X41;&#;&#x;&nbsp;&amp"},
      {"&#99999999999999999999;", "&#99999999999999999999;"},
      {"a<![CDATA[&amp;<b>]]>c", "a&amp;<b>c"},
      {"<![CDATA[x", "<![CDATA[x"},
      {"&#" + std::string(70, '0') + "65;", "&#" + std::string(70, '0') + "65;"},
      {"&#0000065;", "A"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(kiv::io::decodeXmlText(text), expected) << text;
}

}  // namespace
