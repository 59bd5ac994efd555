// Goal fingerprints, distilled cases and the distillation engine over an
// in-memory store: outcomes, recall and its reliability threshold,
// colliding fingerprints, statistics and plan steps built from a case.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assistant/distillation_engine.h"
#include "core/json.h"

namespace {

using kiv::ai_privacy::DistillationEngine;
using kiv::ai_privacy::DistilledCase;
using kiv::ai_privacy::RecordOutcomeInput;
using kiv::ai_privacy::goalFingerprint;

// Each key is "case." followed by eight hex digits. These rows show blanks, tabs and ASCII or
// full-width punctuation being dropped and ASCII case being folded, so an empty goal and a
// punctuation-only goal share one key. A hyphen changes the key, and full-width letters are not
// folded to ASCII. The two "export" goals collide.
TEST(GoalFingerprint, WorkedKeys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "case.811c9dc5"},
      {" \t\xEF\xBC\x81\xEF\xBC\x9F", "case.811c9dc5"},  // blank, tab, ！ and ？
      {"abc", "case.1a47e90b"},
      {"ABC", "case.1a47e90b"},
      {" A b,C. ", "case.1a47e90b"},
      {"查看项目列表", "case.57ca9465"},
      {"查看 项目列表！", "case.57ca9465"},
      {"查看项目-列表", "case.10e5b1c2"},
      {"ＡＢＣ", "case.8a1cfb4b"},
      {"export pqivies", "case.cf54cdd2"},
      {"export ubcizxd", "case.cf54cdd2"},
      {"\u3010a\u3011\u201Cb\u201D\u3001c\u3002[d]", goalFingerprint("abcd")},
  };
  for (const auto& [goal, key] : cases) EXPECT_EQ(goalFingerprint(goal), key) << goal;
  // Case is not folded outside ASCII, and a slash is kept.
  EXPECT_NE(goalFingerprint("É"), goalFingerprint("é"));
  EXPECT_NE(goalFingerprint("a/b"), goalFingerprint("ab"));
  // Malformed UTF-8 hashes the U+FFFD units the lenient decoder makes:
  // E4 41 is U+FFFD alone (the cut sequence ends the text).
  EXPECT_EQ(goalFingerprint("x\xE4" "A"), goalFingerprint("x\xEF\xBF\xBD"));
}

// Text that is not an object, or an object with no usable member, reads as the defaults, and
// toJson always writes those four members. A numeric modelId is ignored.
TEST(DistilledCase, Json) {
  const std::string defaults = R"({"fingerprint":"","goal":"","steps":[],"source":""})";
  for (const char* text : {"[]", "3", "\"x\"", "null", R"({"modelId":7})"}) {
    EXPECT_EQ(DistilledCase::fromJson(kiv::json::parse(text)).toJson().dump(), defaults) << text;
  }
  const DistilledCase c =
      DistilledCase::fromJson(kiv::json::parse(R"({"steps":[1,{"toolId":5},{"toolId":"a","args":null}]})"));
  ASSERT_EQ(c.steps.size(), 2u);
  EXPECT_EQ(c.steps[0].toolId, "");
  EXPECT_EQ(c.steps[1].toolId, "a");
  const std::string full =
      R"({"fingerprint":"case.1","goal":"g","steps":[{"toolId":"a","args":{"x":[1]}},{"toolId":"b","args":null}],)"
      R"("source":"model","modelId":"m1"})";
  // A complete case round-trips exactly, with members in this order and modelId written because it
  // is set.
  EXPECT_EQ(DistilledCase::fromJson(kiv::json::parse(full)).toJson().dump(), full);
}

// An in-memory store whose clock always returns "now", with an engine bound to scope "ws".
struct Fixture {
  std::shared_ptr<kiv::ai_memory::InMemoryStorage> storage = std::make_shared<kiv::ai_memory::InMemoryStorage>();
  kiv::ai_memory::MemoryStore store{storage, [] { return std::string("now"); }, nullptr};
  DistillationEngine engine{store, "ws"};

  // Records one outcome for goal. By default the plan has a single project.list step with empty
  // args.
  std::optional<kiv::ai_memory::MemoryRecord> outcome(const std::string& goal, bool success,
                                                      std::optional<bool> confirmed = std::nullopt,
                                                      std::vector<kiv::ai_privacy::DistilledStep> steps = {
                                                          {"project.list", kiv::json::parse("{}")}}) {
    RecordOutcomeInput in;
    in.goal = goal;
    in.steps = std::move(steps);
    in.success = success;
    in.source = "model";
    in.userConfirmed = confirmed;
    return engine.recordOutcome(in);
  }
};

TEST(DistillationEngine, SuccessfulOutcomes) {
  Fixture fx;
  const auto first = fx.outcome("查看项目列表", true);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->key, "case.57ca9465");
  EXPECT_EQ(first->type, kiv::ai_memory::MemoryType::Case);
  EXPECT_EQ(first->successCount, 1);
  EXPECT_EQ(first->sampleCount, 1);
  // A first unconfirmed success starts with confidence 0.2 and origin Observe.
  EXPECT_DOUBLE_EQ(first->confidence, 0.2);
  EXPECT_EQ(first->origin, kiv::ai_memory::MemoryOrigin::Observe);
  EXPECT_EQ(first->value.dump(),
            R"({"fingerprint":"case.57ca9465","goal":"查看项目列表","steps":[{"toolId":"project.list","args":{}}],)"
            R"("source":"model"})");
  // The upsert and its sample are stored with a single write.
  EXPECT_EQ(fx.storage->writeCount(), 1u);  // the upsert and its sample, written once

  Fixture confirmed;
  const auto c = confirmed.outcome("g", true, true);
  EXPECT_EQ(c->origin, kiv::ai_memory::MemoryOrigin::User);
  EXPECT_TRUE(c->userConfirmed);
  // A user-confirmed success gets origin User and confidence 0.95.
  EXPECT_EQ(c->confidence, 0.95);

  RecordOutcomeInput withModel;
  withModel.goal = "m";
  withModel.success = true;
  withModel.source = "rules";
  withModel.modelId = "m1";
  // The input's modelId is stored as sourceToolVersion.
  EXPECT_EQ(fx.engine.recordOutcome(withModel)->sourceToolVersion, "m1");
}

TEST(DistillationEngine, FailedOutcomes) {
  Fixture fx;
  // A failure stores no case and returns nullopt. It writes one lesson record instead.
  EXPECT_FALSE(fx.outcome("g", false, std::nullopt, {{"a", {}}, {"", {}}}).has_value());
  ASSERT_EQ(fx.storage->records().size(), 1u);
  const auto lesson = fx.storage->records()[0];
  EXPECT_EQ(lesson.key, "lesson.plan." + goalFingerprint("g"));
  // The lesson lists every step's toolId in order, empty ones included. Its confidence is 0.3, and
  // its failureCount stays 0.
  EXPECT_EQ(lesson.value.dump(), R"({"goal":"g","failedSteps":["a",""],"source":"model"})");
  EXPECT_EQ(lesson.confidence, 0.3);
  EXPECT_EQ(lesson.failureCount, 0);

  fx.outcome("g", true);
  fx.outcome("g", false);
  // A failure after a success updates the case itself: failureCount 1 and sampleCount 2.
  const auto c = fx.store.get("ws", goalFingerprint("g"));
  EXPECT_EQ(c->failureCount, 1);
  EXPECT_EQ(c->sampleCount, 2);
}

TEST(DistillationEngine, PlansKeepNoSecrets) {
  Fixture fx;
  // Args members that trip the filter are removed at any depth, so auth keeps an empty object.
  // Other members such as format and zone stay. When a whole args value trips the filter, it
  // becomes null.
  const auto stored = fx.outcome(
      "导出 KML", true, true,
      {{"export.kml", kiv::json::parse(R"({"format":"kml","password":"hunter2","contact":"13800000000"})")},
       {"sync", kiv::json::parse(R"({"auth":{"token":"tok-1"},"phone":13900000000,"zone":39})")},
       {"login", kiv::json::parse(R"("Bearer abc.def")")}});
  ASSERT_TRUE(stored.has_value());
  const std::string plan = R"([{"toolId":"export.kml","args":{"format":"kml"}},{"toolId":"sync","args":{"auth":{},)"
                           R"("zone":39}},{"toolId":"login","args":null}])";
  EXPECT_EQ(stored->value.find("steps")->dump(), plan);
  // The plan that is recalled is the filtered one that was stored.
  const auto recalled = fx.engine.recallPlan("导出 KML");
  ASSERT_TRUE(recalled.has_value());
  EXPECT_EQ(recalled->toJson().find("steps")->dump(), plan);
}

// Only what trips the filter leaves a plan: long texts and arrays, which the
// filter would cut for display, come back whole.
TEST(DistillationEngine, PlansKeepLongArgsWhole) {
  Fixture fx;
  std::vector<kiv::json::Value> ring;
  // Sixty coordinate pairs and a 300-character note.
  for (int i = 0; i < 60; ++i) {
    ring.push_back(kiv::json::Value::array({kiv::json::Value::number(i), kiv::json::Value::number(i % 7)}));
  }
  const kiv::json::Value args = kiv::json::Value::object(
      {{"ring", kiv::json::Value::array(ring)}, {"note", kiv::json::Value::string(std::string(300, 'n'))}});
  ASSERT_TRUE(fx.outcome("圈定范围", true, true, {{"draw.polygon", args}}).has_value());
  const auto recalled = fx.engine.recallPlan("圈定范围");
  ASSERT_TRUE(recalled.has_value());
  ASSERT_EQ(recalled->steps.size(), 1u);
  EXPECT_EQ(recalled->steps[0].args.dump(), args.dump());
}

// The goal is kept as written: one that trips the filter leaves no case, no
// lesson and no sample.
TEST(DistillationEngine, GoalsHoldingSecretsAreNotDistilled) {
  Fixture fx;
  // Any goal that trips the filter is dropped whether the outcome succeeds or fails. Nothing is
  // written, and the case count stays 0.
  for (const char* goal : {"call 13800000000", "导出到 D:\\survey\\out.kml", "mail zhang@example.com"}) {
    EXPECT_FALSE(fx.outcome(goal, true, true).has_value()) << goal;
    EXPECT_FALSE(fx.outcome(goal, false).has_value()) << goal;
  }
  EXPECT_TRUE(fx.storage->records().empty());
  EXPECT_EQ(fx.storage->writeCount(), 0u);
  EXPECT_EQ(fx.engine.stats().casesKnown, 0);
  // A goal about credentials names no secret and is distilled.
  EXPECT_TRUE(fx.outcome("No credentials required for this site", true).has_value());
}

TEST(DistillationEngine, RecallNeedsAReliableCaseWithSteps) {
  struct Case {
    int successes, failures;
    bool recalled;
  };
  // Recall depends on both successes and failures. In these four runs, 4/0 and 8/2 are refused,
  // while 5/0 and 5/1 are recalled.
  for (const Case& c : {Case{4, 0, false}, Case{5, 0, true}, Case{5, 1, true}, Case{8, 2, false}}) {
    Fixture fx;
    for (int i = 0; i < c.successes; ++i) fx.outcome("a b c", true);
    for (int i = 0; i < c.failures; ++i) fx.outcome("a b c", false);
    // "ABC" finds the case for "a b c" through their shared fingerprint. The recalled goal is the
    // stored text.
    const auto found = fx.engine.recallPlan("ABC");
    EXPECT_EQ(found.has_value(), c.recalled) << c.successes << "/" << c.failures;
    // localResolutions counts only successful recalls.
    EXPECT_EQ(fx.engine.stats().localResolutions, c.recalled ? 1 : 0);
    if (found) {
      EXPECT_EQ(found->goal, "a b c");
    }
  }
  Fixture empty;
  // A case with no steps is never recalled, even when confirmed.
  empty.outcome("no steps", true, true, {});
  EXPECT_FALSE(empty.engine.recallPlan("no steps").has_value());
  empty.outcome("disabled", true, true);
  empty.store.setEnabled("ws", goalFingerprint("disabled"), false);
  // A disabled record is not recalled either.
  EXPECT_FALSE(empty.engine.recallPlan("disabled").has_value());
  EXPECT_EQ(empty.engine.stats().localResolutions, 0);
}

TEST(DistillationEngine, CollidingGoalsNeverGetEachOthersPlan) {
  Fixture fx;
  fx.outcome("export pqivies", true, true);
  // Extra blanks, case and "!" normalize to the stored goal, so it is accepted.
  EXPECT_TRUE(fx.engine.recallPlan("Export  pqivies!").has_value());
  // This goal has the same fingerprint but a different stored goal text, so it gets no plan.
  EXPECT_FALSE(fx.engine.recallPlan("export ubcizxd").has_value());
  EXPECT_EQ(fx.engine.stats().localResolutions, 1);
  // A stored value that names no goal is used as it stands.
  kiv::ai_memory::UpsertInput bare;
  bare.type = kiv::ai_memory::MemoryType::Case;
  bare.scope = "ws";
  bare.key = goalFingerprint("x");
  bare.value = kiv::json::parse(R"({"steps":[{"toolId":"t"}]})");
  bare.userConfirmed = true;
  fx.store.upsert(bare);
  // A stored value without a goal member is recalled for any goal with the matching key.
  EXPECT_TRUE(fx.engine.recallPlan("x").has_value());
}

TEST(DistillationEngine, Stats) {
  Fixture fx;
  EXPECT_EQ(fx.engine.stats().toJson().dump(),
            R"({"casesKnown":0,"casesReliable":0,"onlineInvocations":0,"localResolutions":0,"localCoverage":0})");
  // In scope "ws", cases a and b exist, and c leaves only a lesson. Case d is in another scope and
  // is not counted. Only a, which is user-confirmed, is reliable.
  fx.outcome("a", true, true);
  fx.outcome("b", true);
  fx.outcome("c", false);
  DistillationEngine otherScope(fx.store, "elsewhere");
  RecordOutcomeInput in;
  in.goal = "d";
  in.success = true;
  otherScope.recordOutcome(in);
  for (int i = 0; i < 3; ++i) fx.engine.markOnlineUsed();
  ASSERT_TRUE(fx.engine.recallPlan("a").has_value());
  // localCoverage = localResolutions / (localResolutions + onlineInvocations) = 1 / (1 + 3) =
  // 0.25.
  EXPECT_EQ(fx.engine.stats().toJson().dump(),
            R"({"casesKnown":2,"casesReliable":1,"onlineInvocations":3,"localResolutions":1,"localCoverage":0.25})");
}

TEST(DistillationEngine, PlanStepsFromACase) {
  Fixture fx;
  DistilledCase c;
  c.source = "model";
  c.steps = {{"a.read", kiv::json::parse(R"({"x":1})")}, {"b.unknown", {}}, {"c.write", {}}};
  // Returns nothing for b.unknown. For the other two tools it returns a spec, and only c.write's
  // spec has risk R3 and true in its second field.
  const auto lookup = [](const std::string& id) -> std::optional<kiv::ai_privacy::ToolSpecView> {
    if (id == "b.unknown") return std::nullopt;
    return kiv::ai_privacy::ToolSpecView{id == "c.write" ? "R3" : "R0", id == "c.write", "9", 1500.5, 2};
  };
  // The unknown tool is left out but still uses up its index. Step ids use index+1, idempotency
  // keys use "memory:<intent>:<index>", and a step depends on the id of the previous step even
  // when that one was skipped.
  const auto steps = fx.engine.toPlanSteps(c, kiv::ai_privacy::Intent{"export"}, lookup);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].toJson().dump(),
            R"({"stepId":"step-1-a.read","toolId":"a.read","toolVersion":"9","args":{"x":1},"dependsOn":[],)"
            R"("risk":"R0","approval":"auto","timeoutMs":1500.5,"retryPolicy":{"maxAttempts":3,"delayMs":300},)"
            R"("idempotencyKey":"memory:export:0","onFailure":["retry_once","retry_after_delay","skip_optional",)"
            R"("ask_user"],"description":"本地经验命中（蒸馏自在线 AI）"})");
  EXPECT_EQ(steps[1].stepId, "step-3-c.write");
  EXPECT_EQ(steps[1].dependsOn, std::vector<std::string>{"step-2-b.unknown"});
  // The true second field in c.write's spec makes its approval "required", while a.read's is
  // "auto".
  EXPECT_EQ(steps[1].approval, "required");
  EXPECT_EQ(steps[1].idempotencyKey, "memory:export:2");

  c.source = "Model";
  // Only a source of exactly "model" picks the first description. Any other text, "Model"
  // included, picks the second.
  EXPECT_EQ(fx.engine.toPlanSteps(c, {}, lookup)[0].description, "本地经验命中（规则积累）");
  // A case with no steps never calls lookup, so a null lookup is fine.
  EXPECT_TRUE(fx.engine.toPlanSteps(DistilledCase{}, {}, nullptr).empty());
  // A case that has steps calls lookup, so a null lookup throws.
  EXPECT_THROW(fx.engine.toPlanSteps(c, {}, nullptr), std::bad_function_call);
}

}  // namespace
