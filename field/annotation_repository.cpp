// Annotation rows: statements, bindings and the listing's JSON objects.
// Texts are bound as text and measures as reals; the listing reads NULL
// columns as absent and leaves SQLite's own conversions to the column
// readers for any other stored type.
#include "field/annotation_repository.h"

#include <utility>

#include "field/draw_geojson.h"

namespace kiv::draw {

namespace {

using kiv::db::Statement;
using kiv::json::Value;

// Seven placeholders bound in this column order by createPoint; the label and the three measure
// columns are not named, so this statement writes nothing to them.
constexpr const char* kInsertPoint =
    "INSERT INTO annotations (id, project_id, geom_type, geometry, style_json, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";
// Eleven placeholders; createFeature's binding list must follow this column order exactly, the
// three measures coming between label and the two times.
constexpr const char* kInsertFeature =
    "INSERT INTO annotations (id, project_id, geom_type, geometry, style_json, label, length_m, area_sqm, "
    "perimeter_m, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// list() reads the result by position 0 to 6, so a change of column order here must be matched
// there; perimeter_m is written by createFeature but not selected, so the listing never returns
// it.
constexpr const char* kSelectProject =
    "SELECT id, geom_type, geometry, style_json, label, length_m, area_sqm FROM annotations WHERE project_id = ? "
    "ORDER BY created_at";

// A measurement as a real, or NULL when it is missing or not a Number.
kiv::db::Value measure(const std::optional<Value>& measurements, const char* key) {
  // No measurements object at all gives NULL for each of the three measure columns.
  if (!measurements) return kiv::db::Value::null();
  const Value* m = measurements->find(key);
  // Only a Number counts: a member stored as the String "12" or as null binds NULL, just like a
  // missing key.
  return m != nullptr && m->kind == Value::Kind::Number ? kiv::db::Value::of(m->numberValue) : kiv::db::Value::null();
}

template <typename T>
kiv::db::Value orNull(const std::optional<T>& v) {
  // An absent label binds NULL rather than an empty text, so the listing can tell the two apart.
  return v ? kiv::db::Value::of(*v) : kiv::db::Value::null();
}

std::optional<std::string> optionalText(const Statement& row, int column) {
  // The NULL test comes first because a NULL column read as text would come back as an empty
  // string, and absent and empty would look the same.
  if (row.columnIsNull(column)) return std::nullopt;
  return row.columnText(column);
}

std::optional<double> optionalDouble(const Statement& row, int column) {
  if (row.columnIsNull(column)) return std::nullopt;
  return row.columnDouble(column);
}

template <typename T, typename Make>
Value orJsonNull(const std::optional<T>& v, Make&& make) {
  return v ? make(*v) : Value::null();
}

}  // namespace

void AnnotationRepository::createPoint(const std::string& projectId, const std::string& id, double lng, double lat,
                                       const std::string& now) {
  db_.run(kInsertPoint, {kiv::db::Value::of(id), kiv::db::Value::of(projectId), kiv::db::Value::of("point"),
                         kiv::db::Value::of(pointGeoJson({lng, lat}).dump()), kiv::db::Value::of("{}"), kiv::db::Value::of(now),
                         kiv::db::Value::of(now)});
}

void AnnotationRepository::createFeature(const std::string& projectId, const GeometryFeature& feature,
                                         const std::string& now) {
  const std::string style = feature.style ? styleToJson(*feature.style).dump() : "{}";
  db_.run(kInsertFeature, {
                              kiv::db::Value::of(feature.id),
                              kiv::db::Value::of(projectId),
                              kiv::db::Value::of(geomTypeName(feature.geomType)),
                              kiv::db::Value::of(geometryToGeoJson(feature).dump()),
                              kiv::db::Value::of(style),
                              orNull(feature.label),
                              measure(feature.measurements, "lengthM"),
                              measure(feature.measurements, "areaM2"),
                              measure(feature.measurements, "perimeterM"),
                              kiv::db::Value::of(now),
                              kiv::db::Value::of(now),
                          });
}

std::vector<AnnotationRow> AnnotationRepository::list(const std::string& projectId) const {
  Statement row = db_.prepare(kSelectProject);
  // SQLite parameters are numbered from 1; the single placeholder is project_id.
  row.bind(1, kiv::db::Value::of(projectId));
  std::vector<AnnotationRow> rows;
  while (row.step()) {
    // Columns 0 and 1 are read without a NULL test; the other five become absent members when
    // NULL.
    rows.push_back({row.columnText(0), row.columnText(1), optionalText(row, 2), optionalText(row, 3),
                    optionalText(row, 4), optionalDouble(row, 5), optionalDouble(row, 6)});
  }
  return rows;
}

std::vector<Value> AnnotationRepository::listFeaturesJson(const std::string& projectId) const {
  std::vector<Value> objects;
  for (const AnnotationRow& row : list(projectId)) {
    // A NULL and an empty style text both give the empty Object; any other text is parsed, and one
    // that is not JSON throws and ends the whole listing.
    const bool hasStyle = row.styleJson && !row.styleJson->empty();
    // The stored area_sqm column appears as "areaSqm", while createFeature fills it from the
    // measurement key "areaM2"; a NULL geometry becomes JSON null.
    objects.push_back(Value::object({
        {"id", Value::string(row.id)},
        {"type", Value::string(row.geomType)},
        {"geometry", orJsonNull(row.geometry, kiv::json::parse)},
        {"style", hasStyle ? kiv::json::parse(*row.styleJson) : Value::object({})},
        {"label", orJsonNull(row.label, Value::string)},
        {"lengthM", orJsonNull(row.lengthM, Value::number)},
        {"areaSqm", orJsonNull(row.areaSqm, Value::number)},
    }));
  }
  return objects;
}

}  // namespace kiv::draw
