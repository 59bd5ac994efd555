// JavaScript face of the annotations: drawCreatePointJson(dbPath, projectId,
// lon, lat) stores a point and returns it, drawListFeaturesJson(dbPath,
// projectId) lists a project's annotations. Each call opens the project
// database for its own length (before its other arguments are read) and
// reaches the table only through kiv::draw::AnnotationRepository.
//
// Departure from storing whatever numbers come: a NaN or infinite lon or lat
// is refused ("lon 必须是有限数字", then lat) once both are read, so no
// geometry with null coordinates is stored and reported as a success.
//
// Annotation ids are random version-4 UUID texts from a thread-local
// MT19937-64 seeded with 256 bits of the system's random device (one 32-bit
// seed would allow only 2^32 id streams across processes).
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "addon/binding.h"
#include "addon/callbacks.h"
#include "core/db.h"
#include "core/json.h"
#include "core/random_seed.h"
#include "field/annotation_repository.h"
#include "field/draw_geojson.h"
#include "field/draw_model.h"

namespace kiv_napi {

using kiv::json::Value;

// 32 draws, the low four bits of each as one hexadecimal digit; digit 12
// becomes the version "4", digit 16 the variant (8, 9, a or b); dashes go
// before digits 8, 12, 16 and 20.
std::string addonUuidV4() {
  static constexpr char kDigits[] = "0123456789abcdef";
  thread_local std::mt19937_64 engine = kiv::seededMt19937_64();
  unsigned nibbles[32];
  for (unsigned& nibble : nibbles) nibble = static_cast<unsigned>(engine() & 0xF);
  nibbles[12] = 4;
  nibbles[16] = 8 + nibbles[16] % 4;
  std::string id;
  id.reserve(36);
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) id += '-';
    id += kDigits[nibbles[i]];
  }
  return id;
}

namespace {

void requireFinite(double x, const char* name) {
  if (!std::isfinite(x)) throw std::invalid_argument(std::string(name) + " 必须是有限数字");
}

}  // namespace

napi_value DrawCreatePointJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 4);
    requireArgs(args, 4, "drawCreatePointJson(dbPath, projectId, lon, lat) 需要 4 个参数");
    kiv::db::Database db(getString(env, args[0], "dbPath"));
    const std::string projectId = getString(env, args[1], "projectId");
    const double lon = getDouble(env, args[2], "lon");
    const double lat = getDouble(env, args[3], "lat");
    requireFinite(lon, "lon");
    requireFinite(lat, "lat");

    const std::string id = addonUuidV4();
    kiv::draw::AnnotationRepository(db).createPoint(projectId, id, lon, lat, kiv::draw::defaultClock());
    const Value annotation = Value::object({
        {"id", Value::string(id)},
        {"type", Value::string("point")},
        {"geometry", kiv::draw::pointGeoJson({lon, lat})},
    });
    return createString(env, annotation.dump());
  });
}

napi_value DrawListFeaturesJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 2);
    requireArgs(args, 2, "drawListFeaturesJson(dbPath, projectId) 需要 2 个参数");
    kiv::db::Database db(getString(env, args[0], "dbPath"));
    const std::string projectId = getString(env, args[1], "projectId");
    return createString(env, Value::array(kiv::draw::AnnotationRepository(db).listFeaturesJson(projectId)).dump());
  });
}

}  // namespace kiv_napi
