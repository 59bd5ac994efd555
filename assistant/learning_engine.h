// The learning engine: turns the outcome of one finished assistant task, as
// the host reports it, into memories (the task's trace, each tool's outcome,
// the arguments a successful step ran with, lessons from errors, a
// correction when the user rejects the task), and grades each tool's outcome
// memory into a learning candidate: promoted, suggested, candidate or
// rejected, each with a fixed reason. The user can promote or reject a
// candidate; the host can recall the memories of a scope fit to be
// suggested.
//
// Memories live in the store (and so in the memory file, seen by every
// handle on it); candidates live only in the engine.
//
// Departures from a step-by-step reading, so that an observation is never
// half-written and never stores a secret:
//  - Each operation reads the memory file once, applies its changes to an
//    in-memory copy and writes it once (MemoryStore::batch), holding the
//    file's lock in between; the candidate list changes only after that
//    write succeeded.
//  - An argument is not learned as a preference when the privacy filter
//    would drop it: its name is a sensitive key or trips a rule (a phone or
//    ID number, an e-mail address), or its value trips the filter (a string
//    that trips a rule, an integral number the filter drops): no memory, no
//    sample, no error. Goal texts (trace, correction) and error messages
//    (lesson) are stored as given.
//  - A trace, lesson or correction memory whose key the store would refuse
//    (lesson.TOKEN_EXPIRED, say) is skipped with its sample, and the
//    observation goes on. Keys built from a tool id (the outcome, the
//    argument preferences) keep the store's "禁止写入敏感键: " + key, which
//    ends the observation with nothing written.
//  - The sums s + f in the grades and in a candidate's samples saturate.
//  - Cost: an observation grows with the task plus the memory file, never
//    with their product. Inside its batch each store operation is a look-up
//    in the indexed copy of the list; results find their steps, and
//    gradings their candidates, through an index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "assistant/memory_record.h"
#include "assistant/memory_store.h"
#include "core/json.h"

namespace kiv::ai_memory {

struct PlanStep {
  std::string stepId;
  std::string toolId;
  std::string toolVersion;
  kiv::json::Value args;  // null when not given
};

struct StepError {
  std::string code;
  std::string message;
  bool retryable = false;  // carried, never read
};

struct StepResult {
  std::string stepId;
  std::string state;  // exactly "succeeded" is a success
  std::optional<StepError> error;
  std::optional<std::string> recovery;
  bool verified = false;  // only verified results are learned from
};

struct TaskRecord {
  std::string taskId;
  std::string goal;
  std::string state;
  std::vector<PlanStep> steps;
  std::vector<StepResult> results;
};

struct ObserveInput {
  TaskRecord task;
  std::string scope;
  // true: the user confirmed the outcome; false: the user rejected it.
  std::optional<bool> userConfirmed;
};

struct LearningCandidate {
  std::string candidateId;  // "cand-" + the memory id
  MemoryType type = MemoryType::Preference;
  std::string scope;
  std::string key;
  kiv::json::Value value;
  std::int64_t samples = 0;  // successCount + failureCount when graded
  std::int64_t successCount = 0;
  std::int64_t failureCount = 0;
  double confidence = 0;
  std::string status;  // "promoted", "suggested", "candidate" or "rejected"
  std::string reason;
  std::string createdAt;
};

struct ObserveResult {
  std::int64_t samplesRecorded = 0;
  std::vector<LearningCandidate> candidates;
};

class LearningEngine {
 public:
  // The store must outlive the engine.
  explicit LearningEngine(MemoryStore& store) : store_(store) {}

  ObserveResult observe(const ObserveInput& input);
  std::vector<LearningCandidate> evaluate(const std::string& scope, const std::string& key, const MemoryRecord& record,
                                          bool userConfirmed);
  std::optional<MemoryRecord> promote(const std::string& candidateId);
  bool reject(const std::string& candidateId);
  std::vector<MemoryRecord> recall(const std::string& scope, const std::optional<std::string>& keyword) const;
  std::vector<LearningCandidate> candidates() const { return candidates_; }

 private:
  // The grade of a record, its write-back to `store` when it is promoted or
  // suggested; the candidate list is not touched.
  static LearningCandidate grade(MemoryStore& store, const std::string& scope, const std::string& key,
                                 const MemoryRecord& record, bool userConfirmed);
  // Puts a graded candidate into the list: over the one with its id, else last.
  void remember(const LearningCandidate& candidate);
  LearningCandidate* find(const std::string& candidateId);

  MemoryStore& store_;
  std::vector<LearningCandidate> candidates_;
  // candidateId to its place in candidates_, so that grading many results
  // never scans the list once per result.
  std::unordered_map<std::string, std::size_t> positions_;
};

}  // namespace kiv::ai_memory
