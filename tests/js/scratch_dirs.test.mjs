// The test helper that finds a scratch folder where a program this user
// writes may run (executableScratchDir), held to the machine: a witness
// writes and runs a program of its own in each folder the helper may
// choose, so that a helper that wrongly finds none fails here instead of
// turning the stand-in tests into skips.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { addonPath } from './addon.mjs';
import { executableScratchDir } from './db_scratch.mjs';

// Whether a program written by this file's own calls into a fresh folder
// under UNDER runs there.
function aProgramRunsUnder(under) {
  let dir;
  try {
    dir = fs.mkdtempSync(path.join(under, 'kiv-witness-'));
    const program = path.join(dir, 'witness');
    fs.writeFileSync(program, '#!/bin/sh\nexit 0\n');
    fs.chmodSync(program, 0o755);
    return spawnSync(program).status === 0;
  } catch {
    return false;
  } finally {
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  }
}

test('a folder where programs run is found exactly where the machine has one', () => {
  const anywhere = [os.tmpdir(), path.dirname(addonPath)].some(aProgramRunsUnder);
  const { dir, skip } = executableScratchDir();
  assert.equal(skip === undefined, anywhere, skip);
  if (dir) assert.ok(aProgramRunsUnder(dir), `no program runs in ${dir}`);
});
