// What an import may cost: a file small on disk must not need memory far
// beyond itself and its result, and a result too large for a JavaScript
// string is refused before it is built. Peak memory is read in a child
// process (kivtool peak-rss import-json, the text importFileJson returns)
// so that this process's own heap does not blur it; every child has a
// deadline.
import test from 'node:test';
import assert from 'node:assert/strict';
import { constants } from 'node:buffer';
import { spawnSync } from 'node:child_process';
import { closeSync, openSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { kiv, toolPath } from './addon.mjs';
import { scratchDir } from './db_scratch.mjs';

const dir = scratchDir();
const MiB = 1024 * 1024;

// A GPX file whose one track element has a long name and many one-point
// segments: each segment is a track of that name in the result.
const longNameGpx = (nameLength, segments) => `<gpx><trk><name>${'n'.repeat(nameLength)}</name>`
  + '<trkseg><trkpt lat="30" lon="120"/></trkseg>'.repeat(segments) + '</trk></gpx>';

// Runs the import in a child; the result text goes to a file beside it.
function importInChild(name, text) {
  const file = path.join(dir, name);
  writeFileSync(file, text);
  const resultFile = `${file}.result`;
  const out = openSync(resultFile, 'w');
  let run;
  try {
    run = spawnSync(toolPath, ['peak-rss', 'import-json', file], { stdio: ['ignore', out, 'pipe'], encoding: 'utf8', timeout: 120000 });
  } finally {
    closeSync(out);
  }
  assert.equal(run.error, undefined, `kivtool import-json ${name}: ${run.error}`);
  const peak = /peak_rss_kib (\d+)/.exec(run.stderr);
  assert.ok(peak, run.stderr);
  return { file, status: run.status, stderr: run.stderr, peakBytes: Number(peak[1]) * 1024, resultBytes: statSync(resultFile).size };
}

test('a CSV of 10,000 header cells over 1,000 one-cell rows needs no cell per column', () => {
  const csv = `${Array(10000).fill('h').join(',')}\n${'1\n'.repeat(1000)}`;
  const run = importInChild('wide.csv', csv);
  assert.equal(run.status, 0, run.stderr);
  assert.ok(run.peakBytes < 50 * MiB, `peak ${run.peakBytes} bytes for a ${csv.length}-byte CSV`);
});

test('a GPX track name is held once, not once per segment', () => {
  const run = importInChild('longname.gpx', longNameGpx(100000, 3000));
  assert.equal(run.status, 0, run.stderr);
  assert.ok(run.resultBytes > 300e6, `result ${run.resultBytes} bytes`);
  assert.ok(run.peakBytes < 3 * run.resultBytes, `peak ${run.peakBytes} bytes for a result of ${run.resultBytes}`);
});

test('a result past 512 MiB is refused before its text is built', () => {
  // 3,000 segments of a 200,000-byte name: some 600 MB of result text.
  const text = longNameGpx(200000, 3000);
  const run = importInChild('huge.gpx', text);
  assert.equal(run.status, 1);
  assert.match(run.stderr, new RegExp(`^ERR 导入结果过大: ${run.file.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\n`));
  assert.ok(run.peakBytes < 64 * MiB, `peak ${run.peakBytes} bytes although nothing was built`);
  assert.throws(() => kiv.importFileJson(run.file), (e) => e.message === `导入结果过大: ${run.file}`);
  // The summary builds no such text and still answers.
  assert.equal(JSON.parse(kiv.importFile(run.file)).gpxTracks, 3000);
});

test('the host holds strings of up to 2^29 - 24 units, the result limit the kernel checks', () => {
  // The kernel refuses results of more bytes than this (tests/cpp import_test
  // tries both sides of it); UTF-8 never has fewer bytes than UTF-16 units.
  assert.equal(constants.MAX_STRING_LENGTH, 2 ** 29 - 24);
  assert.throws(() => 'x'.repeat(constants.MAX_STRING_LENGTH + 1), RangeError);
});
