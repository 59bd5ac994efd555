// ISO 8601 text of epoch milliseconds; the rules are in iso_time.h.
#include "core/iso_time.h"

#include <cinttypes>
#include <cstdio>

namespace kiv {

namespace {

// 24 × 3600 × 1000 milliseconds; every day here has the same length, so no leap second is ever
// counted.
constexpr std::int64_t kMillisPerDay = 86400000;

struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};

// Days since 1970-01-01 to a proleptic Gregorian date (civil_from_days).
CivilDate civilFromDays(std::int64_t days) {
  // Shifts the count to start at 0000-03-01, so each year ends with February and its leap day;
  // days 0 gives 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306, mp 10, which is
  // 1970-01-01.
  days += 719468;
  // Floor division by the 146097-day 400-year era, for negative counts as well.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<std::uint64_t>(days - era * 146097);                      // [0, 146096]
  const std::uint64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;  // [0, 399]
  const std::uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);            // [0, 365]
  const std::uint64_t mp = (5 * dayOfYear + 2) / 153;                                          // [0, 11]
  const auto day = static_cast<unsigned>(dayOfYear - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February (mp 10 and 11) fall in the next calendar year, since the year is counted
  // from March.
  const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

std::string isoFromMillis(std::int64_t millis) {
  // Floor division and a non-negative rest (INT64_MIN divides safely).
  std::int64_t days = millis / kMillisPerDay;
  // For -86400001 the quotient is -1 and the rest -1, corrected to day -2 with rest 86399999:
  // 1969-12-30T23:59:59.999Z.
  std::int64_t rest = millis % kMillisPerDay;
  if (rest < 0) {
    rest += kMillisPerDay;
    --days;
  }
  const CivilDate date = civilFromDays(days);
  const int hours = static_cast<int>(rest / 3600000);
  const int minutes = static_cast<int>(rest / 60000 % 60);
  const int seconds = static_cast<int>(rest / 1000 % 60);
  const int ms = static_cast<int>(rest % 1000);

  char year[32];
  if (date.year >= 0 && date.year <= 9999) {
    std::snprintf(year, sizeof year, "%04" PRId64, date.year);
  } else {
    // The year is negated in unsigned arithmetic, so no signed value overflows.
    const std::uint64_t magnitude =
        date.year < 0 ? 0 - static_cast<std::uint64_t>(date.year) : static_cast<std::uint64_t>(date.year);
    std::snprintf(year, sizeof year, "%s%06" PRIu64, date.year < 0 ? "-" : "+", magnitude);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%s-%02u-%02uT%02d:%02d:%02d.%03dZ", year, date.month, date.day, hours, minutes,
                seconds, ms);
  return text;
}

}  // namespace kiv
