// Reading a result row of the photo statements by column name. The first
// column of a name counts; a missing column and a NULL value both read as
// absent. Names are looked up once per statement (they cannot change
// between its rows), then every row is read by position.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.h"

namespace kiv::photo {

class Row {
 public:
  // A column's position, or kMissing when the statement has no such column.
  static constexpr int kMissing = -1;

  // `statement` must outlive the reader; its column names are read now.
  explicit Row(const kiv::db::Statement& statement) : statement_(statement) {
    const int count = statement.columnCount();
    names_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) names_.push_back(statement.columnName(i));
  }

  int column(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (names_[i] == name) return static_cast<int>(i);
    }
    return kMissing;
  }

  // The value in SQLite's text form (numbers included).
  std::optional<std::string> text(int column) const {
    if (isAbsent(column)) return std::nullopt;
    return statement_.columnText(column);
  }
  std::string textOr(int column, std::string fallback) const {
    if (isAbsent(column)) return fallback;
    return statement_.columnText(column);
  }
  // The value read as a double (SQLite's conversion).
  std::optional<double> number(int column) const {
    if (isAbsent(column)) return std::nullopt;
    return statement_.columnDouble(column);
  }
  // False when absent, else whether the value read as an integer is not 0.
  bool flag(int column) const { return !isAbsent(column) && statement_.columnInt(column) != 0; }

  std::optional<std::string> text(std::string_view name) const { return text(column(name)); }
  std::string textOr(std::string_view name, std::string fallback) const {
    return textOr(column(name), std::move(fallback));
  }

 private:
  const kiv::db::Statement& statement_;
  std::vector<std::string> names_;

  bool isAbsent(int column) const { return column == kMissing || statement_.columnIsNull(column); }
};

}  // namespace kiv::photo
