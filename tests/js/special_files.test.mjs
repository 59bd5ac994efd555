// Files that are not regular files, as a user's folder may hold them: a
// FIFO named like a survey file or a memory file, a link to /dev/zero. Each
// read must fail at once with the read message, never block the host's
// thread or read until memory runs out. The calls run in child processes
// with a deadline, so a read that blocks fails the test instead of hanging it.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { addonPath, toolPath } from './addon.mjs';
import { scratchDir } from './db_scratch.mjs';

const dir = scratchDir();
const env = { ...process.env, KIV_ADDON: addonPath };
const deadline = { timeout: 20000, encoding: 'utf8', env };
const addonModule = new URL('./addon.mjs', import.meta.url).href;
const writer = fileURLToPath(new URL('./memory_writer.mjs', import.meta.url));

const fifo = (name) => {
  const file = path.join(dir, name);
  execFileSync('mkfifo', [file]);
  return file;
};

// The child's output, once it has ended on its own within the deadline.
function finished(run) {
  assert.equal(run.error, undefined, `the child did not finish: ${run.error}`);
  assert.equal(run.status, 0, run.stderr);
  return run.stdout;
}

test('a FIFO or a link to /dev/zero named as a survey file fails the import at once', () => {
  const zero = path.join(dir, 'x.kml');
  fs.symlinkSync('/dev/zero', zero);
  const files = [fifo('x.csv'), fifo('x.gpx'), fifo('x.json'), zero];
  const child = `
    import { kiv } from ${JSON.stringify(addonModule)};
    const outcomes = [];
    for (const file of JSON.parse(process.argv[1])) {
      for (const call of ['importFile', 'importFileJson']) {
        try {
          kiv[call](file);
          outcomes.push([call, file, null]);
        } catch (e) {
          outcomes.push([call, file, e.message]);
        }
      }
    }
    console.log(JSON.stringify(outcomes));`;
  const run = spawnSync(process.execPath, ['--input-type=module', '-e', child, JSON.stringify(files)], deadline);
  const outcomes = JSON.parse(finished(run));
  assert.equal(outcomes.length, 2 * files.length);
  for (const [call, file, message] of outcomes) assert.equal(message, `无法读取文件: ${file}`, `${call}(${file})`);
});

test('kivtool read verbs refuse a FIFO at once', () => {
  for (const [verb, name] of [['csv-read', 'tool.csv'], ['kml-read', 'tool.kml'], ['gpx-read', 'tool.gpx']]) {
    const file = fifo(name);
    const run = spawnSync(toolPath, [verb, file], deadline);
    assert.equal(run.error, undefined, `${verb} did not finish: ${run.error}`);
    assert.notEqual(run.status, 0, verb);
    assert.ok(run.stderr.includes(`无法读取文件: ${file}`), `${verb}: ${run.stderr}`);
  }
});

test('a FIFO at a memory file path fails every call at once and stays a FIFO', () => {
  const file = fifo('mem.json');
  const outcomes = JSON.parse(finished(spawnSync(process.execPath, [writer, 'every', file], deadline)));
  assert.equal(outcomes.length, 13);
  for (const [name, message] of outcomes) assert.equal(message, `无法读取文件: ${file}`, name);
  assert.ok(fs.statSync(file).isFIFO());
  assert.deepEqual(fs.readdirSync(dir).filter((name) => name.startsWith('mem.json')), ['mem.json']);
});
