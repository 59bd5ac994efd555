// UTF-16 text for the assistant: the lenient UTF-8 decoder, the encoder back,
// JavaScript white space and trimming, and regular expressions over UTF-16
// code units with ECMAScript's reading of the patterns the assistant uses.
//
// Decoder. The assistant's own lenient decoder, not the WHATWG one of
// kiv::fs::toWide: it reads a lead byte's announced length and
// takes every complete sequence by plain arithmetic (overlong forms, encoded
// surrogates and values above U+10FFFF included); a stray or out-of-range lead
// byte, or a bad continuation byte, gives one U+FFFD and decoding resumes
// after the lead byte; a sequence cut by the end of the text gives one U+FFFD
// and ends the text. So E4 41 gives U+FFFD alone, E4 41 42 gives U+FFFD "A" "B",
// C0 80 gives U+0000 and ED A0 80 the lone unit U+D800.
//
// Regular expressions. PCRE2's 16-bit library, compiled without UTF and UCP so
// that a pattern sees code units (a lone surrogate is an ordinary unit, a pair
// is two), with the built-in "C" tables (\d, \w, \s and case folding stay
// ASCII whatever the locale) and the options that give ECMAScript's meaning
// of "$" (end of the text only), "\u", "[^]" and unset back-references.
// Departures from ECMAScript callers must know: "." excludes only "\n" (it
// matches "\r", U+2028 and U+2029), "\s" is ASCII white space only, and a
// look-behind must have a fixed length. Matching runs PCRE2's JIT on a stack
// sized to the text, and any search the JIT cannot finish runs again in the
// interpreter, which keeps its backtracking state on the heap and so handles
// texts of any length: every answer is the interpreter's. A search PCRE2
// abandons (match, depth or heap limit) is an error, never read as "no match".
//
// Everything here is safe to use from several threads at once: a compiled
// Regex is read-only and each search owns its match data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct pcre2_real_code_16;

namespace kiv::text16 {

inline constexpr char16_t kReplacement = 0xFFFD;

// Feeds the code units of `bytes`, decoded by the lenient rules above, one at
// a time to emit(char16_t), without storing them.
template <typename Emit>
void decodeLenient(std::string_view bytes, Emit&& emit) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint32_t lead = p[i];
    if (lead < 0x80) {
      emit(static_cast<char16_t>(lead));
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t point = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, point = lead & 0x07;
    } else {  // a stray continuation byte, or F8..FF
      emit(kReplacement);
      ++i;
      continue;
    }
    if (length > n - i) {  // cut by the end: the rest of the text is consumed
      emit(kReplacement);
      return;
    }
    std::size_t k = 1;
    for (; k < length && (p[i + k] & 0xC0) == 0x80; ++k) point = (point << 6) | (p[i + k] & 0x3F);
    if (k < length) {  // resume right after the lead byte
      emit(kReplacement);
      ++i;
      continue;
    }
    if (point > 0xFFFF) {  // at most 0x1FFFFF, so both units fit in 16 bits
      emit(static_cast<char16_t>(0xD7C0 + (point >> 10)));
      emit(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
    } else {
      emit(static_cast<char16_t>(point));
    }
    i += length;
  }
}

// The whole decoded text.
std::u16string widen(std::string_view bytes);

// UTF-16 to UTF-8; a surrogate without its partner becomes U+FFFD.
std::string narrow(const std::u16string& units);

// JavaScript's white-space set: U+0009..U+000D, U+0020, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF.
bool isJsSpace(char16_t unit);

// The text without its leading and trailing JavaScript white space.
std::u16string trimJs(std::u16string_view text);

// Pattern fragments (UTF-8): one character of JavaScript's white-space set,
// and JavaScript's "." (anything but the four line terminators).
inline constexpr std::string_view kJsSpace =
    "[\\t\\n\\x0B\\f\\r \u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF]";
inline constexpr std::string_view kJsDot = "[^\\n\\r\u2028\u2029]";

// Positions [start, end) of a match, in code units.
struct Match {
  std::size_t start = 0;
  std::size_t end = 0;
};

class Regex {
 public:
  // Compiles the pattern (UTF-8, converted with widen). A pattern PCRE2
  // refuses throws std::runtime_error "正则表达式无效: " + PCRE2's message.
  Regex(std::string_view pattern, bool caseInsensitive);

  // The leftmost match starting at or after `from` (the units before `from`
  // stay visible to look-behind and "\b"); none when there is no match or
  // `from` lies past the end. With `nonEmptyAtFrom`, only a non-empty match
  // starting exactly at `from` counts. A search PCRE2 gives up throws
  // std::runtime_error "正则表达式匹配失败: " + PCRE2's message.
  std::optional<Match> search(std::u16string_view text, std::size_t from = 0, bool nonEmptyAtFrom = false) const;

  // Whether the pattern matches anywhere in the text.
  bool found(std::u16string_view text) const { return search(text).has_value(); }

 private:
  std::shared_ptr<const pcre2_real_code_16> code_;
  bool jit_ = false;
};

}  // namespace kiv::text16
