// A stand-in for another addon: it hands out Node-API externals that the
// kernel did not make, so tests can check that the kernel refuses them.
#include <node_api.h>

namespace {

int gPayload = 42;

napi_value makeExternal(napi_env env, napi_callback_info) {
  napi_value external = nullptr;
  napi_create_external(env, &gPayload, nullptr, nullptr, &external);
  return external;
}

napi_value init(napi_env env, napi_value exports) {
  napi_value fn = nullptr;
  napi_create_function(env, "makeExternal", NAPI_AUTO_LENGTH, makeExternal, nullptr, &fn);
  napi_set_named_property(env, exports, "makeExternal", fn);
  return exports;
}

}  // namespace

NAPI_MODULE(foreign_external, init)
