// scripts/seed_sweep.sh, run over a few seeds with a command that fails for
// some of them, into a logs folder that already holds logs of an earlier
// sweep: it names and counts this sweep's failures only.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { scratchDir } from './db_scratch.mjs';

const script = fileURLToPath(new URL('../../scripts/seed_sweep.sh', import.meta.url));

// A sweep of seeds 1, 2 and 3, four at once, of a command that fails for
// the seeds in `failing`, into `logs`: { status, failures, summary }, the
// lines naming failed seeds (sorted: the runs end in any order) and the last
// line.
function sweep(logs, failing) {
  const command = ['bash', '-c', 'case " $1 " in *" $KIV_ORACLE_SEED "*) exit 1 ;; esac', '_', failing.join(' ')];
  const run = spawnSync('bash', [script, ...command], {
    encoding: 'utf8',
    timeout: 60000,
    env: { ...process.env, SEED_SWEEP_SEEDS: '1 2 3', SEED_SWEEP_JOBS: '4', SEED_SWEEP_LOGS: logs },
  });
  assert.equal(run.error, undefined, `the sweep did not finish: ${run.error}`);
  const lines = run.stdout.split('\n').filter(Boolean);
  return { status: run.status, failures: lines.slice(0, -1).sort(), summary: lines.at(-1), stderr: run.stderr };
}

test('a sweep counts its own failures, not the logs an earlier sweep left', () => {
  const logs = path.join(scratchDir(), 'logs');
  fs.mkdirSync(logs);
  // Logs of an earlier sweep that failed for seeds 7 and 9.
  for (const seed of [7, 9]) fs.writeFileSync(path.join(logs, `seed-${seed}.log`), 'an earlier failure\n');
  const summary = (passed) => new RegExp(`^bash -c .* : ${passed} of 3 seeds passed in \\d+ s$`);

  const clean = sweep(logs, []);
  assert.equal(clean.status, 0, clean.stderr);
  assert.deepEqual(clean.failures, []);
  assert.match(clean.summary, summary(3));

  const failed = sweep(logs, [1, 3]);
  assert.equal(failed.status, 1, failed.stderr);
  assert.deepEqual(failed.failures, [1, 3].map((seed) => `FAIL seed ${seed} (output: ${logs}/seed-${seed}.log)`));
  assert.match(failed.summary, summary(1));
  assert.deepEqual(fs.readdirSync(logs).sort(), ['seed-1.log', 'seed-3.log', 'seed-7.log', 'seed-9.log']);
});
