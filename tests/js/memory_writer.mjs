// Writers of the memory file reliability tests, run in a child process
// (argv: mode, path) or as a worker thread (workerData: {mode, path, ...}).
//  - "big": one upsert of a value of argv[4] bytes; prints the outcome as JSON.
//  - "loop": upserts keys k0, k1, … until killed (or 100,000 of them),
//    printing "ready" once the first is written.
//  - "worker": `count` upserts of keys `${prefix}${i}`; posts "done".
import { isMainThread, parentPort, workerData } from 'node:worker_threads';
import { kiv } from './addon.mjs';

const job = isMainThread
  ? { mode: process.argv[2], path: process.argv[3], size: Number(process.argv[4]) }
  : workerData;
const h = kiv.memoryStoreCreate(job.path);
const put = (key, value) => kiv.memoryStoreUpsert(h, JSON.stringify({ scope: 's', key, value }));

if (job.mode === 'big') {
  try {
    put('big', 'x'.repeat(job.size));
    console.log(JSON.stringify({ ok: true }));
  } catch (e) {
    console.log(JSON.stringify({ ok: false, message: e.message }));
  }
} else if (job.mode === 'loop') {
  put('k0', 0);
  process.stdout.write('ready\n');
  for (let i = 1; i < 100000; i++) put(`k${i}`, i);
} else if (job.mode === 'worker') {
  for (let i = 0; i < job.count; i++) put(`${job.prefix}${i}`, i);
  parentPort.postMessage('done');
}
