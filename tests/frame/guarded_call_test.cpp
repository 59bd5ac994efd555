// The callback frame without a host: what guardedCall and check() raise,
// observed through a stand-in napi_throw_error / napi_get_last_error_info
// placed in the Node-API table.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "addon/binding.h"

namespace {

// Tests kiv_napi::guardedCall and kiv_napi::check without a host by putting recorders in the
// Node-API binding table in place of napi_throw_error and napi_get_last_error_info. SetUp clears
// the recorded state and installs both recorders, and TearDown replaces the whole table.
// recordThrow counts throws and keeps the last message. lastError reports gHostMessage as the
// host's error text. The tests check that a body's result passes through untouched, that each
// listed exception becomes one thrown error and a null result, how check words its message with
// and without a host message, and that the frame still returns null when it has no way to throw.
std::string gThrown;
int gThrowCount = 0;
const char* gHostMessage = nullptr;

napi_status recordThrow(napi_env, const char* code, const char* msg) {
  ++gThrowCount;
  gThrown = msg;
  // The frame raises plain errors without a code, so any non-null code fails the test.
  EXPECT_EQ(code, nullptr);
  return napi_ok;
}

napi_status lastError(napi_env, const napi_extended_error_info** result) {
  // Static so the pointer stored in result stays valid after return; its message is reset on every
  // call, so a test can change gHostMessage between calls.
  static napi_extended_error_info info{};
  info.error_message = gHostMessage;
  *result = &info;
  return napi_ok;
}

class GuardedCall : public ::testing::Test {
 protected:
  void SetUp() override {
    gThrown.clear();
    gThrowCount = 0;
    gHostMessage = nullptr;
    kiv_napi::bindings().napi_throw_error = recordThrow;
    kiv_napi::bindings().napi_get_last_error_info = lastError;
  }
  // Assigning a fresh table removes the recorders, so later tests never see them.
  void TearDown() override { kiv_napi::bindings() = kiv_napi::NapiBindings{}; }
};

// A recognisable non-null handle that is only compared, never dereferenced.
napi_value const kResult = reinterpret_cast<napi_value>(0x1234);

TEST_F(GuardedCall, ReturnsTheBodysResultAndThrowsNothing) {
  EXPECT_EQ(kiv_napi::guardedCall(nullptr, [] { return kResult; }), kResult);
  EXPECT_EQ(gThrowCount, 0);
}

TEST_F(GuardedCall, EveryExceptionBecomesOneJavaScriptErrorAndNoValue) {
  struct Case {
    void (*raise)();
    const char* message;
  };
  const Case cases[] = {
      {[] { throw std::invalid_argument("dbOpen(path) 需要 1 个字符串参数"); }, "dbOpen(path) 需要 1 个字符串参数"},
      {[] { throw std::runtime_error("数据库已关闭"); }, "数据库已关闭"},
      {[] { throw std::bad_alloc(); }, "std::bad_alloc"},
      // Not derived from std::exception: still never reaches the host as a C++ exception.
      {[] { throw 42; }, "内部错误: 未知异常"},
      {[] { throw "text"; }, "内部错误: 未知异常"},
  };
  for (const Case& c : cases) {
    // Reset for each case, so each case must show exactly one throw rather than a running total.
    gThrowCount = 0;
    napi_value result = kiv_napi::guardedCall(nullptr, [&]() -> napi_value {
      c.raise();
      return kResult;
    });
    // A null result means the JavaScript caller gets no value after the pending error.
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(gThrowCount, 1);
    EXPECT_EQ(gThrown, c.message);
  }
}

TEST_F(GuardedCall, CheckAddsTheHostMessageInFullwidthParenthesesWhenThereIsOne) {
  kiv_napi::guardedCall(nullptr, []() -> napi_value {
    kiv_napi::check(nullptr, napi_generic_failure, "napi_typeof");
    return kResult;
  });
  EXPECT_EQ(gThrown, "N-API 调用失败: napi_typeof");

  // The first call ran with gHostMessage null, so its text ends at the label. From here lastError
  // reports this message, and check appends it after the label.
  gHostMessage = "A number was expected";
  kiv_napi::guardedCall(nullptr, []() -> napi_value {
    kiv_napi::check(nullptr, napi_number_expected, std::string("创建 dbOpen"));
    return kResult;
  });
  EXPECT_EQ(gThrown, "N-API 调用失败: 创建 dbOpen（A number was expected）");
}

TEST_F(GuardedCall, WithoutNapiThrowErrorNothingIsThrownAndNullReturned) {
  // With no throw function, the exception still must not escape; guardedCall swallows it and
  // returns null.
  kiv_napi::bindings().napi_throw_error = nullptr;
  EXPECT_EQ(kiv_napi::guardedCall(nullptr, []() -> napi_value { throw 1; }), nullptr);
  EXPECT_EQ(gThrowCount, 0);
}

}  // namespace
