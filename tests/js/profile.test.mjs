// profileJson against project databases written by better-sqlite3: the
// tolerance, the order along a bent line worked out by hand, NULL columns,
// the result text and the argument and reader errors.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { kiv } from './addon.mjs';

const require = createRequire(import.meta.url);
const Database = require('better-sqlite3');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kiv-profile-'));
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

// Metres per degree on the 6371 km sphere: of latitude, and of longitude at 30°N.
const LAT_M = (6371000 * Math.PI) / 180;
const LON30_M = LAT_M * Math.cos(Math.PI / 6);

let dbCount = 0;
function projectDb(rows) {
  const file = path.join(dir, `project-${++dbCount}.db`);
  const db = new Database(file);
  db.exec(`CREATE TABLE survey_points (id TEXT PRIMARY KEY, code TEXT, wgs_lat REAL, wgs_lon REAL,
           ground_elev REAL, depth_actual REAL, project_id TEXT)`);
  const insert = db.prepare('INSERT INTO survey_points VALUES (?, ?, ?, ?, ?, ?, ?)');
  for (const r of rows) insert.run(r.id, r.code, r.lat, r.lon, r.ground ?? null, r.depth ?? null, r.project ?? 'p1');
  db.close();
  return file;
}

const profile = (file, line, tolerance, project = 'p1') =>
  JSON.parse(kiv.profileJson(file, JSON.stringify(line), tolerance, project));

test('one segment: the documented distances and the inclusive tolerance', () => {
  const file = projectDb([
    { id: 'sp1', code: 'A', lat: 30.001, lon: 120.005, ground: 12.5, depth: 3 },
    { id: 'sp2', code: 'before', lat: 30.0005, lon: 119.99 },
    { id: 'sp3', code: 'after', lat: 29.9995, lon: 120.02, ground: 1 },
    { id: 'sp4', code: 'nolat', lat: null, lon: 120.005 },
    { id: 'sp5', code: 'other', lat: 30.001, lon: 120.005, project: 'p2' },
  ]);
  const line = { id: 'L', name: '剖面', points: [[120, 30], [120.01, 30]], verticalExaggeration: 2, datum: 1 };
  const r = profile(file, line, 120);
  assert.deepEqual(Object.keys(r), ['samples', 'strata', 'terrainElevations']);
  assert.deepEqual(r.strata, []);
  assert.deepEqual(r.terrainElevations, []);
  const a = r.samples.find((s) => s.code === 'A');
  assert.deepEqual(Object.keys(a), ['surveyPointId', 'code', 'distanceAlong', 'perpendicularDist', 'groundElev', 'depthActual']);
  assert.equal(a.surveyPointId, 'sp1');
  assert.ok(Math.abs(a.perpendicularDist - 111.195) < 1e-3, `${a.perpendicularDist}`);
  assert.ok(Math.abs(a.distanceAlong - 481.488) < 1e-3, `${a.distanceAlong}`);
  assert.equal(a.groundElev, 12.5);
  assert.equal(a.depthActual, 3);
  assert.deepEqual(profile(file, line, 100).samples.map((s) => s.code), []);

  // Before the start: 0; beyond the end: the segment's whole length.
  const wide = profile(file, line, 1000);
  assert.deepEqual(wide.samples.map((s) => s.code), ['before', 'A', 'after']);
  assert.equal(wide.samples[0].distanceAlong, 0);
  assert.ok(Math.abs(wide.samples[2].distanceAlong - 962.976) < 1e-3);
  // NULL columns: ground 0, no depth member.
  assert.equal(wide.samples[0].groundElev, 0);
  assert.equal('depthActual' in wide.samples[0], false);
  assert.deepEqual(profile(file, line, NaN).samples, []);
});

test('a bent line orders points by the leg they lie beside', () => {
  // An L: east along 30°N for 0.01°, then north for 0.01°. Worked by hand:
  //   C  (120.004, 29.999) beside the first leg, 0.4 along it;
  //   B  (120.009, 30.001) 96 m from the second leg (111 m from the first),
  //      0.1 along the second leg;
  //   A  (120.005, 30.009) beside the second leg, 0.9 along it, though it
  //      also projects onto the middle of the first leg.
  // C2 shares C's position and follows it in row order.
  const file = projectDb([
    { id: '1', code: 'A', lat: 30.009, lon: 120.005 },
    { id: '2', code: 'B', lat: 30.001, lon: 120.009 },
    { id: '3', code: 'C', lat: 29.999, lon: 120.004 },
    { id: '4', code: 'C2', lat: 29.999, lon: 120.004 },
  ]);
  const firstLeg = 0.01 * LON30_M;
  const secondLeg = 0.01 * LAT_M;
  const r = profile(file, { points: [[120, 30], [120.01, 30], [120.01, 30.01]] }, 1000);
  assert.deepEqual(r.samples.map((s) => s.code), ['C', 'C2', 'B', 'A']);
  const along = Object.fromEntries(r.samples.map((s) => [s.code, s.distanceAlong]));
  const near = (got, want) => assert.ok(Math.abs(got - want) < 1, `${got} vs ${want}`);
  near(along.C, 0.4 * firstLeg);
  near(along.B, firstLeg + 0.1 * secondLeg);
  near(along.A, firstLeg + 0.9 * secondLeg);
  near(r.samples.find((s) => s.code === 'B').perpendicularDist, 0.001 * LON30_M);
});

test('short lines, missing members and infinite tolerance', () => {
  const file = projectDb([
    { id: 'a', code: 'A', lat: 30.001, lon: 120.005 },
    { id: 'b', code: 'B', lat: null, lon: null },
    { id: 'c', code: 'C', lat: 10, lon: 10 },
  ]);
  assert.deepEqual(profile(file, { points: [[120, 30]] }, 1e300).samples, []);
  assert.deepEqual(profile(file, {}, 1e300).samples, []);
  assert.deepEqual(profile(file, [1, 2], 1e300).samples, []);
  const all = JSON.parse(kiv.profileJson(file, '{"points":[[120,30]]}', Infinity, 'p1')).samples;
  assert.deepEqual(all.map((s) => [s.code, s.distanceAlong, s.perpendicularDist]), [['A', 0, null], ['C', 0, null]]);
});

test('argument order, reader errors and the database error', () => {
  const file = projectDb([]);
  const usage = 'profileJson(dbPath, lineJson, toleranceM, projectId) 需要 4 个参数';
  const refusals = [
    [() => kiv.profileJson(file, '{}', 1), usage],
    [() => kiv.profileJson(1, '[', 'x', 2), 'dbPath 必须是字符串'],
    [() => kiv.profileJson(file, 5, 'x', 2), 'lineJson 必须是字符串'],
    [() => kiv.profileJson(file, '{}', 'x', 2), 'toleranceM 必须是数字'],
    [() => kiv.profileJson(file, '{}', 1, 2), 'projectId 必须是字符串'],
    [() => kiv.profileJson(file, '{"id":5}', 1, 'p1'), '值不是字符串类型'],
    [() => kiv.profileJson(file, '{"name":null}', 1, 'p1'), '值不是字符串类型'],
    [() => kiv.profileJson(file, '{"points":{}}', 1, 'p1'), '值不是数组类型'],
    [() => kiv.profileJson(file, '{"points":[5]}', 1, 'p1'), '值不是数组类型'],
    // A vertex with one entry: the missing latitude reads as null.
    [() => kiv.profileJson(file, '{"points":[[120]]}', 1, 'p1'), '值不是数字类型'],
    [() => kiv.profileJson(file, '{"points":[[120,"30"]]}', 1, 'p1'), '值不是数字类型'],
    [() => kiv.profileJson(file, '{"verticalExaggeration":"2"}', 1, 'p1'), '值不是数字类型'],
    [() => kiv.profileJson(file, '{"datum":true}', 1, 'p1'), '值不是数字类型'],
  ];
  for (const [call, message] of refusals) assert.throws(call, { message });
  // The parse error comes before the tolerance is converted.
  assert.throws(() => kiv.profileJson(file, '[', 'x', 2), (e) => e.message !== 'toleranceM 必须是数字');

  // A malformed line is refused before the database is opened: no file.
  const absent = path.join(dir, 'never.db');
  assert.throws(() => kiv.profileJson(absent, '{"points":[[1]]}', 1, 'p1'), { message: '值不是数字类型' });
  assert.equal(fs.existsSync(absent), false);
  // A path naming no database: SQLite creates it, then the query fails.
  const empty = path.join(dir, 'empty.db');
  assert.throws(() => kiv.profileJson(empty, '{}', 1, 'p1'), {
    message: 'SQLite 错误 (1): no such table: survey_points | SQL: SELECT id, code, wgs_lat, wgs_lon, ground_elev, depth_actual FROM survey_points WHERE project_id = ?',
  });
  assert.equal(fs.existsSync(empty), true);
});
