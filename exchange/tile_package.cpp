// Registry records of tile packages: TilePackage to JSON and back.
#include "exchange/tile_package.h"

#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kiv::offline_tiles {

namespace {

using json::Value;
using Kind = json::Value::Kind;

// Each reader takes the first member of that key when it has the expected
// kind and leaves the target unchanged otherwise.
void readString(const Value& object, const char* key, std::string& target) {
  const Value* member = object.find(key);
  if (member != nullptr && member->kind == Kind::String) target = member->stringValue;
}

void readNumber(const Value& object, const char* key, double& target) {
  const Value* member = object.find(key);
  if (member != nullptr && member->kind == Kind::Number) target = member->numberValue;
}

// JavaScript truthiness of a JSON value that is not a string.
bool isFalsy(const Value& v) {
  switch (v.kind) {
    case Kind::Null:
      return true;
    case Kind::Boolean:
      return !v.boolValue;
    case Kind::Number:
      // NaN counts as falsy here as in JavaScript, and -0 also compares equal to 0, so a filePath
      // of 0, -0 or NaN all mean "no folder".
      return v.numberValue == 0 || std::isnan(v.numberValue);
    default:
      return false;  // arrays and objects are truthy
  }
}

// A non-empty string is the folder; "", null, false and 0 mean none; any
// other value is refused.
std::optional<std::string> readFilePath(const Value& object) {
  const Value* member = object.find("filePath");
  if (member == nullptr) return std::nullopt;
  if (member->kind == Kind::String) {
    // An empty string is falsy in JavaScript, so it is read as no folder rather than as a path.
    if (member->stringValue.empty()) return std::nullopt;
    return member->stringValue;
  }
  // For example, `"filePath": false` yields nothing, while `"filePath": 1` or `"filePath": []`
  // throws; loadRegistry then stops and keeps this record and all later ones as unread tail.
  if (isFalsy(*member)) return std::nullopt;
  throw std::runtime_error("注册表 filePath 不是字符串");
}

}  // namespace

// Numbers are written as doubles, the same type packageFromJson reads them into. A present but
// empty filePath is written as "" and reads back as nothing.
json::Value toJson(const TilePackage& p) {
  std::vector<Value::Member> bounds;
  bounds.emplace_back("minLon", Value::number(p.bounds.minLon));
  bounds.emplace_back("minLat", Value::number(p.bounds.minLat));
  bounds.emplace_back("maxLon", Value::number(p.bounds.maxLon));
  bounds.emplace_back("maxLat", Value::number(p.bounds.maxLat));

  std::vector<Value::Member> members;
  members.emplace_back("id", Value::string(p.id));
  members.emplace_back("name", Value::string(p.name));
  members.emplace_back("sourceId", Value::string(p.sourceId));
  members.emplace_back("bounds", Value::object(std::move(bounds)));
  members.emplace_back("minZoom", Value::number(p.minZoom));
  members.emplace_back("maxZoom", Value::number(p.maxZoom));
  members.emplace_back("tileCount", Value::number(p.tileCount));
  members.emplace_back("sizeBytes", Value::number(p.sizeBytes));
  members.emplace_back("createdAt", Value::string(p.createdAt));
  // An absent checksum writes no member, which reads back as nullopt rather than as an empty
  // string.
  if (p.checksum) members.emplace_back("checksum", Value::string(*p.checksum));
  if (p.filePath) members.emplace_back("filePath", Value::string(*p.filePath));
  return Value::object(std::move(members));
}

TilePackage packageFromJson(const json::Value& value) {
  // A non-object record or one without a string id is refused outright; every other member may be
  // missing.
  if (value.kind != Kind::Object) throw std::runtime_error("注册表记录不是对象");
  const Value* id = value.find("id");
  if (id == nullptr || id->kind != Kind::String) throw std::runtime_error("注册表记录缺少字符串 id");

  TilePackage p;
  p.id = id->stringValue;
  readString(value, "name", p.name);
  readString(value, "sourceId", p.sourceId);
  // When bounds is missing or is not an object, all four edges keep their default of 0. Inside it,
  // each edge is taken only when it is a number.
  if (const Value* bounds = value.find("bounds"); bounds != nullptr && bounds->kind == Kind::Object) {
    readNumber(*bounds, "minLon", p.bounds.minLon);
    readNumber(*bounds, "minLat", p.bounds.minLat);
    readNumber(*bounds, "maxLon", p.bounds.maxLon);
    readNumber(*bounds, "maxLat", p.bounds.maxLat);
  }
  readNumber(value, "minZoom", p.minZoom);
  readNumber(value, "maxZoom", p.maxZoom);
  readNumber(value, "tileCount", p.tileCount);
  readNumber(value, "sizeBytes", p.sizeBytes);
  readString(value, "createdAt", p.createdAt);
  // A checksum of any non-string kind is ignored and left as nullopt, unlike filePath, which can
  // throw.
  if (const Value* checksum = value.find("checksum"); checksum != nullptr && checksum->kind == Kind::String) {
    p.checksum = checksum->stringValue;
  }
  // This read is last and is the only one that can throw after the id check.
  p.filePath = readFilePath(value);
  return p;
}

}  // namespace kiv::offline_tiles
