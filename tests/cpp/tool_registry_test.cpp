// The tool registry: registration and ids, argument validation (every type
// and bound, patterns over UTF-16 units, long texts, abandoned searches),
// validators, and calls on the calling thread or on a timed worker,
// including a registry destroyed while a timed-out worker still runs.
#include "assistant/tool_registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <latch>
#include <memory>
#include <string>
#include <thread>

#include "tests/cpp/refusal.h"

namespace {

using kiv::json::parse;
using kiv::json::Value;
using namespace kiv::ai;

// Builds a spec with only an id and parameters. Every other field keeps its default, so there is
// no validator, and the tool's own time limit stays at its default.
ToolSpec toolWith(const std::string& id, std::vector<ToolParamSpec> params) {
  ToolSpec spec;
  spec.id = id;
  spec.params = std::move(params);
  return spec;
}

// Builds one parameter, optional and of string type unless told otherwise.
ToolParamSpec param(const std::string& name, ToolParamType type = ToolParamType::String, bool required = false) {
  ToolParamSpec spec;
  spec.name = name;
  spec.type = type;
  spec.required = required;
  return spec;
}

// A handler that returns its arguments unchanged, for tools whose results do not matter.
Value echo(const Value& args) { return args; }

// Registers a single tool "t.x" with the one parameter on a fresh registry, so no earlier
// registration can affect the errors.
std::vector<std::string> errorsOf(const ToolParamSpec& param, const std::string& argsJson) {
  ToolRegistry registry;
  registry.registerTool(toolWith("t.x", {param}), echo);
  const ValidationResult result = registry.validateArgs("t.x", parse(argsJson));
  // Checks that ok and an empty error list always agree.
  EXPECT_EQ(result.ok, result.errors.empty());
  return result.errors;
}

using Errors = std::vector<std::string>;

// Waits (without a time bound) until no worker of a timed call is running,
// so nothing the test owns is used after it returns.
void waitForWorkers() {
  while (ToolRegistry::runningDetachedWorkers() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(ToolRegistry, RegistrationAndIds) {
  ToolRegistry registry;
  registry.registerTool(toolWith("project.list", {}), echo);
  // A second registration under a taken id fails with a message that names the id.
  EXPECT_EQ(kiv_test::failure([&] { registry.registerTool(toolWith("project.list", {}), echo); }), "工具已注册: project.list");
  // An id is made of dot-separated segments. Each segment starts with a lower-case ASCII letter
  // and continues with ASCII letters or digits. There are at least two segments, none is empty,
  // and nothing comes after the last one.
  for (const char* bad : {"Bad.id", "project", "Project.list", "project..list", "project.list.", "project.list-2",
                          "project.list\n", "project.列表", ""}) {
    EXPECT_EQ(kiv_test::failure([&] { registry.registerTool(toolWith(bad, {}), echo); }), std::string("工具 ID 非法: ") + bad);
    // Trying the same bad id twice shows that a refused registration leaves nothing behind that
    // would change the second outcome.
    EXPECT_EQ(kiv_test::failure([&] { registry.registerTool(toolWith(bad, {}), echo); }), std::string("工具 ID 非法: ") + bad);
    EXPECT_FALSE(registry.has(bad));
  }
  for (const char* good : {"surveyPoint.create", "a.b2.cD", "b.x", "a.y", "a.ba", "a.bZ"}) registry.registerTool(toolWith(good, {}), echo);
  std::vector<std::string> ids;
  for (const ToolSpec* spec : registry.list()) ids.push_back(spec->id);
  // list() orders ids by byte value, not by insertion. "a.b2.cD" comes before "a.bZ" because '2' <
  // 'Z', and "a.bZ" before "a.ba" because 'Z' < 'a'.
  EXPECT_EQ(ids, (std::vector<std::string>{"a.b2.cD", "a.bZ", "a.ba", "a.y", "b.x", "project.list", "surveyPoint.create"}));
  // catalog() holds the same pointers in the same order as list(), so index 3 is "a.y".
  EXPECT_EQ(registry.get("a.y"), registry.catalog()[3]);
  EXPECT_EQ(registry.get("none.such"), nullptr);
  EXPECT_EQ(toString(ToolParamType::Array), "array");
  // An enum value beyond the declared ones is named "object", while parsing a type name is
  // case-sensitive and gives nothing for "Number".
  EXPECT_EQ(toString(static_cast<ToolParamType>(9)), "object");
  EXPECT_EQ(paramTypeFromString("boolean"), ToolParamType::Boolean);
  EXPECT_FALSE(paramTypeFromString("Number").has_value());
}

TEST(ToolRegistry, Validation) {
  ToolParamSpec name = param("name", ToolParamType::String, true);
  EXPECT_EQ(errorsOf(name, "{}"), Errors{"缺少必填参数: name"});
  // A null value counts as missing, not as a value of the wrong type.
  EXPECT_EQ(errorsOf(name, R"({"name":null})"), Errors{"缺少必填参数: name"});
  EXPECT_EQ(errorsOf(name, R"({"name":5})"), Errors{"参数 name 必须是字符串"});

  ToolParamSpec text = param("s");
  text.maxLength = 2;
  // The length limit counts UTF-16 units, not bytes. Each of these two CJK characters is one unit,
  // so two fit a limit of 2.
  EXPECT_EQ(errorsOf(text, R"({"s":"测试"})"), Errors{});
  EXPECT_EQ(errorsOf(text, R"({"s":"测试a"})"), Errors{"参数 s 超出最大长度"});
  text.maxLength = 3;
  // An emoji outside the Basic Multilingual Plane takes two units, so one fits a limit of 3 and
  // two (4 units) do not.
  EXPECT_EQ(errorsOf(text, R"({"s":"😀"})"), Errors{});
  EXPECT_EQ(errorsOf(text, R"({"s":"😀😀"})"), Errors{"参数 s 超出最大长度"});

  ToolParamSpec choice = param("c");
  choice.enumValues = std::vector<std::string>{"a", "b"};
  EXPECT_EQ(errorsOf(choice, R"({"c":"c"})"), Errors{"参数 c 取值不在允许范围"});
  choice.enumValues = std::vector<std::string>{};
  // An enum list that is present but empty refuses every value.
  EXPECT_EQ(errorsOf(choice, R"({"c":"a"})"), Errors{"参数 c 取值不在允许范围"});

  ToolParamSpec digits = param("d");
  digits.pattern = "\\d";
  // A pattern searches for a match anywhere in the text, so "\d" accepts "ab1" by its last
  // character. Anchors must be written out for a whole-text match.
  EXPECT_EQ(errorsOf(digits, R"({"d":"ab1"})"), Errors{});
  digits.pattern = "^\\d+$";
  EXPECT_EQ(errorsOf(digits, R"({"d":"ab1"})"), Errors{"参数 d 格式不合法"});
  // "$" does not match before a final newline, so a trailing "\n" fails an anchored pattern.
  EXPECT_EQ(errorsOf(digits, R"({"d":"12\n"})"), Errors{"参数 d 格式不合法"});
  ToolParamSpec chinese = param("z");
  // A bracket of CJK characters matches one whole character, so "甲" is one match and not three
  // separate bytes.
  chinese.pattern = "^[甲乙]$";
  EXPECT_EQ(errorsOf(chinese, R"({"z":"甲"})"), Errors{});

  ToolParamSpec all = param("s");
  all.maxLength = 1;
  all.enumValues = std::vector<std::string>{"x"};
  all.pattern = "^y";
  // All three string checks run even after one fails, and their errors come in the order length,
  // enum, pattern.
  EXPECT_EQ(errorsOf(all, R"({"s":"abc"})"), (Errors{"参数 s 超出最大长度", "参数 s 取值不在允许范围", "参数 s 格式不合法"}));

  ToolParamSpec number = param("n", ToolParamType::Number);
  number.minimum = 1;
  number.maximum = 10;
  EXPECT_EQ(errorsOf(number, R"({"n":1})"), Errors{});
  EXPECT_EQ(errorsOf(number, R"({"n":10})"), Errors{});
  // Both bounds are inclusive, so 1 and 10 pass while 0.5 and 11 fail.
  EXPECT_EQ(errorsOf(number, R"({"n":0.5})"), Errors{"参数 n 小于最小值"});
  EXPECT_EQ(errorsOf(number, R"({"n":11})"), Errors{"参数 n 大于最大值"});
  EXPECT_EQ(errorsOf(number, R"({"n":"5"})"), Errors{"参数 n 必须是数字"});
  // 1e400 overflows a double to infinity, which is refused as not a number rather than as too
  // large.
  EXPECT_EQ(errorsOf(number, R"({"n":1e400})"), Errors{"参数 n 必须是数字"});  // not finite

  EXPECT_EQ(errorsOf(param("b", ToolParamType::Boolean), R"({"b":0})"), Errors{"参数 b 必须是布尔值"});
  ToolParamSpec list = param("a", ToolParamType::Array);
  list.maximum = 2;
  // For arrays, maximum bounds the element count and still reports the length error.
  list.maxLength = 0;  // no effect on arrays
  EXPECT_EQ(errorsOf(list, R"({"a":[1,2]})"), Errors{});
  EXPECT_EQ(errorsOf(list, R"({"a":[1,2,3]})"), Errors{"参数 a 超出最大长度"});
  EXPECT_EQ(errorsOf(list, R"({"a":{}})"), Errors{"参数 a 必须是数组"});
  // An array passes as an object, while a string does not.
  EXPECT_EQ(errorsOf(param("o", ToolParamType::Object), R"({"o":[1,2]})"), Errors{});
  EXPECT_EQ(errorsOf(param("o", ToolParamType::Object), R"({"o":"x"})"), Errors{"参数 o 必须是对象"});

  // Unknown keys after the parameters' errors, in member order; repeats of a
  // declared key pass; non-object arguments skip the check.
  EXPECT_EQ(errorsOf(param("a", ToolParamType::Number, true), R"({"zz":1,"a":"x","a":2,"b":0})"),
            (Errors{"参数 a 必须是数字", "未知参数: zz", "未知参数: b"}));
  // A top-level array or null has no members to check, so no error is reported.
  EXPECT_EQ(errorsOf(param("a"), "[1]"), Errors{});
  EXPECT_EQ(errorsOf(param("a"), "null"), Errors{});

  ToolRegistry registry;
  const ValidationResult unknown = registry.validateArgs("no.tool", parse("{}"));
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.errors, Errors{"未注册的工具: no.tool"});
  // "abc" is three units, the CJK character one, and the emoji two, giving 6.
  EXPECT_EQ(utf16Length("abc\xE4\xB8\xAD\xF0\x9F\x98\x80"), 6);
  EXPECT_EQ(utf16Length("\xE4\x41\x42"), 1);  // the lead's announced length, continuation bytes not tested
  EXPECT_EQ(utf16Length("\xF0\x9F\x98"), 3);  // a cut 4-byte lead counts one per byte
}

TEST(ToolRegistry, PatternsOnLongAndHostileTexts) {
  ToolParamSpec bad = param("p");
  bad.pattern = "(";
  ToolRegistry registry;
  registry.registerTool(toolWith("bad.pattern", {bad}), echo);
  const Value args = parse(R"({"p":"x"})");
  // rfind with position 0 tests that the message starts with the prefix. An unparsable pattern
  // throws, both from validation and from call, instead of being reported as a validation error.
  EXPECT_EQ(kiv_test::failure([&] { registry.validateArgs("bad.pattern", args); }).rfind("正则表达式无效: ", 0), 0u);
  EXPECT_EQ(kiv_test::failure([&] { registry.call("bad.pattern", args); }).rfind("正则表达式无效: ", 0), 0u);

  ToolParamSpec catastrophic = param("p");
  // Nested repetition on 30 letters followed by '!' makes the search explode. The matcher gives up
  // and throws a match-failure error instead of running on.
  catastrophic.pattern = "^(\\w+\\s?)+$";
  registry.registerTool(toolWith("slow.pattern", {catastrophic}), echo);
  const Value hostile = Value::object({{"p", Value::string(std::string(30, 'a') + "!")}});
  EXPECT_EQ(kiv_test::failure([&] { registry.validateArgs("slow.pattern", hostile); }).rfind("正则表达式匹配失败: ", 0), 0u);
  EXPECT_EQ(kiv_test::failure([&] { registry.call("slow.pattern", hostile); }).rfind("正则表达式匹配失败: ", 0), 0u);

  ToolParamSpec letters = param("p");
  letters.pattern = "^[a-z]+$";
  registry.registerTool(toolWith("long.letters", {letters}), echo);
  // A million-character text is matched to the end without failing on its length, and one bad
  // final character is still caught.
  const std::string million(1000000, 'q');
  EXPECT_TRUE(registry.validateArgs("long.letters", Value::object({{"p", Value::string(million)}})).ok);
  EXPECT_EQ(registry.validateArgs("long.letters", Value::object({{"p", Value::string(million + "1")}})).errors,
            Errors{"参数 p 格式不合法"});
  ToolParamSpec alternation = param("p");
  alternation.pattern = "^(?:[a-z]|-)+$";
  registry.registerTool(toolWith("long.alternation", {alternation}), echo);
  std::string dashed(1000000, 'a');
  // Putting a dash at every seventh character makes the alternation switch branches all along the
  // text.
  for (std::size_t i = 0; i < dashed.size(); i += 7) dashed[i] = '-';
  EXPECT_TRUE(registry.validateArgs("long.alternation", Value::object({{"p", Value::string(dashed)}})).ok);
}

// Texts that are not well-formed UTF-8 are refused before any pattern runs,
// even where the lenient decoder would have turned them into text the
// pattern accepts (an overlong "." in an id, overlong letters in a value).
TEST(ToolRegistry, IllFormedTextsAreRefused) {
  ToolRegistry registry;
  // Each id is ill-formed UTF-8 in a different way: overlong forms, an encoded surrogate, a code
  // point above U+10FFFF, a lone continuation byte, and a cut sequence.
  for (const std::string& bad : {std::string("project\xE0\x80\xAElist"), std::string("project\xC0\xAElist"),
                                std::string("project.list\xED\xA0\x80"), std::string("project.li\xF4\x90\x80\x80"),
                                std::string("project.list\x80"), std::string("project.list\xE4\xB8")}) {
    EXPECT_EQ(kiv_test::failure([&] { registry.registerTool(toolWith(bad, {}), echo); }), "工具 ID 非法: " + bad);
    EXPECT_FALSE(registry.has(bad));
  }
  // None of the refused ids took the slot of the well-formed "project.list".
  EXPECT_FALSE(registry.has("project.list"));
  registry.registerTool(toolWith("project.list", {}), echo);  // the well-formed id is still free

  ToolParamSpec letters = param("p");
  letters.pattern = "^[a-z]+$";
  ToolParamSpec anything = param("q");  // no pattern: refused all the same
  ToolParamSpec chosen = param("c");
  chosen.enumValues = std::vector<std::string>{"x"};
  const std::string overlongAb = "\xC1\xA1\xC1\xA2";  // "ab" in overlong two-byte forms
  for (const std::string& text : {overlongAb, std::string("ab\xC0\x80"), std::string("a\xED\xB0\x80"),
                                  std::string("ab\xFF"), std::string("ab\xF0\x9F\x98")}) {
    ToolRegistry checked;
    checked.registerTool(toolWith("t.x", {letters, anything, chosen}), echo);
    const Value all = Value::object({{"p", Value::string(text)}, {"q", Value::string(text)}, {"c", Value::string(text)}});
    // Ill-formed text adds a format error to every string parameter. Parameter q has no pattern,
    // and c gets it after its enum error.
    EXPECT_EQ(checked.validateArgs("t.x", all).errors,
              (Errors{"参数 p 格式不合法", "参数 q 格式不合法", "参数 c 取值不在允许范围", "参数 c 格式不合法"}));
    // call validates first and throws the errors behind a fixed prefix, without running the
    // handler.
    EXPECT_EQ(kiv_test::failure([&] { checked.call("t.x", Value::object({{"p", Value::string(text)}})); }),
              "参数校验失败: 参数 p 格式不合法");
  }
  // Well-formed texts, a zero byte and characters up to U+10FFFF included, pass as before.
  ToolRegistry checked;
  checked.registerTool(toolWith("t.x", {letters, anything}), echo);
  // The explicit length 10 keeps the zero byte: "a", zero, "b" are 3 bytes, the CJK character 3,
  // and U+10FFFF 4.
  for (const std::string& text : {std::string("ab"), std::string("a\0b测\xF4\x8F\xBF\xBF", 10), std::string()}) {
    const Value args = Value::object({{"q", Value::string(text)}});
    EXPECT_TRUE(checked.validateArgs("t.x", args).ok);
  }
  EXPECT_TRUE(checked.validateArgs("t.x", Value::object({{"p", Value::string("ab")}})).ok);
}

// verify is true only when the tool exists, names a validator, that name is registered, and the
// function returns true.
TEST(ToolRegistry, Validators) {
  ToolRegistry registry;
  ToolSpec checked = toolWith("a.checked", {});
  checked.validator = "positive";
  registry.registerTool(checked, echo);
  ToolSpec orphan = toolWith("a.orphan", {});
  orphan.validator = "nobody";
  registry.registerTool(orphan, echo);
  registry.registerTool(toolWith("a.none", {}), echo);
  // The validator is registered after the tools and is looked up by name when verify runs.
  registry.registerValidator("positive", [](const Value&, const Value& r) { return r.numberValue > 0; });
  EXPECT_TRUE(registry.verify("a.checked", Value(), Value::number(1)));
  EXPECT_FALSE(registry.verify("a.checked", Value(), Value::number(-1)));
  EXPECT_FALSE(registry.verify("a.orphan", Value(), Value::number(1)));
  EXPECT_FALSE(registry.verify("a.none", Value(), Value::number(1)));
  EXPECT_FALSE(registry.verify("z.unknown", Value(), Value::number(1)));
  // Registering under the same name replaces the function. A throw, or an empty function, makes
  // verify false instead of propagating.
  registry.registerValidator("positive", [](const Value&, const Value&) -> bool { throw 1; });
  EXPECT_FALSE(registry.verify("a.checked", Value(), Value::number(1)));
  registry.registerValidator("positive", ToolValidator());
  EXPECT_FALSE(registry.verify("a.checked", Value(), Value::number(1)));
}

// An exception type outside the std::exception hierarchy, to see how calls pass on throws that
// carry no message.
struct Custom {};

// A limit for calls whose test is about where and how a handler runs, not
// about running out of time: a worker thread on a loaded machine may wait
// long for its turn, and must never be timed out for it.
constexpr std::int64_t kRoomyLimitMs = 60000;

// Limit 0 runs the handler on the calling thread and lets its exceptions through unchanged.
// Without an explicit limit, the tool's timeoutMs applies and a worker thread runs it. Under a
// limit, a std::exception keeps its message and anything else becomes a generic failure.
TEST(ToolRegistry, Calls) {
  ToolRegistry registry;
  ToolSpec spec = toolWith("a.run", {param("n", ToolParamType::Number, true)});
  spec.timeoutMs = kRoomyLimitMs;
  std::thread::id ranOn;
  registry.registerTool(spec, [&ranOn](const Value& args) {
    ranOn = std::this_thread::get_id();
    if (args.find("n")->numberValue < 0) throw Custom{};
    if (args.find("n")->numberValue == 0) throw std::runtime_error("boom");
    return Value::number(args.find("n")->numberValue * 2);
  });
  EXPECT_EQ(registry.call("a.run", parse(R"({"n":2})"), 0).numberValue, 4);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_THROW(registry.call("a.run", parse(R"({"n":-1})"), 0), Custom);  // unchanged without a limit
  EXPECT_EQ(registry.call("a.run", parse(R"({"n":3})")).numberValue, 6);  // the tool's own limit
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_EQ(kiv_test::failure([&] { registry.call("a.run", parse(R"({"n":0})"), kRoomyLimitMs); }), "boom");
  EXPECT_EQ(kiv_test::failure([&] { registry.call("a.run", parse(R"({"n":-1})"), kRoomyLimitMs); }),
            "工具执行失败: a.run");
  // Validation errors are joined with "; " behind the prefix.
  EXPECT_EQ(kiv_test::failure([&] { registry.call("a.run", parse(R"({"n":"x","m":1})")); }),
            "参数校验失败: 参数 n 必须是数字; 未知参数: m");
  EXPECT_EQ(kiv_test::failure([&] { registry.call("b.none", parse("{}")); }), "未注册的工具: b.none");
  // A limit past the steady clock's range waits for the handler.
  EXPECT_EQ(registry.call("a.run", parse(R"({"n":5})"), INT64_MAX).numberValue, 10);
  // After calls that finished in time, no worker is still counted as running.
  EXPECT_EQ(ToolRegistry::runningDetachedWorkers(), 0u);
}

TEST(ToolRegistry, TimeoutDetachesTheWorker) {
  // The latch and the flag are shared_ptrs captured by value, so the handler holds its own
  // reference to them.
  auto gate = std::make_shared<std::latch>(1);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  ToolRegistry registry;
  registry.registerTool(toolWith("slow.tool", {}), [gate, finished](const Value&) {
    gate->wait();
    finished->store(true);
    return Value::string("late");
  });
  registry.registerTool(toolWith("fast.tool", {}), [](const Value&) { return Value::string("ok"); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(kiv_test::failure([&] { registry.call("slow.tool", Value::object({}), 50); }), "工具执行超时: slow.tool");
  // The timed-out call returns no sooner than its 50 ms limit. The worker is still blocked on the
  // latch and counted as running.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_FALSE(finished->load());
  EXPECT_EQ(ToolRegistry::runningDetachedWorkers(), 1u);
  // A call to another tool still works while the timed-out worker runs.
  EXPECT_EQ(registry.call("fast.tool", Value::object({}), kRoomyLimitMs).stringValue, "ok");
  // Releasing the latch lets the worker finish, and the test waits for it before checking the
  // flag.
  gate->count_down();
  waitForWorkers();
  EXPECT_TRUE(finished->load());
}

TEST(ToolRegistry, RegistryMayGoWhileATimedOutWorkerRuns) {
  auto gate = std::make_shared<std::latch>(1);
  auto seen = std::make_shared<std::string>();
  {
    ToolRegistry registry;
    registry.registerTool(toolWith("slow.tool", {param("s")}), [gate, seen](const Value& args) {
      gate->wait();
      *seen = args.find("s")->stringValue;  // the worker's own copy of the arguments
      return args;
    });
    Value args = parse(R"({"s":"kept"})");
    EXPECT_EQ(kiv_test::failure([&] { registry.call("slow.tool", args, 20); }), "工具执行超时: slow.tool");
    // Clearing the caller's arguments shows that the worker does not read them after the timeout.
    args = Value();
  }
  // The registry is already destroyed when the worker resumes, yet it still completes with the
  // value it was given.
  gate->count_down();
  waitForWorkers();
  EXPECT_EQ(*seen, "kept");
}

}  // namespace
