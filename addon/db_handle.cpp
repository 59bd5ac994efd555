// The database handle: creation, finalizer, look-up, closing and the in-use
// mark that defers a close made while a call still runs a statement.
#include "addon/db_handle.h"

#include <stdexcept>

namespace kiv_napi {

namespace {

constexpr const char* kClosedMessage = "数据库已关闭";

bool isOpen(const DatabaseHandle& handle) { return handle.database != nullptr && !handle.closed; }

std::string refusalText(const char* name) { return std::string(name) + " 必须是 dbOpen 返回的数据库句柄"; }

}  // namespace

napi_value createDatabaseHandle(napi_env env, const std::string& path) {
  auto handle = std::make_unique<DatabaseHandle>();
  handle->path = path;
  handle->database = std::make_unique<kiv::db::Database>(path);
  return createHandle(env, std::move(handle), finalizeDatabase);
}

void finalizeDatabase(napi_env env, void* data, void* hint) { finalizeHandle<DatabaseHandle>(env, data, hint); }

DatabaseHandle* getDatabaseHandle(napi_env env, napi_value value, const char* name) {
  DatabaseHandle* handle = findHandle<DatabaseHandle>(env, value, refusalText(name));
  if (!isOpen(*handle)) throw std::runtime_error(kClosedMessage);
  return handle;
}

void closeDatabaseHandle(napi_env env, napi_value value) {
  DatabaseHandle* handle = findHandle<DatabaseHandle>(env, value, refusalText("db"));
  handle->closed = true;
  if (handle->callsInProgress == 0) handle->database.reset();
}

DatabaseInUse::DatabaseInUse(DatabaseHandle& handle) : handle_(handle) {
  if (!isOpen(handle)) throw std::runtime_error(kClosedMessage);
  ++handle_.callsInProgress;
}

DatabaseInUse::~DatabaseInUse() {
  // The last call out carries out a dbClose made while it ran.
  if (--handle_.callsInProgress == 0 && handle_.closed) handle_.database.reset();
}

}  // namespace kiv_napi
