// Quality findings: JSON form, identifiers, creation times, fixed-point text.
//
// toFixed uses std::to_chars in fixed format: the same digits as printf's
// "%.*f" (both round the exact binary value, ties to even on the exact
// value), without a locale and without a fixed-size buffer.
#include "survey/quality_finding.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/iso_time.h"

namespace kiv::quality {

json::Value toJson(CheckResult&& finding) {
  std::vector<json::Value::Member> members;
  members.reserve(6);
  members.emplace_back("type", json::Value::string(std::move(finding.type)));
  members.emplace_back("severity", json::Value::string(std::move(finding.severity)));
  if (finding.entity) members.emplace_back("entity", json::Value::string(std::move(*finding.entity)));
  if (finding.entityId) members.emplace_back("entityId", json::Value::string(std::move(*finding.entityId)));
  members.emplace_back("message", json::Value::string(std::move(finding.message)));
  if (finding.details) members.emplace_back("details", json::Value::string(std::move(*finding.details)));
  return json::Value::object(std::move(members));
}

json::Value toJson(const CheckResult& finding) { return toJson(CheckResult(finding)); }

std::string randomHex(std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  thread_local std::mt19937_64 engine = [] {
    std::random_device device("default");
    return std::mt19937_64(device());
  }();
  std::string out(n, '0');
  for (char& c : out) c = kDigits[engine() & 0xF];
  return out;
}

std::string defaultId() {
  const std::string d = randomHex(32);
  // Digits are numbered from 0 here: 12 and 16 give way to "4" and "8".
  return d.substr(0, 8) + "-" + d.substr(8, 4) + "-4" + d.substr(13, 3) + "-8" + d.substr(17, 3) + "-" +
         d.substr(20, 12);
}

std::string defaultNow() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return isoFromMillis(static_cast<std::int64_t>(seconds) * 1000);
}

std::string toFixed(double value, int digits) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // A negative precision means the default of six, as in printf.
  const int precision = digits < 0 ? 6 : digits;
  // Sign, 309 integer digits of DBL_MAX, the point and the fraction.
  std::string out(static_cast<std::size_t>(precision) + 320, '\0');
  const std::to_chars_result r =
      std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, precision);
  out.resize(static_cast<std::size_t>(r.ptr - out.data()));
  return out;
}

}  // namespace kiv::quality
