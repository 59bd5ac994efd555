// Files that pass the regular-file check and are still vast or endless:
// links to /proc/self/pagemap (reports 0 bytes, yields some 256 GiB), 1 TiB
// sparse files and a file of 600 MiB of zero bytes, at the paths of a survey
// file, the memory file, the tile registry, a photo and a tile. Each call
// must end within seconds at its reader's bound, with its message, without
// filling memory and without writing anything. The calls run in child
// processes with a deadline (tests/js/measured_calls.mjs), which measure each
// call's time and its peak growth of resident memory.
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { scratchDir } from './db_scratch.mjs';
import { createProjectDb } from './project_db.mjs';

const require = createRequire(import.meta.url);
const Database = require('better-sqlite3');

const dir = scratchDir();
const MiB = 1024 * 1024;
const TiB = 2 ** 40;
const child = fileURLToPath(new URL('./measured_calls.mjs', import.meta.url));
const tooLarge = (file) => `导入文件过大（上限 512 MiB）: ${file}`;
const unreadable = (file) => `无法读取文件: ${file}`;

// Runs the calls in a child and gives back their outcomes; a child that
// does not finish within the deadline fails the test.
function measured(calls) {
  const run = spawnSync(process.execPath, [child, JSON.stringify(calls)],
    { encoding: 'utf8', timeout: 120000, stdio: ['ignore', 'pipe', 'pipe'] });
  assert.equal(run.error, undefined, `the child did not finish: ${run.error}`);
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

// Each outcome threw `expected` (or, with `result`, returned it) within
// seconds, growing resident memory by less than 64 MiB.
function assertEndedSmall(outcomes, expected) {
  assert.equal(outcomes.length, expected.length);
  outcomes.forEach((outcome, i) => {
    const what = `${outcome.call}: ${JSON.stringify(outcome)}`;
    if ('result' in expected[i]) {
      assert.equal(outcome.message, null, what);
      assert.equal(outcome.result, expected[i].result, what);
    } else {
      assert.equal(outcome.message, expected[i].message, what);
    }
    assert.ok(outcome.ms < 20000, what);
    assert.ok(outcome.growthBytes < 64 * MiB, what);
  });
}

// Everything under `folder`: each entry's kind and, for a link its target,
// for a file its size, time and (when small) digest; for comparing before
// and after, so that any write shows.
function tree(folder) {
  return fs.readdirSync(folder, { recursive: true }).sort().map((name) => {
    const file = path.join(folder, name);
    const st = fs.lstatSync(file);
    if (st.isSymbolicLink()) return [name, 'link', fs.readlinkSync(file)];
    if (!st.isFile()) return [name, 'folder'];
    const digest = st.size <= MiB ? crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex') : '';
    return [name, 'file', st.size, st.mtimeMs, digest];
  });
}

// A folder of its own holding `name`, made by `make`.
function inFolder(name, make) {
  const folder = fs.mkdtempSync(path.join(dir, 'case-'));
  const file = path.join(folder, name);
  make(file);
  return { folder, file };
}

const pagemapLink = (file) => fs.symlinkSync('/proc/self/pagemap', file);

// A sparse file of 1 TiB; false when the file system refuses one so large.
function sparse(file) {
  try {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    const fd = fs.openSync(file, 'w');
    try {
      fs.ftruncateSync(fd, TiB);
    } finally {
      fs.closeSync(fd);
    }
    return true;
  } catch {
    return false;
  }
}

// A registry of one package folder, `folder`/pkg, zoom 1 to 10.
function registryOfOnePackage(folder) {
  const registry = path.join(folder, 'registry.json');
  const record = { id: 'p', name: 'p', sourceId: 'osm', bounds: { minLon: 1, minLat: 2, maxLon: 3, maxLat: 4 },
    minZoom: 1, maxZoom: 10, tileCount: 1, sizeBytes: 0, createdAt: 't', filePath: path.join(folder, 'pkg') };
  fs.writeFileSync(registry, JSON.stringify([record], null, 2));
  return registry;
}

test('links to /proc/self/pagemap end at each reader\'s bound and write nothing', () => {
  const survey = inFolder('x.csv', pagemapLink);
  const memory = inFolder('mem.json', pagemapLink);
  const registry = inFolder('registry.json', pagemapLink);
  const photo = inFolder('photo.jpg', pagemapLink);
  // Opening the database sets its connection up, a write of its own: the
  // database lives apart, and only its photos are compared.
  const db = path.join(dir, 'project.db');
  createProjectDb(db).close();
  const folders = [survey, memory, registry, photo].map(({ folder }) => folder);
  const before = folders.map(tree);
  const photoInput = JSON.stringify({ filePath: photo.file, takenAt: '2024-05-06T07:08:09Z' });
  assertEndedSmall(measured([
    ['importFile', survey.file],
    ['importFileJson', survey.file],
    ['memoryStoreList', memory.file],
    ['memoryStoreUpsert', memory.file],
    ['memoryStoreClearScope', memory.file],
    ['offlineListJson', registry.file],
    ['photoAddJson', db, photoInput],
  ]), [
    { message: tooLarge(survey.file) },
    { message: tooLarge(survey.file) },
    { message: unreadable(memory.file) },
    { message: unreadable(memory.file) },
    { message: unreadable(memory.file) },
    { result: '[]' },  // as for any registry that cannot be read
    { message: unreadable(photo.file) },
  ]);
  assert.deepEqual(folders.map(tree), before);
  const rows = new Database(db, { readonly: true });
  try {
    assert.equal(rows.prepare('SELECT count(*) AS n FROM photos').get().n, 0);
  } finally {
    rows.close();
  }
});

test('a 1 TiB sparse survey file and a 1 TiB sparse tile fail at once, in a read and in a package check', (t) => {
  const survey = inFolder('x.csv', () => {});
  const tiles = inFolder('registry.json', () => {});
  const tile = path.join(tiles.folder, 'pkg/1/0/0.png');
  if (!sparse(survey.file) || !sparse(tile)) {
    t.skip('the file system refuses a 1 TiB sparse file');
    return;
  }
  const registry = registryOfOnePackage(tiles.folder);
  const before = [survey.folder, tiles.folder].map(tree);
  assertEndedSmall(measured([
    ['importFile', survey.file],
    ['importFileJson', survey.file],
    ['offlineReadJson', registry, 'p', 1, 0, 0],
    ['offlineValidateJson', registry, 'p'],
  ]), [
    { message: tooLarge(survey.file) },
    { message: tooLarge(survey.file) },
    { message: unreadable(tile) },
    { message: unreadable(tile) },
  ]);
  assert.deepEqual([survey.folder, tiles.folder].map(tree), before);
});

test('600 MiB of zero bytes named x.csv fail at once', () => {
  const survey = inFolder('x.csv', (file) => {
    const fd = fs.openSync(file, 'w');
    try {
      const zeros = Buffer.alloc(8 * MiB);
      for (let i = 0; i < 600 / 8; i++) fs.writeSync(fd, zeros);
    } finally {
      fs.closeSync(fd);
    }
  });
  const before = tree(survey.folder);
  assertEndedSmall(measured([
    ['importFile', survey.file],
    ['importFileJson', survey.file],
  ]), [
    { message: tooLarge(survey.file) },
    { message: tooLarge(survey.file) },
  ]);
  assert.deepEqual(tree(survey.folder), before);
  fs.rmSync(survey.file);
});
