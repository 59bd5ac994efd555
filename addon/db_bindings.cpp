// The database functions: dbOpen, dbQuery, dbExec, dbExecScript, dbClose,
// dbCount and benchDbQuery. The host's SQL reaches SQLite unchanged.
//
// Behaviours the host relies on:
//  - dbQuery, dbExec and benchDbQuery prepare only the first statement of
//    their text (the rest is ignored); dbExecScript runs them all;
//  - `changes` and `lastInsertRowId` are SQLite's values for the connection,
//    so a statement that changes nothing leaves the previous ones;
//  - only dbOpen and dbCount refuse a path that names nothing, so that a
//    mistyped path never leaves an empty database file behind;
//  - arguments are converted in signature order, and a handle is checked
//    again after its parameter array was read, since reading an array can
//    run the host's code (a getter), which may have closed the handle.
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "addon/bench.h"
#include "addon/binding.h"
#include "addon/callbacks.h"
#include "addon/db_handle.h"
#include "addon/db_values.h"
#include "core/db.h"
#include "core/fs.h"

namespace kiv_napi {

namespace {

// The common arguments of dbQuery, dbExec and benchDbQuery: (db, sql, params).
struct StatementCall {
  DatabaseHandle* handle = nullptr;
  std::string sql;
  std::vector<kiv::db::Value> params;
};

// Reads db, sql and, when it came and is neither undefined nor null, params.
StatementCall readStatementCall(napi_env env, const std::vector<napi_value>& args) {
  StatementCall call;
  call.handle = getDatabaseHandle(env, args[0], "db");
  call.sql = getString(env, args[1], "sql");
  if (args.size() > 2 && typeOf(env, args[2]) > kTypeNull) call.params = getDbParams(env, args[2], "params");
  return call;
}

kiv::db::Statement prepareBound(kiv::db::Database& db, const StatementCall& call) {
  kiv::db::Statement statement = db.prepare(call.sql);
  statement.bindAll(call.params);
  return statement;
}

void requireExistingFile(const std::string& path) {
  if (!kiv::fs::exists(path)) throw std::runtime_error("数据库文件不存在: " + path);
}

// What column 0 adds to the benchmark's checksum.
double checksumTerm(const kiv::db::Value& v) {
  using Kind = kiv::db::Value::Kind;
  switch (v.kind) {
    case Kind::Integer:
      return static_cast<double>(v.integer);
    case Kind::Real:
      return v.real;
    case Kind::Text:
      return static_cast<double>(v.text.size());
    case Kind::Null:
      break;
  }
  return 0.0;
}

napi_value dbOpenBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 1);
  requireArgs(args, 1, "dbOpen(path) 需要 1 个字符串参数");
  const std::string path = getString(env, args[0], "path");
  // A directory passes here and then fails to open with SQLite's error.
  requireExistingFile(path);
  return createDatabaseHandle(env, path);
}

napi_value dbQueryBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 3);
  requireArgs(args, 2, "dbQuery(db, sql, params?) 需要至少 2 个参数");
  const StatementCall call = readStatementCall(env, args);
  DatabaseInUse use(*call.handle);
  kiv::db::Statement statement = prepareBound(use.database(), call);
  return statementRowsToJs(env, statement);
}

napi_value dbExecBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 3);
  requireArgs(args, 2, "dbExec(db, sql, params?) 需要至少 2 个参数");
  const StatementCall call = readStatementCall(env, args);
  double changes = 0;
  double lastInsertRowId = 0;
  {
    DatabaseInUse use(*call.handle);
    prepareBound(use.database(), call).run();
    changes = use.database().changes();
    lastInsertRowId = static_cast<double>(use.database().lastInsertRowId());
  }
  napi_value result = createObject(env);
  setNumber(env, result, "changes", changes);
  setNumber(env, result, "lastInsertRowId", lastInsertRowId);
  return result;
}

napi_value dbExecScriptBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 2);
  requireArgs(args, 2, "dbExecScript(db, sql) 需要 2 个参数");
  DatabaseHandle* handle = getDatabaseHandle(env, args[0], "db");
  const std::string sql = getString(env, args[1], "sql");
  double changes = 0;
  {
    DatabaseInUse use(*handle);
    use.database().exec(sql);
    changes = use.database().changes();
  }
  napi_value result = createObject(env);
  setNumber(env, result, "changes", changes);
  return result;
}

napi_value dbCloseBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 1);
  requireArgs(args, 1, "dbClose(db) 需要 1 个数据库句柄参数");
  closeDatabaseHandle(env, args[0]);
  return createBoolean(env, true);
}

napi_value dbCountBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 2);
  requireArgs(args, 2, "dbCount(sqlitePath, sql) 需要 2 个字符串参数");
  const std::string path = getString(env, args[0], "sqlitePath");
  const std::string sql = getString(env, args[1], "sql");
  requireExistingFile(path);
  kiv::db::Database db(path);
  return createInt64(env, db.queryInt(sql, {}));
}

napi_value benchDbQueryBody(napi_env env, napi_callback_info info) {
  const auto args = getArgs(env, info, 4);
  requireArgs(args, 4, "benchDbQuery(db, sql, params, iterations) 需要 4 个参数");
  const StatementCall call = readStatementCall(env, args);
  const std::uint64_t count = benchIterationCount(getDouble(env, args[3], "iterations"));

  double checksum = 0;
  double rowsPerQuery = 0;
  double totalMicros = 0;
  {
    DatabaseInUse use(*call.handle);
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t n = 0; n < count; ++n) {
      kiv::db::Statement statement = prepareBound(use.database(), call);
      std::uint64_t rows = 0;
      while (statement.step()) {
        checksum += checksumTerm(statement.columnValue(0));
        ++rows;
      }
      rowsPerQuery = static_cast<double>(rows);
    }
    totalMicros = elapsedMicros(start, std::chrono::steady_clock::now());
  }
  napi_value result = createObject(env);
  setNumber(env, result, "iterations", static_cast<double>(count));
  setNumber(env, result, "rowsPerQuery", rowsPerQuery);
  setNumber(env, result, "totalMicros", totalMicros);
  setNumber(env, result, "microsPerQuery", totalMicros / static_cast<double>(count));
  setNumber(env, result, "checksum", checksum);
  return result;
}

}  // namespace

napi_value DbOpen(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return dbOpenBody(env, info); });
}

napi_value DbQuery(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return dbQueryBody(env, info); });
}

napi_value DbExec(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return dbExecBody(env, info); });
}

napi_value DbExecScript(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return dbExecScriptBody(env, info); });
}

napi_value DbClose(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return dbCloseBody(env, info); });
}

napi_value DbCount(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return dbCountBody(env, info); });
}

napi_value BenchDbQuery(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] { return benchDbQueryBody(env, info); });
}

}  // namespace kiv_napi
