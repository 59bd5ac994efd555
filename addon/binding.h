// The binding frame: what every JavaScript function body uses to fetch and
// convert its arguments, build its result and report failures.
//
// Conventions (shared by every subsystem's *_bindings.cpp):
//  - Each JavaScript function is a callback of one shape, built with
//    guardedCall: it runs the body, and any exception becomes a thrown
//    JavaScript Error carrying the exception's message and no code.
//  - Wrong use of a function (too few arguments, wrong types, refused
//    handles) is std::invalid_argument; a failed Node-API call is
//    std::runtime_error from check().
//  - Usage texts: the call's signature, one blank, then what it needs, for
//    example "dbQuery(db, sql, params?) 需要至少 2 个参数".
#pragma once

#include <node_api.h>

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "addon/napi_table.h"

namespace kiv_napi {

// Throws std::runtime_error "N-API 调用失败: <what>" (plus "（<host message>）"
// when the host records one) unless status is napi_ok.
void check(napi_env env, napi_status status, const std::string& what);
// The same for a literal call text: on success it costs one comparison and
// builds no text (the hot path of every binding).
inline void check(napi_env env, napi_status status, const char* what) {
  if (status != napi_ok) check(env, status, std::string(what));
}

// Throws a plain JavaScript Error with `message` and no code. A failure of
// napi_throw_error itself is ignored; before registration found it, nothing
// is thrown.
void throwError(napi_env env, const std::string& message);

// The arguments the caller passed: the vector's length is the number of
// JavaScript arguments; only the first n positions hold values.
std::vector<napi_value> getArgs(napi_env env, napi_callback_info info, std::size_t n);

// Throws std::invalid_argument(usage) when fewer than `required` arguments came.
void requireArgs(const std::vector<napi_value>& args, std::size_t required, const char* usage);

// The value types typeOf reports (napi_valuetype as plain integers). Bodies
// treat a type below kTypeBoolean (undefined or null) as an absent value.
inline constexpr int kTypeUndefined = 0;
inline constexpr int kTypeNull = 1;
inline constexpr int kTypeBoolean = 2;
inline constexpr int kTypeNumber = 3;
inline constexpr int kTypeString = 4;
inline constexpr int kTypeObject = 6;
inline constexpr int kTypeExternal = 8;

int typeOf(napi_env env, napi_value value);
double getDouble(napi_env env, napi_value value, const std::string& name);
// getDouble for loops over many elements: the argument's name (for example
// "points[12].x") is built by makeName() only when the value is refused.
template <typename MakeName>
double getDoubleNamedLazily(napi_env env, napi_value value, MakeName&& makeName) {
  if (typeOf(env, value) != kTypeNumber) throw std::invalid_argument(makeName() + " 必须是数字");
  double x = 0;
  check(env, bindings().napi_get_value_double(env, value, &x), "napi_get_value_double");
  return x;
}
std::string getString(napi_env env, napi_value value, const std::string& name);
// A JavaScript boolean as the host reads it; any other value is the host's
// refusal, raised by check ("napi_get_value_bool").
bool getBool(napi_env env, napi_value value);

void setNumber(napi_env env, napi_value object, const char* key, double x);
void setProperty(napi_env env, napi_value object, const char* key, napi_value value);
napi_value createString(napi_env env, const std::string& text);
napi_value createNull(napi_env env);
napi_value createNumber(napi_env env, double x);
// A 64-bit integer as a JavaScript number: exact up to 2^53, the nearest
// double beyond.
napi_value createInt64(napi_env env, int64_t x);
napi_value createBoolean(napi_env env, bool b);
napi_value createObject(napi_env env);
napi_value createArray(napi_env env);
void setElement(napi_env env, napi_value array, uint32_t index, napi_value value);

// The message JavaScript sees for an exception that is not a std::exception.
inline constexpr const char* kUnknownExceptionMessage = "内部错误: 未知异常";

// Runs a callback body; on any exception throws it to JavaScript and
// returns null. This is the one place where C++ failures become JS errors.
template <typename Body>
napi_value guardedCall(napi_env env, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    try {
      throwError(env, e.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      throwError(env, kUnknownExceptionMessage);
    } catch (...) {
    }
  }
  return nullptr;
}

}  // namespace kiv_napi
