// The 25 Node-API functions of the toy host (see fake_napi.h).
//
// Each function follows what Node's src/js_native_api_v8.cc does for the
// toy value model: argument checks give napi_invalid_arg (or the type's
// "... expected" status) with Node's own error text, a success clears the
// last error, and napi_get_cb_info fills unused argument slots with
// undefined. Departures: no handle scopes, no garbage collection (values
// live until the process ends), no prototypes or getters, and a second
// napi_throw_error while an exception is pending keeps the first one.
//
// Every function first passes through enter(), which counts the call
// against the run's faults and, on the call one targets, fails it with
// napi_generic_failure and the configured host message (possibly null).
// (Raising a C++ exception from a host function is no way to test the
// addon's catch-all: the addon carries its own static unwinder, which
// cannot take over an exception thrown by the host's shared one, and real
// Node-API functions never throw.)
#include "tests/fakehost/fake_napi.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

namespace fakehost {

// The spellings must equal the strings each function below passes to enter(), since
// Fault::function is compared with those.
const char* const kNapiFunctionNames[25] = {
    "napi_get_last_error_info", "napi_throw_error", "napi_typeof", "napi_get_value_double",
    "napi_get_value_string_utf8", "napi_create_double", "napi_create_int32", "napi_create_int64",
    "napi_create_object", "napi_create_string_utf8", "napi_set_named_property", "napi_create_function",
    "napi_get_cb_info", "napi_get_value_bool", "napi_create_array", "napi_create_external",
    "napi_get_value_external", "napi_get_undefined", "napi_get_null", "napi_get_boolean", "napi_get_named_property",
    "napi_set_element", "napi_get_element", "napi_get_array_length", "napi_is_array",
};

namespace {

// Node's texts for the statuses this host returns.
const char* standardMessage(napi_status status) {
  // Every status refuse() is given in this file has its own case here; the default text is not
  // reached from here.
  switch (status) {
    case napi_invalid_arg: return "Invalid argument";
    case napi_object_expected: return "An object was expected";
    case napi_string_expected: return "A string was expected";
    case napi_number_expected: return "A number was expected";
    case napi_boolean_expected: return "A boolean was expected";
    case napi_array_expected: return "An array was expected";
    case napi_pending_exception: return "An exception is pending";
    default: return "Unknown failure";
  }
}

// The record is value-initialised, so napi_get_last_error_info after a good call reports napi_ok
// with a null message.
napi_status succeed(napi_env env) {
  env->lastError = {};
  return napi_ok;
}

// The message points at a static text, so the record stays valid indefinitely; the engine fields
// are zero.
napi_status refuse(napi_env env, napi_status status) {
  env->lastError = {standardMessage(status), 0, 0, status};
  return status;
}

// Counts one call of `function` (naming `key`, if it names one) against the
// run's faults. Returns a status to give back at once, or nothing to go on.
std::optional<napi_status> enter(napi_env env, const char* function,
                                 std::optional<std::string_view> key = std::nullopt) {
  // A null env gets the status without any record being written, since there is none to write.
  if (env == nullptr) return napi_invalid_arg;
  // Faults are scanned in order and the first to reach its count wins; fired faults are skipped,
  // so each fault hits at most once.
  for (Fault& fault : env->faults) {
    if (fault.fired || fault.function != function) continue;
    // A keyed fault counts only calls naming that key; a call with no key never equals it and is
    // not counted.
    if (fault.key && key != std::string_view(*fault.key)) continue;
    // The count rises only for matching calls, so with nth = 2 the first matching call passes and
    // the second fails.
    if (++fault.counted != fault.nth) continue;
    fault.fired = true;
    // Lets a test without a key filter learn which name the failed call carried.
    if (key) fault.firedKey = std::string(*key);
    // The text is copied into env->lastMessage so the record's pointer outlives the Fault; an
    // unset message leaves the pointer null rather than pointing at an empty string.
    env->lastMessage = fault.message.value_or("");
    env->lastError = {fault.message ? env->lastMessage.c_str() : nullptr, 0, 0, napi_generic_failure};
    return napi_generic_failure;
  }
  return std::nullopt;
}

// NAPI_AUTO_LENGTH means the text ends at its zero byte; any other length is taken as given, so
// embedded zeros are kept.
std::string_view textOf(const char* text, size_t length) {
  return length == NAPI_AUTO_LENGTH ? std::string_view(text) : std::string_view(text, length);
}

// Functions count as objects, so named properties can be set and read on them too.
bool isObjectLike(napi_value v) { return v->type == napi_object || v->type == napi_function; }

// Linear search in insertion order; names stay unique because setProperty overwrites an existing
// slot. The returned pointer lasts only until the next insertion into the same object.
napi_value* findProperty(napi_value object, std::string_view name) {
  for (auto& [key, value] : object->properties) {
    if (key == name) return &value;
  }
  return nullptr;
}

// Replacing in place keeps the property's original position, which show() prints.
void setProperty(napi_value object, std::string_view name, napi_value value) {
  if (napi_value* slot = findProperty(object, name)) {
    *slot = value;
  } else {
    object->properties.emplace_back(std::string(name), value);
  }
}

// Writes the handle and clears the last error; each caller has already checked result for null.
napi_status create(napi_env env, napi_value made, napi_value* result) {
  *result = made;
  return succeed(env);
}

}  // namespace

// The single environment is a function-local static built on first call, with the undefined handle
// serving as the built flag. The shared true and false values let napi_get_boolean hand out the
// same handle each time.
napi_env environment() {
  static napi_env__ env;
  if (env.undefined == nullptr) {
    env.undefined = newValue(&env, napi_undefined);
    env.null = newValue(&env, napi_null);
    env.trueValue = newValue(&env, napi_boolean);
    env.trueValue->boolean = true;
    env.falseValue = newValue(&env, napi_boolean);
  }
  return &env;
}

napi_value newValue(napi_env env, napi_valuetype type) {
  // Adding to a deque's end never moves existing elements and nothing is erased, so every handle
  // given out stays valid.
  napi_value v = &env->values.emplace_back();
  v->type = type;
  return v;
}

napi_value newString(napi_env env, const std::string& text) {
  napi_value v = newValue(env, napi_string);
  v->text = text;
  return v;
}

napi_value newNumber(napi_env env, double x) {
  napi_value v = newValue(env, napi_number);
  v->number = x;
  return v;
}

napi_value callFunction(napi_env env, napi_value function, napi_value thisArg, std::vector<napi_value> args) {
  // The callback info lives on this stack frame, so it is valid only during the call; the
  // function's data pointer reaches the callback through napi_get_cb_info.
  napi_callback_info__ info{std::move(args), thisArg, function->data};
  return function->callback(env, &info);
}

std::string quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

namespace {

// Values the addon builds are trees of bounded depth; the limit only keeps
// a faulty addon from sending the printer into endless recursion.
constexpr int kMaxShowDepth = 32;

// The null check comes first, so a null handle at any depth prints as <null handle>; past 32
// levels, content prints as "...".
std::string showAt(napi_value v, int depth) {
  if (v == nullptr) return "<null handle>";
  if (depth > kMaxShowDepth) return "...";
  switch (v->type) {
    case napi_undefined: return "undefined";
    case napi_null: return "null";
    case napi_boolean: return v->boolean ? "true" : "false";
    case napi_number: {
      char digits[32];
      // Without a format, to_chars gives the shortest text that reads back to the same double,
      // e.g. 3.0 prints as 3.
      auto end = std::to_chars(digits, digits + sizeof digits, v->number).ptr;
      return std::string(digits, end);
    }
    case napi_string: return quote(v->text);
    case napi_function: return "[Function " + v->text + "]";
    case napi_external: return "[External]";
    // Only objects, arrays included, reach the loop below; functions print by name even if they
    // carry properties.
    case napi_object: break;
    default: return "<unknown type>";
  }
  // An array prints only its elements, never its named properties; an object prints properties in
  // insertion order, e.g. {"a":1,"b":[true]}.
  const bool array = v->isArray;
  const size_t count = array ? v->elements.size() : v->properties.size();
  std::string out = array ? "[" : "{";
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    if (!array) out.append(quote(v->properties[i].first)).append(":");
    out += showAt(array ? v->elements[i] : v->properties[i].second, depth + 1);
  }
  out += array ? ']' : '}';
  return out;
}

}  // namespace

std::string show(napi_value value) { return showAt(value, 0); }

void finalizeExternals(napi_env env) {
  for (napi_value__& v : env->values) {
    if (v.type == napi_external && v.finalize != nullptr) {
      // The finalizer is cleared before it runs, so calling this again does not run it a second
      // time.
      napi_finalize finalize = std::exchange(v.finalize, nullptr);
      finalize(env, v.data, v.finalizeHint);
    }
  }
}

}  // namespace fakehost

using fakehost::enter;
using fakehost::newValue;
using fakehost::refuse;
using fakehost::succeed;

extern "C" {

napi_status napi_get_last_error_info(node_api_basic_env basicEnv, const napi_extended_error_info** result) {
  // The const is dropped because enter() and the error record work on the mutable env. A fault on
  // this function overwrites the very record a test wanted to read.
  napi_env env = const_cast<napi_env>(basicEnv);
  if (auto early = enter(env, "napi_get_last_error_info")) return *early;
  if (result == nullptr) return refuse(env, napi_invalid_arg);
  // Like Node: reading the record does not clear it.
  *result = &env->lastError;
  // Returns without succeed(), which would reset the record just handed out.
  return napi_ok;
}

napi_status napi_throw_error(napi_env env, const char* code, const char* msg) {
  // The message serves as the fault key, so a fault can target one particular error text.
  if (auto early = enter(env, "napi_throw_error", msg ? std::optional<std::string_view>(msg) : std::nullopt)) {
    return *early;
  }
  if (msg == nullptr) return refuse(env, napi_invalid_arg);
  // The null check comes first, so a null message reports an invalid argument even while an
  // exception is pending.
  if (env->pending) return refuse(env, napi_pending_exception);
  // The message and code are copied, so the caller's buffers may go away once this returns.
  env->pending = fakehost::Thrown{msg, code ? std::optional<std::string>(code) : std::nullopt};
  return succeed(env);
}

napi_status napi_typeof(napi_env env, napi_value value, napi_valuetype* result) {
  if (auto early = enter(env, "napi_typeof")) return *early;
  if (value == nullptr || result == nullptr) return refuse(env, napi_invalid_arg);
  *result = value->type;
  return succeed(env);
}

napi_status napi_get_value_double(napi_env env, napi_value value, double* result) {
  if (auto early = enter(env, "napi_get_value_double")) return *early;
  if (value == nullptr || result == nullptr) return refuse(env, napi_invalid_arg);
  if (value->type != napi_number) return refuse(env, napi_number_expected);
  *result = value->number;
  return succeed(env);
}

napi_status napi_get_value_bool(napi_env env, napi_value value, bool* result) {
  if (auto early = enter(env, "napi_get_value_bool")) return *early;
  if (value == nullptr || result == nullptr) return refuse(env, napi_invalid_arg);
  if (value->type != napi_boolean) return refuse(env, napi_boolean_expected);
  *result = value->boolean;
  return succeed(env);
}

// A null buf asks only for the length; bufsize zero writes nothing and reports 0; otherwise the
// text is cut to fit, e.g. "hello" with bufsize 4 gives "hel" and 3.
napi_status napi_get_value_string_utf8(napi_env env, napi_value value, char* buf, size_t bufsize, size_t* result) {
  if (auto early = enter(env, "napi_get_value_string_utf8")) return *early;
  if (value == nullptr) return refuse(env, napi_invalid_arg);
  if (value->type != napi_string) return refuse(env, napi_string_expected);
  // With a null buf the length has nowhere to go unless result is given; with a real buf result is
  // optional.
  if (buf == nullptr) {
    if (result == nullptr) return refuse(env, napi_invalid_arg);
    *result = value->text.size();
  } else if (bufsize != 0) {
    // Like Node: at most bufsize - 1 bytes, then a terminating zero.
    size_t copied = std::min(bufsize - 1, value->text.size());
    std::memcpy(buf, value->text.data(), copied);
    buf[copied] = '\0';
    if (result != nullptr) *result = copied;
  } else if (result != nullptr) {
    *result = 0;
  }
  return succeed(env);
}

napi_status napi_create_double(napi_env env, double value, napi_value* result) {
  if (auto early = enter(env, "napi_create_double")) return *early;
  if (result == nullptr) return refuse(env, napi_invalid_arg);
  return fakehost::create(env, fakehost::newNumber(env, value), result);
}

// Integers are stored as doubles like any number; int64 values beyond 2^53 can lose precision in
// the cast.
napi_status napi_create_int32(napi_env env, int32_t value, napi_value* result) {
  if (auto early = enter(env, "napi_create_int32")) return *early;
  if (result == nullptr) return refuse(env, napi_invalid_arg);
  return fakehost::create(env, fakehost::newNumber(env, value), result);
}

napi_status napi_create_int64(napi_env env, int64_t value, napi_value* result) {
  if (auto early = enter(env, "napi_create_int64")) return *early;
  if (result == nullptr) return refuse(env, napi_invalid_arg);
  return fakehost::create(env, fakehost::newNumber(env, static_cast<double>(value)), result);
}

napi_status napi_create_object(napi_env env, napi_value* result) {
  if (auto early = enter(env, "napi_create_object")) return *early;
  if (result == nullptr) return refuse(env, napi_invalid_arg);
  return fakehost::create(env, newValue(env, napi_object), result);
}

napi_status napi_create_array(napi_env env, napi_value* result) {
  if (auto early = enter(env, "napi_create_array")) return *early;
  if (result == nullptr) return refuse(env, napi_invalid_arg);
  // An array is an object value flagged isArray, so napi_typeof reports it as an object.
  napi_value array = newValue(env, napi_object);
  array->isArray = true;
  return fakehost::create(env, array, result);
}

napi_status napi_create_string_utf8(napi_env env, const char* str, size_t length, napi_value* result) {
  std::optional<std::string_view> text;
  // The text is taken before enter() so a fault can target one string; a null str with length 0
  // becomes an empty string, while a null str with any other length is refused.
  if (str != nullptr) text = fakehost::textOf(str, length);
  if (auto early = enter(env, "napi_create_string_utf8", text)) return *early;
  if (result == nullptr || (str == nullptr && length != 0)) return refuse(env, napi_invalid_arg);
  return fakehost::create(env, fakehost::newString(env, std::string(text.value_or(""))), result);
}

napi_status napi_create_external(napi_env env, void* data, node_api_basic_finalize finalize_cb, void* finalize_hint,
                                 napi_value* result) {
  if (auto early = enter(env, "napi_create_external")) return *early;
  if (result == nullptr) return refuse(env, napi_invalid_arg);
  // The finalizer is only stored here; finalizeExternals is what runs it.
  napi_value external = newValue(env, napi_external);
  external->data = data;
  external->finalize = finalize_cb;
  external->finalizeHint = finalize_hint;
  return fakehost::create(env, external, result);
}

napi_status napi_get_value_external(napi_env env, napi_value value, void** result) {
  if (auto early = enter(env, "napi_get_value_external")) return *early;
  // A value of the wrong type gets napi_invalid_arg, not a type-specific status.
  if (value == nullptr || result == nullptr || value->type != napi_external) return refuse(env, napi_invalid_arg);
  *result = value->data;
  return succeed(env);
}

napi_status napi_get_undefined(napi_env env, napi_value* result) {
  if (auto early = enter(env, "napi_get_undefined")) return *early;
  if (result == nullptr) return refuse(env, napi_invalid_arg);
  // The shared handles from environment() come back each time, so tests can compare them by
  // pointer.
  return fakehost::create(env, env->undefined, result);
}

napi_status napi_get_null(napi_env env, napi_value* result) {
  if (auto early = enter(env, "napi_get_null")) return *early;
  if (result == nullptr) return refuse(env, napi_invalid_arg);
  return fakehost::create(env, env->null, result);
}

napi_status napi_get_boolean(napi_env env, bool value, napi_value* result) {
  if (auto early = enter(env, "napi_get_boolean")) return *early;
  if (result == nullptr) return refuse(env, napi_invalid_arg);
  return fakehost::create(env, value ? env->trueValue : env->falseValue, result);
}

napi_status napi_set_named_property(napi_env env, napi_value object, const char* utf8name, napi_value value) {
  // The property name serves as fault key, so a fault can hit the setting of one named property.
  if (auto early = enter(env, "napi_set_named_property", utf8name ? std::optional<std::string_view>(utf8name) : std::nullopt)) {
    return *early;
  }
  if (object == nullptr || utf8name == nullptr || value == nullptr) return refuse(env, napi_invalid_arg);
  if (!fakehost::isObjectLike(object)) return refuse(env, napi_object_expected);
  // On an array this stores a named property, not an element.
  fakehost::setProperty(object, utf8name, value);
  return succeed(env);
}

napi_status napi_get_named_property(napi_env env, napi_value object, const char* utf8name, napi_value* result) {
  if (auto early = enter(env, "napi_get_named_property", utf8name ? std::optional<std::string_view>(utf8name) : std::nullopt)) {
    return *early;
  }
  if (object == nullptr || utf8name == nullptr || result == nullptr) return refuse(env, napi_invalid_arg);
  if (!fakehost::isObjectLike(object)) return refuse(env, napi_object_expected);
  // Arrays answer "length" from the element count as a fresh number value, shadowing any stored
  // property of that name.
  if (object->isArray && std::string_view(utf8name) == "length") {
    return fakehost::create(env, fakehost::newNumber(env, static_cast<double>(object->elements.size())), result);
  }
  napi_value* slot = fakehost::findProperty(object, utf8name);
  // A missing property yields the shared undefined, not an error.
  return fakehost::create(env, slot ? *slot : env->undefined, result);
}

napi_status napi_set_element(napi_env env, napi_value object, uint32_t index, napi_value value) {
  if (auto early = enter(env, "napi_set_element")) return *early;
  if (object == nullptr || value == nullptr) return refuse(env, napi_invalid_arg);
  if (!fakehost::isObjectLike(object)) return refuse(env, napi_object_expected);
  // On a plain object or function an index acts as a named property with its decimal text, e.g.
  // index 3 uses key "3".
  if (!object->isArray) {
    fakehost::setProperty(object, std::to_string(index), value);
    return succeed(env);
  }
  // Writing past the end grows the array and fills the gap with undefined, e.g. index 2 on an
  // empty array gives [undefined,undefined,value]; widening before adding one keeps the largest
  // index from wrapping to zero.
  if (index >= object->elements.size()) object->elements.resize(size_t{index} + 1, env->undefined);
  object->elements[index] = value;
  return succeed(env);
}

napi_status napi_get_element(napi_env env, napi_value object, uint32_t index, napi_value* result) {
  if (auto early = enter(env, "napi_get_element")) return *early;
  if (object == nullptr || result == nullptr) return refuse(env, napi_invalid_arg);
  if (!fakehost::isObjectLike(object)) return refuse(env, napi_object_expected);
  if (!object->isArray) {
    napi_value* slot = fakehost::findProperty(object, std::to_string(index));
    return fakehost::create(env, slot ? *slot : env->undefined, result);
  }
  // Reading past the end gives undefined, not an error.
  return fakehost::create(env, index < object->elements.size() ? object->elements[index] : env->undefined, result);
}

napi_status napi_get_array_length(napi_env env, napi_value value, uint32_t* result) {
  if (auto early = enter(env, "napi_get_array_length")) return *early;
  if (value == nullptr || result == nullptr) return refuse(env, napi_invalid_arg);
  // Only the isArray flag decides, so functions and non-object values get napi_array_expected.
  if (!value->isArray) return refuse(env, napi_array_expected);
  *result = static_cast<uint32_t>(value->elements.size());
  return succeed(env);
}

napi_status napi_is_array(napi_env env, napi_value value, bool* result) {
  if (auto early = enter(env, "napi_is_array")) return *early;
  // Any value that is not an array, object or not, simply gives false.
  if (value == nullptr || result == nullptr) return refuse(env, napi_invalid_arg);
  *result = value->isArray;
  return succeed(env);
}

napi_status napi_create_function(napi_env env, const char* utf8name, size_t length, napi_callback cb, void* data,
                                 napi_value* result) {
  std::optional<std::string_view> name;
  // The name, if any, is the fault key and becomes the function's text, which show() prints as
  // [Function name]; a null name leaves it empty.
  if (utf8name != nullptr) name = fakehost::textOf(utf8name, length);
  if (auto early = enter(env, "napi_create_function", name)) return *early;
  if (result == nullptr || cb == nullptr) return refuse(env, napi_invalid_arg);
  napi_value function = newValue(env, napi_function);
  function->text = std::string(name.value_or(""));
  function->callback = cb;
  function->data = data;
  return fakehost::create(env, function, result);
}

napi_status napi_get_cb_info(napi_env env, napi_callback_info cbinfo, size_t* argc, napi_value* argv,
                             napi_value* this_arg, void** data) {
  if (auto early = enter(env, "napi_get_cb_info")) return *early;
  if (cbinfo == nullptr) return refuse(env, napi_invalid_arg);
  // The loop reads the caller's slot count from *argc before it is replaced by the true count,
  // e.g. two slots and one argument give argv {arg, undefined} and argc 1.
  if (argv != nullptr) {
    if (argc == nullptr) return refuse(env, napi_invalid_arg);
    // Like Node: slots beyond the passed arguments receive undefined.
    for (size_t i = 0; i < *argc; ++i) argv[i] = i < cbinfo->args.size() ? cbinfo->args[i] : env->undefined;
  }
  if (argc != nullptr) *argc = cbinfo->args.size();
  if (this_arg != nullptr) *this_arg = cbinfo->thisArg;
  if (data != nullptr) *data = cbinfo->data;
  return succeed(env);
}

}  // extern "C"
