// JSON value, parser and writers.
//
// Parser: one pass over the caller's text, without recursion. The open
// arrays and objects are kept on an explicit stack; their items are parsed
// onto two scratch stacks (elements and members) and moved into a vector of
// exactly their size when the container closes, so a container costs one
// allocation whatever its length.
// Depth is bounded at kMaxDepth: the opening bracket that would go deeper
// fails with "JSON 嵌套层级过深" at its own offset.
//
// Departures from a textbook JSON parser, all deliberate and kept: a leading
// "+" is accepted; a number is the longest number prefix of a run of the
// bytes + - . 0-9 e E, the rest of the run being dropped ("1.2.3" is 1.2);
// out-of-range numbers become ±Infinity or ±0; raw control bytes and invalid
// UTF-8 inside strings are kept as they are; an unpaired high surrogate
// escape becomes U+FFFD and a lone low surrogate is written as its own
// three-byte (CESU-style) sequence.
//
// Writers: an explicit stack as well, so no depth of value overflows the
// C++ stack. Strings are copied in runs between the bytes that need escaping,
// found eight bytes at a time.
#include "core/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>

#include "core/numfmt.h"

namespace kiv::json {

// ---------------------------------------------------------------------------
// Value

Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

Value Value::null() { return Value(); }

Value Value::boolean(bool b) {
  Value v;
  v.kind = Kind::Boolean;
  v.boolValue = b;
  return v;
}

Value Value::number(double x) {
  Value v;
  v.kind = Kind::Number;
  v.numberValue = x;
  return v;
}

Value Value::string(std::string s) {
  Value v;
  v.kind = Kind::String;
  v.stringValue = std::move(s);
  return v;
}

Value Value::array(std::vector<Value> items) {
  Value v;
  v.kind = Kind::Array;
  v.arrayItems = std::move(items);
  return v;
}

Value Value::object(std::vector<Member> members) {
  Value v;
  v.kind = Kind::Object;
  v.objectMembers = std::move(members);
  return v;
}

bool Value::asBool() const {
  if (kind != Kind::Boolean) throw Error("值不是布尔类型", 0);
  return boolValue;
}

double Value::asNumber() const {
  if (kind != Kind::Number) throw Error("值不是数字类型", 0);
  return numberValue;
}

const std::string& Value::asString() const {
  if (kind != Kind::String) throw Error("值不是字符串类型", 0);
  return stringValue;
}

const std::vector<Value>& Value::asArray() const {
  if (kind != Kind::Array) throw Error("值不是数组类型", 0);
  return arrayItems;
}

const std::vector<Value::Member>& Value::asObject() const {
  if (kind != Kind::Object) throw Error("值不是对象类型", 0);
  return objectMembers;
}

const Value* Value::find(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  for (const Member& m : objectMembers) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

std::uint64_t Value::size() const {
  if (kind == Kind::Array) return arrayItems.size();
  if (kind == Kind::Object) return objectMembers.size();
  return 0;
}

// ---------------------------------------------------------------------------
// Byte scanning eight bytes at a time. Each test sets the high bit of every
// byte lane that matches; lanes above the first match may be set spuriously
// (borrows), so callers only use "some lane matched" and then walk bytes.

namespace {

constexpr std::uint64_t kLaneOnes = 0x0101010101010101ull;
constexpr std::uint64_t kLaneHighs = 0x8080808080808080ull;

inline std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline std::uint64_t lanesEqualTo(std::uint64_t v, unsigned char b) {
  const std::uint64_t x = v ^ (kLaneOnes * b);
  return (x - kLaneOnes) & ~x & kLaneHighs;
}

// Lanes below n; exact for n <= 0x80.
inline std::uint64_t lanesBelow(std::uint64_t v, unsigned char n) {
  return (v - kLaneOnes * n) & ~v & kLaneHighs;
}

// ---------------------------------------------------------------------------
// Parser

// Bytes of the lax number run: + - . 0-9 E e.
constexpr bool isNumberRunByte(unsigned char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  char b[4];
  std::size_t n;
  if (cp < 0x80) {
    b[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    b[0] = static_cast<char>(0xC0 | (cp >> 6));
    b[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp <= 0xFFFF) {
    b[0] = static_cast<char>(0xE0 | (cp >> 12));
    b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    b[0] = static_cast<char>(0xF0 | (cp >> 18));
    b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out.append(b, n);
}

// The decimal exponent of the leading non-zero digit of a number that
// std::from_chars matched in [first, last) (sign already removed): 2 for
// "123.4", -3 for "0.00123", 400 for "1e400". It only has to tell overflow
// (positive) from underflow (negative) for a result out of range, so the
// explicit exponent saturates far beyond either limit.
long long leadingDigitExponent(const char* first, const char* last) {
  const char* p = first;
  long long integerDigits = 0;
  long long firstNonZeroInteger = -1;   // index among the integer digits
  long long firstNonZeroFraction = -1;  // index among the fraction digits
  long long fractionDigits = 0;
  bool inFraction = false;
  for (; p != last && (isDigit(*p) || *p == '.'); ++p) {
    if (*p == '.') {
      inFraction = true;
    } else if (!inFraction) {
      if (firstNonZeroInteger < 0 && *p != '0') firstNonZeroInteger = integerDigits;
      ++integerDigits;
    } else {
      if (firstNonZeroFraction < 0 && *p != '0') firstNonZeroFraction = fractionDigits;
      ++fractionDigits;
    }
  }
  long long leading;
  if (firstNonZeroInteger >= 0) {
    leading = integerDigits - 1 - firstNonZeroInteger;
  } else if (firstNonZeroFraction >= 0) {
    leading = -1 - firstNonZeroFraction;
  } else {
    return 0;  // all zeros are never out of range
  }
  long long exponent = 0;
  if (p != last && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool negative = p != last && *p == '-';
    if (p != last && (*p == '-' || *p == '+')) ++p;
    for (; p != last && isDigit(*p); ++p) {
      if (exponent < 1000000) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  return leading + exponent;
}

// Clinger's fast path for the common number: at most 19 digits with a value
// below 2^53, at most 22 of them after the point, no exponent. Both the
// digits and the power of ten are exact doubles, so the one division is
// correctly rounded. Returns false (x unchanged) for anything else, which
// then goes to the full conversion. [first, last) is the run without sign.
bool readShortDecimal(const char* first, const char* last, double& x) {
  static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  std::uint64_t digits = 0;
  int count = 0;
  int fractionCount = 0;
  const char* p = first;
  // Past 19 digits the sum wraps (unsigned, harmless); the count refuses it.
  for (; p != last && isDigit(*p); ++p, ++count) digits = digits * 10 + static_cast<unsigned>(*p - '0');
  if (p != last && *p == '.') {
    for (++p; p != last && isDigit(*p); ++p, ++count, ++fractionCount) {
      digits = digits * 10 + static_cast<unsigned>(*p - '0');
    }
  }
  if (count == 0 || count > 19 || fractionCount > 22) return false;
  if (p != last && (*p == 'e' || *p == 'E')) return false;  // an exponent may follow
  if (digits > (std::uint64_t{1} << 53)) return false;
  x = static_cast<double>(digits) / kPowersOfTen[fractionCount];
  return true;
}

// Raised by the parser at a bracket past kMaxDepth, and by
// requireParsableDepth for a value that would be.
constexpr const char* kTooDeep = "JSON 嵌套层级过深";

class Parser {
 public:
  explicit Parser(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  Value parseDocument() {
    Value root;
    skipWhitespace();
    parseValueTree(root);
    skipWhitespace();
    if (p_ != end_) fail("JSON 末尾存在多余字符");
    return root;
  }

 private:
  [[noreturn]] void fail(const char* message) const {
    throw Error(message, static_cast<std::uint64_t>(p_ - begin_));
  }

  void expect(char c) {
    if (p_ != end_ && *p_ == c) {
      ++p_;
      return;
    }
    std::string message = "期望字符 '";
    message += c;
    message += '\'';
    fail(message.c_str());
  }

  void skipWhitespace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Where a value being parsed lives: the root, or an element or member on
  // the scratch stacks. Indexes, not pointers: the stacks grow meanwhile.
  enum class Place { Root, Item, Member };
  struct Slot {
    Place place;
    std::size_t index;
  };

  // An array or object whose items are being parsed: its own slot and where
  // its items start on the scratch stack of its kind.
  struct OpenContainer {
    Slot slot;
    std::size_t firstItem;
  };

  Value& at(Slot slot) {
    switch (slot.place) {
      case Place::Item:
        return items_[slot.index];
      case Place::Member:
        return members_[slot.index].second;
      case Place::Root:
        break;
    }
    return *root_;
  }

  // Parses the value at p_ (white space already skipped) into root, with
  // every array and object inside it.
  void parseValueTree(Value& root) {
    root_ = &root;
    Slot slot{Place::Root, 0};
    for (;;) {
      if (!beginValue(slot)) {
        slot = nextSlot();
        continue;
      }
      // A value is complete: close every container it completes, then move
      // on to the next element or member.
      for (;;) {
        if (open_.empty()) return;
        skipWhitespace();
        if (p_ != end_ && *p_ == ',') {
          ++p_;
          skipWhitespace();
          slot = nextSlot();
          break;
        }
        expect(isArray(open_.back()) ? ']' : '}');
        closeContainer();
      }
    }
  }

  bool isArray(const OpenContainer& c) { return at(c.slot).kind == Value::Kind::Array; }

  // Adds the next element or member of the innermost open container on the
  // scratch stacks; for an object, reads the key and the colon first.
  Slot nextSlot() {
    if (isArray(open_.back())) {
      items_.emplace_back();
      return {Place::Item, items_.size() - 1};
    }
    Value::Member& member = members_.emplace_back();
    parseString(member.first);
    skipWhitespace();
    expect(':');
    skipWhitespace();
    return {Place::Member, members_.size() - 1};
  }

  // Moves the items of the innermost container from the scratch stack into
  // a vector of exactly their number.
  void closeContainer() {
    const OpenContainer c = open_.back();
    open_.pop_back();
    Value& container = at(c.slot);
    if (container.kind == Value::Kind::Array) {
      const auto first = items_.begin() + static_cast<std::ptrdiff_t>(c.firstItem);
      container.arrayItems.assign(std::make_move_iterator(first), std::make_move_iterator(items_.end()));
      items_.erase(first, items_.end());
    } else {
      const auto first = members_.begin() + static_cast<std::ptrdiff_t>(c.firstItem);
      container.objectMembers.assign(std::make_move_iterator(first), std::make_move_iterator(members_.end()));
      members_.erase(first, members_.end());
    }
  }

  // Reads a scalar or an empty container into its slot and returns true, or
  // opens a non-empty container (p_ at its first item) and returns false.
  bool beginValue(Slot slot) {
    if (p_ == end_) fail("缺少 JSON 值");
    Value& v = at(slot);
    switch (*p_) {
      case '"':
        v.kind = Value::Kind::String;
        parseString(v.stringValue);
        return true;
      case '[':
        return beginContainer(slot, Value::Kind::Array, ']');
      case '{':
        return beginContainer(slot, Value::Kind::Object, '}');
      case 't':
        parseLiteral("true", 4);
        v.kind = Value::Kind::Boolean;
        v.boolValue = true;
        return true;
      case 'f':
        parseLiteral("false", 5);
        v.kind = Value::Kind::Boolean;
        return true;
      case 'n':
        parseLiteral("null", 4);
        return true;
      default:
        v.kind = Value::Kind::Number;
        v.numberValue = parseNumber();
        return true;
    }
  }

  bool beginContainer(Slot slot, Value::Kind kind, char close) {
    if (open_.size() >= kMaxDepth) fail(kTooDeep);  // at the bracket itself
    at(slot).kind = kind;
    ++p_;
    skipWhitespace();
    if (p_ != end_ && *p_ == close) {
      ++p_;
      return true;
    }
    open_.push_back({slot, kind == Value::Kind::Array ? items_.size() : members_.size()});
    return false;
  }

  void parseLiteral(const char* word, std::size_t length) {
    if (static_cast<std::size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0) fail("非法字面量");
    p_ += length;
  }

  double parseNumber() {
    const char* start = p_;
    while (p_ != end_ && isNumberRunByte(static_cast<unsigned char>(*p_))) ++p_;
    if (p_ == start) fail("非法 JSON 值");

    // The conversion: optional sign, digits with at most one point and at
    // least one digit, optional exponent. std::from_chars reads all but the
    // sign (and would take a second "-" itself), so the sign is ours.
    const char* q = start;
    const bool negative = *q == '-';
    if (*q == '-' || *q == '+') ++q;
    if (q == p_ || !(isDigit(*q) || *q == '.')) fail("非法数字");
    double x = 0;
    if (readShortDecimal(q, p_, x)) return negative ? -x : x;
    const std::from_chars_result r = std::from_chars(q, p_, x, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) fail("非法数字");
    if (r.ec == std::errc::result_out_of_range) {
      // The value is left unset: beyond the largest double is infinite,
      // below half the smallest subnormal is zero.
      x = leadingDigitExponent(q, r.ptr) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -x : x;
  }

  // A string at p_ (which must be the opening quote) into out, escapes
  // decoded. Unescaped bytes are copied in runs up to the next quote or
  // backslash.
  void parseString(std::string& out) {
    if (p_ == end_ || *p_ != '"') expect('"');
    ++p_;
    for (;;) {
      const char* run = p_;
      while (end_ - p_ >= 8) {
        const std::uint64_t v = load8(p_);
        if (lanesEqualTo(v, '"') | lanesEqualTo(v, '\\')) break;
        p_ += 8;
      }
      while (p_ != end_ && *p_ != '"' && *p_ != '\\') ++p_;
      out.append(run, static_cast<std::size_t>(p_ - run));
      if (p_ == end_) fail("字符串未闭合");
      if (*p_++ == '"') return;
      parseEscape(out);
    }
  }

  // After a backslash.
  void parseEscape(std::string& out) {
    if (p_ == end_) fail("转义未完成");
    const char c = *p_++;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += c;
        return;
      case 'b':
        out += '\b';
        return;
      case 'f':
        out += '\f';
        return;
      case 'n':
        out += '\n';
        return;
      case 'r':
        out += '\r';
        return;
      case 't':
        out += '\t';
        return;
      case 'u':
        parseUnicodeEscape(out);
        return;
      default:
        fail("非法转义字符");
    }
  }

  // Four hex digits after "\u" at p_; each byte is stepped over before it is
  // tested, so a bad digit is reported just past itself.
  std::uint32_t readCodeUnit() {
    if (end_ - p_ < 4) fail("\\u 转义不完整");
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexDigitValue(static_cast<unsigned char>(*p_++));
      if (digit < 0) fail("\\u 转义含非法十六进制字符");
      unit = unit << 4 | static_cast<std::uint32_t>(digit);
    }
    return unit;
  }

  // Surrogates: a high one followed by the escape of a low one makes one
  // code point. A high one without its partner becomes U+FFFD and whatever
  // escape followed is decoded again on its own; a lone low surrogate is
  // written as its own three bytes.
  void parseUnicodeEscape(std::string& out) {
    const std::uint32_t unit = readCodeUnit();
    if (unit < 0xD800 || unit > 0xDBFF) {
      appendUtf8(out, unit);
      return;
    }
    if (end_ - p_ >= 2 && p_[0] == '\\' && p_[1] == 'u') {
      const char* secondEscape = p_;
      p_ += 2;
      const std::uint32_t low = readCodeUnit();
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        return;
      }
      p_ = secondEscape;
    }
    appendUtf8(out, 0xFFFD);
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  Value* root_ = nullptr;
  std::vector<OpenContainer> open_;     // outermost first
  std::vector<Value> items_;            // elements of the open arrays, in order
  std::vector<Value::Member> members_;  // members of the open objects, in order
};

// ---------------------------------------------------------------------------
// Writers

// Bytes that escapeJson changes: the short escapes, 'u' for \u00xx, 0 for
// bytes written as they are.
constexpr char escapeCode(unsigned char c) {
  switch (c) {
    case '\b':
      return 'b';
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\f':
      return 'f';
    case '\r':
      return 'r';
    case '"':
      return '"';
    case '\\':
      return '\\';
    default:
      return c < 0x20 ? 'u' : 0;
  }
}

// The writers append to an Out: a std::string, or a ByteCount that only
// counts, so that the size of a text can be known before it is built.
struct ByteCount {
  std::uint64_t bytes = 0;
  void append(const char*, std::size_t n) { bytes += n; }
  ByteCount& operator+=(char) {
    ++bytes;
    return *this;
  }
};

void appendNumberText(std::string& out, double x) { appendNumber(out, x); }

void appendNumberText(ByteCount& out, double x) { out.bytes += numberTextLength(x); }

template <typename Out>
void appendEscaped(Out& out, std::string_view s) {
  const char* p = s.data();
  const char* const end = p + s.size();
  for (;;) {
    const char* run = p;
    while (end - p >= 8) {
      const std::uint64_t v = load8(p);
      if (lanesBelow(v, 0x20) | lanesEqualTo(v, '"') | lanesEqualTo(v, '\\')) break;
      p += 8;
    }
    while (p != end && escapeCode(static_cast<unsigned char>(*p)) == 0) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) return;
    const unsigned char c = static_cast<unsigned char>(*p++);
    const char code = escapeCode(c);
    if (code == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      const char text[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(text, 6);
    } else {
      const char text[2] = {'\\', code};
      out.append(text, 2);
    }
  }
}

template <typename Out>
void appendQuoted(Out& out, std::string_view s) {
  out += '"';
  appendEscaped(out, s);
  out += '"';
}

// A number as dump() writes it: formatNumber's text, null when not finite.
template <typename Out>
void appendNumberPiece(Out& out, double x) {
  if (std::isfinite(x)) {
    appendNumberText(out, x);
  } else {
    out.append("null", 4);
  }
}

template <typename Out>
void appendScalar(Out& out, const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null:
      out.append("null", 4);
      return;
    case Value::Kind::Boolean:
      if (v.boolValue) {
        out.append("true", 4);
      } else {
        out.append("false", 5);
      }
      return;
    case Value::Kind::Number:
      appendNumberPiece(out, v.numberValue);
      return;
    case Value::Kind::String:
      appendQuoted(out, v.stringValue);
      return;
    case Value::Kind::Array:
      out.append("[]", 2);
      return;
    case Value::Kind::Object:
      out.append("{}", 2);
      return;
  }
}

bool isOpenable(const Value& v) {
  return (v.kind == Value::Kind::Array && !v.arrayItems.empty()) ||
         (v.kind == Value::Kind::Object && !v.objectMembers.empty());
}

// An array or object being written and the index of its next item.
struct WriteFrame {
  const Value* container;
  std::size_t next;
};

// Walks the value depth first with its own stack, so no nesting depth can
// overflow the C++ stack. The layout writes what surrounds items:
//   open(container)                   the opening bracket
//   separate(index, level)            before item `index` of a container at `level`
//   key(k)                            an object member's key and colon
//   close(container, level)           after the last item
// Scalars and empty containers are written by appendScalar in every layout.
template <typename Out, typename Layout>
void writeTree(Out& out, const Value& root, const Layout& layout) {
  if (!isOpenable(root)) {
    appendScalar(out, root);
    return;
  }
  std::vector<WriteFrame> stack;
  stack.reserve(16);
  layout.open(out, root);
  stack.push_back({&root, 0});
  while (!stack.empty()) {
    const std::size_t level = stack.size() - 1;
    WriteFrame& top = stack.back();
    const Value& container = *top.container;
    const bool isArray = container.kind == Value::Kind::Array;
    const std::size_t count = isArray ? container.arrayItems.size() : container.objectMembers.size();
    if (top.next == count) {
      layout.close(out, container, level);
      stack.pop_back();
      continue;
    }
    const std::size_t index = top.next++;
    layout.separate(out, index, level);
    const Value* child;
    if (isArray) {
      child = &container.arrayItems[index];
    } else {
      layout.key(out, container.objectMembers[index].first);
      child = &container.objectMembers[index].second;
    }
    if (isOpenable(*child)) {
      layout.open(out, *child);
      stack.push_back({child, 0});  // may move `top`; it is not used again
    } else {
      appendScalar(out, *child);
    }
  }
}

char openingBracket(const Value& v) { return v.kind == Value::Kind::Array ? '[' : '{'; }
char closingBracket(const Value& v) { return v.kind == Value::Kind::Array ? ']' : '}'; }

// No blank and no line break anywhere.
struct CompactLayout {
  template <typename Out>
  void open(Out& out, const Value& v) const {
    out += openingBracket(v);
  }
  template <typename Out>
  void separate(Out& out, std::size_t index, std::size_t) const {
    if (index > 0) out += ',';
  }
  template <typename Out>
  void key(Out& out, std::string_view k) const {
    appendQuoted(out, k);
    out += ':';
  }
  template <typename Out>
  void close(Out& out, const Value& v, std::size_t) const {
    out += closingBracket(v);
  }
};

// One item per line: items padded by indent × (depth + 1) blanks, the closing
// bracket by indent × depth, a comma ending every line but a container's
// last, ": " after keys, no final line break.
struct PrettyLayout {
  std::int64_t indent;
  std::int64_t baseDepth;  // depth of the value dumpPrettyTo was called on

  // Blanks before an item of a container at `level` below the base value
  // (item = true) or before its closing bracket (item = false). A pad of
  // negative length is refused with std::length_error, as std::string would.
  void pad(std::string& out, std::size_t level, bool item) const {
    const std::int64_t blanks = padLength(level, item);
    if (blanks < 0) throw std::length_error("JSON indent gives a negative pad");
    out.append(static_cast<std::size_t>(blanks), ' ');
  }
  std::int64_t padLength(std::size_t level, bool item) const {
    return indent * (baseDepth + static_cast<std::int64_t>(level) + (item ? 1 : 0));
  }

  void open(std::string& out, const Value& v) const { out += openingBracket(v); }
  void separate(std::string& out, std::size_t index, std::size_t level) const {
    if (index > 0) out += ',';
    out += '\n';
    pad(out, level, true);
  }
  void key(std::string& out, std::string_view k) const {
    appendQuoted(out, k);
    out.append(": ", 2);
  }
  void close(std::string& out, const Value& v, std::size_t level) const {
    out += '\n';
    pad(out, level, false);
    out += closingBracket(v);
  }
};

}  // namespace

Value parse(std::string_view text) { return Parser(text).parseDocument(); }

std::string escapeJson(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  appendEscaped(out, s);
  return out;
}

void appendStringValue(std::string& out, std::string_view s) { appendQuoted(out, s); }

std::uint64_t stringValueSize(std::string_view s) {
  ByteCount count;
  appendQuoted(count, s);
  return count.bytes;
}

void appendNumberValue(std::string& out, double x) { appendNumberPiece(out, x); }

std::uint64_t numberValueSize(double x) {
  ByteCount count;
  appendNumberPiece(count, x);
  return count.bytes;
}

// Levels are counted with an explicit stack, like the writers, so a value
// of any depth is measured.
std::size_t nestingDepth(const Value& value) {
  std::vector<std::pair<const Value*, std::size_t>> pending{{&value, 1}};
  std::size_t deepest = 0;
  while (!pending.empty()) {
    const auto [v, level] = pending.back();
    pending.pop_back();
    if (v->kind == Value::Kind::Array) {
      deepest = std::max(deepest, level);
      for (const Value& item : v->arrayItems) pending.emplace_back(&item, level + 1);
    } else if (v->kind == Value::Kind::Object) {
      deepest = std::max(deepest, level);
      for (const Value::Member& member : v->objectMembers) pending.emplace_back(&member.second, level + 1);
    }
  }
  return deepest;
}

void requireParsableDepth(const Value& value) {
  if (nestingDepth(value) > kMaxDepth) throw Error(kTooDeep, 0);
}

std::string Value::dump() const {
  std::string out;
  dumpTo(out);
  return out;
}

void Value::dumpTo(std::string& out) const { writeTree(out, *this, CompactLayout{}); }

std::uint64_t Value::dumpSize() const {
  ByteCount count;
  writeTree(count, *this, CompactLayout{});
  return count.bytes;
}

std::string Value::dumpPretty(int indent) const {
  std::string out;
  dumpPrettyTo(out, indent, 0);
  return out;
}

void Value::dumpPrettyTo(std::string& out, int indent, int depth) const {
  const PrettyLayout layout{indent, depth};
  // Both pads of the outermost level are checked before anything is written.
  if (layout.padLength(0, true) < 0 || layout.padLength(0, false) < 0) {
    throw std::length_error("JSON indent gives a negative pad");
  }
  writeTree(out, *this, layout);
}

}  // namespace kiv::json
