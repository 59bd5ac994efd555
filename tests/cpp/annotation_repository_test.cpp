// Annotation rows through the repository on the host's schema: what the
// inserts store, column by column, and how listings read stored rows back.
#include "field/annotation_repository.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db.h"
#include "field/draw_service.h"
#include "tests/cpp/draw_fixtures.h"
#include "tests/cpp/project_db.h"
#include "tests/cpp/scratch_dir.h"

namespace {

using namespace kiv::draw;
using kiv::json::Value;

// Members are initialised in declaration order, so the scratch directory exists before the
// database opens in it, and the database exists before the repository that is built from it.
class AnnotationRepositoryTest : public ::testing::Test {
 protected:
  kiv_test::ScratchDir dir;
  kiv::db::Database db = kiv_test::openProjectDb(dir.file("project.db"));
  AnnotationRepository repository{db};

  // The stored columns of one row, NULL written as "NULL", reals as SQLite
  // prints them.
  std::string stored(const std::string& id) {
    // SQLite's concat_ws skips NULL arguments, so without ifnull a NULL column would vanish and
    // shift every later field; wrapping each nullable column keeps the field count fixed at ten.
    return db.queryText(
        "SELECT concat_ws('|', geom_type, geometry, style_json, ifnull(label, 'NULL'), ifnull(length_m, 'NULL'), "
        "ifnull(area_sqm, 'NULL'), ifnull(perimeter_m, 'NULL'), created_at, updated_at, project_id) "
        "FROM annotations WHERE id = ?",
        {kiv::db::Value::of(id)});
  }
};

TEST_F(AnnotationRepositoryTest, CreatePointStoresPointGeometryAndEmptyStyle) {
  // Both created_at and updated_at take the one timestamp given. The style column stores an empty
  // object, and all three measure columns stay NULL.
  repository.createPoint("p1", "a1", 116.5, 40, "2024-05-01T08:30:00.000Z");
  EXPECT_EQ(stored("a1"),
            R"(point|{"type":"Point","coordinates":[116.5,40]}|{}|NULL|NULL|NULL|NULL|)"
            "2024-05-01T08:30:00.000Z|2024-05-01T08:30:00.000Z|p1");
  // A second insert under an existing id, even for another project, must fail with SQLite's UNIQUE
  // constraint (code 19) and leave the first row untouched, as the next checks show.
  try {
    repository.createPoint("p2", "a1", 1, 2, "later");
    FAIL() << "a second row with the same id was stored";
  } catch (const kiv::db::Error& e) {
    EXPECT_STREQ(e.what(), "SQLite 错误 (19): UNIQUE constraint failed: annotations.id");
  }
  EXPECT_EQ(db.count("annotations"), 1);
  EXPECT_EQ(stored("a1").substr(0, 6), "point|");
}

TEST_F(AnnotationRepositoryTest, CreateFeatureStoresMeasuresByKind) {
  // Features drawn from one service get the ids feat_1, feat_2 and feat_3 in drawing order, which
  // the stored() lookups below rely on.
  DrawService service([] { return std::string("feature-time"); });
  // The centre is (0,0) and the edge point is (3,4), so the radius is sqrt(9+16) = 5. Only the
  // area is stored: pi·25 = 78.5398...; length and perimeter stay NULL.
  const GeometryFeature circle = *kiv_test::drawn(service, DrawTool::Circle, {{0, 0}, {3, 4}});
  // The corners (3,1) and (1,2) are stored as a closed ring starting at (1,1). The rectangle is 2
  // wide and 1 high, which gives area 2.0 and perimeter 6.0.
  const GeometryFeature rectangle = *kiv_test::drawn(service, DrawTool::Rectangle, {{3, 1}, {1, 2}});
  // The line runs from (0,0) to (0,0.5), so length_m is 0.5. The label set afterwards is stored as
  // given.
  GeometryFeature line = *kiv_test::drawn(service, DrawTool::Line, {{0, 0}, {0, 0.5}});
  line.label = "边界";

  // The time passed here fills created_at and updated_at; the service's own time text never
  // reaches the row.
  repository.createFeature("p", circle, "now");
  repository.createFeature("p", rectangle, "now");
  repository.createFeature("p", line, "now");
  EXPECT_EQ(stored("feat_1"),
            R"(circle|{"type":"Circle","coordinates":[0,0],"radius":5}|)"
            R"({"color":"#1D6FE0","width":2,"fillOpacity":0.2,"fillColor":"#1D6FE0"}|NULL|NULL|78.539816339744832|NULL|now|now|p)");
  EXPECT_EQ(stored("feat_2"),
            R"(rectangle|{"type":"Polygon","coordinates":[[[1,1],[3,1],[3,2],[1,2],[1,1]]]}|)"
            R"({"color":"#1D6FE0","width":2,"fillOpacity":0.2,"fillColor":"#1D6FE0"}|NULL|NULL|2.0|6.0|now|now|p)");
  EXPECT_EQ(stored("feat_3"),
            R"(line|{"type":"LineString","coordinates":[[0,0],[0,0.5]]}|{"color":"#1D6FE0","width":2}|边界|0.5|NULL|NULL|now|now|p)");
}

TEST_F(AnnotationRepositoryTest, CreateFeatureWithoutStyleOrWithLooseMeasurements) {
  GeometryFeature f;
  f.id = "bare";
  // A geomType outside the enum is stored as "point" with geometry {}, and a feature with no style
  // stores {}.
  f.geomType = static_cast<GeomType>(42);
  repository.createFeature("p", f, "t");
  EXPECT_EQ(stored("bare"), "point|{}|{}|NULL|NULL|NULL|NULL|t|t|p");

  f.id = "loose";
  f.geomType = GeomType::Line;
  f.style = GeoStyle{};
  f.style->color = "#1D6FE0";
  // A lengthM given as a string is dropped and leaves NULL. A numeric areaM2 is stored in
  // area_sqm, even for a line.
  f.measurements = Value::object({{"lengthM", Value::string("3")}, {"areaM2", Value::number(2)}});
  repository.createFeature("p", f, "t");
  EXPECT_EQ(stored("loose"), R"(line|{"type":"LineString","coordinates":[]}|{"color":"#1D6FE0"}|NULL|NULL|2.0|NULL|t|t|p)");

  f.id = "not-an-object";
  // Measurements that are not an object leave every measure column NULL.
  f.measurements = Value::array({Value::number(1)});
  repository.createFeature("p", f, "t");
  EXPECT_EQ(stored("not-an-object"), R"(line|{"type":"LineString","coordinates":[]}|{"color":"#1D6FE0"}|NULL|NULL|NULL|NULL|t|t|p)");
}

TEST_F(AnnotationRepositoryTest, ListReadsRowsInCreationOrder) {
  // These rows are inserted directly so that NULL and empty texts can be stored. Their created_at
  // values are out of insertion order, and 'other' belongs to project q.
  db.exec(
      "INSERT INTO annotations (id, project_id, geom_type, geometry, style_json, label, length_m, area_sqm, "
      "created_at) VALUES "
      "('late', 'p', 'polygon', '{\"type\":\"Polygon\"}', '', 'L', 1.5, 2, '2024-01-03T00:00:00.000Z'),"
      "('early', 'p', 'line', NULL, NULL, NULL, NULL, NULL, '2024-01-01T00:00:00.000Z'),"
      "('other', 'q', 'point', '{}', '{}', NULL, NULL, NULL, '2024-01-02T00:00:00.000Z'),"
      "('middle', 'p', NULL, '[1]', '{\"color\":\"red\"}', NULL, NULL, NULL, '2024-01-02T00:00:00.000Z')");
  // list filters by project and orders by created_at, so 'other', which shares middle's timestamp,
  // is left out.
  const std::vector<AnnotationRow> rows = repository.list("p");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, "early");
  // NULL columns come back as empty optionals. A NULL geom_type reads as "", and an empty style
  // text stays "".
  EXPECT_FALSE(rows[0].geometry);
  EXPECT_FALSE(rows[0].styleJson);
  EXPECT_FALSE(rows[0].label);
  EXPECT_FALSE(rows[0].lengthM);
  EXPECT_EQ(rows[1].id, "middle");
  EXPECT_EQ(rows[1].geomType, "");
  EXPECT_EQ(rows[2].styleJson, "");
  EXPECT_EQ(rows[2].areaSqm, 2);
  std::string listed;
  // listFeaturesJson parses the stored texts. A NULL geometry becomes null, a NULL or empty style
  // becomes {}, and '[1]' passes through as an array.
  for (const Value& v : repository.listFeaturesJson("p")) listed += v.dump() + "\n";
  EXPECT_EQ(listed,
            R"({"id":"early","type":"line","geometry":null,"style":{},"label":null,"lengthM":null,"areaSqm":null})" "\n"
            R"({"id":"middle","type":"","geometry":[1],"style":{"color":"red"},"label":null,"lengthM":null,"areaSqm":null})" "\n"
            R"({"id":"late","type":"polygon","geometry":{"type":"Polygon"},"style":{},"label":"L","lengthM":1.5,"areaSqm":2})" "\n");
  EXPECT_TRUE(repository.listFeaturesJson("nobody").empty());
}

TEST_F(AnnotationRepositoryTest, OneCorruptStoredTextFailsTheWholeListing) {
  // Each row sits in its own project, so each listing meets exactly one row.
  db.exec("INSERT INTO annotations (id, project_id, geometry, style_json, created_at) VALUES "
          "('good', 'p', '{}', '{}', 'a'), ('empty-geometry', 'q', '', '{}', 'b'), ('bad-style', 'r', '{}', '{', 'c')");
  EXPECT_EQ(repository.listFeaturesJson("p").size(), 1u);
  // Empty geometry text is not treated like NULL: parsing it throws, and so does the unclosed
  // style. list, which does no parsing, still returns the row.
  EXPECT_THROW(repository.listFeaturesJson("q"), kiv::json::Error);
  EXPECT_THROW(repository.listFeaturesJson("r"), kiv::json::Error);
  EXPECT_EQ(repository.list("q").size(), 1u);
}

// This database has none of the project schema, so preparing the query fails and the error carries
// the SQL text.
TEST(AnnotationRepository, MissingTableIsThePrepareError) {
  kiv_test::ScratchDir dir;
  kiv::db::Database db(dir.file("empty.db"));
  try {
    AnnotationRepository(db).listFeaturesJson("p");
    FAIL() << "listed without a table";
  } catch (const kiv::db::Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "SQLite 错误 (1): no such table: annotations | SQL: SELECT id, geom_type, geometry, style_json, label, "
              "length_m, area_sqm FROM annotations WHERE project_id = ? ORDER BY created_at");
  }
}

}  // namespace
