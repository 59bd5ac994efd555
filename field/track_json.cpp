// JSON forms of fixes, processed track points and track statistics.
#include "field/track_json.h"

#include "core/numfmt.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace kiv_napi {

namespace {

using kiv::json::Value;
using kiv::trajectory::LocationSource;
using kiv::trajectory::TrackPointQuality;

// A missing member leaves the field as it was (the struct's default). A present member is read
// through asNumber whatever its kind, unlike optionalNumber below, which drops any member that is
// not a number.
void readNumber(const Value& object, const char* key, double& field) {
  if (const Value* member = object.find(key)) field = member->asNumber();
}

// A member of any kind but number counts as absent.
std::optional<double> optionalNumber(const Value& object, const char* key) {
  const Value* member = object.find(key);
  if (member == nullptr || member->kind != Value::Kind::Number) return std::nullopt;
  return member->asNumber();
}

// Truncation toward zero where the result fits; the range test comes first
// so that NaN and out-of-range values never reach the conversion.
std::int64_t timestampFromNumber(double x) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  // 2^63 is exact as a double, so [-2^63, 2^63) is exactly the int64 range and the cast is
  // defined. NaN fails both comparisons. For example, 1.7e12 gives 1700000000000, -1.9 gives -1,
  // and 1e19 or NaN gives INT64_MIN.
  if (!(x >= -kTwoTo63 && x < kTwoTo63)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

// The comparison is exact and case-sensitive, so "Network", the empty text and any unknown text
// all map to LocationSource::Default.
LocationSource sourceFromText(const std::string& text) {
  if (text == "network") return LocationSource::Network;
  if (text == "fused") return LocationSource::Fused;
  if (text == "manual") return LocationSource::Manual;
  return LocationSource::Default;
}

// The members of a processed point after "lat" and "lon", in form order.
void readPointAfterPosition(const Value& value, kiv::trajectory::ProcessedTrackPoint& point) {
  // Shared by processedPointFromJson and previousPointFromJson. Absent members keep the point's
  // defaults; only alt, speed and bearing use optionalNumber.
  point.alt = optionalNumber(value, "alt");
  readNumber(value, "accuracy", point.accuracy);
  point.speed = optionalNumber(value, "speed");
  point.bearing = optionalNumber(value, "bearing");
  if (const Value* member = value.find("recordedAt")) point.recordedAt = member->asString();
  readNumber(value, "cumulativeDistanceM", point.cumulativeDistanceM);
  if (const Value* member = value.find("quality")) {
    // Only the exact text "good" gives Good. Any other string, "Good" included, marks the point
    // Filtered.
    point.quality = member->asString() == "good" ? TrackPointQuality::Good : TrackPointQuality::Filtered;
  }
}

// A member `"key":value` after the opening brace or a comma; `key` needs
// no escaping. Numbers as Value::dump writes them: NaN and infinities as null.
void appendNumberMember(std::string& out, const char* key, double x) {
  // Every member ends with a comma. appendPoint relies on this when it overwrites the final comma
  // with the closing brace.
  out += '"';
  out += key;
  out += "\":";
  if (std::isfinite(x)) {
    kiv::appendNumber(out, x);
  } else {
    out += "null";
  }
  out += ',';
}

void appendOptionalMember(std::string& out, const char* key, const std::optional<double>& x) {
  if (x) appendNumberMember(out, key, *x);
}

void appendPoint(std::string& out, const kiv::trajectory::ProcessedTrackPoint& point) {
  out += '{';
  appendNumberMember(out, "lat", point.lat);
  appendNumberMember(out, "lon", point.lon);
  appendOptionalMember(out, "alt", point.alt);
  appendNumberMember(out, "accuracy", point.accuracy);
  appendOptionalMember(out, "speed", point.speed);
  appendOptionalMember(out, "bearing", point.bearing);
  // recordedAt goes through Value::dumpTo so the text is escaped as JSON. The commas on both sides
  // of the quality member stand in for the comma this string member does not add.
  out += "\"recordedAt\":";
  Value::string(point.recordedAt).dumpTo(out);
  out += point.quality == TrackPointQuality::Good ? ",\"quality\":\"good\"," : ",\"quality\":\"filtered\",";
  appendNumberMember(out, "cumulativeDistanceM", point.cumulativeDistanceM);
  // cumulativeDistanceM is always written last, so the last character here is its comma, which
  // becomes '}'.
  out.back() = '}';
}

}  // namespace

kiv::trajectory::LocationFix fixFromJson(const Value& value) {
  kiv::trajectory::LocationFix fix;
  readNumber(value, "lat", fix.lat);
  readNumber(value, "lon", fix.lon);
  fix.altitude = optionalNumber(value, "altitude");
  readNumber(value, "accuracy", fix.accuracy);
  fix.speed = optionalNumber(value, "speed");
  fix.bearing = optionalNumber(value, "bearing");
  // An out-of-range or NaN timestamp becomes INT64_MIN rather than an undefined conversion.
  if (const Value* member = value.find("timestamp")) fix.timestamp = timestampFromNumber(member->asNumber());
  if (const Value* member = value.find("source")) fix.source = sourceFromText(member->asString());
  // A present isMock that is not a boolean reads as false; an absent one leaves the default.
  if (const Value* member = value.find("isMock")) fix.isMock = member->kind == Value::Kind::Boolean && member->asBool();
  return fix;
}

kiv::trajectory::ProcessedTrackPoint processedPointFromJson(const Value& value) {
  kiv::trajectory::ProcessedTrackPoint point;
  readNumber(value, "lat", point.lat);
  readNumber(value, "lon", point.lon);
  readPointAfterPosition(value, point);
  return point;
}

std::optional<kiv::trajectory::ProcessedTrackPoint> previousPointFromJson(const Value& value) {
  kiv::trajectory::ProcessedTrackPoint point;
  const std::optional<double> lat = optionalNumber(value, "lat");
  const std::optional<double> lon = optionalNumber(value, "lon");
  // The other members are read before the position test, so any error reading them is raised even
  // when the result would be nullopt.
  readPointAfterPosition(value, point);
  // Both lat and lon must be finite numbers. A missing, wrongly typed, NaN or infinite coordinate
  // means there is no previous point.
  if (!lat || !lon || !std::isfinite(*lat) || !std::isfinite(*lon)) return std::nullopt;
  point.lat = *lat;
  point.lon = *lon;
  return point;
}

std::string processedPointJson(const kiv::trajectory::ProcessedTrackPoint& point) {
  std::string out;
  appendPoint(out, point);
  return out;
}

std::string processedPointsJson(const std::vector<kiv::trajectory::ProcessedTrackPoint>& points) {
  std::string out;
  // About 200 bytes a point; one reservation avoids most regrowth.
  out.reserve(2 + points.size() * 200);
  out += '[';
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) out += ',';
    appendPoint(out, points[i]);
  }
  out += ']';
  return out;
}

std::vector<kiv::trajectory::ProcessedTrackPoint> pointsFromJson(const Value& value) {
  std::vector<kiv::trajectory::ProcessedTrackPoint> points;
  // A value that is not an array yields an empty list, not an error. Each item is read as a
  // processed point, so an item with no lat keeps the default.
  if (value.kind != Value::Kind::Array) return points;
  const std::vector<Value>& items = value.asArray();
  points.reserve(items.size());
  for (const Value& item : items) points.push_back(processedPointFromJson(item));
  return points;
}

// Value::dump writes a NaN number as null.
Value statisticsToJson(const kiv::trajectory::TrackStatistics& stats) {
  // The counts are cast to double, which holds them exactly up to 2^53.
  return Value::object({
      {"totalDistanceM", Value::number(stats.totalDistanceM)},
      {"durationSeconds", Value::number(stats.durationSeconds)},
      {"avgSpeedMs", Value::number(stats.avgSpeedMs)},
      {"pointCount", Value::number(static_cast<double>(stats.pointCount))},
      {"goodPoints", Value::number(static_cast<double>(stats.goodPoints))},
      {"filteredPoints", Value::number(static_cast<double>(stats.filteredPoints))},
  });
}

}  // namespace kiv_napi
