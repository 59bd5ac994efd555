// The policy gate's decisions, rule by rule and in their order, and the
// readers and writer of its JSON records.
#include "assistant/ai_policy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "assistant/ai_policy_json.h"
#include "assistant/json_catalog.h"
#include "assistant/planner.h"
#include "core/json.h"
#include "core/numfmt.h"

namespace {

using kiv::ai::PlanStep;
using kiv::ai::PolicyContext;
using kiv::json::Value;

// Builds a step with only its id, risk and approval set; every other field keeps its
// default-constructed value, which is all the gate's decision table needs.
PlanStep step(const std::string& id, const std::string& risk, const std::string& approval) {
  PlanStep s;
  s.stepId = id;
  s.risk = risk;
  s.approval = approval;
  return s;
}

// Reads the context through the same JSON reader the binding uses, so each table row also relies
// on that reader's defaults: "{}" gives autoApproveRisk R0 and R1, a budget of 0 and a closed
// circuit, as ContextReader checks.
PolicyContext context(const std::string& json) { return kiv_napi::policyContextFromJson(kiv::json::parse(json)); }

// Flattens a decision to "decision code reason" so one string comparison checks all three parts; a
// fresh gate of version "policy-1" is built for each call.
std::string decide(const PlanStep& s, const PolicyContext& c) {
  const kiv::ai::PolicyDecision d = kiv::ai::PolicyGate("policy-1").evaluate(s, c);
  return d.decision + " " + d.code + " " + d.reason;
}

// The rows follow the gate's rules in their order, so an earlier rule wins over a later one: with
// the circuit open, even an R4 step whose id is approved is denied. The numbers in the row
// comments name those rules.
TEST(PolicyGate, DecisionTable) {
  const struct {
    PlanStep step;
    const char* context;
    const char* expected;
  } cases[] = {
      // 1: an open circuit denies everything, approved or not.
      {step("a", "R0", "auto"), R"({"circuitOpen":true})", "deny circuit_open 熔断已开启，暂停自动执行，请人工处理"},
      {step("a", "R4", "auto"), R"({"circuitOpen":true,"approvedStepIds":["a"]})",
       "deny circuit_open 熔断已开启，暂停自动执行，请人工处理"},
      // 2, 3: only the step's id approves R4; autoApproveRisk does not.
      {step("step-3-backup.create", "R4", "auto"), "{}",
       "require_approval r4_needs_confirmation R4 高风险操作需要逐次确认"},
      {step("step-3-backup.create", "R4", "required"), R"({"approvedStepIds":["step-3-backup.create"]})",
       "allow r4_approved R4 已获得本次明确批准"},
      {step("s", "R4", "auto"), R"({"autoApproveRisk":["R4"],"approvedTaskIds":["s"]})",
       "require_approval r4_needs_confirmation R4 高风险操作需要逐次确认"},
      // 4, 5: R3 by the step id in either list.
      {step("s", "R3", "auto"), R"({"approvedTaskIds":["s"]})", "allow r3_approved R3 已获得批准"},
      {step("s", "R3", "required"), R"({"approvedStepIds":["s"]})", "allow r3_approved R3 已获得批准"},
      {step("s", "R3", "auto"), R"({"approvedTaskIds":["task"],"autoApproveRisk":["R3"]})",
       "require_approval r3_needs_confirmation R3 对外可见写需要用户确认"},
      // 6-8: the budget first, then the auto-approval of "R2".
      {step("s", "R2", "auto"), "{}", "deny budget_exhausted 本任务预算已用尽，禁止继续调用外部成本接口"},
      {step("s", "R2", "auto"), R"({"budgetRemaining":0,"autoApproveRisk":["R0","R1","R2"]})",
       "deny budget_exhausted 本任务预算已用尽，禁止继续调用外部成本接口"},
      {step("s", "R2", "required"), R"({"budgetRemaining":-1,"approvedStepIds":["s"],"autoApproveRisk":["R2"]})",
       "deny budget_exhausted 本任务预算已用尽，禁止继续调用外部成本接口"},
      {step("s", "R2", "auto"), R"({"budgetRemaining":10})",
       "require_approval r2_needs_confirmation R2 涉及外部成本或敏感读取，需要确认"},
      {step("s", "R2", "auto"), R"({"budgetRemaining":10,"autoApproveRisk":["R0","R1","R2"]})",
       "allow r2_in_budget R2 在预算内且已授权"},
      {step("s", "R2", "auto"), R"({"budgetRemaining":0.5,"autoApproveRisk":["R2"]})", "allow r2_in_budget R2 在预算内且已授权"},
      {step("s", "R2", "auto"), R"({"budgetRemaining":1,"approvedStepIds":["s"],"approvedTaskIds":["s"]})",
       "require_approval r2_needs_confirmation R2 涉及外部成本或敏感读取，需要确认"},
      // The mended R2 cases: a "required" step needs its own approval even
      // when "R2" is auto-approved; without that listing rule 8 still holds.
      {step("s", "R2", "required"), R"({"budgetRemaining":1,"autoApproveRisk":["R2"]})",
       "require_approval step_needs_confirmation 该步骤被标记为需确认"},
      {step("s", "R2", "required"), R"({"budgetRemaining":1,"autoApproveRisk":["R2"],"approvedTaskIds":["s"]})",
       "require_approval step_needs_confirmation 该步骤被标记为需确认"},
      {step("s", "R2", "required"), R"({"budgetRemaining":1,"autoApproveRisk":["R2"],"approvedStepIds":["s"]})",
       "allow r2_in_budget R2 在预算内且已授权"},
      {step("s", "R2", "required"), R"({"budgetRemaining":1})",
       "require_approval r2_needs_confirmation R2 涉及外部成本或敏感读取，需要确认"},
      // 9-11: every other risk text.
      {step("s", "R0", "auto"), "{}", "allow auto R0 可自动执行"},
      {step("s", "R1", "auto"), "{}", "allow auto R1 可自动执行"},
      {step("s", "R0", "required"), "{}", "require_approval step_needs_confirmation 该步骤被标记为需确认"},
      {step("s", "R0", "required"), R"({"approvedTaskIds":["s"]})",
       "require_approval step_needs_confirmation 该步骤被标记为需确认"},
      {step("s", "R0", "required"), R"({"approvedStepIds":["s"]})", "allow auto R0 可自动执行"},
      {step("s", "R0", "required"), R"({"approvedStepIds":["s"],"autoApproveRisk":[]})",
       "require_approval risk_not_auto R0 不在自动批准范围内"},
      {step("s", "R9", "auto"), "{}", "require_approval risk_not_auto R9 不在自动批准范围内"},
      {step("s", "R9", "auto"), R"({"autoApproveRisk":["R9"]})", "allow auto R9 可自动执行"},
      {step("s", "r2", "auto"), R"({"budgetRemaining":0,"autoApproveRisk":["r2"]})", "allow auto r2 可自动执行"},
      {step("s", "", ""), "{}", "require_approval risk_not_auto  不在自动批准范围内"},
      {step("s", "", "auto"), R"({"autoApproveRisk":[""]})", "allow auto  可自动执行"},
  };
  // The failure message repeats the step's id, risk and approval and the context text, so a
  // failing row can be found in the table.
  for (const auto& c : cases) {
    EXPECT_EQ(decide(c.step, context(c.context)), c.expected)
        << c.step.stepId << " " << c.step.risk << " " << c.step.approval << " " << c.context;
  }
}

TEST(PolicyGate, PlanEvaluation) {
  const kiv::ai::PolicyGate gate("policy-1");
  // Budget 1 with R0 and R2 auto-approved: R2 steps pass the budget rule and the auto-approval,
  // while R1 is left out of the list.
  const PolicyContext budget = context(R"({"budgetRemaining":1,"autoApproveRisk":["R0","R2"]})");
  // The budget is not spent between steps.
  const kiv::ai::PlanEvaluation all = gate.evaluatePlan({step("a", "R2", "auto"), step("b", "R2", "auto"),
                                                         step("c", "R2", "auto")}, budget);
  // All three R2 steps are allowed against the same budget of 1, so evaluating a plan does not
  // lower the budget from step to step.
  EXPECT_TRUE(all.autoRunnable);
  // ASSERT stops the test here when fewer than three decisions came back, before decisions[2] is
  // read.
  ASSERT_EQ(all.decisions.size(), 3u);
  EXPECT_EQ(all.decisions[2].stepId, "c");
  EXPECT_EQ(all.decisions[2].decision.code, "r2_in_budget");

  // Both steps with id "x" are R1, which this context does not auto-approve, so each requires
  // approval; mustApprove keeps both entries, the duplicate included, in plan order, and the R0
  // step adds none.
  const kiv::ai::PlanEvaluation mixed =
      gate.evaluatePlan({step("x", "R1", "auto"), step("x", "R1", "auto"), step("ok", "R0", "auto")}, budget);
  EXPECT_FALSE(mixed.autoRunnable);
  EXPECT_EQ(mixed.mustApprove, (std::vector<std::string>{"x", "x"}));

  // With "{}" the budget is 0, so the R2 step is denied; the denial makes the plan not
  // auto-runnable yet puts nothing into mustApprove.
  const kiv::ai::PlanEvaluation denied =
      gate.evaluatePlan({step("ok", "R0", "auto"), step("d", "R2", "auto")}, context("{}"));
  EXPECT_FALSE(denied.autoRunnable);
  EXPECT_TRUE(denied.mustApprove.empty());

  // An empty plan counts as auto-runnable even with the circuit open, since there is no step to
  // deny.
  EXPECT_TRUE(gate.evaluatePlan({}, context(R"({"circuitOpen":true})")).autoRunnable);
  EXPECT_EQ(gate.version(), "policy-1");
}

TEST(PolicyRisk, RanksAndComparisons) {
  EXPECT_EQ(kiv::ai::riskRank("R0"), 0);
  EXPECT_EQ(kiv::ai::riskRank("R4"), 4);
  // Only the exact texts R0 to R4 rank; case, blanks and R5 all give -1.
  for (const char* unknown : {"r4", "", "R5", " R2", "R2 "}) EXPECT_EQ(kiv::ai::riskRank(unknown), -1) << unknown;
  EXPECT_TRUE(kiv::ai::riskAtLeast("R3", "R2"));
  EXPECT_FALSE(kiv::ai::riskAtLeast("R2", "R3"));
  EXPECT_TRUE(kiv::ai::riskAtLeast("R2", "R2"));
  // Two unknown risks both rank -1, so each is at least the other; an unknown is below R0 (-1 <
  // 0), hence "x" is not at least R0 while R0 is at least "x".
  EXPECT_TRUE(kiv::ai::riskAtLeast("x", "y"));
  EXPECT_TRUE(kiv::ai::riskAtLeast("y", "x"));
  EXPECT_FALSE(kiv::ai::riskAtLeast("x", "R0"));
  EXPECT_TRUE(kiv::ai::riskAtLeast("R0", "x"));
}

// A step as one comparable text of every field.
std::string describe(const PlanStep& s) {
  // Every field is closed by "|" and every list item by ",", so empty strings and empty lists
  // leave neighbouring bars; kDefault is this text for a step read from "{}".
  std::string out = s.stepId + "|" + s.toolId + "|" + s.toolVersion + "|" + s.args.dump() + "|";
  for (const std::string& d : s.dependsOn) out += d + ",";
  out += "|" + s.risk + "|" + s.approval + "|" + std::to_string(s.timeoutMs) + "|" + std::to_string(s.maxAttempts) +
         "|" + std::to_string(s.delayMs) + "|" + s.idempotencyKey + "|";
  for (const std::string& f : s.onFailure) out += f + ",";
  out += std::string("|") + (s.optional ? "true" : "false") + "|" + s.description;
  return out;
}

// A reader error becomes "error: " plus its message, so failing inputs sit in the same table as
// successful reads.
std::string readStep(const std::string& json) {
  try {
    return describe(kiv_napi::planStepFromJson(kiv::json::parse(json)));
  } catch (const kiv::json::Error& e) {
    return std::string("error: ") + e.what();
  }
}

// Non-object roots read as the defaults; numbers are truncated toward zero (15.9 to 15, -2.9 to
// -2) and saturated (1e300 to the 64-bit maximum); a repeated key keeps its first value; a nested
// retryPolicy is ignored; a field of the wrong kind throws, null included.
TEST(PolicyJson, StepReader) {
  // Empty texts, null args, timeoutMs 0, maxAttempts 1, delayMs 0, no lists, optional false.
  constexpr const char* kDefault = "|||null||||0|1|0|||false|";
  const struct {
    const char* json;
    const char* expected;
  } cases[] = {
      {"{}", kDefault},
      {"[1]", kDefault},
      {"7", kDefault},
      {R"({"stepId":"step-1-x","toolId":"x","toolVersion":"2","args":[1,{"a":null}],"dependsOn":["a","b"],"risk":"R2",)"
       R"("approval":"auto","timeoutMs":15.9,"maxAttempts":3,"delayMs":-2.9,"idempotencyKey":"k","onFailure":["ask_user"],)"
       R"("optional":true,"description":"说明","extra":1})",
       R"(step-1-x|x|2|[1,{"a":null}]|a,b,|R2|auto|15|3|-2|k|ask_user,|true|说明)"},
      {R"({"retryPolicy":{"maxAttempts":3,"delayMs":300}})", kDefault},
      {R"({"args":5,"optional":"yes"})", "|||5||||0|1|0|||false|"},
      {R"({"args":null,"optional":null})", kDefault},
      {R"({"timeoutMs":1e300,"maxAttempts":-1e300,"delayMs":9223372036854775807})",
       "|||null||||9223372036854775807|-9223372036854775808|9223372036854775807|||false|"},
      {R"({"timeoutMs":-9223372036854775808})", "|||null||||-9223372036854775808|1|0|||false|"},
      {R"({"stepId":"a","stepId":5})", "a|||null||||0|1|0|||false|"},
      {R"({"timeoutMs":"15"})", "error: 值不是数字类型"},
      {R"({"dependsOn":["a",1]})", "error: 值不是字符串类型"},
      {R"({"dependsOn":"a"})", "error: 值不是数组类型"},
      {R"({"onFailure":{}})", "error: 值不是数组类型"},
      {R"({"risk":null})", "error: 值不是字符串类型"},
      {R"({"description":1})", "error: 值不是字符串类型"},
      {R"({"maxAttempts":null})", "error: 值不是数字类型"},
  };
  // The failure message names the input JSON of the failing row.
  for (const auto& c : cases) EXPECT_EQ(readStep(c.json), c.expected) << c.json;
}

std::string readContext(const std::string& json) {
  try {
    const PolicyContext c = context(json);
    std::string out;
    // The lists are written in this fixed order, each closed by "|", so "{}" yields three empty
    // lists followed by "R0,R1,".
    for (const auto* list : {&c.allowedScopes, &c.approvedTaskIds, &c.approvedStepIds, &c.autoApproveRisk}) {
      for (const std::string& item : *list) out += item + ",";
      out += "|";
    }
    // The budget goes through formatNumber, so 0.5 stays "0.5" and 0 prints as "0".
    return out + kiv::formatNumber(c.budgetRemaining) + "|" + (c.circuitOpen ? "open" : "closed") + "|" + c.now;
  } catch (const kiv::json::Error& e) {
    return std::string("error: ") + e.what();
  }
}

// An absent autoApproveRisk means R0 and R1, but an explicit empty list stays empty; an absent
// "now" gives the epoch text; only a boolean false closes the circuit, and with a repeated key the
// first value counts.
TEST(PolicyJson, ContextReader) {
  const struct {
    const char* json;
    const char* expected;
  } cases[] = {
      {"{}", "|||R0,R1,|0|closed|1970-01-01T00:00:00.000Z"},
      {"[]", "|||R0,R1,|0|closed|1970-01-01T00:00:00.000Z"},
      {R"({"autoApproveRisk":[]})", "||||0|closed|1970-01-01T00:00:00.000Z"},
      {R"({"autoApproveRisk":["R2"]})", "|||R2,|0|closed|1970-01-01T00:00:00.000Z"},
      {R"({"allowedScopes":["s"],"approvedTaskIds":["t1","t2"],"approvedStepIds":["a"],"budgetRemaining":0.5,)"
       R"("circuitOpen":true,"now":"2024-01-01T00:00:00.000Z"})",
       "s,|t1,t2,|a,|R0,R1,|0.5|open|2024-01-01T00:00:00.000Z"},
      {R"({"circuitOpen":false})", "|||R0,R1,|0|closed|1970-01-01T00:00:00.000Z"},
      // Present but no boolean: the circuit fails closed (open).
      {R"({"circuitOpen":1})", "|||R0,R1,|0|open|1970-01-01T00:00:00.000Z"},
      {R"({"circuitOpen":null})", "|||R0,R1,|0|open|1970-01-01T00:00:00.000Z"},
      {R"({"circuitOpen":"false"})", "|||R0,R1,|0|open|1970-01-01T00:00:00.000Z"},
      {R"({"circuitOpen":0})", "|||R0,R1,|0|open|1970-01-01T00:00:00.000Z"},
      {R"({"circuitOpen":false,"circuitOpen":true})", "|||R0,R1,|0|closed|1970-01-01T00:00:00.000Z"},
      {R"({"budgetRemaining":"10"})", "error: 值不是数字类型"},
      {R"({"approvedStepIds":[null]})", "error: 值不是字符串类型"},
      {R"({"autoApproveRisk":"R2"})", "error: 值不是数组类型"},
      {R"({"now":0})", "error: 值不是字符串类型"},
  };
  for (const auto& c : cases) EXPECT_EQ(readContext(c.json), c.expected) << c.json;
}

// Steps the planner writes reach the gate whole, except the retry numbers,
// which the planner nests in "retryPolicy" and the gate reads from the top
// level only (1 and 0).
TEST(PolicyJson, PlannerStepsRoundTrip) {
  // project.create is R1, needs approval, has a 5000 ms timeout and 2 retries; photo.list is R0
  // with defaults.
  const kiv_napi::JsonToolCatalog catalog(kiv::json::parse(R"([
    {"id":"project.create","version":"1.2","title":"新建项目","risk":"R1","requiresApproval":true,"timeoutMs":5000,
     "maxRetries":2,"params":[{"name":"name","required":true}]},
    {"id":"photo.list","title":"列出照片","risk":"R0","params":[{"name":"projectId","required":true}]}])"));
  kiv::ai_planner::Intent intent = kiv::ai_planner::intentFromJson(
      kiv::json::parse(R"({"operations":["project.create","photo.list"],"inputs":{"name":"城南","projectId":"p"}})"));
  // The plan must yield one step per operation, in the order the intent lists them.
  const kiv::ai_planner::PlanResult plan = kiv::ai_planner::Planner(catalog, nullptr).plan(intent, {});
  ASSERT_EQ(plan.steps.size(), 2u);
  std::vector<PlanStep> read;
  for (const kiv::ai_planner::PlanStep& written : plan.steps) {
    const PlanStep s = kiv_napi::planStepFromJson(kiv::ai_planner::toJson(written));
    EXPECT_EQ(s.stepId, written.stepId);
    EXPECT_EQ(s.toolId, written.toolId);
    EXPECT_EQ(s.toolVersion, written.toolVersion);
    EXPECT_EQ(s.args.dump(), written.args.dump());
    EXPECT_EQ(s.dependsOn, written.dependsOn);
    EXPECT_EQ(s.risk, written.risk);
    EXPECT_EQ(s.approval, written.approval);
    EXPECT_EQ(s.timeoutMs, written.timeoutMs);
    // The planner nests its retry numbers in "retryPolicy", so the gate's reader falls back to 1
    // attempt and no delay.
    EXPECT_EQ(s.maxAttempts, 1);
    EXPECT_EQ(s.delayMs, 0);
    EXPECT_EQ(s.idempotencyKey, written.idempotencyKey);
    EXPECT_EQ(s.onFailure, written.onFailure);
    EXPECT_EQ(s.optional, written.optional);
    EXPECT_EQ(s.description, written.description);
    read.push_back(s);
  }
  // On the planner's side, 2 retries give 3 attempts, a value that the round trip does not carry
  // over.
  EXPECT_EQ(plan.steps[0].retryPolicy.maxAttempts, 3);
  EXPECT_EQ(read[0].timeoutMs, 5000);
  // The second step depends on the first by its id, "step-1-" followed by the tool id.
  EXPECT_EQ(read[1].dependsOn, std::vector<std::string>{"step-1-project.create"});
  const PolicyContext defaults = kiv::ai::defaultPolicyContext();
  // Under the default context, project.create is R1, which is auto-approved, but its approval is
  // marked required, so rule 10 asks for confirmation; photo.list, an R0 step with auto approval,
  // is allowed.
  EXPECT_EQ(decide(read[0], defaults), "require_approval step_needs_confirmation 该步骤被标记为需确认");
  EXPECT_EQ(decide(read[1], defaults), "allow auto R0 可自动执行");
}

TEST(PolicyJson, DecisionWriter) {
  // The writer emits its keys in the order decision, code, reason, without blanks.
  EXPECT_EQ(kiv_napi::policyDecisionToJson({"deny", "circuit_open", "熔断已开启，暂停自动执行，请人工处理"}).dump(),
            R"({"decision":"deny","code":"circuit_open","reason":"熔断已开启，暂停自动执行，请人工处理"})");
}

}  // namespace
