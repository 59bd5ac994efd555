// Result rows as JSON values; the row rule is in db_json.h.
#include "core/db_json.h"

#include <utility>

namespace kiv::db {

namespace {

// Takes the cell by value so its text can be moved into the JSON string; an Integer becomes a
// double, exact only up to 2^53 in magnitude.
json::Value cellToJson(Value cell) {
  switch (cell.kind) {
    case Value::Kind::Integer:
      return json::Value::number(static_cast<double>(cell.integer));
    case Value::Kind::Real:
      return json::Value::number(cell.real);
    case Value::Kind::Text:
      return json::Value::string(std::move(cell.text));
    case Value::Kind::Null:
      break;
  }
  // Null, and any kind not listed above, becomes JSON null.
  return json::Value::null();
}

}  // namespace

// A statement with a null handle reports 0 columns, so this gives an empty list.
std::vector<std::string> columnNames(const Statement& statement) {
  const int count = statement.columnCount();
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) names.push_back(statement.columnName(i));
  return names;
}

// Reads one column per name, by position, so `names` decides how many columns are read.
json::Value rowToJson(const Statement& statement, const std::vector<std::string>& names) {
  std::vector<json::Value::Member> members;
  members.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    members.emplace_back(names[i], cellToJson(statement.columnValue(static_cast<int>(i))));
  }
  return json::Value::object(std::move(members));
}

// Reads the column names afresh on every call.
json::Value rowToJson(const Statement& statement) { return rowToJson(statement, columnNames(statement)); }

}  // namespace kiv::db
