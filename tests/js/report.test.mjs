// reportText, reportDataJson and reportTextFromData: the golden report of
// the survey fixture, the report data against COUNT(*) queries, the local
// generation time in two time zones, the JSON reader's table, and the
// bindings' arguments and failures.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { kiv, root, addonPath } from './addon.mjs';
import { scratchDir } from './db_scratch.mjs';
import { createProjectDb } from './project_db.mjs';
import { writeSurveyFixture } from './survey_fixture.mjs';

const dir = scratchDir();
const fixture = path.join(dir, 'fixture.db');
writeSurveyFixture(fixture);

const TIME_LINE = 27; // line 28, counted from 0
const lines = (text) => text.split('\n');
const golden = fs.readFileSync(path.join(root, 'tests/fixtures/report_golden.txt'), 'utf8');

test('golden: the fixture project, 29 lines, no final line feed, the time line masked', () => {
  const text = kiv.reportText(fixture, 'P1');
  assert.ok(!text.endsWith('\n'));
  const got = lines(text);
  assert.equal(got.length, 29);
  assert.match(got[TIME_LINE], /^ {2}生成时间：\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d$/);
  got[TIME_LINE] = '  生成时间：<generated at>';
  assert.equal(got.join('\n'), golden);
});

test('the report of the JSON data is the report, without a time', () => {
  const fromData = lines(kiv.reportTextFromData(kiv.reportDataJson(fixture, 'P1')));
  const direct = lines(kiv.reportText(fixture, 'P1'));
  assert.equal(fromData[TIME_LINE], '  生成时间：');
  fromData[TIME_LINE] = direct[TIME_LINE];
  assert.deepEqual(fromData, direct);
});

test('report data: the counts are the COUNT(*) of the tables', () => {
  const db = createProjectDb(fixture, 'SELECT 1');
  const count = (sql) => db.prepare(sql).pluck().get('P1');
  const expected = {
    totalPoints: count('SELECT COUNT(*) FROM survey_points WHERE project_id = ?'),
    arrivedPoints: count("SELECT COUNT(*) FROM survey_points WHERE project_id = ? AND status = 'arrived'"),
    plannedPoints: count("SELECT COUNT(*) FROM survey_points WHERE project_id = ? AND status = 'planned'"),
    strataCount: count('SELECT COUNT(*) FROM strata WHERE survey_point_id IN (SELECT id FROM survey_points WHERE project_id = ?)'),
    sampleCount: count(`SELECT COUNT(*) FROM samples WHERE stratum_id IN (SELECT id FROM strata WHERE survey_point_id IN
      (SELECT id FROM survey_points WHERE project_id = ?))`),
    qualityCheckIssues: count("SELECT COUNT(*) FROM quality_checks WHERE project_id = ? AND severity = 'error'"),
    qualityCheckWarnings: count("SELECT COUNT(*) FROM quality_checks WHERE project_id = ? AND severity = 'warning'"),
  };
  db.close();
  const data = JSON.parse(kiv.reportDataJson(fixture, 'P1'));
  for (const [key, value] of Object.entries(expected)) assert.equal(data[key], value, key);
});

test('report data: the exact JSON, optional members, deleted and unknown projects', () => {
  assert.equal(kiv.reportDataJson(fixture, 'P1'),
    '{"projectName":"城东地块详勘","projectCode":"KC-2024-01","client":"城东建设","location":"江宁区","crsName":"CGCS2000",'
    + '"startDate":"2024-03-01","endDate":"2024-03-20","totalPoints":7,"arrivedPoints":2,"plannedPoints":1,"strataCount":2,'
    + '"sampleCount":2,"qualityCheckIssues":2,"qualityCheckWarnings":3,"sections":[]}');
  // An empty code is present; no coordinate system is WGS-84; 9 bytes of
  // created_at give no start date, exactly 10 give the whole text.
  assert.equal(kiv.reportDataJson(fixture, 'P3'),
    '{"projectName":"空编号","projectCode":"","crsName":"WGS-84","endDate":"2024-03-10","totalPoints":0,"arrivedPoints":0,'
    + '"plannedPoints":0,"strataCount":0,"sampleCount":0,"qualityCheckIssues":0,"qualityCheckWarnings":0,"sections":[]}');
  assert.equal(kiv.reportDataJson(fixture, 'P4'),
    '{"projectName":"空坐标系","crsName":"WGS-84","startDate":"2024-05-06","totalPoints":0,"arrivedPoints":0,'
    + '"plannedPoints":0,"strataCount":0,"sampleCount":0,"qualityCheckIssues":0,"qualityCheckWarnings":0,"sections":[]}');
  const p3 = lines(kiv.reportText(fixture, 'P3'));
  assert.equal(p3.length, 26);
  assert.ok(p3.includes('  项目编号：'));
  for (const id of ['P5', 'nobody']) {
    assert.equal(kiv.reportDataJson(fixture, id), null);
    assert.throws(() => kiv.reportText(fixture, id), { message: `项目不存在: ${id}` });
  }
});

test('arguments and failures of the three functions', () => {
  const cases = [
    [() => kiv.reportText(), 'reportText(dbPath, projectId) 需要 2 个字符串参数'],
    [() => kiv.reportText(fixture), 'reportText(dbPath, projectId) 需要 2 个字符串参数'],
    [() => kiv.reportDataJson('x'), 'reportDataJson(dbPath, projectId) 需要 2 个字符串参数'],
    [() => kiv.reportTextFromData(), 'reportTextFromData(json) 需要 1 个字符串参数'],
    [() => kiv.reportText(1, 'P1'), 'dbPath 必须是字符串'],
    [() => kiv.reportText(1, 2), 'dbPath 必须是字符串'],
    [() => kiv.reportText(fixture, 1), 'projectId 必须是字符串'],
    [() => kiv.reportDataJson(null, 'P1'), 'dbPath 必须是字符串'],
    [() => kiv.reportDataJson(fixture, 7), 'projectId 必须是字符串'],
    [() => kiv.reportTextFromData({}), 'json 必须是字符串'],
  ];
  for (const [call, message] of cases) assert.throws(call, { message });
  assert.throws(() => kiv.reportTextFromData('{"a":'), (e) => e instanceof Error && e.message.length > 0);
  // Arguments beyond those named are not read.
  assert.equal(kiv.reportDataJson(fixture, 'P1', {}), kiv.reportDataJson(fixture, 'P1'));
});

test('a missing path: reportText creates nothing, reportDataJson creates the file and fails', () => {
  const missing = path.join(dir, 'missing.db');
  assert.throws(() => kiv.reportText(missing, 'P1'), { message: `数据库文件不存在: ${missing}` });
  assert.equal(fs.existsSync(missing), false);
  assert.throws(() => kiv.reportDataJson(missing, 'P1'), {
    message: 'SQLite 错误 (1): no such table: projects | SQL: SELECT name, code, client, location, crs_id, created_at, '
      + 'updated_at FROM projects WHERE id = ? AND deleted_at IS NULL',
  });
  assert.equal(fs.existsSync(missing), true);
});

test('reportTextFromData: member kinds, truncation, saturation and roots that are no object', () => {
  const report = (json) => lines(kiv.reportTextFromData(json));
  const total = (value) => report(`{"totalPoints":${value}}`)[10];
  const cases = [
    ['3.9', '3'], ['-2.7', '-2'], ['-0.5', '0'], ['"5"', '0'], ['true', '0'], ['null', '0'], ['[]', '0'],
    ['-12', '-12'], ['9007199254740993', '9007199254740992'],
    ['1e400', '9223372036854775807'], ['-1e400', '-9223372036854775808'],
    ['9223372036854775808', '9223372036854775807'], ['-9223372036854775808', '-9223372036854775808'],
  ];
  for (const [value, shown] of cases) assert.equal(total(value), `  勘察点总数：${shown}`, value);

  const empty = report('{}');
  assert.equal(empty.length, 24);
  assert.equal(empty[2], '    ');
  assert.equal(empty[6], '  项目名称：');
  assert.equal(empty[7], '  坐标系：');
  assert.equal(empty[22], '  生成时间：');
  for (const root of ['[1, 2]', '42', '"text"', 'null']) assert.deepEqual(report(root), empty, root);

  const full = report(JSON.stringify({
    projectName: 1, projectCode: '', client: null, location: 'L', crsName: 'C', crsParams: 'x', surveyor: 's',
    startDate: '2024-01-01', endDate: '', qualityCheckWarnings: 4, sections: [{ title: 't' }],
  }));
  assert.deepEqual(full.slice(6, 13), ['  项目名称：', '  项目编号：', '  项目位置：L', '  坐标系：C', '  开始日期：2024-01-01',
    '  结束日期：', '']);
  assert.equal(full.length, 28);
  assert.ok(!full.some((l) => l.includes('x') || l.includes('s') || l.includes('t')));
  assert.equal(report('{"projectName":"first","projectName":"second"}')[2], '    first');
});

// Line 28 is the local time of the call, so it follows TZ.
test('the generation time is the local time of the call', () => {
  const script = `
    const kiv = require(${JSON.stringify(addonPath)});
    const before = Date.now();
    const text = kiv.reportText(${JSON.stringify(fixture)}, 'P1');
    console.log(JSON.stringify({ before, after: Date.now(), line: text.split('\\n')[${TIME_LINE}] }));`;
  const run = (tz) => {
    const r = spawnSync(process.execPath, ['-e', script], { env: { ...process.env, TZ: tz }, encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    const { before, after, line } = JSON.parse(r.stdout);
    const m = line.match(/^ {2}生成时间：(\d{4})\/(\d\d)\/(\d\d) (\d\d):(\d\d):(\d\d)$/);
    assert.ok(m, line);
    // The wall-clock fields read as if they were UTC.
    const wall = Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]);
    return { wall, before, after };
  };
  const EIGHT_HOURS = 8 * 3600 * 1000;
  const utc = run('UTC');
  const shanghai = run('Asia/Shanghai');
  assert.ok(utc.wall >= utc.before - 2000 && utc.wall <= utc.after + 2000, 'UTC');
  assert.ok(shanghai.wall - EIGHT_HOURS >= shanghai.before - 2000 && shanghai.wall - EIGHT_HOURS <= shanghai.after + 2000, 'Asia/Shanghai');
  assert.ok(Math.abs(shanghai.wall - utc.wall - EIGHT_HOURS) <= 2000 + (shanghai.after - utc.before));
});
