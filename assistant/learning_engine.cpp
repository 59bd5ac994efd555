// The learning engine's observation, grading, promotion, rejection and
// recall.
#include "assistant/learning_engine.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "assistant/privacy_filter.h"

namespace kiv::ai_memory {

namespace {

using kiv::json::Value;

constexpr const char* kPromotedByUser = "用户明确确认";
constexpr const char* kSuggested = "成功≥5 次且失败率<20%，可作为建议";
constexpr const char* kCandidate = "成功≥3 次，作为候选不改变默认值";
constexpr const char* kRejected = "连续失败≥3 次，停止自动推荐";
constexpr const char* kOneSuccess = "仅 1 次成功，只记录";
constexpr const char* kTooFewSamples = "样本不足，仅记录";

UpsertInput memoryInput(MemoryType type, const std::string& scope, std::string key, Value value) {
  UpsertInput in;
  in.type = type;
  in.scope = scope;
  in.key = std::move(key);
  in.value = std::move(value);
  return in;
}

Value traceValue(const TaskRecord& task) {
  std::vector<Value> tools;
  for (const PlanStep& step : task.steps) tools.push_back(Value::string(step.toolId));
  std::vector<Value> results;
  for (const StepResult& r : task.results) {
    results.push_back(Value::object({{"step", Value::string(r.stepId)},
                                     {"state", Value::string(r.state)},
                                     {"verified", Value::boolean(r.verified)}}));
  }
  return Value::object({{"goal", Value::string(task.goal)},
                        {"state", Value::string(task.state)},
                        {"steps", Value::array(std::move(tools))},
                        {"results", Value::array(std::move(results))}});
}

// Upserts a memory whose key the host's texts make (trace, lesson,
// correction) and records its sample when one is given; a key the store
// would refuse skips both.
void upsertUnlessRefused(MemoryStore& store, const UpsertInput& in, std::optional<bool> sample) {
  if (matchesForbiddenKey(in.key)) return;
  store.upsert(in);
  if (sample) store.recordSample(in.scope, in.key, *sample);
}

// Whether an argument may be remembered: a boolean, number or string under a
// name the privacy filter keeps (neither a secret's name nor a phone number,
// an ID number or an e-mail address, which would reach the memory key),
// holding no value the filter would drop.
bool learnableArgument(const std::string& name, const Value& value) {
  using kiv::ai_privacy::PrivacyFilter;
  if (PrivacyFilter::dropsKey(name)) return false;
  switch (value.kind) {
    case Value::Kind::Boolean:
      return true;
    case Value::Kind::Number:
      return !PrivacyFilter::matchSensitiveNumber(value.numberValue);
    case Value::Kind::String:
      return !PrivacyFilter::matchSensitiveRule(value.stringValue);
    default:
      return false;
  }
}

void learnArguments(MemoryStore& store, const std::string& scope, const PlanStep& step) {
  if (step.args.kind != Value::Kind::Object) return;
  for (const Value::Member& arg : step.args.objectMembers) {
    if (!learnableArgument(arg.first, arg.second)) continue;
    UpsertInput in = memoryInput(MemoryType::Preference, scope, step.toolId + "." + arg.first, arg.second);
    in.sourceToolVersion = step.toolVersion;
    store.upsert(in);
    store.recordSample(scope, in.key, true);
  }
}

// The lessons of one observation: under "lesson." + error code, the code,
// the last message and every recovery tried, each once, in the order first
// tried. Each failed step that carries a code upserts its lesson and records
// a failure, as a memory of its own would.
//
// A lesson's action list grows with its steps, so building and storing it
// whole for every step would cost the steps times the recoveries. While no
// other memory of the observation can share a lesson's key, the list is kept
// here instead (with a set of the texts in it), each step stores the lesson
// with a null value, which moves its time stamps and counts exactly as the
// whole value would, and finish() stores each value once. A tool whose id is
// "lesson" or begins with "lesson." has outcome and argument keys that may
// be lesson keys, and those memories are read and written between the
// steps: then every step stores the whole value, read back from the store.
class LessonBook {
 public:
  LessonBook(MemoryStore& store, const std::string& scope, const TaskRecord& task)
      : store_(store), scope_(scope), deferred_(std::none_of(task.steps.begin(), task.steps.end(), sharesLessonKeys)) {}

  void learn(const StepResult& result) {
    const StepError& error = *result.error;
    std::string key = "lesson." + error.code;
    if (matchesForbiddenKey(key)) return;
    const auto [at, first] = lessons_.try_emplace(key);
    Lesson& lesson = at->second;
    if (first || !deferred_) lesson.readFrom(store_.get(scope_, key));
    lesson.add(result.recovery.value_or("manual_handle"));
    lesson.code = error.code;
    lesson.message = error.message;
    Value value = deferred_ ? Value::null() : lesson.value();
    upsertUnlessRefused(store_, memoryInput(MemoryType::Lesson, scope_, std::move(key), std::move(value)), false);
  }

  // Stores the value of each lesson kept here (each was upserted by learn,
  // so its record exists); reads no clock.
  void finish() {
    if (!deferred_) return;
    for (const auto& [key, lesson] : lessons_) {
      std::optional<MemoryRecord> stored = store_.get(scope_, key);
      if (!stored) continue;  // cannot happen while learn's upsert stands; never dereference on faith
      stored->value = lesson.value();
      store_.replace(*stored);
    }
  }

 private:
  struct Lesson {
    std::string code;
    std::string message;
    std::vector<Value> actions;
    std::unordered_set<std::string> texts;  // the string members of actions

    // Starts from the actions the stored lesson holds, whatever their kind.
    void readFrom(const std::optional<MemoryRecord>& stored) {
      actions.clear();
      texts.clear();
      if (!stored) return;
      const Value* known = stored->value.find("actions");
      if (known == nullptr || known->kind != Value::Kind::Array) return;
      actions = known->arrayItems;
      for (const Value& v : actions) {
        if (v.kind == Value::Kind::String) texts.insert(v.stringValue);
      }
    }
    void add(const std::string& action) {
      if (texts.insert(action).second) actions.push_back(Value::string(action));
    }
    Value value() const {
      return Value::object({{"code", Value::string(code)},
                            {"message", Value::string(message)},
                            {"actions", Value::array(actions)}});
    }
  };

  static bool sharesLessonKeys(const PlanStep& step) {
    return step.toolId == "lesson" || step.toolId.starts_with("lesson.");
  }

  MemoryStore& store_;
  const std::string& scope_;
  const bool deferred_;
  std::unordered_map<std::string, Lesson> lessons_;
};

// The outcome memory of a step's tool, created when missing, with one more
// sample: the record to grade.
MemoryRecord sampleOutcome(MemoryStore& store, const std::string& scope, const PlanStep& step, bool success) {
  const std::string key = step.toolId + ".outcome";
  std::optional<MemoryRecord> known = store.get(scope, key);
  if (!known) {
    UpsertInput in = memoryInput(MemoryType::Outcome, scope, key,
                                 Value::object({{"toolId", Value::string(step.toolId)},
                                                {"toolVersion", Value::string(step.toolVersion)}}));
    in.sourceToolVersion = step.toolVersion;
    known = store.upsert(in);
  }
  std::optional<MemoryRecord> sampled = store.recordSample(scope, key, success);
  return sampled ? std::move(*sampled) : std::move(*known);
}

// The user rejected the task: a correction memory, and one failure for the
// outcome memory of each step's tool that has one.
void learnRejection(MemoryStore& store, const std::string& scope, const TaskRecord& task) {
  UpsertInput correction = memoryInput(MemoryType::Correction, scope, "correction." + task.taskId,
                                       Value::object({{"goal", Value::string(task.goal)},
                                                      {"state", Value::string(task.state)}}));
  correction.origin = MemoryOrigin::User;
  correction.userConfirmed = true;
  correction.confidence = 0.8;
  upsertUnlessRefused(store, correction, std::nullopt);
  for (const PlanStep& step : task.steps) {
    const std::string key = step.toolId + ".outcome";
    if (store.get(scope, key)) store.recordSample(scope, key, false);
  }
}

// The task's steps by id, the first of a repeated id winning: one pass over
// the steps instead of one for every result.
class StepIndex {
 public:
  explicit StepIndex(const TaskRecord& task) {
    first_.reserve(task.steps.size());
    for (const PlanStep& step : task.steps) first_.emplace(step.stepId, &step);
  }
  const PlanStep* find(const std::string& stepId) const {
    const auto it = first_.find(stepId);
    return it == first_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string_view, const PlanStep*> first_;
};

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

LearningCandidate LearningEngine::grade(MemoryStore& store, const std::string& scope, const std::string& key,
                                        const MemoryRecord& record, bool userConfirmed) {
  const std::int64_t s = record.successCount;
  const std::int64_t f = record.failureCount;
  const std::int64_t n = saturatingAdd(s, f);
  const double failureRate = n <= 0 ? 1.0 : static_cast<double>(f) / static_cast<double>(n);
  LearningCandidate c;
  if (userConfirmed || record.userConfirmed) {
    c.status = "promoted", c.reason = kPromotedByUser;
  } else if (s >= 5 && failureRate < 0.2) {
    c.status = "suggested", c.reason = kSuggested;
  } else if (s >= 3) {
    c.status = "candidate", c.reason = kCandidate;
  } else if (f >= 3) {
    c.status = "rejected", c.reason = kRejected;
  } else if (s == 1) {
    c.status = "candidate", c.reason = kOneSuccess;
  } else {
    c.status = "candidate", c.reason = kTooFewSamples;
  }
  c.candidateId = "cand-" + record.memoryId;
  c.type = record.type;
  c.scope = scope;
  c.key = key;
  c.value = record.value;
  c.samples = n;
  c.successCount = s;
  c.failureCount = f;
  c.confidence = record.confidence;
  c.createdAt = store.now();
  if (c.status == "promoted" || c.status == "suggested") {
    UpsertInput in = memoryInput(record.type, scope, key, record.value);
    in.origin = MemoryOrigin::Observe;
    in.userConfirmed = c.status == "promoted";
    in.confidence = record.confidence;
    store.upsert(in);
  }
  return c;
}

void LearningEngine::remember(const LearningCandidate& candidate) {
  if (LearningCandidate* known = find(candidate.candidateId)) {
    *known = candidate;
    return;
  }
  candidates_.push_back(candidate);
  try {
    positions_.emplace(candidate.candidateId, candidates_.size() - 1);
  } catch (...) {
    candidates_.pop_back();  // the list and its index never disagree
    throw;
  }
}

LearningCandidate* LearningEngine::find(const std::string& candidateId) {
  const auto it = positions_.find(candidateId);
  return it == positions_.end() ? nullptr : &candidates_[it->second];
}

ObserveResult LearningEngine::observe(const ObserveInput& input) {
  const TaskRecord& task = input.task;
  const std::string& scope = input.scope;
  const bool confirmed = input.userConfirmed.value_or(false);
  ObserveResult result = store_.batch([&](MemoryStore& store) {
    ObserveResult r;
    UpsertInput trace = memoryInput(MemoryType::Trace, scope, "trace." + task.taskId, traceValue(task));
    trace.sourceWorkflowId = task.taskId;
    trace.confidence = 0.5;
    upsertUnlessRefused(store, trace, std::nullopt);
    const StepIndex steps(task);
    LessonBook lessons(store, scope, task);
    for (const StepResult& stepResult : task.results) {
      const PlanStep* step = steps.find(stepResult.stepId);
      if (step == nullptr || !stepResult.verified) continue;
      const bool success = stepResult.state == "succeeded";
      const MemoryRecord sampled = sampleOutcome(store, scope, *step, success);
      if (success) learnArguments(store, scope, *step);
      if (!success && stepResult.error) lessons.learn(stepResult);
      r.candidates.push_back(grade(store, scope, step->toolId + ".outcome", sampled, confirmed));
      ++r.samplesRecorded;
    }
    lessons.finish();
    if (input.userConfirmed == false) learnRejection(store, scope, task);
    return r;
  });
  for (const LearningCandidate& c : result.candidates) remember(c);
  return result;
}

std::vector<LearningCandidate> LearningEngine::evaluate(const std::string& scope, const std::string& key,
                                                        const MemoryRecord& record, bool userConfirmed) {
  LearningCandidate c = store_.batch([&](MemoryStore& store) { return grade(store, scope, key, record, userConfirmed); });
  remember(c);
  return {c};
}

std::optional<MemoryRecord> LearningEngine::promote(const std::string& candidateId) {
  LearningCandidate* candidate = find(candidateId);
  if (candidate == nullptr) return std::nullopt;
  UpsertInput in = memoryInput(candidate->type, candidate->scope, candidate->key, candidate->value);
  in.origin = MemoryOrigin::User;
  in.userConfirmed = true;
  in.confidence = 0.95;
  MemoryRecord written = store_.batch([&](MemoryStore& store) { return store.upsert(in); });
  candidate->status = "promoted";
  candidate->reason = "用户确认晋级";
  return written;
}

bool LearningEngine::reject(const std::string& candidateId) {
  LearningCandidate* candidate = find(candidateId);
  if (candidate == nullptr) return false;
  const bool exists = store_.batch([&](MemoryStore& store) {
    return store.setEnabled(candidate->scope, candidate->key, false);
  });
  candidate->status = "rejected";
  candidate->reason = "用户否决";
  return exists;
}

std::vector<MemoryRecord> LearningEngine::recall(const std::string& scope,
                                                 const std::optional<std::string>& keyword) const {
  ListOptions options;
  options.scope = scope;
  std::vector<MemoryRecord> records = store_.list(options);
  const std::string needle = lowerAscii(keyword.value_or(""));
  std::erase_if(records, [&](const MemoryRecord& r) {
    if (!MemoryStore::isSuggestable(r)) return true;
    return !needle.empty() && lowerAscii(r.key + r.value.dump()).find(needle) == std::string::npos;
  });
  return records;
}

}  // namespace kiv::ai_memory
