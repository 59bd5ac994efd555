// The map annotations of a project in the host's table `annotations`: point
// and feature inserts, and the listing of a project's rows as records and as
// JSON objects. The table and its schema belong to the host; nothing here
// creates or alters it.
//
// Every database failure passes to the caller as kiv::db::Error; each insert
// is one autocommit statement. The listing parses the stored geometry and
// style texts and fails whole (kiv::json::Error) on one that is not JSON.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/db.h"
#include "core/json.h"
#include "field/draw_model.h"

namespace kiv::draw {

// One stored row as list() reads it; NULL columns are absent members.
struct AnnotationRow {
  std::string id;
  std::string geomType;  // the stored text, unchanged
  std::optional<std::string> geometry;
  std::optional<std::string> styleJson;
  std::optional<std::string> label;
  std::optional<double> lengthM;
  std::optional<double> areaSqm;
};

class AnnotationRepository {
 public:
  // Keeps a reference: the caller keeps the database alive.
  explicit AnnotationRepository(kiv::db::Database& db) : db_(db) {}

  // Inserts a point with style "{}" and `now` as both times. Nothing is
  // tested: coordinates that are not finite are written as JSON null.
  void createPoint(const std::string& projectId, const std::string& id, double lng, double lat,
                   const std::string& now);
  // Inserts a drawn feature: its geometry and style as JSON text, its label,
  // and of its measurements "lengthM", "areaM2" and "perimeterM" when they
  // are Numbers (else NULL); `now` as both times.
  void createFeature(const std::string& projectId, const GeometryFeature& feature, const std::string& now);

  // The project's rows in ascending created_at (ties in SQLite's order).
  std::vector<AnnotationRow> list(const std::string& projectId) const;
  // list() as Objects {id, type, geometry, style, label, lengthM, areaSqm}.
  std::vector<kiv::json::Value> listFeaturesJson(const std::string& projectId) const;

 private:
  kiv::db::Database& db_;
};

}  // namespace kiv::draw
