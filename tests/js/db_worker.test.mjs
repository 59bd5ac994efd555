// Database handles in worker threads: each worker is its own environment on
// its own thread, making and finalizing handles at the same time as the
// others; handles left open close when the worker's environment ends.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { Worker } from 'node:worker_threads';
import { kiv, addonPath } from './addon.mjs';
import { scratchDir, emptyDbFile } from './db_scratch.mjs';

const dir = scratchDir();

const WORKER = `
  const { workerData, parentPort } = require('node:worker_threads');
  const kiv = require(workerData.addon);
  let open = null;
  for (let i = 0; i < 50; i++) {
    if (open) kiv.dbClose(open);
    open = kiv.dbOpen(workerData.file);
    kiv.dbExec(open, 'CREATE TABLE IF NOT EXISTS t (x)');
    kiv.dbExec(open, 'INSERT INTO t VALUES (?)', [i]);
  }
  parentPort.postMessage(kiv.dbQuery(open, 'SELECT count(*) AS n, sum(x) AS s FROM t')[0]);
  // The last handle is left open: the worker's teardown finalizes it.
`;

function runWorker(file) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(WORKER, { eval: true, workerData: { addon: addonPath, file } });
    let result;
    worker.on('message', (m) => (result = m));
    worker.on('error', reject);
    worker.on('exit', (code) => (code === 0 ? resolve(result) : reject(new Error(`worker exit ${code}`))));
  });
}

test('four workers open, use and drop handles at once; their connections close with them', async () => {
  const files = [1, 2, 3, 4].map((k) => emptyDbFile(dir, `worker${k}.db`));
  const results = await Promise.all(files.map(runWorker));
  for (const r of results) assert.deepEqual(r, { n: 50, s: (49 * 50) / 2 });
  for (const file of files) assert.equal(fs.existsSync(`${file}-wal`), false, file);
});

test('a handle cannot be sent to another thread', () => {
  const file = emptyDbFile(dir, 'main.db');
  const db = kiv.dbOpen(file);
  assert.throws(() => structuredClone(db), { name: 'DataCloneError' });
  kiv.dbClose(db);
});
