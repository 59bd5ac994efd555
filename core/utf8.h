// UTF-8 byte sequences, one at a time, by the Unicode Standard's table of
// well-formed byte sequences (Table 3-7) and its "maximal subpart" practice,
// which the WHATWG Encoding standard makes normative: an ill-formed
// sequence ends at the first byte that does not fit, and that byte starts
// the next sequence.
//
// The one walk behind every reading of UTF-8 in the kernel: decoding (each
// ill-formed sequence one U+FFFD, as Node's TextDecoder does) and telling
// UTF-8 text from text in another encoding.
#pragma once

#include <cstddef>
#include <string_view>

namespace kiv::utf8 {

enum class SequenceKind {
  kWellFormed,  // an ASCII byte or a complete multi-byte sequence
  kIllFormed,   // a maximal subpart: a byte that starts nothing, or a start the next byte does not continue
  kCutByEnd,    // a sequence that fits so far but is cut off by the end of the text
};

struct Sequence {
  SequenceKind kind;
  std::size_t length;    // bytes it takes, at least 1
  char32_t codePoint;    // of a well-formed sequence; 0 otherwise
};

// The sequence starting at text[at]; `at` must lie inside the text.
Sequence sequenceAt(std::string_view text, std::size_t at);

}  // namespace kiv::utf8
