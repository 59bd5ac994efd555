// A short tour of the kernel at work. Run with `npm start`.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const kiv = require(process.env.KIV_ADDON ?? '../build/kiv_napi.node');

const info = kiv.kernelInfo();
console.log(`${info.addon} ${info.addonVersion} (${info.kernel}, ${info.cpp}), Node-API ${info.napiVersion}`);
console.log(`binding: ${kiv.binding}; ${info.apis.length} functions: ${info.apis.join(', ')}`);

// The project database: dbOpen needs an existing file, and an empty file is
// an empty SQLite database.
{
  const fs = await import('node:fs');
  const os = await import('node:os');
  const path = await import('node:path');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kiv-demo-'));
  const file = path.join(dir, 'project.db');
  fs.writeFileSync(file, '');
  const db = kiv.dbOpen(file);
  kiv.dbExecScript(db, 'CREATE TABLE survey_points (id INTEGER PRIMARY KEY, code TEXT, x REAL, y REAL, status TEXT)');
  const { lastInsertRowId } = kiv.dbExec(db, 'INSERT INTO survey_points (code, x, y, status) VALUES (?, ?, ?, ?)',
    ['ZK01', 500123.45, 3401234.56, 'planned']);
  kiv.dbExec(db, 'INSERT INTO survey_points (code, x, y, status) VALUES (?, ?, ?, ?)', ['ZK02', 500140.1, 3401250.2, 'done']);
  console.log(`inserted point ${lastInsertRowId}; rows:`, kiv.dbQuery(db, 'SELECT code, x, y, status FROM survey_points WHERE x > ?', [500000]));
  console.log(`done points: ${kiv.dbCount(file, "SELECT count(*) FROM survey_points WHERE status = 'done'")}`);
  console.log(`closed: ${kiv.dbClose(db)}`);
  fs.rmSync(dir, { recursive: true, force: true });
}
