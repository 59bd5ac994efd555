// Result rows as JSON values, for services that hand rows back as JSON text
// (photo and track listings, project packages) rather than as JavaScript
// objects (those are built by addon/db_values.h).
//
// The row rule: one member per column, in column order, keyed by the column
// name; INTEGER and REAL columns become numbers (64-bit integers as doubles,
// so exact only up to 2^53), TEXT and BLOB columns become strings holding
// their bytes unchanged, NULL becomes null. A JSON object may hold a key
// twice, so a repeated column name ("SELECT 1 AS a, 2 AS a") keeps both
// members, unlike a JavaScript object.
#pragma once

#include <string>
#include <vector>

#include "core/db.h"
#include "core/json.h"

namespace kiv::db {

// The statement's column names in column order. Names do not change between
// the rows of one run, so callers walking many rows read them once.
std::vector<std::string> columnNames(const Statement& statement);

// The current row of `statement` (a step just returned true) as a JSON
// object keyed by `names` (from columnNames of the same statement).
json::Value rowToJson(const Statement& statement, const std::vector<std::string>& names);

// The same, reading the names from the statement.
json::Value rowToJson(const Statement& statement);

}  // namespace kiv::db
