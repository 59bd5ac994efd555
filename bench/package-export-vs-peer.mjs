// Project package export (kivtool export-package) against better-sqlite3
// reading the same statements and writing each table with
// JSON.stringify(rows, null, 2), on a project of 1,000,000 track points.
// Each side runs in its own process, so its peak memory is its own
// (kivtool: getrusage ru_maxrss; peer: process.resourceUsage().maxRSS).
//
//   node bench/package-export-vs-peer.mjs [track points, default 1000000]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const tool = process.env.KIV_TOOL ?? path.join(root, 'build/kivtool');
const Database = require('better-sqlite3');
const POINTS = Number(process.argv[2] ?? 1000000);

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kiv-bench-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const file = path.join(dir, 'project.db');
{
  const db = new Database(file);
  db.exec(fs.readFileSync(path.join(root, 'tests/fixtures/project_schema.sql'), 'utf8'));
  db.exec("INSERT INTO projects (id, name) VALUES ('P1', '轨迹项目')");
  const track = db.prepare("INSERT INTO tracks (id, project_id, created_at) VALUES (?, 'P1', ?)");
  const point = db.prepare(`INSERT INTO track_points (track_id, seq, lat, lon, alt, accuracy, speed, bearing, quality,
    cumulative_distance_m, recorded_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'good', ?, ?)`);
  db.transaction(() => {
    for (let t = 0; t < 100; t++) track.run(`t${t}`, `2024-05-01T${String(t % 24).padStart(2, '0')}:00:00.000Z`);
    for (let i = 0; i < POINTS; i++) {
      point.run(`t${i % 100}`, Math.floor(i / 100), 39.9 + i * 1e-7, 116.3 + i * 1e-7, 44.5, 3.2, 1.4, 87.5, i * 1.5,
        '2024-05-01T08:00:00.000Z');
    }
  })();
  db.close();
}

const PEER = `
  const fs = require('fs'); const path = require('path');
  const Database = require(${JSON.stringify(require.resolve('better-sqlite3'))});
  const [file, out] = process.argv.slice(1);
  const db = new Database(file);
  const tables = ${JSON.stringify([
    ['project.json', 'SELECT id, name, code, client, location, crs_id, params_id, stage, note, created_at, updated_at FROM projects WHERE id = ?', true],
    ['survey_points.json', 'SELECT * FROM survey_points WHERE project_id = ? ORDER BY code'],
    ['control_points.json', 'SELECT * FROM control_points WHERE project_id = ? ORDER BY created_at'],
    ['worksites.json', 'SELECT * FROM worksites WHERE project_id = ? ORDER BY created_at'],
    ['strata.json', 'SELECT s.* FROM strata s JOIN survey_points p ON p.id = s.survey_point_id WHERE p.project_id = ? ORDER BY p.code, s.seq'],
    ['samples.json', 'SELECT s.* FROM samples s JOIN strata st ON st.id = s.stratum_id JOIN survey_points p ON p.id = st.survey_point_id WHERE p.project_id = ? ORDER BY p.code, st.seq, s.depth_from'],
    ['water_levels.json', 'SELECT w.* FROM water_levels w JOIN survey_points p ON p.id = w.survey_point_id WHERE p.project_id = ? ORDER BY w.observed_at'],
    ['tracks.json', 'SELECT * FROM tracks WHERE project_id = ? ORDER BY created_at'],
    ['track_points.json', 'SELECT tp.* FROM track_points tp JOIN tracks t ON t.id = tp.track_id WHERE t.project_id = ? ORDER BY t.created_at, tp.seq'],
    ['photos.json', 'SELECT * FROM photos WHERE project_id = ? ORDER BY taken_at'],
    ['layers.json', 'SELECT * FROM layers WHERE project_id = ? ORDER BY z_order'],
    ['annotations.json', 'SELECT * FROM annotations WHERE project_id = ? ORDER BY created_at'],
    ['quality_checks.json', 'SELECT * FROM quality_checks WHERE project_id = ? ORDER BY created_at DESC'],
    ['profiles.json', 'SELECT * FROM profiles WHERE project_id = ? ORDER BY created_at'],
    ['routes.json', 'SELECT * FROM routes WHERE project_id = ? ORDER BY created_at'],
    ['calc_results.json', 'SELECT * FROM calc_results WHERE project_id = ? ORDER BY created_at'],
  ])};
  fs.mkdirSync(out, { recursive: true });
  let bytes = 0;
  for (const [name, sql, single] of tables) {
    const rows = single ? db.prepare(sql).get('P1') ?? null : db.prepare(sql).all('P1');
    if (!single && rows.length === 0) continue;
    const text = JSON.stringify(rows, null, 2);
    fs.writeFileSync(path.join(out, name), text);
    bytes += Buffer.byteLength(text);
  }
  console.log('bytes ' + bytes + '\\npeak_rss_kib ' + process.resourceUsage().maxRSS);`;

function timed(command, args) {
  const start = process.hrtime.bigint();
  const r = spawnSync(command, args, { encoding: 'utf8', maxBuffer: 1 << 20 });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (r.status !== 0) throw new Error(r.stderr);
  const field = (name) => Number(r.stdout.match(new RegExp(`${name} (\\d+)`))[1]);
  return { ms, bytes: field('bytes'), rssMiB: field('peak_rss_kib') / 1024 };
}

const ours = timed(tool, ['export-package', file, 'P1', path.join(dir, 'ours'), 'bench']);
const peer = timed(process.execPath, ['-e', PEER, file, path.join(dir, 'peer')]);
console.log(`${POINTS} track points; Node ${process.version}`);
console.log(`kivtool export-package   ${ours.ms.toFixed(0)} ms, ${ours.bytes} bytes, peak ${ours.rssMiB.toFixed(1)} MiB`);
console.log(`better-sqlite3 + JSON    ${peer.ms.toFixed(0)} ms, ${peer.bytes} bytes, peak ${peer.rssMiB.toFixed(1)} MiB`);
