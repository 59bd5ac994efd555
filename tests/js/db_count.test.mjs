// dbCount: a one-call connection on a path, the first column of the first row.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { kiv } from './addon.mjs';
import { scratchDir, openFresh } from './db_scratch.mjs';

const dir = scratchDir();
const { file, db } = openFresh(dir);
kiv.dbExecScript(db, "CREATE TABLE t (v); INSERT INTO t VALUES (1), (2), (NULL), ('text')");
kiv.dbClose(db);

test('usage and argument errors, in conversion order', () => {
  const missing = path.join(dir, 'missing.db');
  const cases = [
    [[], 'dbCount(sqlitePath, sql) 需要 2 个字符串参数'],
    [[file], 'dbCount(sqlitePath, sql) 需要 2 个字符串参数'],
    [[1, 1], 'sqlitePath 必须是字符串'],
    [[missing, 1], 'sql 必须是字符串'],
    [[missing, 'SELECT 1'], `数据库文件不存在: ${missing}`],
  ];
  for (const [args, message] of cases) assert.throws(() => kiv.dbCount(...args), { message }, String(args));
  assert.equal(fs.existsSync(missing), false, 'a missing path stays missing');
});

test('the first column of the first row, 0 when there is none', () => {
  const cases = [
    ['SELECT count(*) FROM t', 4],
    ['SELECT count(v) FROM t', 3],
    ['SELECT v FROM t WHERE v IS NULL', 0],
    ['SELECT v FROM t WHERE 0', 0],
    ["SELECT v FROM t WHERE v = 'text'", 0],
    ['SELECT 2.9', 2],
    ['SELECT 9007199254740993', 2 ** 53],
    ['SELECT 5; SELECT 6', 5],
  ];
  for (const [sql, n] of cases) assert.equal(kiv.dbCount(file, sql, 'extra'), n, sql);
});

test('any SQL may run, and its errors name the SQL', () => {
  assert.equal(kiv.dbCount(file, 'INSERT INTO t VALUES (3)'), 0);
  assert.equal(kiv.dbCount(file, 'SELECT count(*) FROM t'), 5);
  assert.throws(() => kiv.dbCount(file, 'SELECT * FROM nowhere'),
    { message: 'SQLite 错误 (1): no such table: nowhere | SQL: SELECT * FROM nowhere' });
});

test('the connection is closed when the call ends, also after a failure', () => {
  assert.throws(() => kiv.dbCount(file, 'SELEC'));
  kiv.dbCount(file, 'SELECT 1');
  assert.equal(fs.existsSync(`${file}-wal`), false);
});
