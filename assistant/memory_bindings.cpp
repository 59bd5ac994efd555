// The memory store functions: memoryStoreCreate and the eight functions on
// its handle. Records leave as compact JSON text; answers without a record
// are booleans, numbers or null.
//
// Each call converts its arguments in a fixed order (the handle first, then
// key before scope), so the first refused argument is the one named. The
// handle owns no open file: every call reads the memory file anew, so
// handles on one path, of any of the three memory kinds, see each other's
// writes.
#include <memory>
#include <optional>
#include <string>

#include "addon/binding.h"
#include "addon/callbacks.h"
#include "addon/handle.h"
#include "assistant/memory_store.h"
#include "core/json.h"

namespace kiv_napi {

namespace {

using kiv::ai_memory::MemoryRecord;
using kiv::ai_memory::MemoryStore;
using kiv::json::Value;

// The error for a first argument that is not a memory store handle; findHandle is given it with
// the dead-handle text below.
constexpr const char* kNotAStoreHandle = "第一个参数必须是 memoryStoreCreate() 返回的记忆库句柄";
// Also thrown by getStore itself when a handle is found but its store pointer is null, so both
// kinds of dead handle give the same message.
constexpr const char* kDeadStoreHandle = "记忆库句柄已失效";

// The object behind a handle from memoryStoreCreate: createBody fills filePath before opening the
// store, and the store pointer is the only part any later call uses.
struct MemoryStoreHandle {
  static constexpr HandleKind kKind = HandleKind::MemoryStore;

  std::unique_ptr<MemoryStore> store;
  std::string filePath;  // as memoryStoreCreate was given it
};

// Every call except memoryStoreCreate starts here with args[0], so a bad handle is reported before
// any other argument is converted.
MemoryStore& getStore(napi_env env, napi_value value) {
  auto* h = findHandle<MemoryStoreHandle>(env, value, kNotAStoreHandle, kDeadStoreHandle);
  if (h->store == nullptr) throw std::invalid_argument(kDeadStoreHandle);
  return *h->store;
}

// Records go out as compact JSON text, not as JS objects; the caller parses them.
napi_value recordText(napi_env env, const MemoryRecord& record) { return createString(env, record.toJson().dump()); }

// A missing record becomes JS null rather than an empty string or "null" text.
napi_value recordTextOrNull(napi_env env, const std::optional<MemoryRecord>& record) {
  return record ? recordText(env, *record) : createNull(env);
}

// One JSON array text for the whole list, in the store's order, so an empty result is the text of
// an empty array.
napi_value recordArrayText(napi_env env, const std::vector<MemoryRecord>& records) {
  return createString(env, kiv::ai_memory::recordsToJson(records).dump());
}

// An optional text argument: used only when it came and is a string.
std::optional<std::string> optionalTextArg(napi_env env, const std::vector<napi_value>& args, std::size_t index,
                                           const char* name) {
  // A missing argument, undefined, null or a number all count as absent here rather than as an
  // error; getString only ever sees a string.
  if (args.size() <= index || typeOf(env, args[index]) != kTypeString) return std::nullopt;
  return getString(env, args[index], name);
}

// Absent or empty options give the default options; non-empty text that is not JSON fails in
// kiv::json::parse and the call fails.
kiv::ai_memory::ListOptions readListOptions(const std::optional<std::string>& text) {
  kiv::ai_memory::ListOptions options;
  if (!text || text->empty()) return options;
  const Value parsed = kiv::json::parse(*text);
  if (const Value* type = parsed.find("type"); type != nullptr && type->kind == Value::Kind::String) {
    // An unknown type text yields nullopt from memoryTypeFromString, so options.type stays unset
    // rather than defaulting to preference as an upsert's type does.
    options.type = kiv::ai_memory::memoryTypeFromString(type->stringValue);
  }
  if (const Value* scope = parsed.find("scope"); scope != nullptr && scope->kind == Value::Kind::String) {
    options.scope = scope->stringValue;
  }
  // Any non-boolean value turns includeDisabled off: "includeDisabled": "yes" gives false, and
  // only a literal true gives true.
  if (const Value* all = parsed.find("includeDisabled")) {
    options.includeDisabled = all->kind == Value::Kind::Boolean && all->boolValue;
  }
  return options;
}

// T is deduced from the reader's return type, so one template serves the string, boolean and
// number members; an absent member or one of the wrong kind gives nullopt.
template <typename T>
std::optional<T> memberIf(const Value& input, const char* name, Value::Kind kind, T (*read)(const Value&)) {
  const Value* member = input.find(name);
  if (member == nullptr || member->kind != kind) return std::nullopt;
  return read(*member);
}

// Plain functions rather than lambdas, so they convert to the T (*)(const Value&) parameter that
// memberIf deduces T from.
std::string stringOf(const Value& v) { return v.stringValue; }
bool boolOf(const Value& v) { return v.boolValue; }
double numberOf(const Value& v) { return v.numberValue; }

// The upsert document. "scope" and "key" of another kind than string are
// the JSON module's kind error; every other member of the wrong kind counts
// as absent. "value" is always taken, so an update without it stores null.
kiv::ai_memory::UpsertInput readUpsertInput(const Value& input) {
  kiv::ai_memory::UpsertInput in;
  if (auto type = memberIf(input, "type", Value::Kind::String, stringOf)) {
    // Unlike the list options, an unknown type text here is stored as a preference rather than
    // refused.
    in.type = kiv::ai_memory::memoryTypeFromString(*type).value_or(kiv::ai_memory::MemoryType::Preference);
  }
  if (const Value* scope = input.find("scope")) in.scope = scope->asString();
  if (const Value* key = input.find("key")) in.key = key->asString();
  // The member is copied whatever its kind, null included.
  if (const Value* value = input.find("value")) in.value = *value;
  if (auto origin = memberIf(input, "origin", Value::Kind::String, stringOf)) {
    in.origin = kiv::ai_memory::memoryOriginFromString(*origin);
  }
  in.sourceWorkflowId = memberIf(input, "sourceWorkflowId", Value::Kind::String, stringOf);
  in.sourceToolVersion = memberIf(input, "sourceToolVersion", Value::Kind::String, stringOf);
  in.userConfirmed = memberIf(input, "userConfirmed", Value::Kind::Boolean, boolOf);
  in.confidence = memberIf(input, "confidence", Value::Kind::Number, numberOf);
  in.allowModelContext = memberIf(input, "allowModelContext", Value::Kind::Boolean, boolOf);
  in.expiresAt = memberIf(input, "expiresAt", Value::Kind::String, stringOf);
  in.now = memberIf(input, "now", Value::Kind::String, stringOf);
  return in;
}

// The (scope, key) pair of a call, converted key first.
struct ScopeKey {
  std::string scope;
  std::string key;
};

// Parameters follow the JS call's order, scope then key, but key is converted first, so when both
// are wrong the error names key.
ScopeKey readScopeKey(napi_env env, napi_value scope, napi_value key) {
  ScopeKey sk;
  sk.key = getString(env, key, "key");
  sk.scope = getString(env, scope, "scope");
  return sk;
}

// getArgs reads at most one argument and requireArgs refuses fewer; extra arguments are ignored.
napi_value createBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 1);
  requireArgs(args, 1, "memoryStoreCreate(filePath) 需要 1 个字符串参数");
  auto handle = std::make_unique<MemoryStoreHandle>();
  handle->filePath = getString(env, args[0], "filePath");
  handle->store = kiv::ai_memory::openFileStore(handle->filePath);
  // Ownership passes to the JS handle, with finalizeMemoryStore registered to release it.
  return createHandle(env, std::move(handle), finalizeMemoryStore);
}

napi_value listBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 2);
  // The options argument is optional: only the handle is required.
  requireArgs(args, 1, "memoryStoreList(handle, optionsJson?) 需要至少 1 个参数");
  MemoryStore& store = getStore(env, args[0]);
  const auto options = readListOptions(optionalTextArg(env, args, 1, "optionsJson"));
  return recordArrayText(env, store.list(options));
}

napi_value getBody(napi_env env, napi_callback_info info) {
  // The store is taken const: a lookup changes nothing.
  const auto args = getArgs(env, info, 3);
  requireArgs(args, 3, "memoryStoreGet(handle, scope, key) 需要 3 个参数");
  const MemoryStore& store = getStore(env, args[0]);
  const ScopeKey sk = readScopeKey(env, args[1], args[2]);
  return recordTextOrNull(env, store.get(sk.scope, sk.key));
}

napi_value upsertBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 2);
  requireArgs(args, 2, "memoryStoreUpsert(handle, inputJson) 需要 2 个参数");
  MemoryStore& store = getStore(env, args[0]);
  const Value input = kiv::json::parse(getString(env, args[1], "inputJson"));
  return recordText(env, store.upsert(readUpsertInput(input)));
}

napi_value recordSampleBody(napi_env env, napi_callback_info info) {
  // Up to five arguments are read, but only four are required; "now" may be left out.
  const auto args = getArgs(env, info, 5);
  requireArgs(args, 4, "memoryStoreRecordSample(handle, scope, key, success, now?) 需要 4 个参数");
  MemoryStore& store = getStore(env, args[0]);
  // The success flag is converted before scope and key, so a bad flag is reported ahead of a bad
  // key.
  const bool success = getBool(env, args[3]);
  std::optional<std::string> now = optionalTextArg(env, args, 4, "now");
  // An empty "now" counts as absent, so the store stamps the sample with its own clock instead of
  // an empty time.
  if (now && now->empty()) now.reset();
  const ScopeKey sk = readScopeKey(env, args[1], args[2]);
  // JS null when the store returns no record.
  return recordTextOrNull(env, store.recordSample(sk.scope, sk.key, success, now));
}

napi_value setEnabledBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 4);
  requireArgs(args, 4, "memoryStoreSetEnabled(handle, scope, key, enabled) 需要 4 个参数");
  MemoryStore& store = getStore(env, args[0]);
  // Like recordSample, the flag is converted ahead of key and scope.
  const bool enabled = getBool(env, args[3]);
  const ScopeKey sk = readScopeKey(env, args[1], args[2]);
  return createBoolean(env, store.setEnabled(sk.scope, sk.key, enabled));
}

napi_value removeBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 3);
  requireArgs(args, 3, "memoryStoreRemove(handle, scope, key) 需要 3 个参数");
  MemoryStore& store = getStore(env, args[0]);
  const ScopeKey sk = readScopeKey(env, args[1], args[2]);
  return createBoolean(env, store.remove(sk.scope, sk.key));
}

napi_value clearScopeBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 2);
  requireArgs(args, 2, "memoryStoreClearScope(handle, scope) 需要 2 个参数");
  MemoryStore& store = getStore(env, args[0]);
  const std::string scope = getString(env, args[1], "scope");
  // The store's count of removed records, made a double because JS numbers are doubles.
  return createNumber(env, static_cast<double>(store.clearScope(scope)));
}

napi_value exportAllBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 1);
  requireArgs(args, 1, "memoryStoreExportAll(handle) 需要 1 个参数");
  // The export's time and records are wrapped into one object, {"exportedAt": …, "records": […]},
  // and returned as text.
  const kiv::ai_memory::MemoryExport all = getStore(env, args[0]).exportAll();
  const Value result = Value::object({{"exportedAt", Value::string(all.exportedAt)},
                                      {"records", kiv::ai_memory::recordsToJson(all.records)}});
  return createString(env, result.dump());
}

}  // namespace

// Outside the anonymous namespace so that it can be named outside this file; it hands the data
// pointer to finalizeHandle typed as MemoryStoreHandle.
void finalizeMemoryStore(napi_env env, void* data, void* hint) { finalizeHandle<MemoryStoreHandle>(env, data, hint); }

// Each export only hands its body to guardedCall as a lambda; the bodies report refused arguments
// by throwing, never by return codes.
napi_value MemoryStoreCreate(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return createBody(env, info); });
}
napi_value MemoryStoreList(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return listBody(env, info); });
}
napi_value MemoryStoreGet(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return getBody(env, info); });
}
napi_value MemoryStoreUpsert(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return upsertBody(env, info); });
}
napi_value MemoryStoreRecordSample(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return recordSampleBody(env, info); });
}
napi_value MemoryStoreSetEnabled(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return setEnabledBody(env, info); });
}
napi_value MemoryStoreRemove(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return removeBody(env, info); });
}
napi_value MemoryStoreClearScope(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return clearScopeBody(env, info); });
}
napi_value MemoryStoreExportAll(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return exportAllBody(env, info); });
}

}  // namespace kiv_napi
