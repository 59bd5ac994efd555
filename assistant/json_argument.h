// The assistant's optional JSON-text arguments: used only when the argument
// was passed as a JavaScript string that is neither empty nor exactly
// "null"; any other value (undefined, null, a number, an object) counts as
// absent. A text that is no JSON throws the JSON module's own error, which
// names no argument. For *_bindings.cpp only (it needs Node-API).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "addon/binding.h"
#include "core/json.h"

namespace kiv_napi {

inline std::optional<kiv::json::Value> optionalJsonArgument(napi_env env, const std::vector<napi_value>& args,
                                                            std::size_t index, const char* name) {
  if (args.size() <= index || typeOf(env, args[index]) != kTypeString) return std::nullopt;
  const std::string text = getString(env, args[index], name);
  if (text.empty() || text == "null") return std::nullopt;
  return kiv::json::parse(text);
}

}  // namespace kiv_napi
