// The tool registry (see tool_registry.h).
#include "assistant/tool_registry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "assistant/text16.h"
#include "core/fs.h"

namespace kiv::ai {

using kiv::json::Value;
using Kind = Value::Kind;

std::string toString(ToolParamType type) {
  switch (type) {
    case ToolParamType::String: return "string";
    case ToolParamType::Number: return "number";
    case ToolParamType::Boolean: return "boolean";
    case ToolParamType::Array: return "array";
    default: return "object";
  }
}

std::optional<ToolParamType> paramTypeFromString(std::string_view text) {
  // Matches by comparing against toString of each enumerator, so the two stay in step; the
  // comparison is exact and case-sensitive, so "Number" or " number" gives none.
  for (const ToolParamType type : {ToolParamType::String, ToolParamType::Number, ToolParamType::Boolean,
                                   ToolParamType::Array, ToolParamType::Object}) {
    if (text == toString(type)) return type;
  }
  return std::nullopt;
}

std::int64_t utf16Length(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::int64_t units = 0;
  std::size_t i = 0;
  while (i < n) {
    const unsigned lead = p[i];
    // Bytes left after the lead. A 2- or 3-byte lead with enough room skips its followers unread,
    // so C3 41 counts 1 unit and the "A" is swallowed, while a cut E4 B8 at the end counts 2, one
    // per byte.
    const std::size_t more = n - i - 1;
    ++units;
    if ((lead & 0xE0) == 0xC0) {
      i += more >= 1 ? 2 : 1;
    } else if ((lead & 0xF0) == 0xE0) {
      i += more >= 2 ? 3 : 1;
    } else if ((lead & 0xF8) == 0xF0 && more >= 3) {
      // Only a complete 4-byte form is decoded, just to tell a pair from a single unit: F0 9F 98
      // 80 gives 0x1F600 and counts 2, F0 80 80 80 gives 0 and counts 1.
      const std::uint32_t point = ((lead & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) |
                                  (p[i + 3] & 0x3Fu);
      if (point > 0xFFFF) ++units;
      i += 4;
    } else {  // ASCII, a stray continuation byte, F8..FF, or a cut 4-byte lead
      ++i;
    }
  }
  return units;
}

namespace {

// Workers of timed calls that have not finished releasing what they hold.
std::atomic<std::size_t> gRunningWorkers{0};

const text16::Regex& toolIdPattern() {
  // Built once on first use and shared by every registration; "project.list" passes, while
  // "project" (one segment) and "Project.list" (uppercase first letter) fail.
  static const text16::Regex pattern("^[a-z][a-zA-Z0-9]*(\\.[a-z][a-zA-Z0-9]*)+$", false);
  return pattern;
}

std::string paramError(const ToolParamSpec& param, const char* what) { return "参数 " + param.name + " " + what; }

void checkString(const ToolParamSpec& param, const Value& value, std::vector<std::string>& errors) {
  if (value.kind != Kind::String) {
    errors.push_back(paramError(param, "必须是字符串"));
    return;
  }
  const std::string& text = value.stringValue;
  // The length, enum and format checks are independent, so one value can add all three errors; the
  // length uses the lenient walk even when the text is ill-formed.
  if (param.maxLength && utf16Length(text) > *param.maxLength) errors.push_back(paramError(param, "超出最大长度"));
  if (param.enumValues && std::find(param.enumValues->begin(), param.enumValues->end(), text) == param.enumValues->end()) {
    errors.push_back(paramError(param, "取值不在允许范围"));
  }
  // An ill-formed text never reaches a pattern: the lenient decoder would
  // read an overlong form as ASCII (C1 A1 as "a"), and a text that says one
  // thing to the check and another to the tool must not pass. The search
  // runs over the text's UTF-16 units, not its bytes, so that non-ASCII
  // classes and "." see whole characters as JavaScript would.
  if (!kiv::fs::isWellFormedUtf8(text) ||
      (param.pattern && !text16::Regex(*param.pattern, false).found(text16::widen(text)))) {
    // The pattern is compiled anew for each checked value, and the || short-circuits, so an
    // uncompilable pattern throws only when a well-formed string reaches it.
    errors.push_back(paramError(param, "格式不合法"));
  }
}

void checkNumber(const ToolParamSpec& param, const Value& value, std::vector<std::string>& errors) {
  // NaN and the infinities count as not a number and never reach the bounds, which are inclusive:
  // a value equal to minimum or maximum passes.
  if (value.kind != Kind::Number || !std::isfinite(value.numberValue)) {
    errors.push_back(paramError(param, "必须是数字"));
    return;
  }
  if (param.minimum && value.numberValue < *param.minimum) errors.push_back(paramError(param, "小于最小值"));
  if (param.maximum && value.numberValue > *param.maximum) errors.push_back(paramError(param, "大于最大值"));
}

void checkValue(const ToolParamSpec& param, const Value& value, std::vector<std::string>& errors) {
  switch (param.type) {
    case ToolParamType::String:
      checkString(param, value, errors);
      break;
    case ToolParamType::Number:
      checkNumber(param, value, errors);
      break;
    case ToolParamType::Boolean:
      if (value.kind != Kind::Boolean) errors.push_back(paramError(param, "必须是布尔值"));
      break;
    case ToolParamType::Array:
      if (value.kind != Kind::Array) {
        errors.push_back(paramError(param, "必须是数组"));
      } else if (param.maximum && static_cast<double>(value.arrayItems.size()) > *param.maximum) {
        errors.push_back(paramError(param, "超出最大长度"));
      }
      break;
    default:  // object, and any value outside the enumerators: an array passes too
      if (value.kind != Kind::Object && value.kind != Kind::Array) errors.push_back(paramError(param, "必须是对象"));
      break;
  }
}

// What the caller and the worker of one timed call share. The worker writes
// result or error, then finishedAt, then fulfils done; nothing writes after.
struct CallState {
  Value result;
  std::exception_ptr error;
  std::chrono::steady_clock::time_point finishedAt{};
  std::promise<void> done;
};

// Starts the worker. Its closure owns a share of the state and its own
// copies of the handler and the arguments, releases them all, and only then
// lowers the count as its last act.
std::thread startWorker(std::shared_ptr<CallState> state, ToolHandler handler, Value args) {
  // Raised before the thread exists so the count never misses a running worker; the catch below
  // lowers it again if the thread cannot be started.
  gRunningWorkers.fetch_add(1, std::memory_order_acq_rel);
  try {
    return std::thread([state = std::move(state), handler = std::move(handler), args = std::move(args)]() mutable {
      {
        // Moved into locals of this inner block, so that what the closure held is released at the
        // block's closing brace, before the count is lowered.
        const std::shared_ptr<CallState> shared = std::move(state);
        const ToolHandler run = std::move(handler);
        const Value arguments = std::move(args);
        try {
          shared->result = run(arguments);
        } catch (...) {
          shared->error = std::current_exception();
        }
        shared->finishedAt = std::chrono::steady_clock::now();
        // An exception from set_value is swallowed so the worker still reaches the decrement.
        try {
          shared->done.set_value();
        } catch (...) {
        }
      }
      gRunningWorkers.fetch_sub(1, std::memory_order_acq_rel);
    });
  } catch (...) {
    gRunningWorkers.fetch_sub(1, std::memory_order_acq_rel);
    throw;
  }
}

// The deadline, or none when start + limit leaves the clock's range.
std::optional<std::chrono::steady_clock::time_point> deadlineAfter(std::chrono::steady_clock::time_point start,
                                                                   std::int64_t limitMs) {
  using std::chrono::steady_clock;
  // Whole milliseconds left before the clock's maximum; a limit equal to or past them gives no
  // deadline rather than overflowing the time point.
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::time_point::max() - start);
  if (limitMs >= room.count()) return std::nullopt;
  return start + std::chrono::milliseconds(limitMs);
}

Value callWithLimit(const std::string& id, const ToolHandler& handler, const Value& args, std::int64_t limitMs) {
  const auto start = std::chrono::steady_clock::now();
  const auto state = std::make_shared<CallState>();
  std::future<void> done = state->done.get_future();
  std::thread worker = startWorker(state, handler, args);
  const auto deadline = deadlineAfter(start, limitMs);
  // Waking in time is not enough: the worker's own finishedAt decides, so a handler that finished
  // after the deadline counts as late even when the wait returns ready.
  const bool inTime = !deadline || (done.wait_until(*deadline) == std::future_status::ready &&
                                    state->finishedAt <= *deadline);
  if (!inTime) {
    // A joinable std::thread must be joined or detached before it is destroyed; once detached, the
    // worker alone still holds the state, so its late result lands where nothing reads it.
    worker.detach();
    throw Error("工具执行超时: " + id);
  }
  // Joining waits for the worker to release what it held and lower the count, so a call that
  // returns in time leaves no worker running.
  worker.join();
  if (!state->error) return state->result;
  // The handler's failure is rethrown as Error: a std::exception keeps only its message, and
  // anything else becomes "工具执行失败: " + id.
  try {
    std::rethrow_exception(state->error);
  } catch (const std::exception& e) {
    throw Error(e.what());
  } catch (...) {
    throw Error("工具执行失败: " + id);
  }
}

}  // namespace

void ToolRegistry::registerTool(const ToolSpec& spec, ToolHandler handler) {
  if (tools_.count(spec.id) != 0) throw Error("工具已注册: " + spec.id);
  // Well-formed first: decoded leniently, "project" E0 80 AE "list" would
  // read as project.list.
  if (!kiv::fs::isWellFormedUtf8(spec.id) || !toolIdPattern().found(text16::widen(spec.id))) {
    throw Error("工具 ID 非法: " + spec.id);
  }
  // Entry copies the spec; std::map nodes never move, so the pointers that get and list hand out
  // stay valid across later registrations.
  tools_.emplace(spec.id, Entry{spec, std::move(handler)});
}

void ToolRegistry::registerValidator(const std::string& name, ToolValidator validator) {
  validators_.insert_or_assign(name, std::move(validator));
}

const ToolSpec* ToolRegistry::get(const std::string& id) const {
  const auto it = tools_.find(id);
  return it == tools_.end() ? nullptr : &it->second.spec;
}

bool ToolRegistry::has(const std::string& id) const { return tools_.count(id) != 0; }

std::vector<const ToolSpec*> ToolRegistry::list() const {
  std::vector<const ToolSpec*> specs;
  specs.reserve(tools_.size());
  for (const auto& [id, entry] : tools_) specs.push_back(&entry.spec);
  return specs;
}

ValidationResult ToolRegistry::validateArgs(const std::string& id, const Value& args) const {
  ValidationResult result;
  const auto it = tools_.find(id);
  if (it == tools_.end()) {
    result.errors.push_back("未注册的工具: " + id);
  } else {
    const std::vector<ToolParamSpec>& params = it->second.spec.params;
    for (const ToolParamSpec& param : params) {
      const Value* value = args.find(param.name);
      // A null member counts as absent, so a null required parameter reports "缺少必填参数" and a null
      // optional one goes unchecked.
      if (value != nullptr && value->kind != Kind::Null) {
        checkValue(param, *value, result.errors);
      } else if (param.required) {
        result.errors.push_back("缺少必填参数: " + param.name);
      }
    }
    // Undeclared members are looked for only when args is an object; the loop over declared
    // parameters runs either way.
    if (args.kind == Kind::Object) {
      for (const auto& [key, value] : args.objectMembers) {
        const bool declared = std::any_of(params.begin(), params.end(), [&](const ToolParamSpec& p) { return p.name == key; });
        if (!declared) result.errors.push_back("未知参数: " + key);
      }
    }
  }
  result.ok = result.errors.empty();
  return result;
}

bool ToolRegistry::verify(const std::string& id, const Value& args, const Value& result) const {
  const ToolSpec* spec = get(id);
  // Each step fails closed: an unknown tool, a tool naming no validator, a name never registered,
  // or an empty function all give false.
  if (spec == nullptr || !spec->validator) return false;
  const auto it = validators_.find(*spec->validator);
  if (it == validators_.end() || !it->second) return false;
  try {
    return it->second(args, result);
  } catch (...) {
    return false;
  }
}

Value ToolRegistry::call(const std::string& id, const Value& args, std::optional<std::int64_t> timeoutMs) const {
  const auto it = tools_.find(id);
  // Looked up before validation so that an unknown id fails with its own message rather than
  // inside "参数校验失败: ".
  if (it == tools_.end()) throw Error("未注册的工具: " + id);
  const ValidationResult validation = validateArgs(id, args);
  if (!validation.ok) {
    std::string message = "参数校验失败: ";
    for (std::size_t i = 0; i < validation.errors.size(); ++i) message += (i > 0 ? "; " : "") + validation.errors[i];
    throw Error(message);
  }
  const std::int64_t limit = timeoutMs.value_or(it->second.spec.timeoutMs);
  // Without a limit the handler runs here and its exceptions pass through unchanged, unlike the
  // timed path, which rewraps them as Error.
  if (limit <= 0) return it->second.handler(args);
  return callWithLimit(id, it->second.handler, args, limit);
}

std::size_t ToolRegistry::runningDetachedWorkers() { return gRunningWorkers.load(std::memory_order_acquire); }

}  // namespace kiv::ai
