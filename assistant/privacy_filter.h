// The privacy filter: strips sensitive content out of a JSON document and
// says what it took away.
//
// A string that holds something like a credential, a Windows, UNC or Unix
// path, an 18-character ID number, a mobile number, an e-mail address or a
// pair of decimal coordinates is dropped; an object member whose key names a
// secret is dropped with its whole value. Each drop is recorded as a path
// into the document ("$.a.b[2]:phone", "$.auth.password"). Strings over 200
// UTF-16 units are cut to 200 and arrays over 50 elements to 50, unrecorded.
//
// Rules, in the order in which they are asked (the first rule with an
// accepted match anywhere in the text names it): credential, windows_path,
// unc_path, unix_path, id_card, phone, email, coordinate. id_card, phone and
// coordinate accept a match only when no ASCII word character touches it.
//
// Where this filter is stricter than the plain rules, since a filter that
// lets a secret through fails at its one task:
//  - The credential rule's words are password, passwd, pwd, token, cookie,
//    secret, api key and private key (joined by "_", "-", a blank or
//    nothing) and authorization, in any ASCII case, anywhere in the text, so
//    a PEM header's "PRIVATE KEY" trips it. Sensitive keys take those words
//    and credential: a key "credential" names a secret, while a text about
//    credentials ("No credentials required") holds none.
//  - Keys can hold secrets too. A sensitive key that trips a rule after
//    credential (a path, an ID or phone number, an e-mail address,
//    coordinates) is recorded as path + ".*:" + that rule's name. Otherwise
//    a plain one, a name of ASCII letters joined by "_", "-" or "." (or by
//    the blank of "api key" or "private key"), such as "password",
//    "user_token" or "API Key", is recorded as path + "." + key, and any
//    other ("password: hunter2", "api_key=sk-live-9f86", "password2") as
//    path + ".*:credential", since a digit or a blank may begin the
//    secret. Any other key that trips a rule drops its member whole,
//    recorded as path + ".*:" + the rule's name. So a removal record never
//    repeats a secret held in a key.
//  - An integral number whose decimal text is, as a whole, an ID or mobile
//    number is dropped and recorded like a string.
//  - The e-mail rule is decided by a linear scan with the pattern's answer
//    (a backtracking engine takes minutes on a long run of letters before
//    "@."); a rule whose search the engine abandons counts as a match, so
//    the string is dropped (fail closed).
// The walk recurses once per nesting level; documents from the JSON parser
// are bounded in depth, so the stack is too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace kiv::ai_privacy {

struct SanitizeResult {
  bool clean = true;                      // exactly when nothing was removed
  std::optional<kiv::json::Value> value;  // absent when the document itself was a dropped string
  std::vector<std::string> removed;       // one path per removal, in document order
};

class PrivacyFilter {
 public:
  struct MinimalFactInput {
    std::string toolId;
    bool success = false;
    std::optional<std::string> errorCode;
    std::optional<std::string> recovery;
    std::optional<double> durationMs;
    std::string appVersion;
    std::string toolVersion;
    std::string scope;
  };

  // Whether long strings and arrays are cut to the display limits, or kept
  // whole where the value must stay usable (a distilled plan's args).
  enum class Lengths { Cut, Keep };

  // Never throws on any JSON value (but for memory).
  SanitizeResult sanitize(const kiv::json::Value& value, Lengths lengths = Lengths::Cut) const;

  static bool isSensitiveKey(std::string_view key);
  // Whether sanitize drops a member for its key alone: a sensitive key, or a
  // key that trips a rule (a phone number, an e-mail address).
  static bool dropsKey(std::string_view key);
  // The name of the first rule with an accepted match in the text.
  static std::optional<std::string> matchSensitiveRule(std::string_view text);
  // The rule (id_card or phone) whose match is the whole decimal text of an
  // integral number, when there is one.
  static std::optional<std::string> matchSensitiveNumber(double number);
  // {toolId, toolVersion, success, errorCode?, recovery?, durationBucket?,
  // appVersion, scope}: the run without its exact duration.
  static kiv::json::Value toMinimalFact(const MinimalFactInput& input);
};

}  // namespace kiv::ai_privacy
