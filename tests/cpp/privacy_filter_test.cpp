// The privacy filter: which rule a text trips, sensitive keys, the walk with
// its removal paths and cuts, numbers, keys that hold secrets, long texts
// that would send a backtracking engine astray, and the minimal fact.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "assistant/privacy_filter.h"
#include "core/json.h"

namespace {

using kiv::ai_privacy::PrivacyFilter;

std::string ruleOf(const std::string& text) { return PrivacyFilter::matchSensitiveRule(text).value_or("-"); }

std::string sanitized(const std::string& json) {
  const auto result = PrivacyFilter().sanitize(kiv::json::parse(json));
  std::string out = result.clean ? "clean " : "dirty ";
  out += result.value ? result.value->dump() : "(none)";
  for (const std::string& path : result.removed) out += " " + path;
  return out;
}

std::string repeat(const std::string& unit, std::size_t times) {
  std::string s;
  s.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) s += unit;
  return s;
}

TEST(PrivacyFilter, RuleOfEachText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"my pwd is here", "credential"},
      {"Authorization: x", "credential"},
      {"Bearer abc.def", "credential"},
      {"tokenizer", "credential"},
      {"bearer", "-"},
      {"-----BEGIN PRIVATE KEY-----", "credential"},
      {"API KEY: 123", "credential"},
      {"api-key", "credential"},
      {"C:\\", "windows_path"},
      {"C:/data", "-"},
      {"D:\\work\\a.txt", "windows_path"},
      {"\\\\server\\share", "unc_path"},
      {"/Users/demo/a.txt", "unix_path"},
      {"/TMP/x", "unix_path"},
      {"/usr/bin", "-"},
      {"11000019900101000X", "id_card"},
      {"110000199001010000", "id_card"},
      {"a11000019900101000X", "-"},
      {"11000019900101000Xa", "-"},
      {"1110000199001010000", "-"},  // 19 digits: neither id_card nor phone
      {"13800000000", "phone"},
      {"12800000000", "-"},
      {"x13800000000", "-"},
      {"138000000001", "-"},
      {"8613800000000", "-"},
      {"tel:13800000000,", "phone"},
      {"电话13800000000号", "phone"},
      {"zhang.san+x@example.com", "email"},
      {"a@b", "-"},
      {"a@b.", "-"},
      {"@b.c", "-"},
      {"30.123456,120.654321", "coordinate"},
      {"30.1234 \xEF\xBC\x8C 120.6543", "coordinate"},
      {"30.123,120.654", "-"},
      {"a30.123456,120.654321", "-"},
      {"mail me@example.com then /tmp/x", "unix_path"},  // the earlier rule wins
      {"ZK-12 孔深 35.5 m", "-"},
      {"", "-"},
  };
  for (const auto& [text, rule] : cases) EXPECT_EQ(ruleOf(text), rule) << text;
}

TEST(PrivacyFilter, SensitiveKeys) {
  for (const char* key : {"apiKey", "X-Api-Key", "accessToken", "tokenizer", "Cookie", "pwd", "passwd", "authorization",
                          "private_key", "Private Key", "credential", "API KEY", "db_password"}) {
    EXPECT_TRUE(PrivacyFilter::isSensitiveKey(key)) << key;
  }
  for (const char* key : {"api.key", "name", "pass_word", "keys", ""}) EXPECT_FALSE(PrivacyFilter::isSensitiveKey(key)) << key;
}

TEST(PrivacyFilter, Walk) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"user":{"name":"w","phone":"13800000000","password":"p"},"tags":["a","C:\\d"]})",
       R"(dirty {"user":{"name":"w"},"tags":["a"]} $.user.phone:phone $.user.password $.tags[1]:windows_path)"},
      {R"("13800000000")", "dirty (none) $:phone"},
      {R"({"password":1})", "dirty {} $.password"},
      {R"({"apiKey":{"deep":"13800000000"}})", "dirty {} $.apiKey"},
      {R"({"pwd":"x","authorization":"y"})", "dirty {} $.pwd $.authorization"},
      {R"(["a","13800000000","b"])", R"(dirty ["a","b"] $[1]:phone)"},
      {R"({"a.b":"/home/x"})", "dirty {} $.a.b:unix_path"},
      {R"([null,true,1.5,-0,{}])", "clean [null,true,1.5,0,{}]"},
      {R"({"k":"v","k":"13800000000"})", R"(dirty {"k":"v"} $.k:phone)"},
      // Keys holding secrets never reach the record.
      {R"({"13800000000":1})", "dirty {} $.*:phone"},
      {R"({"secret.agent@example.com":{"x":1}})", "dirty {} $.*:email"},
      {R"({"token":1,"Bearer abc":2})", "dirty {} $.token $.*:credential"},
      {R"({"p":{"me@example.com":1}})", R"(dirty {"p":{}} $.p.*:email)"},
      // Integral numbers whose whole text is an ID or phone number.
      {R"([13800000000,110000199001010000,138000000001,13800000000.5,-13800000000])",
       "dirty [138000000001,13800000000.5,-13800000000] $[0]:phone $[1]:id_card"},
  };
  for (const auto& [json, expected] : cases) EXPECT_EQ(sanitized(json), expected) << json;
}

// "credential" names a secret as a key, but a text about credentials holds
// none, so it is no word of the credential rule.
TEST(PrivacyFilter, CredentialIsAKeyWordOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"No credentials required for this site", "-"},
      {"credential 13800000000", "phone"},
      {"CREDENTIAL", "-"},
      {"credential password", "credential"},
  };
  for (const auto& [text, rule] : cases) EXPECT_EQ(ruleOf(text), rule) << text;
  EXPECT_TRUE(PrivacyFilter::isSensitiveKey("credentials"));
  EXPECT_EQ(sanitized(R"({"note":"No credentials required for this site","credential":"x"})"),
            R"(dirty {"note":"No credentials required for this site"} $.credential)");
  EXPECT_EQ(sanitized(R"("credential 13800000000")"), "dirty (none) $:phone");
}

// A sensitive key that is more than a name may hold the secret itself: it is
// recorded by the rule it trips, never written out.
TEST(PrivacyFilter, SecretsHeldInSensitiveKeys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"headers":{"password: hunter2":true}})", R"(dirty {"headers":{}} $.headers.*:credential)"},
      {R"({"api_key=sk-live-9f86":1})", "dirty {} $.*:credential"},
      {R"({"Authorization: Basic dXNlcjpwYXNz":1})", "dirty {} $.*:credential"},
      // A digit or a blank outside a spaced word of the list may be the secret.
      {R"({"password2":1,"Authorization Basic dXNlcjpwYXNz":2,"API KEY sk":3})",
       "dirty {} $.*:credential $.*:credential $.*:credential"},
      {R"({"credential: hunter2":1})", "dirty {} $.*:credential"},  // trips no rule, still not repeated
      {R"({"credential 13800000000":1})", "dirty {} $.*:phone"},
      {R"({"password: 13800000000":1})", "dirty {} $.*:phone"},  // the rules after credential name it first
      // Plain names keep their key in the record.
      {R"({"password":1,"user_token":2,"auth.apiKey":3,"X-Api-Key":4,"credential":5,"API KEY":6,"Private Key":7})",
       "dirty {} $.password $.user_token $.auth.apiKey $.X-Api-Key $.credential $.API KEY $.Private Key"},
  };
  for (const auto& [json, expected] : cases) EXPECT_EQ(sanitized(json), expected) << json;
}

TEST(PrivacyFilter, KeysTheWalkDrops) {
  for (const char* key : {"password", "credential", "13800000000", "zhang@example.com", "11000019900101000X",
                          "/home/x", "Bearer abc"}) {
    EXPECT_TRUE(PrivacyFilter::dropsKey(key)) << key;
  }
  for (const char* key : {"format", "crs", "8613800000000", "zone", ""}) EXPECT_FALSE(PrivacyFilter::dropsKey(key)) << key;
}

TEST(PrivacyFilter, CutsStringsAndArraysWithoutRecords) {
  const std::string a200 = repeat("a", 200);
  EXPECT_EQ(sanitized("\"" + a200 + "\""), "clean \"" + a200 + "\"");
  EXPECT_EQ(sanitized("\"" + a200 + "bcd\""), "clean \"" + a200 + "\"");
  // 199 units, then a pair cut in half: its high surrogate becomes U+FFFD.
  EXPECT_EQ(sanitized("\"" + repeat("a", 199) + "\xF0\x9F\x98\x80\""),
            "clean \"" + repeat("a", 199) + "\xEF\xBF\xBD\"");
  // 200 units of 中 (3 bytes each) stay whole; a 201st is cut.
  EXPECT_EQ(sanitized("\"" + repeat("中", 201) + "\""), "clean \"" + repeat("中", 200) + "\"");

  std::string array = "[";
  for (int i = 0; i < 60; ++i) array += std::string(i ? "," : "") + (i == 55 ? "\"13800000000\"" : "\"x\"");
  const auto result = PrivacyFilter().sanitize(kiv::json::parse(array + "]"));
  EXPECT_TRUE(result.clean);
  EXPECT_EQ(result.value->arrayItems.size(), 50u);
}

TEST(PrivacyFilter, LongTextsGetThePatternsAnswers) {
  const std::string megabyteOfA(1 << 20, 'a');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {megabyteOfA + "@.", "-"},
      {megabyteOfA + "@x.cn", "email"},
      {"C:\\" + repeat("a\\", 500000), "windows_path"},
      {std::string(1000000, '\\'), "-"},
      {repeat("13", 524288), "-"},
      {repeat("bearer ", 150000), "credential"},
  };
  for (const auto& [text, rule] : cases) EXPECT_EQ(ruleOf(text), rule) << text.substr(0, 16) << "… " << text.size();
  const auto cut = PrivacyFilter().sanitize(kiv::json::Value::string(megabyteOfA + "@."));
  EXPECT_TRUE(cut.clean);
  EXPECT_EQ(cut.value->stringValue, repeat("a", 200));
}

TEST(PrivacyFilter, NumbersOutsideTheRulesStay) {
  for (double x : {0.0, 1e21, 13800000000.5, -13800000000.0, 12800000000.0, double(NAN), double(INFINITY)}) {
    EXPECT_FALSE(PrivacyFilter::matchSensitiveNumber(x).has_value()) << x;
  }
  EXPECT_EQ(PrivacyFilter::matchSensitiveNumber(19912345678.0), "phone");
}

TEST(PrivacyFilter, MinimalFact) {
  PrivacyFilter::MinimalFactInput in;
  in.toolId = "export.kml";
  in.toolVersion = "2";
  in.appVersion = "1.0";
  in.scope = "workspace";
  EXPECT_EQ(PrivacyFilter::toMinimalFact(in).dump(),
            R"({"toolId":"export.kml","toolVersion":"2","success":false,"appVersion":"1.0","scope":"workspace"})");
  in.success = true;
  in.errorCode = "E1";
  in.recovery = "retry";
  in.durationMs = 1;
  EXPECT_EQ(PrivacyFilter::toMinimalFact(in).dump(),
            R"({"toolId":"export.kml","toolVersion":"2","success":true,"errorCode":"E1","recovery":"retry",)"
            R"("durationBucket":"<0.5s","appVersion":"1.0","scope":"workspace"})");
  const std::vector<std::pair<double, std::string>> buckets = {
      {499.9, "<0.5s"}, {500, "0.5-2s"}, {1999.9, "0.5-2s"}, {2000, "2-10s"}, {10000, ">10s"}, {NAN, ">10s"},
      {-1, "<0.5s"}};
  for (const auto& [ms, bucket] : buckets) {
    in.durationMs = ms;
    EXPECT_EQ(PrivacyFilter::toMinimalFact(in).find("durationBucket")->stringValue, bucket) << ms;
  }
}

}  // namespace
