// Quality findings: the record one project check produces, its JSON form,
// and the identifier, clock and number texts the checks put into findings.
//
// The JSON form carries what the host stores and shows: "type", "severity",
// "entity" and "entityId" when the finding names a record, "message", and
// "details" when set. The id, project id and creation time stay in the
// record; an absent optional member is left out, never written as null.
//
// Identifiers have the layout of a version-4 UUID whose variant digit is
// always 8; creation times are UTC to the second, written with ".000Z".
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/json.h"

namespace kiv::quality {

struct CheckResult {
  std::string id;
  std::string projectId;
  std::string type;      // check code, such as "duplicate_code"
  std::string severity;  // "error", "warning" or "info"
  std::optional<std::string> entity;    // "survey_point" or "sample"
  std::optional<std::string> entityId;  // set exactly when entity is
  std::string message;
  std::optional<std::string> details;  // no check sets it
  std::string createdAt;
};

json::Value toJson(const CheckResult& finding);
// The same, taking the texts over from a finding that is no longer needed.
json::Value toJson(CheckResult&& finding);

// n lowercase hexadecimal digits, each the low four bits of one output of
// this thread's 64-bit Mersenne Twister, seeded once per thread with one
// 32-bit value from std::random_device.
std::string randomHex(std::size_t n);

// "xxxxxxxx-xxxx-4xxx-8xxx-xxxxxxxxxxxx" from 32 drawn digits; digits 13 and
// 17 are drawn and dropped for the fixed "4" and "8".
std::string defaultId();

// The system clock in whole seconds as "YYYY-MM-DDTHH:MM:SS.000Z".
std::string defaultNow();

// value in fixed-point notation with `digits` digits after the point,
// rounded from the exact binary value as printf's "%.*f" rounds (a negative
// value keeps its sign, also when it rounds to zero); "NaN", "Infinity" and
// "-Infinity" for the non-finite values. The whole text is returned however
// long it is (1e300 gives 304 characters with 2 digits) rather than cut at a
// fixed buffer size.
std::string toFixed(double value, int digits);

}  // namespace kiv::quality
