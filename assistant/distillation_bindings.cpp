// The distillation functions: distillationCreate and the four functions on
// its handle. A handle binds one memory file and one scope; its counters
// belong to it alone, its memories to the file.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "addon/binding.h"
#include "addon/callbacks.h"
#include "addon/handle.h"
#include "assistant/distillation_engine.h"
#include "assistant/memory_store.h"
#include "core/json.h"

namespace kiv_napi {

namespace {

using kiv::ai_privacy::DistillationEngine;
using kiv::json::Value;

// Messages for a bad first argument: the first when the value is not a distillation handle, the
// second when the handle is no longer usable; getEngine also throws the second itself.
constexpr const char* kNotADistillationHandle = "第一个参数必须是 distillationCreate() 返回的蒸馏句柄";
constexpr const char* kDeadDistillationHandle = "蒸馏句柄已失效";

// What a JavaScript handle owns: the engine holds a reference to *store, which is why store must
// still exist while engine is destroyed.
struct DistillationHandle {
  static constexpr HandleKind kKind = HandleKind::Distillation;

  // Declared in this order so that the engine goes before its store.
  std::unique_ptr<kiv::ai_memory::MemoryStore> store;
  std::unique_ptr<DistillationEngine> engine;
  // Kept for the handle's lifetime; the engine gets its own copy of scope at construction, so
  // changing this field later would not move the engine to another scope.
  std::string filePath;
  std::string scope;
};

DistillationEngine& getEngine(napi_env env, napi_value value) {
  auto* h = findHandle<DistillationHandle>(env, value, kNotADistillationHandle, kDeadDistillationHandle);
  // A found handle with no engine is treated as dead, so the engine is never dereferenced through
  // a null pointer.
  if (h->engine == nullptr) throw std::invalid_argument(kDeadDistillationHandle);
  return *h->engine;
}

// The outcome document. "goal", "steps" and each step's "toolId" must have
// their kind when present (the JSON module's kind error); "success",
// "source", "modelId" and "userConfirmed" of another kind count as absent.
kiv::ai_privacy::RecordOutcomeInput outcomeFromJson(const Value& value) {
  kiv::ai_privacy::RecordOutcomeInput in;
  // Set before reading so an outcome without a string source counts as an online-model plan, which
  // gives its case confidence 0.5.
  in.source = "model";
  if (const Value* goal = value.find("goal")) in.goal = goal->asString();
  if (const Value* steps = value.find("steps")) {
    // Steps keep the array's order; a step without toolId keeps an empty one and one without args
    // keeps the default null.
    for (const Value& item : steps->asArray()) {
      kiv::ai_privacy::DistilledStep step;
      if (const Value* tool = item.find("toolId")) step.toolId = tool->asString();
      if (const Value* args = item.find("args")) step.args = *args;
      in.steps.push_back(std::move(step));
    }
  }
  // Absent, false and any non-boolean all leave success false, so only a literal true distils a
  // case; anything else writes a lesson.
  if (const Value* success = value.find("success")) in.success = success->kind == Value::Kind::Boolean && success->boolValue;
  if (const Value* source = value.find("source"); source != nullptr && source->kind == Value::Kind::String) {
    in.source = source->stringValue;
  }
  if (const Value* model = value.find("modelId"); model != nullptr && model->kind == Value::Kind::String) {
    in.modelId = model->stringValue;
  }
  // Left unset unless boolean; the engine treats unset as false for the origin but passes the
  // optional on to the store.
  if (const Value* confirmed = value.find("userConfirmed"); confirmed != nullptr && confirmed->kind == Value::Kind::Boolean) {
    in.userConfirmed = confirmed->boolValue;
  }
  return in;
}

napi_value createBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 2);
  requireArgs(args, 1, "distillationCreate(memoryFilePath, scope?) 需要至少 1 个参数");
  auto handle = std::make_unique<DistillationHandle>();
  handle->filePath = getString(env, args[0], "memoryFilePath");
  // Default scope; a missing, non-string or empty second argument keeps it.
  handle->scope = "workspace";
  if (args.size() > 1 && typeOf(env, args[1]) == kTypeString) {
    std::string scope = getString(env, args[1], "scope");
    if (!scope.empty()) handle->scope = std::move(scope);
  }
  // The store is opened before the engine so the engine can bind to it; if opening throws, the
  // half-built handle is freed with the unique_ptr.
  handle->store = kiv::ai_memory::openFileStore(handle->filePath);
  handle->engine = std::make_unique<DistillationEngine>(*handle->store, handle->scope);
  // From here the JavaScript handle owns the store and engine; finalizeDistillation releases them.
  return createHandle(env, std::move(handle), finalizeDistillation);
}

napi_value recallPlanBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 2);
  requireArgs(args, 2, "distillationRecallPlan(handle, goal) 需要 2 个参数");
  DistillationEngine& engine = getEngine(env, args[0]);
  const std::string goal = getString(env, args[1], "goal");
  // The engine's local-resolution counter moves only on a hit.
  const std::optional<kiv::ai_privacy::DistilledCase> found = engine.recallPlan(goal);
  return found ? createString(env, found->toJson().dump()) : createNull(env);
}

napi_value markOnlineUsedBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 1);
  requireArgs(args, 1, "distillationMarkOnlineUsed(handle) 需要 1 个参数");
  getEngine(env, args[0]).markOnlineUsed();
  return createNull(env);
}

napi_value recordOutcomeBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 2);
  requireArgs(args, 2, "distillationRecordOutcome(handle, inputJson) 需要 2 个参数");
  DistillationEngine& engine = getEngine(env, args[0]);
  const Value parsed = kiv::json::parse(getString(env, args[1], "inputJson"));
  // Null both for a failed outcome and for one whose goal trips the privacy filter and is not
  // distilled.
  const std::optional<kiv::ai_memory::MemoryRecord> record = engine.recordOutcome(outcomeFromJson(parsed));
  return record ? createString(env, record->toJson().dump()) : createNull(env);
}

napi_value statsBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 1);
  requireArgs(args, 1, "distillationStats(handle) 需要 1 个参数");
  // Case counts are read from the memory file on each call; the invocation counters come from this
  // handle alone.
  return createString(env, getEngine(env, args[0]).stats().toJson().dump());
}

}  // namespace

void finalizeDistillation(napi_env env, void* data, void* hint) { finalizeHandle<DistillationHandle>(env, data, hint); }

// Each export runs its body through guardedCall; the bodies simply throw on bad arguments or dead
// handles.
napi_value DistillationCreate(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return createBody(env, info); });
}
napi_value DistillationRecallPlan(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return recallPlanBody(env, info); });
}
napi_value DistillationMarkOnlineUsed(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return markOnlineUsedBody(env, info); });
}
napi_value DistillationRecordOutcome(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return recordOutcomeBody(env, info); });
}
napi_value DistillationStatsJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return statsBody(env, info); });
}

}  // namespace kiv_napi
