// JavaScript face of the earthwork volumes: cubicGridJson and
// cubicSectionJson take their whole input as one JSON text and return the
// result as JSON text.
//
// Input members are read only when present, in a fixed order; a member of
// the wrong kind raises the JSON module's kind error. Inside a present
// record, a required element or member that is missing reads as null and so
// raises the same error (a vertex [1] reports "值不是数字类型"), rather than
// being read from past the end.
#include <string>
#include <vector>

#include "addon/binding.h"
#include "addon/callbacks.h"
#include "core/json.h"
#include "geo/earthwork.h"
#include "geo/json_members.h"

namespace kiv_napi {

using kiv::json::Value;
using kiv::profile::CubicResult;

Value cubicResultToJson(const CubicResult& result) {
  return Value::object({
      {"method", Value::string(result.method)},
      {"fillVolumeM3", Value::number(result.fillVolumeM3)},
      {"cutVolumeM3", Value::number(result.cutVolumeM3)},
      {"totalVolumeM3", Value::number(result.totalVolumeM3)},
      {"boundaryAreaM2", Value::number(result.boundaryAreaM2)},
      {"avgCutDepth", Value::number(result.avgCutDepth)},
      {"avgFillDepth", Value::number(result.avgFillDepth)},
  });
}

namespace {

// Parses the single JSON-text argument of both functions.
Value parseInput(napi_env env, napi_callback_info info, const char* usage) {
  const std::vector<napi_value> args = getArgs(env, info, 1);
  requireArgs(args, 1, usage);
  return kiv::json::parse(getString(env, args[0], "inputJson"));
}

// A [x, y] vertex: element 1 is read before element 0.
std::pair<double, double> vertexFromJson(const Value& value) {
  const std::vector<Value>& items = value.asArray();
  const double y = elementOrNull(items, 1).asNumber();
  const double x = elementOrNull(items, 0).asNumber();
  return {x, y};
}

kiv::profile::GridCalcInput gridInputFromJson(const Value& input) {
  kiv::profile::GridCalcInput grid;
  if (const Value* boundary = input.find("boundary")) {
    for (const Value& vertex : boundary->asArray()) grid.boundary.push_back(vertexFromJson(vertex));
  }
  if (const Value* spacing = input.find("gridSpacing")) grid.gridSpacing = spacing->asNumber();
  if (const Value* known = input.find("originalElevations")) {
    for (const Value& point : known->asArray()) {
      kiv::profile::GridCell cell;
      cell.x = memberOrNull(point, "x").asNumber();
      cell.y = memberOrNull(point, "y").asNumber();
      cell.elev = memberOrNull(point, "elev").asNumber();
      grid.originalElevations.push_back(cell);
    }
  }
  // Any kind but Number (null, a string) counts as no target.
  const Value* target = input.find("targetElev");
  if (target != nullptr && target->kind == Value::Kind::Number) grid.targetElev = target->numberValue;
  return grid;
}

std::vector<kiv::profile::SectionArea> sectionsFromJson(const Value& input) {
  std::vector<kiv::profile::SectionArea> sections;
  if (const Value* list = input.find("sections")) {
    for (const Value& item : list->asArray()) {
      kiv::profile::SectionArea section;
      section.distance = memberOrNull(item, "distance").asNumber();
      section.area = memberOrNull(item, "area").asNumber();
      section.elev = memberOrNull(item, "elev").asNumber();
      sections.push_back(section);
    }
  }
  return sections;
}

}  // namespace

napi_value CubicGridJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const Value input = parseInput(env, info, "cubicGridJson(inputJson) 需要 1 个字符串参数");
    const CubicResult result = kiv::profile::CubicCalculator::calculateGrid(gridInputFromJson(input));
    return createString(env, cubicResultToJson(result).dump());
  });
}

napi_value CubicSectionJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const Value input = parseInput(env, info, "cubicSectionJson(inputJson) 需要 1 个字符串参数");
    const Value* target = input.find("targetElev");
    const double targetElev = target != nullptr && target->kind == Value::Kind::Number ? target->numberValue : 0;
    const CubicResult result = kiv::profile::CubicCalculator::calculateSection({}, sectionsFromJson(input), targetElev);
    return createString(env, cubicResultToJson(result).dump());
  });
}

}  // namespace kiv_napi
