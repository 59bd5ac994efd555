// The tool registry: assistant tools run inside the kernel. A caller
// registers tools (a description declaring the parameters, and a handler
// from JSON arguments to a JSON result) and named result validators, then
// calls a tool by id: the arguments are checked against the declared
// parameters, and the handler runs on the calling thread or, with a time
// limit above 0, on a worker thread of its own.
//
// Timed calls: at the deadline the caller detaches the worker and fails with
// "工具执行超时: " + id; there is no cancellation, the handler runs to its end
// and its result is dropped. The worker's closure owns everything it uses (a
// share of the call's state, its own copies of the handler and arguments)
// and never reaches the registry, so the registry and the caller's arguments
// may go while it runs. What the handler's callable refers to is the
// registering code's business: a handler must own (or outlive-proof) the data
// it uses, because a timed-out handler goes on running after call returns.
// Workers still running are counted process-wide (runningDetachedWorkers):
// the count is raised before a worker starts and lowered as the worker's last
// act, after it has released everything it held; an owner that must not
// unload code under a running handler waits for it to reach 0.
//
// A limit so large that the deadline leaves the steady clock's range means no
// deadline (the call waits for the handler).
//
// Ids and string arguments must be well-formed UTF-8 before any pattern
// looks at them: an ill-formed id is refused with "工具 ID 非法: " + id and
// an ill-formed string argument fails with "参数 " + name + " 格式不合法"
// (with or without a declared pattern, which then does not run). The
// lenient decoder the patterns see would otherwise read overlong forms as
// ASCII, so bytes C1 A1 would pass "^[a-z]+$" as "a".
//
// Parameter patterns and the id pattern are regular expressions of the
// assistant's helper (text16::Regex): PCRE2 over UTF-16 code units of the
// text as decoded by the lenient decoder, with ECMAScript's "$" (end of the
// text only), "\u", "[^]" and unset back-references; "." also matches "\r",
// U+2028 and U+2029, "\d", "\w", "\s" and case folding are ASCII only, and a
// look-behind must have a fixed length. A pattern the helper cannot compile,
// or a search it abandons (PCRE2's match, depth or heap limit), throws the
// helper's error ("正则表达式无效: " or "正则表达式匹配失败: " + PCRE2's
// message) out of validateArgs and call; it never passes or reads as
// "格式不合法".
//
// The registry takes no lock: calls, validations and look-ups may run on
// several threads at once; registering while anything else runs may not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace kiv::ai {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

enum class ToolParamType { String = 0, Number = 1, Boolean = 2, Array = 3, Object = 4 };

// "string", "number", "boolean", "array"; anything else "object".
std::string toString(ToolParamType type);
// The type whose text is exactly `text`, or none.
std::optional<ToolParamType> paramTypeFromString(std::string_view text);

struct ToolParamSpec {
  std::string name;
  ToolParamType type = ToolParamType::String;
  bool required = false;
  std::optional<double> minimum;
  std::optional<double> maximum;  // also the bound on an array's element count
  std::optional<std::int64_t> maxLength;  // in UTF-16 code units
  std::optional<std::string> pattern;     // searched for anywhere in the text
  std::optional<std::vector<std::string>> enumValues;
  std::optional<std::string> description;  // kept, never read
};

// The registry reads only id, timeoutMs, params and validator; the rest is
// kept with the tool and handed back unchanged.
struct ToolSpec {
  std::string id;
  std::string version;
  std::string title;
  std::string description;
  std::string category;
  std::string risk;
  bool requiresApproval = false;
  bool idempotent = false;
  bool needsNetwork = false;
  std::int64_t timeoutMs = 0;  // when the caller gives no limit; 0 or less: none
  std::int64_t maxRetries = 0;
  std::vector<ToolParamSpec> params;
  std::optional<std::string> validator;
  std::string resultKind;
};

using ToolHandler = std::function<kiv::json::Value(const kiv::json::Value& args)>;
using ToolValidator = std::function<bool(const kiv::json::Value& args, const kiv::json::Value& result)>;

struct ValidationResult {
  bool ok = true;
  std::vector<std::string> errors;
};

class ToolRegistry {
 public:
  struct Entry {
    ToolSpec spec;
    ToolHandler handler;
  };

  // Ids have two or more dot-joined segments, each a lowercase ASCII letter
  // and then ASCII letters and digits. Throws Error "工具已注册: " + id, then
  // "工具 ID 非法: " + id; a failed registration stores nothing.
  void registerTool(const ToolSpec& spec, ToolHandler handler);
  // Replaces a validator of the same name.
  void registerValidator(const std::string& name, ToolValidator validator);

  // Pointers stay valid for the registry's lifetime.
  const ToolSpec* get(const std::string& id) const;
  bool has(const std::string& id) const;
  std::vector<const ToolSpec*> list() const;  // in byte-wise id order
  std::vector<const ToolSpec*> catalog() const { return list(); }

  // Errors in parameter order ("参数 " + name + " " + what, or
  // "缺少必填参数: " + name), then "未知参数: " + key for undeclared members.
  ValidationResult validateArgs(const std::string& id, const kiv::json::Value& args) const;
  // The tool's validator on (args, result); false when there is none or it throws.
  bool verify(const std::string& id, const kiv::json::Value& args, const kiv::json::Value& result) const;
  // timeoutMs overrides the registered tool's own limit; 0 or less runs on the calling thread.
  kiv::json::Value call(const std::string& id, const kiv::json::Value& args,
                        std::optional<std::int64_t> timeoutMs = std::nullopt) const;

  // Workers of timed calls still running, in this process.
  static std::size_t runningDetachedWorkers();

 private:
  std::map<std::string, Entry> tools_;
  std::map<std::string, ToolValidator> validators_;
};

// A text's length in UTF-16 code units, by the lenient byte walk maxLength
// uses (a lead byte's announced length is taken without testing its
// continuation bytes): "abc" 3, "测试" 2, one character above U+FFFF 2.
std::int64_t utf16Length(std::string_view text);

}  // namespace kiv::ai
