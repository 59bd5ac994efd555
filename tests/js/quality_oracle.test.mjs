// Oracle for the twelve quality checks: each check re-written here from its
// rule, in plain JavaScript over whole-table reads, and run on a generated
// project of 2,000 points with planted defects. The kernel's findings must
// agree check by check as multisets of (type, severity, entityId, message),
// and come in check order.
//
// Number texts: String(x) is the kernel's formatNumber; Number#toFixed
// matches the kernel's fixed-point text except on exact binary ties, which
// the generator never makes (coordinates have two decimals and are written
// with three; depths and distances are random doubles).
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { kiv } from './addon.mjs';
import { scratchDir } from './db_scratch.mjs';
import { createProjectDb } from './project_db.mjs';
import { mulberry32, oracleSeed, withSeed } from './seeded_random.mjs';

const ORDER = ['duplicate_code', 'arrival_distance_exceeded', 'arrival_accuracy_insufficient', 'planned_not_arrived',
  'missing_stratum', 'sample_out_of_bounds', 'layer_order_error', 'point_outside_boundary', 'depth_anomaly',
  'missing_water_level', 'missing_photo', 'param_version_mismatch'];

// Fractions in [0, 1) from a seeded generator, so a failure can be replayed.
function generator(seed) {
  const next = mulberry32(seed);
  return () => next() / 4294967296;
}

function generateProject(file, rand) {
  const db = createProjectDb(file);
  const pick = (list) => list[Math.floor(rand() * list.length)];
  const maybe = (p, f) => (rand() < p ? f() : null);
  const cents = (lo, hi) => Math.round((lo + rand() * (hi - lo)) * 100) / 100;
  const insert = (table, row) => {
    const keys = Object.keys(row);
    db.prepare(`INSERT INTO ${table} (${keys.join(', ')}) VALUES (${keys.map(() => '?').join(', ')})`).run(...Object.values(row));
  };
  const statuses = ['planned', 'planned', 'arrived', 'arrived', 'drilling', 'done', 'done', 'done', 'Arrived', 'closed'];
  let strata = 0;
  let samples = 0;
  db.exec('BEGIN');
  for (const project of ['P1', 'P2']) {
    const n = project === 'P1' ? 2000 : 200;
    for (let i = 0; i < n; i++) {
      const id = `${project}-sp${i}`;
      const status = pick(statuses);
      const design = maybe(0.7, () => (rand() < 0.02 ? 0 : 5 + rand() * 25));
      insert('survey_points', {
        id, project_id: project, status,
        code: rand() < 0.01 ? null : rand() < 0.03 ? `ZK${Math.floor(rand() * i)}` : `ZK${i}`,
        arrival_distance: maybe(0.5, () => rand() * 8),
        arrival_accuracy: maybe(0.5, () => rand() * 15),
        actual_x: maybe(0.6, () => cents(-50, 1050)), actual_y: maybe(0.6, () => cents(-50, 1050)),
        design_x: maybe(0.5, () => cents(0, 1000)), design_y: maybe(0.5, () => cents(0, 1000)),
        depth_design: design,
        depth_actual: design === null ? null : maybe(0.9, () => design * (0.7 + rand() * 0.6) + (rand() - 0.5) * 3),
        params_version: maybe(0.3, () => pick(['v1', 'v1', 'v1', 'v2', '2024-05'])),
      });
      if ((status === 'done' || status === 'drilling' || rand() < 0.2) && rand() < 0.85) {
        let bottom = 0;
        const layers = 1 + Math.floor(rand() * 4);
        for (let seq = 1; seq <= layers; seq++) {
          const top = rand() < 0.15 ? Math.max(0, bottom - cents(0.01, 0.8)) : bottom;
          bottom = top + cents(0.5, 6);
          const sid = `${id}-st${seq}`;
          strata++;
          insert('strata', { id: sid, survey_point_id: id, seq: rand() < 0.05 ? seq + 1 : seq, top_depth: top, bottom_depth: bottom });
          for (let k = Math.floor(rand() * 3); k > 0; k--) {
            const from = cents(top - (rand() < 0.1 ? 0.5 : 0), bottom);
            insert('samples', { id: `sm${++samples}`, stratum_id: sid, depth_from: from, depth_to: from + cents(0.1, rand() < 0.1 ? 3 : 0.5) });
          }
        }
      }
      if (rand() < 0.6) insert('water_levels', { id: `${id}-w`, survey_point_id: id, observed_at: '2024-05-01' });
      if (rand() < 0.6) {
        insert('photos', { id: `${id}-ph`, project_id: rand() < 0.85 ? project : 'P9', ref_type: rand() < 0.9 ? 'survey_point' : null, ref_id: id, taken_at: '2024-05-01' });
      }
    }
  }
  const area = (id, project, name, geometry) => insert('worksites', { id, project_id: project, name, geometry, created_at: id });
  area('w1', 'P1', '主场地', JSON.stringify([[0, 0], [800, -20], [1000, 500], [700, 1000], [50, 900], [0, 0]]));
  area('w2', 'P1', '北区', JSON.stringify([[100, 100, 5], [400, 100, 5], [400, 400, 5], [100, 400, 5]]));
  area('w3', 'P1', '草图', '{"type":"Polygon"}');
  area('w4', 'P1', '未画', null);
  area('w5', 'P2', '别的项目', JSON.stringify([[0, 0], [1, 0], [1, 1]]));
  db.exec('COMMIT');
  db.close();
}

// The checks from their rules, over whole tables read by better-sqlite3.
function oracle(file, projectId) {
  const db = createProjectDb(file, 'SELECT 1');
  const all = (table) => db.prepare(`SELECT * FROM ${table}`).all();
  const points = all('survey_points').filter((p) => p.project_id === projectId);
  const strata = all('strata');
  const samples = all('samples');
  const waterLevels = all('water_levels');
  const photos = all('photos');
  const worksites = all('worksites').filter((w) => w.project_id === projectId && w.geometry !== null);
  db.close();

  const out = [];
  const add = (type, severity, entityId, message) => out.push({ type, severity, entityId, message });
  const hole = (p) => `孔 ${p.code ?? ''}`;
  const pointIds = new Set(points.map((p) => p.id));

  const byCode = new Map();
  for (const p of points) byCode.set(p.code, (byCode.get(p.code) ?? 0) + 1);
  for (const [code, n] of byCode) if (n > 1) add('duplicate_code', 'error', undefined, `孔号 "${code ?? ''}" 重复出现 ${n} 次`);

  for (const p of points.filter((q) => q.status === 'arrived')) {
    if (p.arrival_distance !== null && p.arrival_distance > 5) {
      add('arrival_distance_exceeded', 'error', p.id, `${hole(p)} 到位偏差 ${p.arrival_distance.toFixed(2)}m 超过阈值 5m`);
    }
    if (p.arrival_accuracy !== null && p.arrival_accuracy > 10) {
      add('arrival_accuracy_insufficient', 'warning', p.id, `${hole(p)} 到位定位精度 ${p.arrival_accuracy.toFixed(2)}m 不满足要求`);
    }
  }
  for (const p of points.filter((q) => q.status === 'planned')) add('planned_not_arrived', 'info', p.id, `${hole(p)} 仍为计划状态，尚未到位`);

  const drilled = points.filter((p) => p.status === 'done' || p.status === 'drilling');
  for (const p of drilled) {
    if (!strata.some((s) => s.survey_point_id === p.id)) add('missing_stratum', 'warning', p.id, `${hole(p)} 无地层记录`);
  }

  const projectStrata = strata.filter((s) => pointIds.has(s.survey_point_id));
  const stratumById = new Map(projectStrata.map((s) => [s.id, s]));
  for (const s of samples) {
    const st = stratumById.get(s.stratum_id);
    if (st && (s.depth_from < st.top_depth || s.depth_to > st.bottom_depth)) {
      add('sample_out_of_bounds', 'error', s.id,
        `试样深度 [${s.depth_from}, ${s.depth_to}] 超出所属地层 [${st.top_depth}, ${st.bottom_depth}]`);
    }
  }

  const sampled = new Set(samples.map((s) => s.stratum_id));
  for (const s1 of projectStrata) {
    if (!sampled.has(s1.id)) continue;
    for (const s2 of projectStrata) {
      if (s2.survey_point_id === s1.survey_point_id && s2.seq === s1.seq + 1 && s1.bottom_depth > s2.top_depth) {
        add('layer_order_error', 'error', undefined,
          `地层层序错误：第 ${s1.seq} 层底深 ${s1.bottom_depth}m 超过第 ${s2.seq} 层顶深 ${s2.top_depth}m`);
      }
    }
  }

  const located = points.filter((p) => p.actual_x !== null || p.design_x !== null)
    .map((p) => ({ ...p, x: p.actual_x ?? p.design_x, y: p.actual_y ?? p.design_y }));
  for (const w of worksites) {
    let outline;
    try { outline = JSON.parse(w.geometry); } catch { continue; }
    if (!Array.isArray(outline) || outline.length < 3) continue;
    if (!outline.every((v) => Array.isArray(v) && v.length >= 2 && typeof v[0] === 'number' && typeof v[1] === 'number')) continue;
    for (const p of located) {
      if (p.x === null || p.y === null) continue;
      let inside = false;
      for (let i = 0, j = outline.length - 1; i < outline.length; j = i++) {
        const [xi, yi] = outline[i];
        const [xj, yj] = outline[j];
        if ((yi > p.y) !== (yj > p.y) && p.x < ((xj - xi) * (p.y - yi)) / (yj - yi) + xi) inside = !inside;
      }
      if (!inside) {
        add('point_outside_boundary', 'warning', p.id,
          `${hole(p)} (${p.x.toFixed(3)}, ${p.y.toFixed(3)}) 位于项目区域 "${w.name}" 边界外`);
      }
    }
  }

  for (const p of points) {
    const d = p.depth_design;
    const a = p.depth_actual;
    if (d === null || a === null) continue;
    const diff = Math.abs(a - d);
    if (diff > 2 || (d > 0 && diff / d > 0.2)) {
      add('depth_anomaly', 'warning', p.id,
        `${hole(p)} 实际孔深 ${a}m 与设计孔深 ${d}m 相差 ${diff.toFixed(1)}m (${((diff / d) * 100).toFixed(1)}%)`);
    }
  }

  for (const p of drilled) {
    if (!waterLevels.some((w) => w.survey_point_id === p.id)) add('missing_water_level', 'info', p.id, `${hole(p)}（钻探中或已完成）无水位观测记录`);
  }
  for (const p of points.filter((q) => q.status === 'arrived')) {
    if (!photos.some((ph) => ph.project_id === projectId && ph.ref_type === 'survey_point' && ph.ref_id === p.id)) {
      add('missing_photo', 'info', p.id, `${hole(p)}（到位）无关联照片留证`);
    }
  }

  const versions = [...new Set(points.map((p) => p.params_version).filter((v) => v !== null))].sort();
  if (versions.length >= 2) {
    add('param_version_mismatch', 'warning', undefined, `项目内存在 ${versions.length} 种坐标参数版本：${versions.join('、')}，可能导致坐标不一致`);
  }
  return out;
}

const key = (f) => JSON.stringify([f.type, f.severity, f.entityId ?? null, f.message]);
const byType = (list) => {
  const groups = Object.fromEntries(ORDER.map((t) => [t, []]));
  for (const f of list) groups[f.type].push(key(f));
  for (const t of ORDER) groups[t].sort();
  return groups;
};

test('the kernel agrees with the oracle on a generated project of 2,000 points', withSeed(oracleSeed(9001), (t, seed) => {
  const file = path.join(scratchDir(), 'oracle.db');
  generateProject(file, generator(seed));
  const kernel = JSON.parse(kiv.qualityCheckJson(file, 'P1'));
  const expected = oracle(file, 'P1');

  const got = byType(kernel);
  const want = byType(expected);
  for (const t of ORDER) {
    assert.ok(want[t].length > 0, `the generator planted no ${t}`);
    assert.deepEqual(got[t], want[t], t);
  }
  // Checks 2 and 3 share their rows, so they interleave point by point.
  const ranks = kernel.map((f) => Math.min(ORDER.indexOf(f.type), Math.max(1, ORDER.indexOf(f.type) - 1)));
  assert.deepEqual(ranks, [...ranks].sort((a, b) => a - b), 'findings come check by check');
  // Entities: named exactly for the checks that name a record.
  for (const f of kernel) {
    const none = ['duplicate_code', 'layer_order_error', 'param_version_mismatch'].includes(f.type);
    assert.equal(f.entity, none ? undefined : f.type === 'sample_out_of_bounds' ? 'sample' : 'survey_point');
  }
}));
