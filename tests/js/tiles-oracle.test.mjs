// Tile arithmetic against @mapbox/tilebelt: for seeded random positions at
// every zoom 0..22 inside the Mercator square, `kivtool tile` must give
// tilebelt's column and row, and `kivtool tile-bounds` of that tile its box
// within 1e-9 degrees. (Longitude ±180, the poles and NaN are not compared:
// tilebelt wraps the longitude and does not clamp the latitude; the C++
// tests pin those edges.) KIV_ORACLE_SEED fixes the seed, printed on failure.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { pointToTile, tileToBBOX } from '@mapbox/tilebelt';
import { toolPath } from './addon.mjs';
import { ORACLE_SEED, mulberry32, withSeed } from './seeded_random.mjs';

const PER_ZOOM = 10000;
const MAX_ZOOM = 22;
const LAT_LIMIT = 85.0511;
const SEED = ORACLE_SEED;

// Doubles in [0, 1).
function makeRandom(seed) {
  const next = mulberry32(seed);
  return () => next() / 2 ** 32;
}

// Each input line answered by one output line of numbers.
function runTool(verb, lines) {
  const result = spawnSync(toolPath, [verb], { input: lines.join('\n') + '\n', maxBuffer: 1 << 28 });
  assert.equal(result.status, 0, result.stderr.toString());
  const out = result.stdout.toString().trimEnd().split('\n');
  assert.equal(out.length, lines.length);
  return out.map((line) => line.split(' ').map(Number));
}

test('tile and box of random positions agree with tilebelt', withSeed(SEED, () => {
  const random = makeRandom(SEED);
  const points = [];
  for (let z = 0; z <= MAX_ZOOM; z++) {
    for (let i = 0; i < PER_ZOOM; i++) {
      // Open intervals: a draw of exactly 0 is moved off the edge.
      const lon = -180 + 360 * (random() || 0.5);
      const lat = -LAT_LIMIT + 2 * LAT_LIMIT * (random() || 0.5);
      points.push([lon, lat, z]);
    }
  }
  const tiles = runTool('tile', points.map(([lon, lat, z]) => `${lon} ${lat} ${z}`));
  const mismatches = [];
  for (let i = 0; i < points.length; i++) {
    const [lon, lat, z] = points[i];
    const [x, y] = pointToTile(lon, lat, z);
    if (tiles[i][0] !== x || tiles[i][1] !== y) mismatches.push(`(${lon}, ${lat}) z${z}: ${tiles[i]} vs ${[x, y]}`);
  }
  assert.deepEqual(mismatches.slice(0, 5), []);

  const boxes = runTool('tile-bounds', tiles.map(([x, y], i) => `${x} ${y} ${points[i][2]}`));
  let worst = 0;
  for (let i = 0; i < tiles.length; i++) {
    const expected = tileToBBOX([tiles[i][0], tiles[i][1], points[i][2]]);
    for (let k = 0; k < 4; k++) worst = Math.max(worst, Math.abs(boxes[i][k] - expected[k]));
  }
  assert.ok(worst <= 1e-9, `largest difference of a box edge: ${worst}°`);
}));
