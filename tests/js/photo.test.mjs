// The six photo functions on project databases made by better-sqlite3 with
// the host's schema. References: sha256sum and node:crypto for digests,
// csv-parse for reading the index back, Date.parse and toISOString for the
// date grammar and the time in photo codes.
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { parse as parseCsv } from 'csv-parse/sync';
import { kiv } from './addon.mjs';
import { scratchDir } from './db_scratch.mjs';
import { createProjectDb } from './project_db.mjs';
import { mulberry32, ORACLE_SEED, randomBytes, withSeed } from './seeded_random.mjs';

const require = createRequire(import.meta.url);
const Database = require('better-sqlite3');

const dir = scratchDir();
let counter = 0;
// A new project database; `fill` runs on a better-sqlite3 connection.
function projectDb(fill = () => {}) {
  const file = path.join(dir, `project-${++counter}.db`);
  const db = createProjectDb(file);
  fill(db);
  db.close();
  return file;
}
function peek(file, sql, ...params) {
  const db = new Database(file, { readonly: true });
  try {
    return db.prepare(sql).all(...params);
  } finally {
    db.close();
  }
}
function photoFile(bytes) {
  const file = path.join(dir, `photo-${++counter}.jpg`);
  fs.writeFileSync(file, bytes);
  return file;
}
const add = (file, input) => JSON.parse(kiv.photoAddJson(file, JSON.stringify(input)));
const V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const HEADER = '编号,项目编号,项目名称,孔号,纬度,经度,高程(m),精度(m),拍摄时间,方位角,路径,备注';

test('photoAddJson digests the file as sha256sum does and returns the record in field order', withSeed(ORACLE_SEED, () => {
  const db = projectDb();
  const bytes = randomBytes(3 * 1024 * 1024 + 5, mulberry32(ORACLE_SEED));
  const file = photoFile(bytes);
  const r = add(db, {
    projectId: 'P1', refType: 'survey_point', refId: 'S1', filePath: file, thumbPath: 't.jpg', wgsLat: 30.5,
    wgsLon: 1e-7, altitude: -2, accuracy: 0.25, takenAt: ' 2024-05-01T08:30:00Z ', deviceId: 'cam', direction: 90,
    note: '北侧',
  });
  const sha256sum = execFileSync('sha256sum', [file], { encoding: 'utf8' }).split(' ')[0];
  assert.equal(r.sha256, sha256sum);
  assert.equal(r.sha256, crypto.createHash('sha256').update(bytes).digest('hex'));
  assert.deepEqual(Object.keys(r), ['id', 'projectId', 'refType', 'refId', 'filePath', 'thumbPath', 'sha256',
    'wgsLat', 'wgsLon', 'altitude', 'accuracy', 'takenAt', 'deviceId', 'direction', 'note', 'watermarkRendered',
    'createdAt', 'updatedAt']);
  assert.match(r.id, V4);
  assert.equal(r.takenAt, ' 2024-05-01T08:30:00Z ');
  assert.equal(r.wgsLon, 1e-7);
  assert.equal(r.watermarkRendered, false);
  assert.equal(r.createdAt, r.updatedAt);
  assert.equal(new Date(r.createdAt).toISOString(), r.createdAt);
  assert.ok(Math.abs(Date.parse(r.createdAt) - Date.now()) < 60000);
  const [row] = peek(db, 'SELECT * FROM photos');
  assert.deepEqual(row, {
    id: r.id, project_id: 'P1', ref_type: 'survey_point', ref_id: 'S1', file_path: file, thumb_path: 't.jpg',
    sha256: sha256sum, wgs_lat: 30.5, wgs_lon: 1e-7, altitude: -2, accuracy: 0.25, taken_at: ' 2024-05-01T08:30:00Z ',
    device_id: 'cam', direction: 90, note: '北侧', watermark_rendered: 0, created_at: r.createdAt,
    updated_at: r.createdAt,
  });
}));

test('photoAddJson: optional members of other kinds are absent, empty texts kept apart', () => {
  const db = projectDb();
  const file = photoFile('x');
  const r = add(db, { projectId: 7, refType: '', refId: null, filePath: file, takenAt: '2024-05-01', wgsLat: '30',
    note: '', deviceId: [] });
  assert.deepEqual(Object.keys(r), ['id', 'refType', 'filePath', 'sha256', 'takenAt', 'note', 'watermarkRendered',
    'createdAt', 'updatedAt']);
  assert.equal(r.refType, '');
  const e = add(db, { projectId: '', filePath: file, takenAt: '2024-05-01' });
  assert.equal(e.projectId, '');
  assert.deepEqual(peek(db, 'SELECT project_id, ref_type, note, wgs_lat FROM photos ORDER BY rowid'), [
    { project_id: null, ref_type: null, note: null, wgs_lat: null },
    { project_id: '', ref_type: null, note: null, wgs_lat: null },
  ]);
});

test('1,000 photo ids are distinct version-4 UUIDs', () => {
  const db = projectDb();
  const file = photoFile('x');
  const ids = new Set();
  for (let i = 0; i < 1000; i++) {
    const { id } = add(db, { projectId: 'P', filePath: file, takenAt: '2024-05-01' });
    assert.match(id, V4);
    ids.add(id);
  }
  assert.equal(ids.size, 1000);
  assert.equal(peek(db, 'SELECT count(DISTINCT id) AS n FROM photos')[0].n, 1000);
});

test('argument, input and file refusals, with nothing stored', () => {
  const db = projectDb();
  const file = photoFile('x');
  const cases = [
    [() => kiv.photoAddJson(db), 'photoAddJson(dbPath, inputJson) 需要 2 个参数'],
    [() => kiv.photoListJson(db), 'photoListJson(dbPath, projectId) 需要 2 个参数'],
    [() => kiv.photoListByPointJson(), 'photoListByPointJson(dbPath, surveyPointId) 需要 2 个参数'],
    [() => kiv.photoMissingJson(db), 'photoMissingJson(dbPath, projectId) 需要 2 个参数'],
    [() => kiv.photoIndexCsv(db), 'photoIndexCsv(dbPath, projectId) 需要 2 个参数'],
    [() => kiv.photoMarkWatermarked(db), 'photoMarkWatermarked(dbPath, photoId) 需要 2 个参数'],
    [() => kiv.photoAddJson(1, '{}'), 'dbPath 必须是字符串'],
    [() => kiv.photoAddJson(db, {}), 'inputJson 必须是字符串'],
    [() => kiv.photoListJson(db, 1), 'projectId 必须是字符串'],
    [() => kiv.photoListByPointJson(db, null), 'surveyPointId 必须是字符串'],
    [() => kiv.photoMarkWatermarked(db, 2), 'photoId 必须是字符串'],
    [() => kiv.photoAddJson(db, '{"filePath":null,"takenAt":1}'), '值不是字符串类型'],
    [() => kiv.photoAddJson(db, `{"filePath":${JSON.stringify(file)},"takenAt":1}`), '值不是字符串类型'],
    [() => kiv.photoAddJson(db, '[1]'), 'Photo file path is required'],
    [() => kiv.photoAddJson(db, '{"takenAt":"bad"}'), 'Photo file path is required'],
    [() => add(db, { filePath: path.join(dir, 'none.jpg'), takenAt: '2024-13-01' }),
      'Photo takenAt must be a valid date'],
    [() => add(db, { filePath: path.join(dir, 'none.jpg'), takenAt: '2024-05-01' }), 'Photo file does not exist'],
    [() => add(db, { filePath: dir, takenAt: '2024-05-01' }), 'Photo file does not exist'],
  ];
  for (const [call, message] of cases) assert.throws(call, { message }, message);
  assert.throws(() => kiv.photoAddJson(db, '{"a":'), (e) => e.message.length > 0 && !/Photo/.test(e.message));
  assert.equal(peek(db, 'SELECT count(*) AS n FROM photos')[0].n, 0);
});

test('a database path naming no file leaves an empty database and fails on the missing table', () => {
  const file = path.join(dir, 'absent.db');
  assert.throws(() => kiv.photoListJson(file, 'P'), /^Error: SQLite 错误 \(1\): no such table: photos \| SQL: SELECT/);
  assert.ok(fs.statSync(file).isFile());
  assert.throws(() => add(path.join(dir, 'absent2.db'), { filePath: photoFile('x'), takenAt: '2024-05-01' }),
    /no such table: photos/);
});

test('listings: newest first in text order, raw rows with both kinds of number and BLOB bytes', () => {
  const db = projectDb((d) => {
    const insert = d.prepare('INSERT INTO photos (id, project_id, ref_type, ref_id, taken_at, altitude, note) ' +
      'VALUES (?, ?, ?, ?, ?, ?, ?)');
    insert.run('p1', 'A', 'survey_point', 'S1', '2024-05-01T08:00:00Z', 2 ** 53 + 1, Buffer.from([0x41, 0x00, 0x42]));
    insert.run('p2', 'A', 'survey_point', 'S1', '2024-05-01 09:00', 1.5, null);
    insert.run('p3', 'A', 'other', 'S1', null, null, null);
    insert.run('p4', 'B', 'survey_point', 'S1', '2030-01-01', null, null);
  });
  const list = JSON.parse(kiv.photoListJson(db, 'A'));
  assert.deepEqual(list.map((r) => r.id), ['p1', 'p2', 'p3']);
  assert.deepEqual(Object.keys(list[0]), Object.keys(peek(db, 'SELECT * FROM photos LIMIT 1')[0]));
  assert.equal(list[0].altitude, 2 ** 53);
  assert.equal(list[0].note, 'A\u0000B');
  assert.equal(list[1].altitude, 1.5);
  assert.equal(list[0].watermark_rendered, 0);
  assert.deepEqual(JSON.parse(kiv.photoListByPointJson(db, 'S1')).map((r) => r.id), ['p4', 'p1', 'p2']);
  assert.equal(kiv.photoListJson(db, 'none'), '[]');
  assert.equal(kiv.photoListByPointJson(db, 'none'), '[]');
});

test('photoMissingJson: arrived points without a photo of the same project', () => {
  const db = projectDb((d) => {
    d.exec(`INSERT INTO survey_points (id, project_id, code, status) VALUES
      ('S1', 'A', 'BH01', 'arrived'), ('S2', 'A', 'BH02', 'arrived'), ('S3', 'A', NULL, 'arrived'),
      ('S4', 'A', 'BH04', 'planned'), ('S5', 'A', 'BH05', 'drilling'), ('S6', 'A', 'BH06', 'done'),
      ('S7', 'B', 'BH07', 'arrived');
      INSERT INTO photos (id, project_id, ref_type, ref_id) VALUES
      ('p1', 'A', 'survey_point', 'S1'), ('p2', 'B', 'survey_point', 'S2'), ('p3', 'A', NULL, 'S3')`);
  });
  const missing = JSON.parse(kiv.photoMissingJson(db, 'A'));
  const sorted = [...missing].sort((a, b) => a.pointId.localeCompare(b.pointId));
  assert.deepEqual(sorted, [{ holeCode: 'BH02', pointId: 'S2' }, { holeCode: '', pointId: 'S3' }]);
  assert.deepEqual(Object.keys(missing[0]), ['holeCode', 'pointId']);
  assert.equal(kiv.photoMissingJson(db, 'C'), '[]');
});

test('photoMarkWatermarked: sets the mark, renews updated_at, returns null for any id', () => {
  const db = projectDb((d) => d.exec(`INSERT INTO photos (id, project_id, updated_at) VALUES ('p1', 'A', 'old')`));
  assert.equal(kiv.photoMarkWatermarked(db, 'nobody'), null);
  assert.deepEqual(peek(db, 'SELECT watermark_rendered AS w, updated_at AS u FROM photos'), [{ w: 0, u: 'old' }]);
  assert.equal(kiv.photoMarkWatermarked(db, 'p1', 'ignored'), null);
  const [{ w, u }] = peek(db, 'SELECT watermark_rendered AS w, updated_at AS u FROM photos');
  assert.equal(w, 1);
  assert.equal(new Date(u).toISOString(), u);
});

// The index fixture of one project, in the order the index lists it.
function indexFixture(d) {
  d.exec(`INSERT INTO projects (id, name) VALUES ('A', '一号, "东"区');
    INSERT INTO survey_points (id, project_id, code) VALUES ('S1', 'A', 'BH01'), ('S2', 'A', NULL), ('S3', 'A', '')`);
  const insert = d.prepare(`INSERT INTO photos (id, project_id, ref_type, ref_id, file_path, wgs_lat, wgs_lon,
    altitude, accuracy, taken_at, direction, note) VALUES (?, 'A', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`);
  insert.run('p1', 'survey_point', 'S1', 'C:\\p\\1.jpg', 30.5, 120.25, 12, 0.5, '2024-05-01T08:30:00Z', 45, 'a,b');
  insert.run('p2', 'survey_point', 'S2', '/p/2.jpg', 1e-7, null, null, null, '2024-05-01T08:00:00Z', null, 'say "hi"');
  insert.run('p3', 'other', 'S1', '/p/3.jpg', null, null, null, null, '2024-05-01 09:00', null, 'line\nbreak');
  insert.run('p4', 'survey_point', 'S3', '/p/4.jpg', null, null, null, null, '2024-05-01', null, 'cr\ronly');
  insert.run('p5', null, null, '/p/5.jpg', null, null, null, null, null, null, '=SUM(A1)');
  d.exec(`INSERT INTO photos (id, project_id, taken_at) VALUES ('q1', 'B', '2024-05-01'), ('q2', NULL, '2024-05-01');
    UPDATE photos SET project_id = 'A' WHERE id = 'p5'`);
}

test('photoIndexCsv: the CSV byte for byte', () => {
  process.env.TZ = 'UTC';
  const db = projectDb(indexFixture);
  const expected = [
    HEADER,
    'BH01_2024-05-01T08-30-00-000Z,A,"一号, ""东""区",BH01,30.5,120.25,12,0.5,2024-05-01T08:30:00Z,,C:\\p\\1.jpg,"a,b"',
    'IMG_2024-05-01T08-00-00-000Z,A,"一号, ""东""区",,1e-7,,,,2024-05-01T08:00:00Z,,/p/2.jpg,"say ""hi"""',
    'IMG_2024-05-01T09-00-00-000Z,A,"一号, ""东""区",,,,,,2024-05-01 09:00,,/p/3.jpg,"line\nbreak"',
    'IMG_2024-05-01T00-00-00-000Z,A,"一号, ""东""区",,,,,,2024-05-01,,/p/4.jpg,"cr\ronly"',
    'IMG_1970-01-01T00-00-00-000Z,A,"一号, ""东""区",,,,,,,,/p/5.jpg,=SUM(A1)',
  ].join('\r\n');
  assert.equal(kiv.photoIndexCsv(db, 'A'), expected);
  assert.equal(kiv.photoIndexCsv(db, 'none'), HEADER);
  // The project row missing: an empty name, the id as passed.
  assert.equal(kiv.photoIndexCsv(db, 'B'), `${HEADER}\r\nIMG_2024-05-01T00-00-00-000Z,B,,,,,,,2024-05-01,,,`);
});

test('photoIndexCsv: a CSV reader gets every stored text back', () => {
  const db = projectDb(indexFixture);
  const records = parseCsv(kiv.photoIndexCsv(db, 'A'), { relax_quotes: false });
  assert.deepEqual(records[0], HEADER.split(','));
  const stored = peek(db, `SELECT p.file_path, p.note FROM photos p WHERE p.project_id = 'A'
    ORDER BY p.taken_at DESC`);
  assert.deepEqual(records.slice(1).map((r) => [r[10], r[11]]), stored.map((s) => [s.file_path, s.note]));
  for (const r of records.slice(1)) assert.equal(r[2], '一号, "东"区');
});

test('photoIndexCsv: one stored time that is no date fails the whole index', () => {
  for (const bad of ['', 'yesterday', 1714552200000]) {
    const db = projectDb((d) => {
      d.exec(`INSERT INTO photos (id, project_id, taken_at) VALUES ('ok', 'A', '2024-05-01')`);
      d.prepare(`INSERT INTO photos (id, project_id, taken_at) VALUES ('bad', 'A', ?)`).run(bad);
    });
    assert.throws(() => kiv.photoIndexCsv(db, 'A'), { message: 'Invalid time value' }, String(bad));
  }
});

// The date grammar, through the time in photo codes. `true`: accepted with
// the value Date.parse gives; null: refused; a text: accepted with that
// ISO time where V8 reads the text otherwise.
const GRAMMAR = [
  ['2024', true], ['2024-05', true], ['2024-05-01', true], [' \t2024-05-01\r\n', '2024-05-01T00:00:00.000Z'],
  ['2024-05-01T08:30', true], ['2024-05-01t08:30', true], ['2024-05-01 08:30', true], ['2024-05T08:30', true],
  ['2024-05-01T08:30:15', true], ['2024-05-01T08:30:15.5', true], ['2024-05-01T08:30:15.123456Z', true],
  ['2024-05-01T08:30Z', true], ['2024-05-01T08:30z', true], ['2024-05-01T08:30:15+08:00', true],
  ['2024-05-01T08:30:15.1-0530', true], ['2024-05-01T08:30+23:59', true], ['2024-05-01T24:00', true],
  ['2024-05-01T24:00:00.000Z', true], ['2024-04-31', true], ['2024-02-30T10:00Z', true], ['0000-01-01', true],
  ['9999-12-31T23:59:59.999Z', true],
  ['2024-05-01T08:30+00:99', '2024-05-01T06:51:00.000Z'],
  ['2024T08:30', null], ['2024-05-01Z', null], ['2024-05Z', null], ['2024-05-01T08', null],
  ['2024-05-01T08:30:15.', null], ['2024-05-01T08:30+08', null], ['2024-05-01T08:60', null],
  ['2024-05-01T08:30:60', null], ['2024-05-01T24:00:01', null], ['2024-05-01T24:01', null],
  ['2024-05-01T08:30+24:00', null], ['2024-05-01T08:30-23:60', null], ['2024-00-01', null],
  ['2024-13-01', null], ['2024-05-00', null], ['2024-05-32', null], ['2024-05-01T08:30Zx', null],
  ['2024-05-01x', null], ['+002024-05-01', null], ['24-05-01', null], ['2024-5-1', null], ['2024-05-01T8:30', null],
  ['2024-05-01\u00a0', null], ['2024-05-01T08:30:15.5Z ', '2024-05-01T08:30:15.500Z'], ['', null], ['202', null],
];

function codeTimes(tz) {
  process.env.TZ = tz;
  const codes = [];
  const db = projectDb((d) => {
    const insert = d.prepare(`INSERT INTO photos (id, project_id, taken_at) VALUES (?, ?, ?)`);
    GRAMMAR.forEach(([text], i) => insert.run(`p${i}`, `P${i}`, text));
  });
  GRAMMAR.forEach(([text, expected], i) => {
    let code = null;
    try {
      code = kiv.photoIndexCsv(db, `P${i}`).split('\r\n')[1].split(',')[0];
    } catch (e) {
      assert.equal(e.message, 'Invalid time value');
    }
    if (expected === null) {
      assert.equal(code, null, `${JSON.stringify(text)} should be refused`);
    } else {
      const iso = expected === true ? new Date(Date.parse(text)).toISOString() : expected;
      assert.equal(code, `IMG_${iso.replace(/[:.]/g, '-')}`, `${JSON.stringify(text)} in ${tz}`);
    }
    codes.push(code);
  });
  return codes;
}

test('the date grammar in UTC and in Asia/Shanghai, as local time says', () => {
  const utc = codeTimes('UTC');
  const shanghai = codeTimes('Asia/Shanghai');
  codeTimes('America/New_York');  // daylight saving in May: Date.parse decides there too
  GRAMMAR.forEach(([text], i) => {
    if (utc[i] === null) return;
    const local = /[Tt ]\d\d:\d\d/.test(text.trim()) && !/([Zz]|[+-]\d\d:?\d\d)$/.test(text.trim());
    const ms = (c) => Date.parse(c.slice(4).replace(/^(.{13})-(..)-(..)-(...)Z$/, '$1:$2:$3.$4Z'));
    assert.equal(ms(utc[i]) - ms(shanghai[i]), local ? 8 * 3600000 : 0, JSON.stringify(text));
  });
  process.env.TZ = 'UTC';
});

test('a failed prepare quotes the statement as written', () => {
  const file = path.join(dir, 'bare.db');
  const index = [
    '', '    SELECT p.id, p.file_path, p.wgs_lat, p.wgs_lon, p.altitude,',
    '           p.accuracy, p.taken_at, p.direction, p.note,', '           pr.name as project_name,',
    '           sp.code as hole_code', '    FROM photos p', '    LEFT JOIN projects pr ON p.project_id = pr.id',
    "    LEFT JOIN survey_points sp ON p.ref_id = sp.id AND p.ref_type = 'survey_point'",
    '    WHERE p.project_id = ?', '    ORDER BY p.taken_at DESC', '  ',
  ].join('\n');
  const missing = [
    '', '      SELECT sp.id, sp.code FROM survey_points sp', "      WHERE sp.project_id = ? AND sp.status = 'arrived'",
    '        AND NOT EXISTS (', '          SELECT 1 FROM photos p',
    "          WHERE p.ref_type = 'survey_point' AND p.project_id = ? AND p.ref_id = sp.id", '        )', '    ',
  ].join('\n');
  assert.throws(() => kiv.photoIndexCsv(file, 'A'),
    { message: `SQLite 错误 (1): no such table: photos | SQL: ${index}` });
  assert.throws(() => kiv.photoMissingJson(file, 'A'),
    { message: `SQLite 错误 (1): no such table: survey_points | SQL: ${missing}` });
});
