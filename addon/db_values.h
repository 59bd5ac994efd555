// Values between JavaScript and the database: statement parameters from
// JavaScript values, result rows as plain JavaScript objects.
#pragma once

#include <node_api.h>

#include <string>
#include <vector>

#include "core/db.h"

namespace kiv_napi {

// One parameter: a whole number of magnitude up to 2^53 - 1 binds as an
// integer, any other number (fractions, 2^53 and beyond, NaN, infinities)
// as a real; strings as text, booleans as 1 / 0, undefined and null as
// NULL. Anything else: std::invalid_argument
// `name` + " 只支持 number / string / boolean / null".
kiv::db::Value toDbValue(napi_env env, napi_value value, const std::string& name);

// An array of parameters; value i binds at SQL position i + 1. Not an array:
// `name` + " 必须是数组"; an element is converted under `name[i]`, and holes
// read as undefined (NULL). Elements past kiv::db::kMaxParameters + 1 are
// not read: the list cannot bind whole anyway.
std::vector<kiv::db::Value> getDbParams(napi_env env, napi_value value, const char* name);

// Steps `statement` to its end and returns its rows: one object per row,
// keyed by column name in column order (a repeated name keeps the last
// column's value at the first one's place); NULL as null, integers and reals
// as numbers, text and BLOB bytes as strings. A failing step throws and
// nothing is returned.
napi_value statementRowsToJs(napi_env env, kiv::db::Statement& statement);

}  // namespace kiv_napi
