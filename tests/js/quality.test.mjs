// qualityCheckJson: its arguments and failures, the golden findings of the
// survey fixture, and each check's edge cases as case tables over project
// databases written by better-sqlite3 with the host's schema.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { kiv, root } from './addon.mjs';
import { scratchDir } from './db_scratch.mjs';
import { createProjectDb, projectSchemaPath } from './project_db.mjs';
import { writeSurveyFixture } from './survey_fixture.mjs';

const dir = scratchDir();
let count = 0;
const freshFile = () => path.join(dir, `q${++count}.db`);

// A project database holding `rows` ({table: [row, ...]}); survey points
// belong to P1 unless they say otherwise. `schema` replaces the fixture text.
function projectDb(rows, schema) {
  const file = freshFile();
  const db = createProjectDb(file, schema);
  for (const [table, list] of Object.entries(rows)) {
    for (const row of list) {
      const full = 'project_id' in row || !['survey_points', 'worksites', 'photos'].includes(table)
        ? row : { project_id: 'P1', ...row };
      const keys = Object.keys(full);
      db.prepare(`INSERT INTO ${table} (${keys.join(', ')}) VALUES (${keys.map(() => '?').join(', ')})`)
        .run(...Object.values(full));
    }
  }
  db.close();
  return file;
}

const findings = (file, type) =>
  JSON.parse(kiv.qualityCheckJson(file, 'P1')).filter((f) => type === undefined || f.type === type);
const messages = (file, type) => findings(file, type).map((f) => f.message);

test('arguments: usage, types, a third argument ignored, an unknown project', () => {
  const usage = 'qualityCheckJson(dbPath, projectId) 需要 2 个参数';
  assert.throws(() => kiv.qualityCheckJson(), { message: usage });
  assert.throws(() => kiv.qualityCheckJson('x'), { message: usage });
  assert.throws(() => kiv.qualityCheckJson(1, 'P1'), { message: 'dbPath 必须是字符串' });
  assert.throws(() => kiv.qualityCheckJson(1, 2), { message: 'dbPath 必须是字符串' });
  assert.throws(() => kiv.qualityCheckJson(freshFile(), null), { message: 'projectId 必须是字符串' });
  const file = projectDb({ survey_points: [{ id: 'a', code: 'A', status: 'planned' }] });
  assert.equal(kiv.qualityCheckJson(file, 'nobody'), '[]');
  assert.equal(kiv.qualityCheckJson(file, 'P1', 'ignored', 4).length > 2, true);
});

test('a missing file is created empty and fails on the first statement', () => {
  const file = freshFile();
  assert.throws(() => kiv.qualityCheckJson(file, 'P1'), {
    message: 'SQLite 错误 (1): no such table: survey_points | SQL: SELECT code, COUNT(*) as cnt FROM survey_points '
      + 'WHERE project_id = ? GROUP BY code HAVING cnt > 1',
  });
  const db = createProjectDb(file, 'SELECT 1');
  assert.equal(db.prepare('SELECT COUNT(*) AS n FROM sqlite_schema').get().n, 0);
  db.close();
});

test('a schema without photos fails the run as a whole when check 11 counts', () => {
  const file = projectDb({ survey_points: [{ id: 'a', code: 'A', status: 'arrived' }] });
  const db = createProjectDb(file);
  db.exec('DROP TABLE photos');
  db.close();
  assert.throws(() => kiv.qualityCheckJson(file, 'P1'), {
    message: "SQLite 错误 (1): no such table: photos | SQL: SELECT COUNT(*) FROM photos WHERE project_id = ? AND "
      + "ref_type = 'survey_point' AND ref_id = ?",
  });
});

test('golden: the survey fixture gives one finding per planted defect, byte for byte', () => {
  const file = freshFile();
  writeSurveyFixture(file);
  const golden = fs.readFileSync(path.join(root, 'tests/fixtures/quality_golden.json'), 'utf8');
  assert.equal(kiv.qualityCheckJson(file, 'P1'), golden);
});

test('arrival: thresholds, the two-digit text, and check 2 before check 3 of the same row', () => {
  const cases = [
    [5.0, null, []],
    [5.004, null, ['D 5.00']],
    [null, 12, ['A 12.00']],
    [10.0, 10.0, ['D 10.00']],
    [6, 10.001, ['D 6.00', 'A 10.00']],
  ];
  for (const [distance, accuracy, expected] of cases) {
    const file = projectDb({ survey_points: [{ id: 'a', code: 'K', status: 'arrived', arrival_distance: distance, arrival_accuracy: accuracy }] });
    const got = findings(file).filter((f) => f.type.startsWith('arrival_')).map((f) =>
      (f.type === 'arrival_distance_exceeded' ? 'D ' : 'A ') + f.message.match(/ ([-\d.]+)m /)[1]);
    assert.deepEqual(got, expected, `${distance} / ${accuracy}`);
  }
  const file = projectDb({ survey_points: [
    { id: 'a', code: 'K1', status: 'arrived', arrival_distance: 6, arrival_accuracy: 11 },
    { id: 'b', code: 'K2', status: 'arrived', arrival_distance: 7, arrival_accuracy: 12 },
    { id: 'c', code: 'K3', status: 'Arrived', arrival_distance: 9, arrival_accuracy: 19 },
    { id: 'd', code: 'K4', status: 'arrived ', arrival_distance: 9, arrival_accuracy: 19 },
  ] });
  assert.deepEqual(findings(file).filter((f) => f.type.startsWith('arrival_')), [
    { type: 'arrival_distance_exceeded', severity: 'error', entity: 'survey_point', entityId: 'a', message: '孔 K1 到位偏差 6.00m 超过阈值 5m' },
    { type: 'arrival_accuracy_insufficient', severity: 'warning', entity: 'survey_point', entityId: 'a', message: '孔 K1 到位定位精度 11.00m 不满足要求' },
    { type: 'arrival_distance_exceeded', severity: 'error', entity: 'survey_point', entityId: 'b', message: '孔 K2 到位偏差 7.00m 超过阈值 5m' },
    { type: 'arrival_accuracy_insufficient', severity: 'warning', entity: 'survey_point', entityId: 'b', message: '孔 K2 到位定位精度 12.00m 不满足要求' },
  ]);
});

test('codes: NULL codes form one group; other projects do not count', () => {
  const file = projectDb({ survey_points: [
    { id: 'a', status: 'x' }, { id: 'b', status: 'x' }, { id: 'c', code: 'Z', status: 'x' },
    { id: 'd', code: 'Z', status: 'x', project_id: 'P2' },
  ] });
  assert.deepEqual(messages(file, 'duplicate_code'), ['孔号 "" 重复出现 2 次']);
});

const SQUARE = [[0, 0], [10, 0], [10, 10], [0, 10]];

test('boundary: the even-odd rule on the edges and corners, with and without a closing vertex', () => {
  const points = [
    ['left', 0, 5, true], ['bottom', 5, 0, true], ['origin', 0, 0, true], ['centre', 5, 5, true],
    ['right', 10, 5, false], ['top', 5, 10, false], ['c10_0', 10, 0, false], ['c10_10', 10, 10, false],
    ['c0_10', 0, 10, false], ['far', -1, 5, false],
  ];
  for (const outline of [SQUARE, [...SQUARE, SQUARE[0]]]) {
    const file = projectDb({
      worksites: [{ id: 'w', name: '场地', geometry: JSON.stringify(outline) }],
      survey_points: points.map(([id, x, y]) => ({ id, code: id, status: 'x', actual_x: x, actual_y: y })),
    });
    // Points come in SQLite's order, which here follows the code index.
    assert.deepEqual(findings(file, 'point_outside_boundary').map((f) => f.entityId).sort(),
      points.filter(([, , , inside]) => !inside).map(([id]) => id).sort(), JSON.stringify(outline));
  }
});

test('boundary: unusable outlines are skipped and a later area is still tested', () => {
  const deep = '['.repeat(100000) + ']'.repeat(100000);
  const unusable = [
    JSON.stringify({ type: 'Polygon', coordinates: [SQUARE] }),
    JSON.stringify([[0, 0], [10, 0]]),
    'not json',
    deep,
    '[]',
    '"text"',
    JSON.stringify([[0, 0], [10, 0], ['10', 10]]),
    JSON.stringify([[0, 0], [10, 0], [5]]),
    JSON.stringify([[0, 0], [10, 0], null]),
  ];
  for (const geometry of unusable) {
    const file = projectDb({
      worksites: [
        { id: 'w1', name: '坏', geometry, created_at: '1' },
        { id: 'w2', name: '好', geometry: JSON.stringify(SQUARE), created_at: '2' },
      ],
      survey_points: [{ id: 'p', code: 'P', status: 'x', actual_x: 20, actual_y: 5 }],
    });
    assert.deepEqual(messages(file, 'point_outside_boundary'), ['孔 P (20.000, 5.000) 位于项目区域 "好" 边界外'],
      geometry.slice(0, 40));
  }
});

test('boundary: coordinates fall back per axis; one finding per area the point is outside', () => {
  const file = projectDb({
    worksites: [
      { id: 'w1', name: 'A', geometry: JSON.stringify(SQUARE), created_at: '1' },
      { id: 'w2', name: 'B', geometry: JSON.stringify([[0, 0, 7], [100, 0, 7], [100, 100], [0, 100]]), created_at: '2' },
    ],
    survey_points: [
      { id: 'mixed', code: 'K1', status: 'x', actual_x: 50, design_x: 1, design_y: 5.25 },
      { id: 'design', code: 'K2', status: 'x', design_x: 20.0004, design_y: 5 },
      { id: 'noY', code: 'K3', status: 'x', actual_x: 500 },
      { id: 'far', code: 'K4', status: 'x', actual_x: -3.5, actual_y: 200 },
      { id: 'yOnly', code: 'K5', status: 'x', actual_y: 500 },
    ],
  });
  assert.deepEqual(messages(file, 'point_outside_boundary'), [
    '孔 K1 (50.000, 5.250) 位于项目区域 "A" 边界外',
    '孔 K2 (20.000, 5.000) 位于项目区域 "A" 边界外',
    '孔 K4 (-3.500, 200.000) 位于项目区域 "A" 边界外',
    '孔 K4 (-3.500, 200.000) 位于项目区域 "B" 边界外',
  ]);
});

// The fixture schema with both depth columns declared as `type` (or with
// no type at all), so integer depths stay integers.
const schemaWithDepths = (type) =>
  fs.readFileSync(projectSchemaPath, 'utf8').replace(/(depth_(design|actual)) +REAL/g, `$1 ${type}`.trimEnd());

test('depth anomaly: the 2 m and 20 % rules, design 0, and integer depths divided as reals', () => {
  const cases = [
    [5.0, 6.5, '孔 K 实际孔深 6.5m 与设计孔深 5m 相差 1.5m (30.0%)'],
    [20.0, 22.0, null],
    [30.0, 32.5, '孔 K 实际孔深 32.5m 与设计孔深 30m 相差 2.5m (8.3%)'],
    [0, 3, '孔 K 实际孔深 3m 与设计孔深 0m 相差 3.0m (Infinity%)'],
    [-5, -2, '孔 K 实际孔深 -2m 与设计孔深 -5m 相差 3.0m (-60.0%)'],
    [10, null, null],
  ];
  for (const [design, actual, expected] of cases) {
    const file = projectDb({ survey_points: [{ id: 'a', code: 'K', status: 'x', depth_design: design, depth_actual: actual }] });
    assert.deepEqual(messages(file, 'depth_anomaly'), expected ? [expected] : [], `${design} / ${actual}`);
  }
  // BigInt values are stored as integers even in a column without a type.
  // The ratio in integer arithmetic (2 / 5 = 0) would miss them; a REAL
  // column hides that by storing 5.0 and 7.0.
  const integerRatio = 'SELECT COUNT(*) AS n FROM survey_points WHERE ABS(depth_actual - depth_design) / depth_design > 0.2';
  for (const [type, integerRatioFinds] of [['REAL', 1], ['INTEGER', 0], ['', 0]]) {
    const file = projectDb({ survey_points: [{ id: 'a', code: 'K', status: 'x', depth_design: 5n, depth_actual: 7n }] },
      schemaWithDepths(type));
    const db = createProjectDb(file, 'SELECT 1');
    assert.equal(db.prepare(integerRatio).get().n, integerRatioFinds, `type "${type}"`);
    db.close();
    assert.deepEqual(messages(file, 'depth_anomaly'), ['孔 K 实际孔深 7m 与设计孔深 5m 相差 2.0m (40.0%)'], `type "${type}"`);
  }
});

test('strata and samples: bounds, layer order, and drilled points without records', () => {
  const file = projectDb({
    survey_points: [
      { id: 'a', code: 'A', status: 'done' }, { id: 'b', code: 'B', status: 'drilling' },
      { id: 'c', code: 'C', status: 'Done' }, { id: 'd', code: 'D', status: 'done' },
    ],
    strata: [
      { id: 'a1', survey_point_id: 'a', seq: 1, top_depth: 0, bottom_depth: 5 },
      { id: 'a2', survey_point_id: 'a', seq: 2, top_depth: 4.5, bottom_depth: 9 },
      { id: 'a4', survey_point_id: 'a', seq: 4, top_depth: 8, bottom_depth: 12 },
      { id: 'd1', survey_point_id: 'd', seq: 1, top_depth: 0, bottom_depth: 5 },
      { id: 'd2', survey_point_id: 'd', seq: 2, top_depth: 4.5, bottom_depth: 9 },
    ],
    samples: [
      { id: 'exact', stratum_id: 'a1', depth_from: 0, depth_to: 5 },
      { id: 'above', stratum_id: 'a2', depth_from: 4.49, depth_to: 6 },
      { id: 'below', stratum_id: 'a4', depth_from: 9, depth_to: 12.01 },
    ],
    water_levels: [{ id: 'w', survey_point_id: 'b' }],
  });
  assert.deepEqual(findings(file, 'sample_out_of_bounds').map((f) => [f.entity, f.entityId, f.message]), [
    ['sample', 'above', '试样深度 [4.49, 6] 超出所属地层 [4.5, 9]'],
    ['sample', 'below', '试样深度 [9, 12.01] 超出所属地层 [8, 12]'],
  ]);
  // Only a's layers 1 and 2 pair up with a sample in layer 1; d has no sample.
  assert.deepEqual(messages(file, 'layer_order_error'), ['地层层序错误：第 1 层底深 5m 超过第 2 层顶深 4.5m']);
  assert.deepEqual(findings(file, 'missing_stratum').map((f) => f.entityId), ['b']);
  assert.deepEqual(messages(file, 'missing_water_level'), ['孔 A（钻探中或已完成）无水位观测记录', '孔 D（钻探中或已完成）无水位观测记录']);
});

test('photos: only a photo of the same project filed under the point counts', () => {
  const file = projectDb({
    survey_points: [
      { id: 'a', code: 'A', status: 'arrived' }, { id: 'b', code: 'B', status: 'arrived' },
      { id: 'c', code: 'C', status: 'arrived' }, { id: 'd', code: 'D', status: 'done' },
    ],
    photos: [
      { id: 'p1', ref_type: 'survey_point', ref_id: 'a' },
      { id: 'p2', ref_type: 'survey_point', ref_id: 'b', project_id: 'P2' },
      { id: 'p3', ref_type: null, ref_id: 'c' },
    ],
  });
  assert.deepEqual(findings(file, 'missing_photo').map((f) => [f.entityId, f.message]),
    [['b', '孔 B（到位）无关联照片留证'], ['c', '孔 C（到位）无关联照片留证']]);
});

test('parameter versions: two give one finding, one or only NULL give none', () => {
  const versions = (list) => messages(projectDb({ survey_points: list.map((v, i) =>
    ({ id: `p${i}`, code: `K${i}`, status: 'x', params_version: v })) }), 'param_version_mismatch');
  assert.deepEqual(versions(['v1', 'v2', 'v1']), ['项目内存在 2 种坐标参数版本：v1、v2，可能导致坐标不一致']);
  assert.deepEqual(versions(['v1', 'v1']), []);
  assert.deepEqual(versions([null, null]), []);
});
