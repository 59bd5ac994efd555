// dump(parse(t)) and dumpPretty(2) against the host's own engine: for random
// JSON documents, `kivtool json` must print exactly JSON.stringify(JSON.parse(t))
// and JSON.stringify(JSON.parse(t), null, 2).
//
// The documents hold nesting, every kind of string escape, astral characters
// raw and as surrogate pairs, and numbers in every textual form including
// out-of-range ones. They carry no duplicate or integer-like keys (the engine
// merges the first and reorders the second) and no unpaired surrogate escapes
// (the kernel repairs those; the C++ tests cover that). The documents go
// through one process as the elements of one array, plus a few whole texts
// on their own. KIV_ORACLE_SEED sets the random seed (printed on failure).
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { toolPath } from './addon.mjs';
import { ORACLE_SEED, mulberry32, withSeed } from './seeded_random.mjs';

const SEED = ORACLE_SEED;
const DOCUMENTS = Number(process.env.KIV_JSON_DOCUMENTS ?? 1500);

function makeRandom(seed) {
  const next = mulberry32(seed);
  const below = (n) => next() % n;
  return { next, below, pick: (list) => list[below(list.length)], chance: (p) => next() / 2 ** 32 < p };
}

const hex4 = (unit, r) => {
  const h = unit.toString(16).padStart(4, '0');
  return r.chance(0.5) ? h : h.toUpperCase();
};

// One character of a string body, as JSON text.
function stringCharacter(r) {
  switch (r.below(10)) {
    case 0: return r.pick(['\\"', '\\\\', '\\/', '\\b', '\\f', '\\n', '\\r', '\\t']);
    case 1: return `\\u${hex4(r.below(0x20), r)}`;                       // control characters
    case 2: return `\\u${hex4(r.pick([0x7f, 0xe9, 0x2028, 0x2029, 0xfeff, 0xfffd, 0xd7ff, 0xe000, 0x4e2d]), r)}`;
    case 3: {                                                              // astral character
      const cp = 0x10000 + r.below(0x100000);
      if (r.chance(0.5)) return String.fromCodePoint(cp);
      const hi = 0xd800 + ((cp - 0x10000) >> 10);
      const lo = 0xdc00 + ((cp - 0x10000) & 0x3ff);
      return `\\u${hex4(hi, r)}\\u${hex4(lo, r)}`;
    }
    case 4: return r.pick(['中', '文', 'é', 'ß', '\u2028', '\u007f', '😀', '/', '€', '\u00a0']);
    default: return String.fromCharCode(0x20 + r.below(0x5f)).replace(/["\\]/, 'x');
  }
}

function stringText(r, maxLength = 12) {
  let body = '';
  const length = r.chance(0.05) ? 40 + r.below(200) : r.below(maxLength);
  for (let i = 0; i < length; i++) body += stringCharacter(r);
  return `"${body}"`;
}

function digits(r, count, first = '1') {
  let s = first === '1' ? String(1 + r.below(9)) : '';
  while (s.length < count) s += String(r.below(10));
  return s;
}

// Numbers in every form JSON allows, at every scale.
function numberText(r) {
  const sign = r.chance(0.3) ? '-' : '';
  switch (r.below(9)) {
    case 0: return sign + String(r.below(1000));
    case 1: return sign + digits(r, 1 + r.below(25));                         // long integers
    case 2: return `${sign}${r.below(1000)}.${digits(r, 1 + r.below(20), '')}`;
    case 3: return `${sign}${digits(r, 1 + r.below(17))}${r.pick(['e', 'E'])}${r.pick(['', '+', '-'])}${r.below(330)}`;
    case 4: return `${sign}${r.pick(['1e400', '1e-400', '0e999', '2e308', '1.8e308', '4.9e-324', '2.4e-324', '0.0', '0'])}`;
    case 5: return `${sign}0.${'0'.repeat(r.below(10))}${digits(r, 1 + r.below(17))}`;
    case 6: {                                                                 // a random double, written by the engine
      const view = new DataView(new ArrayBuffer(8));
      view.setUint32(0, r.next());
      view.setUint32(4, r.next());
      const x = view.getFloat64(0);
      return Number.isFinite(x) ? String(x) : '1';
    }
    case 7: return `${sign}${digits(r, 16)}.${digits(r, 3, '')}e${r.pick(['-', ''])}${r.below(25)}`;
    default: return (r.next() / 2 ** 32 * 360 - 180).toFixed(r.below(12));  // coordinates
  }
}

function keyText(r, used) {
  for (;;) {
    const key = stringText(r, 8);
    const name = JSON.parse(key);
    if (/^(0|[1-9][0-9]*)$/.test(name) || used.has(name)) continue;
    used.add(name);
    return key;
  }
}

const blank = (r) => (r.chance(0.8) ? '' : r.pick([' ', '\n', '\t', '\r\n', '  ']));

function valueText(r, depth) {
  const kind = depth > 6 ? r.below(4) : r.below(7);
  switch (kind) {
    case 0: return r.pick(['true', 'false', 'null']);
    case 1: case 2: return numberText(r);
    case 3: return stringText(r);
    case 4: case 5: {
      const n = r.below(depth === 0 ? 12 : 6);
      const items = Array.from({ length: n }, () => blank(r) + valueText(r, depth + 1) + blank(r));
      return `[${items.join(',')}${n === 0 ? blank(r) : ''}]`;
    }
    default: {
      const used = new Set();
      const n = r.below(depth === 0 ? 10 : 6);
      const members = Array.from({ length: n }, () =>
        `${blank(r)}${keyText(r, used)}${blank(r)}:${blank(r)}${valueText(r, depth + 1)}${blank(r)}`);
      return `{${members.join(',')}${n === 0 ? blank(r) : ''}}`;
    }
  }
}

function runTool(text, args = []) {
  const run = spawnSync(toolPath, ['json', ...args], { input: text, maxBuffer: 1 << 30 });
  assert.equal(run.status, 0, `kivtool json ${args.join(' ')}: ${run.stdout}${run.stderr}`);
  const out = run.stdout.toString('utf8');
  assert.ok(out.endsWith('\n'));
  return out.slice(0, -1);
}

// The first differing line of two texts, for a readable failure.
function firstDifference(ours, theirs) {
  let i = 0;
  while (i < ours.length && ours[i] === theirs[i]) i++;
  return `at ${i}: ours ${JSON.stringify(ours.slice(i, i + 60))}, JavaScript ${JSON.stringify(theirs.slice(i, i + 60))}`;
}

function assertSameAsEngine(text, label) {
  const value = JSON.parse(text);
  const compact = runTool(text);
  const expectedCompact = JSON.stringify(value);
  assert.ok(compact === expectedCompact, `${label}, compact ${firstDifference(compact, expectedCompact)}`);
  const pretty = runTool(text, ['--indent', '2']);
  const expectedPretty = JSON.stringify(value, null, 2);
  assert.ok(pretty === expectedPretty, `${label}, indented ${firstDifference(pretty, expectedPretty)}`);
}

test('random documents are written back as the engine writes them', withSeed(SEED, () => {
  const r = makeRandom(SEED);
  const documents = Array.from({ length: DOCUMENTS }, () => valueText(r, 0));
  assertSameAsEngine(`[${documents.join(',\n')}]`, `${DOCUMENTS} documents in one array`);
}));

test('whole texts with scalar roots and surrounding blanks', withSeed(SEED, () => {
  const r = makeRandom(SEED ^ 0x5bd1e995);
  const texts = [' "\\u00e9\\ud83d\\ude00/" ', '\n-0\r\n', '1e400', '-1e-400', '\t[]', '{ }', 'null',
    ' 123456789012345678901234567890 ', '0.1e1', '[[[[[[[[[[[[[[[[[[[[{"k":[1,{}]}]]]]]]]]]]]]]]]]]]]]',
    '{"a":'.repeat(999) + '[]' + '}'.repeat(999), `${'[1,'.repeat(500)}"deep"${']'.repeat(500)}`,
    valueText(r, 0), valueText(r, 0)];
  for (const text of texts) assertSameAsEngine(text, JSON.stringify(text).slice(0, 60));
}));
