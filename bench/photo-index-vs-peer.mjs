// photoIndexCsv against the same query run by better-sqlite3 and joined into
// the same CSV in JavaScript, side by side in one run.
//
//   node bench/photo-index-vs-peer.mjs [rounds, default 5]
//
// The project: 10,000 survey points and 100,000 photos inserted with SQL
// into the host's schema (tests/fixtures/project_schema.sql, with its
// indexes). Both sides run SQLite 3.53.2 and open the database for each
// call, as photoIndexCsv does; the peer builds the photo codes with
// Date.parse / toISOString and quotes cells as the kernel does, and its
// text must equal the kernel's. Rounds alternate and the best of each side
// counts. The sqlite3 shell's plain CSV of the same SELECT is shown as a
// second reference when the shell is installed.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const kiv = require(process.env.KIV_ADDON ?? path.join(root, 'build/kiv_napi.node'));
const Database = require('better-sqlite3');

const ROUNDS = Number(process.argv[2] ?? 5);
const POINTS = 10000;
const PHOTOS = 100000;

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kiv-bench-photo-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const file = path.join(dir, 'project.db');

// The index statement, as the kernel runs it.
const SQL = `
    SELECT p.id, p.file_path, p.wgs_lat, p.wgs_lon, p.altitude,
           p.accuracy, p.taken_at, p.direction, p.note,
           pr.name as project_name,
           sp.code as hole_code
    FROM photos p
    LEFT JOIN projects pr ON p.project_id = pr.id
    LEFT JOIN survey_points sp ON p.ref_id = sp.id AND p.ref_type = 'survey_point'
    WHERE p.project_id = ?
    ORDER BY p.taken_at DESC
  `;
const HEADERS = ['编号', '项目编号', '项目名称', '孔号', '纬度', '经度', '高程(m)', '精度(m)', '拍摄时间', '方位角', '路径',
  '备注'];

function buildProject() {
  const db = new Database(file);
  db.exec(fs.readFileSync(path.join(root, 'tests/fixtures/project_schema.sql'), 'utf8'));
  const start = Date.UTC(2024, 0, 1);
  db.transaction(() => {
    db.prepare(`INSERT INTO projects (id, name) VALUES ('P1', '城东, 一期')`).run();
    const point = db.prepare(`INSERT INTO survey_points (id, project_id, code, status) VALUES (?, 'P1', ?, 'arrived')`);
    for (let i = 0; i < POINTS; i++) point.run(`sp-${i}`, `ZK${String(i).padStart(5, '0')}`);
    const photo = db.prepare(`INSERT INTO photos (id, project_id, ref_type, ref_id, file_path, sha256, wgs_lat,
      wgs_lon, altitude, accuracy, taken_at, direction, note, created_at, updated_at)
      VALUES (?, 'P1', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`);
    for (let i = 0; i < PHOTOS; i++) {
      const takenAt = new Date(start + ((i * 7919) % 31536000) * 1000 + (i % 1000)).toISOString();
      photo.run(`ph-${i}`, i % 10 === 0 ? null : 'survey_point', `sp-${(i * 31) % POINTS}`,
        `D:\\survey\\photos\\IMG_${i}.jpg`, 'ab'.repeat(32), 30 + (i % 1000) * 1e-4, 120 + (i % 777) * 1e-4,
        i % 3 === 0 ? null : 10 + (i % 50) / 4, 0.5 + (i % 9) / 10, takenAt, (i * 13) % 360,
        i % 4 === 0 ? null : (i % 4 === 1 ? `孔口北侧 ${i}` : `note, "quoted" ${i}`), takenAt, takenAt);
    }
  })();
  db.close();
}

const cell = (text) => (/[,"\n\r]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text);
const num = (x) => (x === null ? '' : String(x));

function peerCsv(projectId) {
  const db = new Database(file, { readonly: true });
  try {
    const lines = [HEADERS.map(cell).join(',')];
    for (const r of db.prepare(SQL).all(projectId)) {
      const time = new Date(r.taken_at === null ? 0 : Date.parse(r.taken_at));
      if (Number.isNaN(time.getTime())) throw new Error('Invalid time value');
      const code = `${r.hole_code ? r.hole_code : 'IMG'}_${time.toISOString().replace(/[:.]/g, '-')}`;
      lines.push([code, projectId, r.project_name ?? '', r.hole_code ?? '', num(r.wgs_lat), num(r.wgs_lon),
        num(r.altitude), num(r.accuracy), r.taken_at ?? '', '', r.file_path ?? '', r.note ?? ''].map(cell).join(','));
    }
    return lines.join('\r\n');
  } finally {
    db.close();
  }
}

function time(fn) {
  const t0 = process.hrtime.bigint();
  const result = fn();
  return { ms: Number(process.hrtime.bigint() - t0) / 1e6, result };
}

buildProject();
const ours = kiv.photoIndexCsv(file, 'P1');
const peer = peerCsv('P1');
if (ours !== peer) throw new Error('the two CSV texts differ');
console.log(`photo index: ${PHOTOS} photos, ${POINTS} points, ${ours.length} characters, identical texts`);

let best = { ours: Infinity, peer: Infinity };
for (let round = 0; round < ROUNDS; round++) {
  best.ours = Math.min(best.ours, time(() => kiv.photoIndexCsv(file, 'P1')).ms);
  best.peer = Math.min(best.peer, time(() => peerCsv('P1')).ms);
}
console.log(`photoIndexCsv                     ${best.ours.toFixed(1).padStart(8)} ms`);
console.log(`better-sqlite3 + JavaScript CSV   ${best.peer.toFixed(1).padStart(8)} ms` +
  `   (ours / peer = ${(best.ours / best.peer).toFixed(2)})`);

try {
  const shellSql = SQL.replace('?', "'P1'");
  let shellBest = Infinity;
  for (let round = 0; round < ROUNDS; round++) {
    shellBest = Math.min(shellBest, time(() => execFileSync('sqlite3', ['-csv', file, shellSql],
      { maxBuffer: 1 << 28 })).ms);
  }
  console.log(`sqlite3 shell -csv (no codes)     ${shellBest.toFixed(1).padStart(8)} ms   (process start included)`);
} catch (e) {
  console.log(`sqlite3 shell: not run (${e.code ?? e.message})`);
}
