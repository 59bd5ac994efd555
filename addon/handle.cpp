// The registry of live handle records and the look-up every handle kind
// shares (the pattern is described in handle.h).
#include "addon/handle.h"

#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace kiv_napi {

namespace {

// State shared by every environment (and so every thread) of the process.
struct Registry {
  std::mutex mutex;
  std::unordered_map<const void*, HandleKind> live;
};

// Never destroyed: a worker's environment may still finalize its handles
// while the process runs its static destructors at exit.
Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

}  // namespace

namespace handle_registry {

void enter(const void* record, HandleKind kind) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.live[record] = kind;
}

void remove(const void* record) noexcept {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.live.erase(record);
}

bool holds(const void* record, HandleKind kind) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const auto it = r.live.find(record);
  return it != r.live.end() && it->second == kind;
}

}  // namespace handle_registry

void* findRecord(napi_env env, napi_value value, HandleKind kind, const std::string& refusal,
                 const char* nullRefusal) {
  if (typeOf(env, value) != kTypeExternal) throw std::invalid_argument(refusal);
  void* data = nullptr;
  check(env, bindings().napi_get_value_external(env, value, &data), "napi_get_value_external");
  if (data == nullptr) throw std::invalid_argument(nullRefusal != nullptr ? nullRefusal : refusal);
  // Another kind's record and another addon's pointer end here, before
  // anything reads through the pointer.
  if (!handle_registry::holds(data, kind)) throw std::invalid_argument(refusal);
  return data;
}

}  // namespace kiv_napi
