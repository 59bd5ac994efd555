// UTF-8 sequences: the lead byte fixes the length and the range of the
// second byte (E0 A0..BF, ED 80..9F, F0 90..BF and F4 80..8F exclude
// overlong forms, surrogates and code points past U+10FFFF); every later
// byte is 80..BF.
#include "core/utf8.h"

namespace kiv::utf8 {

namespace {

struct LeadByte {
  std::size_t continuations;  // 0 marks a byte that cannot start a sequence
  unsigned char firstLow;
  unsigned char firstHigh;
  char32_t payload;  // the lead byte's value bits
};

LeadByte classifyLead(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF, char32_t(b & 0x1F)};
  if (b == 0xE0) return {2, 0xA0, 0xBF, char32_t(b & 0x0F)};
  if (b == 0xED) return {2, 0x80, 0x9F, char32_t(b & 0x0F)};
  if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF, char32_t(b & 0x0F)};
  if (b == 0xF0) return {3, 0x90, 0xBF, char32_t(b & 0x07)};
  if (b == 0xF4) return {3, 0x80, 0x8F, char32_t(b & 0x07)};
  if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF, char32_t(b & 0x07)};
  return {0, 0, 0, 0};  // 0x80..0xC1 and 0xF5..0xFF
}

}  // namespace

Sequence sequenceAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {SequenceKind::kWellFormed, 1, lead};
  const LeadByte rule = classifyLead(lead);
  if (rule.continuations == 0) return {SequenceKind::kIllFormed, 1, 0};
  char32_t codePoint = rule.payload;
  for (std::size_t k = 0; k < rule.continuations; ++k) {
    const std::size_t next = at + 1 + k;
    if (next == text.size()) return {SequenceKind::kCutByEnd, next - at, 0};
    const auto c = static_cast<unsigned char>(text[next]);
    const unsigned char low = k == 0 ? rule.firstLow : 0x80;
    const unsigned char high = k == 0 ? rule.firstHigh : 0xBF;
    if (c < low || c > high) return {SequenceKind::kIllFormed, next - at, 0};
    codePoint = (codePoint << 6) | (c & 0x3F);
  }
  return {SequenceKind::kWellFormed, rule.continuations + 1, codePoint};
}

}  // namespace kiv::utf8
