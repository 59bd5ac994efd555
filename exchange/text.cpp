// Byte-wise text functions of the survey file exchange.
//
// Numbers are read by strtod_l in the "C" locale, so that a host that sets
// a locale with a decimal comma cannot change what a file means. strtod
// needs a terminated text and skips leading white space into whatever
// follows; every reading here therefore works on a terminated copy of
// exactly the bytes it may use.
#include "exchange/text.h"

#include <locale.h>
#include <stdlib.h>

#include <limits>

namespace kiv::io {

namespace {

locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// Short parts (every coordinate and cell in practice) are copied into a
// stack buffer; longer ones into a string.
double strtodCopy(std::string_view text) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  if (text.empty() || isAsciiSpace(text.front())) return kNaN;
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
