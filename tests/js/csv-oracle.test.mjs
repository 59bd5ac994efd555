// CSV survey points against independent readers, through kivtool:
//  - what `kivtool csv-write` writes, csv-parse and GDAL's CSV driver read as
//    the same cells, and `kivtool csv-read` reads back as the same points;
//  - header cells that make a backtracking regular expression recurse per
//    byte are read without harm;
//  - the EPSG codes proposed for Gauss-Krüger zones are PROJ's definitions of
//    those zones.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync, execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { parse } from 'csv-parse/sync';
import { toolPath } from './addon.mjs';

const run = promisify(execFile);
const HEADER = ['孔号', '纬度', '经度', '设计X', '设计Y', '设计孔深', '类型', '备注'];

function kivtool(args, input) {
  const run = spawnSync(toolPath, args, { input, encoding: 'utf8', maxBuffer: 1 << 28 });
  assert.equal(run.status, 0, `kivtool ${args.join(' ')}: ${run.stderr}`);
  return run.stdout;
}

// Texts with every byte the quoting rule cares about, numbers of every form.
const POINTS = [
  { code: 'K1', lat: 31.2, lon: 120, x: 38512345.6, y: 3456789, depth: 30, type: 'borehole', note: '' },
  { code: 'a,b', lat: -0.000001, lon: 1e-7, type: '探井', note: 'x,"y"\r\nz' },
  { code: '"q"', depth: 12.5, type: 'well;dug', note: 'line\nbreak' },
  { code: '孔 3', x: 1e21, y: -5e-324, type: 'borehole', note: 'semi;colon\rcr' },
  { code: 'P5', lat: 89.99999999999999, lon: -179.5, type: 'borehole', note: '  padded  ' },
];

const cellsOf = (p) => [p.code, ...['lat', 'lon', 'x', 'y', 'depth'].map((k) => (k in p ? String(p[k]) : '')),
  p.type || 'borehole', p.note];

test('csv-write output reads as the same cells in csv-parse and GDAL, and back in csv-read', (t) => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kiv-csv-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  for (const delimiter of [',', ';']) {
    const text = kivtool(['csv-write', delimiter], JSON.stringify(POINTS));
    const expected = POINTS.map(cellsOf);

    assert.deepEqual(parse(text, { delimiter, relax_column_count: false }), [HEADER, ...expected]);

    const file = path.join(dir, `points-${delimiter === ',' ? 'comma' : 'semicolon'}.csv`);
    writeFileSync(file, text);
    const gdal = spawnSync('ogr2ogr', ['-f', 'GeoJSON', '/vsistdout/', file], { encoding: 'utf8' });
    assert.equal(gdal.status, 0, gdal.stderr);
    // GDAL reads a quoted cell line by line and joins the lines with LF.
    const gdalCells = expected.map((row) => row.map((cell) => cell.replace(/\r\n?/g, '\n')));
    const rows = JSON.parse(gdal.stdout).features.map((f) => HEADER.map((h) => f.properties[h]));
    assert.deepEqual(rows, gdalCells);

    const back = JSON.parse(kivtool(['csv-read', file, delimiter]));
    assert.deepEqual(back, POINTS.map((p) => ({ ...p, type: p.type || 'borehole' })));
  }
});

test('a megabyte header cell after "point" or "设计" is read without harm', (t) => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kiv-csv-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  for (const prefix of ['point', '设计']) {
    const file = path.join(dir, 'long.csv');
    writeFileSync(file, `纬度,${prefix}${'a'.repeat(1 << 20)},经度\n30,x,120\n`);
    assert.deepEqual(JSON.parse(kivtool(['csv-read', file])), [{ code: 'P1', lat: 30, lon: 120, type: 'borehole', note: '' }]);
  }
});

// projinfo spends most of its time opening its database: four at a time.
async function projDefinitions(codes) {
  const out = new Map();
  for (let i = 0; i < codes.length; i += 4) {
    const batch = codes.slice(i, i + 4);
    const texts = await Promise.all(batch.map((code) => run('projinfo', [`EPSG:${code}`, '-o', 'PROJ', '-q'])));
    batch.forEach((code, k) => out.set(code, Object.fromEntries(texts[k].stdout.trim().split(/\s+/)
      .map((p) => p.replace(/^\+/, '').split('=')))));
  }
  return out;
}

// Zones 13 to 23 are the 6-degree zones over China, 25 to 45 the 3-degree
// ones; only these have a code with the zone in the false easting.
const isSixDegreeZone = (zone) => zone >= 13 && zone <= 23;
const isCodedZone = (zone) => isSixDegreeZone(zone) || (zone >= 25 && zone <= 45);

test('zone codes are PROJ\'s Gauss-Krüger zones with the zone in the easting', async () => {
  const found = [];
  for (let zone = 1; zone <= 60; zone += 1) {
    const samples = [{ x: zone * 1e6 + 123456.7, y: 3456789 }, { x: zone * 1e6 + 500000, y: 2e6 }];
    const crs = JSON.parse(kivtool(['crs-detect'], JSON.stringify(samples)));
    assert.equal(crs.type, 'local');
    assert.equal(crs.centralMeridian, isSixDegreeZone(zone) ? 6 * zone - 3 : 3 * zone, `zone ${zone}`);
    if (!isCodedZone(zone)) {
      assert.equal(crs.epsg, undefined, `zone ${zone}`);
      continue;
    }
    found.push({ zone, crs });
  }
  assert.equal(found.length, 32);
  // The 6-degree codes run from 4491 (zone 13, 75°) to 4501 (zone 23, 135°).
  const sixDegree = found.filter(({ zone }) => isSixDegreeZone(zone)).map(({ crs }) => crs.epsg);
  assert.deepEqual(sixDegree, Array.from({ length: 11 }, (_, i) => 4491 + i));
  const definitions = await projDefinitions(found.map(({ crs }) => crs.epsg));
  for (const { zone, crs } of found) {
    const params = definitions.get(crs.epsg);
    assert.equal(params.proj, 'tmerc');
    assert.equal(Number(params.lon_0), crs.centralMeridian, `EPSG:${crs.epsg}`);
    assert.equal(Number(params.x_0), zone * 1e6 + 500000, `EPSG:${crs.epsg}`);
    assert.equal(params.ellps, 'GRS80');
    assert.equal(Number(params.k), 1);
  }
});
