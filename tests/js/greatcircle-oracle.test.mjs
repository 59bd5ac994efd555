// The track service's spherical distance and initial bearing (through
// `kivtool greatcircle`) against two references on random pairs of points:
//  - PROJ's geod on a sphere of the same radius (GeographicLib's inverse
//    geodesic, an independent method), leaving out the pairs where either
//    side is ill-conditioned: nearly coincident points (geod prints the
//    distance to a micrometre), polar points (the bearing) and nearly
//    antipodal points (the haversine distance);
//  - the same formulas written in JavaScript, on every pair.
// KIV_ORACLE_SEED sets the random seed (printed on failure).
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { toolPath } from './addon.mjs';
import { mulberry32, ORACLE_SEED as SEED, withSeed } from './seeded_random.mjs';

const PAIRS = 10000;
const R = 6371000;

// Uniform on the sphere.
function randomPairs(count, next) {
  const unit = () => next() / 2 ** 32;
  const latitude = () => (Math.asin(2 * unit() - 1) * 180) / Math.PI;
  const longitude = () => unit() * 360 - 180;
  return Array.from({ length: count }, () => [latitude(), longitude(), latitude(), longitude()]);
}

function run(command, args, rows) {
  const input = rows.map((r) => r.join(' ')).join('\n') + '\n';
  const result = spawnSync(command, args, { input, encoding: 'utf8', maxBuffer: 1 << 28 });
  if (result.error || result.status !== 0) throw new Error(`${command} failed: ${result.error?.message ?? result.stderr}`);
  const lines = result.stdout.trim().split('\n').map((line) => line.trim().split(/\s+/).map(Number));
  assert.equal(lines.length, rows.length, `${command} answered every line`);
  return lines;
}

const toRadians = (deg) => (deg * Math.PI) / 180;
function haversine([lat1, lon1, lat2, lon2]) {
  const [phi1, phi2, dLambda] = [toRadians(lat1), toRadians(lat2), toRadians(lon2 - lon1)];
  const a = Math.sin((phi2 - phi1) / 2) ** 2 + Math.cos(phi1) * Math.cos(phi2) * Math.sin(dLambda / 2) ** 2;
  return R * 2 * Math.atan2(Math.sqrt(a), Math.sqrt(1 - a));
}
function bearing([lat1, lon1, lat2, lon2]) {
  const [phi1, phi2, dLambda] = [toRadians(lat1), toRadians(lat2), toRadians(lon2 - lon1)];
  const y = Math.sin(dLambda) * Math.cos(phi2);
  const x = Math.cos(phi1) * Math.sin(phi2) - Math.sin(phi1) * Math.cos(phi2) * Math.cos(dLambda);
  const theta = (Math.atan2(y, x) * 180) / Math.PI;
  return theta < 0 ? theta + 360 : theta;
}
const angleGap = (a, b) => {
  const d = Math.abs(a - b) % 360;
  return Math.min(d, 360 - d);
};

// The pairs and the kernel's answers, made once by the first test that
// needs them: inside a test, so that a failure there names the seed too.
let drawnPairs;
const pairsOf = () => (drawnPairs ??= randomPairs(PAIRS, mulberry32(SEED)));
let kernelAnswers;
const kernel = () => (kernelAnswers ??= run(toolPath, ['greatcircle'], pairsOf()));

test('distance and bearing agree with geod on a sphere of radius 6371000 m', withSeed(SEED, () => {
  const pairs = pairsOf();
  const geod = run('geod', [`+R=${R}`, '-I', '-f', '%.12f', '-F', '%.6f'], pairs);
  const bad = [];
  let compared = 0;
  pairs.forEach((pair, i) => {
    const [az12, , distance] = geod[i];
    const separation = (distance / R) * (180 / Math.PI);
    const polar = Math.abs(pair[0]) > 89 || Math.abs(pair[2]) > 89;
    if (separation < 0.1 || separation > 179.9 || polar) return;
    compared += 1;
    const [d, b] = kernel()[i];
    const bearingReference = ((az12 % 360) + 360) % 360;
    if (Math.abs(d - distance) > 1e-9 * distance || angleGap(b, bearingReference) > 1e-9) {
      bad.push({ pair, kernel: [d, b], geod: [distance, bearingReference] });
    }
  });
  assert.ok(compared > PAIRS * 0.95, `only ${compared} pairs compared`);
  assert.deepEqual(bad.slice(0, 5), [], `${bad.length} of ${compared} pairs differ`);
}));

test('distance and bearing agree with the formulas written in JavaScript', withSeed(SEED, () => {
  const pairs = pairsOf();
  const bad = [];
  pairs.forEach((pair, i) => {
    const [d, b] = kernel()[i];
    const [dRef, bRef] = [haversine(pair), bearing(pair)];
    if (Math.abs(d - dRef) > 1e-9 * dRef || angleGap(b, bRef) > 1e-9 * bRef) bad.push({ pair, kernel: [d, b], js: [dRef, bRef] });
  });
  assert.deepEqual(bad.slice(0, 5), [], `${bad.length} of ${PAIRS} pairs differ`);
}));
