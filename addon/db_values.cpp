// Parameter and row conversions of the database functions.
//
// Boundary rules:
//  - a JavaScript number is exactly an SQLite integer only when it is whole
//    and within +-(2^53 - 1), the range where every integer is a double;
//    2^53 itself already stands for several integers and binds as a real;
//  - a parameter list is read up to one value past the most a statement can
//    take (the binding fails there in any case), so an element further on
//    is never converted and its errors are not reported;
//  - integers read back become doubles (exact up to 2^53, rounded beyond);
//  - BLOB bytes reach JavaScript decoded as UTF-8 (invalid sequences become
//    U+FFFD), so BLOBs holding arbitrary bytes do not come back byte for byte.
#include "addon/db_values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "addon/binding.h"

namespace kiv_napi {

namespace {

constexpr double kMaxSafeInteger = 9007199254740991.0;  // 2^53 - 1

bool isSafeInteger(double x) { return std::isfinite(x) && x == std::floor(x) && std::fabs(x) <= kMaxSafeInteger; }

napi_value toJsValue(napi_env env, const kiv::db::Value& v) {
  using Kind = kiv::db::Value::Kind;
  switch (v.kind) {
    case Kind::Integer:
      return createInt64(env, v.integer);
    case Kind::Real:
      return createNumber(env, v.real);
    case Kind::Text:
      return createString(env, v.text);
    case Kind::Null:
      break;
  }
  return createNull(env);
}

std::vector<std::string> columnNames(const kiv::db::Statement& statement) {
  std::vector<std::string> names;
  const int columns = statement.columnCount();
  names.reserve(static_cast<std::size_t>(columns));
  for (int i = 0; i < columns; ++i) names.push_back(statement.columnName(i));
  return names;
}

}  // namespace

kiv::db::Value toDbValue(napi_env env, napi_value value, const std::string& name) {
  switch (typeOf(env, value)) {
    case kTypeUndefined:
    case kTypeNull:
      return kiv::db::Value::null();
    case kTypeBoolean:
      return kiv::db::Value::of(getBool(env, value) ? 1 : 0);
    case kTypeNumber: {
      const double x = getDouble(env, value, name);
      // The cast is exact here, and -0 becomes 0.
      if (isSafeInteger(x)) return kiv::db::Value::of(static_cast<long long>(x));
      return kiv::db::Value::of(x);
    }
    case kTypeString:
      return kiv::db::Value::of(getString(env, value, name));
    default:
      throw std::invalid_argument(name + " 只支持 number / string / boolean / null");
  }
}

std::vector<kiv::db::Value> getDbParams(napi_env env, napi_value value, const char* name) {
  const NapiBindings& t = bindings();
  bool isArray = false;
  check(env, t.napi_is_array(env, value, &isArray), "napi_is_array");
  if (!isArray) throw std::invalid_argument(std::string(name) + " 必须是数组");
  uint32_t length = 0;
  check(env, t.napi_get_array_length(env, value, &length), "napi_get_array_length");
  // No statement takes more than kMaxParameters values, so binding a longer
  // list fails at its first surplus value whatever follows it: reading stops
  // one element past the limit. Reading on would take a sparse array whose
  // length is near 2^32 hole by hole through hours and hundreds of gigabytes.
  const uint32_t used = static_cast<uint32_t>(std::min<std::uint64_t>(length, kiv::db::kMaxParameters + 1));
  // Grown as values are read rather than reserved for the length the array
  // claims: an element that cannot be converted ends the reading early.
  std::vector<kiv::db::Value> params;
  for (uint32_t i = 0; i < used; ++i) {
    napi_value element = nullptr;
    check(env, t.napi_get_element(env, value, i, &element), "napi_get_element");
    params.push_back(toDbValue(env, element, std::string(name) + "[" + std::to_string(i) + "]"));
  }
  return params;
}

napi_value statementRowsToJs(napi_env env, kiv::db::Statement& statement) {
  napi_value rows = createArray(env);
  uint32_t index = 0;
  // A prepared statement's columns and their names are fixed once it yields
  // its first row, so they are read then and serve every row.
  std::vector<std::string> names;
  while (statement.step()) {
    if (index == 0) names = columnNames(statement);
    napi_value row = createObject(env);
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
      setProperty(env, row, names[i].c_str(), toJsValue(env, statement.columnValue(i)));
    }
    setElement(env, rows, index++, row);
  }
  return rows;
}

}  // namespace kiv_napi
