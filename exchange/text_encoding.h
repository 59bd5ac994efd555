// The text of a survey file: which encoding its bytes are in, and the bytes
// converted to UTF-8 when they are not UTF-8 already.
//
// Spreadsheets and many tools on Chinese Windows save CSV, KML and GPX in
// the local code page (GBK, GB2312), of which GB18030 is the superset;
// colleagues elsewhere send Latin-1. Read as UTF-8 such a file turns names
// into U+FFFD or Chinese-headed columns into nothing while the import
// reports success, and read as GBK a Latin-1 file turns into plausible
// Chinese. So the decision goes, first that applies:
//   1. a UTF-8 byte-order mark: UTF-8 (the readers drop the mark);
//   2. a KML or GPX file whose XML declaration names an encoding other than
//      UTF-8 or US-ASCII: that encoding, as every XML reader honours it.
//      GBK, GB2312, GB18030, CP936 and x-gbk (any case) are converted as
//      in 4 (bytes that are also well-formed UTF-8 only when the result
//      looks like Chinese), any other name iconv knows by iconv; bytes that
//      do not convert but are well-formed UTF-8 are UTF-8, others, and a
//      name iconv does not know, are refused;
//   3. bytes that are well-formed UTF-8: UTF-8;
//   4. bytes that convert from GB18030 into text that looks like Chinese:
//      the converted text;
//   5. UTF-8 with a few damaged bytes (the ill-formed sequences do not
//      outnumber the well-formed multi-byte ones): UTF-8, as it stands;
//   6. otherwise the file is refused.
// "Looks like Chinese": at least one two-byte character, and at least three
// quarters of them in GB2312's rows (first byte A1..F7, second A1..FE),
// where nearly all Chinese text lies. A Latin-1 letter read as GBK takes the
// ASCII letter after it as its second byte, outside those rows.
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

// True when the text has no ill-formed UTF-8 sequence; a sequence cut off
// by the very end of the text (a file cut short) does not count against it.
bool isUtf8UpToItsEnd(std::string_view text);

// The bytes converted from GB18030 to UTF-8 by iconv, a lone byte 0x80 read
// as "€" (U+20AC) as code page 936 writes it; nothing when they are not
// GB18030 (an invalid or cut-off sequence) or the C library has no GB18030
// converter.
std::optional<std::string> gb18030ToUtf8(std::string_view bytes);

// The value of the `encoding` pseudo-attribute of an XML declaration at the
// very start of the text, as written; nothing when the text does not begin
// with a declaration, or its declaration has no quoted `encoding`.
std::optional<std::string> xmlDeclaredEncoding(std::string_view text);

// The bytes of the survey file at `path` as the readers take them: by the
// decision above, unchanged or converted to UTF-8. Whether the file is KML
// or GPX, and may so declare its encoding, follows from the path's
// extension, as the import decides its format. Throws std::runtime_error
// "文件编码无法识别（需要 UTF-8 或 GBK）: " + path for bytes in no encoding
// the decision accepts, and for a declared encoding that iconv does not know.
std::string surveyFileText(std::string bytes, const std::string& path);

}  // namespace kiv::io
