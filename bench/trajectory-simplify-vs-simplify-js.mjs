// trajectorySimplify on a 200,000-point recorded-like track (a random walk
// at walking speed, one fix a second, as processed-point JSON) beside
// simplify-js (high-quality mode, the same degree tolerance) on the same
// points in the same process. Both sides take and give text: simplify-js is
// timed with JSON.parse of the points and JSON.stringify of the kept ones.
// Run by hand:
//   KIV_ADDON=build/kiv_napi.node node bench/trajectory-simplify-vs-simplify-js.mjs
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { timeRounds } from './timing.mjs';

const require = createRequire(import.meta.url);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const kiv = require(process.env.KIV_ADDON ?? path.join(root, 'build/kiv_napi.node'));
const simplify = require('simplify-js');

const N = 200000;
const ROUNDS = 9;
const R = 6371000;

// 1.4 m a second with a wandering heading, starting in Beijing.
function recordedWalk(n, seed) {
  let s = seed;
  const random = () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
  const t0 = Date.UTC(2024, 4, 1, 8, 0, 0);
  const points = [];
  let lat = 39.9087;
  let lon = 116.3975;
  let heading = 0;
  let travelled = 0;
  for (let i = 0; i < n; i++) {
    heading += (random() - 0.5) * 0.6;
    const step = 1.4 * (0.8 + random() * 0.4);
    lat += (step / R) * (180 / Math.PI) * Math.cos(heading);
    lon += ((step / R) * (180 / Math.PI) * Math.sin(heading)) / Math.cos((lat * Math.PI) / 180);
    travelled += step;
    points.push({ lat, lon, alt: 45 + random(), accuracy: 3 + random() * 5, speed: step, bearing: (heading * 180) / Math.PI,
      recordedAt: new Date(t0 + i * 1000).toISOString(), quality: 'good', cumulativeDistanceM: travelled });
  }
  return points;
}

const time = (fn) => timeRounds(ROUNDS, fn);

// simplify-js works on {x, y}; the track points carry lat and lon, so the
// peer's side maps them in and back, as a host would.
function peerSimplify(text, tolerance) {
  const points = JSON.parse(text);
  const plane = points.map((p, i) => ({ x: p.lon, y: p.lat, i }));
  return JSON.stringify(simplify(plane, tolerance, true).map((p) => points[p.i]));
}

const text = JSON.stringify(recordedWalk(N, 42));
console.log(`${N} points, ${(text.length / 1e6).toFixed(1)} MB of JSON; median of ${ROUNDS} rounds`);
for (const tolerance of [1e-6, 1e-5, 1e-4]) {
  const peer = time(() => peerSimplify(text, tolerance));
  const ours = time(() => kiv.trajectorySimplify(text, tolerance));
  const kept = JSON.parse(ours.result).length;
  console.log(`tolerance ${tolerance}°: kept ${kept} points (same text as simplify-js: ${ours.result === peer.result})`);
  console.log(`  simplify-js + JSON.parse/stringify  ${peer.ms.toFixed(1)} ms`);
  console.log(`  trajectorySimplify                  ${ours.ms.toFixed(1)} ms`);
}
