// The fake Node-API host's driver: loads the addon into the toy host
// (fake_napi.h), registers it on a fresh exports object, optionally calls
// one of its functions, and prints a transcript that the scenario checker
// (run_scenario.cmake) reads.
//
//   fakehost ADDON [FAULT...] [--call NAME [ARG...]]
//   FAULT: --fail FN[:N] [--key TEXT] [--message TEXT | --null-message]
//
// --fail makes the N-th counted call (default 1) of Node-API function FN
// return napi_generic_failure with the host message TEXT (default
// "injected failure") or with a null message. --key, --message and
// --null-message apply to the fault just named. With --key only the calls
// that name TEXT count (the property name of napi_set/get_named_property,
// the function name of napi_create_function, the text of
// napi_create_string_utf8, the message of napi_throw_error). Arguments of
// --call are numbers, true, false, null, undefined, or else strings ("s:"
// forces a string).
//
// Like Node, the addon is opened with RTLD_LAZY and without RTLD_GLOBAL, and
// registered through napi_register_module_v1. Which of the 25 Node-API
// functions this executable exports is fixed when it is linked; the first
// transcript line says which are missing.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fakehost/fake_napi.h"

namespace {

using fakehost::quote;
using fakehost::show;

struct Options {
  const char* addon = nullptr;
  const char* callName = nullptr;
  std::vector<const char*> callArgs;
};

[[noreturn]] void usage(const char* problem) {
  std::fprintf(stderr,
               "fakehost: %s\nusage: fakehost ADDON [FAULT...] [--call NAME [ARG...]]\n"
               "  FAULT: --fail FN[:N] [--key TEXT] [--message TEXT | --null-message]\n",
               problem);
  std::exit(2);
}

bool isNapiFunction(const std::string& name) {
  for (const char* known : fakehost::kNapiFunctionNames) {
    if (name == known) return true;
  }
  return false;
}

// "FN" or "FN:N", N a positive count.
fakehost::Fault parseTarget(const std::string& spec) {
  fakehost::Fault fault;
  fault.message = "injected failure";
  size_t colon = spec.find(':');
  fault.function = spec.substr(0, colon);
  if (!isNapiFunction(fault.function)) usage(("not one of the 25 Node-API functions: " + fault.function).c_str());
  if (colon == std::string::npos) return fault;
  char* end = nullptr;
  fault.nth = std::strtol(spec.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || fault.nth < 1) usage(("bad call number in " + spec).c_str());
  return fault;
}

Options parseOptions(int argc, char** argv, std::vector<fakehost::Fault>& faults) {
  if (argc < 2) usage("no addon given");
  Options options;
  options.addon = argv[1];
  auto lastFault = [&]() -> fakehost::Fault& {
    if (faults.empty()) usage("--key and --message follow a --fail");
    return faults.back();
  };
  for (int i = 2; i < argc; ++i) {
    std::string option = argv[i];
    bool hasValue = i + 1 < argc;
    if (option == "--fail" && hasValue) {
      faults.push_back(parseTarget(argv[++i]));
    } else if (option == "--key" && hasValue) {
      lastFault().key = argv[++i];
    } else if (option == "--message" && hasValue) {
      lastFault().message = argv[++i];
    } else if (option == "--null-message") {
      lastFault().message.reset();
    } else if (option == "--call" && hasValue) {
      options.callName = argv[++i];
      options.callArgs.assign(argv + i + 1, argv + argc);
      break;
    } else {
      usage(("bad option " + option).c_str());
    }
  }
  return options;
}

napi_value argumentValue(napi_env env, const std::string& token) {
  if (token == "undefined") return env->undefined;
  if (token == "null") return env->null;
  if (token == "true") return env->trueValue;
  if (token == "false") return env->falseValue;
  if (token.rfind("s:", 0) == 0) return fakehost::newString(env, token.substr(2));
  char* end = nullptr;
  double x = std::strtod(token.c_str(), &end);
  if (!token.empty() && *end == '\0') return fakehost::newNumber(env, x);
  return fakehost::newString(env, token);
}

// Prints and clears the pending JavaScript exception.
void printThrown(napi_env env, const char* what) {
  if (!env->pending) {
    std::printf("%s thrown: nothing\n", what);
    return;
  }
  std::printf("%s thrown: %s", what, quote(env->pending->message).c_str());
  if (env->pending->code) std::printf(" code=%s", quote(*env->pending->code).c_str());
  std::printf("\n");
  env->pending.reset();
}

void printMissingExports() {
  void* self = dlopen(nullptr, RTLD_LAZY);
  std::string missing;
  for (const char* name : fakehost::kNapiFunctionNames) {
    if (dlsym(self, name) == nullptr) missing += std::string(" ") + name;
  }
  std::printf("host lacks:%s\n", missing.empty() ? " nothing" : missing.c_str());
}

void printFault(const fakehost::Fault& fault) {
  if (!fault.fired) {
    std::printf("fault: %s never hit\n", fault.function.c_str());
    return;
  }
  std::printf("fault: %s call %ld failed", fault.function.c_str(), fault.nth);
  if (fault.firedKey) std::printf(" key=%s", quote(*fault.firedKey).c_str());
  std::printf("\n");
}

void callExport(napi_env env, napi_value exports, const Options& options) {
  napi_value function = nullptr;
  for (const auto& [name, value] : exports->properties) {
    if (name == options.callName) function = value;
  }
  if (function == nullptr || function->type != napi_function) {
    std::printf("call: no function %s\n", options.callName);
    return;
  }
  std::vector<napi_value> args;
  for (const char* token : options.callArgs) args.push_back(argumentValue(env, token));
  napi_value result = fakehost::callFunction(env, function, exports, std::move(args));
  printThrown(env, "call");
  std::printf("call result: %s\n", result ? show(result).c_str() : "none");
}

}  // namespace

int main(int argc, char** argv) {
  napi_env env = fakehost::environment();
  Options options = parseOptions(argc, argv, env->faults);
  printMissingExports();

  void* addon = dlopen(options.addon, RTLD_LAZY);
  if (addon == nullptr) usage(dlerror());
  auto registerModule = reinterpret_cast<napi_value (*)(napi_env, napi_value)>(dlsym(addon, "napi_register_module_v1"));
  auto apiVersion = reinterpret_cast<int32_t (*)()>(dlsym(addon, "node_api_module_get_api_version_v1"));
  if (registerModule == nullptr || apiVersion == nullptr) usage("the addon lacks its entry points");
  std::printf("module api version: %d\n", apiVersion());

  napi_value exports = fakehost::newValue(env, napi_object);
  napi_value returned = registerModule(env, exports);
  printThrown(env, "load");
  std::printf("load result: %s\n", returned == exports ? "the exports object" : show(returned).c_str());
  std::printf("exports: %s\n", show(exports).c_str());

  if (options.callName != nullptr) callExport(env, exports, options);
  for (const fakehost::Fault& fault : env->faults) printFault(fault);
  fakehost::finalizeExternals(env);
  return 0;
}
