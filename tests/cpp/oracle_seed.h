// The seed of a randomised test, named in every failure of that test.
//
// The seed is KIV_ORACLE_SEED when that is set, so that a run can sweep
// many seeds (scripts/seed_sweep.sh) and a failure seen in a CI log can be
// replayed; otherwise it is the seed the test pins, so that an ordinary run
// draws what it always drew. The variable is read as the JavaScript tests
// read it (tests/js/seeded_random.mjs): a whole number below 2^32, anything
// else refused rather than taken for some other seed.
//
// While an OracleSeed lives, every failed assertion prints the seed through
// a gtest trace. An exception that leaves the test body is reported by
// gtest only once the trace is gone, so the destructor, running in that
// unwinding, records a failure of its own that names the seed.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>

namespace kiv_test {

class OracleSeed {
 public:
  explicit OracleSeed(std::uint32_t pinned, std::source_location where = std::source_location::current())
      : value_(fromEnvironment().value_or(pinned)),
        note_("KIV_ORACLE_SEED=" + std::to_string(value_)),
        where_(where),
        trace_(where.file_name(), static_cast<int>(where.line()), note_),
        exceptionsBefore_(std::uncaught_exceptions()) {}

  ~OracleSeed() {
    if (std::uncaught_exceptions() > exceptionsBefore_) {
      ADD_FAILURE_AT(where_.file_name(), static_cast<int>(where_.line())) << "exception thrown with " << note_;
    }
  }

  OracleSeed(const OracleSeed&) = delete;
  OracleSeed& operator=(const OracleSeed&) = delete;

  std::uint32_t value() const { return value_; }

 private:
  static std::optional<std::uint32_t> fromEnvironment() {
    const char* text = std::getenv("KIV_ORACLE_SEED");
    if (text == nullptr || *text == '\0') return std::nullopt;
    const char* end = text + std::strlen(text);
    std::uint32_t seed = 0;
    const auto [stop, error] = std::from_chars(text, end, seed);
    if (error != std::errc() || stop != end) {
      throw std::invalid_argument(std::string("KIV_ORACLE_SEED must be a whole number from 0 to 4294967295, not \"") +
                                  text + "\"");
    }
    return seed;
  }

  std::uint32_t value_;
  std::string note_;
  std::source_location where_;
  ::testing::ScopedTrace trace_;
  int exceptionsBefore_;
};

}  // namespace kiv_test
