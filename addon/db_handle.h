// The database handle: an open kiv::db::Database behind the external that
// dbOpen returns (the handle pattern is in handle.h).
//
// A database handle is open from dbOpen until dbClose, closed from then on,
// and gone once the host collects it; the finalizer closes a connection that
// dbClose left open.
//
// Beyond the bare pattern, a call that uses the connection marks it in use
// (DatabaseInUse): JavaScript code that runs in the middle of such a call (a
// getter on a parameter array, a setter on Object.prototype met while rows
// are built) may call dbClose on the same handle, and deleting the
// connection under the running statement would leave that statement on a
// dead connection. Such a dbClose marks the handle closed at once (every
// later call sees "数据库已关闭") and the connection closes when the last
// call using it ends.
#pragma once

#include <node_api.h>

#include <memory>
#include <string>

#include "addon/handle.h"
#include "core/db.h"

namespace kiv_napi {

struct DatabaseHandle {
  static constexpr HandleKind kKind = HandleKind::Database;

  std::unique_ptr<kiv::db::Database> database;  // null once the connection is closed
  std::string path;                             // as dbOpen was given it
  bool closed = false;                          // set by dbClose
  int callsInProgress = 0;                      // calls using the connection right now
};

// Opens a connection on `path` and returns the new handle; opening errors
// pass through and leave nothing open.
napi_value createDatabaseHandle(napi_env env, const std::string& path);

// The Node-API finalizer of a database handle.
void finalizeDatabase(napi_env env, void* data, void* hint);

// The open record behind `value`. Not a database handle: std::invalid_argument
// `name` + " 必须是 dbOpen 返回的数据库句柄"; closed: std::runtime_error
// "数据库已关闭".
DatabaseHandle* getDatabaseHandle(napi_env env, napi_value value, const char* name);

// dbClose: closes the handle's connection (at once, or when the calls using
// it end) and marks it closed; a closed handle is left as it is. Refuses a
// value that is not a database handle as getDatabaseHandle does with "db".
void closeDatabaseHandle(napi_env env, napi_value value);

// The connection of an open handle for the length of one call.
class DatabaseInUse {
 public:
  // Throws "数据库已关闭" when the handle has been closed.
  explicit DatabaseInUse(DatabaseHandle& handle);
  ~DatabaseInUse();
  DatabaseInUse(const DatabaseInUse&) = delete;
  DatabaseInUse& operator=(const DatabaseInUse&) = delete;

  kiv::db::Database& database() const { return *handle_.database; }

 private:
  DatabaseHandle& handle_;
};

}  // namespace kiv_napi
