// A toy Node-API host for tests of the module entry and the binding frame.
//
// fake_napi.cpp defines, with C linkage and the exact types of Node's
// node_api.h, the 25 Node-API functions the addon looks up, over a toy value
// model: numbers, strings, booleans, null and undefined, objects with named
// properties in insertion order, arrays, functions and externals. It owns
// the opaque handle types of the headers (napi_env__, napi_value__,
// napi_callback_info__), so a napi_value is simply a pointer into the
// host's value store.
//
// What real Node never does, this host can be told to do: make one of the 25
// functions fail on its n-th call with a given host message (or with none),
// which napi_get_last_error_info then reports. Which functions the host
// exports at all is decided when each fakehost executable is linked (see
// CMakeLists.txt).
#pragma once

#include <node_api.h>

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One JavaScript value. Objects, arrays and functions carry named
// properties in insertion order; arrays also carry their elements.
struct napi_value__ {
  napi_valuetype type = napi_undefined;
  bool isArray = false;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string's bytes; a function's name
  std::vector<std::pair<std::string, napi_value>> properties;
  std::vector<napi_value> elements;
  napi_callback callback = nullptr;
  void* data = nullptr;  // a function's callback data; an external's pointer
  napi_finalize finalize = nullptr;
  void* finalizeHint = nullptr;
};

struct napi_callback_info__ {
  std::vector<napi_value> args;
  napi_value thisArg = nullptr;
  void* data = nullptr;
};

namespace fakehost {

// A JavaScript error raised through napi_throw_error.
struct Thrown {
  std::string message;
  std::optional<std::string> code;
};

// A fault a run injects into one Node-API function.
struct Fault {
  std::string function;
  long nth = 1;                        // the n-th counted call is hit
  std::optional<std::string> key;      // when set, only calls naming this key count
  std::optional<std::string> message;  // the host's message; none means null
  long counted = 0;
  bool fired = false;
  std::optional<std::string> firedKey;  // the key the hit call named, if any
};

}  // namespace fakehost

// The one environment. Values live as long as the process (deque: stable addresses).
struct napi_env__ {
  std::deque<napi_value__> values;
  napi_value undefined = nullptr;
  napi_value null = nullptr;
  napi_value trueValue = nullptr;
  napi_value falseValue = nullptr;
  napi_extended_error_info lastError{};
  std::string lastMessage;  // storage behind lastError.error_message
  std::optional<fakehost::Thrown> pending;
  std::vector<fakehost::Fault> faults;
};

namespace fakehost {

// The 25 functions in the addon's look-up order.
extern const char* const kNapiFunctionNames[25];

napi_env environment();
napi_value newValue(napi_env env, napi_valuetype type);
napi_value newString(napi_env env, const std::string& text);
napi_value newNumber(napi_env env, double x);

// Calls a function value as JavaScript would; a pending exception is left in env->pending.
napi_value callFunction(napi_env env, napi_value function, napi_value thisArg, std::vector<napi_value> args);

// JSON-like text of a value, for the transcript.
std::string show(napi_value value);
std::string quote(const std::string& text);

// Runs the finalizers of all externals, as an environment's teardown does.
void finalizeExternals(napi_env env);

}  // namespace fakehost
