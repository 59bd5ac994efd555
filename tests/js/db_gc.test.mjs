// A database handle dropped without dbClose closes its connection once the
// host collects it, and a foreign external is refused without a crash. Runs
// in a child process, which needs --expose-gc to collect on demand.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { scratchDir, emptyDbFile } from './db_scratch.mjs';

const child = path.join(path.dirname(fileURLToPath(import.meta.url)), 'db_gc_child.mjs');

test('collecting an unclosed handle closes the connection (the -wal file goes)', () => {
  const file = emptyDbFile(scratchDir(), 'dropped.db');
  const run = spawnSync(process.execPath, ['--expose-gc', child, file], { encoding: 'utf8', timeout: 30000 });
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.signal, null);
  assert.deepEqual(JSON.parse(run.stdout), {
    walWhileOpen: true,
    walAfterCollection: false,
    foreignRefusal: 'db 必须是 dbOpen 返回的数据库句柄',
    rows: 1,
  });
});
