// The eight track functions against the host's view of them: a scripted
// recording (sampling decisions that do not depend on the wall clock moving
// on, and processed points checked against Date#toISOString and the
// distance formula written here), the JSON forms, statistics and
// simplification (simplify-js as the reference Douglas-Peucker), handle
// refusals both ways, and interrupted-track recovery on a project database
// whose times come from SQLite's own clock, read back with the sqlite3 shell.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { kiv, foreign } from './addon.mjs';
import { scratchDir, openFresh } from './db_scratch.mjs';
import { createProjectDb } from './project_db.mjs';
import { mulberry32, ORACLE_SEED, withSeed } from './seeded_random.mjs';

const simplify = createRequire(import.meta.url)('simplify-js');
const dir = scratchDir();

const R = 6371000;
const rad = (deg) => (deg * Math.PI) / 180;
function haversine(a, b) {
  const h = Math.sin((rad(b.lat) - rad(a.lat)) / 2) ** 2 +
    Math.cos(rad(a.lat)) * Math.cos(rad(b.lat)) * Math.sin(rad(b.lon - a.lon) / 2) ** 2;
  return 2 * R * Math.atan2(Math.sqrt(h), Math.sqrt(1 - h));
}
// A position `metres` north of `p`.
const north = (p, metres) => ({ ...p, lat: p.lat + (metres / R) * (180 / Math.PI) });

const T0 = Date.UTC(2024, 4, 6, 7, 0, 0);
const fix = (over) => JSON.stringify({ lat: 30, lon: 120, accuracy: 5, timestamp: T0, ...over });

test('a scripted recording: sampling decisions and processed points', () => {
  const handle = kiv.trajectoryCreate('ignored', 1);
  const start = { lat: 30, lon: 120 };
  // [fix, expected shouldSample]; kept fixes are recorded and processed.
  const script = [
    [{ ...start, timestamp: T0, altitude: 12, bearing: 90, source: 'fused' }, true],
    [{ ...north(start, 6), timestamp: T0 + 4000 }, true],            // stationary: 6 m is enough
    [{ ...north(start, 10), timestamp: T0 + 5000 }, false],          // 4 m from the last sample
    [{ ...north(start, 500), timestamp: T0 + 6000, lat: 91 }, false], // invalid
    [{ ...north(start, 500), timestamp: T0 + 6000, accuracy: 31 }, false],
    [{ ...north(start, 400), timestamp: T0 + 9000 }, true],          // 394 m in 5 s: a jump
    [{ ...north(start, 420), timestamp: T0 + 30000 }, true],
  ];
  let previous;
  let travelled = 0;
  let lastGood = null;
  const points = [];
  for (const [f, expected] of script) {
    const text = fix(f);
    assert.equal(kiv.trajectoryShouldSample(handle, text), expected, text);
    if (!expected) continue;
    assert.equal(kiv.trajectoryRecordSample(handle, text), null);
    const point = JSON.parse(kiv.trajectoryProcessPoint(handle, text, previous));
    const from = previous === undefined ? null : JSON.parse(previous);
    const step = from ? haversine(from, f) : 0;
    const jump = from && step / ((f.timestamp - Date.parse(from.recordedAt)) / 1000) > 40;
    if (!jump) travelled += step;
    assert.equal(point.recordedAt, new Date(f.timestamp).toISOString());
    assert.equal(point.quality, jump ? 'filtered' : 'good');
    assert.ok(Math.abs(point.cumulativeDistanceM - travelled) < 1e-6, `${point.cumulativeDistanceM} vs ${travelled}`);
    assert.deepEqual(Object.keys(point), [
      'lat', 'lon', ...(f.altitude === undefined ? [] : ['alt']), 'accuracy',
      ...(f.bearing === undefined ? [] : ['bearing']), 'recordedAt', 'quality', 'cumulativeDistanceM']);
    points.push(point);
    previous = JSON.stringify(point);
    if (!jump) lastGood = point;
  }
  assert.equal(points[2].quality, 'filtered');
  assert.ok(lastGood.cumulativeDistanceM > 0);

  // Statistics of the recorded points.
  const stats = JSON.parse(kiv.trajectoryStatistics(JSON.stringify(points)));
  const duration = (Date.parse(points.at(-1).recordedAt) - Date.parse(points[0].recordedAt)) / 1000;
  assert.deepEqual(stats, {
    totalDistanceM: points.at(-1).cumulativeDistanceM, durationSeconds: duration,
    avgSpeedMs: points.at(-1).cumulativeDistanceM / duration, pointCount: 4, goodPoints: 3, filteredPoints: 1,
  });
});

test('a walking handle refuses a far fix within its interval', () => {
  const handle = kiv.trajectoryCreate();
  const first = fix({ speed: 1.2 });
  assert.equal(kiv.trajectoryShouldSample(handle, first), true);
  kiv.trajectoryRecordSample(handle, first);
  assert.equal(kiv.trajectoryShouldSample(handle, fix({ ...north({ lat: 30, lon: 120 }, 50), speed: 1.2 })), false);
});

test('fix JSON: missing, null and wrongly typed members', () => {
  const handle = kiv.trajectoryCreate();
  const ask = (text) => kiv.trajectoryShouldSample(handle, text);
  assert.equal(ask(JSON.stringify({ lat: 30, lon: 120, accuracy: 5 })), false, 'no timestamp is timestamp 0');
  assert.equal(ask('[1, 2]'), false, 'not an object: a default fix');
  assert.throws(() => ask(fix({ lat: '30' })), { message: '值不是数字类型' });
  assert.throws(() => ask(fix({ accuracy: null })), { message: '值不是数字类型' });
  assert.throws(() => ask(fix({ source: 1 })), { message: '值不是字符串类型' });
  assert.throws(() => ask('{"lat":'), (e) => e instanceof Error && !e.message.includes('fixJson'));
  // Timestamps outside the 64-bit range make the fix invalid.
  for (const timestamp of [1e300, -1e300, 2 ** 63, -(2 ** 64)]) {
    assert.equal(ask(fix({ timestamp })), false, String(timestamp));
    assert.equal(kiv.trajectoryProcessPoint(handle, fix({ timestamp })), null, String(timestamp));
  }
  // The largest timestamps that fit are kept (2^63 - 1024 is the largest double below 2^63).
  const far = JSON.parse(kiv.trajectoryProcessPoint(handle, fix({ timestamp: 2 ** 63 - 1024, speed: null, isMock: 'yes' })));
  assert.equal(far.recordedAt, '+292278994-08-17T07:12:54.784Z');
  assert.equal('speed' in far, false, 'a null speed is no speed');
  assert.equal(ask(fix({ source: 'satellite', speed: 'fast' })), true, 'unknown source: the default one');
  // Fractions of a millisecond are cut toward zero.
  assert.equal(JSON.parse(kiv.trajectoryProcessPoint(handle, fix({ timestamp: T0 + 0.9 }))).recordedAt,
    new Date(T0).toISOString());
});

test('the previous point: absent, empty, or not an object means the first point', () => {
  const handle = kiv.trajectoryCreate();
  const here = fix({ lat: 30.01, timestamp: T0 + 60000 });
  const cumulative = (...rest) => JSON.parse(kiv.trajectoryProcessPoint(handle, here, ...rest)).cumulativeDistanceM;
  for (const previous of [[], [undefined], [null], [''], [7], [{}], ['null'], ['42'], ['"text"'], ['[1,2]']]) {
    assert.equal(cumulative(...previous), 0, JSON.stringify(previous));
  }
  const before = JSON.stringify({ lat: 30, lon: 120, recordedAt: new Date(T0).toISOString(), cumulativeDistanceM: 5 });
  assert.ok(Math.abs(cumulative(before) - (5 + haversine({ lat: 30, lon: 120 }, { lat: 30.01, lon: 120 }))) < 1e-6);
  assert.throws(() => kiv.trajectoryProcessPoint(handle, here, '{"lat":'), (e) => !e.message.includes('previousJson'));
  assert.throws(() => kiv.trajectoryProcessPoint(handle, here, '{"recordedAt":1}'), { message: '值不是字符串类型' });
});

test('movement at no measurable time is a jump; a previous point needs a position', () => {
  const handle = kiv.trajectoryCreate();
  const previous = JSON.stringify({ lat: 30, lon: 120, accuracy: 5, recordedAt: new Date(T0).toISOString(),
    quality: 'good', cumulativeDistanceM: 100 });
  const far = { lat: 30.5, lon: 120 };  // 55.6 km north
  const threeMetres = north({ lat: 30, lon: 120 }, 3);
  const cases = [
    ['55.6 km 1 s later', previous, far, T0 + 1000, 'filtered', 100],
    ['55.6 km at the same time', previous, far, T0, 'filtered', 100],
    ['55.6 km 1 s earlier', previous, far, T0 - 1000, 'filtered', 100],
    ['0 m at the same time', previous, { lat: 30, lon: 120 }, T0, 'good', 100],
    ['3 m 1 s later', previous, threeMetres, T0 + 1000, 'good', 100 + haversine({ lat: 30, lon: 120 }, threeMetres)],
    ['previous {}', '{}', far, T0 + 1000, 'good', 0],
    ['previous lat "x"', '{"lat":"x","lon":120,"cumulativeDistanceM":100}', far, T0 + 1000, 'good', 0],
    ['previous lon missing', '{"lat":30,"cumulativeDistanceM":100}', far, T0 + 1000, 'good', 0],
    // A step from an infinite position measures 0 m: only the distance it
    // would carry on shows whether it was taken as a previous point.
    ['previous lat infinite', '{"lat":1e400,"lon":120,"cumulativeDistanceM":100}', far, T0 + 1000, 'good', 0],
  ];
  assert.equal(Math.round(haversine({ lat: 30, lon: 120 }, far) / 100), 556);
  for (const [what, before, to, timestamp, quality, cumulative] of cases) {
    const point = JSON.parse(kiv.trajectoryProcessPoint(handle, fix({ ...to, timestamp }), before));
    assert.equal(point.quality, quality, what);
    assert.ok(Math.abs(point.cumulativeDistanceM - cumulative) < 1e-6, `${what}: ${point.cumulativeDistanceM}`);
  }
});

test('statistics: other values, missing quality, unreadable times', () => {
  const zeros = { totalDistanceM: 0, durationSeconds: 0, avgSpeedMs: 0, pointCount: 0, goodPoints: 0, filteredPoints: 0 };
  for (const text of ['{}', '[]', '"x"', 'null']) assert.deepEqual(JSON.parse(kiv.trajectoryStatistics(text)), zeros, text);
  const points = [{ recordedAt: '2024-05-06T07:00:00.000Z' }, 5, { recordedAt: '', cumulativeDistanceM: 30, quality: 'bad' }];
  assert.equal(kiv.trajectoryStatistics(JSON.stringify(points)),
    '{"totalDistanceM":30,"durationSeconds":null,"avgSpeedMs":0,"pointCount":3,"goodPoints":2,"filteredPoints":1}');
});

// A recorded-like track: a random walk at walking speed, one fix a second.
function walk(count, next) {
  const points = [];
  let lat = 30;
  let lon = 120;
  let heading = 0;
  for (let i = 0; i < count; i++) {
    heading += ((next() / 2 ** 32) - 0.5) * 0.6;
    lat += (1.4 / R) * (180 / Math.PI) * Math.cos(heading);
    lon += (1.4 / R) * (180 / Math.PI) * Math.sin(heading) / Math.cos(rad(lat));
    points.push({ lat, lon, accuracy: 4, recordedAt: new Date(T0 + i * 1000).toISOString(), quality: 'good', cumulativeDistanceM: i * 1.4 });
  }
  return points;
}

test('simplification keeps what simplify-js keeps, with every field', withSeed(ORACLE_SEED, () => {
  const points = walk(3000, mulberry32(ORACLE_SEED));
  for (const tolerance of [0, 1e-6, 1e-5, 1e-4, 1e-3]) {
    const kept = JSON.parse(kiv.trajectorySimplify(JSON.stringify(points), tolerance));
    const plane = points.map((p, index) => ({ x: p.lon, y: p.lat, index }));
    const reference = simplify(plane, tolerance, true).map((p) => points[p.index]);
    assert.deepEqual(kept, reference, `tolerance ${tolerance}`);
  }
  const ends = JSON.parse(kiv.trajectorySimplify(JSON.stringify(points), Infinity));
  assert.deepEqual(ends, [points[0], points.at(-1)]);
  assert.equal(kiv.trajectorySimplify('[]', 1), '[]');
}));

test('points are written as the engine writes the same JSON', () => {
  const text = '[{"lat":1e400,"lon":-1e400,"alt":1.5,"accuracy":0.1,"speed":2e-7,"bearing":1e21,' +
    '"recordedAt":"a\\"b\\n\\u0001é\\ud83d\\ude00","quality":"filtered","cumulativeDistanceM":-0},' +
    '{"lat":1,"lon":2,"accuracy":3,"recordedAt":"","quality":"good","cumulativeDistanceM":0.1}]';
  assert.equal(kiv.trajectorySimplify(text, 0), JSON.stringify(JSON.parse(text)));
  // Members in another order, unknown ones, and a missing quality.
  assert.equal(kiv.trajectorySimplify('[{"x":1,"quality":"good","lon":2,"lat":1}]', 0),
    '[{"lat":1,"lon":2,"accuracy":0,"recordedAt":"","quality":"good","cumulativeDistanceM":0}]');
});

test('simplification refuses a negative or NaN tolerance, after reading the points', () => {
  for (const tolerance of [-1e-9, -Infinity, NaN]) {
    assert.throws(() => kiv.trajectorySimplify('[]', tolerance), { message: 'toleranceM 必须是非负数字' });
  }
  assert.throws(() => kiv.trajectorySimplify('[]', '1'), { message: 'toleranceM 必须是数字' });
  assert.throws(() => kiv.trajectorySimplify('[', -1), (e) => !e.message.startsWith('toleranceM'));
  assert.throws(() => kiv.trajectorySimplify(5, -1), { message: 'pointsJson 必须是字符串' });
});

test('usage texts', () => {
  const cases = [
    ['trajectoryShouldSample', [kiv.trajectoryCreate()], 'trajectoryShouldSample(handle, fixJson) 需要 2 个参数'],
    ['trajectoryRecordSample', [], 'trajectoryRecordSample(handle, fixJson) 需要 2 个参数'],
    ['trajectoryProcessPoint', [1], 'trajectoryProcessPoint(handle, fixJson, previousJson?) 需要至少 2 个参数'],
    ['trajectoryStatistics', [], 'trajectoryStatistics(pointsJson) 需要 1 个参数'],
    ['trajectorySimplify', ['[]'], 'trajectorySimplify(pointsJson, toleranceM) 需要 2 个参数'],
    ['trajectoryRecoveryList', [], 'trajectoryRecoveryList(dbPath) 需要 1 个字符串参数'],
    ['trajectoryRecover', ['x'], 'trajectoryRecover(dbPath, trackId) 需要 2 个字符串参数'],
  ];
  for (const [name, args, message] of cases) assert.throws(() => kiv[name](...args), { message }, name);
});

test('handles of other kinds are refused both ways', () => {
  const { db } = openFresh(dir);
  const track = kiv.trajectoryCreate();
  const notATrack = { message: '第一个参数必须是 trajectoryCreate() 返回的轨迹句柄' };
  for (const other of [db, foreign.makeExternal(), {}, 'handle', null]) {
    assert.throws(() => kiv.trajectoryShouldSample(other, '{'), notATrack);
    assert.throws(() => kiv.trajectoryRecordSample(other, fix({})), notATrack);
    assert.throws(() => kiv.trajectoryProcessPoint(other, fix({})), notATrack);
  }
  assert.throws(() => kiv.dbQuery(track, 'SELECT 1'), { message: 'db 必须是 dbOpen 返回的数据库句柄' });
  assert.throws(() => kiv.dbClose(track), { message: 'db 必须是 dbOpen 返回的数据库句柄' });
  kiv.dbClose(db);
});

// --- recovery ---------------------------------------------------------------

const sqlite3 = (file, sql) => {
  const run = spawnSync('sqlite3', ['-json', file, sql], { encoding: 'utf8' });
  if (run.error || run.status !== 0) throw new Error(`sqlite3 failed: ${run.error?.message ?? run.stderr}`);
  return run.stdout.trim() === '' ? [] : JSON.parse(run.stdout);
};

let fixtureCount = 0;
// A project database with tracks whose updated_at SQLite's clock writes.
function tracksFixture() {
  const file = path.join(dir, `tracks${++fixtureCount}.sqlite`);
  const db = createProjectDb(file);
  const insert = (id, state, updatedAt) => db.prepare(
    `INSERT INTO tracks (id, project_id, name, purpose, start_at, distance_m, point_count, state, created_at, updated_at)
     VALUES (?, 'p1', ?, 'survey', '2024-05-06T07:00:00.000Z', 12.5, 3, ?, '2024-05-06T07:00:00.000Z', ${updatedAt})`,
  ).run(id, `track ${id}`, state);
  insert('iso6', 'recording', "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-6 minutes')");
  insert('iso4', 'recording', "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-4 minutes')");
  insert('plain10', 'recording', "datetime('now', '-10 minutes')");
  insert('plain4', 'recording', "datetime('now', '-4 minutes')");
  insert('null', 'recording', 'NULL');
  insert('empty', 'recording', "''");
  insert('garbage', 'recording', "'yesterday'");
  insert('done', 'finished', "datetime('now', '-1 day')");
  insert('again', 'recovered', "datetime('now', '-1 day')");
  db.close();
  return file;
}

test('interrupted tracks are listed with every column', () => {
  const file = tracksFixture();
  const rows = JSON.parse(kiv.trajectoryRecoveryList(file));
  assert.deepEqual(rows.map((r) => r.id).sort(), ['iso6', 'plain10']);
  const columns = sqlite3(file, 'PRAGMA table_info(tracks)').map((c) => c.name);
  for (const row of rows) {
    assert.deepEqual(Object.keys(row), columns);
    assert.equal(row.end_at, null);
    assert.equal(row.distance_m, 12.5);
    assert.equal(row.point_count, 3);
  }
  assert.deepEqual(rows.find((r) => r.id === 'plain10'),
    sqlite3(file, "SELECT * FROM tracks WHERE id = 'plain10'")[0]);

  // Nothing interrupted: an empty list.
  sqlite3(file, "UPDATE tracks SET state = 'finished'");
  assert.equal(kiv.trajectoryRecoveryList(file), '[]');
});

test('recovery marks recording and recovered tracks, stamped with the current second', () => {
  const file = tracksFixture();
  const stateOf = (id) => sqlite3(file, `SELECT state, updated_at FROM tracks WHERE id = '${id}'`)[0];
  const before = Math.floor(Date.now() / 1000) * 1000;

  assert.equal(kiv.trajectoryRecover(file, 'iso6'), null);
  const first = stateOf('iso6');
  assert.equal(first.state, 'recovered');
  assert.match(first.updated_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z$/);
  const stamped = Date.parse(first.updated_at);
  assert.ok(stamped >= before && stamped <= Date.now(), first.updated_at);

  // A second recovery writes again.
  sqlite3(file, "UPDATE tracks SET updated_at = 'old' WHERE id = 'iso6'");
  kiv.trajectoryRecover(file, 'iso6');
  assert.equal(stateOf('iso6').state, 'recovered');
  assert.ok(Date.parse(stateOf('iso6').updated_at) >= stamped);

  // An already recovered track is stamped again; a finished one is left alone.
  kiv.trajectoryRecover(file, 'again');
  assert.ok(Date.parse(stateOf('again').updated_at) >= before);
  const done = stateOf('done');
  kiv.trajectoryRecover(file, 'done');
  assert.deepEqual(stateOf('done'), done);

  // An unknown id changes nothing.
  const all = sqlite3(file, 'SELECT * FROM tracks ORDER BY id');
  assert.equal(kiv.trajectoryRecover(file, 'nope'), null);
  assert.deepEqual(sqlite3(file, 'SELECT * FROM tracks ORDER BY id'), all);
  assert.deepEqual(JSON.parse(kiv.trajectoryRecoveryList(file)).map((r) => r.id), ['plain10']);
});

test('recovery on a database without a tracks table fails with SQLite\'s message', () => {
  const { file, db } = openFresh(dir);
  kiv.dbClose(db);
  assert.throws(() => kiv.trajectoryRecoveryList(file), /no such table: tracks \| SQL: SELECT \* FROM tracks WHERE/);
  assert.throws(() => kiv.trajectoryRecover(file, 'a'), /no such table: tracks \| SQL: UPDATE tracks SET state/);
});
