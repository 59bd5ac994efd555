// Runs kernel calls in a child process (tests/js/measured_calls.mjs) with a
// deadline, for calls that must end at once and might instead run for
// hours or fill memory: each call's outcome comes back with its time and
// its peak growth of resident memory, and a child that has not ended within
// the deadline is killed and fails the test instead of hanging it.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const child = fileURLToPath(new URL('./measured_calls.mjs', import.meta.url));

// `calls`: a list of [call, ...arguments] as measured_calls.mjs names them.
// Gives back one outcome per call: { call, result, message, ms, growthBytes }.
export function measuredInChild(calls, deadlineMs) {
  const run = spawnSync(process.execPath, [child, JSON.stringify(calls)],
    { encoding: 'utf8', timeout: deadlineMs, stdio: ['ignore', 'pipe', 'pipe'] });
  assert.equal(run.error, undefined, `the child did not finish: ${run.error}`);
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}
