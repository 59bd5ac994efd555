// The date parser of the photo module: the date time string format of
// ECMAScript's Date.parse, strictly, and nothing of its lenient fallbacks.
//
// Accepted, after trimming blanks, tabs, carriage returns and line feeds:
//   YYYY | YYYY-MM | YYYY-MM-DD                                  (UTC)
//   YYYY-MM[-DD] {T|t|blank} HH:mm[:ss[.fraction]] [zone]        (local without zone)
// zone: Z, z, +HH:mm, -HH:mm, +HHmm, -HHmm. The fraction takes one digit or
// more; its first three are the milliseconds, the rest are skipped unrounded.
// Ranges: month 1-12, day 1-31 (a day past the month's end runs on into the
// next month), hour 0-24 (24 only as 24:00:00.000, the next day's start),
// minute and second 0-59, offset within +-23:59 (as hours * 60 + minutes).
// Local times go through the C library's mktime, so the process's time zone
// (TZ) decides them, daylight saving included.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv::photo {

// Milliseconds since 1970-01-01T00:00:00Z, or nothing when the text is no
// date of the grammar above or the local-time conversion refuses it.
std::optional<std::int64_t> parseJsDate(std::string_view text);

}  // namespace kiv::photo
