// Terrain profile: the spherical distances, the chainage on a bent line,
// and the service against a real survey_points table.
#include "geo/profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/db.h"
#include "tests/cpp/scratch_dir.h"

namespace {

using kiv::profile::LonLat;
namespace pr = kiv::profile;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Metres per degree of latitude on the 6371 km sphere, and of longitude at 30°N.
constexpr double kLatDegreeM = 6371000.0 * 3.14159265358979323846 / 180.0;
const double kLonDegreeAt30M = kLatDegreeM * std::cos(30 * 3.14159265358979323846 / 180.0);

// An L: east 0.01° along 30°N, then north 0.01°.
const std::vector<LonLat> kBentLine{{120, 30}, {120.01, 30}, {120.01, 30.01}};

TEST(Profile, HaversineAndFootOnOneSegment) {
  EXPECT_NEAR(pr::haversineDistance(30, 120, 30.001, 120), 111.195, 1e-3);
  EXPECT_NEAR(pr::haversineDistance(30, 120, 30, 120.01), 962.976, 1e-3);
  EXPECT_EQ(pr::haversineDistance(30, 120, 30, 120), 0);

  const std::vector<LonLat> line{{120, 30}, {120.01, 30}};
  const LonLat beside{120.005, 30.001};
  EXPECT_NEAR(pr::perpendicularDistanceToPoint(beside, line[0], line[1]), 111.195, 1e-3);
  EXPECT_NEAR(pr::distanceAlongLine(beside, line), 481.488, 1e-3);
  // Before the start: 0; beyond the end: the whole segment.
  EXPECT_EQ(pr::distanceAlongLine({119.99, 30.0005}, line), 0);
  EXPECT_EQ(pr::distanceAlongLine({120.02, 29.9995}, line), pr::haversineDistance(30, 120, 30, 120.01));
  // A degenerate segment measures from its point.
  EXPECT_EQ(pr::perpendicularDistanceToPoint(beside, line[0], line[0]), pr::haversineDistance(30.001, 120.005, 30, 120));
}

TEST(Profile, ChainageOnABentLineUsesTheNearestSegment) {
  const double firstLeg = pr::haversineDistance(30, 120, 30, 120.01);
  const double secondLeg = pr::haversineDistance(30, 120.01, 30.01, 120.01);
  struct Case {
    LonLat p;
    double along;
  };
  // Worked by hand: each point's nearest leg and its foot's fraction of it.
  const Case cases[] = {
      {{120.004, 29.999}, 0.4 * firstLeg},              // below the first leg
      {{120.009, 30.001}, firstLeg + 0.1 * secondLeg},  // 96 m from the second leg, 111 m from the first
      {{120.005, 30.009}, firstLeg + 0.9 * secondLeg},  // beside the second leg, above the first
      {{120.02, 29.99}, firstLeg},                      // outside the corner: the first leg's end wins the tie
      {{120.01, 30.02}, firstLeg + secondLeg},          // beyond the end
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(pr::distanceAlongLine(c.p, kBentLine), c.along, 1e-6) << c.p.first << "," << c.p.second;
  }
  // The nearest-leg distance matches the hand figures.
  EXPECT_NEAR(pr::perpendicularDistanceToPoint({120.009, 30.001}, kBentLine[1], kBentLine[2]), 0.001 * kLonDegreeAt30M, 0.1);
}

TEST(Profile, ChainageOfDegenerateLines) {
  EXPECT_EQ(pr::distanceAlongLine({1, 1}, {}), 0);
  EXPECT_EQ(pr::distanceAlongLine({1, 1}, {{0, 0}}), 0);
  EXPECT_EQ(pr::distanceAlongLine({1, 1}, {{0, 0}, {0, 0}}), 0);
  // A repeated vertex adds nothing.
  const std::vector<LonLat> repeated{{120, 30}, {120.01, 30}, {120.01, 30}, {120.01, 30.01}};
  EXPECT_NEAR(pr::distanceAlongLine({120.005, 30.009}, repeated), pr::distanceAlongLine({120.005, 30.009}, kBentLine), 1e-9);
}

class ProfileServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.exec(
        "CREATE TABLE survey_points (id INTEGER PRIMARY KEY, code TEXT, wgs_lat REAL, wgs_lon REAL, "
        "ground_elev REAL, depth_actual REAL, project_id TEXT);"
        "INSERT INTO survey_points VALUES"
        " (1, 'A', 30.009, 120.005, 12.5, 3, 'p1'),"   // beside the second leg
        " (2, 'B', 30.001, 120.009, NULL, NULL, 'p1'),"  // nearer the second leg
        " (3, 'C', 29.999, 120.004, 7, 1.5, 'p1'),"      // below the first leg
        " (4, 'N', NULL, 120.004, 7, 1.5, 'p1'),"        // no coordinates
        " (5, 'far', 31, 121, 0, 0, 'p1'),"              // far from the line
        " (6, 'other', 30.001, 120.005, 0, 0, 'p2'),"    // another project
        " (7, 'C2', 29.999, 120.004, 8, NULL, 'p1');");  // same chainage as C
  }

  std::vector<std::string> codes(const pr::ProfileResult& r) {
    std::vector<std::string> out;
    for (const auto& s : r.samples) out.push_back(s.code);
    return out;
  }

  kiv_test::ScratchDir dir_;
  kiv::db::Database db_{dir_.file("project.db")};
};

TEST_F(ProfileServiceTest, OrdersNearPointsAlongTheLine) {
  pr::ProfileLine line;
  line.id = "L1";
  line.points = kBentLine;
  pr::ProfileService service(db_);
  const pr::ProfileResult r = service.generateProfile(line, 1200, "p1");
  EXPECT_EQ(r.id, "L1");
  // C and C2 tie and keep the row order; B (second leg) goes before A.
  EXPECT_EQ(codes(r), (std::vector<std::string>{"C", "C2", "B", "A"}));
  EXPECT_EQ(r.samples[0].surveyPointId, "3");
  EXPECT_EQ(r.samples[0].depthActual, 1.5);
  EXPECT_FALSE(r.samples[1].depthActual.has_value());
  EXPECT_EQ(r.samples[2].groundElev, 0);  // NULL ground_elev
  EXPECT_NEAR(r.samples[2].perpendicularDist, 0.001 * kLonDegreeAt30M, 0.1);
  EXPECT_TRUE(r.strata.empty());
  EXPECT_TRUE(r.terrainElevations.empty());

  // The tolerance is inclusive and in metres: A lies ~482 m from the line.
  EXPECT_EQ(codes(service.generateProfile(line, 200, "p1")), (std::vector<std::string>{"C", "C2", "B"}));
  EXPECT_TRUE(service.generateProfile(line, std::nan(""), "p1").samples.empty());
}

TEST_F(ProfileServiceTest, ShortLinesTakeEveryPointOnlyAtInfiniteTolerance) {
  pr::ProfileLine line;
  line.points = {{120, 30}};
  pr::ProfileService service(db_);
  EXPECT_TRUE(service.generateProfile(line, 1e12, "p1").samples.empty());
  const pr::ProfileResult all = service.generateProfile(line, kInf, "p1");
  EXPECT_EQ(codes(all), (std::vector<std::string>{"A", "B", "C", "far", "C2"}));
  for (const auto& s : all.samples) {
    EXPECT_EQ(s.distanceAlong, 0);
    EXPECT_EQ(s.perpendicularDist, kInf);
  }
}

TEST(ProfileService, MissingTableIsTheDatabaseError) {
  kiv_test::ScratchDir dir;
  kiv::db::Database empty(dir.file("empty.db"));
  pr::ProfileService service(empty);
  try {
    service.generateProfile({}, 1, "p1");
    FAIL() << "no error";
  } catch (const kiv::db::Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "SQLite 错误 (1): no such table: survey_points | SQL: SELECT id, code, wgs_lat, wgs_lon, ground_elev, "
              "depth_actual FROM survey_points WHERE project_id = ?");
  }
}

}  // namespace
