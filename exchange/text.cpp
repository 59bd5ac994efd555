// Byte-wise text functions of the survey file exchange.
//
// Numbers are read by strtod_l in the "C" locale, so that a host that sets
// a locale with a decimal comma cannot change what a file means. strtod
// needs a terminated text and skips leading white space into whatever
// follows; every reading here therefore works on a terminated copy of
// exactly the bytes it may use.
//
// The common number of a survey file, a plain decimal such as 116.3912757
// or -12.5e3, is read by std::from_chars straight from the view instead:
// for a text that begins with a digit or a point (after an optional minus)
// it takes the same longest prefix and, like glibc's strtod, rounds
// correctly, at a fraction of strtod's cost. Everything else (a "+", "0x"
// hexadecimal, inf and nan, a value that overflows or underflows, which
// from_chars refuses where strtod gives infinity or a tiny value) goes to
// strtod.
#include "exchange/text.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <limits>
#include <system_error>

namespace kiv::io {

namespace {

locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True with x set when the text begins with a plain decimal number that
// from_chars reads in range; false (x unchanged) for strtod's other cases.
bool readPlainDecimal(std::string_view text, double& x) {
  const char* first = text.data();
  const char* const last = first + text.size();
  const char* p = first + (first != last && *first == '-' ? 1 : 0);
  if (p == last || !(isDigit(*p) || *p == '.')) return false;
  if (*p == '0' && p + 1 != last && (p[1] == 'x' || p[1] == 'X')) return false;  // hexadecimal
  const std::from_chars_result read = std::from_chars(first, last, x);
  return read.ec == std::errc();
}

// Short parts (every coordinate and cell in practice) are copied into a
// stack buffer; longer ones into a string.
double strtodCopy(std::string_view text) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  if (text.empty() || isAsciiSpace(text.front())) return kNaN;
  if (double x; readPlainDecimal(text, x)) return x;
  char small[64];
  std::string large;
  const char* begin;
  if (text.size() < sizeof small) {
    text.copy(small, text.size());
    small[text.size()] = '\0';
    begin = small;
  } else {
    large.assign(text);
    begin = large.c_str();
  }
  char* end = nullptr;
  const double value = strtod_l(begin, &end, cLocale());
  return end == begin ? kNaN : value;
}

}  // namespace

std::string_view trimView(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isAsciiSpace(text[begin])) ++begin;
  while (end > begin && isAsciiSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string trim(std::string_view text) { return std::string(trimView(text)); }

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view withoutByteOrderMark(std::string_view text) {
  static constexpr std::string_view kMark = "\xEF\xBB\xBF";
  return text.substr(0, kMark.size()) == kMark ? text.substr(kMark.size()) : text;
}

double readNumberPrefix(std::string_view text) { return strtodCopy(text); }

double jsParseFloat(std::string_view text) { return strtodCopy(trimView(text)); }

std::string joinWith(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

}  // namespace kiv::io
