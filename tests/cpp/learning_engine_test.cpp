// The learning engine over an in-memory store: what one observation writes,
// the grades, lessons, preferences (and the arguments never learned),
// rejection by the user, promotion, rejection of candidates and recall.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "assistant/learning_engine.h"
#include "core/json.h"

namespace {

using kiv::ai_memory::InMemoryStorage;
using kiv::ai_memory::LearningCandidate;
using kiv::ai_memory::LearningEngine;
using kiv::ai_memory::MemoryRecord;
using kiv::ai_memory::MemoryStore;
using kiv::ai_memory::ObserveInput;
using kiv::ai_memory::PlanStep;
using kiv::ai_memory::StepResult;

// Members are initialised in declaration order, so storage and both counters exist before the
// store captures this, and the store exists before the engine takes it. The two lambdas feed the
// store's two generator callbacks with predictable strings t1, t2, … and m1, m2, ….
struct Fixture {
  std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
  int ticks = 0;
  int ids = 0;
  MemoryStore store{storage, [this] { return "t" + std::to_string(++ticks); },
                    [this] { return "m" + std::to_string(++ids); }};
  LearningEngine engine{store};

  // Keys come in the order the storage lists its records; the expectations compare them in write
  // order.
  std::vector<std::string> keys() const {
    std::vector<std::string> k;
    for (const MemoryRecord& r : storage->records()) k.push_back(r.key);
    return k;
  }
  // Reads under scope "ws", the scope every task() uses; the key must exist because the optional
  // is dereferenced.
  MemoryRecord at(const std::string& key) const { return *store.get("ws", key); }
};

// Args is parsed JSON, so "null" gives a step without arguments; every step has tool version
// "1.0".
PlanStep step(const std::string& id, const std::string& tool, const std::string& args = "null") {
  return PlanStep{id, tool, "1.0", kiv::json::parse(args)};
}

StepResult result(const std::string& id, const std::string& state, bool verified = true) {
  StepResult r;
  r.stepId = id;
  r.state = state;
  r.verified = verified;
  return r;
}

// The failed result carries a StepError with message "boom"; a nullopt recovery is what later
// shows up as "manual_handle".
StepResult failure(const std::string& id, const std::string& code, std::optional<std::string> recovery) {
  StepResult r = result(id, "failed");
  r.error = kiv::ai_memory::StepError{code, "boom", false};
  r.recovery = std::move(recovery);
  return r;
}

// Task T1 in scope "ws": confirmed nullopt means no verdict, false means the user rejected the
// result, and true means the user confirmed it.
ObserveInput task(std::vector<PlanStep> steps, std::vector<StepResult> results,
                  std::optional<bool> confirmed = std::nullopt) {
  ObserveInput in;
  in.task.taskId = "T1";
  in.task.goal = "导出 KML";
  in.task.state = "done";
  in.task.steps = std::move(steps);
  in.task.results = std::move(results);
  in.scope = "ws";
  in.userConfirmed = confirmed;
  return in;
}

// A second observe of T1 overwrites trace.T1 rather than adding another record. The rejection adds
// correction.T1 with origin User, userConfirmed set and confidence 0.8.
TEST(LearningEngine, EmptyTaskWritesItsTraceOnly) {
  Fixture fx;
  const auto r = fx.engine.observe(task({}, {}));
  EXPECT_EQ(r.samplesRecorded, 0);
  EXPECT_TRUE(r.candidates.empty());
  EXPECT_EQ(fx.keys(), std::vector<std::string>{"trace.T1"});
  const MemoryRecord trace = fx.at("trace.T1");
  EXPECT_EQ(trace.value.dump(), R"({"goal":"导出 KML","state":"done","steps":[],"results":[]})");
  EXPECT_EQ(trace.sourceWorkflowId, "T1");
  EXPECT_EQ(trace.confidence, 0.5);
  EXPECT_EQ(trace.type, kiv::ai_memory::MemoryType::Trace);

  fx.engine.observe(task({}, {}, false));
  EXPECT_EQ(fx.keys(), (std::vector<std::string>{"trace.T1", "correction.T1"}));
  const MemoryRecord correction = fx.at("correction.T1");
  EXPECT_EQ(correction.value.dump(), R"({"goal":"导出 KML","state":"done"})");
  EXPECT_EQ(correction.origin, kiv::ai_memory::MemoryOrigin::User);
  EXPECT_TRUE(correction.userConfirmed);
  EXPECT_EQ(correction.confidence, 0.8);
}

// The result for unknown step s9 and the unverified s1 result teach nothing. Of two steps sharing
// id s1, only the first step's tool "a" is credited. The trace still lists every step's tool and
// every result. The candidate id is "cand-" plus the memory id.
TEST(LearningEngine, OnlyVerifiedResultsOfAKnownStepAreLearned) {
  Fixture fx;
  const auto r = fx.engine.observe(task({step("s1", "a"), step("s1", "b")},
                                        {result("s9", "succeeded"), result("s1", "succeeded", false),
                                         result("s1", "succeeded")}));
  EXPECT_EQ(r.samplesRecorded, 1);
  EXPECT_EQ(fx.keys(), (std::vector<std::string>{"trace.T1", "a.outcome"}));  // the first s1 only
  EXPECT_EQ(fx.at("trace.T1").value.dump(),
            R"({"goal":"导出 KML","state":"done","steps":["a","b"],"results":[{"step":"s9","state":"succeeded",)"
            R"("verified":true},{"step":"s1","state":"succeeded","verified":false},)"
            R"({"step":"s1","state":"succeeded","verified":true}]})");
  const MemoryRecord outcome = fx.at("a.outcome");
  EXPECT_EQ(outcome.value.dump(), R"({"toolId":"a","toolVersion":"1.0"})");
  EXPECT_EQ(outcome.successCount, 1);
  ASSERT_EQ(r.candidates.size(), 1u);
  EXPECT_EQ(r.candidates[0].candidateId, "cand-" + outcome.memoryId);
  EXPECT_EQ(r.candidates[0].status, "candidate");
  EXPECT_EQ(r.candidates[0].reason, "仅 1 次成功，只记录");
}

// Grades are read straight from the counts. 5/1 is suggested because 1/6 ≈ 16.7% is under 20%, but
// 5/2 gives 2/7 ≈ 28.6% and falls back to candidate. Three or more successes keep a candidate even
// with 9 failures. Fewer than 3 successes with 3 or more failures is rejected. At int64 max
// successes the sample count saturates instead of wrapping.
TEST(LearningEngine, GradeBoundaries) {
  struct Case {
    std::int64_t s, f;
    const char* status;
    const char* reason;
  };
  const Case cases[] = {
      {5, 1, "suggested", "成功≥5 次且失败率<20%，可作为建议"},
      {5, 2, "candidate", "成功≥3 次，作为候选不改变默认值"},
      {8, 2, "candidate", "成功≥3 次，作为候选不改变默认值"},
      {4, 9, "candidate", "成功≥3 次，作为候选不改变默认值"},
      {3, 0, "candidate", "成功≥3 次，作为候选不改变默认值"},
      {2, 3, "rejected", "连续失败≥3 次，停止自动推荐"},
      {1, 5, "rejected", "连续失败≥3 次，停止自动推荐"},
      {1, 2, "candidate", "仅 1 次成功，只记录"},
      {0, 2, "candidate", "样本不足，仅记录"},
      {2, 0, "candidate", "样本不足，仅记录"},
      {std::numeric_limits<std::int64_t>::max(), 1, "suggested", "成功≥5 次且失败率<20%，可作为建议"},
  };
  for (const Case& c : cases) {
    Fixture fx;
    MemoryRecord r;
    r.memoryId = "x";
    r.successCount = c.s;
    r.failureCount = c.f;
    const LearningCandidate got = fx.engine.evaluate("ws", "k", r, false).at(0);
    EXPECT_EQ(got.status, c.status) << c.s << "/" << c.f;
    EXPECT_EQ(got.reason, c.reason) << c.s << "/" << c.f;
    EXPECT_EQ(got.samples, kiv::ai_memory::saturatingAdd(c.s, c.f));
  }
}

TEST(LearningEngine, ConfirmedTasksPromoteEveryGradedOutcome) {
  Fixture fx;
  const auto r = fx.engine.observe(task({step("s1", "a")}, {result("s1", "succeeded")}, true));
  EXPECT_EQ(r.candidates.at(0).status, "promoted");
  EXPECT_EQ(r.candidates.at(0).reason, "用户明确确认");
  const MemoryRecord outcome = fx.at("a.outcome");
  EXPECT_TRUE(outcome.userConfirmed);
  EXPECT_DOUBLE_EQ(outcome.confidence, 0.2);  // kept; 0.95 comes with the next sample
}

// Each step is graded right after its own sample, so the two results show 1 then 2 successes.
// candidates() keeps one entry per candidate id, with the latest counts.
TEST(LearningEngine, OneToolTwiceGivesTwoResultCandidatesAndOneListEntry) {
  Fixture fx;
  const auto r = fx.engine.observe(
      task({step("s1", "a"), step("s2", "a")}, {result("s1", "succeeded"), result("s2", "succeeded")}));
  ASSERT_EQ(r.candidates.size(), 2u);
  EXPECT_EQ(r.candidates[0].candidateId, r.candidates[1].candidateId);
  EXPECT_EQ(r.candidates[0].successCount, 1);
  EXPECT_EQ(r.candidates[1].successCount, 2);
  ASSERT_EQ(fx.engine.candidates().size(), 1u);
  EXPECT_EQ(fx.engine.candidates()[0].successCount, 2);
}

// A repeated recovery is not added twice, but each failure still counts, so failureCount is 2.
TEST(LearningEngine, LessonsCollectTheirActions) {
  Fixture fx;
  fx.engine.observe(task({step("s1", "a")}, {failure("s1", "E1", "retry")}));
  fx.engine.observe(task({step("s1", "a")}, {failure("s1", "E1", "retry")}));
  MemoryRecord lesson = fx.at("lesson.E1");
  EXPECT_EQ(lesson.value.dump(), R"({"code":"E1","message":"boom","actions":["retry"]})");
  EXPECT_EQ(lesson.failureCount, 2);
  fx.engine.observe(task({step("s1", "a")}, {failure("s1", "E1", std::nullopt)}));
  EXPECT_EQ(fx.at("lesson.E1").value.find("actions")->dump(), R"(["retry","manual_handle"])");
  // A failure without an error writes no lesson.
  fx.engine.observe(task({step("s1", "b")}, {result("s1", "failed")}));
  // A failed result without an error has no code, so no key "lesson." with an empty code is
  // written.
  EXPECT_FALSE(fx.store.get("ws", "lesson.").has_value());
}

// Many failed steps of one observation: every recovery once, in the order
// first tried, after what the stored lesson held (of any kind).
TEST(LearningEngine, OneObservationCollectsEveryRecoveryOnce) {
  // The stored lesson starts with ["ask",7]; its non-string 7 survives. "ask" is not added again,
  // and failureCount 4 is the four E1 failures of this observation.
  Fixture fx;
  kiv::ai_memory::UpsertInput known;
  known.type = kiv::ai_memory::MemoryType::Lesson;
  known.scope = "ws";
  known.key = "lesson.E1";
  known.value = kiv::json::parse(R"({"actions":["ask",7]})");
  fx.store.upsert(known);
  fx.engine.observe(task({step("s1", "a"), step("s2", "b")},
                         {failure("s1", "E1", "retry"), failure("s2", "E1", "ask"), failure("s1", "E1", std::nullopt),
                          failure("s2", "E2", "retry"), failure("s1", "E1", "retry")}));
  EXPECT_EQ(fx.at("lesson.E1").value.dump(),
            R"({"code":"E1","message":"boom","actions":["ask",7,"retry","manual_handle"]})");
  EXPECT_EQ(fx.at("lesson.E1").failureCount, 4);
  EXPECT_EQ(fx.at("lesson.E2").value.dump(), R"({"code":"E2","message":"boom","actions":["retry"]})");
}

// A tool named "lesson" or "lesson." + … has outcome and argument keys that
// may be lesson keys: what those memories write and read between the failed
// steps shows, as each step's own upsert of the whole lesson would give.
TEST(LearningEngine, LessonKeysSharedWithOtherMemoriesSeeEveryWrite) {
  // "x" replaces the lesson value, so only "ask" from the later failure remains. The one success
  // comes from the preference sample and the two failures from the lessons.
  Fixture fx;
  // lesson.E1 is also the argument memory of tool "lesson": its value "x"
  // replaces the actions gathered so far.
  fx.engine.observe(task({step("s1", "a"), step("s2", "lesson", R"({"E1":"x"})")},
                         {failure("s1", "E1", "retry"), result("s2", "succeeded"), failure("s1", "E1", "ask")}));
  const MemoryRecord shared = fx.at("lesson.E1");
  EXPECT_EQ(shared.value.dump(), R"({"code":"E1","message":"boom","actions":["ask"]})");
  EXPECT_EQ(shared.successCount, 1);
  EXPECT_EQ(shared.failureCount, 2);
  // lesson.x.outcome is also the lesson of code x.outcome: the second grade
  // sees the lesson the first failure stored.
  const auto r = fx.engine.observe(
      task({step("s1", "lesson.x")}, {failure("s1", "x.outcome", "retry"), failure("s1", "x.outcome", "ask")}));
  // Within the failed step, the outcome is graded before that failure's lesson is written. The
  // second candidate therefore shows ["retry"], while the store ends with ["retry","ask"].
  ASSERT_EQ(r.candidates.size(), 2u);
  EXPECT_EQ(r.candidates[1].value.dump(), R"({"code":"x.outcome","message":"boom","actions":["retry"]})");
  EXPECT_EQ(fx.at("lesson.x.outcome").value.find("actions")->dump(), R"(["retry","ask"])");
}

// Only string, boolean and number arguments become tool.argument memories, in argument order. The
// array and the null are skipped. Each memory takes the step's tool version and one success.
TEST(LearningEngine, PreferencesTakeScalarArgumentsOfSuccessfulSteps) {
  Fixture fx;
  fx.engine.observe(task({step("s1", "exp", R"({"format":"kml","layers":[1],"note":null,"merge":true,"zone":39})")},
                         {result("s1", "succeeded")}));
  EXPECT_EQ(fx.keys(), (std::vector<std::string>{"trace.T1", "exp.outcome", "exp.format", "exp.merge", "exp.zone"}));
  const MemoryRecord format = fx.at("exp.format");
  EXPECT_EQ(format.value.dump(), R"("kml")");
  EXPECT_EQ(format.sourceToolVersion, "1.0");
  EXPECT_EQ(format.successCount, 1);
  EXPECT_EQ(fx.at("exp.merge").value.dump(), "true");
}

// Of all these arguments only "format" is stored; every other one is dropped, whether for its name
// or for its value.
TEST(LearningEngine, SecretArgumentsAreNeverLearned) {
  Fixture fx;
  fx.engine.observe(task({step("s1", "exp", R"({"pwd":"s3cr3t-pw-1","password":"s3cr3t-pw-2","token":"tok",)"
                                             R"("Api Key":"k","contact":"13800000000","mobile":13800000000,)"
                                             R"("where":"C:\\Users\\li","format":"kml"})")},
                         {result("s1", "succeeded")}));
  EXPECT_EQ(fx.keys(), (std::vector<std::string>{"trace.T1", "exp.outcome", "exp.format"}));
}

// A name would reach the memory key: one holding a phone or ID number or an
// e-mail address is skipped like a secret's name, with no sample.
TEST(LearningEngine, ArgumentNamesThePrivacyFilterDropsAreNeverLearned) {
  Fixture fx;
  fx.engine.observe(task({step("s1", "exp", R"({"13800000000":"x","11000019900101000X":true,)"
                                             R"("zhang.san@example.com":1,"send to 13900000000":"y","format":"kml"})")},
                         {result("s1", "succeeded")}));
  EXPECT_EQ(fx.keys(), (std::vector<std::string>{"trace.T1", "exp.outcome", "exp.format"}));
  // The skipped names add no sample to "format", which still has exactly one success.
  EXPECT_EQ(fx.at("exp.format").successCount, 1);
}

// The refused TOKEN_EXPIRED lesson leaves a.outcome written, with its one failure.
TEST(LearningEngine, RefusedKeys) {
  Fixture fx;
  // A lesson under a refused key is skipped with its sample; the rest stays.
  fx.engine.observe(task({step("s1", "a")}, {failure("s1", "TOKEN_EXPIRED", "login")}));
  EXPECT_EQ(fx.keys(), (std::vector<std::string>{"trace.T1", "a.outcome"}));
  EXPECT_EQ(fx.at("a.outcome").failureCount, 1);

  // A tool id the store refuses ends the observation with nothing written
  // and no candidate remembered.
  Fixture other;
  const std::size_t writes = other.storage->writeCount();
  try {
    other.engine.observe(task({step("s1", "a"), step("s2", "auth.token")},
                              {result("s1", "succeeded"), result("s2", "succeeded")}));
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "禁止写入敏感键: auth.token.outcome");
  }
  EXPECT_EQ(other.storage->writeCount(), writes);
  EXPECT_TRUE(other.storage->records().empty());
  EXPECT_TRUE(other.engine.candidates().empty());
}

// The candidate shows 1/0 because grading happens before the rejection adds its failure; the store
// then holds 1/1. Step s2 has no result, so nobody.outcome is never created.
TEST(LearningEngine, UserRejectionSamplesAFailureAfterGrading) {
  Fixture fx;
  const auto r = fx.engine.observe(task({step("s1", "a"), step("s2", "nobody")}, {result("s1", "succeeded")}, false));
  EXPECT_EQ(r.candidates.at(0).successCount, 1);
  EXPECT_EQ(r.candidates.at(0).failureCount, 0);
  const MemoryRecord outcome = fx.at("a.outcome");
  EXPECT_EQ(outcome.successCount, 1);
  EXPECT_EQ(outcome.failureCount, 1);
  EXPECT_FALSE(fx.store.get("ws", "nobody.outcome").has_value());
}

// Unknown ids give nullopt and false. reject disables the memory and relabels the candidate. A
// later promote confirms the memory and sets confidence 0.95, but keeps its disabled flag and its
// Observe origin.
TEST(LearningEngine, PromoteAndReject) {
  Fixture fx;
  EXPECT_FALSE(fx.engine.promote("cand-none").has_value());
  EXPECT_FALSE(fx.engine.reject("cand-none"));
  const auto r = fx.engine.observe(task({step("s1", "a")}, {result("s1", "succeeded")}));
  const std::string id = r.candidates.at(0).candidateId;

  EXPECT_TRUE(fx.engine.reject(id));
  EXPECT_TRUE(fx.at("a.outcome").disabled);
  EXPECT_EQ(fx.engine.candidates()[0].status, "rejected");
  EXPECT_EQ(fx.engine.candidates()[0].reason, "用户否决");

  const auto promoted = fx.engine.promote(id);
  ASSERT_TRUE(promoted.has_value());
  EXPECT_TRUE(promoted->userConfirmed);
  EXPECT_EQ(promoted->confidence, 0.95);
  EXPECT_TRUE(promoted->disabled);  // an existing memory keeps its flag and origin
  EXPECT_EQ(promoted->origin, kiv::ai_memory::MemoryOrigin::Observe);
  EXPECT_EQ(fx.engine.candidates()[0].reason, "用户确认晋级");

  // Removed from the store: reject says false but marks it; promote recreates it.
  fx.store.remove("ws", "a.outcome");
  EXPECT_FALSE(fx.engine.reject(id));
  EXPECT_EQ(fx.engine.candidates()[0].status, "rejected");
  const auto recreated = fx.engine.promote(id);
  EXPECT_NE(recreated->memoryId, promoted->memoryId);
  EXPECT_EQ(recreated->origin, kiv::ai_memory::MemoryOrigin::User);

  // Another engine on the same store knows none of these candidates.
  LearningEngine other(fx.store);
  EXPECT_FALSE(other.promote(id).has_value());
}

// Recall returns only records that are user-confirmed and enabled, in write order. The keyword
// matches without regard to case. An unknown scope returns nothing.
TEST(LearningEngine, Recall) {
  Fixture fx;
  auto put = [&](const std::string& key, const std::string& value, bool confirmed) {
    kiv::ai_memory::UpsertInput in;
    in.scope = "ws";
    in.key = key;
    in.value = kiv::json::parse(value);
    in.userConfirmed = confirmed;
    fx.store.upsert(in);
  };
  put("x.format", R"("KML")", true);
  put("y.format", R"("gpx")", true);
  put("z.format", R"("kml")", false);  // not suggestable
  put("w.format", R"("kml")", true);
  fx.store.setEnabled("ws", "w.format", false);  // confirmed but disabled
  auto keys = [&](std::optional<std::string> keyword) {
    std::string out;
    for (const MemoryRecord& r : fx.engine.recall("ws", keyword)) out += r.key + " ";
    return out;
  };
  EXPECT_EQ(keys(std::nullopt), "x.format y.format ");
  EXPECT_EQ(keys("kml"), "x.format ");
  EXPECT_EQ(keys("KML"), "x.format ");
  EXPECT_EQ(keys("format\"k"), "x.format ");  // the key runs into the quoted value
  EXPECT_EQ(keys("nothing"), "");
  EXPECT_EQ(fx.engine.recall("other", std::nullopt).size(), 0u);
}

}  // namespace
