// scripts/condition_runs.sh's loaded runs stay on the cores they are given,
// with everything they start. The script runs from a copy of the scripts
// folder whose test.sh is a stand-in suite: it writes the cores it may run
// on, those of a child and of a grandchild started in a session of its own,
// each read by the kernel's own account (/proc/PID/status), not by taskset.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { scratchDir } from './db_scratch.mjs';

const script = fileURLToPath(new URL('../../scripts/condition_runs.sh', import.meta.url));

const standIn = `#!/usr/bin/env bash
cores() { grep -E '^Cpus_allowed_list:' "/proc/$1/status" | cut -f2; }
export -f cores
echo "suite: $(cores $$)"
bash -c 'echo "child: $(cores $$)"'
setsid bash -c 'echo "grandchild: $(cores $$)"' &
wait
`;

// The cores this process may run on, as the kernel lists them ("0-3,6").
function allowedCores() {
  const line = fs.readFileSync('/proc/self/status', 'utf8').split('\n').find((l) => l.startsWith('Cpus_allowed_list:'));
  return line?.split('\t')[1] ?? '';
}

// The cores of a list such as "0-3,6", one by one.
const coresOf = (list) => list.split(',').filter(Boolean).flatMap((range) => {
  const [first, last = first] = range.split('-').map(Number);
  return Array.from({ length: last - first + 1 }, (_, i) => first + i);
});

test('loaded runs and all they start stay on the cores they are given', (t) => {
  if (!fs.existsSync('/proc/self/status')) return t.skip('no /proc here to tell the cores a process runs on');
  const mine = coresOf(allowedCores());
  if (mine.length < 3) return t.skip(`${mine.length} cores to run on: a run on two of them cannot be told from one on all`);
  const given = mine.slice(0, 2);
  const pin = spawnSync('taskset', ['-c', given.join(','), 'true'], { encoding: 'utf8' });
  if (pin.status !== 0) return t.skip(`taskset cannot pin a process to cores ${given} here: ${pin.error ?? pin.stderr}`);
  const tree = scratchDir();
  fs.mkdirSync(path.join(tree, 'scripts'));
  fs.copyFileSync(script, path.join(tree, 'scripts', 'condition_runs.sh'));
  fs.writeFileSync(path.join(tree, 'scripts', 'test.sh'), standIn);
  const logs = path.join(tree, 'logs');
  const run = spawnSync('bash', [path.join(tree, 'scripts', 'condition_runs.sh'), 'loaded'], {
    encoding: 'utf8',
    timeout: 60000,
    env: { ...process.env, CONDITION_RUNS_CORES: given.join(','), CONDITION_RUNS_LOADED: '2', CONDITION_RUNS_LOGS: logs },
  });
  assert.equal(run.error, undefined, `the runs did not finish: ${run.error}`);
  assert.equal(run.status, 0, run.stdout + run.stderr);
  const runs = fs.readdirSync(logs).sort();
  assert.equal(runs.length, 2, runs.join(', '));
  for (const log of runs) {
    const seen = fs.readFileSync(path.join(logs, log), 'utf8').split('\n').filter(Boolean).sort();
    assert.deepEqual(seen.map((line) => line.split(': ')[0]), ['child', 'grandchild', 'suite'], log);
    for (const line of seen) assert.deepEqual(coresOf(line.split(': ')[1]), given, `${log}: ${line}`);
  }
});
