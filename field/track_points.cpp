// Track points: a kept fix becomes a processed point (time text, quality,
// distance travelled), with a plausibility filter on the implied speed;
// statistics of a stored track; Douglas-Peucker simplification mapped back
// to the stored points; and the reading of the time texts back into epoch
// milliseconds.
//
// Time texts are read with the lenient rules hosts have always relied on
// (a scanf-like reading of "Y-M-DTh:m:s.fZ": blanks and a sign may precede
// each number, no range tests, trailing text ignored), with three sound
// departures: the fraction is a decimal fraction of a second (".5" is 500
// ms; digits past the third are dropped, not rounded), a "+HH:MM" or
// "-HH:MM" offset directly after the seconds or the fraction is applied,
// and numbers or results outside 64 bits give no value instead of wrapping.
//
// The plausibility filter also takes any movement at a fix time not later
// than the previous point's as a jump (filtered, no distance added): the
// implied speed has no finite value then, and counting such steps in full
// let one repeated or reordered fix time add a jump of any length to the
// track. A step of 0 m at the same time stays good.
//
// Simplification keeps exactly the points Douglas-Peucker chose, by index:
// matching kept coordinates back to points within a window would take an
// earlier point that happens to lie close to a kept one.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/iso_time.h"
#include "field/track_time_difference.h"
#include "field/trajectory.h"
#include "geo/geometry.h"

namespace kiv::trajectory {

namespace {

// Above this implied speed (m/s) a point is taken as a position jump.
constexpr double kMaxPlausibleSpeedMs = 40.0;
constexpr std::int64_t kMsPerDay = 86400000;

using Wide = __int128;

// A left-to-right reader of a time text.
class TimeTextScanner {
 public:
  explicit TimeTextScanner(std::string_view text) : text_(text) {}

  bool overflowed() const { return overflowed_; }

  bool literal(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // A whole number after optional white space and sign; nothing when no
  // digit follows. A magnitude beyond 64 bits marks the text overflowed.
  std::optional<std::int64_t> integer() {
    bool negative = false;
    if (!numberStart(negative)) return std::nullopt;
    Wide magnitude = 0;
    const Wide limit = negative ? -Wide(std::numeric_limits<std::int64_t>::min())
                                : Wide(std::numeric_limits<std::int64_t>::max());
    while (pos_ < text_.size() && isDigit(text_[pos_])) {
      magnitude = magnitude * 10 + (text_[pos_++] - '0');
      if (magnitude > limit) {
        overflowed_ = true;
        return std::nullopt;
      }
    }
    return static_cast<std::int64_t>(negative ? -magnitude : magnitude);
  }

  // A fraction of a second as milliseconds: the first three digits, short
  // ones padded with zeros on the right; further digits are read and
  // dropped.
  std::optional<std::int64_t> fractionMillis() {
    bool negative = false;
    if (!numberStart(negative)) return std::nullopt;
    std::int64_t millis = 0;
    int digits = 0;
    for (; pos_ < text_.size() && isDigit(text_[pos_]); ++pos_, ++digits) {
      if (digits < 3) millis = millis * 10 + (text_[pos_] - '0');
    }
    for (; digits < 3; ++digits) millis *= 10;
    return negative ? -millis : millis;
  }

  // "+HH:MM" or "-HH:MM" at the current position, as signed milliseconds.
  std::optional<std::int64_t> zoneOffsetMillis() const {
    const std::string_view rest = text_.substr(pos_);
    if (rest.size() < 6 || (rest[0] != '+' && rest[0] != '-') || !isDigit(rest[1]) || !isDigit(rest[2]) ||
        rest[3] != ':' || !isDigit(rest[4]) || !isDigit(rest[5])) {
      return std::nullopt;
    }
    const std::int64_t hours = (rest[1] - '0') * 10 + (rest[2] - '0');
    const std::int64_t minutes = (rest[4] - '0') * 10 + (rest[5] - '0');
    const std::int64_t millis = hours * 3600000 + minutes * 60000;
    return rest[0] == '-' ? -millis : millis;
  }

 private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  // The white space scanf skips before a number.
  static bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  }

  // Moves past white space and a sign when a digit follows them.
  bool numberStart(bool& negative) {
    std::size_t p = pos_;
    while (p < text_.size() && isSpace(text_[p])) ++p;
    negative = false;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
    if (p >= text_.size() || !isDigit(text_[p])) return false;
    pos_ = p;
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool overflowed_ = false;
};

Wide floorDiv(Wide a, Wide b) {
  const Wide q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (Hinnant's
// days_from_civil), applied to the fields as read: no field is range-tested,
// and a negative month counts as a large one, as an unsigned month does.
Wide daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  const bool janOrFeb = static_cast<std::uint64_t>(month) <= 2;
  const Wide y = janOrFeb ? Wide(year) - 1 : Wide(year);
  const Wide era = floorDiv(y, 400);
  const Wide yoe = y - era * 400;
  const Wide shiftedMonth = janOrFeb ? Wide(month) + 9 : Wide(month) - 3;
  const Wide doy = (153 * shiftedMonth + 2) / 5 + day - 1;
  const Wide doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Epoch milliseconds of a time text, or nothing when fewer than six numbers
// (year to second) are read, a number does not fit in 64 bits, or the
// result does not.
std::optional<std::int64_t> parseIsoMillis(std::string_view text) {
  static constexpr char kSeparators[] = {'-', '-', 'T', ':', ':'};
  TimeTextScanner scan(text);
  std::int64_t fields[6] = {};
  for (int i = 0; i < 6; ++i) {
    if (i > 0 && !scan.literal(kSeparators[i - 1])) return std::nullopt;
    const std::optional<std::int64_t> number = scan.integer();
    if (!number) return std::nullopt;
    fields[i] = *number;
  }
  std::int64_t millis = 0;
  if (scan.literal('.')) {
    if (const std::optional<std::int64_t> fraction = scan.fractionMillis()) millis = *fraction;
  }
  const std::int64_t offset = scan.zoneOffsetMillis().value_or(0);

  const Wide value = daysFromCivil(fields[0], fields[1], fields[2]) * kMsPerDay + Wide(fields[3]) * 3600000 +
                     Wide(fields[4]) * 60000 + Wide(fields[5]) * 1000 + millis - offset;
  if (value < std::numeric_limits<std::int64_t>::min() || value > std::numeric_limits<std::int64_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

double parsedMillisOrNaN(const std::string& text) {
  const std::optional<std::int64_t> millis = parseIsoMillis(text);
  return millis ? static_cast<double>(*millis) : std::numeric_limits<double>::quiet_NaN();
}

// Whether a step of `stepM` metres to a fix at `fixMs` from a point
// recorded at `previousTime` is a position jump: faster than a vehicle, or
// any movement at all when the fix is not later than the previous point
// (devices repeat and reorder fix times, and no time means no plausible
// speed). Without a readable previous time there is nothing to compare, and
// the step counts.
bool isPositionJump(double stepM, std::int64_t fixMs, const std::string& previousTime) {
  const std::optional<std::int64_t> previousMs = parseIsoMillis(previousTime);
  if (!previousMs) return false;
  const double dt = differenceAsDouble(fixMs, *previousMs) / 1000;
  if (dt <= 0) return stepM > 0;
  return stepM / dt > kMaxPlausibleSpeedMs;
}

}  // namespace

std::string TrajectoryService::isoFromMillis(std::int64_t millis) {
  return kiv::isoFromMillis(millis);
}

// Quality is filtered unless the accuracy compares as within the limit, so
// a NaN accuracy or limit gives filtered.
ProcessedTrackPoint TrajectoryService::buildProcessedPoint(const LocationFix& fix) const {
  ProcessedTrackPoint point;
  point.lat = fix.lat;
  point.lon = fix.lon;
  point.alt = fix.altitude;
  point.accuracy = fix.accuracy;
  point.speed = fix.speed;
  point.bearing = fix.bearing;
  point.recordedAt = isoFromMillis(fix.timestamp);
  point.quality = fix.accuracy <= config_.maxAccuracyM ? TrackPointQuality::Good : TrackPointQuality::Filtered;
  point.cumulativeDistanceM = 0;
  return point;
}

std::optional<ProcessedTrackPoint> TrajectoryService::processTrackPoint(
    const LocationFix& fix, const std::optional<ProcessedTrackPoint>& previous) const {
  if (!isValidFix(fix) || fix.accuracy > config_.maxAccuracyM) return std::nullopt;
  ProcessedTrackPoint point = buildProcessedPoint(fix);
  point.quality = TrackPointQuality::Good;
  if (!previous) return point;

  const double step = haversineDistance(previous->lat, previous->lon, fix.lat, fix.lon);
  if (isPositionJump(step, fix.timestamp, previous->recordedAt)) {
    point.quality = TrackPointQuality::Filtered;
    point.cumulativeDistanceM = previous->cumulativeDistanceM;
    return point;
  }
  point.cumulativeDistanceM = previous->cumulativeDistanceM + step;
  return point;
}

TrackStatistics TrajectoryService::getTrackStatistics(const std::vector<ProcessedTrackPoint>& points) const {
  TrackStatistics stats;
  if (points.empty()) return stats;
  // The distance is the last point's running total, not a sum.
  stats.totalDistanceM = points.back().cumulativeDistanceM;
  const double first = parsedMillisOrNaN(points.front().recordedAt);
  const double last = parsedMillisOrNaN(points.back().recordedAt);
  stats.durationSeconds = (last - first) / 1000;
  // NaN and negative durations give 0, as a zero one does.
  stats.avgSpeedMs = stats.durationSeconds > 0 ? stats.totalDistanceM / stats.durationSeconds : 0;
  stats.pointCount = static_cast<std::int64_t>(points.size());
  for (const ProcessedTrackPoint& point : points) {
    if (point.quality == TrackPointQuality::Good) ++stats.goodPoints;
  }
  stats.filteredPoints = stats.pointCount - stats.goodPoints;
  return stats;
}

std::vector<ProcessedTrackPoint> TrajectoryService::simplifyPoints(const std::vector<ProcessedTrackPoint>& points,
                                                                   double tolerance) const {
  std::vector<geometry::Point2D> plane;
  plane.reserve(points.size());
  for (const ProcessedTrackPoint& point : points) plane.push_back({point.lon, point.lat});
  const std::vector<std::size_t> indices = geometry::douglasPeuckerIndices(plane, tolerance);
  std::vector<ProcessedTrackPoint> kept;
  kept.reserve(indices.size());
  for (const std::size_t i : indices) kept.push_back(points[i]);
  return kept;
}

}  // namespace kiv::trajectory
