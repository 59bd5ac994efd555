// importFileJson of this build beside a base build, side by side in one run,
// on the three files of bench/import_fixtures.mjs: a GPX track of 100,000
// points (about 9.7 MB), a KML line of 500,000 coordinates on one line
// (11 MB) and a CSV of 200,000 boreholes (9.6 MB).
//
// Each round starts one child process per build, in turns (the build that
// goes first changes every round, so a machine that grows busier or quieter
// weighs on both alike). A child loads its addon, imports each file
// BENCH_CALLS times (default 3) and reports every call's wall time. The
// table gives, per file, the median over BENCH_ROUNDS rounds (default 7) of
// the first call in a fresh process ("first") and of the later calls
// ("again", the heap then warm from the first), and new / base.
//
// Run it on one core, so that both builds meet the same processor:
//
//   git worktree add --detach ../base 1b0c650     (then build it: cmake ... && cmake --build)
//   BENCH_BASE=../base/build/kiv_napi.node taskset -c 3 node bench/import-vs-base.mjs
//   KIV_ADDON=other/kiv_napi.node ...   (the new side; default build/kiv_napi.node)
//
// Both results are checked to be the same text.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { median } from './timing.mjs';
import { writeCsv, writeGpx, writeKml } from './import_fixtures.mjs';

const self = fileURLToPath(import.meta.url);

// Child: ADDON FILE... → one JSON line of times and result digests.
if (process.argv[2] === '--child') {
  const kiv = createRequire(import.meta.url)(path.resolve(process.argv[3]));
  const calls = Number(process.env.BENCH_CALLS ?? 3);
  const report = process.argv.slice(4).map((file) => {
    const ms = [];
    let digest;
    for (let c = 0; c < calls; c += 1) {
      const t0 = performance.now();
      const text = kiv.importFileJson(file);
      ms.push(performance.now() - t0);
      digest = createHash('sha256').update(text).digest('hex');
    }
    return { ms, digest };
  });
  process.stdout.write(JSON.stringify(report));
  process.exit(0);
}

const root = path.resolve(path.dirname(self), '..');
const builds = {
  base: process.env.BENCH_BASE,
  new: process.env.KIV_ADDON ?? path.join(root, 'build/kiv_napi.node'),
};
if (!builds.base) {
  console.error('BENCH_BASE must name the base build\'s kiv_napi.node (see the header of this file)');
  process.exit(2);
}
const rounds = Number(process.env.BENCH_ROUNDS ?? 7);

const dir = mkdtempSync(path.join(tmpdir(), 'kiv-bench-import-'));
try {
  const files = [
    ['KML, 500,000 coordinates', path.join(dir, 'line.kml'), writeKml],
    ['CSV, 200,000 rows', path.join(dir, 'boreholes.csv'), writeCsv],
    ['GPX, 100,000 points', path.join(dir, 'track.gpx'), writeGpx],
  ];
  for (const [, file, write] of files) write(file);

  const times = { base: files.map(() => ({ first: [], again: [] })), new: files.map(() => ({ first: [], again: [] })) };
  const digests = { base: [], new: [] };
  for (let r = 0; r < rounds; r += 1) {
    const order = r % 2 === 0 ? ['base', 'new'] : ['new', 'base'];
    for (const side of order) {
      const run = spawnSync(process.execPath, [self, '--child', builds[side], ...files.map(([, file]) => file)],
        { encoding: 'utf8', maxBuffer: 1 << 20 });
      if (run.status !== 0) throw new Error(`${side} child failed: ${run.stderr}`);
      JSON.parse(run.stdout).forEach(({ ms, digest }, f) => {
        times[side][f].first.push(ms[0]);
        times[side][f].again.push(...ms.slice(1));
        digests[side][f] = digest;
      });
    }
  }

  const cell = (v) => `${v.toFixed(0)} ms`;
  console.log(`importFileJson, median of ${rounds} rounds (first call of a process; later calls)`);
  console.log('| file | base first | new first | ratio | base again | new again | ratio |');
  console.log('|---|---|---|---|---|---|---|');
  files.forEach(([label], f) => {
    const b = times.base[f];
    const n = times.new[f];
    const same = digests.base[f] === digests.new[f] ? '' : ' (results differ!)';
    const firstRatio = median(n.first) / median(b.first);
    const againRatio = n.again.length ? median(n.again) / median(b.again) : NaN;
    console.log(`| ${label}${same} | ${cell(median(b.first))} | ${cell(median(n.first))} | ${firstRatio.toFixed(2)} |` +
      (n.again.length ? ` ${cell(median(b.again))} | ${cell(median(n.again))} | ${againRatio.toFixed(2)} |` : ' | | |'));
  });
} finally {
  rmSync(dir, { recursive: true, force: true });
}
