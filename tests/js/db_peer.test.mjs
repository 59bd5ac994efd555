// dbQuery compared row by row with better-sqlite3 (same SQLite release), each
// on its own copy of one database file; the differences we keep on purpose
// are asserted as differences.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { kiv } from './addon.mjs';
import { scratchDir } from './db_scratch.mjs';

const Database = createRequire(import.meta.url)('better-sqlite3');
const dir = scratchDir();

// The fixture is written by the peer alone, then copied for each side.
function buildFixture(file) {
  const db = new Database(file);
  db.exec(`
    CREATE TABLE mixed (id INTEGER PRIMARY KEY, i INTEGER, r REAL, s TEXT, dyn, b BLOB);
    INSERT INTO mixed (i, r, s, dyn, b) VALUES
      (NULL, NULL, NULL, NULL, NULL),
      (0, 0.0, '', 0, x''),
      (-1, -0.5, 'ascii', 1.5, x'00'),
      (2147483648, 0.1, '测量点 K12+300', 'text', x'414200'),
      (9007199254740991, 1e308, 'emoji 𝄞 ✓', 9007199254740993, x'ff'),
      (9007199254740993, 5e-324, 'é combining é', -9223372036854775808, x'c3'),
      (9223372036854775807, 0.3333333333333333, 'עברית العربية', NULL, x'e6b58b'),
      (-9223372036854775808, -1e-7, 'tab\tnewline\nquote"''', 'last', NULL);
  `);
  const insert = db.prepare('INSERT INTO mixed (i, r, s, dyn) VALUES (?, ?, ?, ?)');
  insert.run(42n, 2.5, 'a\u0000b', '\u0000');
  insert.run(null, null, '\u0000\u0000 zero bytes \u0000', 'lone \ud800 surrogate');
  db.close();
}

const fixture = path.join(dir, 'fixture.db');
buildFixture(fixture);
const oursFile = path.join(dir, 'ours.db');
const peerFile = path.join(dir, 'peer.db');
fs.copyFileSync(fixture, oursFile);
fs.copyFileSync(fixture, peerFile);
const ours = kiv.dbOpen(oursFile);
const peer = new Database(peerFile);

// Parameters are texts or whole numbers used where SQLite's comparison does
// not care whether they bind as integers (ours) or reals (the peer).
const QUERIES = [
  ['SELECT id, i, r, s, dyn FROM mixed ORDER BY id'],
  ['SELECT id, typeof(i), typeof(r), typeof(s), typeof(dyn), typeof(b) FROM mixed ORDER BY id'],
  ['SELECT s, length(s) AS len, octet_length(s) AS bytes, upper(s), hex(s) FROM mixed WHERE s IS NOT NULL ORDER BY id'],
  ['SELECT count(*), count(s), sum(r), total(i), avg(r), min(s), max(s), group_concat(s, \'|\') FROM mixed'],
  ['SELECT i AS x, r AS x, s AS y, dyn AS x FROM mixed ORDER BY id'],
  ['SELECT id, json_object(\'s\', s, \'r\', r) AS j FROM mixed ORDER BY id'],
  ['SELECT * FROM mixed WHERE id BETWEEN ? AND ? AND b IS NULL', [2, 9]],
  ['SELECT id FROM mixed WHERE s = ?', ['测量点 K12+300']],
  ['SELECT id, s FROM mixed WHERE s = ?', ['a\u0000b']],
  ['SELECT ? AS echoed, length(?) AS len', ['\u0000x\u0000', '\u0000x\u0000']],
  ['SELECT id FROM mixed WHERE s = ?', ['nothing matches']],
  ['SELECT id, i % 7, r * 2, i / 3 FROM mixed WHERE i BETWEEN -1e15 AND 1e15 ORDER BY id'],
];

test('dbQuery returns the rows better-sqlite3 returns', () => {
  for (const [sql, params = []] of QUERIES) {
    const expected = peer.prepare(sql).all(params);
    assert.ok(Array.isArray(expected));
    assert.deepEqual(kiv.dbQuery(ours, sql, params), expected, sql);
  }
});

test('a failing step: the same SQLite message, with our prefix and result code', () => {
  for (const sql of ['SELECT abs(i) FROM mixed', "SELECT json('{')"]) {
    let message = '';
    assert.throws(() => peer.prepare(sql).all(), (e) => ((message = e.message), e.code === 'SQLITE_ERROR'));
    assert.throws(() => kiv.dbQuery(ours, sql), { message: `SQLite 错误 (1): ${message}` }, sql);
  }
});

test('difference: a BLOB comes back as its bytes decoded as UTF-8 text, not as a Buffer', () => {
  const sql = 'SELECT id, b FROM mixed WHERE b IS NOT NULL ORDER BY id';
  const theirs = peer.prepare(sql).all();
  const mine = kiv.dbQuery(ours, sql);
  assert.equal(mine.length, theirs.length);
  for (const [k, row] of theirs.entries()) {
    assert.ok(Buffer.isBuffer(row.b));
    assert.equal(typeof mine[k].b, 'string');
    assert.equal(mine[k].b, row.b.toString('utf8'), `row ${row.id}`);
  }
  // So bytes that are not UTF-8 do not come back.
  const lossy = mine.find((r) => r.b === '\ufffd');
  assert.ok(lossy);
  assert.notDeepEqual(Buffer.from(lossy.b, 'utf8'), theirs.find((r) => r.id === lossy.id).b);
});

test('difference: of several statements dbQuery runs the first, the peer refuses the text', () => {
  const sql = 'SELECT count(*) AS n FROM mixed; DELETE FROM mixed';
  assert.throws(() => peer.prepare(sql), { message: 'The supplied SQL string contains more than one statement' });
  assert.deepEqual(kiv.dbQuery(ours, sql), [{ n: 10 }]);
  assert.deepEqual(kiv.dbQuery(ours, 'SELECT count(*) AS n FROM mixed'), [{ n: 10 }], 'the DELETE never ran');
});

test('difference: whole numbers bind as integers, booleans as 1 and 0', () => {
  const sql = 'SELECT typeof(?) AS t';
  assert.deepEqual(peer.prepare(sql).all([1]), [{ t: 'real' }]);
  assert.deepEqual(kiv.dbQuery(ours, sql, [1]), [{ t: 'integer' }]);
  assert.throws(() => peer.prepare(sql).all([true]), TypeError);
  assert.deepEqual(kiv.dbQuery(ours, 'SELECT ? AS v', [true]), [{ v: 1 }]);
});

test.after(() => {
  kiv.dbClose(ours);
  peer.close();
});
