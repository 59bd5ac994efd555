// The kernel's UTF-8/UTF-16 conversions (kiv::fs::toWide / fromWide /
// isWellFormedUtf8, through kivtool utf16) against Node's own codec on random
// input: TextDecoder for ill-formed UTF-8 (its fatal mode for the
// well-formedness test), Buffer.from for UTF-16 with unpaired surrogates.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { toolPath } from './addon.mjs';
import { oracleSeed, withSeed } from './seeded_random.mjs';

// A small seeded generator, so a failure can be reproduced.
function generator(seed) {
  let state = seed >>> 0;
  return (n) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return Math.floor((state / 2 ** 32) * n);
  };
}

const hex = (units, digits) => Array.from(units, (u) => u.toString(16).padStart(digits, '0')).join('');

function tool(mode, lines) {
  const result = spawnSync(toolPath, ['utf16', mode], {
    input: lines.join('\n') + '\n', encoding: 'utf8', maxBuffer: 1 << 26,
  });
  assert.equal(result.status, 0, result.stderr);
  return result.stdout.split('\n').slice(0, lines.length);
}

function mismatches(got, expected) {
  return expected.flatMap((want, i) => (got[i] === want ? [] : [`line ${i}: want ${want}, got ${got[i]}`]));
}

// Byte strings mixing ASCII, stray continuation bytes, every lead byte and
// well-formed sequences, cut anywhere.
function randomUtf8ish(next) {
  const pieces = [
    () => [next(0x80)],
    () => [0x80 + next(0x40)],
    () => [0xC0 + next(0x40)],
    () => [0xE0 + next(0x20), 0x80 + next(0x40)],
    () => [0xED, 0x80 + next(0x40), 0x80 + next(0x40)],
    () => [0xF0 + next(0x10), 0x80 + next(0x40), 0x80 + next(0x40), 0x80 + next(0x40)],
    () => [...Buffer.from(String.fromCodePoint(next(0x110000 - 0x800) + 0x800).replace(/[\uD800-\uDFFF]/g, 'x'))],
  ];
  const bytes = [];
  const count = next(12);
  for (let i = 0; i < count; i++) bytes.push(...pieces[next(pieces.length)]());
  return Uint8Array.from(bytes.slice(0, bytes.length - next(3)));
}

function randomUtf16(next) {
  const units = [];
  const count = next(20);
  for (let i = 0; i < count; i++) {
    const kind = next(5);
    if (kind === 0) units.push(next(0x80));
    else if (kind === 1) units.push(next(0x10000));
    else if (kind === 2) units.push(0xD800 + next(0x400));
    else if (kind === 3) units.push(0xDC00 + next(0x400));
    else units.push(0xD800 + next(0x400), 0xDC00 + next(0x400));
  }
  return units;
}

test('toWide decodes every byte string as TextDecoder does', withSeed(oracleSeed(4), (t, seed) => {
  const next = generator(seed);
  const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
  const inputs = [[], [0xFF], [0xEF, 0xBB, 0xBF, 0x41], [0xF4, 0x90, 0x80, 0x80]].map((b) => Uint8Array.from(b));
  for (let i = 0; i < 20000; i++) inputs.push(randomUtf8ish(next));
  const codeUnits = (text) => Array.from({ length: text.length }, (_, k) => text.charCodeAt(k));
  const expected = inputs.map((bytes) => hex(codeUnits(decoder.decode(bytes)), 4));
  const got = tool('decode', inputs.map((bytes) => hex(bytes, 2)));
  assert.deepEqual(mismatches(got, expected), []);
}));

test('isWellFormedUtf8 accepts exactly what a fatal TextDecoder accepts', withSeed(oracleSeed(8), (t, seed) => {
  const next = generator(seed);
  const decoder = new TextDecoder('utf-8', { ignoreBOM: true, fatal: true });
  const fixed = [[], [0x00], [0xC1, 0xA1, 0xC1, 0xA2], [0xE0, 0x80, 0xAE], [0xED, 0xA0, 0x80], [0xF4, 0x8F, 0xBF, 0xBF],
    [0xF4, 0x90, 0x80, 0x80], [0xE4, 0xB8, 0xAD]];
  const inputs = fixed.map((b) => Uint8Array.from(b));
  for (let i = 0; i < 20000; i++) inputs.push(randomUtf8ish(next));
  const wellFormed = (bytes) => {
    try {
      decoder.decode(bytes);
      return '1';
    } catch {
      return '0';
    }
  };
  const expected = inputs.map(wellFormed);
  assert.deepEqual(expected.slice(0, fixed.length), ['1', '1', '0', '0', '0', '1', '0', '1']);
  assert.ok(expected.includes('0') && expected.includes('1'));
  const got = tool('check', inputs.map((bytes) => hex(bytes, 2)));
  assert.deepEqual(mismatches(got, expected), []);
}));

test('fromWide encodes every UTF-16 text as Buffer.from does', withSeed(oracleSeed(16), (t, seed) => {
  const next = generator(seed);
  const inputs = [[], [0xD800], [0xDC00, 0xD800], [0x41, 0xD83D, 0xDE00]];
  for (let i = 0; i < 20000; i++) inputs.push(randomUtf16(next));
  const expected = inputs.map((units) => hex(Buffer.from(String.fromCharCode(...units), 'utf8'), 2));
  const got = tool('encode', inputs.map((units) => hex(units, 4)));
  assert.deepEqual(mismatches(got, expected), []);
}));
