// The seed of the randomised tests (tests/cpp/oracle_seed.h): taken from
// KIV_ORACLE_SEED over the pinned one, refused when the variable holds no
// plain seed, and named in what a failing test prints. Each case runs in a
// forked child, which sets the variable for itself alone and whose failures
// stay its own; what the child prints is read back from a file.
#include "tests/cpp/oracle_seed.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/cpp/child_process.h"
#include "tests/cpp/refusal.h"
#include "tests/cpp/scratch_dir.h"

namespace {

constexpr auto kDeadline = std::chrono::seconds(20);
constexpr std::uint32_t kPinned = 7;

// What `body` answers in a child whose KIV_ORACLE_SEED is `text` (unset
// when there is none).
std::string withVariable(const std::optional<std::string>& text, const std::function<std::string()>& body) {
  return kiv_test::runInChild(kDeadline, [&] {
           if (text ? ::setenv("KIV_ORACLE_SEED", text->c_str(), 1) != 0 : ::unsetenv("KIV_ORACLE_SEED") != 0) {
             return std::string("(the variable cannot be set)");
           }
           return body();
         })
      .value_or("(no answer from the child)");
}

// The seed a test pinning kPinned draws with KIV_ORACLE_SEED set to `text`.
std::string drawnSeed(const std::optional<std::string>& text) {
  return withVariable(text, [] { return std::to_string(kiv_test::OracleSeed(kPinned).value()); });
}

// What gtest prints while `body` runs in a child with KIV_ORACLE_SEED=5,
// standard output and error both going to a file.
std::string printedWithSeed5(const std::function<void()>& body) {
  const kiv_test::ScratchDir dir;
  const std::string log = dir.file("printed");
  const std::string answer = withVariable("5", [&] {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || std::fflush(stdout) != 0 || ::dup2(fd, STDOUT_FILENO) < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
      return std::string("(output cannot be caught)");
    }
    body();
    // The child leaves with _exit, which flushes nothing.
    return std::string(std::fflush(stdout) == 0 ? "" : "(output lost)");
  });
  std::ifstream printed(log, std::ios::binary);
  return answer + std::string(std::istreambuf_iterator<char>(printed), {});
}

TEST(OracleSeed, TheVariableOverridesThePinnedSeed) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "7"}, {"", "7"}, {"5", "5"}, {"0", "0"}, {"007", "7"}, {"4294967295", "4294967295"},
  };
  for (const auto& [text, seed] : cases) EXPECT_EQ(drawnSeed(text), seed) << text.value_or("(unset)");
}

// Only a plain decimal number from 0 to 2^32 - 1 is a seed; anything else is
// refused with a message that quotes it, never read as some other seed.
TEST(OracleSeed, ATextThatIsNoPlainSeedIsRefusedByName) {
  for (const std::string text : {"0x10", " 7", "7 ", "7\n", "1e3", "+7", "-1", "7.0", "seven", "4294967296",
                                 "99999999999999999999"}) {
    EXPECT_EQ(withVariable(text, [] { return kiv_test::refusal([] { kiv_test::OracleSeed seed(kPinned); }); }),
              "KIV_ORACLE_SEED must be a whole number from 0 to 4294967295, not \"" + text + "\"");
  }
}

// A failed assertion and an exception that leaves the test body each print
// the seed that replays them.
TEST(OracleSeed, AFailurePrintsTheSeed) {
  const std::string assertion = printedWithSeed5([] {
    const kiv_test::OracleSeed seed(kPinned);
    EXPECT_EQ(seed.value(), 6u) << "planted assertion";
  });
  EXPECT_NE(assertion.find("planted assertion"), std::string::npos) << assertion;
  EXPECT_NE(assertion.find("KIV_ORACLE_SEED=5"), std::string::npos) << assertion;

  const std::string exception = printedWithSeed5([] {
    try {
      const kiv_test::OracleSeed seed(kPinned);
      throw std::runtime_error("planted exception");
    } catch (const std::runtime_error&) {
    }
  });
  EXPECT_NE(exception.find("exception thrown with KIV_ORACLE_SEED=5"), std::string::npos) << exception;
}

}  // namespace
