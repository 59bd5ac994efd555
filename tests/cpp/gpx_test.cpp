// GPX tracks: the tag scanner's rules and the writer's document, as tables
// of cases. (GDAL and togeojson read the same files in
// tests/js/kml-gpx-oracle.test.mjs.)
#include "exchange/gpx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

void appendInt(std::string& out, double v) { out += std::to_string(static_cast<int>(v)); }

using kiv::io::GpxTrack;
using kiv::io::GpxTrackPoint;

// "name:lon,lat[,ele][@time][#name];..." of each track, "/" between tracks.
std::string summary(const std::vector<GpxTrack>& tracks) {
  std::string out;
  for (const GpxTrack& t : tracks) {
    if (!out.empty()) out += '/';
    out += t.name + ":";
    for (const GpxTrackPoint& p : t.points) {
      appendInt(out, p.lon);
    out += ',';
    appendInt(out, p.lat);
      if (p.ele) {
      out += ',';
      if (std::isnan(*p.ele)) out += "nan"; else appendInt(out, *p.ele);
    }
      if (!p.time.empty()) out += "@" + p.time;
      if (!p.name.empty()) out += "#" + p.name;
      out += ";";
    }
  }
  return out;
}

std::string gpx(const std::string& body) { return "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">" + body + "</gpx>"; }
std::string segment(const std::string& points) { return "<trkseg>" + points + "</trkseg>"; }
std::string track(const std::string& inner) { return "<trk>" + inner + "</trk>"; }

TEST(ParseGpx, TracksSegmentsAndPoints) {
  const std::string pt = "<trkpt lat=\"30\" lon=\"120\"></trkpt>";
  const std::vector<std::pair<std::string, std::string>> cases{
      {track("<name> T1 </name>" + segment(pt) + segment(pt)), "T1:120,30;/T1:120,30;"},
      {track(segment(pt)), "未命名轨迹:120,30;"},
      {track("<name> </name>" + segment(pt)), ":120,30;"},
      // A point's name never names the track.
      {track(segment("<trkpt lat=\"1\" lon=\"2\"><name>p</name></trkpt>")), "未命名轨迹:2,1#p;"},
      {track("<name>a &amp; <![CDATA[<b>]]></name>" + segment(pt)), "a & <b>:120,30;"},
      {"<TRK><TRKSEG><TRKPT lat=\"1\" lon=\"2\"></TRKPT></TRKSEG></TRK>", ""},
      {"<TRK><TRKSEG><trkpt lat=\"1\" lon=\"2\"></trkpt></TRKSEG></TRK>", "未命名轨迹:2,1;"},
      // Missing, empty or unreadable lat or lon: the point is dropped.
      {track(segment("<trkpt lon=\"1\"></trkpt><trkpt lat=\"\" lon=\"1\"></trkpt><trkpt lat=\"x\" lon=\"1\"></trkpt>")), ""},
      {track(segment("<trkpt lat=\"1\" lon=\"2\"><ele>abc</ele></trkpt>")), "未命名轨迹:2,1,nan;"},
      {track(segment("<trkpt lon='2' lat = '1'><ele> 5 </ele><time> 2024&#45;01 </time><name> &lt;n&gt; </name></trkpt>")),
       "未命名轨迹:2,1,5@ 2024-01 # <n> ;"},
      // Self-closing points are points of their own.
      {track(segment("<trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"3\" lon=\"4\"><ele>7</ele><name>b</name></trkpt>")),
       "未命名轨迹:2,1;4,3,7#b;"},
      {track(segment("<trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"3\" lon=\"4\" />")), "未命名轨迹:2,1;4,3;"},
      {track(segment("<trkpt minlat=\"1\" lon=\"2\"></trkpt>")), ""},
      {track("<name>open</name>" + segment(pt)) + "<trk><trkseg>" + pt, "open:120,30;"},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(summary(kiv::io::parseGpx(gpx(body))), expected) << body;
}

TEST(ParseGpx, WaypointsFollowTheTracks) {
  const std::string body = "<wpt lat=\"1\" lon=\"2\"><name>w</name><ele>3</ele></wpt>"
                           "<wpt\tlon='4' lat='5'/>"
                           "<wpt lat=\"x\" lon=\"6\"/><wpt lon=\"7\"/><wptx lat=\"8\" lon=\"9\"/><WPT lat=\"8\" lon=\"9\"/>" +
                           track(segment("<trkpt lat=\"30\" lon=\"120\"></trkpt>") + segment("<trkpt lat=\"31\" lon=\"121\"></trkpt>"));
  EXPECT_EQ(summary(kiv::io::parseGpx(gpx(body))), "未命名轨迹:120,30;/未命名轨迹:121,31;/航点:2,1;/航点:4,5;");
}

TEST(SerializeGpx, DocumentAndEscaping) {
  EXPECT_EQ(kiv::io::serializeGpx({}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"Kiv澄野\"\n"
            "  xmlns=\"http://www.topografix.com/GPX/1/1\">\n    \n</gpx>");
  const std::vector<GpxTrack> tracks{
      {"a&b", {{30.5, 120, 5.0, "t<1>&", "n&amp;"}, {31, 121, std::nullopt, "", ""}}},
      {"empty", {}},
  };
  const std::string text = kiv::io::serializeGpx(tracks);
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"Kiv澄野\"\n"
            "  xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
            "    <trk><name>a&amp;b</name><trkseg>\n"
            "      <trkpt lat=\"30.5\" lon=\"120\"><ele>5</ele><time>t&lt;1&gt;&amp;</time><name>n&amp;amp;</name></trkpt>\n"
            "      <trkpt lat=\"31\" lon=\"121\"></trkpt>\n"
            "    </trkseg></trk>\n"
            "    <trk><name>empty</name><trkseg>\n      \n    </trkseg></trk>\n</gpx>");
  // Read back: the texts come back as they were, not escaped twice.
  const std::vector<GpxTrack> back = kiv::io::parseGpx(text);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].name, "a&b");
  EXPECT_EQ(back[0].points[0].time, "t<1>&");
  EXPECT_EQ(back[0].points[0].name, "n&amp;");
  EXPECT_EQ(back[0].points[0].lat, 30.5);
}

// The tracks of one track element's segments share its name: a long name
// over many segments is held once, not once per segment.
TEST(ParseGpx, SegmentTracksShareTheirName) {
  const std::string name(100000, 'n');
  std::string segments;
  for (int i = 0; i < 3; ++i) segments += segment("<trkpt lat=\"30\" lon=\"120\"></trkpt>");
  const std::vector<GpxTrack> tracks = kiv::io::parseGpx(gpx(track("<name>" + name + "</name>" + segments)));
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(tracks[0].name, name);
  EXPECT_EQ(tracks[1].name.str().data(), tracks[0].name.str().data());
  EXPECT_EQ(tracks[2].name.str().data(), tracks[0].name.str().data());
}

// Every waypoint is a track named "航点": one text for all of them, not a
// separate allocation per waypoint.
TEST(ParseGpx, WaypointsShareTheirName) {
  const std::vector<GpxTrack> tracks =
      kiv::io::parseGpx(gpx("<wpt lat=\"30\" lon=\"120\"></wpt><wpt lat=\"31\" lon=\"121\"></wpt>"));
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].name, "航点");
  EXPECT_EQ(tracks[1].name.str().data(), tracks[0].name.str().data());
}

}  // namespace
