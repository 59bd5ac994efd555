// The learning functions: learningEngineCreate and the five functions on its
// handle. Candidates and records leave as compact JSON text.
//
// The observed task is the host's JSON: of each plan step only stepId,
// toolId, toolVersion and args are read. Texts and lists named below must
// have their kind when present (else the JSON module's kind error, raised
// before anything is written); flags of another kind count as absent.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "addon/binding.h"
#include "addon/callbacks.h"
#include "addon/handle.h"
#include "assistant/learning_engine.h"
#include "assistant/memory_store.h"
#include "core/json.h"

namespace kiv_napi {

namespace {

using kiv::ai_memory::LearningCandidate;
using kiv::ai_memory::LearningEngine;
using kiv::ai_memory::MemoryStore;
using kiv::json::Value;

// The two errors findHandle raises: the first for a value that is not a learning handle, the
// second for a handle that has already been released.
constexpr const char* kNotALearningHandle = "第一个参数必须是 learningEngineCreate() 返回的学习引擎句柄";
constexpr const char* kDeadLearningHandle = "学习引擎句柄已失效";

// A handle owns the store and the engine built on it; the engine keeps a reference to the store,
// which is why the member order matters.
struct LearningHandle {
  static constexpr HandleKind kKind = HandleKind::Learning;

  // Declared in this order so that the engine goes before its store.
  std::unique_ptr<MemoryStore> store;
  std::unique_ptr<LearningEngine> engine;
  std::string filePath;
};

// An engine pointer that is null is reported with the same dead-handle error as a released handle.
LearningEngine& getEngine(napi_env env, napi_value value) {
  auto* h = findHandle<LearningHandle>(env, value, kNotALearningHandle, kDeadLearningHandle);
  if (h->engine == nullptr) throw std::invalid_argument(kDeadLearningHandle);
  return *h->engine;
}

// A text member: absent leaves `out` as it is; another kind is the JSON
// module's kind error.
void readText(const Value& object, const char* name, std::string& out) {
  if (const Value* v = object.find(name)) out = v->asString();
}

// Only a JSON true gives true; a missing member, false, or a value of any other kind gives false.
bool flagOrFalse(const Value& object, const char* name) {
  const Value* v = object.find(name);
  return v != nullptr && v->kind == Value::Kind::Boolean && v->boolValue;
}

// Members that are absent stay empty; `args` is copied whatever its kind, and the engine learns
// arguments only from an object.
kiv::ai_memory::PlanStep learningPlanStepFromJson(const Value& value) {
  kiv::ai_memory::PlanStep step;
  readText(value, "stepId", step.stepId);
  readText(value, "toolId", step.toolId);
  readText(value, "toolVersion", step.toolVersion);
  if (const Value* args = value.find("args")) step.args = *args;
  return step;
}

// A recovery that is no string stays absent, so the engine records "manual_handle" for it. A
// result without a true `verified` is skipped by observe.
kiv::ai_memory::StepResult stepResultFromJson(const Value& value) {
  kiv::ai_memory::StepResult result;
  readText(value, "stepId", result.stepId);
  readText(value, "state", result.state);
  if (const Value* error = value.find("error")) {
    kiv::ai_memory::StepError e;
    readText(*error, "code", e.code);
    readText(*error, "message", e.message);
    e.retryable = flagOrFalse(*error, "retryable");
    result.error = std::move(e);
  }
  if (const Value* recovery = value.find("recovery"); recovery != nullptr && recovery->kind == Value::Kind::String) {
    result.recovery = recovery->stringValue;
  }
  result.verified = flagOrFalse(value, "verified");
  return result;
}

// Without `task`, the task stays empty and only the scope is read. `steps` and `results`, when
// present, must be arrays or asArray throws.
kiv::ai_memory::ObserveInput observeInputFromJson(const Value& value) {
  kiv::ai_memory::ObserveInput input;
  if (const Value* task = value.find("task")) {
    readText(*task, "taskId", input.task.taskId);
    readText(*task, "goal", input.task.goal);
    readText(*task, "state", input.task.state);
    if (const Value* steps = task->find("steps")) {
      for (const Value& s : steps->asArray()) input.task.steps.push_back(learningPlanStepFromJson(s));
    }
    if (const Value* results = task->find("results")) {
      for (const Value& r : results->asArray()) input.task.results.push_back(stepResultFromJson(r));
    }
  }
  readText(value, "scope", input.scope);
  // Only a Boolean sets userConfirmed. The difference between absent and false matters: false
  // makes observe store a correction and count a failure for each step's outcome, while an absent
  // value does neither.
  if (const Value* confirmed = value.find("userConfirmed"); confirmed != nullptr && confirmed->kind == Value::Kind::Boolean) {
    input.userConfirmed = confirmed->boolValue;
  }
  return input;
}

// The counts become doubles for JSON; they stay exact up to 2^53.
Value learningCandidateToJson(const LearningCandidate& c) {
  return Value::object({{"candidateId", Value::string(c.candidateId)},
                        {"type", Value::string(kiv::ai_memory::memoryTypeToString(c.type))},
                        {"scope", Value::string(c.scope)},
                        {"key", Value::string(c.key)},
                        {"value", c.value},
                        {"samples", Value::number(static_cast<double>(c.samples))},
                        {"successCount", Value::number(static_cast<double>(c.successCount))},
                        {"failureCount", Value::number(static_cast<double>(c.failureCount))},
                        {"confidence", Value::number(c.confidence)},
                        {"status", Value::string(c.status)},
                        {"reason", Value::string(c.reason)},
                        {"createdAt", Value::string(c.createdAt)}});
}

// Candidates keep the order they are passed in.
Value candidatesToJson(const std::vector<LearningCandidate>& candidates) {
  std::vector<Value> documents;
  documents.reserve(candidates.size());
  for (const LearningCandidate& c : candidates) documents.push_back(learningCandidateToJson(c));
  return Value::array(std::move(documents));
}

// The store must be opened before the engine, which is built on a reference to it. If opening
// throws, unwinding destroys the partly built handle.
napi_value createBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 1);
  requireArgs(args, 1, "learningEngineCreate(memoryFilePath) 需要 1 个字符串参数");
  auto handle = std::make_unique<LearningHandle>();
  handle->filePath = getString(env, args[0], "memoryFilePath");
  handle->store = kiv::ai_memory::openFileStore(handle->filePath);
  // Ownership of the whole handle passes to createHandle, together with the finalizer that
  // releases it.
  handle->engine = std::make_unique<LearningEngine>(*handle->store);
  return createHandle(env, std::move(handle), finalizeLearningEngine);
}

napi_value observeBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 2);
  requireArgs(args, 2, "learningObserve(handle, inputJson) 需要 2 个参数");
  LearningEngine& engine = getEngine(env, args[0]);
  // Input that is not valid JSON throws the JSON module's parse error before the engine is
  // touched.
  const Value parsed = kiv::json::parse(getString(env, args[1], "inputJson"));
  const kiv::ai_memory::ObserveResult result = engine.observe(observeInputFromJson(parsed));
  // The reply pairs the count of verified results that found their step with the candidates graded
  // for them, in result order.
  const Value out = Value::object({{"samplesRecorded", Value::number(static_cast<double>(result.samplesRecorded))},
                                   {"candidates", candidatesToJson(result.candidates)}});
  return createString(env, out.dump());
}

napi_value listCandidatesBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 1);
  requireArgs(args, 1, "learningListCandidates(handle) 需要 1 个参数");
  // Lists every candidate the engine remembers, in the order each id was first seen.
  return createString(env, candidatesToJson(getEngine(env, args[0]).candidates()).dump());
}

napi_value promoteBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 2);
  requireArgs(args, 2, "learningPromote(handle, candidateId) 需要 2 个参数");
  LearningEngine& engine = getEngine(env, args[0]);
  const std::string id = getString(env, args[1], "candidateId");
  // Gives nullopt for an unknown id. Otherwise the memory is upserted as confirmed by the user and
  // the candidate is marked promoted.
  const std::optional<kiv::ai_memory::MemoryRecord> written = engine.promote(id);
  return written ? createString(env, written->toJson().dump()) : createNull(env);
}

napi_value rejectBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 2);
  requireArgs(args, 2, "learningReject(handle, candidateId) 需要 2 个参数");
  LearningEngine& engine = getEngine(env, args[0]);
  const std::string id = getString(env, args[1], "candidateId");
  // False both for an unknown id and for a candidate whose memory the store does not hold; in the
  // second case the candidate is still marked rejected.
  return createBoolean(env, engine.reject(id));
}

napi_value recallBody(napi_env env, napi_callback_info info) {
  // Three arguments are fetched but only two are required, so the keyword is optional.
  const auto args = getArgs(env, info, 3);
  requireArgs(args, 2, "learningRecall(handle, scope, keyword?) 需要至少 2 个参数");
  const LearningEngine& engine = getEngine(env, args[0]);
  std::optional<std::string> keyword;
  // A keyword that is no string is ignored, and an empty one is dropped, so either way every
  // suggestable record in the scope is returned.
  if (args.size() > 2 && typeOf(env, args[2]) == kTypeString) keyword = getString(env, args[2], "keyword");
  if (keyword && keyword->empty()) keyword.reset();
  const std::string scope = getString(env, args[1], "scope");
  return createString(env, kiv::ai_memory::recordsToJson(engine.recall(scope, keyword)).dump());
}

}  // namespace

// The finalizer passed to createHandle; it forwards to finalizeHandle for this handle type.
void finalizeLearningEngine(napi_env env, void* data, void* hint) {
  finalizeHandle<LearningHandle>(env, data, hint);
}

// Each export runs its body inside guardedCall, so exceptions the body throws are handled there.
napi_value LearningEngineCreate(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return createBody(env, info); });
}
napi_value LearningObserve(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return observeBody(env, info); });
}
napi_value LearningListCandidates(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return listCandidatesBody(env, info); });
}
napi_value LearningPromote(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return promoteBody(env, info); });
}
napi_value LearningReject(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return rejectBody(env, info); });
}
napi_value LearningRecall(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return recallBody(env, info); });
}

}  // namespace kiv_napi
