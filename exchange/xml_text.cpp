// XML text toolkit of the tag scanners.
//
// tagTextView and attributeView are plain substring searches and keep their
// byte-exact rules. startTagAttribute is the stricter reader of GPX point
// tags: it walks the attribute list of one start tag, so lat and lon are
// found in any order and quoting, and "minlat" never answers for "lat".
#include "exchange/xml_text.h"

#include <algorithm>
#include <cstdint>

#include "exchange/text.h"

namespace kiv::io {

namespace {

bool isNameByte(char c) { return !isAsciiSpace(c) && c != '=' && c != '>' && c != '/' && c != '<' && c != '"' && c != '\''; }

bool isXmlChar(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code point of "#123" or "#x1F" (the text between "&" and ";"), or
// nothing when it is not a reference to a character XML allows.
std::optional<std::uint32_t> characterReference(std::string_view body) {
  if (body.size() < 2 || body[0] != '#') return std::nullopt;
  const bool hex = body[1] == 'x';
  const std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    if (value > 0x10FFFF) return std::nullopt;  // also stops any overflow
  }
  if (!isXmlChar(value)) return std::nullopt;
  return value;
}

// Appends the decoded reference that starts at text[at] == '&' and returns
// the bytes it used; 0 when it is not one we decode.
std::size_t decodeReference(std::string_view text, std::size_t at, std::string& out) {
  // The ";" is looked for within a bounded window, so that a text full of
  // bare "&" stays linear; a reference padded with more leading zeros than
  // the window holds stays as written.
  constexpr std::size_t kWindow = 64;
  const std::size_t semicolon = text.substr(at, kWindow).find(';');
  if (semicolon == std::string_view::npos) return 0;
  const std::string_view body = text.substr(at + 1, semicolon - 1);
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [name, c] : kEntities) {
    if (body == name) {
      out += c;
      return semicolon + 1;
    }
  }
  if (const std::optional<std::uint32_t> c = characterReference(body)) {
    appendUtf8(out, *c);
    return semicolon + 1;
  }
  return 0;
}

}  // namespace

std::optional<std::string_view> tagTextView(std::string_view text, std::string_view tag) {
  std::string open = "<";
  open += tag;
  open += '>';
  std::string close = "</";
  close += tag;
  close += '>';
  const std::size_t start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t contentStart = start + open.size();
  const std::size_t end = text.find(close, contentStart);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(contentStart, end - contentStart);
}

std::optional<std::string_view> attributeView(std::string_view text, std::string_view name) {
  std::string pattern(name);
  pattern += "=\"";
  const std::size_t at = text.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t valueStart = at + pattern.size();
  if (valueStart >= text.size()) return std::nullopt;
  const std::size_t valueEnd = text.find('"', valueStart);
  if (valueEnd == std::string_view::npos) return std::nullopt;
  return text.substr(valueStart, valueEnd - valueStart);
}

std::optional<std::string_view> startTagAttribute(std::string_view startTag, std::string_view name) {
  std::size_t i = 0;
  const std::size_t n = startTag.size();
  if (i < n && startTag[i] == '<') ++i;
  while (i < n && isNameByte(startTag[i])) ++i;  // the element name
  for (;;) {
    const std::size_t beforeSpace = i;
    while (i < n && isAsciiSpace(startTag[i])) ++i;
    if (i == beforeSpace) return std::nullopt;  // attributes are separated by white space
    const std::size_t nameStart = i;
    while (i < n && isNameByte(startTag[i])) ++i;
    if (i == nameStart) return std::nullopt;
    const std::string_view attribute = startTag.substr(nameStart, i - nameStart);
    while (i < n && isAsciiSpace(startTag[i])) ++i;
    if (i >= n || startTag[i] != '=') return std::nullopt;
    ++i;
    while (i < n && isAsciiSpace(startTag[i])) ++i;
    if (i >= n || (startTag[i] != '"' && startTag[i] != '\'')) return std::nullopt;
    const char quote = startTag[i++];
    const std::size_t valueEnd = startTag.find(quote, i);
    if (valueEnd == std::string_view::npos) return std::nullopt;
    if (attribute == name) return startTag.substr(i, valueEnd - i);
    i = valueEnd + 1;
  }
}

std::string_view viewAt(const std::string& text, std::size_t position, std::size_t count) {
  return std::string_view(text.data() + position, count);
}

std::string escapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string decodeXmlText(std::string_view text) {
  static constexpr std::string_view kCdataOpen = "<![CDATA[";
  static constexpr std::string_view kCdataClose = "]]>";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // The run up to the next byte that may start a section or a reference
    // is copied whole: most texts (times, plain names) are one such run.
    const std::size_t special = std::min(text.find_first_of("<&", i), text.size());
    out.append(text, i, special - i);
    i = special;
    if (i == text.size()) break;
    if (text[i] == '<' && text.substr(i, kCdataOpen.size()) == kCdataOpen) {
      const std::size_t end = text.find(kCdataClose, i + kCdataOpen.size());
      if (end != std::string_view::npos) {
        out += text.substr(i + kCdataOpen.size(), end - i - kCdataOpen.size());
        i = end + kCdataClose.size();
        continue;
      }
    } else if (text[i] == '&') {
      if (const std::size_t used = decodeReference(text, i, out)) {
        i += used;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

}  // namespace kiv::io
