// The privacy filter's rules, its walk over a JSON document and the minimal
// fact record. Texts are matched as UTF-16 code units (the assistant's
// lenient decoder, text16::widen), so the 200-unit cut and the boundary
// tests count units as JavaScript does.
#include "assistant/privacy_filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "assistant/text16.h"
#include "core/numfmt.h"

namespace kiv::ai_privacy {

namespace {

using kiv::json::Value;
using kiv::text16::Regex;

constexpr std::size_t kMaxStringUnits = 200;
constexpr std::size_t kMaxArrayElements = 50;

// The inside of kJsSpace's brackets, for splicing into other classes.
std::string jsWhitespaceContent() {
  const std::string_view space = kiv::text16::kJsSpace;
  return std::string(space.substr(1, space.size() - 2));
}

// The words of the credential rule, in every spelling: "api key" and
// "private key" may be joined by "_", "-", a blank or nothing. Matched in any
// ASCII case, anywhere.
constexpr std::array<std::string_view, 15> kCredentialWords = {
    "password", "passwd",     "pwd",         "token",       "cookie",      "secret",      "apikey",       "api_key",
    "api-key",  "api key",    "privatekey",  "private_key", "private-key", "private key", "authorization"};

// A key naming a credential is sensitive too, but the word is no rule of its
// own: a text such as "No credentials required" says nothing secret.
constexpr std::string_view kKeyOnlyWord = "credential";

enum class Matcher { Pattern, EmailScan, Credential };

// What a text holds that some rule needs, found in one pass. Each search of
// the engine has a fixed cost well above a pass over a short text, so a
// rule runs only when the text holds what every match of it must hold.
struct TextFeatures {
  std::string lowered;  // ASCII units lowered; any other unit as 0x80
  bool drivePrefix = false;  // ":\"
  bool doubleBackslash = false;
  bool slash = false;
  bool dot = false;
  bool comma = false;  // "," or "，"
  std::size_t longestDigitRun = 0;

  explicit TextFeatures(std::u16string_view text) {
    lowered.reserve(text.size());
    std::size_t digits = 0;
    char16_t previous = 0;
    for (const char16_t u : text) {
      const char16_t lower = (u >= u'A' && u <= u'Z') ? static_cast<char16_t>(u - u'A' + u'a') : u;
      lowered.push_back(lower < 0x80 ? static_cast<char>(lower) : '\x80');
      drivePrefix = drivePrefix || (previous == u':' && u == u'\\');
      doubleBackslash = doubleBackslash || (previous == u'\\' && u == u'\\');
      slash = slash || u == u'/';
      dot = dot || u == u'.';
      comma = comma || u == u',' || u == u'\uFF0C';
      digits = (u >= u'0' && u <= u'9') ? digits + 1 : 0;
      longestDigitRun = std::max(longestDigitRun, digits);
      previous = u;
    }
  }

  bool holds(std::string_view word) const { return lowered.find(word) != std::string::npos; }

  bool holdsCredentialWord() const {
    return std::any_of(kCredentialWords.begin(), kCredentialWords.end(), [&](std::string_view w) { return holds(w); });
  }

  bool holdsSensitiveKeyWord() const { return holdsCredentialWord() || holds(kKeyOnlyWord); }
};

using Precondition = bool (*)(const TextFeatures&);

struct SensitiveRule {
  const char* name;
  Matcher matcher;
  std::optional<Regex> regex;  // for Matcher::Pattern
  bool boundaryBefore;
  bool boundaryAfter;
  Precondition mayMatch;
};

// Index of the first rule after credential: every sensitive key but one
// named by "credential" alone trips the credential rule by its very word.
constexpr std::size_t kFirstRuleAfterCredential = 1;

const std::vector<SensitiveRule>& sensitiveRules() {
  static const std::vector<SensitiveRule> rules = [] {
    const std::string wsClass(kiv::text16::kJsSpace);
    const std::string ws = jsWhitespaceContent();
    std::vector<SensitiveRule> list;
    auto add = [&](const char* name, const std::string& pattern, bool caseless, bool boundaries, Precondition may) {
      list.push_back({name, Matcher::Pattern, Regex(pattern, caseless), boundaries, boundaries, may});
    };
    // The secret words are found by TextFeatures; the pattern is the rule's
    // other alternative.
    list.push_back({"credential", Matcher::Credential, Regex("bearer" + wsClass + "+[a-z0-9._-]+", true), false,
                    false, nullptr});
    add("windows_path", R"([a-zA-Z]:\\(?:[^\\/:*?"<>|\r\n]+\\)*[^\\/:*?"<>|\r\n]*)", false, false,
        [](const TextFeatures& f) { return f.drivePrefix; });
    add("unc_path", R"(\\\\[^\\)" + ws + R"(]+\\[^)" + ws + "]+", false, false,
        [](const TextFeatures& f) { return f.doubleBackslash; });
    add("unix_path", "/(?:home|users|var|tmp|opt)/[^" + ws + "]+", true, false,
        [](const TextFeatures& f) { return f.slash; });
    add("id_card", "[0-9]{17}[0-9Xx]", false, true, [](const TextFeatures& f) { return f.longestDigitRun >= 17; });
    add("phone", "1[3-9][0-9]{9}", false, true, [](const TextFeatures& f) { return f.longestDigitRun >= 11; });
    list.push_back({"email", Matcher::EmailScan, std::nullopt, false, false, nullptr});
    add("coordinate", "[0-9]{2,3}\\.[0-9]{4,}" + wsClass + "*[,，]" + wsClass + "*[0-9]{1,3}\\.[0-9]{4,}", false, true,
        [](const TextFeatures& f) { return f.dot && f.comma && f.longestDigitRun >= 4; });
    return list;
  }();
  return rules;
}

bool isAsciiWord(char16_t u) {
  return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'_';
}

bool inClass(char16_t u, std::u16string_view extra) {
  return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') ||
         extra.find(u) != std::u16string_view::npos;
}

// The answer of [A-Za-z0-9_.+-]+@[A-Za-z0-9_-]+\.[A-Za-z0-9_.]+ (which has no
// boundary test, so only existence matters) in one pass: some "@" with a
// local-part character before it, then a domain run ended by "." and one
// more character of the last class. "." is not in the domain class, so the
// run must end at its longest; runs of different "@" never overlap.
bool containsEmail(std::u16string_view text) {
  for (std::size_t at = text.find(u'@'); at != std::u16string_view::npos; at = text.find(u'@', at + 1)) {
    if (at == 0 || !inClass(text[at - 1], u"_.+-")) continue;
    std::size_t end = at + 1;
    while (end < text.size() && inClass(text[end], u"_-")) ++end;
    if (end > at + 1 && end + 1 < text.size() && text[end] == u'.' && inClass(text[end + 1], u"_.")) return true;
  }
  return false;
}

bool boundaryRejects(const SensitiveRule& rule, std::u16string_view text, const kiv::text16::Match& m) {
  if (rule.boundaryBefore && m.start > 0 && isAsciiWord(text[m.start - 1])) return true;
  return rule.boundaryAfter && m.end < text.size() && isAsciiWord(text[m.end]);
}

// Whether the rule has an accepted match anywhere in the text. After a
// rejected match the search resumes one unit after its start, so matches
// beginning inside it are still tried. A search the engine abandons counts
// as a match.
bool ruleMatches(const SensitiveRule& rule, std::u16string_view text, const TextFeatures& features) {
  if (rule.matcher == Matcher::EmailScan) return containsEmail(text);
  if (rule.matcher == Matcher::Credential) {
    if (features.holdsCredentialWord()) return true;
    if (!features.holds("bearer")) return false;
  }
  try {
    std::size_t from = 0;
    while (std::optional<kiv::text16::Match> m = rule.regex->search(text, from)) {
      if (!boundaryRejects(rule, text, *m)) return true;
      from = m->start + 1;
    }
    return false;
  } catch (const std::runtime_error&) {
    return true;
  }
}

// The name of the first rule, from `firstRule` on, with an accepted match;
// `features` are those of `text`, found once by a caller that needs them too.
std::optional<std::string> firstRuleMatching(std::u16string_view text, const TextFeatures& features,
                                             std::size_t firstRule) {
  const std::vector<SensitiveRule>& rules = sensitiveRules();
  for (std::size_t i = firstRule; i < rules.size(); ++i) {
    if (rules[i].mayMatch != nullptr && !rules[i].mayMatch(features)) continue;
    if (ruleMatches(rules[i], text, features)) return rules[i].name;
  }
  return std::nullopt;
}

std::optional<std::string> firstRuleMatching(std::u16string_view text) {
  return firstRuleMatching(text, TextFeatures(text), 0);
}

bool keyIsSensitive(std::u16string_view key) { return TextFeatures(key).holdsSensitiveKeyWord(); }

// Whether the blank at the index joins the halves of a spaced word of the
// list ("API Key", "private key"), in the lowered text.
bool joinsSpacedWord(std::string_view lowered, std::size_t blank) {
  return std::any_of(kCredentialWords.begin(), kCredentialWords.end(), [&](std::string_view word) {
    const std::size_t at = word.find(' ');
    return at != std::string_view::npos && blank >= at && lowered.substr(blank - at, word.size()) == word;
  });
}

// A sensitive key that only names its secret ("password", "user_token",
// "auth.apiKey", "API Key"): ASCII letters joined by "_", "-" or ".", and
// blanks only inside a spaced word of the list. Anything else in it (another
// blank, ":", "=", a digit) may be the secret itself, as in "password:
// hunter2", "api_key=sk-live-9f86" or "Authorization Basic dXNlcjpwYXNz".
bool isPlainName(std::string_view lowered) {
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    const char c = lowered[i];
    if ((c >= 'a' && c <= 'z') || c == '_' || c == '-' || c == '.') continue;
    if (c != ' ' || !joinsSpacedWord(lowered, i)) return false;
  }
  return true;
}

// The removal record of a member dropped for its key, or none to keep it.
// Only a plain sensitive key is written out: any other key is recorded by
// the rule it trips, so that the record never repeats a secret held in a
// key. A sensitive key trips the credential rule by its word alone, so the
// rules after it are asked first, to name what else it holds; one that is
// more than a name and trips none of them is a credential ("password:
// hunter2"; also "credential: x", whose word names that kind of secret).
std::optional<std::string> keyRemoval(const std::string& key, const std::string& path) {
  const std::u16string units = kiv::text16::widen(key);
  const TextFeatures features(units);
  if (!features.holdsSensitiveKeyWord()) {
    if (auto rule = firstRuleMatching(units, features, 0)) return path + ".*:" + *rule;
    return std::nullopt;
  }
  if (auto rule = firstRuleMatching(units, features, kFirstRuleAfterCredential)) return path + ".*:" + *rule;
  return isPlainName(features.lowered) ? path + "." + key : path + ".*:credential";
}

class Walker {
 public:
  Walker(std::vector<std::string>& removed, PrivacyFilter::Lengths lengths) : removed_(removed), lengths_(lengths) {}

  std::optional<Value> walk(const Value& value, const std::string& path) {
    switch (value.kind) {
      case Value::Kind::String:
        return walkString(value, path);
      case Value::Kind::Number:
        return walkNumber(value, path);
      case Value::Kind::Array:
        return walkArray(value, path);
      case Value::Kind::Object:
        return walkObject(value, path);
      case Value::Kind::Null:
      case Value::Kind::Boolean:
        break;
    }
    return value;
  }

 private:
  std::optional<Value> drop(const std::string& path, const std::string& rule) {
    removed_.push_back(path + ":" + rule);
    return std::nullopt;
  }

  std::optional<Value> walkString(const Value& value, const std::string& path) {
    const std::u16string units = kiv::text16::widen(value.stringValue);
    if (auto rule = firstRuleMatching(units)) return drop(path, *rule);
    if (lengths_ == PrivacyFilter::Lengths::Keep || units.size() <= kMaxStringUnits) return value;
    return Value::string(kiv::text16::narrow(units.substr(0, kMaxStringUnits)));
  }

  std::optional<Value> walkNumber(const Value& value, const std::string& path) {
    if (auto rule = PrivacyFilter::matchSensitiveNumber(value.numberValue)) return drop(path, *rule);
    return value;
  }

  std::optional<Value> walkArray(const Value& value, const std::string& path) {
    std::vector<Value> kept;
    const std::size_t count = lengths_ == PrivacyFilter::Lengths::Keep
                                  ? value.arrayItems.size()
                                  : std::min(value.arrayItems.size(), kMaxArrayElements);
    for (std::size_t i = 0; i < count; ++i) {
      if (auto v = walk(value.arrayItems[i], path + "[" + std::to_string(i) + "]")) kept.push_back(std::move(*v));
    }
    return Value::array(std::move(kept));
  }

  std::optional<Value> walkObject(const Value& value, const std::string& path) {
    std::vector<Value::Member> kept;
    for (const Value::Member& member : value.objectMembers) {
      if (std::optional<std::string> record = keyRemoval(member.first, path)) {
        removed_.push_back(std::move(*record));
        continue;
      }
      if (auto v = walk(member.second, path + "." + member.first)) kept.emplace_back(member.first, std::move(*v));
    }
    return Value::object(std::move(kept));
  }

  std::vector<std::string>& removed_;
  const PrivacyFilter::Lengths lengths_;
};

}  // namespace

bool PrivacyFilter::isSensitiveKey(std::string_view key) { return keyIsSensitive(kiv::text16::widen(key)); }

bool PrivacyFilter::dropsKey(std::string_view key) { return keyRemoval(std::string(key), "").has_value(); }

std::optional<std::string> PrivacyFilter::matchSensitiveRule(std::string_view text) {
  return firstRuleMatching(kiv::text16::widen(text));
}

std::optional<std::string> PrivacyFilter::matchSensitiveNumber(double number) {
  if (!std::isfinite(number) || number != std::trunc(number)) return std::nullopt;
  const std::u16string text = kiv::text16::widen(kiv::formatNumber(number));
  for (const SensitiveRule& rule : sensitiveRules()) {
    if (std::string_view(rule.name) != "id_card" && std::string_view(rule.name) != "phone") continue;
    try {
      const std::optional<kiv::text16::Match> m = rule.regex->search(text);
      if (m && m->start == 0 && m->end == text.size()) return rule.name;
    } catch (const std::runtime_error&) {
      return rule.name;
    }
  }
  return std::nullopt;
}

SanitizeResult PrivacyFilter::sanitize(const Value& value, Lengths lengths) const {
  SanitizeResult result;
  result.value = Walker(result.removed, lengths).walk(value, "$");
  result.clean = result.removed.empty();
  return result;
}

Value PrivacyFilter::toMinimalFact(const MinimalFactInput& input) {
  std::vector<Value::Member> m;
  m.emplace_back("toolId", Value::string(input.toolId));
  m.emplace_back("toolVersion", Value::string(input.toolVersion));
  m.emplace_back("success", Value::boolean(input.success));
  if (input.errorCode) m.emplace_back("errorCode", Value::string(*input.errorCode));
  if (input.recovery) m.emplace_back("recovery", Value::string(*input.recovery));
  if (input.durationMs) {
    const double ms = *input.durationMs;
    // NaN fails every comparison and lands in the last bucket.
    const char* bucket = ms < 500 ? "<0.5s" : ms < 2000 ? "0.5-2s" : ms < 10000 ? "2-10s" : ">10s";
    m.emplace_back("durationBucket", Value::string(bucket));
  }
  m.emplace_back("appVersion", Value::string(input.appVersion));
  m.emplace_back("scope", Value::string(input.scope));
  return Value::object(std::move(m));
}

}  // namespace kiv::ai_privacy
