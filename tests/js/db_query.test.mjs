// dbQuery, dbExec and dbExecScript: argument errors, parameter binding, row
// objects, result objects, and the first-statement-only rule.
import test from 'node:test';
import assert from 'node:assert/strict';
import { inspect } from 'node:util';
import { kiv, foreign } from './addon.mjs';
import { scratchDir, openFresh } from './db_scratch.mjs';

const dir = scratchDir();
const { db } = openFresh(dir);
kiv.dbExecScript(db, 'CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, x REAL)');

const ONLY = ' 只支持 number / string / boolean / null';

test('usage and type errors, in conversion order', () => {
  const ext = foreign.makeExternal();
  for (const [fn, usage] of [
    ['dbQuery', 'dbQuery(db, sql, params?) 需要至少 2 个参数'],
    ['dbExec', 'dbExec(db, sql, params?) 需要至少 2 个参数'],
  ]) {
    const cases = [
      [[], usage],
      [[db], usage],
      [[1, 2, 3], 'db 必须是 dbOpen 返回的数据库句柄'],
      [[ext, 'SELECT 1'], 'db 必须是 dbOpen 返回的数据库句柄'],
      [[db, 2, 3], 'sql 必须是字符串'],
      [[db, 'SELECT ?', 3], 'params 必须是数组'],
      [[db, 'SELECT ?', 'a'], 'params 必须是数组'],
      [[db, 'SELECT ?', { 0: 1, length: 1 }], 'params 必须是数组'],
      [[db, 'SELECT ?', [{}]], `params[0]${ONLY}`],
      [[db, 'SELECT ?, ?, ?', [1, 'a', [3]]], `params[2]${ONLY}`],
      [[db, 'SELECT ?, ?', [1, Symbol('s')]], `params[1]${ONLY}`],
      [[db, 'SELECT ?, ?', [1, 2n]], `params[1]${ONLY}`],
      [[db, 'SELECT ?, ?', [() => 1, {}]], `params[0]${ONLY}`],
      [[db, 'SELECT ?', [ext]], `params[0]${ONLY}`],
    ];
    for (const [args, message] of cases) {
      assert.throws(() => kiv[fn](...args), { message }, `${fn}(${inspect(args)})`);
    }
  }
  assert.throws(() => kiv.dbExecScript(), { message: 'dbExecScript(db, sql) 需要 2 个参数' });
  assert.throws(() => kiv.dbExecScript(db), { message: 'dbExecScript(db, sql) 需要 2 个参数' });
  assert.throws(() => kiv.dbExecScript(2, 2), { message: 'db 必须是 dbOpen 返回的数据库句柄' });
  assert.throws(() => kiv.dbExecScript(db, 2), { message: 'sql 必须是字符串' });
});

test("an error thrown by the host's own getter on a parameter is what the caller sees", () => {
  const params = [1];
  Object.defineProperty(params, 0, { get() { throw new RangeError('from the getter'); } });
  assert.throws(() => kiv.dbQuery(db, 'SELECT ?', params), { name: 'RangeError', message: 'from the getter' });
});

test('params: undefined and null mean none; extra arguments are ignored', () => {
  for (const params of [undefined, null]) {
    assert.deepEqual(kiv.dbQuery(db, 'SELECT 7 AS v', params, 'extra'), [{ v: 7 }]);
  }
  assert.deepEqual(kiv.dbQuery(db, 'SELECT ?1 AS v', []), [{ v: null }], 'unbound parameters are NULL');
});

test('a parameter list longer than any statement takes is read only one value past that', () => {
  const MAX = 32766; // SQLite's limit on the parameters of one statement
  const params = new Array(MAX + 2).fill(1);
  let readPastTheLimit = false;
  Object.defineProperty(params, MAX + 1, { get() { readPastTheLimit = true; return {}; } });
  assert.throws(() => kiv.dbQuery(db, 'SELECT ?', params), { message: 'SQLite 错误 (25): column index out of range' });
  assert.equal(readPastTheLimit, false);
  // A sparse array of the greatest length fails as quickly, holding almost nothing.
  const sparse = [];
  sparse.length = 2 ** 32 - 1;
  assert.throws(() => kiv.dbQuery(db, 'SELECT ?', sparse), { message: 'SQLite 错误 (25): column index out of range' });
  assert.throws(() => kiv.benchDbQuery(db, 'SELECT ?', sparse, 1), { message: 'SQLite 错误 (25): column index out of range' });
  assert.throws(() => kiv.dbQuery(db, 'SELEC', sparse), /^Error: SQLite 错误 \(1\): near "SELEC"/, 'a prepare error still comes first');
});

test('parameter binding: integer, real, text, boolean and NULL', () => {
  const cases = [
    [1, 'integer', 1],
    [-0, 'integer', 0],
    [1.5, 'real', 1.5],
    [2 ** 53 - 1, 'integer', 2 ** 53 - 1],
    [-(2 ** 53 - 1), 'integer', -(2 ** 53 - 1)],
    [2 ** 53, 'real', 2 ** 53],
    [-(2 ** 53), 'real', -(2 ** 53)],
    [1e300, 'real', 1e300],
    [Infinity, 'real', Infinity],
    [-Infinity, 'real', -Infinity],
    [NaN, 'null', null], // SQLite stores a NaN double as NULL
    [true, 'integer', 1],
    [false, 'integer', 0],
    [null, 'null', null],
    [undefined, 'null', null],
    ['', 'text', ''],
    ['测量 ✓ 𝄞', 'text', '测量 ✓ 𝄞'],
    ['a\u0000b', 'text', 'a\u0000b'],
  ];
  for (const [value, type, back] of cases) {
    const rows = kiv.dbQuery(db, 'SELECT typeof(?1) AS type, ?1 AS value', [value]);
    assert.deepEqual(rows, [{ type, value: back }], inspect(value));
  }
  // Integers bind exactly: the comparison happens in SQLite's integer arithmetic.
  assert.deepEqual(kiv.dbQuery(db, 'SELECT ?1 = 9007199254740991 AS same, ?1 - 1 = 9007199254740990 AS exact',
    [2 ** 53 - 1]), [{ same: 1, exact: 1 }]);
  assert.equal(kiv.dbQuery(db, 'SELECT length(?) AS n', ['a\u0000b'])[0].n, 1, "SQLite's length stops at NUL");
  assert.equal(kiv.dbQuery(db, 'SELECT octet_length(?) AS n', ['a\u0000b'])[0].n, 3, 'all bytes bound');
  assert.deepEqual(kiv.dbQuery(db, 'SELECT ? AS a, ? AS b', [1, , 3].slice(0, 2)), [{ a: 1, b: null }], 'a hole reads as NULL');
});

test('row values: integers past 2^53 round, BLOBs come back as UTF-8 text', () => {
  const [row] = kiv.dbQuery(db, `SELECT 9007199254740993 AS big, -9223372036854775808 AS min, 0.1 AS r,
    NULL AS n, x'41420043' AS blob, x'ff' AS bad, CAST('é' AS BLOB) AS utf8`);
  assert.deepEqual(row, { big: 2 ** 53, min: -(2 ** 63), r: 0.1, n: null, blob: 'AB\u0000C', bad: '\ufffd', utf8: 'é' });
});

test('row objects: column names in column order, a repeated name keeps the last value', () => {
  const [row] = kiv.dbQuery(db, 'SELECT 1 AS a, 2 AS b, 3 AS a, 4 AS "名 称", 5 + 0');
  assert.deepEqual(Object.keys(row), ['a', 'b', '名 称', '5 + 0']);
  assert.deepEqual(row, { a: 3, b: 2, '名 称': 4, '5 + 0': 5 });
  assert.deepEqual(kiv.dbQuery(db, 'SELECT * FROM t WHERE 0'), []);
  assert.deepEqual(kiv.dbQuery(db, 'WITH RECURSIVE c(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM c WHERE v < 4) SELECT v FROM c').map((r) => r.v), [1, 2, 3, 4]);
});

test('dbQuery carries out other statements and returns their rows, if any', () => {
  assert.deepEqual(kiv.dbQuery(db, "INSERT INTO t (name) VALUES ('q')"), []);
  assert.deepEqual(kiv.dbQuery(db, "SELECT name FROM t WHERE name = 'q'"), [{ name: 'q' }]);
  assert.deepEqual(kiv.dbQuery(db, "DELETE FROM t WHERE name = 'q' RETURNING name"), [{ name: 'q' }]);
});

test('only the first statement runs in dbQuery and dbExec; dbExecScript runs all', () => {
  assert.deepEqual(kiv.dbQuery(db, 'SELECT 1 AS x; SELECT 2 AS x'), [{ x: 1 }]);
  const two = "INSERT INTO t (name) VALUES ('s1'); INSERT INTO t (name) VALUES ('s2')";
  const names = () => kiv.dbQuery(db, "SELECT name FROM t WHERE name LIKE 's_' ORDER BY name").map((r) => r.name);
  kiv.dbExec(db, two);
  assert.deepEqual(names(), ['s1']);
  kiv.dbQuery(db, two);
  assert.deepEqual(names(), ['s1', 's1']);
  assert.deepEqual(kiv.dbExecScript(db, two), { changes: 1 });
  assert.deepEqual(names(), ['s1', 's1', 's1', 's2']);
  // The statements after the first are not even prepared.
  assert.deepEqual(kiv.dbQuery(db, 'SELECT 3 AS x; this is not SQL'), [{ x: 3 }]);
  kiv.dbExec(db, "DELETE FROM t WHERE name LIKE 's_'");
});

test('SQLite errors: preparing names the SQL, stepping and empty texts do not', () => {
  assert.throws(() => kiv.dbQuery(db, 'SELEC 1'), { message: 'SQLite 错误 (1): near "SELEC": syntax error | SQL: SELEC 1' });
  assert.throws(() => kiv.dbExec(db, 'SELECT * FROM nowhere'),
    { message: 'SQLite 错误 (1): no such table: nowhere | SQL: SELECT * FROM nowhere' });
  for (const sql of ['', '   ', '-- only a comment']) {
    assert.throws(() => kiv.dbQuery(db, sql), /^Error: SQLite 错误 \(21\): /, inspect(sql));
    assert.throws(() => kiv.dbExec(db, sql), /^Error: SQLite 错误 \(21\): /, inspect(sql));
  }
  assert.throws(() => kiv.dbQuery(db, 'SELECT ?', [1, 2]), /^Error: SQLite 错误 \(25\): /, 'a surplus parameter');
  assert.throws(() => kiv.dbQuery(db, "SELECT json('{')"), { message: 'SQLite 错误 (1): malformed JSON' });
  // Errors leave the handle usable.
  assert.deepEqual(kiv.dbQuery(db, 'SELECT 1 AS ok'), [{ ok: 1 }]);
});

test('dbExec: changes and lastInsertRowId as SQLite reports them for the connection', () => {
  const insert = kiv.dbExec(db, 'INSERT INTO t (name, x) VALUES (?, ?)', ['a', 1.25]);
  assert.deepEqual(Object.keys(insert), ['changes', 'lastInsertRowId']);
  assert.equal(insert.changes, 1);
  const id = insert.lastInsertRowId;
  assert.deepEqual(kiv.dbQuery(db, 'SELECT name, x FROM t WHERE id = ?', [id]), [{ name: 'a', x: 1.25 }]);
  kiv.dbExec(db, 'INSERT INTO t (name) VALUES (?), (?)', ['b', 'c']);
  assert.deepEqual(kiv.dbExec(db, "UPDATE t SET x = 2 WHERE name IN ('a', 'b', 'c')"), { changes: 3, lastInsertRowId: id + 2 });
  // A statement that changes nothing leaves the previous values.
  assert.deepEqual(kiv.dbExec(db, 'SELECT * FROM t'), { changes: 3, lastInsertRowId: id + 2 });
  assert.deepEqual(kiv.dbExec(db, 'INSERT INTO t (id, name) VALUES (?, ?)', [2 ** 40, 'far']),
    { changes: 1, lastInsertRowId: 2 ** 40 });
  kiv.dbExec(db, 'DELETE FROM t');
});

test('a transaction begun by the host stays open across calls', () => {
  kiv.dbExec(db, 'BEGIN');
  kiv.dbExec(db, "INSERT INTO t (name) VALUES ('tx')");
  assert.equal(kiv.dbQuery(db, 'SELECT count(*) AS n FROM t')[0].n, 1);
  kiv.dbExec(db, 'ROLLBACK');
  assert.equal(kiv.dbQuery(db, 'SELECT count(*) AS n FROM t')[0].n, 0);
});

test("dbExecScript: SQLite's own error text; statements before the failure stay done", () => {
  assert.throws(() => kiv.dbExecScript(db, "INSERT INTO t (name) VALUES ('done'); SELEC 1; INSERT INTO t (name) VALUES ('never')"),
    { message: 'near "SELEC": syntax error' });
  assert.deepEqual(kiv.dbQuery(db, 'SELECT name FROM t'), [{ name: 'done' }]);
  assert.deepEqual(kiv.dbExecScript(db, 'DELETE FROM t'), { changes: 1 });
  assert.deepEqual(kiv.dbExecScript(db, ''), { changes: 1 }, 'an empty script changes nothing');
  // The script ends at its first zero byte.
  kiv.dbExecScript(db, "INSERT INTO t (name) VALUES ('before');\u0000INSERT INTO t (name) VALUES ('after')");
  assert.deepEqual(kiv.dbQuery(db, 'SELECT name FROM t'), [{ name: 'before' }]);
});
