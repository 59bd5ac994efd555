// JavaScript face of the planner:
//   plannerPlanJson(intentJson, catalogJson, memoryJson?, optionsJson?)
// returns the plan result as compact JSON text. An empty catalog text gives
// an empty catalog (every operation a missing tool); memories and options
// are optional JSON texts. Errors come in the order the arguments are read.
#include <string>
#include <vector>

#include "addon/binding.h"
#include "addon/callbacks.h"
#include "assistant/intent.h"
#include "assistant/json_argument.h"
#include "assistant/json_catalog.h"
#include "assistant/planner.h"

namespace kiv_napi {

napi_value PlannerPlanJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 4);
    requireArgs(args, 2, "plannerPlanJson(intentJson, catalogJson, memoryJson?, optionsJson?) 需要至少 2 个参数");
    kiv::ai_planner::Intent intent = kiv::ai_planner::intentFromJson(kiv::json::parse(getString(env, args[0], "intentJson")));
    const std::string catalogText = getString(env, args[1], "catalogJson");
    const JsonToolCatalog catalog = catalogText.empty() ? JsonToolCatalog() : JsonToolCatalog(kiv::json::parse(catalogText));
    JsonMemoryView memory;
    if (const auto document = optionalJsonArgument(env, args, 2, "memoryJson")) memory = JsonMemoryView(*document);
    kiv::ai_planner::PlanOptions options;
    if (const auto document = optionalJsonArgument(env, args, 3, "optionsJson")) {
      options = kiv::ai_planner::planOptionsFromJson(*document);
    }
    const kiv::ai_planner::Planner planner(catalog, &memory);
    return createString(env, kiv::ai_planner::toJson(planner.plan(intent, options)).dump());
  });
}

}  // namespace kiv_napi
