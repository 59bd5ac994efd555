// Database functions against better-sqlite3, side by side in one run.
//
//   node bench/db-vs-peer.mjs [seconds per case, default 1]
//
// Both sides run SQLite 3.53.2 on their own copy of one fixture file, with
// the same pragmas (the kernel's connection settings, and one cache size for
// both since the peer is built with a larger default), and both prepare the
// statement on every call (dbQuery / dbExec always do; the peer is called as
// db.prepare(sql).all(...) / .run(...)). Rounds alternate between the sides
// and the best round of each counts. Every result feeds a checksum that is
// printed, so no call can be dropped as unused.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const kiv = require(process.env.KIV_ADDON ?? path.join(root, 'build/kiv_napi.node'));
const Database = require('better-sqlite3');

const secondsPerCase = Number(process.argv[2] ?? 1);
const ROUNDS = 5;
const ITEMS = 20000;
const CACHE_PRAGMA = 'PRAGMA cache_size = -16000';

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kiv-bench-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

function buildFixture(file) {
  const db = new Database(file);
  db.exec(`CREATE TABLE items (id INTEGER PRIMARY KEY, code TEXT, name TEXT, x REAL, y REAL, z REAL,
             state TEXT, note TEXT);
           CREATE TABLE log (id INTEGER PRIMARY KEY, a INTEGER, b REAL, c TEXT);`);
  const insert = db.prepare('INSERT INTO items VALUES (?, ?, ?, ?, ?, ?, ?, ?)');
  const states = ['planned', 'arrived', 'drilling', 'done'];
  db.transaction(() => {
    for (let i = 1; i <= ITEMS; i++) {
      insert.run(i, `ZK${String(i).padStart(5, '0')}`, `钻孔 ${i} 号`, 500000 + i * 0.37, 3400000 + i * 0.11,
        12 + (i % 97) / 10, states[i % 4], i % 5 === 0 ? null : `note for point ${i}`);
    }
  })();
  db.close();
}

const fixture = path.join(dir, 'fixture.db');
buildFixture(fixture);
for (const side of ['ours', 'peer']) fs.copyFileSync(fixture, path.join(dir, `${side}.db`));

const ours = kiv.dbOpen(path.join(dir, 'ours.db'));
kiv.dbExecScript(ours, CACHE_PRAGMA);
const peer = new Database(path.join(dir, 'peer.db'));
for (const p of ['journal_mode = WAL', 'synchronous = NORMAL', 'foreign_keys = ON', 'busy_timeout = 5000',
  'cache_size = -16000']) {
  peer.pragma(p);
}

let sink = 0;
const POINT = 'SELECT * FROM items WHERE id = ?';
const RANGE = 'SELECT * FROM items WHERE id BETWEEN ? AND ?';
const AGGREGATE = 'SELECT state, count(*) AS n, avg(x) AS ax, sum(z) AS sz, max(name) AS mn FROM items GROUP BY state';
const INSERT = 'INSERT INTO log (a, b, c) VALUES (?, ?, ?)';
const INSERTS_PER_TRANSACTION = 10000;

// One operation per call; `k` varies the arguments.
const CASES = [
  {
    name: 'point query by key',
    ours: (k) => kiv.dbQuery(ours, POINT, [(k % ITEMS) + 1])[0].x,
    peer: (k) => peer.prepare(POINT).all([(k % ITEMS) + 1])[0].x,
  },
  {
    name: '1000 rows x 8 columns',
    ours: (k) => kiv.dbQuery(ours, RANGE, [k % 1000, (k % 1000) + 999]).length,
    peer: (k) => peer.prepare(RANGE).all([k % 1000, (k % 1000) + 999]).length,
  },
  {
    name: '10,000 inserts, one transaction',
    ours: (k) => {
      kiv.dbExec(ours, 'BEGIN');
      let id = 0;
      for (let i = 0; i < INSERTS_PER_TRANSACTION; i++) id = kiv.dbExec(ours, INSERT, [i, k + i / 7, `row ${i}`]).lastInsertRowId;
      kiv.dbExec(ours, 'COMMIT');
      return id;
    },
    peer: (k) => {
      peer.prepare('BEGIN').run();
      let id = 0;
      for (let i = 0; i < INSERTS_PER_TRANSACTION; i++) id = peer.prepare(INSERT).run([i, k + i / 7, `row ${i}`]).lastInsertRowid;
      peer.prepare('COMMIT').run();
      return id;
    },
  },
  {
    name: 'aggregate (GROUP BY over 20,000 rows)',
    ours: () => kiv.dbQuery(ours, AGGREGATE)[0].ax,
    peer: () => peer.prepare(AGGREGATE).all()[0].ax,
  },
];

// Operations per second of `fn` over about `seconds`.
function measure(fn, seconds) {
  let k = 0;
  const end = process.hrtime.bigint() + BigInt(Math.round(seconds * 1e9));
  const start = process.hrtime.bigint();
  let now = start;
  do {
    sink += Number(fn(k++));
    now = process.hrtime.bigint();
  } while (now < end);
  return k / (Number(now - start) / 1e9);
}

const rows = [];
for (const c of CASES) {
  measure(c.ours, 0.1);
  measure(c.peer, 0.1);
  let best = { ours: 0, peer: 0 };
  for (let r = 0; r < ROUNDS; r++) {
    best.ours = Math.max(best.ours, measure(c.ours, secondsPerCase / ROUNDS));
    best.peer = Math.max(best.peer, measure(c.peer, secondsPerCase / ROUNDS));
  }
  rows.push({ name: c.name, ...best });
}

// Where the 1000-row query spends its time on our side: benchDbQuery runs
// the same statement in the kernel without building JavaScript rows.
const kernelOnly = kiv.benchDbQuery(ours, RANGE, [0, 999], 2000);
sink += kernelOnly.checksum;

const pad = (s, n) => String(s).padEnd(n);
const fmt = (x) => x.toFixed(x < 100 ? 1 : 0);
console.log(`SQLite ${kiv.dbQuery(ours, 'SELECT sqlite_version() AS v')[0].v} (ours) / ` +
  `${peer.prepare('SELECT sqlite_version() AS v').get().v} (better-sqlite3), Node ${process.version}, ` +
  `${secondsPerCase} s per case\n`);
console.log(`${pad('case', 40)}${pad('ours ops/s', 14)}${pad('peer ops/s', 14)}ours/peer`);
for (const r of rows) console.log(`${pad(r.name, 40)}${pad(fmt(r.ours), 14)}${pad(fmt(r.peer), 14)}${(r.ours / r.peer).toFixed(2)}`);
console.log(`\n1000-row query inside the kernel alone (benchDbQuery): ${fmt(1e6 / kernelOnly.microsPerQuery)} ops/s`);
console.log(`checksum ${sink}`);

kiv.dbClose(ours);
peer.close();
