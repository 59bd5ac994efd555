// douglasPeucker at its worst: a zigzag whose every split peels off one
// point, so the split depth reaches n - 2 and the work is quadratic. Run by
// hand with the size to try (the JavaScript tests take 100,000):
//   KIV_ADDON=build/kiv_napi.node node bench/douglas_peucker_depth.mjs 1000000
import { createRequire } from 'node:module';
import { performance } from 'node:perf_hooks';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const kiv = require(process.env.KIV_ADDON ?? path.join(root, 'build/kiv_napi.node'));

const n = Number(process.argv[2] ?? 100000);
const zigzag = Array.from({ length: n }, (_, i) => [i, i % 2 === 0 ? n - i : i - n]);
const t0 = performance.now();
const kept = kiv.douglasPeucker(zigzag, 0.5);
console.log(`${n} points, depth ${n - 2}: kept ${kept.length} in ${((performance.now() - t0) / 1000).toFixed(1)} s`);
