// JavaScript face of the intent parser and the input hash:
//   intentParseJson(text, contextJson?) -> the intent as compact JSON text;
//   hashInputText(text) -> eight lowercase hexadecimal digits.
// A context that parses but is no object, or whose members have other
// kinds, is not an error: what does not fit keeps its default.
#include <string>
#include <vector>

#include "addon/binding.h"
#include "addon/callbacks.h"
#include "assistant/input_hash.h"
#include "assistant/intent.h"
#include "assistant/intent_parser.h"
#include "assistant/json_argument.h"

namespace kiv_napi {

napi_value IntentParseJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 2);
    requireArgs(args, 1, "intentParseJson(text, contextJson?) 需要至少 1 个参数");
    const std::string text = getString(env, args[0], "text");
    kiv::ai_planner::ParserContext context;
    if (const auto parsed = optionalJsonArgument(env, args, 1, "contextJson")) {
      context = kiv::ai_planner::parserContextFromJson(*parsed);
    }
    const kiv::ai_planner::Intent intent = kiv::ai_planner::IntentParser().parse(text, context);
    return createString(env, kiv::ai_planner::toJson(intent).dump());
  });
}

napi_value HashInputText(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 1);
    requireArgs(args, 1, "hashInputText(text) 需要 1 个字符串参数");
    return createString(env, kiv::ai_planner::hashInputText(getString(env, args[0], "text")));
  });
}

}  // namespace kiv_napi
