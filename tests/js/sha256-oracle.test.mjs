// kivtool sha256 (the kernel's SHA-256, both engines) against the system's
// sha256sum on files of every length from 0 to 300 bytes (every way the
// last block can end), on 1 MiB and 64 MiB, and on the FIPS 180-4 examples.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { toolPath } from './addon.mjs';
import { mulberry32, ORACLE_SEED, randomBytes, withSeed } from './seeded_random.mjs';

function run(command, args) {
  const result = spawnSync(command, args, { encoding: 'utf8', maxBuffer: 1 << 24 });
  assert.equal(result.status, 0, `${command} failed: ${result.stderr}`);
  return result.stdout;
}

test('kivtool sha256 prints what sha256sum prints', withSeed(ORACLE_SEED, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kiv-sha256-'));
  const random = mulberry32(ORACLE_SEED);
  try {
    const files = [];
    const write = (name, bytes) => {
      const file = path.join(dir, name);
      fs.writeFileSync(file, bytes);
      files.push(file);
    };
    for (let n = 0; n <= 300; n++) write(`len-${n}.bin`, randomBytes(n, random));
    write('1MiB.bin', randomBytes(1 << 20, random));
    write('64MiB.bin', randomBytes(64 << 20, random));
    write('fips-abc.txt', 'abc');
    write('fips-448.txt', 'abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq');
    write('fips-896.txt', 'abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno' +
      'ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu');
    write('fips-million-a.txt', 'a'.repeat(1000000));

    const expected = run('sha256sum', files);
    assert.equal(expected.split('\n').length, files.length + 1);
    assert.equal(run(toolPath, ['sha256', ...files]), expected);
    assert.equal(run(toolPath, ['sha256', '--portable', ...files]), expected);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}));

test('kivtool sha256 reports an unreadable file and goes on', () => {
  const result = spawnSync(toolPath, ['sha256', '/nonexistent/kiv-file', '/dev/null'], { encoding: 'utf8' });
  assert.equal(result.status, 1);
  assert.match(result.stderr, /\/nonexistent\/kiv-file/);
  assert.equal(result.stdout, 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  /dev/null\n');
});
