// kiv::db against real SQLite files: opening and its settings, the message
// forms, statements and their columns, control statements, transactions, and
// what the linked SQLite build offers to the host's SQL.
#include "core/db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "core/fs.h"
#include "tests/cpp/scratch_dir.h"

namespace {

using kiv::db::Database;
using kiv::db::Error;
using kiv::db::Statement;
using kiv::db::Transaction;
using kiv::db::Value;
using kiv_test::ScratchDir;

// Holds the message and the SQLite result code of one kiv::db::Error, so a test can compare both
// with plain EXPECT_EQ.
struct Caught {
  std::string message;
  int code = 0;
};

// Runs f and returns what its kiv::db::Error carried. If f returns normally, the result is "<no
// error>" with code 0, so a call that should have thrown fails the message check. Exceptions of
// any other type are not caught here and leave the test.
Caught caught(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return {e.what(), e.code()};
  }
  return {"<no error>", 0};
}

// Each test gets a fresh scratch directory. The first test asserts that path does not exist yet.
// dir is declared before path so that it is constructed first, because path's initializer calls
// dir.file.
class DbTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string path = dir.file("project.db");
};

TEST_F(DbTest, OpeningCreatesTheFileWithTheConnectionSettings) {
  ASSERT_FALSE(kiv::fs::exists(path));
  Database db(path);
  EXPECT_TRUE(kiv::fs::exists(path));
  // journalMode reports the mode in SQLite's lowercase spelling.
  EXPECT_EQ(db.journalMode(), "wal");
  EXPECT_EQ(db.queryInt("PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(db.queryInt("PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(db.queryInt("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(db.queryInt("PRAGMA recursive_triggers"), 1);
  // Texts and BLOB bytes are stored as they are, not converted to UTF-16.
  EXPECT_EQ(db.queryText("PRAGMA encoding"), "UTF-8");
}

TEST_F(DbTest, JournalModeIsReadOnce) {
  Database db(path);
  const std::string& first = db.journalMode();
  EXPECT_EQ(first, "wal");
  db.exec("PRAGMA journal_mode=DELETE");
  EXPECT_EQ(db.queryText("PRAGMA journal_mode"), "delete");
  EXPECT_EQ(db.journalMode(), "wal");
  EXPECT_EQ(&db.journalMode(), &first);
}

TEST_F(DbTest, WalIsReachedEvenWhileAnotherConnectionHoldsALock) {
  { Database create(path); }
  // Another connection takes the file back to rollback journaling and holds
  // an exclusive lock for a moment; opening must wait for it.
  sqlite3* other = nullptr;
  // A raw second connection, opened outside kiv::db, so the Database under test has to contend
  // with it.
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // Switches the file to rollback journaling and leaves an exclusive transaction open, with an
  // uncommitted CREATE TABLE inside it.
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE; CREATE TABLE t(x);", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  // Commits after 300 ms and so releases the lock. That is well inside the 5000 ms busy timeout
  // that the first test checks.
  std::thread holder([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  // Can only finish its setup once the holder thread has committed.
  Database db(path);
  holder.join();
  sqlite3_close_v2(other);
  // The file is in WAL mode despite the other connection's switch. The table committed by the
  // other connection is visible and still empty.
  EXPECT_EQ(db.journalMode(), "wal");
  EXPECT_EQ(db.count("t"), 0);
}

TEST_F(DbTest, AFileThatIsNoDatabaseIsRefusedWithSqlitesText) {
  // 4096 bytes of text fill a whole page but carry no SQLite header. The error is SQLite's bare
  // text, with no prefix and no path.
  kiv::fs::writeFileUtf8(path, std::string(4096, 'x'));
  const Caught e = caught([&] { Database db(path); });
  EXPECT_EQ(e.message, "file is not a database");
  EXPECT_EQ(e.code, SQLITE_NOTADB);
}

// A directory cannot be opened. The message combines the opening prefix, the path and SQLite's
// standard form with code 14.
TEST_F(DbTest, ADirectoryIsRefusedWithTheOpeningForm) {
  const std::string folder = dir.path().string();
  const Caught e = caught([&] { Database db(folder); });
  EXPECT_EQ(e.message, "打开数据库失败 " + folder + ": SQLite 错误 (14): unable to open database file");
  EXPECT_EQ(e.code, SQLITE_CANTOPEN);
}

// std::string("\0x", 2) appends a zero byte and an 'x', so the path has a zero inside it.
TEST_F(DbTest, APathWithAZeroByteOpensNothing) {
  const std::string withZero = path + std::string("\0x", 2);
  const Caught e = caught([&] { Database db(withZero); });
  EXPECT_EQ(e.code, SQLITE_CANTOPEN);
  EXPECT_EQ(e.message, "打开数据库失败 " + path);  // what() ends at the zero byte
  // Nothing is created at the part of the path before the zero byte, so the whole path is refused
  // rather than cut short at the zero.
  EXPECT_FALSE(kiv::fs::exists(path));
}

// Three message forms. Errors while preparing end with " | SQL: " and the statement text. Errors
// while stepping carry only SQLite's form. Errors from exec are SQLite's bare message.
TEST_F(DbTest, MessageFormsOfPreparingSteppingAndExec) {
  Database db(path);
  db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT NOT NULL)");

  Caught e = caught([&] { db.queryInt("SELECT * FROM nope"); });
  EXPECT_EQ(e.message, "SQLite 错误 (1): no such table: nope | SQL: SELECT * FROM nope");
  EXPECT_EQ(e.code, SQLITE_ERROR);

  // Binding NULL to a NOT NULL column fails at step, so the message has no SQL suffix.
  e = caught([&] { db.run("INSERT INTO t(name) VALUES (?)", {Value::null()}); });
  EXPECT_EQ(e.message, "SQLite 错误 (19): NOT NULL constraint failed: t.name");
  EXPECT_EQ(e.code, SQLITE_CONSTRAINT);

  // exec stops at the first failing statement. The INSERT before it has already run and is not
  // undone.
  e = caught([&] { db.exec("INSERT INTO t(name) VALUES ('a'); SELECT * FROM nope"); });
  EXPECT_EQ(e.message, "no such table: nope");
  EXPECT_EQ(db.count("t"), 1);  // statements before the failing one stay done
}

// queryInt prepares only the first statement and ignores the tail, so the INSERT never runs. exec
// runs both statements.
TEST_F(DbTest, QueryFunctionsRunOnlyTheFirstStatementExecRunsAll) {
  Database db(path);
  db.exec("CREATE TABLE t(x)");
  const std::string two = "SELECT 7; INSERT INTO t VALUES (1)";
  EXPECT_EQ(db.queryInt(two), 7);
  EXPECT_EQ(db.count("t"), 0);
  db.exec(two);
  EXPECT_EQ(db.count("t"), 1);
}

// When there is no row, or the value is NULL, queryInt gives 0 and queryText gives "". A bound
// text containing a zero byte comes back at full length. 1 << 40 needs 64-bit binding and reading.
TEST_F(DbTest, MissingRowsAndNullsReadAsZeroAndEmpty) {
  Database db(path);
  db.exec("CREATE TABLE t(x)");
  EXPECT_EQ(db.queryInt("SELECT x FROM t"), 0);
  EXPECT_EQ(db.queryText("SELECT x FROM t"), "");
  EXPECT_EQ(db.queryInt("SELECT NULL"), 0);
  EXPECT_EQ(db.queryText("SELECT NULL"), "");
  EXPECT_EQ(db.queryText("SELECT ?", {Value::of(std::string("a\0b", 3))}), std::string("a\0b", 3));
  EXPECT_EQ(db.queryInt("SELECT ? + ?", {Value::of(std::int64_t{1} << 40), Value::of(2)}), (1LL << 40) + 2);
}

// Empty text, blanks only, or a comment only each prepare to a statement with no columns. Stepping
// it raises SQLITE_MISUSE (21) in the SQLite error form.
TEST_F(DbTest, AnEmptyStatementPreparesButFailsToStep) {
  Database db(path);
  for (const char* text : {"", "  ", "-- only a comment\n"}) {
    Statement statement = db.prepare(text);
    EXPECT_EQ(statement.columnCount(), 0);
    const Caught e = caught([&] { statement.step(); });
    EXPECT_EQ(e.code, SQLITE_MISUSE);
    EXPECT_EQ(e.message, "SQLite 错误 (21): bad parameter or other API misuse");
  }
}

// bindAll binds by position starting at 1. ?1 gets 1, so "?1 IS NULL" is 0. ?2 stays NULL, so its
// check is 1. Passing more values than there are parameters raises SQLITE_RANGE.
TEST_F(DbTest, BindingFewerLeavesNullsMoreIsARangeError) {
  Database db(path);
  Statement statement = db.prepare("SELECT ?1 IS NULL, ?2 IS NULL");
  statement.bindAll({Value::of(1)});
  ASSERT_TRUE(statement.step());
  EXPECT_EQ(statement.columnInt(0), 0);
  EXPECT_EQ(statement.columnInt(1), 1);

  Statement surplus = db.prepare("SELECT ?");
  const Caught e = caught([&] { surplus.bindAll({Value::of(1), Value::of(2)}); });
  EXPECT_EQ(e.code, SQLITE_RANGE);
  EXPECT_EQ(e.message, "SQLite 错误 (25): column index out of range");
}

// Six columns: integer, real, text with a numeric prefix, NULL, a BLOB containing zero bytes, and
// a product that overflows.
TEST_F(DbTest, ColumnReadersFollowSqlitesTypes) {
  Database db(path);
  Statement s = db.prepare("SELECT 42 AS i, 2.5 AS r, '12.5abc' AS t, NULL AS n, x'00410042' AS b, 1e308 * 10");
  ASSERT_TRUE(s.step());
  ASSERT_EQ(s.columnCount(), 6);
  EXPECT_EQ(s.columnName(0), "i");
  // A column without an alias is named by its expression text.
  EXPECT_EQ(s.columnName(5), "1e308 * 10");

  const Value i = s.columnValue(0), r = s.columnValue(1), t = s.columnValue(2), n = s.columnValue(3),
              b = s.columnValue(4);
  EXPECT_EQ(i.kind, Value::Kind::Integer);
  EXPECT_EQ(i.integer, 42);
  EXPECT_EQ(r.kind, Value::Kind::Real);
  EXPECT_EQ(r.real, 2.5);
  EXPECT_EQ(t.kind, Value::Kind::Text);
  EXPECT_EQ(t.text, "12.5abc");
  EXPECT_EQ(n.kind, Value::Kind::Null);
  // A BLOB is reported with kind Text and its raw bytes, zero bytes included.
  EXPECT_EQ(b.kind, Value::Kind::Text);
  EXPECT_EQ(b.text, std::string("\0A\0B", 4));

  // Readers convert the way SQLite does. '12.5abc' reads as 12.5 and as 12, and 2.5 reads as 2.
  // 1e308 * 10 overflows to infinity, which SQLite prints as "Inf".
  EXPECT_EQ(s.columnDouble(2), 12.5);  // numeric prefix of the text
  EXPECT_EQ(s.columnInt(2), 12);
  EXPECT_EQ(s.columnInt(1), 2);
  EXPECT_EQ(s.columnText(0), "42");
  EXPECT_EQ(s.columnText(3), "");
  EXPECT_TRUE(s.columnIsNull(3));
  EXPECT_FALSE(s.columnIsNull(0));
  EXPECT_EQ(s.columnText(5), "Inf");
  EXPECT_FALSE(s.step());
}

TEST_F(DbTest, MaxParametersIsTheLinkedSqlitesLimit) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  // A limit argument of -1 reads SQLITE_LIMIT_VARIABLE_NUMBER without changing it. kMaxParameters
  // must equal that value.
  EXPECT_EQ(sqlite3_limit(raw, SQLITE_LIMIT_VARIABLE_NUMBER, -1), static_cast<int>(kiv::db::kMaxParameters));
  sqlite3_close_v2(raw);
  Database db(path);
  // A parameter number one above the limit is refused while preparing.
  const Caught e = caught([&] { db.prepare("SELECT ?" + std::to_string(kiv::db::kMaxParameters + 1)); });
  EXPECT_EQ(e.code, SQLITE_ERROR);
}

TEST_F(DbTest, BlobBytesComeBackUnchangedFromAUtf16Database) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "PRAGMA encoding='UTF-16le'; CREATE TABLE t(id, v);"
                              "INSERT INTO t VALUES (1, x'41420043'), (2, x'e6b58b'), (3, '测')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close_v2(raw);
  Database db(path);
  ASSERT_EQ(db.queryText("PRAGMA encoding"), "UTF-16le");
  Statement s = db.prepare("SELECT v FROM t ORDER BY id");
  // Both readers return BLOB bytes unchanged, zero byte and all, with no transcoding from UTF-16.
  // The UTF-16 text comes back as UTF-8.
  for (const std::string& expected : {std::string("AB\0C", 4), std::string("\xe6\xb5\x8b"), std::string("测")}) {
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.columnValue(0).text, expected);
    EXPECT_EQ(s.columnText(0), expected);
  }
}

// run resets the statement after stepping, so the same prepared INSERT can be rebound and run
// again. changes and lastInsertRowId reflect each run. The sum is 0+1+2 = 3.
TEST_F(DbTest, RunResetsSoTheStatementRunsAgain) {
  Database db(path);
  db.exec("CREATE TABLE t(x)");
  Statement insert = db.prepare("INSERT INTO t VALUES (?)");
  for (int k = 0; k < 3; ++k) {
    insert.bind(1, Value::of(k));
    insert.run();
    EXPECT_EQ(db.changes(), 1);
    EXPECT_EQ(db.lastInsertRowId(), k + 1);
  }
  EXPECT_EQ(db.queryInt("SELECT SUM(x) FROM t"), 3);
}

// count puts the table name in double quotes and doubles any quote inside it, so we"ird becomes
// "we""ird".
TEST_F(DbTest, CountQuotesTheTableName) {
  Database db(path);
  db.exec("CREATE TABLE projects(x); CREATE TABLE \"we\"\"ird\"(x); INSERT INTO projects VALUES (1), (2)");
  EXPECT_EQ(db.count("projects"), 2);
  EXPECT_EQ(db.count("we\"ird"), 0);
  // A name holding SQL is quoted as one identifier. It fails as an unknown table, and the projects
  // table keeps its two rows.
  const Caught e = caught([&] { db.count("projects; DROP TABLE projects"); });
  EXPECT_EQ(e.message,
            "SQLite 错误 (1): no such table: projects; DROP TABLE projects | SQL: SELECT COUNT(*) FROM "
            "\"projects; DROP TABLE projects\"");
  EXPECT_EQ(db.count("projects"), 2);
}

TEST_F(DbTest, ExecuteFileRunsTheScriptOrPassesTheReadError) {
  Database db(path);
  const std::string script = dir.file("schema.sql");
  // The script uses CRLF line endings and has a non-ASCII value in UTF-8.
  kiv::fs::writeFileUtf8(script, "CREATE TABLE a(x);\r\nINSERT INTO a VALUES ('中');\r\n");
  db.executeFile(script);
  EXPECT_EQ(db.queryText("SELECT x FROM a"), "中");
  const std::string missing = dir.file("missing.sql");
  // A missing script gives a std::runtime_error with the read prefix and the path, not a
  // kiv::db::Error. The inner catch checks the message and rethrows so that EXPECT_THROW still
  // sees the type.
  EXPECT_THROW(
      {
        try {
          db.executeFile(missing);
        } catch (const std::runtime_error& e) {
          EXPECT_EQ(std::string(e.what()), "无法读取文件: " + missing);
          throw;
        }
      },
      std::runtime_error);
}

// A Transaction that is not committed rolls back when it goes out of scope, so the first insert is
// gone.
TEST_F(DbTest, TransactionsCommitOrRollBackInTheirDestructor) {
  Database db(path);
  db.exec("CREATE TABLE t(x)");
  {
    Transaction tx(db);
    db.run("INSERT INTO t VALUES (1)");
  }
  EXPECT_EQ(db.count("t"), 0);
  {
    Transaction tx(db);
    db.run("INSERT INTO t VALUES (2)");
    tx.commit();
    // Once committed, the guard is inactive, so a second commit and the destructor do nothing.
    tx.commit();  // inactive: nothing happens
  }
  EXPECT_EQ(db.count("t"), 1);
  {
    // The transaction ends behind the guard's back: its ROLLBACK fails, quietly.
    Transaction tx(db);
    // The COMMIT inside exec ends the transaction. The guard's ROLLBACK then fails without an
    // error reaching the test, and row 3 stays.
    db.exec("INSERT INTO t VALUES (3); COMMIT");
  }
  EXPECT_EQ(db.count("t"), 2);
  // Control statements are reused and their errors reach the caller.
  db.begin();
  // A nested begin is not swallowed: SQLite's error reaches the caller.
  const Caught e = caught([&] { db.begin(); });
  EXPECT_EQ(e.message, "SQLite 错误 (1): cannot start a transaction within a transaction");
  db.rollback();
  // Rolling back with no open transaction is swallowed.
  db.rollback();  // nothing to roll back: swallowed
  db.begin();
  db.commit();
}

TEST_F(DbTest, MovesKeepOneOwnerOfTheConnection) {
  Database first(path);
  first.exec("CREATE TABLE t(x)");
  // Leaves a cached control statement in place before the move, so the move is tested with one
  // present.
  first.begin();  // prepares a control statement on the connection
  first.rollback();
  Database second(std::move(first));
  EXPECT_EQ(second.journalMode(), "wal");
  // The moved-from Database reports 0 for changes and lastInsertRowId, and exec on it raises
  // SQLITE_MISUSE.
  EXPECT_EQ(first.changes(), 0);
  EXPECT_EQ(first.lastInsertRowId(), 0);
  EXPECT_EQ(caught([&] { first.exec("SELECT 1"); }).code, SQLITE_MISUSE);
  {
    Transaction tx(second);
    second.run("INSERT INTO t VALUES (1)");
    tx.commit();
  }
  Database third(dir.file("other.db"));
  // Move assignment replaces third's own connection to other.db, so third now sees table t with
  // its one committed row.
  third = std::move(second);
  EXPECT_EQ(third.count("t"), 1);

  Statement a = third.prepare("SELECT 5");
  Statement b = std::move(a);
  // A moved-from Statement reports no columns.
  EXPECT_EQ(a.columnCount(), 0);
  ASSERT_TRUE(b.step());
  EXPECT_EQ(b.columnInt(0), 5);
}

// Each maker sets kind and its own field, and leaves the other fields at zero or empty.
TEST(DbValue, MakersSetOnlyTheirField) {
  const Value n = Value::null();
  EXPECT_EQ(n.kind, Value::Kind::Null);
  EXPECT_EQ(Value::of(std::int64_t{-5}).integer, -5);
  EXPECT_EQ(Value::of(7LL).kind, Value::Kind::Integer);
  EXPECT_EQ(Value::of(7).kind, Value::Kind::Integer);
  const Value r = Value::of(0.5);
  EXPECT_EQ(r.kind, Value::Kind::Real);
  EXPECT_EQ(r.integer, 0);
  const Value t = Value::of("abc");
  EXPECT_EQ(t.kind, Value::Kind::Text);
  EXPECT_EQ(t.real, 0.0);
  const char* none = nullptr;
  // A null const char* gives an empty Text value, not a Null value.
  EXPECT_EQ(Value::of(none).kind, Value::Kind::Text);
  EXPECT_EQ(Value::of(none).text, "");
}

// The linked SQLite offers the host's SQL every compiled-in feature.
TEST_F(DbTest, CompileOptionsAndFeaturesOfTheLinkedSqlite) {
  Database db(path);
  std::set<std::string> options;
  // Each row is one compile option, without the SQLITE_ prefix.
  Statement list = db.prepare("PRAGMA compile_options");
  while (list.step()) options.insert(list.columnText(0));
  for (const char* expected :
       {"THREADSAFE=1", "ENABLE_FTS3", "ENABLE_FTS3_PARENTHESIS", "ENABLE_FTS4", "ENABLE_FTS5", "ENABLE_RTREE",
        "ENABLE_GEOPOLY", "ENABLE_SESSION", "ENABLE_PREUPDATE_HOOK", "ENABLE_MATH_FUNCTIONS", "ENABLE_PERCENTILE",
        "DEFAULT_RECURSIVE_TRIGGERS", "OMIT_LOAD_EXTENSION"}) {
    EXPECT_TRUE(options.count(expected)) << expected;
  }

  // Exercises several compiled-in features: FTS5, R-tree, Geopoly and the math and percentile
  // functions.
  db.exec(
      "CREATE VIRTUAL TABLE notes USING fts5(body);"
      "INSERT INTO notes VALUES ('borehole logged at dawn'), ('water level read');"
      "CREATE VIRTUAL TABLE boxes USING rtree(id, minx, maxx, miny, maxy);"
      "INSERT INTO boxes VALUES (1, 0, 10, 0, 10), (2, 20, 30, 20, 30);"
      "CREATE TABLE v(x); INSERT INTO v VALUES (1), (2), (3), (4), (100);");
  EXPECT_EQ(db.queryText("SELECT body FROM notes WHERE notes MATCH 'borehole'"), "borehole logged at dawn");
  // Only box 2, spanning x 20 to 30, contains x = 25.
  EXPECT_EQ(db.queryInt("SELECT id FROM boxes WHERE minx <= 25 AND maxx >= 25"), 2);
  // The triangle with legs 4 and 3 has area 4*3/2 = 6. It is read as text, so it comes back as
  // "6.0".
  EXPECT_EQ(db.queryText("SELECT geopoly_area('[[0,0],[4,0],[4,3],[0,0]]')"), "6.0");
  Statement stats = db.prepare("SELECT median(x), percentile(x, 25), pi(), sqrt(16), log10(1000) FROM v");
  ASSERT_TRUE(stats.step());
  // Over 1, 2, 3, 4 and 100, the median is 3. The 25th percentile falls at position 0.25*4 = 1,
  // which is the value 2. log10(1000) is 3.
  EXPECT_EQ(stats.columnDouble(0), 3.0);
  EXPECT_EQ(stats.columnDouble(1), 2.0);
  EXPECT_DOUBLE_EQ(stats.columnDouble(2), 3.141592653589793);
  EXPECT_EQ(stats.columnDouble(3), 4.0);
  EXPECT_EQ(stats.columnDouble(4), 3.0);
}

}  // namespace
