// The annotation functions against the host's schema: what drawCreatePointJson
// stores and returns, how drawListFeaturesJson lists stored rows, and the
// GeoJSON validity of every Point, LineString and Polygon the kernel writes.
// better-sqlite3 writes the fixture rows and reads the stored ones; JSON.stringify
// and @placemarkio/check-geojson are the references for the texts.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { kiv, toolPath } from './addon.mjs';
import { scratchDir } from './db_scratch.mjs';
import { createProjectDb } from './project_db.mjs';
import { oracleSeed, withSeed } from './seeded_random.mjs';

const require = createRequire(import.meta.url);
const Database = require('better-sqlite3');
const { getIssues } = require('@placemarkio/check-geojson');

const dir = scratchDir();
let counter = 0;
function projectFile() {
  const file = path.join(dir, `annotations${++counter}.db`);
  createProjectDb(file).close();
  return file;
}

function rows(file, sql, ...params) {
  const db = new Database(file, { readonly: true });
  try {
    return db.prepare(sql).all(...params);
  } finally {
    db.close();
  }
}

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

test('drawCreatePointJson stores the point and returns it', () => {
  const file = projectFile();
  const before = Math.floor(Date.now() / 1000) * 1000;
  const cases = [[116.5, 40], [120, 30], [-0, 1e-7], [179.99999999999997, -89.5], [1e21, 5e-324]];
  for (const [lon, lat] of cases) {
    const text = kiv.drawCreatePointJson(file, 'p1', lon, lat);
    const { id } = JSON.parse(text);
    assert.match(id, UUID_V4);
    const geometry = JSON.stringify({ type: 'Point', coordinates: [lon, lat] });
    assert.equal(text, `{"id":"${id}","type":"point","geometry":${geometry}}`);
    const [row] = rows(file, 'SELECT * FROM annotations WHERE id = ?', id);
    assert.equal(row.project_id, 'p1');
    assert.equal(row.geom_type, 'point');
    assert.equal(row.geometry, geometry);
    assert.equal(row.style_json, '{}');
    for (const column of ['label', 'length_m', 'area_sqm', 'perimeter_m']) assert.equal(row[column], null, column);
    assert.equal(row.updated_at, row.created_at);
    assert.match(row.created_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z$/);
    const at = Date.parse(row.created_at);
    assert.ok(at >= before && at <= Date.now(), row.created_at);
  }
});

test('annotation ids are distinct version-4 UUIDs over every variant digit', () => {
  const file = projectFile();
  const ids = new Set();
  for (let i = 0; i < 200; i++) ids.add(JSON.parse(kiv.drawCreatePointJson(file, 'p', i, i)).id);
  assert.equal(ids.size, 200);
  for (const id of ids) assert.match(id, UUID_V4);
  assert.deepEqual(new Set([...ids].map((id) => id[19])), new Set(['8', '9', 'a', 'b']));
});

test('drawCreatePointJson refusals: usage, types in order, then non-finite coordinates', () => {
  const file = projectFile();
  const cases = [
    [[file, 'p', 1], 'drawCreatePointJson(dbPath, projectId, lon, lat) 需要 4 个参数'],
    [[1, 'p', 1, 2], 'dbPath 必须是字符串'],
    [[file, null, 1, 2], 'projectId 必须是字符串'],
    [[file, 'p', '1', 2], 'lon 必须是数字'],
    [[file, 'p', NaN, 'x'], 'lat 必须是数字'],
    [[file, 'p', NaN, 2], 'lon 必须是有限数字'],
    [[file, 'p', -Infinity, NaN], 'lon 必须是有限数字'],
    [[file, 'p', 1, Infinity], 'lat 必须是有限数字'],
  ];
  for (const [args, message] of cases) assert.throws(() => kiv.drawCreatePointJson(...args), { message }, message);
  assert.equal(rows(file, 'SELECT count(*) AS n FROM annotations')[0].n, 0);
});

test('drawListFeaturesJson lists a project in ascending created_at', () => {
  const file = projectFile();
  const db = new Database(file);
  const insert = db.prepare(
    'INSERT INTO annotations (id, project_id, geom_type, geometry, style_json, label, length_m, area_sqm, perimeter_m, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)');
  const fixture = [
    ['c', 'p', 'polygon', '{"type":"Polygon","coordinates":[[[0,0],[1,0],[0,1],[0,0]]]}', '{"color":"#1D6FE0","width":2}', '区域', null, 0.5, 3.4, '2024-05-03T00:00:00.000Z'],
    ['a', 'p', 'line', null, null, null, 12.25, null, null, '2024-05-01T00:00:00.000Z'],
    ['x', 'other', 'point', '{"type":"Point","coordinates":[1,2]}', '{}', null, null, null, null, '2024-05-02T00:00:00.000Z'],
    ['b', 'p', 'point', '{"type":"Point","coordinates":[116.5,40]}', '', null, null, null, null, '2024-05-02T00:00:00.000Z'],
    ['d', 'p', 'circle', '"text"', '[1,2]', null, null, null, null, '2024-05-04T00:00:00.000Z'],
  ];
  for (const row of fixture) insert.run(...row);
  db.close();

  const expected = fixture
    .filter((r) => r[1] === 'p')
    .sort((r, s) => (r[9] < s[9] ? -1 : 1))
    .map(([id, , type, geometry, style, label, lengthM, areaSqm]) => ({
      id, type,
      geometry: geometry === null ? null : JSON.parse(geometry),
      style: style ? JSON.parse(style) : {},
      label, lengthM, areaSqm,
    }));
  const listed = kiv.drawListFeaturesJson(file, 'p');
  assert.equal(listed, JSON.stringify(expected));
  assert.equal(kiv.drawListFeaturesJson(file, 'nobody'), '[]');
  assert.equal(JSON.parse(kiv.drawListFeaturesJson(file, 'other')).length, 1);
});

test('drawListFeaturesJson failures: usage, a corrupt stored text, a missing table', () => {
  assert.throws(() => kiv.drawListFeaturesJson('x'), { message: 'drawListFeaturesJson(dbPath, projectId) 需要 2 个参数' });
  const file = projectFile();
  assert.throws(() => kiv.drawListFeaturesJson(file, 5), { message: 'projectId 必须是字符串' });
  const db = new Database(file);
  db.prepare("INSERT INTO annotations (id, project_id, geometry, style_json, created_at) VALUES ('g', 'p', '', '{}', 'a'), ('s', 'q', '{}', '{', 'b')").run();
  db.close();
  assert.throws(() => kiv.drawListFeaturesJson(file, 'p'), { message: '缺少 JSON 值' });
  assert.throws(() => kiv.drawListFeaturesJson(file, 'q'), { message: "期望字符 '\"'" });
  const missing = path.join(dir, 'missing.db');
  assert.throws(() => kiv.drawListFeaturesJson(missing, 'p'), {
    message: 'SQLite 错误 (1): no such table: annotations | SQL: SELECT id, geom_type, geometry, style_json, label, length_m, area_sqm FROM annotations WHERE project_id = ? ORDER BY created_at',
  });
  assert.ok(fs.statSync(missing).isFile());
});

// A small deterministic generator, so a failure names a reproducible case.
function lcg(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

test('every Point, LineString and Polygon the kernel writes is valid GeoJSON', withSeed(oracleSeed(20240501), (t, seed) => {
  const random = lcg(seed);
  const position = () => `${(random() * 360 - 180).toFixed(6)} ${(random() * 180 - 90).toFixed(6)}`;
  const script = [];
  let expected = 0;
  for (let i = 0; i < 200; i++) {
    const [tool, count] = [['point', 1], ['line', 2 + (i % 5)], ['polygon', 3 + (i % 4)], ['rectangle', 2]][i % 4];
    script.push(`tool ${tool}`);
    for (let k = 0; k < count; k++) script.push(`add ${position()}`);
    if (tool !== 'point') script.push('commit');
    expected++;
  }
  const run = spawnSync(toolPath, ['draw'], { input: script.join('\n') + '\n', encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const texts = run.stdout.trim().split('\n');
  assert.equal(texts.length, expected);
  const types = new Set();
  for (const text of texts) {
    assert.deepEqual(getIssues(text), [], text);
    types.add(JSON.parse(text).type);
  }
  assert.deepEqual(types, new Set(['Point', 'LineString', 'Polygon']));

  const file = projectFile();
  for (let i = 0; i < 50; i++) kiv.drawCreatePointJson(file, 'p', random() * 360 - 180, random() * 180 - 90);
  for (const { geometry } of rows(file, 'SELECT geometry FROM annotations')) assert.deepEqual(getIssues(geometry), [], geometry);
}));
