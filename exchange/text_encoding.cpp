// Survey file text: the encoding decision, the UTF-8 checks and the
// conversions to UTF-8.
//
// The UTF-8 checks walk the text by kiv::utf8::sequenceAt, the kernel's one
// reading of UTF-8: an ill-formed sequence ends at the first byte that does
// not fit and counts once (its maximal subpart), and that byte starts the
// next sequence. Every walk passes over ASCII eight bytes at a time, since
// survey files are mostly ASCII and every imported file is checked.
//
// Conversions use the C library's iconv; a sequence it refuses (EILSEQ) or
// one cut off at the end (EINVAL) fails the whole file, so a file is never
// half converted. GB18030 is glibc's converter, which reads one-, two- and
// four-byte GB18030 and so GBK and GB2312, with one departure: see
// gb18030ToUtf8.
//
// The decision itself, with how a declared encoding departs from what XML
// readers do, is listed once, in text_encoding.h.
#include "exchange/text_encoding.h"

#include <errno.h>
#include <iconv.h>

#include <array>
#include <cstring>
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

[[noreturn]] void refuse(const std::string& path) {
  throw std::runtime_error("文件编码无法识别（需要 UTF-8 或 GBK）: " + path);
}

// The first position at or after `at` holding a byte of 0x80 or above, or
// the text's size.
std::size_t skipAscii(std::string_view text, std::size_t at) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  while (at + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    if ((word & kHighBits) != 0) break;
    at += 8;
  }
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  return at;
}

// Converts the bytes with an open converter; with `lone80IsEuro`, a byte
// 0x80 the converter refuses where a character starts is written as "€".
std::optional<std::string> convertToUtf8(const IconvHandle& converter, std::string_view bytes, bool lone80IsEuro) {
  static constexpr std::string_view kEuro = "\xE2\x82\xAC";
  // Two GB18030 bytes give at most three UTF-8 bytes, one and four at most
  // as many; the buffer grows should a converter write more.
  std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());  // iconv's interface is not const; it only reads
  std::size_t inLeft = bytes.size();
  std::size_t written = 0;
  while (true) {
    // With the input used up, one call without input lets a stateful
    // encoding write what closes its last character.
    const bool flushing = inLeft == 0;
    char* next = out.data() + written;
    std::size_t outLeft = out.size() - written;
    const std::size_t status = flushing ? iconv(converter.get(), nullptr, nullptr, &next, &outLeft)
                                        : iconv(converter.get(), &in, &inLeft, &next, &outLeft);
    written = static_cast<std::size_t>(next - out.data());
    if (status != static_cast<std::size_t>(-1)) {
      if (flushing) break;
    } else if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else if (!flushing && errno == EILSEQ && lone80IsEuro && static_cast<unsigned char>(*in) == 0x80) {
      if (out.size() - written < kEuro.size()) out.resize(out.size() * 2);
      std::memcpy(out.data() + written, kEuro.data(), kEuro.size());
      written += kEuro.size();
      ++in;
      --inLeft;
    } else {
      return std::nullopt;
    }
  }
  out.resize(written);
  return out;
}

// Two-byte characters of the bytes read as GB18030, and how many of them
// lie in GB2312's rows. Only the structure is walked: whether each
// character exists is left to the conversion.
struct Gb2312Share {
  std::uint64_t twoByte = 0;
  std::uint64_t inGb2312Rows = 0;
};

Gb2312Share gb2312Share(std::string_view bytes) {
  Gb2312Share share;
  for (std::size_t i = skipAscii(bytes, 0); i < bytes.size(); i = skipAscii(bytes, i)) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead == 0x80 || lead == 0xFF || i + 1 == bytes.size()) {  // "€", or no character at all
      ++i;
      continue;
    }
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (second >= 0x30 && second <= 0x39) {  // four bytes: lead, digit, 81..FE, digit
      i += 4;
      continue;
    }
    ++share.twoByte;
    if (lead >= 0xA1 && lead <= 0xF7 && second >= 0xA1 && second <= 0xFE) ++share.inGb2312Rows;
    i += 2;
  }
  return share;
}

bool looksLikeChinese(std::string_view bytes) {
  const Gb2312Share share = gb2312Share(bytes);
  return share.twoByte > 0 && 4 * share.inGb2312Rows >= 3 * share.twoByte;
}

// The scripts of the two-byte UTF-8 characters that GB2312 hanzi can be
// read as, by Unicode block; what lies outside them (European letters and
// signs) and the Arabic-Indic digits and the signs written with them
// inside the Arabic block never count as GBK.
enum class Script { kNotALookalikeBlock, kIpa, kArmenian, kHebrew, kArabic, kSyriac, kThaana, kNko };

Script twoByteScript(char32_t codePoint) {
  struct Block {
    char32_t first;
    char32_t last;
    Script script;
  };
  // The first block holding the code point decides. Arabic-Indic and
  // Extended Arabic-Indic digits stand in text of many languages, as
  // European letters do ("P1-۳" is a mark's number), so they are no
  // look-alike; so are the Arabic percent sign and the decimal and thousands
  // separators written with them ("1٫5", "2٬000", "50٪").
  static constexpr std::array<Block, 10> kBlocks{{
      {0x0660, 0x066C, Script::kNotALookalikeBlock},
      {0x06F0, 0x06F9, Script::kNotALookalikeBlock},
      {0x0250, 0x02AF, Script::kIpa},
      {0x0530, 0x058F, Script::kArmenian},
      {0x0590, 0x05FF, Script::kHebrew},
      {0x0600, 0x06FF, Script::kArabic},
      {0x0700, 0x074F, Script::kSyriac},
      {0x0750, 0x077F, Script::kArabic},  // Arabic Supplement
      {0x0780, 0x07BF, Script::kThaana},
      {0x07C0, 0x07FF, Script::kNko},
  }};
  for (const Block& block : kBlocks) {
    if (codePoint >= block.first && codePoint <= block.last) return block.script;
  }
  return Script::kNotALookalikeBlock;
}

// A run of adjacent non-ASCII characters. A word is one of three or more
// characters of one script: two GBK hanzi read as two letters of one block
// far more often than a real text holds a two-letter word of those scripts
// (闸站 is Armenian "բվ", 砂石 IPA "ɰʯ", 直桩 Hebrew).
struct Run {
  static constexpr std::size_t kWordLength = 3;
  std::size_t end = 0;        // where the run would go on: after its last letter
  std::size_t damageEnd = 0;  // after the damaged sequences that follow it, if any
  Script script = Script::kNotALookalikeBlock;
  std::size_t length = 0;
  bool mixed = false;

  bool isWord() const { return length >= kWordLength && !mixed; }
};

// Whether the bytes hold a whole GBK two-byte character at any offset
// (lead 81..FE, second byte 40..FE but 7F; the bytes here are all 80 and
// above, so only 80..FE can follow a lead).
bool holdsWholeGbkCharacter(std::string_view bytes) {
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (lead >= 0x81 && lead <= 0xFE && second <= 0xFE) return true;
  }
  return false;
}

// How damage (an ill-formed sequence, or one cut off by the end: no
// character) counts in a run of look-alike letters.
enum class Damage {
  kEndsRuns,                 // as any byte that is no such letter does
  kJoinsLettersOfOneScript,  // see joinsAcrossDamage
};

// Whether a letter of `script` at `at` goes on with `run` across the
// ill-formed bytes between them: in UTF-8 a stray byte inside a word (ש,
// 0xFF, קף) leaves the word whole, but in GBK every other hanzi is
// ill-formed UTF-8 (界 BD E7 between 直桩 and 桩). So only bytes between two
// letters of a run of one script, holding no whole GBK character, join.
bool joinsAcrossDamage(std::string_view bytes, const Run& run, std::size_t at, Script script) {
  return at == run.damageEnd && !run.mixed && script == run.script &&
         !holdsWholeGbkCharacter(bytes.substr(run.end, at - run.end));
}

// The runs of look-alike letters of the bytes, and how many damaged
// sequences there are and how many of them were joined over; nothing when
// a well-formed character is no look-alike letter.
struct RunCount {
  std::uint64_t words = 0;
  std::uint64_t otherRuns = 0;
  std::uint64_t damage = 0;
  std::uint64_t damageJoined = 0;
};

std::optional<RunCount> countRuns(std::string_view bytes, Damage damage) {
  RunCount count;
  std::uint64_t damageSinceLetter = 0;
  Run run;
  const auto countRun = [&] {
    if (run.length > 0) ++(run.isWord() ? count.words : count.otherRuns);
  };
  for (std::size_t i = skipAscii(bytes, 0); i < bytes.size(); i = skipAscii(bytes, i)) {
    const kiv::utf8::Sequence sequence = kiv::utf8::sequenceAt(bytes, i);
    if (sequence.kind != kiv::utf8::SequenceKind::kWellFormed) {
      ++count.damage;
      ++damageSinceLetter;
      if (run.length > 0 && i == run.damageEnd) run.damageEnd = i + sequence.length;
      i += sequence.length;
      continue;
    }
    if (sequence.length != 2) return std::nullopt;
    const Script script = twoByteScript(sequence.codePoint);
    if (script == Script::kNotALookalikeBlock || static_cast<unsigned char>(bytes[i + 1]) < 0xA1) return std::nullopt;
    const bool joins = damage == Damage::kJoinsLettersOfOneScript && run.length > 0 && i != run.end &&
                       joinsAcrossDamage(bytes, run, i, script);
    if (joins) count.damageJoined += damageSinceLetter;
    damageSinceLetter = 0;
    if (run.length == 0 || (i != run.end && !joins)) {  // a new run begins
      countRun();
      run = Run{.script = script};
    }
    run.mixed = run.mixed || script != run.script;
    ++run.length;
    run.end = run.damageEnd = i + 2;
    i += 2;
  }
  countRun();
  return count;
}

// Whether the well-formed UTF-8 characters of the bytes are GBK that reads
// as two-byte UTF-8 letters (see the header): every one two bytes, in a
// script of twoByteScript, with a second byte of A1..BF (its lead, C2..DF,
// lies in GB2312's hanzi rows already), and more runs that are not words
// than words. Damage is passed over and ends a run; in a file whose every
// damaged sequence lies inside a run of one script, holding no whole GBK
// character (a stray byte inside a word: ש, 0xFF, קף), those runs are
// also counted joined across it, and the file is GBK only when it is so
// both ways. Joining thus moves a file only towards UTF-8, and never where
// damage lies elsewhere too (a stray byte of its own, or GBK's other
// hanzi, read one byte off).
bool isGbkReadAsTwoByteUtf8(std::string_view bytes) {
  const std::optional<RunCount> apart = countRuns(bytes, Damage::kEndsRuns);
  if (!apart || apart->otherRuns <= apart->words) return false;
  if (apart->damage == 0) return true;
  // Both walks judge the same well-formed characters, so the second finds
  // look-alike letters wherever the first did.
  const RunCount joined = countRuns(bytes, Damage::kJoinsLettersOfOneScript).value();
  return joined.damageJoined < joined.damage || joined.otherRuns > joined.words;
}

// The GBK family of rule 2b (see the header).
bool isGbkName(std::string_view lowerName) {
  static constexpr std::array<std::string_view, 12> kNames{
      "gbk",      "cp936",  "ms936", "windows-936", "x-gbk",   "gb2312",
      "csgb2312", "euc-cn", "euccn", "cn-gb",       "gb18030", "gb13000"};
  for (std::string_view name : kNames) {
    if (lowerName == name) return true;
  }
  return false;
}

// XML's EncName: a letter, then letters, digits, ".", "_" and "-". Anything
// else names no encoding, and must not reach iconv_open, which would read a
// "//" suffix as a conversion option (such as //IGNORE).
bool isEncodingName(std::string_view name) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (name.empty() || !letter(name[0])) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

// ISO 8859, its "latin" names and the Windows code pages of Europe: 8-bit
// encodings in which every ASCII byte stands for itself, as in UTF-8, so a
// file of ASCII bytes alone needs no conversion. Files from European tools,
// GPX files among them, often declare these while using ASCII only.
// (7-bit national variants such as LATIN-GREEK redefine ASCII bytes and
// are converted.)
bool extendsAscii(std::string_view lowerName) {
  static constexpr std::array<std::string_view, 6> kPrefixes{"iso-8859-", "iso8859-", "iso_8859-",
                                                             "latin",     "windows-125", "cp125"};
  for (std::string_view prefix : kPrefixes) {
    if (!lowerName.starts_with(prefix) || lowerName.size() == prefix.size()) continue;
    const std::string_view number = lowerName.substr(prefix.size());
    if (number.find_first_not_of("0123456789") == std::string_view::npos) return true;
  }
  return false;
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// UTF-8 spelled any way an encoding declaration writes it, the name in
// lower case: "utf-8", "utf8", "utf_8".
bool namesUtf8(std::string_view lowerName) {
  return lowerName == "utf-8" || lowerName == "utf8" || lowerName == "utf_8";
}

struct XmlDeclaration {
  std::size_t length;         // from "<?xml" through "?>"
  std::string_view encoding;  // the quoted value, as written
};

// The longest value of `encoding` read: the longest names iconv knows
// ("CSISO60DANISHNORWEGIAN") and IANA registers run to some 45 bytes, so a
// longer value names no encoding, and the scan for its closing quote stops
// here, not at the end of a file of any size.
constexpr std::size_t kMaxEncodingNameBytes = 64;

std::optional<XmlDeclaration> xmlDeclaration(std::string_view text) {
  static constexpr std::string_view kOpen = "<?xml";
  if (!text.starts_with(kOpen) || text.size() == kOpen.size() || !isXmlSpace(text[kOpen.size()])) return std::nullopt;
  const std::size_t close = text.find("?>", kOpen.size());
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view declaration = text.substr(0, close + 2);
  static constexpr std::string_view kName = "encoding";
  for (std::size_t at = declaration.find(kName); at != std::string_view::npos; at = declaration.find(kName, at + 1)) {
    if (!isXmlSpace(declaration[at - 1])) continue;
    std::size_t i = at + kName.size();
    while (i < declaration.size() && isXmlSpace(declaration[i])) ++i;
    if (i == declaration.size() || declaration[i] != '=') continue;
    ++i;
    while (i < declaration.size() && isXmlSpace(declaration[i])) ++i;
    if (i == declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) continue;
    const std::string_view window = declaration.substr(i + 1, kMaxEncodingNameBytes + 1);
    const std::size_t length = window.find(declaration[i]);
    if (length != std::string_view::npos) return XmlDeclaration{declaration.size(), window.substr(0, length)};
    // A value running past the bound, closed or not, is too long for a
    // name: the declaration names nothing, and no later attribute counts.
    if (window.size() > kMaxEncodingNameBytes) return std::nullopt;
  }
  return std::nullopt;
}

// Steps 3 to 7: the encoding told from the bytes alone.
std::string guessedText(std::string bytes, const std::string& path) {
  const Utf8Tally tally = tallyUtf8(bytes);
  const std::uint64_t longer = tally.wellFormedThreeByte + tally.wellFormedFourByte;
  // Only text whose characters are two bytes alone can be GBK in disguise;
  // the tally rules out the rest (ASCII alone, any longer sequence) before
  // a second walk, which checks the characters' lengths again itself.
  std::optional<std::string> asGbk;
  if (tally.wellFormedMultiByte > 0 && longer == 0 && isGbkReadAsTwoByteUtf8(bytes)) {
    asGbk = gb18030ToUtf8(bytes);
    if (!asGbk) {
      // Such characters always convert (GB2312's hanzi rows are full where
      // they pair), so whole bytes fail only where the C library has no
      // converter, and stay as they are. Look-alike hanzi with a stray
      // byte, or cut inside a character, are refused: read as UTF-8 they
      // would pass as letters beside a few damaged bytes (K1桩 as "K1׮").
      if (tally.illFormed == 0 && !tally.cutByEnd) return bytes;
      refuse(path);
    }
    if (tally.illFormed == 0) return std::move(*asGbk);
  }
  if (tally.illFormed == 0) return bytes;
  if (longer > tally.illFormed) return bytes;  // damaged UTF-8 Chinese
  if (looksLikeChinese(bytes)) {
    if (!asGbk) asGbk = gb18030ToUtf8(bytes);
    if (asGbk) return std::move(*asGbk);
  }
  if (tally.illFormed <= tally.wellFormedMultiByte) return bytes;  // UTF-8 with a few damaged bytes
  refuse(path);
}

// Step 2 (b to d): the encoding a KML or GPX file declares (`name`, trimmed
// and in lower case) in its first `declarationLength` bytes, honoured.
std::string declaredText(std::string bytes, const std::string& name, std::size_t declarationLength,
                         const std::string& path) {
  if (isGbkName(name)) {
    // Bytes that are also well-formed UTF-8 are read as GBK only when they
    // hold no three-byte sequence and then look like Chinese: a UTF-8 name
    // of two Chinese characters (six bytes) often converts from GB18030
    // without error, into nonsense (纬度 into "绾害").
    const Utf8Tally tally = tallyUtf8(bytes);
    if (tally.illFormed == 0 && (tally.wellFormedThreeByte > 0 || !looksLikeChinese(bytes))) return bytes;
    if (std::optional<std::string> converted = gb18030ToUtf8(bytes)) return std::move(*converted);
    return guessedText(std::move(bytes), path);
  }
  // A name that is no encoding name must not reach iconv_open.
  if (!isEncodingName(name)) return guessedText(std::move(bytes), path);
  const IconvHandle converter("UTF-8", name.c_str());
  if (!converter.valid()) return guessedText(std::move(bytes), path);
  if (extendsAscii(name) && skipAscii(bytes, 0) == bytes.size()) return bytes;
  std::optional<std::string> converted = convertToUtf8(converter, bytes, false);
  if (converted && converted->starts_with(std::string_view(bytes).substr(0, declarationLength))) {
    return std::move(*converted);
  }
  return guessedText(std::move(bytes), path);
}

}  // namespace

Utf8Tally tallyUtf8(std::string_view text) {
  Utf8Tally tally;
  for (std::size_t i = skipAscii(text, 0); i < text.size(); i = skipAscii(text, i)) {
    const kiv::utf8::Sequence sequence = kiv::utf8::sequenceAt(text, i);
    switch (sequence.kind) {
      case kiv::utf8::SequenceKind::kCutByEnd:
        tally.cutByEnd = true;  // not counted
        return tally;
      case kiv::utf8::SequenceKind::kIllFormed:
        ++tally.illFormed;
        break;
      case kiv::utf8::SequenceKind::kWellFormed:
        ++tally.wellFormedMultiByte;
        if (sequence.length == 3) ++tally.wellFormedThreeByte;
        if (sequence.length == 4) ++tally.wellFormedFourByte;
        break;
    }
    i += sequence.length;
  }
  return tally;
}

std::optional<std::string> gb18030ToUtf8(std::string_view bytes) {
  const IconvHandle converter("UTF-8", "GB18030");
  if (!converter.valid()) return std::nullopt;
  // GB18030 leaves the single byte 0x80 undefined and glibc refuses it, but
  // code page 936, in which Windows saves "GBK" files, writes "€" as that
  // one byte (GB18030 writes it A2 E3). A file holding it is such a file.
  return convertToUtf8(converter, bytes, true);
}

std::optional<std::string> xmlDeclaredEncoding(std::string_view text) {
  const std::optional<XmlDeclaration> declaration = xmlDeclaration(text);
  if (!declaration) return std::nullopt;
  return std::string(declaration->encoding);
}

std::string surveyFileText(std::string bytes, const std::string& path, EncodingDeclaration declaration) {
  if (withoutByteOrderMark(bytes).size() != bytes.size()) return bytes;  // UTF-8; the readers drop the mark
  if (declaration == EncodingDeclaration::kHonoured) {
    // The readers scan for their tags and never read the declaration, so a
    // converted text that still declares its old encoding reads alike.
    if (const std::optional<XmlDeclaration> declared = xmlDeclaration(bytes)) {
      const std::string name = lowerAscii(trimView(declared->encoding));
      // us-ascii is read as undeclared without opening a converter: iconv
      // would come to the same (ASCII converts to itself, and any other
      // byte fails the conversion, which leaves the file undeclared).
      if (!namesUtf8(name) && name != "us-ascii") return declaredText(std::move(bytes), name, declared->length, path);
    }
  }
  return guessedText(std::move(bytes), path);
}

}  // namespace kiv::io
