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
//   2. a file whose caller honours declarations (KML and GPX) and whose XML
//      declaration names an encoding, by the name, trimmed of white space
//      and in any case:
//      a. UTF-8 however spelled ("utf-8", "UTF8", "utf_8") or "us-ascii":
//         as if undeclared, from 3 on;
//      b. a name the C library's iconv takes as GBK, GB2312 or GB18030
//         (GBK, CP936, MS936, windows-936, GB2312, csGB2312, EUC-CN,
//         EUCCN, CN-GB, GB18030, GB13000; not "GB", which iconv takes as
//         the British ISO 646), or x-gbk, as browsers write it: bytes that
//         are well-formed UTF-8 stay UTF-8 when they hold a three-byte
//         sequence or do not look like Chinese; otherwise the bytes are
//         converted as in 5;
//      c. any other name iconv knows: converted by iconv; ISO 8859 and the
//         European code pages leave bytes that are all ASCII as they are; a
//         conversion whose result no longer begins with the declaration
//         itself (UTF-16 declared in a file whose declaration is plain
//         ASCII bytes) fails;
//      d. a name iconv does not know, no legal encoding name at all (a
//         value longer than 64 bytes is none), or bytes that do not
//         convert under the name in b or c: the declaration says nothing,
//         and the file is decided as if undeclared, from 3 on;
//   3. bytes whose well-formed characters are GBK that reads as two-byte
//      UTF-8 letters (below): converted as in 5 when the bytes are
//      well-formed UTF-8; refused when they do not convert from GB18030 (a
//      stray byte, a file cut inside a character), for read as UTF-8 they
//      would pass as letters beside a few damaged bytes; otherwise (damaged
//      bytes that convert) decided from 4 on. Other bytes that are
//      well-formed UTF-8: UTF-8;
//   4. bytes that are not well-formed UTF-8 but whose well-formed three-
//      and four-byte sequences outnumber the ill-formed sequences: UTF-8 as
//      it stands (each damaged sequence reaches the host as U+FFFD);
//   5. bytes that convert from GB18030 into text that looks like Chinese:
//      the converted text;
//   6. UTF-8 with a few damaged bytes (the ill-formed sequences do not
//      outnumber the well-formed multi-byte ones): UTF-8, as it stands;
//   7. otherwise the file is refused.
// Rule 2 departs from what XML readers do (which trust the name or fail),
// most for files re-saved as UTF-8 by an editor that kept an old
// declaration, and for names that tools misspell.
// "Well-formed" lets a sequence cut off by the very end of the file pass (a
// file cut short). Three-byte sequences are UTF-8's evidence: GBK text
// almost never forms them, while UTF-8 Chinese is made of them. Four-byte
// ones are weaker: a GB2312 hanzi of the rows led by F0..F3 followed by one
// led by B0..BF, both with a second byte of A1..BF, is one; that is about
// one in 750 two-character names drawn evenly from GB2312 (far fewer in
// real text, where those rows are rare), so they do not outweigh a
// declaration.
// "Looks like Chinese": at least one two-byte character, and at least three
// quarters of them in GB2312's rows (first byte A1..F7, second A1..FE),
// where nearly all Chinese text lies. A Latin-1 letter read as GBK takes the
// ASCII letter after it as its second byte, outside those rows.
// "GBK that reads as two-byte UTF-8 letters": some common hanzi are, byte
// for byte, two-byte UTF-8 letters of other scripts (桩 D7 AE is Hebrew
// "׮", 站 D5 BE Armenian "վ", 闸站 Armenian "բվ", 砂石 IPA "ɰʯ"), so a
// file whose only Chinese is such hanzi (K1桩, 3#站, 1#闸站) is
// well-formed UTF-8. It is read as GBK when every non-ASCII character is a
// two-byte character, none is a letter or sign of European text
// (U+00A0..U+024F, U+02B0..U+036F, Greek and Cyrillic U+0370..U+052F) or
// an Arabic-Indic digit or a sign written with them (U+0660..U+066C: the
// digits, the percent sign, the decimal and thousands separators;
// U+06F0..U+06F9), every one pairs into GB2312's hanzi rows (first byte
// B0..F7, second A1..FE), and its runs of such characters that are not
// words outnumber its words, where a word is a run of three or more
// characters of one script (IPA, Armenian, Hebrew, Arabic with its
// supplement, Syriac, Thaana, NKo); a file without a word qualifies. In a
// damaged file only the well-formed characters count: a damaged sequence
// is passed over and ends a run. Where every damaged sequence of a file
// lies between two letters of a run of one script, and the damaged bytes
// between each such pair hold no whole GBK character at any offset (界 BD
// E7, ill-formed UTF-8 between look-alike hanzi, holds one), the file is
// counted both with those runs ended and with them joined across the
// damage, and is GBK only when it is so both ways: ש, a stray byte, קף is
// a word. Hebrew, Arabic and Armenian words (שלום, شارع, բան), signs such
// as ° ± ² µ ·, modifier letters and decomposed accents stay UTF-8. What
// this gives up: a file whose only non-ASCII text is letters of those
// scripts that pair into GB2312's rows, its lone letters and
// two-letter words outnumbering its longer words, is read as GBK, even in a
// file declaring UTF-8: "K1 ب" as "K1 亘", עץ alone, and "שקף,עץ,רק";
// such a file with a damaged byte (עץ and a stray byte) is refused by 3,
// while GBK whose only damage falls between look-alike hanzi of one script,
// holding no whole GBK character, can join them into a word and pass as
// damaged UTF-8 (K1桩桩, 0xFF, 桩; 直桩, 界 with its second byte lost, 桩),
// as no rule on bytes tells it from ש, 0xFF, קף.
// On the GBK side it gives up a file whose only Chinese is such hanzi, with
// at least as many runs of three or more of one script as other runs: it
// reads as UTF-8, as X转桩址 alone (one Hebrew word of three), 准直桩
// and 砂石山 do.
// What no rule on bytes settles is left as it falls: 路 (C2 B7) and 楼
// (C2 A5) are byte for byte "·" and "¥" and stay UTF-8; EUC-KR and short
// Big5 files read as Chinese; Latin-1 words with two accented letters side
// by side in a file of one record can be well-formed UTF-8; a short GBK
// name can hold more well-formed three-byte sequences than ill-formed ones
// (昊舰嘟峇, read by 4 as "껽�ཌྷQ") or, declared GBK, one three-byte
// sequence in otherwise well-formed UTF-8 (by 2b): about one name in
// 9,000 either way, against the damaged UTF-8 and the UTF-8 re-saved under
// an old declaration that these rules read right.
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
  std::uint64_t wellFormedThreeByte = 0;  // these two are counted in wellFormedMultiByte too
  std::uint64_t wellFormedFourByte = 0;
  std::uint64_t illFormed = 0;
  bool cutByEnd = false;  // the last sequence is cut off by the end of the text
};

Utf8Tally tallyUtf8(std::string_view text);

// The bytes converted from GB18030 to UTF-8 by iconv, a lone byte 0x80 read
// as "€" (U+20AC) as code page 936 writes it; nothing when they are not
// GB18030 (an invalid or cut-off sequence) or the C library has no GB18030
// converter.
std::optional<std::string> gb18030ToUtf8(std::string_view bytes);

// The value of the `encoding` pseudo-attribute of an XML declaration at the
// very start of the text, as written; nothing when the text does not begin
// with a declaration, or its declaration has no quoted `encoding`, or the
// value runs past 64 bytes (no encoding name is that long: such a
// declaration names nothing, and the file is decided as undeclared).
std::optional<std::string> xmlDeclaredEncoding(std::string_view text);

// Whether the file's XML declaration may name its encoding: KML and GPX
// files are XML, whose readers all honour it; CSV and GeoJSON are not.
enum class EncodingDeclaration { kHonoured, kIgnored };

// The bytes of the survey file at `path` as the readers take them: by the
// decision above, unchanged or converted to UTF-8. Throws
// std::runtime_error "文件编码无法识别（需要 UTF-8 或 GBK）: " + path for
// bytes in no encoding the decision accepts.
std::string surveyFileText(std::string bytes, const std::string& path, EncodingDeclaration declaration);

}  // namespace kiv::io
