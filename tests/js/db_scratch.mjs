// Scratch folders, each removed when its test file's tests end, and scratch
// databases for the database tests.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after } from 'node:test';
import { addonPath, kiv } from './addon.mjs';

function freshDir(under, prefix) {
  const dir = fs.mkdtempSync(path.join(under, prefix));
  after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

export const scratchDir = () => freshDir(os.tmpdir(), 'kiv-db-');

// A scratch folder whose files may run as programs (stand-ins put first on
// PATH): beside the addon, since the temporary folder may be mounted
// noexec.
export const executableScratchDir = () => freshDir(path.dirname(addonPath), 'kiv-run-');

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
