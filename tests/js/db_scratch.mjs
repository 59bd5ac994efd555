// Scratch databases for the database tests: each test file gets its own
// temporary folder, removed when the file's tests end.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after } from 'node:test';
import { kiv } from './addon.mjs';

export function scratchDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kiv-db-'));
  after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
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
