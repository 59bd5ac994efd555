// Project databases for the JS tests, made the way the host makes them:
// better-sqlite3 runs the host's schema (tests/fixtures/project_schema.sql)
// on a new file. The caller fills the returned connection and closes it
// before the kernel reads the file.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { root } from './addon.mjs';

const require = createRequire(import.meta.url);
const Database = require('better-sqlite3');

export const projectSchemaPath = path.join(root, 'tests/fixtures/project_schema.sql');

// `schema` replaces the fixture's text, for tests that change a declaration.
export function createProjectDb(file, schema = fs.readFileSync(projectSchemaPath, 'utf8')) {
  const db = new Database(file);
  db.exec(schema);
  return db;
}
