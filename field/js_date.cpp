// Date parsing for photo times: a hand-written scanner over the byte
// positions of the trimmed text, as the grammar in js_date.h gives it.
//
// Calendar arithmetic is the proleptic Gregorian day count of H. Hinnant's
// days_from_civil; the day of month is added as an offset from the first,
// so a day 31 of a 30-day month lands on the next month's first day, as
// JavaScript engines read it.
//
// A local time mktime cannot convert is refused. mktime reports that with
// -1, which is also the valid time one second before the epoch: that one
// local second is refused too.
#include "field/js_date.h"

#include <ctime>

namespace kiv::photo {

namespace {

constexpr std::int64_t kMillisPerSecond = 1000;
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr int kMaxOffsetMinutes = 23 * 60 + 59;

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isTrimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && isTrimmed(s.back())) s.remove_suffix(1);
  return s;
}

// Days from 1970-01-01 to the first of the month (month 1-12).
std::int64_t daysFromCivil(std::int64_t year, int month) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Byte tests on the trimmed text by 0-based position; a position past the
// end holds nothing.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::size_t size() const { return text_.size(); }
  bool at(std::size_t pos, char c) const { return pos < text_.size() && text_[pos] == c; }
  bool digit(std::size_t pos) const { return pos < text_.size() && text_[pos] >= '0' && text_[pos] <= '9'; }

  // The fixed-width decimal field [pos, pos + width); false when the text is
  // too short or a byte is no digit.
  bool number(std::size_t pos, std::size_t width, int& out) const {
    int value = 0;
    for (std::size_t i = pos; i < pos + width; ++i) {
      if (!digit(i)) return false;
      value = value * 10 + (text_[i] - '0');
    }
    out = value;
    return true;
  }

 private:
  std::string_view text_;
};

struct Fields {
  int year = 0;
  int month = 1;
  int day = 1;
  bool hasTime = false;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  bool hasZone = false;
  int offsetMinutes = 0;  // signed
};

// The time part from `pos` (just after the separator) to the end.
bool scanTime(const Scanner& s, std::size_t pos, Fields& f) {
  if (!s.number(pos, 2, f.hour) || !s.at(pos + 2, ':') || !s.number(pos + 3, 2, f.minute)) return false;
  pos += 5;
  f.hasTime = true;
  if (s.at(pos, ':')) {
    if (!s.number(pos + 1, 2, f.second)) return false;
    pos += 3;
    if (s.at(pos, '.')) {
      ++pos;
      if (!s.digit(pos)) return false;
      int scale = 100;
      for (; s.digit(pos); ++pos) {
        int d = 0;
        s.number(pos, 1, d);
        f.millisecond += d * scale;
        scale /= 10;  // the fourth digit on adds nothing
      }
    }
  }
  if (pos == s.size()) return true;
  if (s.at(pos, 'Z') || s.at(pos, 'z')) {
    f.hasZone = true;
    return pos + 1 == s.size();
  }
  const bool plus = s.at(pos, '+');
  if (!plus && !s.at(pos, '-')) return false;
  int hours = 0;
  int minutes = 0;
  if (!s.number(pos + 1, 2, hours)) return false;
  pos += 3;
  if (s.at(pos, ':')) ++pos;
  if (!s.number(pos, 2, minutes)) return false;  // hours alone are refused
  pos += 2;
  f.hasZone = true;
  f.offsetMinutes = (plus ? 1 : -1) * (hours * 60 + minutes);
  return pos == s.size();
}

bool scan(const Scanner& s, Fields& f) {
  if (s.size() < 4 || !s.number(0, 4, f.year)) return false;
  if (s.size() == 4) return true;
  if (!s.at(4, '-') || !s.number(5, 2, f.month)) return false;
  if (s.size() == 7) return true;
  std::size_t separator = 7;  // year and month directly followed by a time
  if (s.at(7, '-')) {
    if (!s.number(8, 2, f.day)) return false;
    if (s.size() == 10) return true;
    separator = 10;
  }
  if (!s.at(separator, 'T') && !s.at(separator, 't') && !s.at(separator, ' ')) return false;
  return scanTime(s, separator + 1, f);
}

bool inRange(const Fields& f) {
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31) return false;
  if (f.hour > 24 || f.minute > 59 || f.second > 59) return false;
  if (f.hour == 24 && (f.minute != 0 || f.second != 0 || f.millisecond != 0)) return false;
  return f.offsetMinutes >= -kMaxOffsetMinutes && f.offsetMinutes <= kMaxOffsetMinutes;
}

std::int64_t utcMillis(const Fields& f) {
  const std::int64_t days = daysFromCivil(f.year, f.month) + (f.day - 1);
  const std::int64_t seconds = days * kSecondsPerDay + f.hour * 3600 + f.minute * 60 + f.second;
  return seconds * kMillisPerSecond + f.millisecond;
}

std::optional<std::int64_t> localMillis(const Fields& f) {
  std::tm tm{};
  tm.tm_sec = f.second;
  tm.tm_min = f.minute;
  tm.tm_hour = f.hour;
  tm.tm_mday = f.day;
  tm.tm_mon = f.month - 1;
  tm.tm_year = f.year - 1900;
  tm.tm_isdst = -1;  // the conversion decides daylight saving
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(t) * kMillisPerSecond + f.millisecond;
}

}  // namespace

std::optional<std::int64_t> parseJsDate(std::string_view text) {
  const Scanner s(trim(text));
  Fields f;
  if (!scan(s, f) || !inRange(f)) return std::nullopt;
  if (f.hasZone) return utcMillis(f) - f.offsetMinutes * 60 * kMillisPerSecond;
  if (!f.hasTime) return utcMillis(f);
  return localMillis(f);
}

}  // namespace kiv::photo
