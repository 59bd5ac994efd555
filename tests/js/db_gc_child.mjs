// Run by db_gc.test.mjs in a child process started with --expose-gc:
// argv[2] is an empty database file. Prints one JSON line of findings.
import fs from 'node:fs';
import { setImmediate as tick } from 'node:timers/promises';
import { kiv, foreign } from './addon.mjs';

const file = process.argv[2];
const wal = `${file}-wal`;

// The handle lives only inside this function: nothing keeps it afterwards.
function writeAndDrop() {
  const db = kiv.dbOpen(file);
  kiv.dbExec(db, 'CREATE TABLE t (x)');
  kiv.dbExec(db, 'INSERT INTO t VALUES (1)');
  return fs.existsSync(wal);
}

const walWhileOpen = writeAndDrop();
let walAfterCollection = true;
for (let round = 0; round < 50 && walAfterCollection; round++) {
  globalThis.gc();
  await tick(); // finalizers run after the collection, from the event loop
  walAfterCollection = fs.existsSync(wal);
}

let foreignRefusal = null;
try {
  kiv.dbQuery(foreign.makeExternal(), 'SELECT 1');
} catch (e) {
  foreignRefusal = e.message;
}
const rows = kiv.dbCount(file, 'SELECT count(*) FROM t');
console.log(JSON.stringify({ walWhileOpen, walAfterCollection, foreignRefusal, rows }));
