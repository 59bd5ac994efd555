// The small XML text toolkit of the KML and GPX tag scanners.
//
// No XML parser: elements are found by substring search, byte-exact. What
// counts as an element is the scanners' rule, not XML's: "<name>" with an
// attribute or a blank before its ">" is not a name element, and nesting is
// not considered.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::io {

// The bytes between the first "<tag>" and the first "</tag>" at or after
// its end, as they stand (a view into `text`; the readers copy only what
// they keep); nothing when either tag is missing.
std::optional<std::string_view> tagTextView(std::string_view text, std::string_view tag);

// The value of the first name="..." in the text (double quotes, no blank
// around "="). The name is matched without looking at the byte before it,
// so "lat" also finds the end of "minlat". Nothing when the pattern is
// missing, ends the text, or no closing quotation mark follows.
std::optional<std::string_view> attributeView(std::string_view text, std::string_view name);

// The value of an attribute of one start tag (the text from "<" up to its
// ">"), parsed as XML writes attributes: names are whole names, either quote
// kind, optional white space around "=". Nothing when the tag has no such
// attribute or its attributes stop parsing before it.
std::optional<std::string_view> startTagAttribute(std::string_view startTag, std::string_view name);

// The elements of a text found by substring search in its ASCII lower-case
// copy `lower`: each starts at `open` (a start tag's prefix such as
// "<placemark", so attributes are allowed) and runs through the first
// `close` after it; the next search starts after that. The scan stops at the
// first element without its close. visit(start, end) gets byte positions,
// which are the same in the text and in its copy.
template <typename Visit>
void scanElements(std::string_view lower, std::string_view open, std::string_view close, Visit&& visit) {
  std::size_t position = 0;
  while (position < lower.size()) {
    const std::size_t start = lower.find(open, position);
    if (start == std::string_view::npos) return;
    const std::size_t end = lower.find(close, start + open.size());
    if (end == std::string_view::npos) return;
    position = end + close.size();
    visit(start, position);
  }
}

// `count` bytes of `text` from `position`. The caller keeps the range
// inside the text: nothing is checked.
std::string_view viewAt(const std::string& text, std::size_t position, std::size_t count);

// "&" "<" ">" and the quotation mark as entity references; every other byte,
// the apostrophe and bytes of 0x80 and above included, unchanged.
std::string escapeXml(std::string_view text);

// Element text as the reader hands it on, in one pass: a CDATA section's
// content literally (markers removed); &amp; &lt; &gt; &quot; &apos; and
// decimal or hexadecimal character references to a character XML allows
// (tab, LF, CR, U+0020..U+D7FF, U+E000..U+FFFD, U+10000..U+10FFFF) as UTF-8.
// Anything else (&#0;, a surrogate, an unknown entity, a CDATA section
// without its end) stays as written.
std::string decodeXmlText(std::string_view text);

}  // namespace kiv::io
