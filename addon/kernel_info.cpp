// kernelInfo(): which module the host has loaded and which functions it offers.
#include <string>

#include "addon/binding.h"
#include "addon/callbacks.h"
#include "addon/exports.h"

namespace kiv_napi {

namespace {

// Two levels so that a macro argument such as __GNUC__ is expanded to its number before # turns it
// into text; with one level the text would be the name __GNUC__ itself.
#define KIV_STRINGIFY2(x) #x
#define KIV_STRINGIFY(x) KIV_STRINGIFY2(x)

// Describes the build; nothing compares these texts.
constexpr const char* kCppStandard = "C++20";
// Adjacent literals join at compile time into one string, with the compiler's major and minor
// version in place.
constexpr const char* kKernelTag = "kiv_kernel(g++ " KIV_STRINGIFY(__GNUC__) "." KIV_STRINGIFY(__GNUC_MINOR__)
                                   ", N-API resolved at load)";

napi_value kernelInfoBody(napi_env env) {
  const NapiBindings& t = bindings();
  napi_value info = createObject(env);
  setProperty(env, info, "addon", createString(env, "kiv_napi"));
  setProperty(env, info, "addonVersion", createString(env, "0.2.0"));
  napi_value version = nullptr;
  // Its own literal 8, separate from kNapiVersion in module.cpp; changing one does not change the
  // other.
  check(env, t.napi_create_int32(env, 8, &version), "napi_create_int32");
  setProperty(env, info, "napiVersion", version);
  setProperty(env, info, "cpp", createString(env, kCppStandard));
  setProperty(env, info, "kernel", createString(env, kKernelTag));
  napi_value apis = createArray(env);
  // Listed in kApiNames order, not registration order.
  for (std::size_t i = 0; i < kApiNameCount; ++i) {
    napi_value name = nullptr;
    check(env, t.napi_create_string_utf8(env, kApiNames[i], NAPI_AUTO_LENGTH, &name), "napi_create_string_utf8");
    setElement(env, apis, static_cast<uint32_t>(i), name);
  }
  setProperty(env, info, "apis", apis);
  return info;
}

}  // namespace

napi_value KernelInfo(napi_env env, napi_callback_info /*info*/) {
  return guardedCall(env, [env] { return kernelInfoBody(env); });
}

}  // namespace kiv_napi
