// kiv::db over the SQLite 3 C interface (open_v2, prepare_v2, bind, step,
// column_*, exec, close_v2).
//
// Departures from the plainest wrapper, each for a sound reason:
//  - the connection is opened by the UTF-8 path (read-write, created when
//    missing: the flags of sqlite3_open16). A connection opened by the UTF-16
//    path makes any database whose first table it creates a UTF-16 database,
//    whose BLOBs no longer read back byte for byte as text and whose texts
//    are converted on every write; the UTF-16 step would also turn path
//    bytes that are not UTF-8 into U+FFFD and so name another file;
//  - connections are closed with sqlite3_close_v2, so a connection whose
//    statements outlive it is closed when the last one is finalized instead
//    of staying open for good;
//  - at opening, busy_timeout is set before journal_mode=WAL: switching to
//    WAL needs a lock, and without the timeout a lock held elsewhere would
//    make the (deliberately silent) WAL setting fail at once;
//  - count() quotes the table name as an SQL identifier instead of pasting
//    it into the SQL; schema-qualified names are therefore not supported;
//  - a failure on a statement whose handle is null (a text with no
//    statement) is described by SQLite's text for the result code, because
//    the connection's own message would still read "not an error";
//  - columnText reads a BLOB with SQLite's BLOB reader, so that its bytes
//    come back unchanged also from a UTF-16 database (made elsewhere), where
//    SQLite's text reader would decode them as UTF-16;
//  - a path holding a zero byte is refused at opening (SQLite would open the
//    shorter path before it), and SQL longer than SQLite's int length
//    parameter can carry is refused before preparing.
#include "core/db.h"

#include <sqlite3.h>

#include <climits>
#include <utility>

#include "core/fs.h"

namespace kiv::db {

namespace {

// "SQLite 错误 (rc): " + the connection's message, or SQLite's general text
// for rc when there is no connection to ask.
std::string sqliteMessage(sqlite3* connection, int rc) {
  const char* text = connection != nullptr ? sqlite3_errmsg(connection) : sqlite3_errstr(rc);
  std::string message = "SQLite 错误 (" + std::to_string(rc) + "): ";
  if (text != nullptr) message += text;
  return message;
}

[[noreturn]] void failPrepare(sqlite3* connection, int rc, const std::string& sql) {
  throw Error(sqliteMessage(connection, rc) + " | SQL: " + sql, rc);
}

// Prepares the first statement of `sql` (explicit length: the text may hold
// zero bytes). A text without a statement leaves *out null.
void prepareFirst(sqlite3* connection, const std::string& sql, sqlite3_stmt** out) {
  *out = nullptr;
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) failPrepare(nullptr, SQLITE_TOOBIG, sql);
  const int rc = sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), out, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(*out);
    *out = nullptr;
    failPrepare(connection, rc, sql);
  }
}

// Double quotes around the name, inner double quotes doubled.
std::string quoteIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (const char c : name) {
    quoted.push_back(c);
    if (c == '"') quoted.push_back('"');
  }
  quoted.push_back('"');
  return quoted;
}

void finalizeSlot(sqlite3_stmt*& slot) noexcept {
  sqlite3_finalize(slot);
  slot = nullptr;
}

}  // namespace

Error::Error(const std::string& message, int code) : std::runtime_error(message), code_(code) {}

// ---- Value -----------------------------------------------------------------

Value Value::null() { return Value{}; }

Value Value::of(long long v) {
  Value value;
  value.kind = Kind::Integer;
  value.integer = v;
  return value;
}

Value Value::of(double v) {
  Value value;
  value.kind = Kind::Real;
  value.real = v;
  return value;
}

Value Value::of(std::string v) {
  Value value;
  value.kind = Kind::Text;
  value.text = std::move(v);
  return value;
}

Value Value::of(const char* v) { return of(std::string(v != nullptr ? v : "")); }

// ---- Statement ---------------------------------------------------------------

Statement::Statement(Database& db, const std::string& sql) : db_(&db), stmt_(nullptr) {
  prepareFirst(db.connection_, sql, &stmt_);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

void Statement::fail(int rc) const {
  // Without a handle the connection's message describes an earlier call.
  sqlite3* connection = (stmt_ != nullptr && db_ != nullptr) ? db_->connection_ : nullptr;
  throw Error(sqliteMessage(connection, rc), rc);
}

void Statement::bind(int index, const Value& v) {
  int rc = SQLITE_OK;
  switch (v.kind) {
    case Value::Kind::Null:
      rc = sqlite3_bind_null(stmt_, index);
      break;
    case Value::Kind::Integer:
      rc = sqlite3_bind_int64(stmt_, index, v.integer);
      break;
    case Value::Kind::Real:
      rc = sqlite3_bind_double(stmt_, index, v.real);
      break;
    case Value::Kind::Text:
      rc = sqlite3_bind_text64(stmt_, index, v.text.data(), v.text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    default:
      return;  // a value of no known kind is skipped
  }
  if (rc != SQLITE_OK) fail(rc);
}

void Statement::bindAll(const std::vector<Value>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Positions beyond INT_MAX cannot exist; SQLite refuses the first
    // surplus position with its range error long before that.
    bind(static_cast<int>(i + 1), values[i]);
  }
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(rc);
}

void Statement::run() {
  while (step()) {
  }
  reset();
}

void Statement::reset() { sqlite3_reset(stmt_); }

std::int64_t Statement::columnInt(int i) const { return stmt_ != nullptr ? sqlite3_column_int64(stmt_, i) : 0; }

double Statement::columnDouble(int i) const { return stmt_ != nullptr ? sqlite3_column_double(stmt_, i) : 0.0; }

std::string Statement::columnText(int i) const {
  if (stmt_ == nullptr) return {};
  // A BLOB is read as a BLOB: asked for as text, SQLite would decode its
  // bytes in the database's encoding, which changes them in a UTF-16
  // database. Anything else: text first, then the length of that form.
  const bool blob = sqlite3_column_type(stmt_, i) == SQLITE_BLOB;
  const auto* text = blob ? static_cast<const char*>(sqlite3_column_blob(stmt_, i))
                          : reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  const int bytes = sqlite3_column_bytes(stmt_, i);
  if (text == nullptr || bytes <= 0) return {};
  return std::string(text, static_cast<std::size_t>(bytes));
}

bool Statement::columnIsNull(int i) const {
  return stmt_ == nullptr || sqlite3_column_type(stmt_, i) == SQLITE_NULL;
}

Value Statement::columnValue(int i) const {
  if (stmt_ == nullptr) return Value::null();
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER:
      return Value::of(static_cast<long long>(sqlite3_column_int64(stmt_, i)));
    case SQLITE_FLOAT:
      return Value::of(sqlite3_column_double(stmt_, i));
    case SQLITE_NULL:
      return Value::null();
    default:  // TEXT and BLOB
      return Value::of(columnText(i));
  }
}

int Statement::columnCount() const { return stmt_ != nullptr ? sqlite3_column_count(stmt_) : 0; }

std::string Statement::columnName(int i) const {
  if (stmt_ == nullptr) return {};
  const char* name = sqlite3_column_name(stmt_, i);
  return name != nullptr ? std::string(name) : std::string();
}

// ---- Database ----------------------------------------------------------------

Database::Database(const std::string& path) : path_(path) {
  if (path.find('\0') != std::string::npos) {
    throw Error("打开数据库失败 " + path + ": " + sqliteMessage(nullptr, SQLITE_CANTOPEN), SQLITE_CANTOPEN);
  }
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // The message comes from the handle SQLite returned, while it is open.
    const std::string message = "打开数据库失败 " + path + ": " + sqliteMessage(handle, rc);
    sqlite3_close_v2(handle);
    throw Error(message, rc);
  }
  connection_ = handle;
  try {
    exec("PRAGMA busy_timeout=5000");
    try {
      exec("PRAGMA journal_mode=WAL");
    } catch (const Error&) {
      // A database that cannot use write-ahead logging keeps its mode.
    }
    exec("PRAGMA synchronous=NORMAL");
    exec("PRAGMA foreign_keys=ON");
  } catch (...) {
    close();
    throw;
  }
}

Database::~Database() { close(); }

void Database::close() noexcept {
  // The control statements belong to this connection: they go first.
  releaseControlStatements();
  sqlite3_close_v2(connection_);
  connection_ = nullptr;
}

Database::Database(Database&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      path_(std::move(other.path_)),
      journalMode_(std::move(other.journalMode_)) {
  // The source's control statements are bound to the connection it gave up.
  other.releaseControlStatements();
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    other.releaseControlStatements();
    connection_ = std::exchange(other.connection_, nullptr);
    path_ = std::move(other.path_);
    journalMode_ = std::move(other.journalMode_);
  }
  return *this;
}

void Database::exec(const std::string& sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(connection_, sql.c_str(), nullptr, nullptr, &error);
  if (rc == SQLITE_OK) return;
  std::string message = error != nullptr ? std::string(error) : sqliteMessage(connection_, rc);
  sqlite3_free(error);
  throw Error(message, rc);
}

Statement Database::prepare(const std::string& sql) { return Statement(*this, sql); }

std::int64_t Database::queryInt(const std::string& sql, const std::vector<Value>& params) {
  Statement statement(*this, sql);
  statement.bindAll(params);
  return statement.step() ? statement.columnInt(0) : 0;
}

std::string Database::queryText(const std::string& sql, const std::vector<Value>& params) {
  Statement statement(*this, sql);
  statement.bindAll(params);
  return statement.step() ? statement.columnText(0) : std::string();
}

void Database::run(const std::string& sql, const std::vector<Value>& params) {
  Statement statement(*this, sql);
  statement.bindAll(params);
  statement.run();
}

std::int64_t Database::count(const std::string& table) {
  return queryInt("SELECT COUNT(*) FROM " + quoteIdentifier(table), {});
}

void Database::executeFile(const std::string& path) { exec(fs::readFileUtf8(path)); }

const std::string& Database::journalMode() {
  if (journalMode_.empty()) journalMode_ = queryText("PRAGMA journal_mode", {});
  return journalMode_;
}

void Database::stepControl(sqlite3_stmt*& slot, const char* text) {
  if (slot == nullptr) prepareFirst(connection_, text, &slot);
  const int rc = sqlite3_step(slot);
  // The message is taken before the reset, which must happen in any case.
  std::string message;
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) message = sqliteMessage(connection_, rc);
  sqlite3_reset(slot);
  if (!message.empty()) throw Error(message, rc);
}

void Database::begin() { stepControl(begin_, "BEGIN"); }

void Database::commit() { stepControl(commit_, "COMMIT"); }

void Database::rollback() noexcept {
  if (connection_ == nullptr) return;
  try {
    stepControl(rollback_, "ROLLBACK");
  } catch (...) {
    // Rolling back is a clean-up step: its failures (no transaction
    // active, out of memory) are not the caller's to handle.
  }
}

int Database::changes() const { return connection_ != nullptr ? sqlite3_changes(connection_) : 0; }

std::int64_t Database::lastInsertRowId() const {
  return connection_ != nullptr ? sqlite3_last_insert_rowid(connection_) : 0;
}

void Database::releaseControlStatements() noexcept {
  finalizeSlot(begin_);
  finalizeSlot(commit_);
  finalizeSlot(rollback_);
}

// ---- Transaction -------------------------------------------------------------

Transaction::Transaction(Database& db) : db_(&db) {
  db.begin();
  active_ = true;
}

Transaction::~Transaction() {
  if (active_) db_->rollback();
}

void Transaction::commit() {
  if (!active_) return;
  db_->commit();
  active_ = false;
}

}  // namespace kiv::db
