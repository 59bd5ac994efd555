// The quality check service: findings and their JSON form, identifiers,
// creation times, the fixed-point text against glibc's printf, the even-odd
// test, and how an empty id maker fails a run.
#include "survey/quality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/cpp/oracle_seed.h"
#include "tests/cpp/project_db.h"
#include "tests/cpp/scratch_dir.h"

namespace {

using kiv::quality::CheckResult;
using kiv::quality::QualityCheckService;
using kiv::quality::toFixed;

std::string printfFixed(double value, int digits) {
  const int n = std::snprintf(nullptr, 0, "%.*f", digits, value);
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%.*f", digits, value);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

TEST(QualityToFixed, DocumentedCases) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    int digits;
    const char* text;
  } cases[] = {
      {5.5, 2, "5.50"},         {-0.004, 2, "-0.00"},    {5.004, 2, "5.00"},    {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},       {2.5, 0, "2"},           {-1.25, 1, "-1.2"},    {0, 3, "0.000"},
      {-0.0, 1, "-0.0"},        {NAN, 2, "NaN"},         {inf, 1, "Infinity"}, {-inf, 3, "-Infinity"},
  };
  for (const auto& c : cases) EXPECT_EQ(toFixed(c.value, c.digits), c.text) << c.value << " / " << c.digits;
  // The whole text, not a 63-character cut.
  const std::string big = toFixed(1e300, 2);
  EXPECT_EQ(big.size(), 304u);
  EXPECT_EQ(big, printfFixed(1e300, 2));
  EXPECT_EQ(toFixed(-std::numeric_limits<double>::max(), 3), printfFixed(-std::numeric_limits<double>::max(), 3));
}

TEST(QualityToFixed, AgreesWithPrintfOnRandomValues) {
  const kiv_test::OracleSeed seed(20240314);
  std::mt19937_64 rng(seed.value());
  std::uniform_real_distribution<double> exponent(-12, 25);
  for (int i = 0; i < 20000; ++i) {
    const double v = (rng() & 1 ? -1 : 1) * std::pow(10.0, exponent(rng)) * (1 + (rng() % 1000) / 997.0);
    const int digits = static_cast<int>(rng() % 4);
    ASSERT_EQ(toFixed(v, digits), printfFixed(v, digits)) << v;
  }
}

TEST(QualityFinding, IdAndTimePatterns) {
  const std::regex id("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-8[0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string s = kiv::quality::defaultId();
    ASSERT_TRUE(std::regex_match(s, id)) << s;
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 200u);
  const std::string now = kiv::quality::defaultNow();
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(20\d\d-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z)"))) << now;
}

TEST(QualityFinding, JsonHoldsOnlyThePresentMembersInOrder) {
  CheckResult f;
  f.id = "id";
  f.projectId = "P";
  f.type = "t";
  f.severity = "info";
  f.message = "m\"";
  f.createdAt = "2024";
  EXPECT_EQ(kiv::quality::toJson(f).dump(), R"({"type":"t","severity":"info","message":"m\""})");
  f.entity = "sample";
  f.entityId = "s1";
  f.details = R"({"a":1})";
  EXPECT_EQ(kiv::quality::toJson(f).dump(),
            R"({"type":"t","severity":"info","entity":"sample","entityId":"s1","message":"m\"","details":"{\"a\":1}"})");
}

class QualityServiceTest : public ::testing::Test {
 protected:
  kiv_test::ScratchDir dir;
  kiv::db::Database db = kiv_test::openProjectDb(dir.file("project.db"));
};

TEST_F(QualityServiceTest, MakeCallsTheIdMakerBeforeTheClock) {
  std::vector<std::string> calls;
  const QualityCheckService service(
      db, [&] { calls.push_back("id"); return std::string("I"); },
      [&] { calls.push_back("now"); return std::string("T"); });
  const CheckResult f = service.make("P", "duplicate_code", "error", "msg");
  EXPECT_EQ(calls, (std::vector<std::string>{"id", "now"}));
  EXPECT_EQ(f.id, "I");
  EXPECT_EQ(f.createdAt, "T");
  EXPECT_EQ(f.projectId, "P");
  EXPECT_FALSE(f.entity || f.entityId || f.details);
}

TEST_F(QualityServiceTest, AnEmptyIdMakerFailsARunWithFindingsOnly) {
  const QualityCheckService service(db, nullptr, [] { return std::string("T"); });
  EXPECT_TRUE(service.runCheck("P").empty());
  // The only finding comes from the boundary check, whose outline reading
  // is guarded: the failure must still end the run.
  db.exec("INSERT INTO worksites (id, project_id, name, geometry) VALUES ('w', 'P', 'A', '[[0,0],[1,0],[1,1]]');"
          "INSERT INTO survey_points (id, project_id, code, status, actual_x, actual_y) VALUES ('p', 'P', 'K', 'x', 5, 5)");
  EXPECT_THROW(service.runCheck("P"), std::bad_function_call);
}

TEST_F(QualityServiceTest, FindingsCarryTheServicesIdsAndTimes) {
  int n = 0;
  const QualityCheckService service(
      db, [&] { return "id" + std::to_string(++n); }, [] { return std::string("2024-01-01T00:00:00.000Z"); });
  db.exec("INSERT INTO survey_points (id, project_id, code, status) VALUES ('a', 'P', 'K', 'planned'), ('b', 'P', 'K', 'x')");
  const std::vector<CheckResult> found = service.runCheck("P");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].type, "duplicate_code");
  EXPECT_EQ(found[0].id, "id1");
  EXPECT_EQ(found[1].type, "planned_not_arrived");
  EXPECT_EQ(found[1].id, "id2");
  EXPECT_EQ(found[1].projectId, "P");
  EXPECT_EQ(found[1].createdAt, "2024-01-01T00:00:00.000Z");
}

TEST(QualityPointInPolygon, EvenOddBoundaryRule) {
  using kiv::geometry::Point2D;
  const std::vector<Point2D> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  std::vector<Point2D> closed = square;
  closed.push_back(square.front());
  const struct {
    double x, y;
    bool inside;
  } cases[] = {{0, 5, true},    {5, 0, true},    {0, 0, true},   {5, 5, true},   {10, 5, false},
               {5, 10, false},  {10, 0, false},  {10, 10, false}, {0, 10, false}, {-0.001, 5, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(QualityCheckService::pointInPolygon(c.x, c.y, square), c.inside) << c.x << "," << c.y;
    EXPECT_EQ(QualityCheckService::pointInPolygon(c.x, c.y, closed), c.inside) << c.x << "," << c.y;
  }
  EXPECT_FALSE(QualityCheckService::pointInPolygon(0, 0, {}));
  // No vertex-count shortcut: a one-vertex ring's zero-length edge never
  // flips, a triangle works as any polygon.
  EXPECT_FALSE(QualityCheckService::pointInPolygon(0, 0, {{0, 0}}));
  EXPECT_TRUE(QualityCheckService::pointInPolygon(1, 1, {{0, 0}, {4, 0}, {0, 4}}));
}

}  // namespace
