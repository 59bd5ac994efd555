// A short tour of the kernel at work. Run with `npm start`.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const kiv = require(process.env.KIV_ADDON ?? '../build/kiv_napi.node');

const info = kiv.kernelInfo();
console.log(`${info.addon} ${info.addonVersion} (${info.kernel}, ${info.cpp}), Node-API ${info.napiVersion}`);
console.log(`binding: ${kiv.binding}; ${info.apis.length} functions: ${info.apis.join(', ')}`);

// Geodesy: Gauss-Krüger on CGCS2000 (3° zone, central meridian 117° E) and back.
{
  const p = kiv.crsForward(39.9087, 116.3975, 117);
  const g = kiv.crsInverse(p.x, p.y, 117);
  console.log(`Tiananmen: x ${p.x.toFixed(3)} m, y ${p.y.toFixed(3)} m -> lat ${g.lat.toFixed(9)}, lon ${g.lon.toFixed(9)}`);
  console.log(`GCJ-02 offset of the same point: ${kiv.crsWgsToGcj(39.9087, 116.3975)}`);
  // Three control points of a site grid (metres) known on the map (degrees).
  const pairs = [
    { pointId: 'K1', localX: 0, localY: 0, wgsLon: 116.3975, wgsLat: 39.9087 },
    { pointId: 'K2', localX: 100, localY: 0, wgsLon: 116.398671, wgsLat: 39.9087 },
    { pointId: 'K3', localX: 0, localY: 100, wgsLon: 116.3975, wgsLat: 39.909601, isCheck: true },
  ];
  const fit = JSON.parse(kiv.solveFourParamJson(JSON.stringify(pairs)));
  console.log(`four parameters: dx ${fit.dx}, dy ${fit.dy}, a ${fit.a}, b ${fit.b}, rms ${fit.rms}`);
  console.log(`grading: ${kiv.crsCalculateAccuracyJson(JSON.stringify(fit.residuals))}`);
}
// Plane geometry and earthwork: a site boundary in metres.
const site = [[0, 0], [40, 0], [40, 25], [0, 25]];
console.log(`site area ${kiv.polygonArea(site)} m², diagonal ${kiv.geometryDistance(0, 0, 40, 25).toFixed(2)} m, ` +
  `bearing ${kiv.geometryBearing(0, 0, 40, 25).toFixed(1)}°`);
const track = Array.from({ length: 200 }, (_, i) => [i, Math.sin(i / 10) * 5]);
console.log(`a 200-point track simplified at 0.5 m keeps ${kiv.douglasPeucker(track, 0.5).length} points`);
const ground = [];
for (let x = 0; x <= 40; x += 5) for (let y = 0; y <= 25; y += 5) ground.push({ x, y, elev: 100 + x / 10 });
const volumes = JSON.parse(kiv.cubicGridJson(JSON.stringify({
  boundary: site, gridSpacing: 1, originalElevations: ground, targetElev: 102,
})));
console.log(`levelling the site to 102 m: cut ${volumes.cutVolumeM3} m³, fill ${volumes.fillVolumeM3} m³`);
// The project database: dbOpen needs an existing file, and an empty file is
// an empty SQLite database.
// The database of each demo lives in a temporary folder, removed afterwards.
function withScratchDatabase(demo) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kiv-demo-'));
  const file = path.join(dir, 'project.db');
  fs.writeFileSync(file, '');
  try {
    demo(file);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
withScratchDatabase((file) => {
  const db = kiv.dbOpen(file);
  kiv.dbExecScript(db, 'CREATE TABLE survey_points (id INTEGER PRIMARY KEY, code TEXT, x REAL, y REAL, status TEXT)');
  const { lastInsertRowId } = kiv.dbExec(db, 'INSERT INTO survey_points (code, x, y, status) VALUES (?, ?, ?, ?)',
    ['ZK01', 500123.45, 3401234.56, 'planned']);
  kiv.dbExec(db, 'INSERT INTO survey_points (code, x, y, status) VALUES (?, ?, ?, ?)', ['ZK02', 500140.1, 3401250.2, 'done']);
  console.log(`inserted point ${lastInsertRowId}; rows:`, kiv.dbQuery(db, 'SELECT code, x, y, status FROM survey_points WHERE x > ?', [500000]));
  console.log(`done points: ${kiv.dbCount(file, "SELECT count(*) FROM survey_points WHERE status = 'done'")}`);
  console.log(`closed: ${kiv.dbClose(db)}`);
});
// Map annotations: a point stored in the project's annotations table (the
// host owns the schema; here a minimal one) and listed back.
withScratchDatabase((file) => {
  const db = kiv.dbOpen(file);
  kiv.dbExecScript(db, `CREATE TABLE annotations (id TEXT PRIMARY KEY, project_id TEXT, geom_type TEXT, geometry TEXT,
    style_json TEXT, label TEXT, length_m REAL, area_sqm REAL, perimeter_m REAL, created_at TEXT, updated_at TEXT)`);
  kiv.dbClose(db);
  console.log(`annotation created: ${kiv.drawCreatePointJson(file, 'demo-project', 116.3975, 39.9087)}`);
  console.log(`annotations of the project: ${kiv.drawListFeaturesJson(file, 'demo-project')}`);
});
// The assistant's intent parser: a sentence, Chinese or English, to the
// operations it names, their inputs and what must still be asked.
for (const sentence of ['添加钻孔 zk_01，然后生成报告', 'create project Riverside']) {
  const intent = JSON.parse(kiv.intentParseJson(sentence, JSON.stringify({ currentProjectId: 'p1' })));
  console.log(`"${sentence}" -> ${intent.operations.join(', ')}; inputs ${JSON.stringify(intent.inputs)}; ` +
    `asks ${JSON.stringify(intent.questions)}; input hash ${kiv.hashInputText(sentence)}`);
}
// Offline tiles: a package folder and its registry written here (no
// JavaScript function creates packages), then listed, read and validated.
{
  const crypto = await import('node:crypto');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kiv-demo-tiles-'));
  const id = crypto.randomUUID();
  const folder = path.join(dir, id);
  const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0]);
  fs.mkdirSync(path.join(folder, '12', '3372'), { recursive: true });
  fs.writeFileSync(path.join(folder, '12', '3372', '1552.png'), png);
  const checksum = crypto.createHash('sha256').update(png).digest('hex');
  const registry = path.join(dir, 'tiles.json');
  fs.writeFileSync(registry, JSON.stringify([{
    id, name: 'OpenStreetMap demo', sourceId: 'osm', bounds: { minLon: 116.39, minLat: 39.9, maxLon: 116.4, maxLat: 39.91 },
    minZoom: 12, maxZoom: 12, tileCount: 1, sizeBytes: png.length, createdAt: new Date().toISOString(), checksum,
    filePath: folder,
  }]));
  console.log(`offline packages: ${kiv.offlineListJson(registry)}`);
  const tile = JSON.parse(kiv.offlineReadJson(registry, id, 12, 3372, 1552));
  console.log(`tile 12/3372/1552: ${Buffer.from(tile.data, tile.encoding).length} bytes of ${tile.contentType}`);
  console.log(`validation: ${kiv.offlineValidateJson(registry, id)}`);
  // A link to a folder of the package names tiles the package holds
  // already: they are summed once, under their own path, on any drive.
  fs.symlinkSync('12', path.join(folder, 'zz'));
  console.log(`validation with a link zz -> 12: ${kiv.offlineValidateJson(registry, id)}`);
  console.log(`deleted: ${kiv.offlineDeleteJson(registry, id)}, folder left: ${fs.existsSync(folder)}`);
  fs.rmSync(dir, { recursive: true, force: true });
}
// Tile package download: the kernel reaches the network only through the
// fetch function its caller injects; `kivtool tile-download` injects one
// that reads a folder of tiles.
{
  const { spawnSync } = await import('node:child_process');
  const tool = process.env.KIV_TOOL ?? fileURLToPath(new URL('../build/kivtool', import.meta.url));
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kiv-demo-download-'));
  fs.mkdirSync(path.join(dir, 'source', '12', '3372'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'source', '12', '3372', '1552.png'),
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]));
  const registry = path.join(dir, 'tiles.json');
  const run = spawnSync(tool, ['tile-download', registry, path.join(dir, 'packages'), path.join(dir, 'source'), 'osm',
    '12', '12', '116.39', '39.9', '116.391', '39.901'], { encoding: 'utf8' });
  if (run.status === 0) {
    const made = JSON.parse(run.stdout);
    console.log(`downloaded package ${made.id}: ${made.tileCount} tile(s), ${made.sizeBytes} bytes; ` +
      `validation ${kiv.offlineValidateJson(registry, made.id)}`);
  } else {
    console.log(`tile download: ${run.error?.message ?? run.stderr.trim()}`);
  }
  fs.rmSync(dir, { recursive: true, force: true });
}
// The assistant's memory: a store on a JSON file, a preference, two samples.
withScratchDatabase((file) => {
  const memory = kiv.memoryStoreCreate(path.join(path.dirname(file), 'memory.json'));
  kiv.memoryStoreUpsert(memory, JSON.stringify({ scope: 'workspace', key: 'export.format', value: 'kml' }));
  kiv.memoryStoreRecordSample(memory, 'workspace', 'export.format', true);
  const remembered = JSON.parse(kiv.memoryStoreRecordSample(memory, 'workspace', 'export.format', true));
  console.log(`remembered export.format = ${remembered.value} after ${remembered.sampleCount} successes, ` +
    `confidence ${remembered.confidence}`);
  try {
    kiv.memoryStoreUpsert(memory, JSON.stringify({ scope: 'workspace', key: 'apiToken', value: 'x' }));
  } catch (e) {
    console.log(`refused: ${e.message}`);
  }
  // The learning engine on the same file: a verified export, confirmed by the user.
  const learning = kiv.learningEngineCreate(path.join(path.dirname(file), 'memory.json'));
  const observed = JSON.parse(kiv.learningObserve(learning, JSON.stringify({
    scope: 'workspace', userConfirmed: true,
    task: { taskId: 'task-1', goal: '导出 KML', state: 'done',
      steps: [{ stepId: 'step-1-export.kml', toolId: 'export.kml', toolVersion: '1', args: { crs: 'CGCS2000', password: 'x' } }],
      results: [{ stepId: 'step-1-export.kml', state: 'succeeded', verified: true }] },
  })));
  console.log(`learned: ${observed.candidates.map((c) => `${c.key} ${c.status} (${c.reason})`).join('; ')}; ` +
    `suggestable now: ${JSON.parse(kiv.learningRecall(learning, 'workspace')).map((m) => m.key).join(', ')}`);
  // Distillation on the same file: a confirmed plan is answered locally next time.
  const distill = kiv.distillationCreate(path.join(path.dirname(file), 'memory.json'));
  kiv.distillationRecordOutcome(distill, JSON.stringify({
    goal: '查看项目列表', steps: [{ toolId: 'project.list', args: {} }], success: true, userConfirmed: true,
  }));
  console.log(`recalled for "查看 项目列表！": ${kiv.distillationRecallPlan(distill, '查看 项目列表！')}; ` +
    `stats ${kiv.distillationStats(distill)}`);
});
// The planner turns that intent into tool steps over the host's catalog.
{
  const intent = kiv.intentParseJson('质量检查然后生成报告', JSON.stringify({ currentProjectId: 'p1' }));
  const catalog = JSON.stringify([
    { id: 'quality.check', title: '质量检查', risk: 'R0', params: [{ name: 'projectId', required: true }] },
    { id: 'report.generate', title: '生成报告', risk: 'R2', requiresApproval: true, params: [{ name: 'projectId', required: true }] },
  ]);
  const planned = JSON.parse(kiv.plannerPlanJson(intent, catalog));
  for (const step of planned.steps) console.log(`${step.stepId}: ${step.description}, approval ${step.approval}, args ${JSON.stringify(step.args)}`);
}
// The privacy filter: what a document would carry out, and what it keeps.
console.log(`sanitized: ${kiv.privacySanitizeJson(JSON.stringify({
  hole: 'ZK-12', depth: 35.5, contact: '13800138000', note: 'saved to C:\\Users\\li\\survey.xlsx', apiKey: 'sk-123',
}))}`);
// Quality checks of a small project in the host's schema: one point reached
// 6.2 m off its design position, one drilled without strata.
withScratchDatabase((file) => {
  const db = kiv.dbOpen(file);
  kiv.dbExecScript(db, fs.readFileSync(new URL('../tests/fixtures/project_schema.sql', import.meta.url), 'utf8'));
  kiv.dbExecScript(db, `INSERT INTO survey_points (id, project_id, code, status, arrival_distance) VALUES
    ('a', 'P1', 'ZK01', 'arrived', 6.2), ('b', 'P1', 'ZK02', 'drilling', NULL);
    INSERT INTO photos (id, project_id, ref_type, ref_id) VALUES ('ph1', 'P1', 'survey_point', 'a');
    INSERT INTO water_levels (id, survey_point_id) VALUES ('w1', 'b')`);
  kiv.dbClose(db);
  for (const f of JSON.parse(kiv.qualityCheckJson(file, 'P1'))) console.log(`quality ${f.severity}: ${f.message}`);
  // The report of the project, with the findings the host stored.
  const store = kiv.dbOpen(file);
  kiv.dbExecScript(store, `INSERT INTO projects (id, name, code, crs_id, created_at) VALUES
    ('P1', '城东地块详勘', 'KC-01', 'CGCS2000', '2024-03-01T08:00:00.000Z');
    INSERT INTO quality_checks (id, project_id, type, severity) VALUES ('c1', 'P1', 'missing_stratum', 'warning')`);
  kiv.dbClose(store);
  console.log(`report data: ${kiv.reportDataJson(file, 'P1')}`);
  console.log(kiv.reportText(file, 'P1'));
});
// Survey file import: a GPX track with a waypoint, and CSV design points in
// Gauss-Krüger zones; the summary, then the full records of the track.
{
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kiv-demo-import-'));
  const gpx = path.join(dir, 'walk.gpx');
  fs.writeFileSync(gpx, '<gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1"><wpt lat="39.9087" lon="116.3975"/>' +
    '<trk><name>踏勘 &amp; 放样</name><trkseg><trkpt lat="39.9081" lon="116.3970"><ele>44.5</ele></trkpt>' +
    '<trkpt lat="39.9085" lon="116.3979"/></trkseg></trk></gpx>');
  const csv = path.join(dir, 'design.csv');
  fs.writeFileSync(csv, '孔号,设计X,设计Y,设计孔深\r\nZK1,39441234.5,4418765.2,30\r\nZK2,39441280.1,4418790.8,25\r\n');
  console.log(`import walk.gpx: ${kiv.importFile(gpx)}`);
  console.log(`tracks: ${JSON.stringify(JSON.parse(kiv.importFileJson(gpx)).gpxTracks)}`);
  console.log(`import design.csv: ${kiv.importFile(csv)}`);
  // As a spreadsheet saves "CSV UTF-8" (with a byte-order mark), in a
  // 6-degree zone (20, central meridian 117°).
  const sheet = path.join(dir, 'sheet.csv');
  fs.writeFileSync(sheet, '\uFEFF孔号,设计X,设计Y\r\nZK7,20441234.5,4418765.2\r\n');
  console.log(`import sheet.csv: ${kiv.importFile(sheet)}`);
  // As a Chinese Windows tool saves it, in GBK: 闸站 (D5 A2 D5 BE) and 桩
  // (D7 AE) are byte for byte well-formed UTF-8 (Armenian "բվ", Hebrew
  // "׮"), yet the file is read as GBK. And a KML declaring windows-936
  // that an editor re-saved as UTF-8 keeps its UTF-8 names.
  const gbk = path.join(dir, 'sluices.csv');
  fs.writeFileSync(gbk, Buffer.from('code,lat,lon\r\n1#\xD5\xA2\xD5\xBE,31.25,121.5\r\nK1\xD7\xAE,31.26,121.51\r\n', 'latin1'));
  console.log(`GBK sluices.csv: ${JSON.parse(kiv.importFileJson(gbk)).points.map((p) => p.code).join(', ')}`);
  // The same file with a stray byte converts neither way: refused, not
  // imported as "K1׮". Arabic decimal separators stay as written.
  const damaged = path.join(dir, 'sluices-damaged.csv');
  fs.writeFileSync(damaged, Buffer.concat([fs.readFileSync(gbk), Buffer.from([0xff, 0x0d, 0x0a])]));
  try {
    kiv.importFileJson(damaged);
  } catch (e) {
    console.log(`refused: ${e.message}`);
  }
  const arabic = path.join(dir, 'arabic.csv');
  fs.writeFileSync(arabic, 'code,lat,lon\r\nK1٫5,31.25,121.5\r\n');
  console.log(`arabic.csv: ${JSON.parse(kiv.importFileJson(arabic)).points.map((p) => p.code).join(', ')}`);
  const resaved = path.join(dir, 'resaved.kml');
  fs.writeFileSync(resaved, '<?xml version="1.0" encoding="windows-936"?><kml><Placemark><name>天津</name>' +
    '<Point><coordinates>117.2,39.13</coordinates></Point></Placemark></kml>');
  console.log(`resaved.kml: ${JSON.parse(kiv.importFileJson(resaved)).kmlFeatures.map((f) => f.name).join(', ')}`);
  fs.rmSync(dir, { recursive: true, force: true });
}
// Photos: the host's schema, one arrived survey point with a photo and one
// without, then the photo index as CSV.
withScratchDatabase((file) => {
  const db = kiv.dbOpen(file);
  kiv.dbExecScript(db, fs.readFileSync(new URL('../tests/fixtures/project_schema.sql', import.meta.url), 'utf8'));
  kiv.dbExecScript(db, `INSERT INTO projects (id, name) VALUES ('P1', '城东勘察');
    INSERT INTO survey_points (id, project_id, code, status) VALUES ('S1', 'P1', 'ZK01', 'arrived'),
      ('S2', 'P1', 'ZK02', 'arrived')`);
  kiv.dbClose(db);
  const image = path.join(path.dirname(file), 'ZK01.jpg');
  fs.writeFileSync(image, 'not really a JPEG');
  const photo = JSON.parse(kiv.photoAddJson(file, JSON.stringify({
    projectId: 'P1', refType: 'survey_point', refId: 'S1', filePath: image, wgsLat: 39.9087, wgsLon: 116.3975,
    takenAt: '2024-05-01T08:30:00Z', note: '孔口, 北侧',
  })));
  console.log(`photo ${photo.id} sha256 ${photo.sha256.slice(0, 16)}…; points still without a photo: ` +
    kiv.photoMissingJson(file, 'P1'));
  console.log(`photo index:\n${kiv.photoIndexCsv(file, 'P1')}`);
});
// The policy gate: which steps of a plan may run without asking the user.
{
  const steps = [
    { stepId: 'step-1-map.locate', risk: 'R0', approval: 'auto' },
    { stepId: 'step-2-tiles.download', risk: 'R2', approval: 'auto' },
    { stepId: 'step-3-backup.create', risk: 'R4', approval: 'required' },
  ];
  const context = { budgetRemaining: 5, autoApproveRisk: ['R0', 'R1', 'R2'] };
  console.log(`policy: ${kiv.policyEvaluatePlanJson(JSON.stringify(steps), JSON.stringify(context))}`);
}
// A recorded track: each fix the device delivers is processed into a track
// point (time text, quality, distance so far), measured from the last good
// point; a jump of 300 m in 2 s is marked filtered and adds nothing. Then
// the track's statistics, and the track simplified at 1e-5 degrees (the
// tolerance is in degrees of longitude and latitude, about a metre here).
{
  const handle = kiv.trajectoryCreate();
  const t0 = Date.UTC(2024, 4, 1, 8, 0, 0);
  const fixes = [[39.9087, 116.3975, 0], [39.9088, 116.3976, 8], [39.9090, 116.3977, 20],
    [39.9117, 116.3977, 22], [39.9092, 116.3979, 35], [39.9094, 116.3982, 50]];
  const points = [];
  let lastGood;
  for (const [lat, lon, second] of fixes) {
    const fixJson = JSON.stringify({ lat, lon, accuracy: 4, speed: 1.3, timestamp: t0 + second * 1000, source: 'fused' });
    const point = JSON.parse(kiv.trajectoryProcessPoint(handle, fixJson, lastGood));
    if (point.quality === 'good') lastGood = JSON.stringify(point);
    points.push(point);
  }
  for (const p of points) console.log(`${p.recordedAt} ${p.quality.padEnd(8)} ${p.cumulativeDistanceM.toFixed(1)} m`);
  console.log(`track statistics: ${kiv.trajectoryStatistics(JSON.stringify(points))}`);
  console.log(`simplified: ${JSON.parse(kiv.trajectorySimplify(JSON.stringify(points), 1e-5)).length} of ${points.length} points`);
}
// The application menu: the host builds its menu bar from this template.
{
  const menus = JSON.parse(kiv.menuTemplateJson('en'));
  console.log(`menu: ${menus.map((m) => `${m.label} (${m.submenu.length})`).join(', ')}; ` +
    `中文: ${JSON.parse(kiv.menuTemplateJson('zh')).map((m) => m.label).join(' ')}`);
}
