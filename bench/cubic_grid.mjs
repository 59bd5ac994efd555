// cubicGridJson on a 1,000 x 1,000-node grid with 10,000 known points, the
// whole call timed (JSON parse, grid walk, nearest-point search, result
// text). Goal: under 1 s. Run by hand:
//   KIV_ADDON=build/kiv_napi.node node bench/cubic_grid.mjs
import { createRequire } from 'node:module';
import { performance } from 'node:perf_hooks';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const kiv = require(process.env.KIV_ADDON ?? path.join(root, 'build/kiv_napi.node'));

const SIDE = 999; // nodes at 0, 1, ..., 999 on each axis
const KNOWN = 10000;

let seed = 7;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const originalElevations = Array.from({ length: KNOWN }, () => ({
  x: random() * SIDE,
  y: random() * SIDE,
  elev: 95 + random() * 10,
}));

const cases = {
  // The square's right and top edges are outside: 999 x 999 inside nodes.
  square: [[0, 0], [SIDE, 0], [SIDE, SIDE], [0, SIDE]],
  // A 64-vertex ring inscribed in the box.
  circle: Array.from({ length: 64 }, (_, i) => {
    const a = (2 * Math.PI * i) / 64;
    return [SIDE / 2 + (SIDE / 2) * Math.cos(a), SIDE / 2 + (SIDE / 2) * Math.sin(a)];
  }),
  // A wavy 5000-vertex ring, as a traced site outline might be.
  traced: Array.from({ length: 5000 }, (_, i) => {
    const a = (2 * Math.PI * i) / 5000;
    const r = (SIDE / 2) * (0.8 + 0.2 * Math.sin(7 * a));
    return [SIDE / 2 + r * Math.cos(a), SIDE / 2 + r * Math.sin(a)];
  }),
};

for (const [name, boundary] of Object.entries(cases)) {
  const input = JSON.stringify({ boundary, gridSpacing: 1, originalElevations, targetElev: 100 });
  const times = [];
  let result;
  for (let r = 0; r < 5; r++) {
    const t0 = performance.now();
    result = JSON.parse(kiv.cubicGridJson(input));
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  console.log(`${name}: 1000 x 1000 nodes, ${KNOWN} known points: median ${times[2].toFixed(1)} ms, best ${times[0].toFixed(1)} ms`);
  console.log(`  cut ${result.cutVolumeM3.toFixed(1)} m3, fill ${result.fillVolumeM3.toFixed(1)} m3, area ${result.boundaryAreaM2.toFixed(1)} m2`);
}
