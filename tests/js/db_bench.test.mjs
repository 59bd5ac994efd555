// benchDbQuery: the iteration convention, the result object and its checksum.
import test from 'node:test';
import assert from 'node:assert/strict';
import { inspect } from 'node:util';
import { kiv } from './addon.mjs';
import { scratchDir, openFresh } from './db_scratch.mjs';

const dir = scratchDir();
const { db } = openFresh(dir);
kiv.dbExecScript(db, "CREATE TABLE t (v); INSERT INTO t VALUES (3), (0.5), (NULL), ('é'), (x'0001')");

test('usage and argument errors, in conversion order', () => {
  const usage = 'benchDbQuery(db, sql, params, iterations) 需要 4 个参数';
  const cases = [
    [[], usage],
    [[db, 'SELECT 1', null], usage],
    [[1, 1, 1, 'x'], 'db 必须是 dbOpen 返回的数据库句柄'],
    [[db, 1, 1, 'x'], 'sql 必须是字符串'],
    [[db, 'SELECT 1', 1, 'x'], 'params 必须是数组'],
    [[db, 'SELECT 1', [{}], 'x'], 'params[0] 只支持 number / string / boolean / null'],
    [[db, 'SELECT 1', null, 'x'], 'iterations 必须是数字'],
    [[db, 'SELEC', null, 0], 'iterations 必须是正整数'],
  ];
  for (const [args, message] of cases) assert.throws(() => kiv.benchDbQuery(...args), { message }, inspect(args));
});

test('iterations must be a finite number of at least 1 that fits a whole 64-bit count', () => {
  for (const n of [0, 0.999, -1, -Infinity, NaN, Infinity, 2 ** 63, 2 ** 64, 1e300]) {
    assert.throws(() => kiv.benchDbQuery(db, 'SELECT 1', null, n), { message: 'iterations 必须是正整数' }, String(n));
  }
});

test('the fraction is cut off: 2.5 runs the statement twice', () => {
  kiv.dbExec(db, 'CREATE TABLE hits (x)');
  const result = kiv.benchDbQuery(db, 'INSERT INTO hits VALUES (?)', [7], 2.5);
  assert.equal(result.iterations, 2);
  assert.equal(result.rowsPerQuery, 0);
  assert.deepEqual(kiv.dbQuery(db, 'SELECT count(*) AS n, sum(x) AS s FROM hits'), [{ n: 2, s: 14 }]);
});

test('the result: keys, rows of a run, time per query, checksum over every run', () => {
  const result = kiv.benchDbQuery(db, 'SELECT v FROM t', undefined, 1000);
  assert.deepEqual(Object.keys(result), ['iterations', 'rowsPerQuery', 'totalMicros', 'microsPerQuery', 'checksum']);
  assert.equal(result.iterations, 1000);
  assert.equal(result.rowsPerQuery, 5);
  assert.ok(result.totalMicros > 0);
  assert.equal(result.microsPerQuery, result.totalMicros / 1000);
  // Per run: 3 + 0.5 + nothing for NULL + 2 bytes of 'é' + 2 bytes of the BLOB.
  assert.equal(result.checksum, 1000 * 7.5);
});

test('parameters bind on every run; SQLite errors pass through', () => {
  const result = kiv.benchDbQuery(db, 'SELECT ? + v FROM t WHERE typeof(v) = ?', [10, 'integer'], 3);
  assert.deepEqual([result.rowsPerQuery, result.checksum], [1, 39]);
  assert.throws(() => kiv.benchDbQuery(db, 'SELEC', null, 1), { message: 'SQLite 错误 (1): near "SELEC": syntax error | SQL: SELEC' });
  assert.throws(() => kiv.benchDbQuery(db, '', null, 1), /^Error: SQLite 错误 \(21\): /);
});
