// Module entry points: the two symbols the addon exports.
//
// Registration fills the Node-API table, then registers the export table.
// Any failure is raised to JavaScript when napi_throw_error is already
// known; the exports object is returned in every case, complete, partly
// registered or untouched.
#include <node_api.h>

#include <exception>

#include "addon/binding.h"
#include "addon/exports.h"
#include "addon/napi_table.h"

namespace {

constexpr int32_t kNapiVersion = 8;

napi_value registerModule(napi_env env, napi_value exports) noexcept {
  try {
    kiv_napi::resolveNapiBindings();
    kiv_napi::BuildExports(env, exports, "dynamic");
  } catch (const std::exception& e) {
    try {
      kiv_napi::throwError(env, e.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      kiv_napi::throwError(env, kiv_napi::kUnknownExceptionMessage);
    } catch (...) {
    }
  }
  return exports;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  return registerModule(env, exports);
}

__attribute__((visibility("default"))) int32_t node_api_module_get_api_version_v1(void) { return kNapiVersion; }

}  // extern "C"
