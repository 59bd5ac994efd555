// The task record: one request's intent and plan at planning time, and the
// clock text it is stamped with (see planner.h).
#include <chrono>
#include <cstdint>
#include <string>

#include "assistant/planner.h"
#include "core/iso_time.h"

namespace kiv::ai_planner {

std::string isoTimeFromNanos(std::int64_t nanos) {
  constexpr std::int64_t kPerMilli = 1000000;
  const std::int64_t millis = nanos / kPerMilli - (nanos % kPerMilli < 0 ? 1 : 0);  // floor
  return kiv::isoFromMillis(millis);
}

std::string currentIsoTime() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return isoTimeFromNanos(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

TaskRecord Planner::buildTask(const std::string& taskId, const Intent& intent, const PlanResult& plan,
                              const std::string& inputHash, const std::string& time) const {
  TaskRecord task;
  task.taskId = taskId;
  task.goal = intent.goal;
  task.intent = intent;
  task.state = plan.questions.empty() ? "planned" : "needs_clarification";
  task.steps = plan.steps;
  task.createdAt = time.empty() ? currentIsoTime() : time;
  task.updatedAt = task.createdAt;
  task.inputHash = inputHash;
  task.policyVersion = "policy-1";
  return task;
}

}  // namespace kiv::ai_planner
