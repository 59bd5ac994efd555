// Memory store upserts per second beside the same read-modify-write done in
// Node, on stores of 100, 10,000 and 100,000 records. Each upsert adds a new
// record and rewrites the whole file, on both sides:
//  - kernel: memoryStoreUpsert (parse, append, indented text, exclusive
//    temporary file, fsync, rename, fsync of the folder);
//  - Node: JSON.parse, push, JSON.stringify(…, null, 2), writeFileSync +
//    fsyncSync + renameSync.
// Both sides work on their own copy of the same starting file, in one run.
//
//   node bench/memory-upsert-vs-node.mjs          (after a Release build in build/)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const kiv = createRequire(import.meta.url)(process.env.KIV_ADDON ?? path.join(root, 'build/kiv_napi.node'));
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kiv-bench-memory-'));

function record(i) {
  return {
    memoryId: `mem-${i.toString(36).padStart(8, '0')}mabcdefg`, type: 'preference', scope: 'workspace',
    key: `export.format.${i}`, value: { format: 'kml', crs: 'CGCS2000', zone: 39 }, origin: 'observe',
    successCount: i % 7, failureCount: i % 3, sampleCount: (i % 7) + (i % 3), confidence: 0.4,
    userConfirmed: false, allowModelContext: false, disabled: false,
    createdAt: '2026-01-02T03:04:05.006Z', updatedAt: '2026-01-02T03:04:05.006Z',
  };
}

function nodeUpsert(file, i) {
  const list = JSON.parse(fs.readFileSync(file, 'utf8'));
  list.push({ ...record(i), key: `new.${i}` });
  const tmp = `${file}.tmp`;
  const fd = fs.openSync(tmp, 'w');
  fs.writeFileSync(fd, JSON.stringify(list, null, 2));
  fs.fsyncSync(fd);
  fs.closeSync(fd);
  fs.renameSync(tmp, file);
}

function perSecond(count, fn) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; i++) fn(i);
  return count / (Number(process.hrtime.bigint() - start) / 1e9);
}

console.log('records  upserts  file MB  kernel /s  Node /s  kernel/Node');
for (const [size, count] of [[100, 300], [10000, 30], [100000, 5]]) {
  const text = JSON.stringify(Array.from({ length: size }, (_, i) => record(i)), null, 2);
  const kernelFile = path.join(dir, `kernel-${size}.json`);
  const nodeFile = path.join(dir, `node-${size}.json`);
  fs.writeFileSync(kernelFile, text);
  fs.writeFileSync(nodeFile, text);
  const h = kiv.memoryStoreCreate(kernelFile);
  const kernel = perSecond(count, (i) =>
    kiv.memoryStoreUpsert(h, JSON.stringify({ scope: 'workspace', key: `new.${i}`, value: { format: 'kml' } })));
  const node = perSecond(count, (i) => nodeUpsert(nodeFile, i));
  console.log(`${String(size).padStart(7)}  ${String(count).padStart(7)}  ${(text.length / 1e6).toFixed(2).padStart(7)}  ` +
    `${kernel.toFixed(1).padStart(9)}  ${node.toFixed(1).padStart(7)}  ${(kernel / node).toFixed(2).padStart(11)}`);
}
fs.rmSync(dir, { recursive: true, force: true });
