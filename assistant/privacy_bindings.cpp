// privacySanitizeJson: JSON text in, {clean, value?, removed} as compact JSON
// text out.
#include <string>
#include <utility>
#include <vector>

#include "addon/binding.h"
#include "addon/callbacks.h"
#include "assistant/privacy_filter.h"
#include "core/json.h"

namespace kiv_napi {

namespace {

// Runs the filter with its default Lengths::Cut, so long strings and arrays come back cut, and
// answers with members in the order clean, value, removed.
napi_value privacySanitizeBody(napi_env env, napi_callback_info info) {
  using kiv::json::Value;
  const auto args = getArgs(env, info, 1);
  requireArgs(args, 1, "privacySanitizeJson(jsonText) 需要 1 个字符串参数");
  const Value document = kiv::json::parse(getString(env, args[0], "jsonText"));
  kiv::ai_privacy::SanitizeResult result = kiv::ai_privacy::PrivacyFilter().sanitize(document);
  std::vector<Value> removed;
  removed.reserve(result.removed.size());
  // Paths are moved rather than copied, since result.removed is not read again after this loop;
  // their document order is kept.
  for (std::string& path : result.removed) removed.push_back(Value::string(std::move(path)));
  std::vector<Value::Member> members;
  members.emplace_back("clean", Value::boolean(result.clean));
  // Omitted when the document itself was a string the filter dropped; clean is then false.
  if (result.value) members.emplace_back("value", std::move(*result.value));
  members.emplace_back("removed", Value::array(std::move(removed)));
  return createString(env, Value::object(std::move(members)).dump());
}

}  // namespace

napi_value PrivacySanitizeJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return privacySanitizeBody(env, info); });
}

}  // namespace kiv_napi
