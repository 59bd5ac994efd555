// Scratch folders, each removed when the test that made it ends (or, made
// outside a test, when the test file's tests end), and scratch databases
// for the database tests.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after } from 'node:test';
import { spawnSync } from 'node:child_process';
import { addonPath, kiv } from './addon.mjs';

// A fresh folder under UNDER whose name begins with PREFIX.
export function freshDir(under, prefix) {
  const dir = fs.mkdtempSync(path.join(under, prefix));
  after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

export const scratchDir = () => freshDir(os.tmpdir(), 'kiv-db-');

// Writes TEXT as a program at FILE, making its folder where missing.
export function writeProgram(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text, { mode: 0o755 });
}

// A scratch folder where a program this user writes runs (stand-ins put
// first on PATH): { dir }, or { skip: reason } where there is none. The
// temporary folder comes first; it may be mounted noexec, so the addon's
// folder, where programs run by nature, is tried next, though this user
// may not be allowed to write there. Each is asked by running a program.
export function executableScratchDir() {
  const reasons = [];
  for (const under of [os.tmpdir(), path.dirname(addonPath)]) {
    try {
      const dir = freshDir(under, 'kiv-run-');
      const probe = path.join(dir, 'probe');
      writeProgram(probe, '#!/bin/sh\nexit 0\n');
      const run = spawnSync(probe);
      if (run.status === 0) return { dir };
      reasons.push(`${under}: ${run.error?.code ?? `status ${run.status}`}`);
    } catch (e) {
      reasons.push(`${under}: ${e.code ?? e.message}`);
    }
  }
  return { skip: `no folder where a program this user writes may run (${reasons.join('; ')})` };
}

// dbOpen refuses a missing file; an empty file is an empty database.
export function emptyDbFile(dir, name) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, '');
  return file;
}

let counter = 0;
export function openFresh(dir) {
  const file = emptyDbFile(dir, `db${++counter}.sqlite`);
  return { file, db: kiv.dbOpen(file) };
}
