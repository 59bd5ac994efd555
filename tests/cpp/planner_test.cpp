// The planner: catalog, memory and option readers (saturating numbers), the
// suggestion rule, the memory view's (scope, key) pairs, plans with their
// step documents, and task records with their times. Expected times come
// from Node's Date.prototype.toISOString.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <regex>
#include <stdexcept>
#include <string>

#include "assistant/json_catalog.h"
#include "assistant/planner.h"
#include "assistant/saturate.h"
#include "assistant/tool_catalog.h"

#include "tests/cpp/refusal.h"

namespace {

using kiv::json::parse;
using kiv::json::Value;
using namespace kiv::ai_planner;
using kiv_napi::JsonMemoryView;
using kiv_napi::JsonToolCatalog;

// Tests the planner's JSON readers, the memory-suggestion rule, the JSON catalog and memory views,
// Planner's plans and the task records built from them. Each reader takes a parsed JSON Value.
// planOf runs a whole pass: a catalog from kCatalog, a memory view, an intent, then Planner::plan
// and toJson, with the result compared as dumped text. plan adds the questions it raises to the
// intent it is given, and buildTask turns an intent and a plan result into a record whose state
// and times the last tests check.
TEST(PlannerReaders, SaturatingNumbers) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Each input goes through saturatingTruncate and through both integer fields of each reader.
  // Fractions drop toward zero (-1.5 → -1, -0.9 → 0), values outside the int32 range or infinite
  // clamp to its ends, and NaN becomes 0.
  const struct {
    double in;
    std::int32_t out;
  } cases[] = {{2500.9, 2500},     {-1.5, -1},           {1e300, 2147483647},       {kInf, 2147483647},
               {-kInf, INT32_MIN}, {-1e12, INT32_MIN},   {std::nan(""), 0},         {2147483647.9, 2147483647},
               {2147483648.0, 2147483647}, {-2147483648.9, INT32_MIN}, {-2147483649.0, INT32_MIN}, {-0.9, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(kiv::saturatingTruncate<std::int32_t>(c.in), c.out) << c.in;
    const Value tool = Value::object({{"timeoutMs", Value::number(c.in)}, {"maxRetries", Value::number(c.in)}});
    EXPECT_EQ(toolSpecFromJson(tool).timeoutMs, c.out);
    EXPECT_EQ(toolSpecFromJson(tool).maxRetries, c.out);
    const Value record = Value::object({{"successCount", Value::number(c.in)}, {"failureCount", Value::number(c.in)}});
    EXPECT_EQ(memoryRecordFromJson(record).successCount, c.out);
    EXPECT_EQ(memoryRecordFromJson(record).failureCount, c.out);
  }
  // 1e400 is beyond double range, yet the reader still yields the largest int32.
  EXPECT_EQ(toolSpecFromJson(parse(R"({"timeoutMs":1e400})")).timeoutMs, 2147483647);
}

TEST(PlannerReaders, ToolSpecDefaultsAndKinds) {
  // With only an id given, texts are empty, risk is R4, approval is false, numbers are 0 and there
  // are no params.
  const ToolSpec bare = toolSpecFromJson(parse(R"({"id":"t"})"));
  EXPECT_EQ(bare.id, "t");
  EXPECT_EQ(bare.version, "");
  EXPECT_EQ(bare.risk, "R4");  // missing: the highest level
  EXPECT_FALSE(bare.requiresApproval);
  EXPECT_EQ(bare.timeoutMs, 0);
  EXPECT_TRUE(bare.params.empty());
  // Members of the wrong type fall back: a numeric risk gives R4, a string timeout gives 0, and a
  // non-boolean requiresApproval counts as true. A non-object parameter still yields an entry,
  // with an empty name. A parameter's type defaults to string and its required flag to false.
  const ToolSpec odd = toolSpecFromJson(parse(R"({"risk":3,"timeoutMs":"100","requiresApproval":1,"params":[{"name":"a"},"b",{"type":"int","required":true}]})"));
  EXPECT_EQ(odd.risk, "R4");  // no string: the highest level
  EXPECT_EQ(odd.timeoutMs, 0);
  EXPECT_TRUE(odd.requiresApproval);  // present but no boolean
  ASSERT_EQ(odd.params.size(), 3u);
  EXPECT_EQ(odd.params[0].name, "a");
  EXPECT_EQ(odd.params[0].type, "string");
  EXPECT_FALSE(odd.params[0].required);
  EXPECT_EQ(odd.params[1].name, "");
  EXPECT_EQ(odd.params[2].type, "int");
  EXPECT_TRUE(odd.params[2].required);
  EXPECT_EQ(toolSpecFromJson(parse("[1]")).risk, "R4");

  // The two members that decide how freely a tool runs fail closed; the
  // other flags and texts keep their plain defaults.
  const struct {
    const char* json;
    const char* risk;
    bool requiresApproval;
  } gates[] = {
      {R"({"risk":"R1","requiresApproval":false})", "R1", false},
      {R"({"risk":"R1","requiresApproval":true})", "R1", true},
      {R"({"risk":"r0 "})", "r0 ", false},
      {R"({"risk":null,"requiresApproval":null})", "R4", true},
      {R"({"risk":4,"requiresApproval":"true"})", "R4", true},
      {R"({"risk":["R0"],"requiresApproval":0})", "R4", true},
      {R"({"risk":{},"requiresApproval":"false"})", "R4", true},
      {R"({"risk":"R0","risk":3,"requiresApproval":false,"requiresApproval":1})", "R0", false},  // first member
  };
  for (const auto& g : gates) {
    const ToolSpec spec = toolSpecFromJson(parse(g.json));
    EXPECT_EQ(spec.risk, g.risk) << g.json;
    EXPECT_EQ(spec.requiresApproval, g.requiresApproval) << g.json;
  }

  // A non-object document, or members of the wrong type, give scope workspace and task id task.
  for (const char* text : {"[1]", "3", R"({"scope":1,"taskId":null})"}) {
    const PlanOptions options = planOptionsFromJson(parse(text));
    EXPECT_EQ(options.scope, "workspace");
    EXPECT_EQ(options.taskId, "task");
  }
  // A present string is kept even when empty, and the first of duplicate keys wins.
  EXPECT_EQ(planOptionsFromJson(parse(R"({"scope":"","scope":"x","taskId":"t"})")).scope, "");
}

TEST(PlannerReaders, Suggestable) {
  // A disabled record never qualifies, and a confirmed one otherwise does. Beyond that, four
  // successes are too few, while one failure in six tries passes and two in seven or in ten do
  // not.
  const struct {
    bool disabled, confirmed;
    std::int32_t successes, failures;
    bool suggestable;
  } cases[] = {
      {true, true, 100, 0, false}, {false, true, 0, 0, true},   {false, false, 5, 0, true},
      {false, false, 5, 1, true},  {false, false, 8, 2, false}, {false, false, 5, 2, false},
      {false, false, 4, 0, false}, {false, false, INT32_MAX, INT32_MAX, false},
      {false, false, INT32_MAX, 1, true},  // the sum does not overflow
  };
  for (const auto& c : cases) {
    MemoryRecordView view;
    view.disabled = c.disabled;
    view.userConfirmed = c.confirmed;
    view.successCount = c.successes;
    view.failureCount = c.failures;
    EXPECT_EQ(isSuggestable(view), c.suggestable) << c.successes << "/" << c.failures;
  }
}

TEST(PlannerReaders, CatalogAndMemoryDocuments) {
  // A later entry with the same id replaces the earlier one whole, so its params are empty too. An
  // entry with no id is found under the empty id, and an unknown id gives null.
  const JsonToolCatalog catalog(parse(R"([{"id":"a","title":"first","params":[{"name":"p"}]},{"id":"a","title":"second"},{"title":"no id"}])"));
  ASSERT_NE(catalog.get("a"), nullptr);
  EXPECT_EQ(catalog.get("a")->title, "second");
  EXPECT_TRUE(catalog.get("a")->params.empty());
  EXPECT_EQ(catalog.get("")->title, "no id");
  EXPECT_EQ(catalog.get("b"), nullptr);
  // A non-array document, or an entry whose scope or key is not a string, raises an error; each is
  // compared by its message text.
  EXPECT_EQ(kiv_test::failure([] { JsonToolCatalog(parse("{}")); }), "值不是数组类型");
  EXPECT_EQ(kiv_test::failure([] { JsonMemoryView(parse("null")); }), "值不是数组类型");
  EXPECT_EQ(kiv_test::failure([] { JsonMemoryView(parse(R"([{"scope":1,"key":"k","record":{}}])")); }), "值不是字符串类型");
  EXPECT_EQ(kiv_test::failure([] { JsonMemoryView(parse(R"([{"scope":"s","key":null,"record":{}}])")); }), "值不是字符串类型");

  // Non-object entries and entries without a record raise no error. For a repeated (scope, key)
  // the last entry wins, so s/k holds 2, confirmed. A record that is not an object gives a null
  // value.
  const JsonMemoryView memory(parse(R"([
    3, {"scope":"s","key":"k"},
    {"scope":"s","key":"k","record":{"value":1}},
    {"scope":"s","key":"k","record":{"value":2,"userConfirmed":true}},
    {"scope":"x","key":"y::z","record":{"value":"deep"}},
    {"scope":"r","key":"k","record":7}
  ])"));
  ASSERT_TRUE(memory.get("s", "k").has_value());
  EXPECT_EQ(memory.get("s", "k")->value.dump(), "2");
  EXPECT_TRUE(memory.get("s", "k")->userConfirmed);
  EXPECT_EQ(memory.get("x", "y::z")->value.dump(), "\"deep\"");
  EXPECT_FALSE(memory.get("x::y", "z").has_value());  // pairs, not one joined text
  EXPECT_EQ(memory.get("r", "k")->value.dump(), "null");
}

// One catalog for the plans below.
constexpr const char* kCatalog = R"([
  {"id":"project.create","version":"1.2","title":"新建项目","risk":"R1","requiresApproval":true,"timeoutMs":5000,
   "maxRetries":2,"params":[{"name":"name","required":true},{"name":"crs"}]},
  {"id":"photo.list","title":"列出照片","risk":"R0","params":[{"name":"projectId","required":true}]},
  {"id":"offline.delete","title":"删除离线包","risk":"R4","params":[{"name":"packageId","required":true}]},
  {"id":"odd","title":"T","risk":"r0 ","maxRetries":2147483647,"params":[{"name":"flag","required":true}]}
])";

// One planOf input: the intent and memory as JSON text, and options whose defaults give scope
// workspace and task id task.
struct PlanCase {
  const char* intent;
  const char* memory;
  PlanOptions options;
};

// A fresh catalog and memory are built on every call. The intent is copied out after plan, so the
// caller sees the questions plan added to it.
std::string planOf(const PlanCase& c, Intent* out = nullptr) {
  const JsonToolCatalog catalog(parse(kCatalog));
  const JsonMemoryView memory(parse(c.memory));
  Intent intent = intentFromJson(parse(c.intent));
  const std::string text = toJson(Planner(catalog, &memory).plan(intent, c.options)).dump();
  if (out != nullptr) *out = intent;
  return text;
}

TEST(Planner, StepDocumentByteForByte) {
  // extra is not declared by the tool and is dropped, and args follow parameter order. maxRetries
  // 2 gives maxAttempts 3, R1 with requiresApproval gives approval required, and the key joins
  // task id, tool id and operation index.
  const std::string plan = planOf({R"({"operations":["project.create"],"inputs":{"extra":1,"name":"城南"}})", "[]", {}});
  EXPECT_EQ(plan,
            R"({"ok":true,"missingTools":[],"steps":[{"stepId":"step-1-project.create","toolId":"project.create",)"
            R"("toolVersion":"1.2","args":{"name":"城南"},"dependsOn":[],"risk":"R1","approval":"required",)"
            R"("timeoutMs":5000,"retryPolicy":{"maxAttempts":3,"delayMs":300},"idempotencyKey":"task:project.create:0",)"
            R"("onFailure":["retry_once","retry_after_delay","skip_optional","ask_user"],"optional":false,)"
            R"("description":"新建项目（R1）"}],"questions":[]})");
}

TEST(Planner, Operations) {
  // a, b, c with only b missing: numbers are kept, c depends on a step no one carries.
  const std::string abc = planOf({R"({"operations":["photo.list","nope","offline.delete"],"inputs":{"projectId":"p","packageId":"k"}})", "[]", {}});
  // An unknown tool makes ok false and is listed, while later steps keep the numbers of their
  // operation positions.
  EXPECT_NE(abc.find(R"("ok":false,"missingTools":["nope"])"), std::string::npos);
  EXPECT_NE(abc.find(R"("stepId":"step-1-photo.list")"), std::string::npos);
  EXPECT_NE(abc.find(R"("stepId":"step-3-offline.delete","toolId":"offline.delete","toolVersion":"","args":{"packageId":"k"},"dependsOn":["step-2-nope"],"risk":"R4","approval":"auto")"), std::string::npos);
  // An R4 step falls back only to asking the user or manual handling; without requiresApproval its
  // approval is still auto.
  EXPECT_NE(abc.find(R"("onFailure":["ask_user","manual_handle"],"optional":false,"description":"删除离线包（R4）")"), std::string::npos);
  // R0 with no timeout or retries: timeout 0, one attempt, and the step is optional.
  EXPECT_NE(abc.find(R"("risk":"R0","approval":"auto","timeoutMs":0,"retryPolicy":{"maxAttempts":1,"delayMs":300})"), std::string::npos);
  EXPECT_NE(abc.find(R"("optional":true)"), std::string::npos);

  // The same operation twice: keys :0 and :1, the second depends on the first,
  // and the missing-parameter question is asked once.
  Intent intent;
  // Options {"s", ""} give scope s and an empty task id, so the keys start with a colon. projectId
  // is missing for both steps, yet ok stays true here.
  const std::string twice = planOf({R"({"operations":["photo.list","photo.list"],"questions":["q0"]})", "[]", {"s", ""}}, &intent);
  EXPECT_NE(twice.find(R"("idempotencyKey":":photo.list:0")"), std::string::npos);
  EXPECT_NE(twice.find(R"("stepId":"step-2-photo.list","toolId":"photo.list","toolVersion":"","args":{},"dependsOn":["step-1-photo.list"])"), std::string::npos);
  EXPECT_NE(twice.find(R"("idempotencyKey":":photo.list:1")"), std::string::npos);
  EXPECT_NE(twice.find(R"("ok":true)"), std::string::npos);
  EXPECT_NE(twice.find(R"("questions":["q0","参数缺失：列出照片 需要 projectId"]})"), std::string::npos);
  EXPECT_EQ(intent.questions, (std::vector<std::string>{"q0", "参数缺失：列出照片 需要 projectId"}));

  // Nothing to do: ok, the intent's questions only.
  EXPECT_EQ(planOf({R"({"questions":["a"]})", "[]", {}}), R"({"ok":true,"missingTools":[],"steps":[],"questions":["a"]})");
  // Risk texts other than exactly R0/R4 are any other risk; maxAttempts saturates;
  // a required parameter given as false counts as given.
  const std::string odd = planOf({R"({"operations":["odd"],"inputs":{"flag":false}})", "[]", {}});
  // maxRetries 2 gave 3 attempts; here the sum stays at INT32_MAX instead of wrapping.
  EXPECT_NE(odd.find(R"("args":{"flag":false},"dependsOn":[],"risk":"r0 ","approval":"auto","timeoutMs":0,"retryPolicy":{"maxAttempts":2147483647,"delayMs":300})"), std::string::npos);
  EXPECT_NE(odd.find(R"("optional":false,"description":"T（r0 ）"}],"questions":[]})"), std::string::npos);
}

TEST(Planner, ParametersFromMemory) {
  constexpr const char* kMemory = R"([
    {"scope":"workspace","key":"project.create.name","record":{"value":"记忆名","userConfirmed":true}},
    {"scope":"workspace","key":"project.create.crs","record":{"value":"CGCS2000","successCount":5,"failureCount":1}},
    {"scope":"other","key":"photo.list.projectId","record":{"value":"p9","userConfirmed":true}},
    {"scope":"workspace","key":"photo.list.projectId","record":{"value":"p4","successCount":4}},
    {"scope":"workspace","key":"offline.delete.packageId","record":{"value":"k","userConfirmed":true,"disabled":true}}
  ])";
  // name comes from a confirmed record and crs from one with five successes and one failure. Both
  // are listed in the description, and no question remains.
  const std::string filled = planOf({R"({"operations":["project.create"]})", kMemory, {}});
  EXPECT_NE(filled.find(R"("args":{"name":"记忆名","crs":"CGCS2000"})"), std::string::npos);
  EXPECT_NE(filled.find(R"("description":"新建项目（R1） · 记忆补全: name,crs")"), std::string::npos);
  EXPECT_NE(filled.find(R"("questions":[])"), std::string::npos);
  // A null input is present: memory is not consulted, the question is asked, the argument passed as null.
  const std::string nulled = planOf({R"({"operations":["project.create"],"inputs":{"name":null}})", kMemory, {}});
  EXPECT_NE(nulled.find(R"("args":{"name":null,"crs":"CGCS2000"})"), std::string::npos);
  EXPECT_NE(nulled.find(R"("questions":["参数缺失：新建项目 需要 name"])"), std::string::npos);
  // Another scope, too few successes, disabled: not used.
  for (const char* op : {"photo.list", "offline.delete"}) {
    const std::string plan = planOf({(std::string(R"({"operations":[")") + op + "\"]}").c_str(), kMemory, {}});
    EXPECT_NE(plan.find(R"("args":{})"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("记忆补全"), std::string::npos);
  }
  // With scope other, the confirmed record in that scope fills projectId; memory keys are the tool
  // id and parameter name joined by a dot.
  EXPECT_NE(planOf({R"({"operations":["photo.list"]})", kMemory, {"other", "t"}}).find(R"("args":{"projectId":"p9"})"), std::string::npos);
}

// A tool named by several operations gets the same arguments, description
// and questions each time; the first of repeated input keys wins; a
// parameter declared twice is filled once and passed twice; a value filled
// from memory as null still asks; questions already in the intent (even
// twice) are not asked again. Expected text from the planner before its
// look-ups were indexed.
TEST(Planner, RepeatedToolsKeysAndNames) {
  // Both tools have the title 甲, so their missing-q questions share one text, which the intent
  // already holds twice.
  const JsonToolCatalog catalog(parse(R"([
    {"id":"a.fill","title":"甲","risk":"R1","params":[{"name":"x","required":true},{"name":"m"},{"name":"x"},
     {"name":"m","required":true},{"name":"q","required":true}]},
    {"id":"b.ask","title":"甲","risk":"R2","params":[{"name":"q","required":true},{"name":"x"}]}])"));
  // Memory fills m with an object and q with null.
  const JsonMemoryView memory(parse(R"([{"scope":"workspace","key":"a.fill.m","record":{"value":{"v":1},"userConfirmed":true}},
    {"scope":"workspace","key":"a.fill.q","record":{"value":null,"userConfirmed":true}}])"));
  // The repeated x keeps its first value 1; z is declared by neither tool and never reaches args.
  Intent intent = intentFromJson(parse(R"({"operations":["a.fill","b.ask","a.fill"],"inputs":{"x":1,"x":2,"z":3},)"
                                       R"("questions":["参数缺失：甲 需要 q","参数缺失：甲 需要 q"]})"));
  const std::string aFill =
      R"("toolVersion":"","args":{"x":1,"m":{"v":1},"x":1,"m":{"v":1},"q":null},)";
  const std::string tail =
      R"("retryPolicy":{"maxAttempts":1,"delayMs":300},)";
  const std::string retries = R"("onFailure":["retry_once","retry_after_delay","skip_optional","ask_user"],"optional":false,)";
  // Step numbers and key suffixes follow operation positions 0, 1 and 2, and each step depends on
  // the one before it.
  EXPECT_EQ(toJson(Planner(catalog, &memory).plan(intent, {})).dump(),
            R"({"ok":true,"missingTools":[],"steps":[{"stepId":"step-1-a.fill","toolId":"a.fill",)" + aFill +
                R"("dependsOn":[],"risk":"R1","approval":"auto","timeoutMs":0,)" + tail +
                R"("idempotencyKey":"task:a.fill:0",)" + retries + R"("description":"甲（R1） · 记忆补全: m,q"},)" +
                R"({"stepId":"step-2-b.ask","toolId":"b.ask","toolVersion":"","args":{"x":1},"dependsOn":["step-1-a.fill"],)" +
                R"("risk":"R2","approval":"auto","timeoutMs":0,)" + tail + R"("idempotencyKey":"task:b.ask:1",)" + retries +
                R"("description":"甲（R2）"},{"stepId":"step-3-a.fill","toolId":"a.fill",)" + aFill +
                R"("dependsOn":["step-2-b.ask"],"risk":"R1","approval":"auto","timeoutMs":0,)" + tail +
                R"("idempotencyKey":"task:a.fill:2",)" + retries + R"("description":"甲（R1） · 记忆补全: m,q"}],)" +
                R"("questions":["参数缺失：甲 需要 q","参数缺失：甲 需要 q"]})");
}

TEST(TaskRecord, StateTimeAndDocument) {
  const JsonToolCatalog catalog(parse(kCatalog));
  const Planner planner(catalog, nullptr);
  // photo.list lacks projectId and nope is not in the catalog, so this plan has both a question
  // and a missing tool.
  Intent intent = intentFromJson(parse(R"({"goal":"g","operations":["photo.list","nope"]})"));
  const PlanResult asked = planner.plan(intent, {});
  const TaskRecord waiting = planner.buildTask("t1", intent, asked, "abcd", "2024-01-01");
  // The pending question gives needs_clarification even though a tool is also missing.
  EXPECT_EQ(waiting.state, "needs_clarification");
  EXPECT_EQ(toJson(waiting).dump().rfind(R"({"taskId":"t1","goal":"g","intent":{"goal":"g","inputs":{},"operations":["photo.list","nope"],)", 0), 0u);
  const std::string doc = toJson(waiting).dump();
  EXPECT_NE(doc.find(R"("output":null)"), std::string::npos);
  // The given hash and time are copied in, and the same time is used for both createdAt and
  // updatedAt.
  EXPECT_NE(doc.find(R"("results":[],"createdAt":"2024-01-01","updatedAt":"2024-01-01","inputHash":"abcd","policyVersion":"policy-1"})"), std::string::npos);

  PlanResult missingOnly;
  missingOnly.ok = false;
  missingOnly.missingTools = {"x"};
  // With only a missing tool and no question the state is planned. The empty time is replaced by
  // the current time in ISO form.
  const TaskRecord planned = planner.buildTask("t2", Intent{}, missingOnly, "", "");
  EXPECT_EQ(planned.state, "planned");
  EXPECT_EQ(planned.createdAt, planned.updatedAt);
  EXPECT_TRUE(std::regex_match(planned.createdAt, std::regex(R"(20\d\d-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << planned.createdAt;
  EXPECT_NE(toJson(planned).dump().find(R"("steps":[],"results":[])"), std::string::npos);
}

TEST(TaskRecord, TimesFromNanoseconds) {
  // Times round down to the millisecond, toward earlier times. -1 ns is -0.000001 ms, floored to
  // -1 ms, which gives 23:59:59.999. -1000000001 ns floors to -1001 ms, which gives 58.999. The
  // 250999999 ns past a second gives .250.
  const struct {
    std::int64_t nanos;
    const char* iso;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1714552200250999999, "2024-05-01T08:30:00.250Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {-1000000, "1969-12-31T23:59:59.999Z"},
      {-1000000001, "1969-12-31T23:59:58.999Z"},
      {-1500000000, "1969-12-31T23:59:58.500Z"},
      {-86400000000001, "1969-12-30T23:59:59.999Z"},
      {INT64_MIN, "1677-09-21T00:12:43.145Z"},
      {INT64_MAX, "2262-04-11T23:47:16.854Z"},
  };
  // Both int64 ends convert, to years 1677 and 2262.
  for (const auto& c : cases) EXPECT_EQ(isoTimeFromNanos(c.nanos), c.iso) << c.nanos;
}

}  // namespace
