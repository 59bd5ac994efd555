// Survey file text: the UTF-8 tally and the GB18030 conversion.
//
// The tally walks the text by kiv::utf8::sequenceAt, the kernel's one
// reading of UTF-8: an ill-formed sequence ends at the first byte that does
// not fit and counts once (its maximal subpart), and that byte starts the
// next sequence.
//
// The conversion uses glibc's iconv with the GB18030 converter, which reads
// one-, two- and four-byte GB18030 and so GBK and GB2312; a sequence it
// refuses (EILSEQ) or one cut off at the end (EINVAL) fails the whole
// file, so a file is never half converted.
#include "exchange/text_encoding.h"

#include <errno.h>
#include <iconv.h>

#include <stdexcept>

#include "core/utf8.h"
#include "exchange/text.h"

namespace kiv::io {

namespace {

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
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {  // the bulk of a survey file, skipped inline
      ++i;
      continue;
    }
    const kiv::utf8::Sequence sequence = kiv::utf8::sequenceAt(text, i);
    switch (sequence.kind) {
      case kiv::utf8::SequenceKind::kCutByEnd:
        return tally;  // cut off by the end: not counted
      case kiv::utf8::SequenceKind::kIllFormed:
        ++tally.illFormed;
        break;
      case kiv::utf8::SequenceKind::kWellFormed:
        ++tally.wellFormedMultiByte;
        break;
    }
    i += sequence.length;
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
