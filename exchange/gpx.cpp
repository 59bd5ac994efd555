// GPX tracks read by a tag scanner and written as GPX 1.1.
//
// Reading rules:
//  - "<trk", "</trk>", "<trkseg" and "</trkseg>" are found in an ASCII
//    lower-case copy (any letter case, attributes allowed); "<trkpt" and
//    "</trkpt>" are case-exact. An element without its end tag ends the
//    scan of its level.
//  - A track's name is its first name element before its first segment
//    (trimmed, then decoded); point names inside the segments never name the
//    track.
//  - A point's start tag runs to its first ">"; one that ends in "/>" is a
//    point of its own with no children. lat and lon are read from that tag
//    as XML attributes (any order, either quote, blanks around "="). A
//    point whose lat or lon is missing or does not read is dropped: it is
//    never placed at 0 nor kept with NaN.
//  - A point's ele is read as a number (NaN when unreadable); its time and
//    name are decoded but not trimmed.
//  - Waypoints are "<wpt" followed by a white-space byte (case-exact); only
//    their lat and lon are read, by the point rule above.
//  - A byte-order mark at the start of the text is dropped.
//
// Writing: every text, the time included, is escaped.
#include "exchange/gpx.h"

#include <algorithm>

#include "core/numfmt.h"
#include "exchange/text.h"
#include "exchange/xml_text.h"

namespace kiv::io {

namespace {

constexpr std::string_view kUnnamedTrack = "未命名轨迹";
constexpr std::string_view kWaypointTrack = "航点";

// lat and lon of a point's start tag; nothing when either is missing or
// does not read as a number.
std::optional<GpxTrackPoint> positionOf(std::string_view startTag) {
  const std::optional<std::string_view> lat = startTagAttribute(startTag, "lat");
  const std::optional<std::string_view> lon = startTagAttribute(startTag, "lon");
  if (!lat || !lon) return std::nullopt;
  GpxTrackPoint p;
  p.lat = jsParseFloat(*lat);
  p.lon = jsParseFloat(*lon);
  if (p.lat != p.lat || p.lon != p.lon) return std::nullopt;
  return p;
}

void readPointChildren(std::string_view pointText, GpxTrackPoint& p) {
  if (const std::optional<std::string_view> ele = tagTextView(pointText, "ele")) p.ele = jsParseFloat(*ele);
  if (const std::optional<std::string_view> time = tagTextView(pointText, "time")) p.time = decodeXmlText(*time);
  if (const std::optional<std::string_view> name = tagTextView(pointText, "name")) p.name = decodeXmlText(*name);
}

std::vector<GpxTrackPoint> readSegmentPoints(std::string_view segment) {
  static constexpr std::string_view kOpen = "<trkpt";
  static constexpr std::string_view kClose = "</trkpt>";
  std::vector<GpxTrackPoint> points;
  std::size_t q = 0;
  while (q < segment.size()) {
    const std::size_t start = segment.find(kOpen, q);
    if (start == std::string_view::npos) break;
    const std::size_t tagEnd = segment.find('>', start + kOpen.size());
    if (tagEnd == std::string_view::npos) break;
    const std::string_view startTag = segment.substr(start, tagEnd + 1 - start);
    std::string_view pointText = startTag;
    if (segment[tagEnd - 1] == '/') {
      q = tagEnd + 1;
    } else {
      const std::size_t end = segment.find(kClose, start + kOpen.size());
      if (end == std::string_view::npos) break;
      q = end + kClose.size();
      pointText = segment.substr(start, q - start);
    }
    if (std::optional<GpxTrackPoint> p = positionOf(startTag)) {
      if (pointText.size() > startTag.size()) readPointChildren(pointText.substr(startTag.size()), *p);
      points.push_back(std::move(*p));
    }
  }
  return points;
}

// One track element: a track per segment with points.
void readTrack(std::string_view track, std::string_view lowerTrack, std::vector<GpxTrack>& out) {
  static constexpr std::string_view kOpen = "<trkseg";
  const std::size_t firstSegment = std::min(lowerTrack.find(kOpen), track.size());
  SharedText name(std::string{kUnnamedTrack});
  if (const std::optional<std::string_view> text = tagTextView(track.substr(0, firstSegment), "name")) {
    name = decodeXmlText(trimView(*text));
  }
  scanElements(lowerTrack, kOpen, "</trkseg>", [&](std::size_t start, std::size_t end) {
    std::vector<GpxTrackPoint> points = readSegmentPoints(track.substr(start, end - start));
    if (!points.empty()) out.push_back(GpxTrack{name, std::move(points)});
  });
}

void readWaypoints(std::string_view text, std::vector<GpxTrack>& out) {
  static constexpr std::string_view kOpen = "<wpt";
  const SharedText name(std::string{kWaypointTrack});  // one text for every waypoint
  std::size_t w = 0;
  for (;;) {
    const std::size_t start = text.find(kOpen, w);
    if (start == std::string_view::npos) break;
    const std::size_t after = start + kOpen.size();
    if (after >= text.size()) break;
    if (!isAsciiSpace(text[after])) {
      w = after;
      continue;
    }
    const std::size_t tagEnd = text.find('>', after);
    if (tagEnd == std::string_view::npos) break;
    w = tagEnd + 1;
    if (std::optional<GpxTrackPoint> p = positionOf(text.substr(start, w - start))) {
      out.push_back(GpxTrack{name, {std::move(*p)}});
    }
  }
}

void appendPoint(std::string& out, const GpxTrackPoint& p) {
  out += "<trkpt lat=\"";
  kiv::appendNumber(out, p.lat);
  out += "\" lon=\"";
  kiv::appendNumber(out, p.lon);
  out += "\">";
  if (p.ele) {
    out += "<ele>";
    kiv::appendNumber(out, *p.ele);
    out += "</ele>";
  }
  if (!p.time.empty()) {
    out += "<time>";
    out += escapeXml(p.time);
    out += "</time>";
  }
  if (!p.name.empty()) {
    out += "<name>";
    out += escapeXml(p.name);
    out += "</name>";
  }
  out += "</trkpt>";
}

}  // namespace

std::vector<GpxTrack> parseGpx(const std::string& text) {
  const std::string_view input = withoutByteOrderMark(text);
  const std::string lower = lowerAscii(input);
  std::vector<GpxTrack> tracks;
  scanElements(lower, "<trk", "</trk>", [&](std::size_t start, std::size_t end) {
    readTrack(input.substr(start, end - start), std::string_view(lower).substr(start, end - start), tracks);
  });
  readWaypoints(input, tracks);
  return tracks;
}

std::string serializeGpx(const std::vector<GpxTrack>& tracks) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"Kiv澄野\"\n"
      "  xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
      "    ";
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    if (t > 0) out += "\n    ";
    out += "<trk><name>";
    out += escapeXml(tracks[t].name.view());
    out += "</name><trkseg>\n      ";
    for (std::size_t i = 0; i < tracks[t].points.size(); ++i) {
      if (i > 0) out += "\n      ";
      appendPoint(out, tracks[t].points[i]);
    }
    out += "\n    </trkseg></trk>";
  }
  out += "\n</gpx>";
  return out;
}

}  // namespace kiv::io
