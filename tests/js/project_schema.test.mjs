// The host's project schema, created by better-sqlite3, is read by the
// kernel's own connection: every table is there, and a row the host writes
// comes back unchanged.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { kiv } from './addon.mjs';
import { scratchDir } from './db_scratch.mjs';
import { createProjectDb } from './project_db.mjs';

test('the kernel reads the tables the host created', () => {
  const file = path.join(scratchDir(), 'project.db');
  const host = createProjectDb(file);
  host.prepare('INSERT INTO projects (id, name, crs_id) VALUES (?, ?, ?)').run('p1', '测试项目', null);
  host.close();

  const db = kiv.dbOpen(file);
  try {
    const tables = kiv.dbQuery(db, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name");
    assert.deepEqual(tables.map((r) => r.name), [
      'annotations', 'calc_results', 'control_points', 'layers', 'photos', 'profiles', 'projects',
      'quality_checks', 'routes', 'samples', 'strata', 'survey_points', 'track_points', 'tracks',
      'water_levels', 'worksites',
    ]);
    assert.deepEqual(kiv.dbQuery(db, 'SELECT id, name, crs_id FROM projects'), [
      { id: 'p1', name: '测试项目', crs_id: null },
    ]);
  } finally {
    kiv.dbClose(db);
  }
});
