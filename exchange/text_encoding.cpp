// Survey file text: the UTF-8 tally and the GB18030 conversion.
//
// The tally follows the Unicode Standard's table of well-formed UTF-8 byte
// sequences: a lead byte fixes the length and the range of the second byte
// (E0 A0..BF, ED 80..9F, F0 90..BF and F4 80..8F exclude overlong forms,
// surrogates and code points past U+10FFFF); later bytes are 80..BF. An
// ill-formed sequence ends at the first byte that does not fit and counts
// once (its maximal subpart), and that byte starts the next sequence.
//
// The conversion uses glibc's iconv with the GB18030 converter, which reads
// one-, two- and four-byte GB18030 and so GBK and GB2312; a sequence it
// refuses (EILSEQ) or one cut off at the end (EINVAL) fails the whole
// file, so a file is never half converted.
#include "exchange/text_encoding.h"

#include <errno.h>
#include <iconv.h>

#include <stdexcept>

#include "exchange/text.h"

namespace kiv::io {

namespace {

// Length of the sequence a lead byte starts and the range of its second
// byte; length 0 for a byte that starts no sequence (80..C1, F5..FF).
struct LeadRule {
  std::size_t length;
  unsigned char low;
  unsigned char high;
};

LeadRule leadRule(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (valid()) iconv_close(handle_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

}  // namespace

Utf8Tally tallyUtf8(std::string_view text) {
  Utf8Tally tally;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const LeadRule rule = leadRule(lead);
    if (rule.length == 0) {
      ++tally.illFormed;
      ++i;
      continue;
    }
    std::size_t fitted = 1;
    for (; fitted < rule.length; ++fitted) {
      if (i + fitted == n) return tally;  // cut off by the end: not counted
      const unsigned char c = static_cast<unsigned char>(text[i + fitted]);
      const unsigned char low = fitted == 1 ? rule.low : 0x80;
      const unsigned char high = fitted == 1 ? rule.high : 0xBF;
      if (c < low || c > high) break;
    }
    if (fitted == rule.length) {
      ++tally.wellFormedMultiByte;
    } else {
      ++tally.illFormed;
    }
    i += fitted;
  }
  return tally;
}

std::optional<std::string> gb18030ToUtf8(std::string_view bytes) {
  const IconvHandle converter("UTF-8", "GB18030");
  if (!converter.valid()) return std::nullopt;
  // Two GB18030 bytes give at most three UTF-8 bytes, one and four at most
  // as many; the buffer still grows should a converter write more.
  std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());  // iconv's interface is not const; it only reads
  std::size_t inLeft = bytes.size();
  std::size_t written = 0;
  while (inLeft > 0) {
    char* next = out.data() + written;
    std::size_t outLeft = out.size() - written;
    const std::size_t status = iconv(converter.get(), &in, &inLeft, &next, &outLeft);
    written = static_cast<std::size_t>(next - out.data());
    if (status != static_cast<std::size_t>(-1)) continue;
    if (errno != E2BIG) return std::nullopt;
    out.resize(out.size() * 2);
  }
  out.resize(written);
  return out;
}

std::string surveyFileText(std::string bytes, const std::string& path) {
  const std::string_view body = withoutByteOrderMark(bytes);
  const Utf8Tally tally = tallyUtf8(body);
  if (tally.illFormed <= tally.wellFormedMultiByte) return bytes;
  std::optional<std::string> converted = gb18030ToUtf8(body);
  if (!converted) throw std::runtime_error("文件编码无法识别（需要 UTF-8 或 GBK）: " + path);
  return std::move(*converted);
}

}  // namespace kiv::io
