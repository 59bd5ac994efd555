// The text of a survey file: UTF-8 as it stands, or converted from GB18030
// when the bytes are plainly not UTF-8.
//
// Spreadsheets and many tools on Chinese Windows save CSV, KML and GPX in
// the local code page (GBK, GB2312), of which GB18030 is the superset. Read
// as UTF-8 such a file loses every Chinese-headed column and turns names
// into U+FFFD, while the import reports success. The test is a tally of the
// bytes (after a byte-order mark) as UTF-8: a file whose ill-formed
// sequences outnumber its well-formed multi-byte ones is converted with the
// C library's iconv; any other file, valid UTF-8 and UTF-8 with a few
// damaged bytes alike, is read as it stands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::io {

// UTF-8 sequences of a text, counted as the Unicode Standard's well-formed
// byte sequences (table 3-7) and its maximal subparts: each maximal subpart
// of an ill-formed sequence counts once, and a sequence cut off by the very
// end of the text counts as neither.
struct Utf8Tally {
  std::uint64_t wellFormedMultiByte = 0;
  std::uint64_t illFormed = 0;
};

Utf8Tally tallyUtf8(std::string_view text);

// The bytes converted from GB18030 to UTF-8 by iconv; nothing when they are
// not GB18030 (an invalid or cut-off sequence) or the C library has no
// GB18030 converter.
std::optional<std::string> gb18030ToUtf8(std::string_view bytes);

// The file's bytes as the survey readers take them: unchanged unless the
// tally above calls for GB18030, then converted (the byte-order mark, if
// any, dropped). Throws std::runtime_error
// "文件编码无法识别（需要 UTF-8 或 GBK）: " + path when that conversion fails.
std::string surveyFileText(std::string bytes, const std::string& path);

}  // namespace kiv::io
