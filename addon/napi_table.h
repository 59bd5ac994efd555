// The table of Node-API entry points the kernel calls.
//
// The addon links against no Node-API library: registration looks the 25
// functions up by name in the running host executable and stores them here
// (see napi_table.cpp). Every Node-API call of the kernel goes through this
// table; the function types are taken from Node's own headers with decltype,
// which names the functions without importing them.
#pragma once

#include <node_api.h>

namespace kiv_napi {

// Fields in table order. napi_get_undefined is required but never called.
struct NapiBindings {
  decltype(&::napi_get_last_error_info) napi_get_last_error_info = nullptr;
  decltype(&::napi_throw_error) napi_throw_error = nullptr;
  decltype(&::napi_typeof) napi_typeof = nullptr;
  decltype(&::napi_get_value_double) napi_get_value_double = nullptr;
  decltype(&::napi_get_value_bool) napi_get_value_bool = nullptr;
  decltype(&::napi_get_value_string_utf8) napi_get_value_string_utf8 = nullptr;
  decltype(&::napi_create_double) napi_create_double = nullptr;
  decltype(&::napi_create_int32) napi_create_int32 = nullptr;
  decltype(&::napi_create_int64) napi_create_int64 = nullptr;
  decltype(&::napi_create_object) napi_create_object = nullptr;
  decltype(&::napi_create_array) napi_create_array = nullptr;
  decltype(&::napi_create_string_utf8) napi_create_string_utf8 = nullptr;
  decltype(&::napi_create_external) napi_create_external = nullptr;
  decltype(&::napi_get_value_external) napi_get_value_external = nullptr;
  decltype(&::napi_get_undefined) napi_get_undefined = nullptr;
  decltype(&::napi_get_null) napi_get_null = nullptr;
  decltype(&::napi_get_boolean) napi_get_boolean = nullptr;
  decltype(&::napi_set_named_property) napi_set_named_property = nullptr;
  decltype(&::napi_get_named_property) napi_get_named_property = nullptr;
  decltype(&::napi_set_element) napi_set_element = nullptr;
  decltype(&::napi_get_element) napi_get_element = nullptr;
  decltype(&::napi_get_array_length) napi_get_array_length = nullptr;
  decltype(&::napi_is_array) napi_is_array = nullptr;
  decltype(&::napi_create_function) napi_create_function = nullptr;
  decltype(&::napi_get_cb_info) napi_get_cb_info = nullptr;
};

// The one process-wide table. Written only by resolveNapiBindings.
NapiBindings& bindings();

// Looks the 25 functions up in the host executable, in the fixed look-up
// order, storing each as soon as it is found. Throws std::runtime_error
// "宿主主模块未导出 N-API 符号: <name>" at the first missing one; the
// look-ups after it are not made. Safe to call from several environments at
// once (the look-ups are serialised).
void resolveNapiBindings();

}  // namespace kiv_napi
