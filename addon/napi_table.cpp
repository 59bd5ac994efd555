// Look-up of the host's Node-API functions.
//
// On Windows the host's functions would be found with GetModuleHandleW(NULL)
// and GetProcAddress. Here the executable is opened with dlopen(nullptr) and
// each name is found with dlsym; Node exports its Node-API functions from
// the executable, so no import is needed. Registrations in several
// environments (worker threads) are serialised by a mutex; they resolve the
// same addresses, so only the first one writes the table.
#include "addon/napi_table.h"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace kiv_napi {

NapiBindings& bindings() {
  static NapiBindings table;
  return table;
}

namespace {

std::mutex& lookupMutex() {
  static std::mutex m;
  return m;
}

template <typename Fn>
void resolve(void* host, Fn& slot, const char* name) {
  void* address = dlsym(host, name);
  if (address == nullptr) {
    throw std::runtime_error(std::string("宿主主模块未导出 N-API 符号: ") + name);
  }
  // A later registration (another environment) finds the same address while
  // callbacks of the first may be reading the table: write only what changes.
  Fn found = reinterpret_cast<Fn>(address);
  if (slot != found) slot = found;
}

}  // namespace

void resolveNapiBindings() {
  std::lock_guard<std::mutex> guard(lookupMutex());
  // The main program's handle; RTLD_NOLOAD keeps this a pure look-up.
  void* host = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
  if (host == nullptr) host = dlopen(nullptr, RTLD_LAZY);
  NapiBindings& t = bindings();
  // Look-up order: the order in which registration needs the functions.
  resolve(host, t.napi_get_last_error_info, "napi_get_last_error_info");
  resolve(host, t.napi_throw_error, "napi_throw_error");
  resolve(host, t.napi_typeof, "napi_typeof");
  resolve(host, t.napi_get_value_double, "napi_get_value_double");
  resolve(host, t.napi_get_value_string_utf8, "napi_get_value_string_utf8");
  resolve(host, t.napi_create_double, "napi_create_double");
  resolve(host, t.napi_create_int32, "napi_create_int32");
  resolve(host, t.napi_create_int64, "napi_create_int64");
  resolve(host, t.napi_create_object, "napi_create_object");
  resolve(host, t.napi_create_string_utf8, "napi_create_string_utf8");
  resolve(host, t.napi_set_named_property, "napi_set_named_property");
  resolve(host, t.napi_create_function, "napi_create_function");
  resolve(host, t.napi_get_cb_info, "napi_get_cb_info");
  resolve(host, t.napi_get_value_bool, "napi_get_value_bool");
  resolve(host, t.napi_create_array, "napi_create_array");
  resolve(host, t.napi_create_external, "napi_create_external");
  resolve(host, t.napi_get_value_external, "napi_get_value_external");
  resolve(host, t.napi_get_undefined, "napi_get_undefined");
  resolve(host, t.napi_get_null, "napi_get_null");
  resolve(host, t.napi_get_boolean, "napi_get_boolean");
  resolve(host, t.napi_get_named_property, "napi_get_named_property");
  resolve(host, t.napi_set_element, "napi_set_element");
  resolve(host, t.napi_get_element, "napi_get_element");
  resolve(host, t.napi_get_array_length, "napi_get_array_length");
  resolve(host, t.napi_is_array, "napi_is_array");
}

}  // namespace kiv_napi
