// kiv::formatNumber against the host's own engine: for every double of a
// large mixed sample, `kivtool numfmt` must print exactly String(x).
//
// All doubles go through one kivtool process as lines of 16 hex digits.
// KIV_NUMFMT_COUNT sets the sample size (default 240000; a by-hand run uses
// millions) and KIV_ORACLE_SEED the random seed (printed on failure).
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { toolPath } from './addon.mjs';
import { ORACLE_SEED, mulberry32, withSeed } from './seeded_random.mjs';

const COUNT = Number(process.env.KIV_NUMFMT_COUNT ?? 240000);
const SEED = ORACLE_SEED;
const makeRandom = mulberry32;

const scratch = new DataView(new ArrayBuffer(8));
const bitsOf = (x) => { scratch.setFloat64(0, x); return [scratch.getUint32(0), scratch.getUint32(4)]; };
const fromBits = (hi, lo) => { scratch.setUint32(0, hi); scratch.setUint32(4, lo); return scratch.getFloat64(0); };
// The neighbouring doubles of a finite x (toward +∞ and toward −∞ in bits).
function neighbours(x) {
  const [hi, lo] = bitsOf(x);
  const up = lo === 0xffffffff ? fromBits(hi + 1, 0) : fromBits(hi, lo + 1);
  const down = lo === 0 ? fromBits(hi - 1, 0xffffffff) : fromBits(hi, lo - 1);
  return [up, down];
}

function sample(count, random) {
  const xs = [];
  const push = (x) => { xs.push(x, -x); };
  // Fixed cases: the thresholds of the layout and the classic texts.
  for (const x of [0, NaN, Infinity, 1, 100, 0.5, 123.456, 0.1 + 0.2, 1 / 3, 2 / 3, 116.397128, 39.916527,
    2.5e-5, 1e-6, 1.5e-6, 1.23e-6, 1e-7, 1.5e-7, 1.2345e-7, 1e20, 9.999999999999999e20, 1.2345678901234568e20,
    1e21, 1.5e21, 2 ** 53 - 1, 2 ** 53, 2 ** 64, 1e16, 1e15 + 0.3, 1e100, 1e-300, 5e-324,
    Number.MAX_VALUE, Number.MIN_VALUE, Number.EPSILON, 2.2250738585072014e-308]) push(x);
  // Powers of ten, of two and layout thresholds, each with its neighbours.
  for (let e = -324; e <= 308; e++) {
    for (const x of [Number(`1e${e}`), Number(`5e${e}`), Number(`9.999999999999999e${e}`)]) {
      if (x === 0 || !Number.isFinite(x)) continue;
      push(x);
      for (const n of neighbours(x)) push(n);
    }
  }
  for (let e = -1074; e <= 1023; e++) {
    const x = 2 ** e;
    push(x);
    for (const n of neighbours(x)) push(n);
  }
  // Integers near 2^53 and near the 1e21 switch.
  for (let k = -3000; k <= 3000; k++) push(2 ** 53 + 2 * k);
  for (let k = -2000; k <= 2000; k++) push(2 ** 53 + k);
  for (let k = -500; k <= 500; k++) push(1e21 + k * 131072);
  const perKind = Math.max(0, Math.floor((count - xs.length) / 3));
  // Random short decimals like field data: 1 to 17 digits, exponent -30..30.
  for (let i = 0; i < perKind / 2; i++) {
    const digits = 1 + (random() % 17);
    let mantissa = String(1 + (random() % 9));
    for (let d = 1; d < digits; d++) mantissa += String(random() % 10);
    push(Number(`${mantissa}e${(random() % 61) - 30 - digits}`));
  }
  // Subnormals: exponent bits zero, random mantissa.
  for (let i = 0; i < perKind / 6; i++) push(fromBits(random() & 0x000fffff, random()));
  // Random bit patterns (NaN payloads and infinities included) fill the rest.
  while (xs.length < count) xs.push(fromBits(random(), random()));
  return xs;
}

test('formatNumber equals String(x) for a large sample of doubles', withSeed(SEED, () => {
  const xs = sample(COUNT, makeRandom(SEED));
  const lines = xs.map((x) => {
    const [hi, lo] = bitsOf(x);
    return hi.toString(16).padStart(8, '0') + lo.toString(16).padStart(8, '0');
  });
  const run = spawnSync(toolPath, ['numfmt'], { input: lines.join('\n') + '\n', maxBuffer: 1 << 30 });
  assert.equal(run.status, 0, String(run.stderr));
  const out = String(run.stdout).split('\n');
  assert.equal(out.length, xs.length + 1);
  const mismatches = [];
  for (let i = 0; i < xs.length; i++) {
    if (out[i] !== String(xs[i])) mismatches.push(`${lines[i]}: ours ${out[i]}, JavaScript ${String(xs[i])}`);
  }
  assert.ok(xs.length >= 200000, `only ${xs.length} doubles`);
  assert.deepEqual(mismatches.slice(0, 20), [], `${mismatches.length} of ${xs.length} differ`);
}));
