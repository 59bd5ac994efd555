// dbOpen and dbClose, and the database handle they share with the other
// database functions: kinds, closed handles, foreign externals, and a close
// requested by the host's own code in the middle of a call.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { inspect, types } from 'node:util';
import { kiv, foreign } from './addon.mjs';
import { scratchDir, emptyDbFile, openFresh } from './db_scratch.mjs';

const dir = scratchDir();
const NOT_A_HANDLE = 'db 必须是 dbOpen 返回的数据库句柄';

test('dbOpen: usage and argument errors', () => {
  const missing = path.join(dir, 'missing.db');
  const cases = [
    [[], 'dbOpen(path) 需要 1 个字符串参数'],
    [[1], 'path 必须是字符串'],
    [[null], 'path 必须是字符串'],
    [[missing], `数据库文件不存在: ${missing}`],
  ];
  for (const [args, message] of cases) assert.throws(() => kiv.dbOpen(...args), { message }, String(args));
  assert.equal(fs.existsSync(missing), false, 'a refused path leaves no file');
});

test('dbOpen: a directory and a file that is not a database fail with SQLite', () => {
  const sub = path.join(dir, 'folder');
  fs.mkdirSync(sub);
  assert.throws(() => kiv.dbOpen(sub), (e) => e.message.startsWith(`打开数据库失败 ${sub}: SQLite 错误 (`));
  const junk = path.join(dir, 'junk.db');
  fs.writeFileSync(junk, 'this is not an SQLite file, only some text that is long enough to hold a header');
  assert.throws(() => kiv.dbOpen(junk), { message: 'file is not a database' });
});

test('dbOpen: an external with the connection settings applied; extra arguments ignored', () => {
  const file = emptyDbFile(dir, 'settings.db');
  const db = kiv.dbOpen(file, 'ignored', 42);
  assert.ok(types.isExternal(db));
  const pragma = (name) => Object.values(kiv.dbQuery(db, `PRAGMA ${name}`)[0])[0];
  assert.equal(pragma('journal_mode'), 'wal');
  assert.equal(pragma('synchronous'), 1);
  assert.equal(pragma('foreign_keys'), 1);
  assert.equal(pragma('busy_timeout'), 5000);
  kiv.dbClose(db);
});

test('dbClose: usage, refusals, closing twice', () => {
  assert.throws(() => kiv.dbClose(), { message: 'dbClose(db) 需要 1 个数据库句柄参数' });
  for (const bad of [undefined, null, 1, 'db', {}, [], foreign.makeExternal()]) {
    assert.throws(() => kiv.dbClose(bad), { message: NOT_A_HANDLE }, inspect(bad));
  }
  const { db } = openFresh(dir);
  assert.equal(kiv.dbClose(db), true);
  assert.equal(kiv.dbClose(db), true);
});

test('dbClose closes the connection at once: the -wal file goes', () => {
  const { file, db } = openFresh(dir);
  kiv.dbExec(db, 'CREATE TABLE t (x)');
  assert.ok(fs.existsSync(`${file}-wal`));
  kiv.dbClose(db);
  assert.equal(fs.existsSync(`${file}-wal`), false);
});

test('a closed handle: every function but dbClose says the database is closed', () => {
  const { db } = openFresh(dir);
  kiv.dbClose(db);
  const calls = [
    () => kiv.dbQuery(db, 'SELECT 1'),
    () => kiv.dbExec(db, 'SELECT 1'),
    () => kiv.dbExecScript(db, 'SELECT 1'),
    () => kiv.benchDbQuery(db, 'SELECT 1', null, 1),
  ];
  for (const call of calls) assert.throws(call, { message: '数据库已关闭' });
});

test('values that are not database handles are refused before anything is read', () => {
  const calls = [
    (h) => kiv.dbQuery(h, 'SELECT 1'),
    (h) => kiv.dbExec(h, 'SELECT 1'),
    (h) => kiv.dbExecScript(h, 'SELECT 1'),
    (h) => kiv.benchDbQuery(h, 'SELECT 1', null, 1),
  ];
  for (const bad of [1, 'x', null, {}, [], () => 0, Symbol('s'), 1n, foreign.makeExternal()]) {
    for (const call of calls) assert.throws(() => call(bad), { message: NOT_A_HANDLE }, inspect(bad));
  }
});

test('two handles on one file are independent', () => {
  const { file, db } = openFresh(dir);
  const other = kiv.dbOpen(file);
  kiv.dbExec(db, 'CREATE TABLE t (x)');
  kiv.dbClose(db);
  assert.deepEqual(kiv.dbQuery(other, 'SELECT count(*) AS n FROM t'), [{ n: 0 }]);
  kiv.dbClose(other);
});

// The host's code can run in the middle of a call: a getter on a parameter
// array, a setter on Object.prototype met while a row object is built, or on
// the result object of dbExec. Closing the handle there must not pull the
// connection from under the running statement.
test('dbClose from a getter on the parameter array: the call finds the handle closed', () => {
  const { db } = openFresh(dir);
  const params = [];
  Object.defineProperty(params, 0, { get: () => (kiv.dbClose(db), 1), enumerable: true });
  assert.throws(() => kiv.dbQuery(db, 'SELECT ? AS v', params), { message: '数据库已关闭' });
  assert.throws(() => kiv.dbQuery(db, 'SELECT 1'), { message: '数据库已关闭' });
});

test('dbClose from a setter met while rows are built: the rows complete, then the connection closes', (t) => {
  const { file, db } = openFresh(dir);
  kiv.dbExecScript(db, 'CREATE TABLE t (trap, v); INSERT INTO t VALUES (1, 10), (2, 20), (3, 30)');
  assert.ok(fs.existsSync(`${file}-wal`));
  let calls = 0;
  Object.defineProperty(Object.prototype, 'trap', {
    set() { calls += 1; kiv.dbClose(db); },
    configurable: true,
  });
  t.after(() => delete Object.prototype.trap);
  const rows = kiv.dbQuery(db, 'SELECT trap, v FROM t ORDER BY v');
  assert.equal(calls, 3);
  assert.deepEqual(rows.map((r) => r.v), [10, 20, 30]);
  assert.throws(() => kiv.dbQuery(db, 'SELECT 1'), { message: '数据库已关闭' });
  assert.equal(fs.existsSync(`${file}-wal`), false, 'closed when the call ended');

  // A row that fails after the close still reports SQLite's error for the
  // statement's own connection.
  const again = kiv.dbOpen(file);
  Object.defineProperty(Object.prototype, 'trap', { set() { kiv.dbClose(again); }, configurable: true });
  assert.throws(() => kiv.dbQuery(again, "SELECT trap, json(CASE v WHEN 30 THEN '{' ELSE '1' END) AS j FROM t"),
    { message: 'SQLite 错误 (1): malformed JSON' });
  delete Object.prototype.trap;
});

test('dbClose from a setter on the result of dbExec: the result is still right', (t) => {
  const { db } = openFresh(dir);
  kiv.dbExec(db, 'CREATE TABLE t (x)');
  Object.defineProperty(Object.prototype, 'changes', {
    set() { kiv.dbClose(db); },
    configurable: true,
  });
  t.after(() => delete Object.prototype.changes);
  const result = kiv.dbExec(db, 'INSERT INTO t VALUES (1)');
  delete Object.prototype.changes;
  assert.equal(result.lastInsertRowId, 1);
  assert.throws(() => kiv.dbExec(db, 'SELECT 1'), { message: '数据库已关闭' });
});
