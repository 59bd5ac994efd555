// Binding helpers: argument fetching, conversions with type tests, result
// building and the bridge from failed Node-API calls to C++ exceptions.
#include "addon/binding.h"

#include <stdexcept>

namespace kiv_napi {

// Turns any status other than napi_ok into std::runtime_error, which guardedCall then turns into a
// JavaScript Error; the what text names the failed call, such as "napi_typeof".
void check(napi_env env, napi_status status, const std::string& what) {
  if (status == napi_ok) return;
  std::string message = "N-API 调用失败: " + what;
  const NapiBindings& t = bindings();
  // The table entry may be null when registration did not resolve it; the message then carries
  // only the call text.
  if (t.napi_get_last_error_info != nullptr) {
    const napi_extended_error_info* info = nullptr;
    // If the lookup itself fails or records no message, the detail is dropped, so the original
    // failure is still the one reported.
    if (t.napi_get_last_error_info(env, &info) == napi_ok && info != nullptr &&
        info->error_message != nullptr) {
      message += "（";
      message += info->error_message;
      message += "）";
    }
  }
  throw std::runtime_error(message);
}

void throwError(napi_env env, const std::string& message) {
  const NapiBindings& t = bindings();
  // Without napi_throw_error nothing is raised, and guardedCall returns null with no JavaScript
  // exception pending.
  if (t.napi_throw_error == nullptr) return;
  (void)t.napi_throw_error(env, nullptr, message.c_str());
}

// argc goes in as the vector's capacity and comes back as the caller's real count. With n = 3: a
// call with 1 argument shrinks the vector to 1; a call with 5 grows it to 5, and positions 3 and 4
// stay nullptr.
std::vector<napi_value> getArgs(napi_env env, napi_callback_info info, std::size_t n) {
  std::vector<napi_value> args(n, nullptr);
  size_t argc = n;
  // With n = 0 no buffer is passed, and napi_get_cb_info only reports the count.
  check(env, bindings().napi_get_cb_info(env, info, &argc, args.empty() ? nullptr : args.data(), nullptr, nullptr),
        "napi_get_cb_info");
  // argc now holds the number of arguments the caller passed.
  args.resize(argc, nullptr);
  return args;
}

void requireArgs(const std::vector<napi_value>& args, std::size_t required, const char* usage) {
  if (args.size() < required) throw std::invalid_argument(usage);
}

int typeOf(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  check(env, bindings().napi_typeof(env, value, &type), "napi_typeof");
  return static_cast<int>(type);
}

// The lambda captures name by reference, so the name is copied into an error text only when the
// value is refused.
double getDouble(napi_env env, napi_value value, const std::string& name) {
  return getDoubleNamedLazily(env, value, [&] { return name; });
}

std::string getString(napi_env env, napi_value value, const std::string& name) {
  if (typeOf(env, value) != kTypeString) throw std::invalid_argument(name + " 必须是字符串");
  const NapiBindings& t = bindings();
  size_t length = 0;
  // The first pass has no buffer and only measures the string in UTF-8 bytes, not counting the
  // terminator.
  check(env, t.napi_get_value_string_utf8(env, value, nullptr, 0, &length), "napi_get_value_string_utf8(长度)");
  // The extra byte is room for the terminator that napi_get_value_string_utf8 writes inside the
  // buffer size; without it the last character would be cut off.
  std::string text(length + 1, '\0');
  size_t copied = 0;
  check(env, t.napi_get_value_string_utf8(env, value, text.data(), text.size(), &copied),
        "napi_get_value_string_utf8(内容)");
  // copied leaves out the terminator, so "abc" gives length 3, a buffer of 4, copied 3 and a
  // result of "abc".
  text.resize(copied);
  return text;
}

bool getBool(napi_env env, napi_value value) {
  bool b = false;
  check(env, bindings().napi_get_value_bool(env, value, &b), "napi_get_value_bool");
  return b;
}

void setProperty(napi_env env, napi_value object, const char* key, napi_value value) {
  check(env, bindings().napi_set_named_property(env, object, key, value), "napi_set_named_property");
}

void setNumber(napi_env env, napi_value object, const char* key, double x) {
  setProperty(env, object, key, createNumber(env, x));
}

napi_value createNumber(napi_env env, double x) {
  napi_value result = nullptr;
  check(env, bindings().napi_create_double(env, x, &result), "napi_create_double");
  return result;
}

napi_value createInt64(napi_env env, int64_t x) {
  napi_value result = nullptr;
  check(env, bindings().napi_create_int64(env, x, &result), "napi_create_int64");
  return result;
}

napi_value createString(napi_env env, const std::string& text) {
  napi_value result = nullptr;
  // The explicit length keeps embedded NUL bytes, which a C-string length would cut off.
  check(env, bindings().napi_create_string_utf8(env, text.data(), text.size(), &result), "napi_create_string_utf8");
  return result;
}

napi_value createNull(napi_env env) {
  napi_value result = nullptr;
  check(env, bindings().napi_get_null(env, &result), "napi_get_null");
  return result;
}

napi_value createBoolean(napi_env env, bool b) {
  napi_value result = nullptr;
  check(env, bindings().napi_get_boolean(env, b, &result), "napi_get_boolean");
  return result;
}

napi_value createObject(napi_env env) {
  napi_value result = nullptr;
  check(env, bindings().napi_create_object(env, &result), "napi_create_object");
  return result;
}

napi_value createArray(napi_env env) {
  napi_value result = nullptr;
  check(env, bindings().napi_create_array(env, &result), "napi_create_array");
  return result;
}

void setElement(napi_env env, napi_value array, uint32_t index, napi_value value) {
  check(env, bindings().napi_set_element(env, array, index, value), "napi_set_element");
}

}  // namespace kiv_napi
