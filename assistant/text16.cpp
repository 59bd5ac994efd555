// UTF-16 text and regular expressions for the assistant (see text16.h).
#define PCRE2_CODE_UNIT_WIDTH 16
#include "assistant/text16.h"

#include <pcre2.h>

#include <algorithm>
#include <stdexcept>

#include "core/fs.h"

namespace kiv::text16 {

std::u16string widen(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  decodeLenient(bytes, [&out](char16_t unit) { out.push_back(unit); });
  return out;
}

std::string narrow(const std::u16string& units) { return kiv::fs::fromWide(units); }

bool isJsSpace(char16_t u) {
  if (u <= 0x20) return u == 0x20 || (u >= 0x09 && u <= 0x0D);
  if (u < 0xA0) return false;  // U+0085 is not JavaScript white space
  return u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 ||
         u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

std::u16string trimJs(std::u16string_view text) {
  std::size_t first = 0;
  while (first < text.size() && isJsSpace(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && isJsSpace(text[last - 1])) --last;
  return std::u16string(text.substr(first, last - first));
}

namespace {

std::string pcreMessage(int code) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
  if (length < 0) return "error " + std::to_string(code);
  return narrow(std::u16string(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(length)));
}

// ECMAScript's "$" (end only), "\u", "[^]" and "[]", and back-references to
// groups that did not take part (they match the empty text). NEVER_UTF and
// NEVER_UCP keep a pattern from switching to code points with "(*UTF)".
constexpr std::uint32_t kCompileOptions = PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                                          PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_UTF | PCRE2_NEVER_UCP;

struct CompileContext {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  CompileContext() {
    if (context == nullptr) throw std::bad_alloc();
    // Fixed here rather than taken from how the library was built.
    pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  }
  ~CompileContext() { pcre2_compile_context_free(context); }
};

struct MatchData {
  pcre2_match_data* data;
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {
    if (data == nullptr) throw std::bad_alloc();
  }
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
};

// The JIT keeps its backtracking state on a stack of its own. The default
// (32 KiB on the machine stack) serves almost every search; one that
// exhausts it runs again on a stack of 64 bytes per unit (reserved, touched
// only as used), which covers a group repeated over the whole text. A search
// the JIT still cannot finish is run again by the interpreter, so every
// answer is the interpreter's.
constexpr std::size_t kJitBytesPerUnit = 64;
constexpr std::size_t kJitStackMax = std::size_t{1} << 30;

struct JitMatchContext {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* stack = nullptr;
  explicit JitMatchContext(std::size_t textLength) {
    const std::size_t size = std::min(kJitStackMax, textLength * kJitBytesPerUnit + (std::size_t{1} << 20));
    context = pcre2_match_context_create(nullptr);
    stack = pcre2_jit_stack_create(32 * 1024, size, nullptr);
    if (context == nullptr || stack == nullptr) throw std::bad_alloc();
    pcre2_jit_stack_assign(context, nullptr, stack);
  }
  ~JitMatchContext() {
    pcre2_jit_stack_free(stack);
    pcre2_match_context_free(context);
  }
  JitMatchContext(const JitMatchContext&) = delete;
  JitMatchContext& operator=(const JitMatchContext&) = delete;
};

}  // namespace

Regex::Regex(std::string_view pattern, bool caseInsensitive) {
  const std::u16string units = widen(pattern);
  const CompileContext context;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(units.data()), units.size(),
                                   kCompileOptions | (caseInsensitive ? PCRE2_CASELESS : 0u), &error, &offset,
                                   context.context);
  if (code == nullptr) throw std::runtime_error("正则表达式无效: " + pcreMessage(error));
  code_.reset(code, [](const pcre2_code* c) { pcre2_code_free(const_cast<pcre2_code*>(c)); });
  jit_ = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;  // without it, the interpreter serves
}

std::optional<Match> Regex::search(std::u16string_view text, std::size_t from, bool nonEmptyAtFrom) const {
  if (from > text.size()) return std::nullopt;
  static constexpr char16_t kEmpty[1] = {0};
  if (text.data() == nullptr) text = std::u16string_view(kEmpty, 0);
  const MatchData match(code_.get());
  const std::uint32_t options = nonEmptyAtFrom ? (PCRE2_ANCHORED | PCRE2_NOTEMPTY_ATSTART) : 0u;
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  int rc = PCRE2_ERROR_JIT_STACKLIMIT;
  if (jit_) {
    rc = pcre2_match(code_.get(), subject, text.size(), from, options, match.data, nullptr);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      const JitMatchContext context(text.size());
      rc = pcre2_match(code_.get(), subject, text.size(), from, options, match.data, context.context);
    }
  }
  if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
    rc = pcre2_match(code_.get(), subject, text.size(), from, options | PCRE2_NO_JIT, match.data, nullptr);
  }
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) throw std::runtime_error("正则表达式匹配失败: " + pcreMessage(rc));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.data);
  return Match{ovector[0], ovector[1]};
}

}  // namespace kiv::text16
