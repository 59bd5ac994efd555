// JavaScript face of the photo module: photoAddJson, photoListJson,
// photoListByPointJson, photoMissingJson, photoIndexCsv and
// photoMarkWatermarked. Each takes the project database's path first and
// opens it for the call (SQLite creates a missing file, so a wrong path
// fails on the first statement with the missing table).
//
// Argument order, which decides the first refusal: photoAddJson and
// photoMarkWatermarked open the database before they read their second
// argument; the other four read both arguments first. The listings run
// their own SQL and return the raw rows as JSON objects (a repeated column
// name keeps both members).
#include <optional>
#include <string>
#include <vector>

#include "addon/binding.h"
#include "addon/callbacks.h"
#include "core/db.h"
#include "core/db_json.h"
#include "core/json.h"
#include "field/photo.h"
#include "field/photo_index.h"

namespace kiv_napi {

using kiv::json::Value;

namespace {

constexpr const char* kListByProjectSql = "SELECT * FROM photos WHERE project_id = ? ORDER BY taken_at DESC";
constexpr const char* kListByPointSql =
    "SELECT * FROM photos WHERE ref_type = 'survey_point' AND ref_id = ? ORDER BY taken_at DESC";

// The rows of `sql` with `params` bound from position 1, each as a JSON object.
std::vector<Value> queryPhotoRows(kiv::db::Database& db, const std::string& sql,
                                  const std::vector<kiv::db::Value>& params) {
  kiv::db::Statement statement = db.prepare(sql);
  statement.bindAll(params);
  const std::vector<std::string> names = kiv::db::columnNames(statement);
  std::vector<Value> rows;
  while (statement.step()) rows.push_back(kiv::db::rowToJson(statement, names));
  return rows;
}

// The two required texts: a present member must be a string (else the JSON
// module's kind error); a missing one leaves the text empty.
std::string requiredText(const Value& input, const char* key) {
  const Value* member = input.find(key);
  return member != nullptr ? member->asString() : std::string();
}

// Optional members count only with the right kind; anything else is absent.
template <typename T>
std::optional<T> optionalMember(const Value& input, const char* key, Value::Kind kind, T Value::*field) {
  const Value* member = input.find(key);
  if (member == nullptr || member->kind != kind) return std::nullopt;
  return member->*field;
}

std::optional<std::string> optionalText(const Value& input, const char* key) {
  return optionalMember(input, key, Value::Kind::String, &Value::stringValue);
}

std::optional<double> optionalNumber(const Value& input, const char* key) {
  return optionalMember(input, key, Value::Kind::Number, &Value::numberValue);
}

// Members are read in field order, so a wrongly typed "filePath" is refused
// before a wrongly typed "takenAt". A value that is no object has no members.
kiv::photo::PhotoInput photoInputFromJson(const Value& input) {
  kiv::photo::PhotoInput in;
  in.projectId = optionalText(input, "projectId");
  in.refType = optionalText(input, "refType");
  in.refId = optionalText(input, "refId");
  in.filePath = requiredText(input, "filePath");
  in.thumbPath = optionalText(input, "thumbPath");
  in.wgsLat = optionalNumber(input, "wgsLat");
  in.wgsLon = optionalNumber(input, "wgsLon");
  in.altitude = optionalNumber(input, "altitude");
  in.accuracy = optionalNumber(input, "accuracy");
  in.takenAt = requiredText(input, "takenAt");
  in.deviceId = optionalText(input, "deviceId");
  in.direction = optionalNumber(input, "direction");
  in.note = optionalText(input, "note");
  return in;
}

void addText(std::vector<Value::Member>& members, const char* key, const std::optional<std::string>& text) {
  if (text) members.emplace_back(key, Value::string(*text));
}

void addNumber(std::vector<Value::Member>& members, const char* key, const std::optional<double>& x) {
  if (x) members.emplace_back(key, Value::number(*x));
}

Value photoRecordToJson(const kiv::photo::PhotoRecord& r) {
  std::vector<Value::Member> m;
  m.emplace_back("id", Value::string(r.id));
  addText(m, "projectId", r.projectId);
  addText(m, "refType", r.refType);
  addText(m, "refId", r.refId);
  m.emplace_back("filePath", Value::string(r.filePath));
  addText(m, "thumbPath", r.thumbPath);
  m.emplace_back("sha256", Value::string(r.sha256));
  addNumber(m, "wgsLat", r.wgsLat);
  addNumber(m, "wgsLon", r.wgsLon);
  addNumber(m, "altitude", r.altitude);
  addNumber(m, "accuracy", r.accuracy);
  m.emplace_back("takenAt", Value::string(r.takenAt));
  addText(m, "deviceId", r.deviceId);
  addNumber(m, "direction", r.direction);
  addText(m, "note", r.note);
  m.emplace_back("watermarkRendered", Value::boolean(r.watermarkRendered));
  m.emplace_back("createdAt", Value::string(r.createdAt));
  m.emplace_back("updatedAt", Value::string(r.updatedAt));
  return Value::object(std::move(m));
}

// Both arguments as texts, after the count check.
struct TwoTexts {
  std::string first;
  std::string second;
};

TwoTexts getTwoTexts(napi_env env, napi_callback_info info, const char* usage, const char* secondName) {
  const std::vector<napi_value> args = getArgs(env, info, 2);
  requireArgs(args, 2, usage);
  TwoTexts texts;
  texts.first = getString(env, args[0], "dbPath");
  texts.second = getString(env, args[1], secondName);
  return texts;
}

napi_value listAsJson(napi_env env, napi_callback_info info, const char* usage, const char* keyName,
                      const char* sql) {
  const TwoTexts a = getTwoTexts(env, info, usage, keyName);
  kiv::db::Database db(a.first);
  return createString(env, Value::array(queryPhotoRows(db, sql, {kiv::db::Value::of(a.second)})).dump());
}

}  // namespace

napi_value PhotoListJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    return listAsJson(env, info, "photoListJson(dbPath, projectId) 需要 2 个参数", "projectId", kListByProjectSql);
  });
}

napi_value PhotoListByPointJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    return listAsJson(env, info, "photoListByPointJson(dbPath, surveyPointId) 需要 2 个参数", "surveyPointId",
                      kListByPointSql);
  });
}

napi_value PhotoMissingJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const TwoTexts a = getTwoTexts(env, info, "photoMissingJson(dbPath, projectId) 需要 2 个参数", "projectId");
    kiv::db::Database db(a.first);
    kiv::photo::PhotoModule module(db);
    std::vector<Value> points;
    for (const kiv::photo::MissingPhotoPoint& p : module.checkMissingPhotos(a.second)) {
      points.push_back(Value::object({{"holeCode", Value::string(p.holeCode)}, {"pointId", Value::string(p.pointId)}}));
    }
    return createString(env, Value::array(std::move(points)).dump());
  });
}

napi_value PhotoIndexCsv(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const TwoTexts a = getTwoTexts(env, info, "photoIndexCsv(dbPath, projectId) 需要 2 个参数", "projectId");
    kiv::db::Database db(a.first);
    return createString(env, kiv::photo::indexToCsv(kiv::photo::buildPhotoIndex(db, a.second)));
  });
}

napi_value PhotoMarkWatermarked(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 2);
    requireArgs(args, 2, "photoMarkWatermarked(dbPath, photoId) 需要 2 个参数");
    kiv::db::Database db(getString(env, args[0], "dbPath"));
    kiv::photo::PhotoModule module(db);
    module.markWatermarked(getString(env, args[1], "photoId"));
    return createNull(env);
  });
}

napi_value PhotoAddJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 2);
    requireArgs(args, 2, "photoAddJson(dbPath, inputJson) 需要 2 个参数");
    kiv::db::Database db(getString(env, args[0], "dbPath"));
    const Value input = kiv::json::parse(getString(env, args[1], "inputJson"));
    kiv::photo::PhotoModule module(db);
    return createString(env, photoRecordToJson(module.addPhoto(photoInputFromJson(input))).dump());
  });
}

}  // namespace kiv_napi
