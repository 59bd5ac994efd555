// The survey records' JSON writers over the three sinks: the exact count is
// the size of the text, and the cheap bound is never below it, reaching it
// for a record made only of the longest number text and of bytes that each
// take a six-byte escape. (That the text is what a JSON writer makes is
// checked against Node's JSON.stringify in tests/js.)
#include "exchange/records_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/json_sink.h"
#include "core/numfmt.h"

namespace {

using kiv::io::CsvPoint;
using kiv::io::GpxTrack;
using kiv::io::GpxTrackPoint;
using kiv::io::KmlCoordinate;
using kiv::io::KmlCoordType;
using kiv::io::KmlFeature;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Written "-0.0000018449198372889998": kMaxNumberText bytes.
constexpr double kLongestNumber = -1.8449198372889998e-6;
// Every byte below 0x20 but the five with a short escape takes six.
const std::string kSixByteEscapes(40, '\x01');

const std::vector<std::string> kTexts{"", "plain", "孔 1", "q\"b\\s", "\b\t\n\f\r", std::string("nul\0x", 5), "\x7f\x80\xff",
                                      kSixByteEscapes};
const std::vector<double> kNumbers{0, -0.0, 30, 120.25, 1e21, 1e-7, 5e-324, kLongestNumber, kNaN, kInfinity, -kInfinity};

struct Sizes {
  std::string text;
  std::uint64_t count;
  std::uint64_t bound;
};

template <typename Record>
Sizes sizesOf(const std::vector<Record>& records) {
  Sizes sizes;
  kiv::json::JsonTextSink text{sizes.text};
  kiv::io::writeRecordsJson(text, records);
  kiv::json::JsonSizeSink count;
  kiv::io::writeRecordsJson(count, records);
  kiv::json::JsonSizeBoundSink bound;
  kiv::io::writeRecordsJson(bound, records);
  sizes.count = count.bytes;
  sizes.bound = bound.bytes;
  return sizes;
}

template <typename Record>
void expectCountedAndBounded(const std::vector<Record>& records) {
  const Sizes sizes = sizesOf(records);
  EXPECT_EQ(sizes.count, sizes.text.size()) << sizes.text;
  EXPECT_GE(sizes.bound, sizes.text.size()) << sizes.text;
}

std::vector<CsvPoint> csvPoints() {
  std::vector<CsvPoint> points;
  for (std::size_t i = 0; i < kTexts.size() * kNumbers.size(); ++i) {
    const double x = kNumbers[i % kNumbers.size()];
    const std::string& text = kTexts[i % kTexts.size()];
    CsvPoint p{text, x, std::nullopt, x, i % 2 ? std::optional<double>(x) : std::nullopt, -x, text, kTexts[i / kNumbers.size()]};
    points.push_back(p);
  }
  points.push_back(CsvPoint{});
  return points;
}

std::vector<KmlFeature> kmlFeatures() {
  std::vector<KmlFeature> features;
  for (std::size_t i = 0; i < kTexts.size(); ++i) {
    KmlFeature f;
    f.name = kTexts[i];
    if (i % 3 != 0) f.description = kTexts[(i + 1) % kTexts.size()];  // also present and empty
    f.coordType = static_cast<KmlCoordType>(i % 4);                   // 3 is written "point"
    for (double x : kNumbers) f.coordinates.push_back(KmlCoordinate{x, -x, i % 2 ? std::optional<double>(x) : std::nullopt});
    features.push_back(f);
  }
  features.push_back(KmlFeature{});
  return features;
}

std::vector<GpxTrack> gpxTracks() {
  std::vector<GpxTrack> tracks;
  for (std::size_t i = 0; i < kTexts.size(); ++i) {
    GpxTrack t;
    t.name = kTexts[i];
    for (double x : kNumbers) {
      t.points.push_back(GpxTrackPoint{x, -x, i % 2 ? std::optional<double>(x) : std::nullopt, kTexts[(i + 1) % kTexts.size()],
                                       kTexts[(i + 2) % kTexts.size()]});
    }
    tracks.push_back(t);
  }
  tracks.push_back(GpxTrack{});
  return tracks;
}

TEST(RecordsJson, ExactCountIsTheTextSizeAndTheBoundNeverFallsShort) {
  expectCountedAndBounded(csvPoints());
  expectCountedAndBounded(kmlFeatures());
  expectCountedAndBounded(gpxTracks());
  expectCountedAndBounded(std::vector<GpxTrack>{});
}

TEST(RecordsJson, BoundReachesTheTextForTheLongestPieces) {
  GpxTrack track;
  track.name = kSixByteEscapes;
  track.points.push_back(GpxTrackPoint{kLongestNumber, kLongestNumber, kLongestNumber, kSixByteEscapes, kSixByteEscapes});
  const Sizes sizes = sizesOf(std::vector<GpxTrack>{track});
  ASSERT_EQ(kiv::formatNumber(kLongestNumber).size(), kiv::kMaxNumberText);
  EXPECT_EQ(sizes.bound, sizes.text.size()) << sizes.text;
}

TEST(RecordsJson, EmptyAndOptionalMembers) {
  EXPECT_EQ(sizesOf(std::vector<GpxTrack>{GpxTrack{}}).text, R"([{"points":[]}])");
  KmlFeature feature;
  feature.description = "";
  feature.coordType = KmlCoordType::polygon;
  feature.coordinates.push_back(KmlCoordinate{1, 2, kNaN});
  EXPECT_EQ(sizesOf(std::vector<KmlFeature>{feature}).text,
            R"([{"name":"","coordType":"polygon","coordinates":[{"lat":1,"lon":2,"alt":null}]}])");
  EXPECT_EQ(sizesOf(std::vector<CsvPoint>{CsvPoint{}}).text, R"([{"code":"","type":"","note":""}])");
}

}  // namespace
