// qualityCheckJson against better-sqlite3 running the same statements, side
// by side in one run.
//
//   node bench/quality-vs-peer.mjs [rounds, default 5]
//
// The project: 10,000 survey points, 100,000 photos, strata, samples, water
// levels and three work areas, in the host's schema with its indexes
// (tests/fixtures/project_schema.sql). Each side reads its own copy of the
// file. The peer opens its connection per run as qualityCheckJson does, with
// the kernel's connection settings and page cache size, and runs the same statement texts: the
// list statement of every check, one COUNT per point for the water-level and
// photo checks (prepared per point, as the kernel does), and the work-area
// and point reads of the boundary check, without its polygon test. Rounds
// alternate between the sides; the best round of each counts.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const kiv = require(process.env.KIV_ADDON ?? path.join(root, 'build/kiv_napi.node'));
const Database = require('better-sqlite3');

const ROUNDS = Number(process.argv[2] ?? 5);
const POINTS = 10000;
const PHOTOS = 100000;

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kiv-bench-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

function buildProject(file) {
  const db = new Database(file);
  db.exec(fs.readFileSync(path.join(root, 'tests/fixtures/project_schema.sql'), 'utf8'));
  let seed = 12345;
  const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const statuses = ['planned', 'arrived', 'drilling', 'done'];
  const point = db.prepare(`INSERT INTO survey_points (id, project_id, code, status, arrival_distance, arrival_accuracy,
    actual_x, actual_y, design_x, design_y, depth_design, depth_actual, params_version) VALUES (?, 'P1', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`);
  const stratum = db.prepare('INSERT INTO strata (id, survey_point_id, seq, top_depth, bottom_depth) VALUES (?, ?, ?, ?, ?)');
  const sample = db.prepare('INSERT INTO samples (id, stratum_id, depth_from, depth_to) VALUES (?, ?, ?, ?)');
  const level = db.prepare("INSERT INTO water_levels (id, survey_point_id, observed_at) VALUES (?, ?, '2024-05-01')");
  const photo = db.prepare(`INSERT INTO photos (id, project_id, ref_type, ref_id, file_path, taken_at)
    VALUES (?, 'P1', 'survey_point', ?, ?, '2024-05-01T08:00:00.000Z')`);
  const area = db.prepare("INSERT INTO worksites (id, project_id, name, geometry, created_at) VALUES (?, 'P1', ?, ?, ?)");
  db.transaction(() => {
    for (let i = 0; i < POINTS; i++) {
      const id = `sp${i}`;
      const status = statuses[i % 4];
      const design = 10 + rand() * 20;
      point.run(id, `ZK${i % 9990}`, status, rand() * 6, rand() * 12, rand() * 1100, rand() * 1100, rand() * 1000,
        rand() * 1000, design, design + (rand() - 0.5) * 8, rand() < 0.1 ? 'v2' : 'v1');
      if (status === 'done' || status === 'drilling') {
        for (let s = 1; s <= 3; s++) {
          stratum.run(`${id}-${s}`, id, s, (s - 1) * 3, s * 3 + (rand() < 0.05 ? 0.5 : 0));
          sample.run(`${id}-${s}-a`, `${id}-${s}`, (s - 1) * 3 + rand(), s * 3 + (rand() < 0.05 ? 0.3 : -0.5));
        }
        if (rand() < 0.7) level.run(`${id}-w`, id);
      }
    }
    for (let i = 0; i < PHOTOS; i++) photo.run(`ph${i}`, `sp${Math.floor(rand() * POINTS * 1.2)}`, `/photos/${i}.jpg`);
    const ring = (cx, cy, r, n) => JSON.stringify(Array.from({ length: n }, (_, k) =>
      [cx + r * Math.cos((2 * Math.PI * k) / n), cy + r * Math.sin((2 * Math.PI * k) / n)]));
    area.run('w1', '主场地', ring(500, 500, 600, 64), '1');
    area.run('w2', '北区', ring(300, 700, 250, 32), '2');
    area.run('w3', '草图', 'not json', '3');
  })();
  db.close();
}

const fixture = path.join(dir, 'fixture.db');
buildProject(fixture);
for (const side of ['ours', 'peer']) fs.copyFileSync(fixture, path.join(dir, `${side}.db`));
const oursFile = path.join(dir, 'ours.db');
const peerFile = path.join(dir, 'peer.db');

const LISTS = [
  'SELECT code, COUNT(*) as cnt FROM survey_points WHERE project_id = ? GROUP BY code HAVING cnt > 1',
  "SELECT id, code, arrival_distance, arrival_accuracy, status FROM survey_points WHERE project_id = ? AND status = 'arrived'",
  "SELECT id, code FROM survey_points WHERE project_id = ? AND status = 'planned'",
  "SELECT sp.id, sp.code FROM survey_points sp LEFT JOIN strata s ON sp.id = s.survey_point_id WHERE sp.project_id = ? AND sp.status IN ('done', 'drilling') GROUP BY sp.id HAVING COUNT(s.id) = 0",
  'SELECT s.id, s.depth_from, s.depth_to, st.top_depth, st.bottom_depth FROM samples s JOIN strata st ON s.stratum_id = st.id JOIN survey_points sp ON st.survey_point_id = sp.id WHERE sp.project_id = ? AND (s.depth_from < st.top_depth OR s.depth_to > st.bottom_depth)',
  'SELECT s1.seq, s1.bottom_depth, s2.seq as next_seq, s2.top_depth as next_top FROM strata s1 JOIN strata s2 ON s1.survey_point_id = s2.survey_point_id AND s2.seq = s1.seq + 1 JOIN survey_points sp ON s1.survey_point_id = sp.id WHERE sp.project_id = ? AND s1.id IN (SELECT stratum_id FROM samples) AND s1.bottom_depth > s2.top_depth',
  'SELECT id, name, geometry FROM worksites WHERE project_id = ? AND geometry IS NOT NULL',
  'SELECT id, code, actual_x, actual_y, design_x, design_y FROM survey_points WHERE project_id = ? AND (actual_x IS NOT NULL OR design_x IS NOT NULL)',
  'SELECT sp.id, sp.code, sp.depth_design, sp.depth_actual FROM survey_points sp WHERE sp.project_id = ? AND sp.depth_design IS NOT NULL AND sp.depth_actual IS NOT NULL AND (ABS(sp.depth_actual - sp.depth_design) > 2.0 OR (sp.depth_design > 0 AND ABS(sp.depth_actual - sp.depth_design) * 1.0 / sp.depth_design > 0.2))',
  'SELECT params_version, COUNT(*) as cnt FROM survey_points WHERE project_id = ? AND params_version IS NOT NULL GROUP BY params_version',
];
const DRILLED = "SELECT sp.id, sp.code FROM survey_points sp WHERE sp.project_id = ? AND sp.status IN ('done', 'drilling')";
const WATER = 'SELECT COUNT(*) FROM water_levels WHERE survey_point_id = ?';
const ARRIVED = "SELECT id, code FROM survey_points WHERE project_id = ? AND status = 'arrived'";
const PHOTO = "SELECT COUNT(*) FROM photos WHERE project_id = ? AND ref_type = 'survey_point' AND ref_id = ?";

// The kernel's connection settings, and SQLite's default page cache (2,000
// KiB), which the kernel keeps and better-sqlite3's build enlarges.
const PRAGMAS = ['journal_mode = WAL', 'synchronous = NORMAL', 'foreign_keys = ON', 'busy_timeout = 5000',
  'cache_size = -2000'];

function peerRun() {
  const db = new Database(peerFile);
  for (const p of PRAGMAS) db.pragma(p);
  let rows = 0;
  for (const sql of LISTS) rows += db.prepare(sql).raw().all('P1').length;
  for (const [id] of db.prepare(DRILLED).raw().all('P1')) rows += db.prepare(WATER).raw().get(id)[0] === 0 ? 1 : 0;
  for (const [id] of db.prepare(ARRIVED).raw().all('P1')) rows += db.prepare(PHOTO).raw().get('P1', id)[0] === 0 ? 1 : 0;
  db.close();
  return rows;
}

const oursRun = () => kiv.qualityCheckJson(oursFile, 'P1').length;

// Wall time and the process's CPU time (user + system) of one run; the CPU
// time is steadier on a loaded machine.
function timed(fn) {
  const cpu = process.cpuUsage();
  const start = process.hrtime.bigint();
  const result = fn();
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  const used = process.cpuUsage(cpu);
  return { ms, cpuMs: (used.user + used.system) / 1000, result };
}

oursRun();
peerRun();
const best = { ours: { ms: Infinity, cpuMs: Infinity }, peer: { ms: Infinity, cpuMs: Infinity } };
let sink = 0;
for (let r = 0; r < ROUNDS; r++) {
  for (const side of ['ours', 'peer']) {
    const t = timed(side === 'ours' ? oursRun : peerRun);
    best[side].ms = Math.min(best[side].ms, t.ms);
    best[side].cpuMs = Math.min(best[side].cpuMs, t.cpuMs);
    sink += t.result;
  }
}
const findings = JSON.parse(kiv.qualityCheckJson(oursFile, 'P1')).length;
console.log(`${POINTS} points, ${PHOTOS} photos, ${findings} findings; Node ${process.version}; best of ${ROUNDS} rounds`);
console.log('                        wall ms   cpu ms');
for (const [name, side] of [['qualityCheckJson', 'ours'], ['better-sqlite3 (peer)', 'peer']]) {
  console.log(`${name.padEnd(24)}${best[side].ms.toFixed(1).padEnd(10)}${best[side].cpuMs.toFixed(1)}`);
}
console.log(`ours/peer               ${(best.ours.ms / best.peer.ms).toFixed(2)}      ${(best.ours.cpuMs / best.peer.cpuMs).toFixed(2)}`);
console.log(`checksum ${sink}`);
