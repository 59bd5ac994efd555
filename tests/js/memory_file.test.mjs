// The memory file under stress: a write that hits the file-size limit, two
// worker threads writing one file, and writers killed at random moments.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { setTimeout as sleep } from 'node:timers/promises';
import { Worker } from 'node:worker_threads';
import { addonPath } from './addon.mjs';
import { scratchDir } from './db_scratch.mjs';

const writer = new URL('./memory_writer.mjs', import.meta.url);
const env = { ...process.env, KIV_ADDON: addonPath };
const dir = scratchDir();

test('a write cut short by the file-size limit keeps the old file and leaves no temporary file', () => {
  const file = path.join(dir, 'limited', 'mem.json');
  fs.mkdirSync(path.dirname(file));
  fs.writeFileSync(file, '[]');
  // dash counts the limit in 512-byte blocks: 8 KiB here, less than the value.
  const run = spawnSync('/bin/sh', ['-c', 'ulimit -f 16; exec "$0" "$@"', process.execPath,
    writer.pathname, 'big', file, '100000'], { encoding: 'utf8', env });
  assert.equal(run.status, 0, run.stderr);
  const outcome = JSON.parse(run.stdout);
  assert.equal(outcome.ok, false);
  assert.ok(outcome.message.startsWith(`无法写入文件: ${file}.tmp`), outcome.message);
  assert.equal(fs.readFileSync(file, 'utf8'), '[]');
  assert.deepEqual(fs.readdirSync(path.dirname(file)), ['mem.json']);
});

test('two worker threads writing one file lose no update', async () => {
  const file = path.join(dir, 'threads.json');
  const workers = ['a', 'b'].map((prefix) =>
    new Worker(writer, { workerData: { mode: 'worker', path: file, prefix, count: 500 }, env }));
  await Promise.all(workers.map((w) => once(w, 'message')));
  await Promise.all(workers.map((w) => w.terminate()));
  const keys = JSON.parse(fs.readFileSync(file, 'utf8')).map((r) => r.key);
  assert.equal(keys.length, 1000);
  assert.equal(new Set(keys).size, 1000);
});

test('a writer killed at random moments leaves a whole file every time', async () => {
  const file = path.join(dir, 'killed.json');
  let last = 0;
  for (let round = 0; round < 20; round++) {
    const child = spawn(process.execPath, [writer.pathname, 'loop', file], { env, stdio: ['ignore', 'pipe', 'inherit'] });
    await once(child.stdout, 'data');
    await sleep(Math.random() * 40);
    child.kill('SIGKILL');
    await once(child, 'exit');
    const records = JSON.parse(fs.readFileSync(file, 'utf8'));
    // Either the old list or a newer one: keys k0… without a gap, values intact.
    assert.ok(records.length >= last, `round ${round}: ${records.length} < ${last}`);
    records.forEach((r, i) => assert.deepEqual([r.key, r.value], [`k${i}`, i]));
    last = records.length;
  }
  // Temporary files of killed writers may stay; nothing else may appear.
  for (const name of fs.readdirSync(dir)) {
    if (name.startsWith('killed.json')) assert.match(name, /^killed\.json(\.tmp-\d+-[0-9a-f]{16})?$/);
  }
});
