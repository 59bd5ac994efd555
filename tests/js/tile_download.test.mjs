// A package made by `kivtool tile-download` from a folder of tiles: it
// spans tile folders named 1 and 10, so the checksum order matters; the
// stored checksum must equal the independent one and validate.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { pointToTile } from '@mapbox/tilebelt';
import { kiv, toolPath } from './addon.mjs';
import { scratchDir } from './db_scratch.mjs';
import { independentChecksum } from './tile_checksum.mjs';

const BOX = { minLon: 116.39, minLat: 39.9, maxLon: 116.41, maxLat: 39.91 };
const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// Every tile of BOX at zooms lo..hi, each a distinct small "PNG".
function writeSourceTiles(dir, lo, hi) {
  let count = 0;
  for (let z = lo; z <= hi; z++) {
    const [x0, y0] = pointToTile(BOX.minLon, BOX.maxLat, z);
    const [x1, y1] = pointToTile(BOX.maxLon, BOX.minLat, z);
    for (let x = x0; x <= x1; x++) {
      for (let y = y0; y <= y1; y++) {
        fs.mkdirSync(path.join(dir, `${z}`, `${x}`), { recursive: true });
        fs.writeFileSync(path.join(dir, `${z}`, `${x}`, `${y}.png`),
          Buffer.concat([PNG_SIGNATURE, Buffer.from(`${z}/${x}/${y}`)]));
        count++;
      }
    }
  }
  return count;
}

function download(registry, out, tiles, source, lo, hi, ...key) {
  return spawnSync(toolPath, ['tile-download', registry, out, tiles, source, `${lo}`, `${hi}`,
    `${BOX.minLon}`, `${BOX.minLat}`, `${BOX.maxLon}`, `${BOX.maxLat}`, ...key], { encoding: 'utf8' });
}

test('a downloaded package sums like the independent checksum and validates', () => {
  const dir = scratchDir();
  const tiles = path.join(dir, 'source');
  const count = writeSourceTiles(tiles, 1, 10);
  const registry = path.join(dir, 'registry.json');
  const run = download(registry, path.join(dir, 'out'), tiles, 'osm', 1, 10);
  assert.equal(run.status, 0, run.stderr);
  const made = JSON.parse(run.stdout);
  assert.equal(made.tileCount, count);
  assert.ok(fs.existsSync(path.join(made.filePath, '1')) && fs.existsSync(path.join(made.filePath, '10')));

  const expected = independentChecksum(made.filePath);
  assert.equal(made.checksum, expected);
  assert.notEqual(independentChecksum(made.filePath, '/'), expected);
  assert.deepEqual(JSON.parse(kiv.offlineValidateJson(registry, made.id)), { valid: true, expected, actual: expected });
  assert.deepEqual(JSON.parse(kiv.offlineListJson(registry)), [made]);
  const [x, y] = pointToTile(BOX.minLon, BOX.maxLat, 10);
  const tile = JSON.parse(kiv.offlineReadJson(registry, made.id, 10, x, y));
  assert.equal(Buffer.from(tile.data, 'base64').toString('latin1').slice(8), `10/${x}/${y}`);
});

test('a missing source tile fails the download and leaves no package', () => {
  const dir = scratchDir();
  const tiles = path.join(dir, 'source');
  writeSourceTiles(tiles, 3, 4);
  fs.rmSync(path.join(tiles, '4'), { recursive: true });
  const registry = path.join(dir, 'registry.json');
  const run = download(registry, path.join(dir, 'out'), tiles, 'tianditu-satellite', 3, 4, 'secret key');
  assert.equal(run.status, 1);
  assert.match(run.stderr, /Tile download failed \(404\): https:\/\/t0\.tianditu\.gov\.cn\/img_w\/wmts\?.*&tk=\*\*\*/);
  assert.doesNotMatch(run.stderr, /secret/);
  assert.deepEqual(fs.readdirSync(path.join(dir, 'out')), []);
  assert.equal(fs.existsSync(registry), false);
});
