// ISO 8601 UTC text of a time given as milliseconds since 1970-01-01T00:00Z,
// in the form of ECMAScript's Date.prototype.toISOString:
// "YYYY-MM-DDTHH:MM:SS.mmmZ" for years 0 to 9999, and the year as a sign and
// at least six digits ("+012345-…", "-000001-…") outside that range.
//
// The day is found by floor division, so times before 1970 fall on the day
// before with a non-negative rest (-1 is 1969-12-31T23:59:59.999Z). Days map
// to proleptic Gregorian dates by Howard Hinnant's civil_from_days, which is
// exact over the whole 64-bit millisecond range.
#pragma once

#include <cstdint>
#include <string>

namespace kiv {

std::string isoFromMillis(std::int64_t millis);

}  // namespace kiv
