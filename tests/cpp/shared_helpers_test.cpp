// Helpers shared by several subsystems: ISO text of epoch milliseconds,
// result rows as JSON, seeded id engines, saturating conversions, and the
// file layer's exclusive replacement and move-aside.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <set>

#include "assistant/saturate.h"
#include "core/db.h"
#include "core/db_json.h"
#include "core/fs.h"
#include "core/iso_time.h"
#include "core/random_seed.h"
#include "tests/cpp/child_process.h"
#include "tests/cpp/oracle_seed.h"
#include "tests/cpp/refusal.h"
#include "tests/cpp/scratch_dir.h"

namespace {

using kiv_test::ScratchDir;

// Reads a whole file as text through the file layer under test.
std::string slurp(const std::string& path) { return kiv::fs::readFileUtf8(path); }

// Texts printed by Node's Date.prototype.toISOString for the same values.
TEST(IsoFromMillis, MatchesEcmaScriptToIsoString) {
  // Covers a negative millisecond, a leap day, years beyond 9999 written with a sign and six
  // digits, a negative year, and the ±8.64e15 ends of the ECMAScript time range.
  const std::pair<long long, const char*> cases[] = {
      {0LL, "1970-01-01T00:00:00.000Z"},
      {-1LL, "1969-12-31T23:59:59.999Z"},
      {951782400000LL, "2000-02-29T00:00:00.000Z"},
      {253402300800000LL, "+010000-01-01T00:00:00.000Z"},
      {-62167219200001LL, "-000001-12-31T23:59:59.999Z"},
      {8640000000000000LL, "+275760-09-13T00:00:00.000Z"},
      {-8640000000000000LL, "-271821-04-20T00:00:00.000Z"},
      {1700000000123LL, "2023-11-14T22:13:20.123Z"},
  };
  for (const auto& [millis, text] : cases) EXPECT_EQ(kiv::isoFromMillis(millis), text) << millis;
}

// Against the C library's calendar over years 0..9999.
TEST(IsoFromMillis, AgreesWithGmtime) {
  const kiv_test::OracleSeed seed(42);
  std::mt19937_64 engine(seed.value());
  // From 0000-01-01T00:00:00.000Z to 9999-12-31T23:59:59.999Z, where the four-digit year format
  // below applies.
  std::uniform_int_distribution<long long> span(-62167219200000LL, 253402300799999LL);
  for (int i = 0; i < 20000; ++i) {
    const long long millis = span(engine);
    long long seconds = millis / 1000;
    long long rest = millis % 1000;
    // Floors toward negative infinity so the milliseconds stay between 0 and 999. For -1, seconds
    // is 0 and rest is -1, which is corrected to rest 999 and seconds -1; gmtime reads that as
    // 1969-12-31T23:59:59.
    if (rest < 0) {
      rest += 1000;
      --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    ASSERT_NE(::gmtime_r(&t, &parts), nullptr);
    char expected[64];
    // %04lld writes year 0 as 0000, matching the unsigned form expected inside this range.
    std::snprintf(expected, sizeof expected, "%04lld-%02d-%02dT%02d:%02d:%02d.%03lldZ", parts.tm_year + 1900LL,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, rest);
    ASSERT_EQ(kiv::isoFromMillis(millis), expected) << millis;
  }
}

TEST(IsoFromMillis, WholeRangeIsWritten) {
  // The int64 extremes lie far beyond the ECMAScript range, yet they still produce text rather
  // than throwing.
  EXPECT_EQ(kiv::isoFromMillis(std::numeric_limits<std::int64_t>::max()).back(), 'Z');
  EXPECT_EQ(kiv::isoFromMillis(std::numeric_limits<std::int64_t>::min()).front(), '-');
}

TEST(RowToJson, ColumnKindsAndRepeatedNames) {
  kiv::db::Database db(":memory:");
  // Two columns named a, a blob holding zero bytes, and 2^53+1, a value no double can hold.
  auto statement = db.prepare("SELECT 1 AS a, 2 AS a, 2.5 AS r, 'text' AS t, NULL AS n, x'41004200' AS b, "
                              "9007199254740993 AS big");
  ASSERT_TRUE(statement.step());
  const kiv::json::Value row = kiv::db::rowToJson(statement);
  EXPECT_EQ(row.dump(), std::string("{\"a\":1,\"a\":2,\"r\":2.5,\"t\":\"text\",\"n\":null,\"b\":\"A\\u0000B\\u0000\","
                                    "\"big\":9007199254740992}"));
  // Member 5 is b: its string keeps all four bytes, zeros included.
  ASSERT_EQ(row.asObject()[5].second.asString(), std::string("A\0B\0", 4));
  // Passing the column names explicitly produces the same object.
  EXPECT_EQ(kiv::db::rowToJson(statement, kiv::db::columnNames(statement)).dump(), row.dump());
}

TEST(SeededEngine, EnginesDrawDifferentStreams) {
  // Equal first draws from two 256-bit seeds would mean a fixed seed.
  std::set<std::uint64_t> first;
  // Eight fresh engines; eight distinct first draws rule out a shared fixed seed.
  for (int i = 0; i < 8; ++i) first.insert(kiv::seededMt19937_64()());
  EXPECT_EQ(first.size(), 8u);
}

// Identifier engines are never the randomised tests' replayable ones: with
// KIV_ORACLE_SEED set alike, two processes still draw different streams.
TEST(SeededEngine, ProcessesDrawDifferentStreamsWhateverTheOracleSeed) {
  const auto firstDrawInChild = [] {
    return kiv_test::runInChild(std::chrono::seconds(20), [] {
             // Each child sets KIV_ORACLE_SEED to the same value before drawing, so equal draws
             // would mean the identifier engine follows that variable.
             if (::setenv("KIV_ORACLE_SEED", "5", 1) != 0) return std::string("(the variable cannot be set)");
             return std::to_string(kiv::seededMt19937_64()());
           })
        .value_or("(no answer from the child)");
  };
  const std::string one = firstDrawInChild();
  const std::string other = firstDrawInChild();
  EXPECT_NE(one, other);
  // Placeholder texts start with '(' and a decimal draw never does, so this catches a child that
  // could not answer.
  EXPECT_NE(one.front(), '(') << one;
}

TEST(SaturatingTruncate, HostileNumbers) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Truncates toward zero (-1.5 gives -1, 1.9 gives 1), maps NaN to 0, and clamps values beyond
  // the range. 2147483648.0, one past INT32_MAX, clamps rather than wraps.
  const std::pair<double, std::int32_t> to32[] = {
      {1.7e308, INT32_MAX}, {-1e12, INT32_MIN}, {-1.5, -1}, {1.9, 1}, {inf, INT32_MAX}, {-inf, INT32_MIN},
      {std::nan(""), 0},  {2147483647.9, INT32_MAX}, {2147483648.0, INT32_MAX}, {-2147483648.9, INT32_MIN},
      {-0.0, 0},
  };
  for (const auto& [in, out] : to32) EXPECT_EQ(kiv::saturatingTruncate<std::int32_t>(in), out) << in;
  const std::pair<double, std::int64_t> to64[] = {
      {9.3e18, INT64_MAX}, {9223372036854775807.0, INT64_MAX}, {-9223372036854775808.0, INT64_MIN},
      {-1e300, INT64_MIN}, {4611686018427387904.0, 4611686018427387904LL}, {-2.5, -2},
  };
  for (const auto& [in, out] : to64) EXPECT_EQ(kiv::saturatingTruncate<std::int64_t>(in), out) << in;
}

TEST(ReplaceFileUtf8Exclusive, ReplacesWholeWithMode) {
  ScratchDir dir;
  const std::string target = dir.file("mem.json");
  kiv::fs::writeFileUtf8(target, "old");
  // The caller names the temporary; after the call it is gone and the target holds the new text.
  kiv::fs::replaceFileUtf8Exclusive(target, "new", target + ".tmp-1", 0600);
  EXPECT_EQ(slurp(target), "new");
  EXPECT_FALSE(kiv::fs::exists(target + ".tmp-1"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // Only the permission bits are compared, and they equal the mode passed in.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ReplaceFileUtf8Exclusive, TakenNamesAreNeverWrittenThrough) {
  ScratchDir dir;
  const std::string target = dir.file("r.txt");
  const std::string victim = dir.file("victim");
  kiv::fs::writeFileUtf8(target, "old");
  kiv::fs::writeFileUtf8(victim, "keep");
  // Two taken temporary names: a regular file, and a symlink to victim.
  kiv::fs::writeFileUtf8(target + ".tmp-1", "someone else's");
  ASSERT_EQ(::symlink(victim.c_str(), (target + ".tmp-2").c_str()), 0);
  for (const char* suffix : {".tmp-1", ".tmp-2"}) {
    const std::string temporary = target + suffix;
    // Each attempt fails with TemporaryNameTaken naming the temporary, and neither the file at
    // that name nor the link's target is written.
    EXPECT_EQ(kiv_test::refusal<kiv::fs::TemporaryNameTaken>(
                  [&] { kiv::fs::replaceFileUtf8Exclusive(target, "new", temporary, 0644); }),
              "无法写入文件: " + temporary);
  }
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(slurp(victim), "keep");
  EXPECT_EQ(slurp(target + ".tmp-1"), "someone else's");
}

TEST(ReplaceFileUtf8Exclusive, FailuresLeaveTheTargetAndNoTemporary) {
  ScratchDir dir;
  const std::string missing = dir.file("no/such/r.txt");
  // Missing parent folders are not created here: the temporary cannot be opened, and the message
  // names it.
  EXPECT_EQ(kiv_test::refusal<std::runtime_error>(
                [&] { kiv::fs::replaceFileUtf8Exclusive(missing, "x", missing + ".tmp", 0644); }),
            "无法写入文件: " + missing + ".tmp");
  // A folder at the target: the rename fails and the temporary file goes.
  const std::string folder = dir.file("folder");
  std::filesystem::create_directory(folder);
  EXPECT_THROW(kiv::fs::replaceFileUtf8Exclusive(folder, "x", folder + ".tmp", 0644), std::filesystem::filesystem_error);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_FALSE(kiv::fs::exists(folder + ".tmp"));
}

TEST(MoveAsideCorrupt, MovesRegularFilesUnderFreshNames) {
  ScratchDir dir;
  const std::string path = dir.file("registry.json");
  std::set<std::string> moved;
  for (int i = 0; i < 5; ++i) {
    kiv::fs::writeFileUtf8(path, "bad " + std::to_string(i));
    const std::string target = kiv::fs::moveAsideCorrupt(path);
    ASSERT_EQ(target.rfind(path + ".corrupt-", 0), 0u) << target;
    // YYYYMMDDTHHMMSSmmmZ, then an optional "-N".
    const std::string stamp = target.substr(path.size() + 9, 19);
    EXPECT_EQ(stamp[8], 'T');
    EXPECT_EQ(stamp[18], 'Z');
    EXPECT_FALSE(kiv::fs::exists(path));
    EXPECT_EQ(slurp(target), "bad " + std::to_string(i));
    moved.insert(target);
  }
  // Five moves in quick succession still give five distinct names.
  EXPECT_EQ(moved.size(), 5u);
}

TEST(MoveAsideCorrupt, LeavesAnythingButARegularFile) {
  ScratchDir dir;
  // A missing path and an empty path both return an empty string.
  EXPECT_EQ(kiv::fs::moveAsideCorrupt(dir.file("missing")), "");
  EXPECT_EQ(kiv::fs::moveAsideCorrupt(""), "");
  const std::string folder = dir.file("folder");
  std::filesystem::create_directory(folder);
  EXPECT_EQ(kiv::fs::moveAsideCorrupt(folder), "");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  const std::string link = dir.file("link");
  ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);
  // A symlink, even one to a folder, is neither moved nor followed: it stays in place and the
  // result is empty.
  EXPECT_EQ(kiv::fs::moveAsideCorrupt(link), "");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

}  // namespace
