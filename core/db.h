// kiv::db: the kernel's only road to SQLite. A thin layer of four value types
// and one scope guard over the SQLite 3 C interface: a connection opened from
// a UTF-8 path, statements prepared on it with binding by position, stepping
// and typed column readers, and a transaction guard.
//
// Every SQLite failure becomes kiv::db::Error with one of these messages
// (rc in decimal, msg = SQLite's message for the connection):
//   opening                      "打开数据库失败 " + path + ": SQLite 错误 (rc): msg"
//   preparing (also queries and  "SQLite 错误 (rc): msg | SQL: " + sql
//   the control statements)
//   binding, stepping, running   "SQLite 错误 (rc): msg"
//   exec, executeFile, settings  SQLite's own script error text, unchanged
//
// Lifetimes: a Statement must be destroyed before the Database it was
// prepared on. Both are movable, not copyable, and used by one thread at a
// time; they take no locks of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kiv::db {

// The most parameters one statement can take: SQLite's variable-number
// limit as this build compiles it (its default), which nothing in the kernel
// lowers or raises. A longer value list always fails when it is bound.
inline constexpr std::size_t kMaxParameters = 32766;

// A database failure: the message (what()) and SQLite's result code.
class Error : public std::runtime_error {
 public:
  Error(const std::string& message, int code);
  int code() const noexcept { return code_; }

 private:
  int code_;
};

// One statement parameter or column value. Fields the kind does not use are
// 0, 0.0 and empty.
struct Value {
  enum class Kind { Null = 0, Integer = 1, Real = 2, Text = 3 };

  Kind kind = Kind::Null;
  std::int64_t integer = 0;
  double real = 0.0;
  // UTF-8 as SQLite stores it; a column read as Text may carry BLOB bytes.
  std::string text;

  static Value null();
  static Value of(long long v);
  // int64_t is long on Linux and int promotes ambiguously between long long
  // and double: these two keep every signed integer an Integer.
  static Value of(long v) { return of(static_cast<long long>(v)); }
  static Value of(int v) { return of(static_cast<long long>(v)); }
  static Value of(double v);
  static Value of(std::string v);
  // A null pointer gives the empty text.
  static Value of(const char* v);
};

class Database;

// One prepared statement. A text that holds no statement (empty, blanks or
// comments only) prepares successfully with a null handle; stepping it then
// fails with result code 21.
class Statement {
 public:
  // Prepares the first SQL statement of `sql`; the rest of the text is
  // ignored without error.
  Statement(Database& db, const std::string& sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds at the 1-based position `index`; text is copied by SQLite at once.
  void bind(int index, const Value& v);
  // Binds values[i] at position i + 1; earlier bindings are not cleared.
  void bindAll(const std::vector<Value>& values);
  // True when a row is ready, false when the statement is done.
  bool step();
  // Steps until done (rows are skipped), then resets.
  void run();
  // Makes the statement runnable again; bindings stay.
  void reset();

  // Column readers for the current row (0-based column), with SQLite's own
  // conversions: NULL reads as 0 / 0.0 / empty text.
  std::int64_t columnInt(int i) const;
  double columnDouble(int i) const;
  std::string columnText(int i) const;
  bool columnIsNull(int i) const;
  Value columnValue(int i) const;
  int columnCount() const;
  std::string columnName(int i) const;

 private:
  Database* db_;        // not owning
  sqlite3_stmt* stmt_;  // owning, possibly null

  [[noreturn]] void fail(int rc) const;
};

// One SQLite connection with the kernel's settings: busy timeout 5000 ms,
// write-ahead logging when the file allows it, synchronous=NORMAL, foreign
// keys on.
class Database {
 public:
  explicit Database(const std::string& path);
  ~Database();
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs every statement of `sql` (up to its first zero byte), no rows.
  void exec(const std::string& sql);
  Statement prepare(const std::string& sql);
  // First column of the first row, or 0 / the empty text when there is none.
  std::int64_t queryInt(const std::string& sql, const std::vector<Value>& params = {});
  std::string queryText(const std::string& sql, const std::vector<Value>& params = {});
  // Prepares, binds, steps until done, resets and finalizes.
  void run(const std::string& sql, const std::vector<Value>& params = {});
  // SELECT COUNT(*) of the table, its name quoted as an SQL identifier.
  std::int64_t count(const std::string& table);
  // Reads the file whole and runs it as exec does.
  void executeFile(const std::string& path);
  // "PRAGMA journal_mode", read once and kept (an empty answer is asked again).
  const std::string& journalMode();

  void begin();
  void commit();
  // Never throws; does nothing without a connection.
  void rollback() noexcept;

  int changes() const;
  std::int64_t lastInsertRowId() const;

  // Finalizes the cached BEGIN / COMMIT / ROLLBACK statements.
  void releaseControlStatements() noexcept;

 private:
  friend class Statement;

  sqlite3* connection_ = nullptr;  // owning; null when closed or moved away
  std::string path_;
  std::string journalMode_;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;

  void stepControl(sqlite3_stmt*& slot, const char* text);
  void close() noexcept;
};

// Scope guard: BEGIN at construction, ROLLBACK at destruction unless
// committed. A failing COMMIT throws and leaves the guard active.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();

 private:
  Database* db_;
  bool active_ = false;
};

}  // namespace kiv::db
