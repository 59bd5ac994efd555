// douglasPeucker on 100,000 points beside simplify-js (high-quality mode,
// the same tolerance) in the same process, each timed with its argument
// conversion and result building; polygonArea on the same points shows what
// the argument conversion alone costs. Run by hand:
//   KIV_ADDON=build/kiv_napi.node node bench/douglas_peucker.mjs
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { timeRounds } from './timing.mjs';

const require = createRequire(import.meta.url);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const kiv = require(process.env.KIV_ADDON ?? path.join(root, 'build/kiv_napi.node'));
const simplify = require('simplify-js');

const N = 100000;
const ROUNDS = 15;

// A random walk with a drift: a GPS-like track.
function randomWalk(n, seed) {
  let s = seed;
  const random = () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
  const points = [];
  let x = 0;
  let y = 0;
  for (let i = 0; i < n; i++) {
    x += random() * 2;
    y += random() * 2 - 1;
    points.push({ x, y });
  }
  return points;
}

const time = (fn) => timeRounds(ROUNDS, fn);

const objects = randomWalk(N, 42);
const arrays = objects.map((p) => [p.x, p.y]);
console.log(`argument conversion alone (polygonArea): {x, y} objects ${time(() => kiv.polygonArea(objects)).ms.toFixed(2)} ms, ` +
  `[x, y] arrays ${time(() => kiv.polygonArea(arrays)).ms.toFixed(2)} ms`);
for (const tolerance of [0.5, 2, 10]) {
  const peer = time(() => simplify(objects, tolerance, true));
  const ours = time(() => kiv.douglasPeucker(objects, tolerance));
  const oursArrays = time(() => kiv.douglasPeucker(arrays, tolerance));
  const same = peer.result.length === ours.result.length &&
    peer.result.every((p, i) => p.x === ours.result[i].x && p.y === ours.result[i].y);
  console.log(`tolerance ${tolerance}: kept ${ours.result.length} of ${N} (same as simplify-js: ${same})`);
  console.log(`  simplify-js (high quality)      ${peer.ms.toFixed(2)} ms`);
  console.log(`  douglasPeucker, {x, y} objects  ${ours.ms.toFixed(2)} ms`);
  console.log(`  douglasPeucker, [x, y] arrays   ${oursArrays.ms.toFixed(2)} ms`);
}
