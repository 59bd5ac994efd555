// learningObserve on a memory file of 10,000 records, with tasks of 0, 10,000
// and 100,000 steps: the time of one call and the ratio between the two
// large sizes. When the cost grows with the task plus the file, the ratio is
// at most 10 (less while reading and writing the file weighs in; the time
// beyond the empty task's is near 10); when every step costs a pass over the
// file, it is near 10 plus the file's share grows 10-fold with it.
//
// Two tasks of each size, each on a fresh copy of the same starting file:
//  - rejected: steps only, userConfirmed false, so every step looks up and
//    samples its tool's outcome memory (twenty tools, all known to the file);
//  - verified: one verified result per step, every other one failed with an
//    error, so each step samples its outcome, learns an argument or a
//    lesson, and is graded into a candidate.
//
//   node bench/learning-observe-scaling.mjs [small large]   (after a Release build in build/)
//   KIV_ADDON=/path/to/kiv_napi.node node bench/learning-observe-scaling.mjs
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { median } from './timing.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const kiv = createRequire(import.meta.url)(process.env.KIV_ADDON ?? path.join(root, 'build/kiv_napi.node'));
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kiv-bench-observe-'));
const [small, large] = process.argv.length > 3 ? process.argv.slice(2, 4).map(Number) : [10000, 100000];
const RECORDS = 10000;
const TOOLS = 20;

function record(i) {
  const key = i < TOOLS ? `tool${i}.outcome` : `export.format.${i}`;
  return {
    memoryId: `mem-${i.toString(36).padStart(8, '0')}mabcdefg`, type: i < TOOLS ? 'outcome' : 'preference',
    scope: 'workspace', key, value: { format: 'kml', crs: 'CGCS2000', zone: 39 }, origin: 'observe',
    successCount: i % 7, failureCount: i % 3, sampleCount: (i % 7) + (i % 3), confidence: 0.4,
    userConfirmed: false, allowModelContext: false, disabled: false,
    createdAt: '2026-01-02T03:04:05.006Z', updatedAt: '2026-01-02T03:04:05.006Z',
  };
}

const startText = JSON.stringify(Array.from({ length: RECORDS }, (_, i) => record(i)), null, 2);

function task(steps, verified) {
  const planSteps = Array.from({ length: steps }, (_, i) => ({
    stepId: `s${i}`, toolId: `tool${i % TOOLS}`, args: verified ? { format: 'kml' } : undefined,
  }));
  const results = verified
    ? planSteps.map((s, i) => (i % 2 === 0
      ? { stepId: s.stepId, state: 'succeeded', verified: true }
      : { stepId: s.stepId, state: 'failed', verified: true, error: { code: `E${i % 5}`, message: 'x' }, recovery: 'retry' }))
    : [];
  return JSON.stringify({
    task: { taskId: `t${steps}`, goal: 'bench', state: 'done', steps: planSteps, results },
    scope: 'workspace', userConfirmed: verified ? undefined : false,
  });
}

// Median of three calls, each on a fresh copy of the starting file.
function timeObserve(steps, verified) {
  const input = task(steps, verified);
  const times = [];
  let samples = 0;
  for (let round = 0; round < 3; round++) {
    const file = path.join(dir, `memory-${steps}-${verified}-${round}.json`);
    fs.writeFileSync(file, startText);
    const engine = kiv.learningEngineCreate(file);
    const t0 = performance.now();
    const out = kiv.learningObserve(engine, input);
    times.push(performance.now() - t0);
    samples = JSON.parse(out).samplesRecorded;
  }
  return { ms: median(times), kb: input.length / 1024, samples };
}

try {
  console.log(`learningObserve on a file of ${RECORDS} records; steps 0, ${small} and ${large}; median of 3 calls`);
  for (const verified of [false, true]) {
    const base = timeObserve(0, verified);
    const a = timeObserve(small, verified);
    const b = timeObserve(large, verified);
    const name = verified ? 'verified results' : 'rejected, steps only';
    console.log(`${name}: 0 steps ${base.ms.toFixed(0)} ms (reading and writing the file)   ` +
      `${small} steps (${a.kb.toFixed(0)} KB) ${a.ms.toFixed(0)} ms   ${large} steps (${b.kb.toFixed(0)} KB) ` +
      `${b.ms.toFixed(0)} ms   samples ${a.samples}/${b.samples}`);
    console.log(`  ratio ${(b.ms / a.ms).toFixed(1)}; beyond the file's share ` +
      `${((b.ms - base.ms) / (a.ms - base.ms)).toFixed(1)}`);
  }
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
