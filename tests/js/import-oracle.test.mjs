// The import and the GeoJSON writers against independent readers:
//  - importFileJson and GDAL (ogr2ogr -f GeoJSON) give the same coordinates
//    record by record on generated GPX, KML, CSV and GeoJSON files (GPX: a
//    record per segment and per waypoint; KML: a polygon's outer ring);
//  - GeoJSON the kernel writes passes @placemarkio/check-geojson and GDAL's
//    ogrinfo (tracks of fewer than two positions, which RFC 7946 refuses,
//    are checked with JSON.parse and ogrinfo only).
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { check } from '@placemarkio/check-geojson';
import { kiv, toolPath } from './addon.mjs';
import { assertPosition, gdalFeatures, gdalSegments, positionsOf } from './gdal.mjs';
import { ORACLE_SEED, mulberry32, withSeed } from './seeded_random.mjs';
import { gpxCorpus, kmlCorpus } from './xml_corpus.mjs';

const KIND = { Point: 'point', LineString: 'line', Polygon: 'polygon' };

function scratch(t) {
  const dir = mkdtempSync(path.join(tmpdir(), 'kiv-import-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function kivtool(args, input) {
  const run = spawnSync(toolPath, args, { input, encoding: 'utf8' });
  assert.equal(run.status, 0, `kivtool ${args.join(' ')}: ${run.stderr}`);
  return run.stdout;
}

const coordinate = (random, limit) => Number((((random() / 2 ** 32) * 2 - 1) * limit).toFixed(random() % 10));

test('importFileJson and GDAL read the same coordinates, record by record', withSeed(ORACLE_SEED, (t) => {
  const dir = scratch(t);
  const random = mulberry32(ORACLE_SEED + 3);
  const write = (name, text) => {
    const file = path.join(dir, name);
    writeFileSync(file, text);
    return file;
  };

  const gpx = write('corpus.gpx', gpxCorpus(random));
  const tracks = JSON.parse(kiv.importFileJson(gpx)).gpxTracks;
  const waypoints = gdalFeatures(gpx, 'waypoints');
  const segments = gdalSegments(gpx);
  assert.equal(tracks.length, segments.length + waypoints.length);
  tracks.forEach((track, k) => {
    const theirs = k < segments.length ? segments[k] : [waypoints[k - segments.length]];
    assert.equal(track.points.length, theirs.length);
    track.points.forEach((p, n) => assertPosition(theirs[n].geometry.coordinates, { lat: p.lat, lon: p.lon }, gpx));
  });

  const kml = write('corpus.kml', kmlCorpus(random));
  const features = JSON.parse(kiv.importFileJson(kml)).kmlFeatures;
  const gdalKml = gdalFeatures(kml);
  assert.equal(features.length, gdalKml.length);
  features.forEach((f, k) => {
    assert.equal(f.coordType, KIND[gdalKml[k].geometry.type]);
    const positions = positionsOf(gdalKml[k].geometry);
    assert.equal(f.coordinates.length, positions.length);
    f.coordinates.forEach((c, n) => assertPosition(positions[n], c, kml));
  });

  // CSV: written by csv-write (quoted codes and notes, Chinese header) and
  // by hand with English headers and CR LF line ends.
  const points = Array.from({ length: 6 }, (_, k) => ({ code: k % 2 ? `K,${k}` : `"${k}"`, lat: coordinate(random, 89),
    lon: coordinate(random, 179), depth: k, note: 'a\nb' }));
  const lines = ['code,lon,lat', ...points.map((p) => `"${p.code.replaceAll('"', '""')}",${p.lon},${p.lat}`)];
  for (const file of [write('written.csv', kivtool(['csv-write'], JSON.stringify(points))), write('english.csv', lines.join('\r\n'))]) {
    const ours = JSON.parse(kiv.importFileJson(file)).points;
    const theirs = gdalFeatures(file, null, ['-oo', 'X_POSSIBLE_NAMES=经度,lon', '-oo', 'Y_POSSIBLE_NAMES=纬度,lat']);
    assert.equal(ours.length, points.length, file);
    assert.equal(theirs.length, points.length, file);
    ours.forEach((p, k) => {
      assert.equal(p.code, points[k].code);
      assertPosition(theirs[k].geometry.coordinates, p, file);
    });
  }

  // GeoJSON: the document comes back whole; GDAL reads the same positions.
  const geometries = Array.from({ length: 5 }, (_, k) => {
    const pos = () => [coordinate(random, 179), coordinate(random, 89)];
    if (k % 3 === 0) return { type: 'Point', coordinates: pos() };
    if (k % 3 === 1) return { type: 'LineString', coordinates: [pos(), pos(), pos()] };
    const ring = [pos(), pos(), pos()];
    return { type: 'Polygon', coordinates: [[...ring, ring[0]]] };
  });
  const document = { type: 'FeatureCollection', features: geometries.map((geometry, k) => ({ type: 'Feature', properties: { k }, geometry })) };
  const geojsonText = JSON.stringify(document);
  const geojson = write('corpus.geojson', geojsonText);
  const ours = JSON.parse(kiv.importFileJson(geojson)).geoJson;
  // Against the text as written: a coordinate drawn as -0 is written "0".
  assert.deepEqual(ours, JSON.parse(geojsonText));
  gdalFeatures(geojson).forEach((f, k) => {
    const positions = positionsOf(f.geometry);
    positionsOf(ours.features[k].geometry).forEach(([lon, lat], n) => assertPosition(positions[n], { lat, lon }, geojson));
  });
}));

function ogrinfo(file) {
  const run = spawnSync('ogrinfo', ['-ro', '-al', '-q', file], { encoding: 'utf8' });
  assert.equal(run.status, 0, `${file}: ${run.stderr}`);
  assert.doesNotMatch(run.stderr, /ERROR/, file);
}

test('written GeoJSON passes check-geojson and ogrinfo', withSeed(ORACLE_SEED, (t) => {
  const dir = scratch(t);
  const random = mulberry32(ORACLE_SEED + 4);
  const points = [
    { code: 'K"1\u0001', lat: 30.5, lon: 120, depth: 12, type: '', note: 'n\t' },
    { code: 'plane', x: 5, y: 6, type: 'well', note: '' },
    { code: 'inf', lat: null, lon: 120, depth: null, type: 'borehole', note: '' },
    ...Array.from({ length: 20 }, (_, k) => ({ code: `P${k}`, lat: coordinate(random, 90), lon: coordinate(random, 180), type: '', note: '' })),
  ];
  const pointsText = kivtool(['geojson-points'], JSON.stringify(points));
  check(pointsText);
  writeFileSync(path.join(dir, 'points.geojson'), pointsText);
  ogrinfo(path.join(dir, 'points.geojson'));
  assert.equal(JSON.parse(pointsText).features.filter((f) => f.geometry === null).length, 2);

  const tracks = [
    { name: 'a\\b"c', points: Array.from({ length: 5 }, () => ({ lat: coordinate(random, 90), lon: coordinate(random, 180), ele: 1 })) },
    { name: 'gaps', points: [{ lat: 1, lon: 2 }, { lat: null, lon: 3 }, { lat: 4, lon: 5 }] },
    { name: 'one', points: [{ lat: 1, lon: 2 }, { lat: 3, lon: null }] },
    { name: 'none', points: [] },
  ];
  const lines = kivtool(['geojson-track'], JSON.stringify(tracks)).trim().split('\n');
  assert.equal(lines.length, tracks.length);
  lines.forEach((text, k) => {
    const feature = JSON.parse(text);
    assert.equal(feature.properties.pointCount, feature.geometry.coordinates.length);
    if (feature.properties.pointCount >= 2) check(text);
    const file = path.join(dir, `track-${k}.geojson`);
    writeFileSync(file, text);
    ogrinfo(file);
  });
  assert.deepEqual(lines.map((text) => JSON.parse(text).properties.pointCount), [5, 2, 1, 0]);
}));
